# locprog OP FILE PATH: under WHENEVER ANY ERROR CONTINUE
#   LOCATE t IN FILE FILE
#   OP read: CALL t.readFile(PATH); write: CALL t.writeFile(PATH); null: LET t = NULL; set: LET t = PATH
#   LET s = STATUS  DISPLAY "status ", s, " null ", t IS NULL
#   IF s < 0 THEN DISPLAY err_get(s) END IF
#   LOCATE u IN FILE FILE   DISPLAY "[", u, "]"
module locprog
  modref "<builtin>"
  modref "base.Text"
  const string "read"
  const string "write"
  const string "null"
  const string "set"
  const string "status "
  const string " null "
  const string "["
  const string "]"
  type integer
  type string
  type text
  global status 0
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref rts_locateInFile 2 0 module 0
  methodref readFile 2 0 module 1
  methodref writeFile 2 0 module 1
  methodref err_get 1 1 module 0
  function main
    local op 1
    local file 1
    local path 1
    local t 2
    local u 2
    local s 0
    code
    start:
      pushLoc 0
      pushInt 1
      call1 1
      assF
      pushLoc 1
      pushInt 2
      call1 1
      assF
      pushLoc 2
      pushInt 3
      call1 1
      assF
      pushLoc 3
      pushLoc 1
      call0 2
      pushLoc 0
      pushCon 0
      oper Op2Eq
      jpz notread
      pushLoc 3
      pushLoc 2
      call0 3
      goto shown
    notread:
      pushLoc 0
      pushCon 1
      oper Op2Eq
      jpz notwrite
      pushLoc 3
      pushLoc 2
      call0 4
      goto shown
    notwrite:
      pushLoc 0
      pushCon 2
      oper Op2Eq
      jpz notnull
      pushLoc 3
      pushNull
      assF
      goto shown
    notnull:
      pushLoc 3
      pushLoc 2
      assF
    shown:
      pushLoc 5
      pushGlb 0
      assF
      pushCon 4
      pushLoc 5
      pushCon 5
      pushLoc 3
      oper Op1IsNull
      genList 4
      call0 0
      pushLoc 5
      pushInt 0
      oper Op2Lt
      jpz located
      pushLoc 5
      call1 5
      genList 1
      call0 0
    located:
      pushLoc 4
      pushLoc 1
      call0 2
      pushCon 6
      pushLoc 4
      pushCon 7
      genList 3
      call0 0
      ret
    end
    catch start 3 0 0
  end
end
