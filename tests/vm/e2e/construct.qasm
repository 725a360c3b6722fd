# construct: CONSTRUCT BY NAME in a loop, each query run through the SQL
# driver, in the shape the compiler gives them.
#   DEFINE q STRING, rid, rc, rs STRING   (the column list passes the column names)
#   DEFER INTERRUPT
#   DATABASE arg_val(1)
#   OPEN WINDOW w AT 1, 1 WITH FORM "query"
#   WHILE TRUE
#     LET int_flag = 0
#     CONSTRUCT BY NAME q ON id, c, s
#       AFTER CONSTRUCT   DISPLAY 1
#     END CONSTRUCT
#     IF int_flag THEN EXIT WHILE END IF
#     DISPLAY "query [", q, "]"
#     DECLARE cu CURSOR FROM "select id, c, s from t where " || q || " order by id"
#     FOREACH cu INTO rid, rc, rs  DISPLAY rid, "|", rc, "|", rs  END FOREACH
#     DISPLAY "status ", status
#   END WHILE
#   DISPLAY "done"
module construct
  modref "<builtin>"
  const string "w"
  const string "query"
  const string "id"
  const string "c"
  const string "s"
  const string "query ["
  const string "]"
  const string "select id, c, s from t where "
  const string " order by id"
  const string "cu"
  const string "|"
  const string "status "
  const string "done"
  type string
  type integer
  type varchar 10
  type object "ui.Dialog"
  type object base.SqlHandle
  global status 1
  global int_flag 1
  methodref rts_display 1 0 module 0
  methodref rts_window_openwithform 5 0 module 0
  methodref rts_construct 6 0 module 0
  methodref rts_dialog_waitOld 1 0 module 0
  methodref rts_dialog_destroy 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref rts_sql_database 3 0 module 0
  methodref rts_Concat 2 1 module 0
  methodref rts_cursorDeclare 8 0 module 0
  methodref rts_cursorOpen 3 0 module 0
  methodref rts_cursorFetchForeach 2 1 module 0
  methodref rts_sql_intovars 1 1 module 0
  methodref rts_cursorClose 1 0 module 0
  methodref rts_deferInterrupt 0 0 module 0
  function main
    local q 0
    local rid 0
    local rc 0
    local rs 0
    local dlg 3
    local cu 4
    code
      .line 2
      call0 13
      .line 3
      pushInt 1
      call1 5
      pushInt 0
      pushInt 0
      call0 6
      .line 3
      pushCon 0
      pushInt 1
      pushInt 1
      pushCon 1
      genList 0
      call0 1
    top:
      .line 5
      pushGlb 1
      pushInt 0
      assF
      .line 6
      pushLoc 4
      pushLoc 0
      pushCon 2
      pushCon 3
      pushCon 4
      genList 3
      pushCon 2
      pushCon 3
      pushCon 4
      genList 3
      pushInt 8
      genList 1
      genList 0
      call0 2
    wait:
      pushLoc 4
      call0 3
      jpe 1 t1
      jpe -1 end
      goto wait
    t1:
      .line 7
      pushInt 1
      genList 1
      call0 0
    end:
      pushLoc 4
      call0 4
      .line 9
      pushGlb 1
      jnz quit
      .line 10
      pushCon 5
      pushLoc 0
      pushCon 6
      genList 3
      call0 0
      .line 11
      pushLoc 5
      pushCon 9
      pushInt 0
      pushInt 0
      pushInt 0
      pushCon 7
      pushLoc 0
      call1 7
      pushCon 8
      call1 7
      pushInt 0
      pushInt 0
      call0 8
      pushLoc 5
      pushInt 0
      pushInt 0
      call0 9
    fetch:
      .line 12
      pushLoc 1
      pushLoc 2
      pushLoc 3
      genList 3
      call1 11
      pop
      pushLoc 5
      pushInt 1
      call1 10
      jpz fetched
      pushLoc 1
      pushCon 10
      pushLoc 2
      pushCon 10
      pushLoc 3
      genList 5
      call0 0
      goto fetch
    fetched:
      pushLoc 5
      call0 12
      .line 13
      pushCon 11
      pushGlb 0
      genList 2
      call0 0
      goto top
    quit:
      .line 15
      pushCon 12
      genList 1
      call0 0
      ret
    end
  end
end
