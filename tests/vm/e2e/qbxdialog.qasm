# qbxdialog: stand-in of the 4GL library module that shows the runtime's
# messages in a dialog; here it only displays them.
#   FUNCTION qbx_winMessage(title STRING, message STRING, icon STRING)
#     DISPLAY "qbx_winMessage: ", title, ": ", message
#   END FUNCTION
module qbxdialog
  modref "<builtin>"
  const string "qbx_winMessage: "
  const string ": "
  type string
  methodref rts_display 1 0 module 0
  function qbx_winMessage
    npar 3
    local title 0
    local message 0
    local icon 0
    code
      popArg 2
      popArg 1
      popArg 0
      .line 2
      pushCon 0
      pushLoc 0
      pushCon 1
      pushLoc 1
      genList 4
      call0 0
      ret
    end
  end
end
