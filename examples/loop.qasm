# loop: FOR i = 1 TO 3  DISPLAY i, " squared is ", square(i)  END FOR
#       FUNCTION square(n) RETURN n * n
module loop
  modref "<builtin>"
  const string " squared is "
  type integer
  methodref rts_forInit 4 0 module 0
  methodref rts_display 1 0 module 0
  methodref square 1 1
  function main
    local i 0
    code
      .line 2
      pushLoc 0
      pushInt 1
      pushInt 1
      pushInt 3
      call0 0
      jpc done
    top:
      .line 3
      pushLoc 0
      pushCon 0
      pushLoc 0
      call1 2
      genList 3
      call0 1
      .line 4
      pushLoc 0
      pushInt 1
      pushInt 3
      oper OpForStep
      jnc top
    done:
      .line 5
      ret
    end
  end
  function square
    npar 1
    nret 1
    local n 0
    code
      popArg 0
      .line 7
      pushLoc 0
      pushLoc 0
      oper Op2Mu
      retAll 1
    end
  end
end
