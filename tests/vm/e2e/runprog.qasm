# runprog: the command line, the environment, RUN in its three forms, SLEEP and EXIT PROGRAM.
#   DISPLAY num_args(), "|", arg_val(1), "|", arg_val(3), "|"
#   CALL qbx_setenv("B2_X", "  hi there  ")
#   DISPLAY qbx_getenv("B2_X"), "|", qbx_getenv("B2_EMPTY"), "|", qbx_getenv("B2_UNSET"), "|"
#   RUN "printf 'child:%s\n' \"$B2_X\""
#   RUN "exit 3" RETURNING r         DISPLAY r
#   RUN NULL RETURNING r             DISPLAY r
#   RUN "printf '%s\n' '$HOME;`id`' > \"$B2_OUT\"" WITHOUT WAITING
#   SLEEP 1
#   RUN "<count this program's zombie children>"
#   EXIT PROGRAM 7
#   DISPLAY "not reached"
module runprog
  modref "<builtin>"
  const string "|"
  const string "B2_X"
  const string "  hi there  "
  const string "B2_EMPTY"
  const string "B2_UNSET"
  const string "printf 'child:%s\\n' \"$B2_X\""
  const string "exit 3"
  const string "printf '%s\\n' '$HOME;`id`' > \"$B2_OUT\""
  const string "awk '$3 == \"Z\" && $4 == p' p=$PPID /proc/[0-9]*/stat 2>/dev/null | wc -l | tr -d ' '"
  const string "not reached"
  type integer
  methodref rts_display 1 0 module 0
  methodref num_args 0 1 module 0
  methodref arg_val 1 1 module 0
  methodref qbx_setenv 2 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref rts_run 2 0 module 0
  methodref rts_runReturning 3 0 module 0
  methodref rts_runWithoutWaiting 2 0 module 0
  methodref rts_sleep 1 0 module 0
  methodref rts_exitProgram 1 0 module 0
  function main
    local r 0
    code
      .line 1
      call1 1
      pushCon 0
      pushInt 1
      call1 2
      pushCon 0
      pushInt 3
      call1 2
      pushCon 0
      genList 6
      call0 0
      .line 2
      pushCon 1
      pushCon 2
      call0 3
      .line 3
      pushCon 1
      call1 4
      pushCon 0
      pushCon 3
      call1 4
      pushCon 0
      pushCon 4
      call1 4
      pushCon 0
      genList 6
      call0 0
      .line 4
      pushCon 5
      pushInt -1
      call0 5
      .line 5
      pushCon 6
      pushInt -1
      pushLoc 0
      call0 6
      pushLoc 0
      genList 1
      call0 0
      .line 6
      pushNull
      pushInt -1
      pushLoc 0
      call0 6
      pushLoc 0
      genList 1
      call0 0
      .line 7
      pushCon 7
      pushInt -1
      call0 7
      .line 8
      pushInt 1
      call0 8
      .line 9
      pushCon 8
      pushInt -1
      call0 5
      .line 10
      pushInt 7
      call0 9
      .line 11
      pushCon 9
      genList 1
      call0 0
      ret
    end
  end
end
