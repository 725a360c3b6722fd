# chanprog: base.Channel on files, pipes and sockets.
#   DEFINE a, b, c base.Channel, f1 .. f6 STRING     WHENEVER ERROR CONTINUE
#   -- records: arg 1 read with delimiter arg 3, each written to arg 2 with the same delimiter
#   WHILE a.read([f1, f2, f3, f4, f5, f6])  CALL b.write([f1, f2, f3, f4, f5, f6])  END WHILE
#   -- the default delimiter "|" on the file arg 4
#   CALL c.openFile(arg_val(4), "w")  CALL c.write([1, NULL, "a|b"])
#   CALL c.writeLine("x|y")  CALL c.writeLine("p\")  CALL c.writeLine("c|")  CALL c.close()
#   CALL c.openFile(arg_val(4), "r")
#   three times: DISPLAY c.read([f1, f2, f3]), "|", f1, "|", f2 IS NULL, "|", f3, "|"
#   DISPLAY c.read([f1]), "|", c.isEof()
#   CALL c.openFile(arg_val(4), "a")  DISPLAY c.read([f1]), "|", status
#   CALL c.setDelimiter("7")  DISPLAY status  CALL c.setDelimiter("|")
#   -- pipes
#   CALL c.openPipe("printf 'l1\nl2\n'", "r")
#   DISPLAY c.readLine(), "|", c.readLine(), "|", c.readLine() IS NULL, "|", c.isEof()
#   CALL c.openPipe("while read l; do echo \"<$l>\"; done", "u")  CALL c.writeLine("hi")
#   DISPLAY c.readLine()  CALL c.close()
#   -- sockets: a server on 127.0.0.1, port arg 5, a client started in the background, then ourselves
#   CALL a.openServerSocket("127.0.0.1", arg_val(5), "u")
#   RUN "python3 \"$B2_PY\" \"$B2_PORT\" \"$B2_CLIENT_OUT\"" WITHOUT WAITING
#   DISPLAY a.readLine(), "|", a.readLine()
#   CALL a.writeLine("got 2")  CALL a.writeLine(ASCII 26)
#   CALL b.openClientSocket("127.0.0.1", arg_val(5), "w", 5)  CALL b.writeLine("again")
#   DISPLAY a.readLine()  CALL b.close()  CALL a.close()
module chanprog
  modref "<builtin>"
  modref "base.Channel"
  const string "|"
  const string "r"
  const string "w"
  const string "x|y"
  const string "p\\"
  const string "c|"
  const string "a"
  const string "7"
  const string "printf 'l1\\nl2\\n'"
  const string "u"
  const string "while read l; do echo \"<$l>\"; done"
  const string "hi"
  const string "127.0.0.1"
  const string "python3 \"$B2_PY\" \"$B2_PORT\" \"$B2_CLIENT_OUT\""
  const string "got 2"
  const string "again"
  const string "a|b"
  type integer
  type string
  type object "base.Channel"
  global status 0
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref rts_runWithoutWaiting 2 0 module 0
  methodref rts_ascii 1 1 module 0
  methodref create 0 1 module 1
  methodref openFile 3 0 module 1
  methodref setDelimiter 2 0 module 1
  methodref read 2 1 module 1
  methodref write 2 0 module 1
  methodref close 1 0 module 1
  methodref writeLine 2 0 module 1
  methodref readLine 1 1 module 1
  methodref isEof 1 1 module 1
  methodref openPipe 3 0 module 1
  methodref openServerSocket 4 0 module 1
  methodref openClientSocket 5 0 module 1
  function main
    local a 2
    local b 2
    local c 2
    local f1 1
    local f2 1
    local f3 1
    local f4 1
    local f5 1
    local f6 1
    code
    start:
      .line 2
      pushLoc 0
      call1 4
      assF
      pushLoc 1
      call1 4
      assF
      pushLoc 2
      call1 4
      assF
      .line 3
      pushLoc 0
      pushInt 1
      call1 1
      pushCon 1
      call0 5
      pushLoc 0
      pushInt 3
      call1 1
      call0 6
      pushLoc 1
      pushInt 2
      call1 1
      pushCon 2
      call0 5
      pushLoc 1
      pushInt 3
      call1 1
      call0 6
    records:
      .line 4
      pushLoc 0
      pushLoc 3
      pushLoc 4
      pushLoc 5
      pushLoc 6
      pushLoc 7
      pushLoc 8
      genList 6
      call1 7
      jpz recordsDone
      pushLoc 1
      pushLoc 3
      pushLoc 4
      pushLoc 5
      pushLoc 6
      pushLoc 7
      pushLoc 8
      genList 6
      call0 8
      goto records
    recordsDone:
      pushLoc 0
      call0 9
      pushLoc 1
      call0 9
      .line 6
      pushLoc 2
      pushInt 4
      call1 1
      pushCon 2
      call0 5
      pushLoc 2
      pushInt 1
      pushNull
      pushCon 16
      genList 3
      call0 8
      .line 7
      pushLoc 2
      pushCon 3
      call0 10
      pushLoc 2
      pushCon 4
      call0 10
      pushLoc 2
      pushCon 5
      call0 10
      pushLoc 2
      call0 9
      .line 8
      pushLoc 2
      pushInt 4
      call1 1
      pushCon 1
      call0 5
      .line 9
      pushLoc 2
      pushLoc 3
      pushLoc 4
      pushLoc 5
      genList 3
      call1 7
      pushCon 0
      pushLoc 3
      pushCon 0
      pushLoc 4
      oper Op1IsNull
      pushCon 0
      pushLoc 5
      pushCon 0
      genList 8
      call0 0
      pushLoc 2
      pushLoc 3
      pushLoc 4
      pushLoc 5
      genList 3
      call1 7
      pushCon 0
      pushLoc 3
      pushCon 0
      pushLoc 4
      oper Op1IsNull
      pushCon 0
      pushLoc 5
      pushCon 0
      genList 8
      call0 0
      pushLoc 2
      pushLoc 3
      pushLoc 4
      pushLoc 5
      genList 3
      call1 7
      pushCon 0
      pushLoc 3
      pushCon 0
      pushLoc 4
      oper Op1IsNull
      pushCon 0
      pushLoc 5
      pushCon 0
      genList 8
      call0 0
      .line 10
      pushLoc 2
      pushLoc 3
      genList 1
      call1 7
      pushCon 0
      pushLoc 2
      call1 12
      genList 3
      call0 0
      .line 11
      pushLoc 2
      pushInt 4
      call1 1
      pushCon 6
      call0 5
      pushLoc 2
      pushLoc 3
      genList 1
      call1 7
      pushCon 0
      pushGlb 0
      genList 3
      call0 0
      .line 12
      pushLoc 2
      pushCon 7
      call0 6
      pushGlb 0
      genList 1
      call0 0
      pushLoc 2
      pushCon 0
      call0 6
      .line 14
      pushLoc 2
      pushCon 8
      pushCon 1
      call0 13
      .line 15
      pushLoc 2
      call1 11
      pushCon 0
      pushLoc 2
      call1 11
      pushCon 0
      pushLoc 2
      call1 11
      oper Op1IsNull
      pushCon 0
      pushLoc 2
      call1 12
      genList 7
      call0 0
      .line 16
      pushLoc 2
      pushCon 10
      pushCon 9
      call0 13
      pushLoc 2
      pushCon 11
      call0 10
      .line 17
      pushLoc 2
      call1 11
      genList 1
      call0 0
      pushLoc 2
      call0 9
      .line 19
      pushLoc 0
      pushCon 12
      pushInt 5
      call1 1
      pushCon 9
      call0 14
      .line 20
      pushCon 13
      pushInt -1
      call0 2
      .line 21
      pushLoc 0
      call1 11
      pushCon 0
      pushLoc 0
      call1 11
      genList 3
      call0 0
      .line 22
      pushLoc 0
      pushCon 14
      call0 10
      pushLoc 0
      pushInt 26
      call1 3
      call0 10
      .line 23
      pushLoc 1
      pushCon 12
      pushInt 5
      call1 1
      pushCon 2
      pushInt 5
      call0 15
      pushLoc 1
      pushCon 15
      call0 10
      .line 24
      pushLoc 0
      call1 11
      genList 1
      call0 0
      pushLoc 1
      call0 9
      pushLoc 0
      call0 9
      ret
    end
    catch start 2 0 0
  end
end
