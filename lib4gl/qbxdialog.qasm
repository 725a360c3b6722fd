# qbxdialog: the message box of the runtime. The runtime calls qbx_winMessage
# to show a fatal error on the front end before the program stops; qbxhelp and
# qbxreport show their texts through it too.
#   FUNCTION qbx_winMessage(title STRING, message STRING, icon STRING)
#     DEFINE m ui.Dialog
#     MENU title ATTRIBUTES(STYLE = "dialog", COMMENT = message, IMAGE = icon)
#       COMMAND "OK"
#         EXIT MENU
#     END MENU
#   END FUNCTION
module qbxdialog
  modref "<builtin>"
  const string "OK"
  const string ""
  const string "style"
  const string "dialog"
  const string "comment"
  const string "image"
  type string
  type object "ui.Dialog"
  methodref rts_menu 3 0 module 0
  methodref rts_menuSetAttribute 3 0 module 0
  methodref rts_dialog_waitOld 1 0 module 0
  methodref rts_dialog_destroy 1 0 module 0
  function qbx_winMessage
    npar 3
    local title 0
    local message 0
    local icon 0
    local m 1
    code
      popArg 2
      popArg 1
      popArg 0
      .line 6
      pushLoc 3
      pushLoc 0
      pushInt 2
      pushCon 0
      pushCon 1
      pushInt 0
      genList 4
      call0 0
      pushLoc 3
      pushCon 2
      pushCon 3
      call0 1
      pushLoc 3
      pushCon 4
      pushLoc 1
      call0 1
      pushLoc 3
      pushCon 5
      pushLoc 2
      call0 1
    wait:
      pushLoc 3
      call0 2
      jpe -1 done
      jpe 1 ok
      goto wait
    ok:
      .line 8
      pushLoc 3
      call0 3
    done:
      ret
    end
  end
end
