# uiprog: ui.Interface against a line-mode front end (extension uilineext).
#   DEFINE d, r1 DATE, n, r2 DECIMAL(10,2), r3 STRING, r4 INTEGER
#   CALL ui_line_start()
#   CALL ui.Interface.setText("Orders")  CALL ui.Interface.setSize("600", "800")
#   DISPLAY ui.Interface.getText(), "|", ui.Interface.getFrontEndName(), "|", ui.Interface.getFrontEndVersion()
#   LET d = "29-02-2024"  LET n = 1234.5
#   CALL ui.Interface.frontCall("standard", "echo", [d, n, "x"], [r1, r2, r3, r4])
#   DISPLAY r1, "|", r2, "|", r3 IS NULL, "|", r4 IS NULL
#   DISPLAY ui.Interface.getChildCount()
#   CALL ui.Interface.frontCall("standard", "fail", [], [])
module uiprog
  modref "<builtin>"
  modref "ui.Interface"
  const string "Orders"
  const string "600"
  const string "800"
  const string "|"
  const string "29-02-2024"
  const decimal "1234.5"
  const string "standard"
  const string "echo"
  const string "x"
  const string "fail"
  type string
  type date
  type decimal 10 2
  type integer
  methodref rts_display 1 0 module 0
  methodref ui_line_start 0 0
  methodref setText 1 0 module 1
  methodref setSize 2 0 module 1
  methodref getText 0 1 module 1
  methodref getFrontEndName 0 1 module 1
  methodref getFrontEndVersion 0 1 module 1
  methodref frontCall 4 0 module 1
  methodref getChildCount 0 1 module 1
  function main
    local d 1
    local r1 1
    local n 2
    local r2 2
    local r3 0
    local r4 3
    code
      .line 1
      call0 1
      .line 2
      pushCon 0
      call0 2
      pushCon 1
      pushCon 2
      call0 3
      .line 3
      call1 4
      pushCon 3
      call1 5
      pushCon 3
      call1 6
      genList 5
      call0 0
      .line 4
      pushLoc 0
      pushCon 4
      assF
      pushLoc 2
      pushCon 5
      assF
      .line 5
      pushCon 6
      pushCon 7
      pushLoc 0
      pushLoc 2
      pushCon 8
      genList 3
      pushLoc 1
      pushLoc 3
      pushLoc 4
      pushLoc 5
      genList 4
      call0 7
      .line 6
      pushLoc 1
      pushCon 3
      pushLoc 3
      pushCon 3
      pushLoc 4
      oper Op1IsNull
      pushCon 3
      pushLoc 5
      oper Op1IsNull
      genList 7
      call0 0
      .line 7
      call1 8
      genList 1
      call0 0
      .line 8
      pushCon 6
      pushCon 9
      genList 0
      genList 0
      call0 7
      ret
    end
  end
end
