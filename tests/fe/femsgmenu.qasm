# femsgmenu: a MENU after base.MessageServer.connect(), so its wait also reads
# the message server's datagrams.
#   CALL base.MessageServer.connect()
#   MENU "Main"
#     ON KEY (F5)    DISPLAY "key"
#     ON KEY (F6)    DISPLAY "remote"  EXIT MENU
#     COMMAND "exit" DISPLAY "exit"  EXIT MENU
#   END MENU
#   DISPLAY "end"
module femsgmenu
  modref "<builtin>"
  modref "base.MessageServer"
  const string "Main"
  const string "F5"
  const string "exit"
  const string ""
  const string "key"
  const string "end"
  const string "F6"
  const string "remote"
  type integer
  type object "ui.Dialog"
  methodref rts_display 1 0 module 0
  methodref rts_menu 3 0 module 0
  methodref rts_dialog_waitOld 1 0 module 0
  methodref rts_dialog_destroy 1 0 module 0
  methodref connect 0 0 module 1
  function main
    local m 1
    code
      .line 2
      call0 4
      .line 3
      pushLoc 0
      pushCon 0
      pushInt 0
      pushInt 1
      pushCon 1
      pushInt 1
      pushCon 6
      pushInt 2
      pushCon 2
      pushCon 3
      pushInt 0
      genList 9
      call0 1
    wait:
      .line 4
      pushLoc 0
      call0 2
      jpe -1 done
      jpe 2 t2
      jpe 3 t3
      jpe 4 t4
      goto wait
    t2:
      .line 5
      pushCon 4
      genList 1
      call0 0
      goto wait
    t3:
      .line 6
      pushCon 7
      genList 1
      call0 0
      pushLoc 0
      call0 3
      goto done
    t4:
      .line 7
      pushCon 2
      genList 1
      call0 0
      pushLoc 0
      call0 3
    done:
      .line 9
      pushCon 5
      genList 1
      call0 0
      ret
    end
  end
end
