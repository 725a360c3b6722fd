# eofprog PATH: under WHENEVER ANY ERROR CONTINUE
#   LET ch = base.Channel.create()   CALL ch.openFile(PATH, "r")
#   WHILE NOT ch.isEof() AND n < 5
#     LET l = ch.readLine()   LET n = n + 1   DISPLAY "turn ", n, " status ", STATUS, " null ", l IS NULL
#   END WHILE
#   LET l = ch.readLine()   DISPLAY "again status ", STATUS, " null ", l IS NULL, " eof ", ch.isEof()
module eofprog
  modref "<builtin>"
  modref "base.Channel"
  const string "r"
  const string "turn "
  const string " status "
  const string " null "
  const string "again status "
  const string " eof "
  type integer
  type string
  type object "base.Channel"
  global status 0
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref create 0 1 module 1
  methodref openFile 3 0 module 1
  methodref readLine 1 1 module 1
  methodref isEof 1 1 module 1
  function main
    local path 1
    local ch 2
    local l 1
    local n 0
    code
    start:
      pushLoc 0
      pushInt 1
      call1 1
      assF
      pushLoc 1
      call1 2
      assF
      pushLoc 1
      pushLoc 0
      pushCon 0
      call0 3
      pushLoc 3
      pushInt 0
      assF
    loop:
      pushLoc 1
      call1 5
      jnz done
      pushLoc 3
      pushInt 5
      oper Op2Lt
      jpz done
      pushLoc 2
      pushLoc 1
      call1 4
      assF
      pushLoc 3
      pushLoc 3
      pushInt 1
      oper Op2Pl
      assF
      pushCon 1
      pushLoc 3
      pushCon 2
      pushGlb 0
      pushCon 3
      pushLoc 2
      oper Op1IsNull
      genList 6
      call0 0
      goto loop
    done:
      pushLoc 2
      pushLoc 1
      call1 4
      assF
      pushCon 4
      pushGlb 0
      pushCon 3
      pushLoc 2
      oper Op1IsNull
      pushCon 5
      pushLoc 1
      call1 5
      genList 6
      call0 0
      ret
    end
    catch start 3 0 0
  end
end
