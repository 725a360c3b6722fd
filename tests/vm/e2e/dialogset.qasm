# dialogset: the dialog settings a program makes before any dialog exists
#   CALL qbx_bind_new_dialog("nosuchfunction")   -- no such function: no hook
#   CALL qbx_bind_new_dialog("bindhook")
#   CALL ui.Dialog.setDefaultUnbuffered(TRUE)
#   DISPLAY "settings taken"
#   FUNCTION bindhook(n om.DomNode)  END FUNCTION
module dialogset
  modref "<builtin>"
  modref "ui.Dialog"
  const string "nosuchfunction"
  const string "bindhook"
  const string "settings taken"
  type object "om.DomNode"
  methodref rts_display 1 0 module 0
  methodref qbx_bind_new_dialog 1 0 module 0
  methodref setDefaultUnbuffered 1 0 module 1
  function main
    code
      .line 1
      pushCon 0
      call0 1
      .line 2
      pushCon 1
      call0 1
      .line 3
      pushInt 1
      call0 2
      .line 4
      pushCon 2
      genList 1
      call0 0
      ret
    end
  end
  function bindhook
    npar 1
    local n 0
    code
      popArg 0
      ret
    end
  end
end
