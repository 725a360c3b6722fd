# launched: what a program started by the launcher sees.
#   DISPLAY "argc ", num_args()
#   FOR i = 0 TO num_args()  DISPLAY "arg ", i, "=", arg_val(i)  END FOR
#   DISPLAY "A=", lx_getenv("A")  DISPLAY "NOEQUALS=[", lx_getenv("NOEQUALS"), "]"
#   DISPLAY "QBXDIR=", lx_topdir()
#   CALL startlog("written.log")  CALL errorlog("written by the program")
module launched
  extension qbxlaunchext
  modref "<builtin>"
  const string "argc "
  const string "arg "
  const string "="
  const string "A"
  const string "A="
  const string "NOEQUALS"
  const string "NOEQUALS=["
  const string "]"
  const string "QBXDIR="
  const string "written.log"
  const string "written by the program"
  type integer
  methodref rts_forInit 4 0 module 0
  methodref rts_display 1 0 module 0
  methodref num_args 0 1 module 0
  methodref arg_val 1 1 module 0
  methodref startlog 1 0 module 0
  methodref errorlog 1 0 module 0
  methodref lx_getenv 1 1
  methodref lx_topdir 0 1
  function main
    local i 0
    code
      .line 2
      pushCon 0
      call1 2
      genList 2
      call0 1
      .line 3
      pushLoc 0
      pushInt 0
      pushInt 1
      call1 2
      call0 0
      jpc done
    top:
      .line 4
      pushCon 1
      pushLoc 0
      pushCon 2
      pushLoc 0
      call1 3
      genList 4
      call0 1
      .line 5
      pushLoc 0
      pushInt 1
      call1 2
      oper OpForStep
      jnc top
    done:
      .line 6
      pushCon 4
      pushCon 3
      call1 6
      genList 2
      call0 1
      .line 7
      pushCon 6
      pushCon 5
      call1 6
      pushCon 7
      genList 3
      call0 1
      .line 8
      pushCon 8
      call1 7
      genList 2
      call0 1
      .line 9
      pushCon 9
      call0 4
      .line 10
      pushCon 10
      call0 5
      .line 11
      ret
    end
  end
end
