# hello: DISPLAY "hello, world"
module hello
  modref "<builtin>"
  const string "hello, world"
  methodref rts_display 1 0 module 0
  function main
    code
      .line 2
      pushCon 0
      genList 1
      call0 0
      .line 3
      ret
    end
  end
end
