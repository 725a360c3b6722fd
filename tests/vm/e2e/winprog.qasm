# winprog: windows, forms and display statements with a front end attached.
#   CALL ui_test_connect()
#   OPEN WINDOW w AT 2, 3 WITH FORM "winform" ATTRIBUTES(BORDER, TEXT = "Orders")
#   DISPLAY "ACME" TO customer
#   MESSAGE "hello"
#   ERROR "bad value\n"
#   DISPLAY "xyz" AT 4, 30
#   DISPLAY ui.Window.getCurrent().getNode().toString()
#   DISPLAY ui.Window.getCurrent().findNode("FormField", "formonly.customer").getAttribute("value")
#   CLEAR FORM
#   DISPLAY ui.Window.forName("W").getForm() IS NOT NULL
#   CLOSE WINDOW w
#   DISPLAY ui.Window.getCurrent().getNode().toString()
#   FUNCTION init_kind(cb ui.ComboBox)  DISPLAY "init_kind"  END FUNCTION
module winprog
  modref "<builtin>"
  modref "ui.Window"
  modref "om.DomNode"
  const string "w"
  const string "winform"
  const string "Orders"
  const string "ACME"
  const string "customer"
  const string "hello"
  const string "bad value\n"
  const string "xyz"
  const string "init_kind"
  const string "W"
  const string "form shown"
  const string "FormField"
  const string "formonly.customer"
  const string "value"
  type object "ui.ComboBox"
  methodref ui_test_connect 0 0
  methodref rts_window_openwithform 5 0 module 0
  methodref rts_displayTo 3 0 module 0
  methodref rts_message 2 0 module 0
  methodref rts_error 2 0 module 0
  methodref rts_displayAt 4 0 module 0
  methodref rts_display 1 0 module 0
  methodref getCurrent 0 1 module 1
  methodref getNode 1 1 module 1
  methodref toString 1 1 module 2
  methodref rts_formClear 0 0 module 0
  methodref forName 1 1 module 1
  methodref getForm 1 1 module 1
  methodref rts_window_close 1 0 module 0
  methodref findNode 3 1 module 1
  methodref getAttribute 2 1 module 2
  function main
    code
      .line 2
      call0 0
      .line 3
      pushCon 0
      pushInt 2
      pushInt 3
      pushCon 1
      pushInt 8
      pushInt 1
      pushInt 11
      pushCon 2
      genList 4
      call0 1
      .line 4
      pushCon 3
      genList 1
      pushCon 4
      genList 1
      genList 0
      call0 2
      .line 5
      pushCon 5
      genList 1
      genList 0
      call0 3
      .line 6
      pushCon 6
      genList 1
      genList 0
      call0 4
      .line 7
      pushCon 7
      genList 1
      pushInt 4
      pushInt 30
      genList 0
      call0 5
      .line 8
      call1 7
      call1 8
      call1 9
      genList 1
      call0 6
      call1 7
      pushCon 11
      pushCon 12
      call1 14
      pushCon 13
      call1 15
      genList 1
      call0 6
      .line 9
      call0 10
      .line 10
      pushCon 9
      call1 11
      call1 12
      oper Op1IsNotNull
      genList 1
      call0 6
      .line 11
      pushCon 0
      call0 13
      .line 12
      call1 7
      call1 8
      call1 9
      genList 1
      call0 6
      .line 13
      ret
    end
  end
  function init_kind
    npar 1
    local cb 0
    code
      popArg 0
      .line 15
      pushCon 8
      genList 1
      call0 6
      ret
    end
  end
end
