# ferun: a program against the front end reloads its resources, starts
# commands without waiting and sleeps.
#   CALL ui.Interface.refresh()
#   CALL base.Application.reloadResources(arg_val(1))
#   CALL ui.Interface.refresh()
#   RUN "true" WITHOUT WAITING
#   RUN "true" IN LINE MODE WITHOUT WAITING
#   RUN "true" IN FORM MODE WITHOUT WAITING
#   IF arg_val(2) = "defer" THEN DEFER INTERRUPT END IF
#   SLEEP 600
#   DISPLAY "woke", int_flag
module ferun
  modref "<builtin>"
  modref "ui.Interface"
  modref "base.Application"
  const string "true"
  const string "defer"
  const string "woke"
  type integer
  global int_flag 0
  methodref rts_display 1 0 module 0
  methodref refresh 0 0 module 1
  methodref reloadResources 1 0 module 2
  methodref arg_val 1 1 module 0
  methodref rts_runWithoutWaiting 2 0 module 0
  methodref rts_deferInterrupt 0 0 module 0
  methodref rts_sleep 1 0 module 0
  function main
    code
      .line 3
      call0 1
      .line 4
      pushInt 1
      call1 3
      call0 2
      .line 5
      call0 1
      .line 6
      pushCon 0
      pushInt -1
      call0 4
      .line 7
      pushCon 0
      pushInt 0
      call0 4
      .line 8
      pushCon 0
      pushInt 1
      call0 4
      .line 9
      pushInt 2
      call1 3
      pushCon 1
      oper Op2Eq
      jpz sleep
      call0 5
    sleep:
      .line 10
      pushInt 600
      call0 6
      .line 11
      pushCon 2
      pushGlb 0
      genList 2
      call0 0
      ret
    end
  end
end
