# forever: CALL startlog("started.log")  CALL errorlog("looping")
#          WHILE TRUE  LET i = i + 1  END WHILE
module forever
  modref "<builtin>"
  const string "started.log"
  const string "looping"
  type integer
  methodref startlog 1 0 module 0
  methodref errorlog 1 0 module 0
  function main
    local i 0
    code
      .line 2
      pushCon 0
      call0 0
      pushCon 1
      call0 1
    top:
      .line 3
      pushLoc 0
      pushLoc 0
      pushInt 1
      oper Op2Pl
      assF
      goto top
    end
  end
end
