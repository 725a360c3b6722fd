# sleepprog: DEFER INTERRUPT  SLEEP 600  DISPLAY "woke", int_flag
module sleepprog
  modref "<builtin>"
  const string "woke"
  type integer
  global int_flag 0
  methodref rts_display 1 0 module 0
  methodref rts_deferInterrupt 0 0 module 0
  methodref rts_sleep 1 0 module 0
  function main
    code
      .line 1
      call0 1
      .line 2
      pushInt 600
      call0 2
      .line 3
      pushCon 0
      pushGlb 0
      genList 2
      call0 0
      ret
    end
  end
end
