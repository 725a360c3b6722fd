# uiform: a window with a form changed through ui.ComboBox, ui.Form, OPTIONS and
# the window built-ins, refreshed to a line-mode front end (extension uilineext).
#   DEFINE f ui.Form, cb ui.ComboBox, r STRING
#   CALL ui_line_start()
#   OPEN WINDOW w AT 2, 3 WITH FORM "elements"
#   LET f = ui.Window.getCurrent().getForm()
#   LET cb = ui.ComboBox.forName("city")
#   CALL cb.addItem("P", "Paris")  CALL cb.addItem("L", NULL)
#   DISPLAY cb.getItemCount(), "|", cb.getTextOf("L"), "|", cb.getIndexOf("L")
#   CALL f.setElementHidden("b1", 1)  CALL f.setFieldHidden("city", 2)
#   OPTIONS MESSAGE LINE 2, INPUT ATTRIBUTE (REVERSE)
#   CALL ui.Interface.refresh()
#   CALL ui.Interface.frontCall("standard", "getenv", ["HOME"], [r])
#   DISPLAY r
#   DISPLAY qbx_window_getoption("x"), "|", qbx_getwin_width(), "|", qbx_scr_size("rows")
#   OPEN WINDOW w2 AT 1, 1 WITH 5 ROWS, 20 COLUMNS
#   CLEAR city  CLEAR SCREEN ARRAY rows.*  SCROLL b1 UP BY 1  SCROLL b1 DOWN BY 1   (before w2 opens)
#   CALL qbx_drawbox(2, 5, 1, 1, 4)  CALL f.ensureFieldVisible("city")
#   CALL qbx_settitle("T2")  CALL qbx_setsize(10, 30)  CALL qbx_drawline(3, 2, 10, "-", 4)
#   CALL err_print(-6333)  DISPLAY qbx_getkey()
#   CALL ui.Interface.refresh()
module uiform
  modref "<builtin>"
  modref "ui.Interface"
  modref "ui.Window"
  modref "ui.Form"
  modref "ui.ComboBox"
  const string "w"
  const string "elements"
  const string "city"
  const string "P"
  const string "Paris"
  const string "L"
  const string "|"
  const string "b1"
  const string "standard"
  const string "getenv"
  const string "HOME"
  const string "x"
  const string "rows"
  const string "w2"
  const string "T2"
  const string "-"
  type string
  type object "ui.Form"
  type object "ui.ComboBox"
  type object "ui.Window"
  methodref rts_display 1 0 module 0
  methodref ui_line_start 0 0
  methodref rts_window_openwithform 5 0 module 0
  methodref getCurrent 0 1 module 2
  methodref getForm 1 1 module 2
  methodref forName 1 1 module 4
  methodref addItem 3 0 module 4
  methodref getItemCount 1 1 module 4
  methodref getTextOf 2 1 module 4
  methodref getIndexOf 2 1 module 4
  methodref setElementHidden 3 0 module 3
  methodref setFieldHidden 3 0 module 3
  methodref rts_optionsSet 1 0 module 0
  methodref refresh 0 0 module 1
  methodref frontCall 4 0 module 1
  methodref qbx_window_getoption 1 1 module 0
  methodref qbx_getwin_width 0 1 module 0
  methodref qbx_scr_size 1 1 module 0
  methodref qbx_drawbox 5 0 module 0
  methodref ensureFieldVisible 2 0 module 3
  methodref rts_window_open 6 0 module 0
  methodref qbx_settitle 1 0 module 0
  methodref qbx_drawline 5 0 module 0
  methodref err_print 1 0 module 0
  methodref qbx_getkey 0 1 module 0
  methodref qbx_setsize 2 0 module 0
  methodref rts_formFieldClear 1 0 module 0
  methodref rts_clearScreenArray 1 0 module 0
  methodref rts_formFieldScrollUp 2 0 module 0
  methodref rts_formFieldScrollDown 2 0 module 0
  function main
    local f 1
    local cb 2
    local r 0
    code
      .line 1
      call0 1
      .line 2
      pushCon 0
      pushInt 2
      pushInt 3
      pushCon 1
      genList 0
      call0 2
      .line 3
      pushLoc 0
      call1 3
      call1 4
      assF
      .line 4
      pushLoc 1
      pushCon 2
      call1 5
      assF
      .line 5
      pushLoc 1
      pushCon 3
      pushCon 4
      call0 6
      pushLoc 1
      pushCon 5
      pushNull
      call0 6
      .line 6
      pushLoc 1
      call1 7
      pushCon 6
      pushLoc 1
      pushCon 5
      call1 8
      pushCon 6
      pushLoc 1
      pushCon 5
      call1 9
      genList 5
      call0 0
      .line 7
      pushLoc 0
      pushCon 7
      pushInt 1
      call0 10
      pushLoc 0
      pushCon 2
      pushInt 2
      call0 11
      .line 8
      pushInt 0
      pushInt 2
      pushInt 16
      pushInt 16
      genList 4
      call0 12
      .line 9
      call0 13
      .line 10
      pushCon 8
      pushCon 9
      pushCon 10
      genList 1
      pushLoc 2
      genList 1
      call0 14
      .line 11
      pushLoc 2
      genList 1
      call0 0
      .line 12
      pushCon 11
      call1 15
      pushCon 6
      call1 16
      pushCon 6
      pushCon 12
      call1 17
      genList 5
      call0 0
      pushCon 2
      genList 1
      call0 26
      pushCon 12
      call0 27
      pushInt 1
      pushCon 7
      genList 1
      call0 28
      pushInt 1
      pushCon 7
      genList 1
      call0 29
      .line 13
      pushCon 13
      pushInt 1
      pushInt 1
      pushInt 5
      pushInt 20
      genList 0
      call0 20
      .line 14
      pushInt 2
      pushInt 5
      pushInt 1
      pushInt 1
      pushInt 4
      call0 18
      pushLoc 0
      pushCon 2
      call0 19
      pushCon 14
      call0 21
      pushInt 10
      pushInt 30
      call0 25
      pushInt 3
      pushInt 2
      pushInt 10
      pushCon 15
      pushInt 4
      call0 22
      pushInt -6333
      call0 23
      call1 24
      genList 1
      call0 0
      .line 15
      call0 13
      ret
    end
  end
end
