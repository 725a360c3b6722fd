# exits: DISPLAY "leaving"  then the process ends with status 7 (as EXIT PROGRAM 7)
module exits
  extension qbxlaunchext
  modref "<builtin>"
  const string "leaving"
  methodref rts_display 1 0 module 0
  methodref lx_exit 1 0
  function main
    code
      .line 2
      pushCon 0
      genList 1
      call0 0
      .line 3
      pushInt 7
      call0 1
      .line 4
      ret
    end
  end
end
