# winfatal: a fatal error while a front end is connected.
#   CALL ui_test_client()
#   CLOSE WINDOW nosuchwindow
module winfatal
  modref "<builtin>"
  const string "nosuchwindow"
  methodref ui_test_client 0 0
  methodref rts_window_close 1 0 module 0
  function main
    code
      .line 2
      call0 0
      .line 3
      pushCon 0
      call0 1
      ret
    end
  end
end
