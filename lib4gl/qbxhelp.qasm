# qbxhelp: the help of a dialog. The runtime calls showhelp with the help
# number of the current field or dialog; the text comes from the help file of
# OPTIONS HELP FILE and is shown in the message box of qbxdialog.
#   FUNCTION showHelp(n INTEGER)
#     DEFINE t STRING
#     LET t = qbx_gethelp(n)
#     IF t IS NULL THEN
#       LET t = SFMT("There is no help text for number %1.", n)
#     END IF
#     CALL qbx_winMessage("Help", t, "information")
#   END FUNCTION
module qbxhelp
  modref "<builtin>"
  modref qbxdialog
  const string "Help"
  const string "There is no help text for number %1."
  const string "information"
  type integer
  type string
  methodref qbx_gethelp 1 1 module 0
  methodref rts_sfmt 2 1 module 0
  methodref qbx_winMessage 3 0 module 1
  function showhelp
    npar 1
    local n 0
    local t 1
    code
      popArg 0
      .line 4
      pushLoc 1
      pushLoc 0
      call1 0
      assF
      .line 5
      pushLoc 1
      oper Op1IsNull
      jpz show
      .line 6
      pushLoc 1
      pushCon 1
      pushLoc 0
      genList 1
      call1 1
      assF
    show:
      .line 8
      pushCon 0
      pushLoc 1
      pushCon 2
      call0 2
      ret
    end
  end
end
