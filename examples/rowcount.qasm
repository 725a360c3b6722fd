# rowcount: CALL set_count(7)  DISPLAY arr_count(), arr_curr(), scr_line(), fgl_lastkey()
#           (no array statement has run: no current row, no key yet)
module rowcount
  modref "<builtin>"
  methodref set_count 1 0 module 0
  methodref arr_count 0 1 module 0
  methodref arr_curr 0 1 module 0
  methodref scr_line 0 1 module 0
  methodref qbx_lastkey 0 1 module 0
  methodref rts_display 1 0 module 0
  function main
    code
      .line 1
      pushInt 7
      call0 0
      .line 2
      call1 1
      call1 2
      call1 3
      call1 4
      genList 4
      call0 5
      ret
    end
  end
end
