# menubind: the menu-binding hook sees each new menu's node once its clauses
# are read, before the help and close actions are added.
#   DEFINE m ui.Dialog
#   CALL ui_line_start()
#   CALL qbx_bind_new_menu("bindmenu")
#   MENU "Main"  COMMAND "Add"  ...  (built, then ended)
#   DISPLAY "done"
#   FUNCTION bindmenu(n om.DomNode)
#     DISPLAY "bound ", n.getAttribute("text"), " ", n.getChildCount()
#   END FUNCTION
module menubind
  modref "<builtin>"
  modref "om.DomNode"
  const string "bindmenu"
  const string "Main"
  const string "Add"
  const string ""
  const string "done"
  const string "bound "
  const string "text"
  const string " "
  type object "ui.Dialog"
  type object "om.DomNode"
  methodref rts_display 1 0 module 0
  methodref ui_line_start 0 0
  methodref qbx_bind_new_menu 1 0 module 0
  methodref rts_menu 3 0 module 0
  methodref rts_dialog_destroy 1 0 module 0
  methodref getAttribute 2 1 module 1
  methodref getChildCount 1 1 module 1
  function main
    local m 0
    code
      .line 2
      call0 1
      .line 3
      pushCon 0
      call0 2
      .line 4
      pushLoc 0
      pushCon 1
      pushInt 2
      pushCon 2
      pushCon 3
      pushInt 0
      genList 4
      call0 3
      pushLoc 0
      call0 4
      .line 5
      pushCon 4
      genList 1
      call0 0
      ret
    end
  end
  function bindmenu
    npar 1
    local n 1
    code
      popArg 0
      .line 7
      pushCon 5
      pushLoc 0
      pushCon 6
      call1 5
      pushCon 7
      pushLoc 0
      call1 6
      genList 4
      call0 0
      ret
    end
  end
end
