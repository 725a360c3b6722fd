# Seed for the code fuzz target: a short program that runs most instruction
# families (calls with several arguments and results, strings, DECIMAL,
# records, multiple assignment, WHENEVER rows, substrings, FOR loops).
module program
  modref "<builtin>"
  const int 10
  const string "ab"
  const decimal "1.25"
  const null
  type integer
  type string
  type decimal 16 2
  type named "program.rec" record 0 a 1 b 2 c
  type char 10
  methodref rts_display 1 0 module 0
  methodref fib 1 1
  methodref two 2 2
  methodref rts_Concat 2 1 module 0
  methodref length 1 1 module 0
  methodref handler 0 0
  function fib
    npar 1
    nret 1
    local n 0
    code
      popArg 0
      pushLoc 0
      pushInt 2
      oper Op2Lt
      jpz rec
      pushLoc 0
      retAll 1
    rec:
      pushLoc 0
      pushInt 1
      oper Op2Mi
      call1 1
      pushLoc 0
      pushInt 2
      oper Op2Mi
      call1 1
      oper Op2Pl
      retAll 1
    end
  end
  function two
    npar 2
    nret 2
    local a 0
    local s 1
    code
      popArg 1
      popArg 0
      pushLoc 0
      pushInt 1
      oper Op2Pl
      pushLoc 1
      pushCon 1
      call1 3
      retAll 2
    end
  end
  function handler
    code
      pushCon 1
      genList 1
      call0 0
      ret
    end
  end
  function main
    local i 0
    local s 1
    local d 2
    local r 3
    local c 4
    code
      .line 2
      pushInt 10
      call1 1
      genList 1
      call0 0
      pushInt 0
      popArg 0
      pushCon 3
      popArg 1
    top:
      .line 3
      pushLoc 0
      pushLoc 1
      callN 2
      pushLoc 0
      pushLoc 1
      load 2
      pushLoc 2
      pushCon 2
      oper Op2Pl
      popArg 2
      pushLoc 0
      pushCon 0
      oper Op2Lt
      jnz top
      .line 4
      pushLoc 1
      call1 4
      pushLoc 2
      genList 2
      call0 0
      pushLoc 3
      member 0
      pushLoc 0
      assR
      pushLoc 3
      thru 0 2
      genList 2
      call0 0
      pushLoc 3
      extend
      genList 3
      call0 0
      pushLoc 4
      pushCon 1
      assF
      pushLoc 4
      pushInt 2
      strSub
      genList 1
      call0 0
      pushLoc 0
      pushInt 5
      oper OpFor
      jnc done
    risky:
      .line 5
      pushLoc 0
      pushInt 1
      pushInt 0
      oper Op2Di
      assF
      pushLoc 0
      dup
      genList 2
      call0 0
    done:
      .line 6
      ret
    end
    catch risky 3 2 5
    catch done 3 0 0
  end
end
