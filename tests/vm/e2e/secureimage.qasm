# secureimage: the secure image lookup from a program.
#   DISPLAY __qbx_ui_secureFindImage("pic", arg_val(1), ".gif;.png"), "|",
#           __qbx_ui_secureFindImage(arg_val(2), arg_val(1), ""), "|"
# arg_val(1) is an image directory holding pic.png, arg_val(2) a file outside it
# named through ".." (found, but not served: NULL).
module secureimage
  modref "<builtin>"
  const string "|"
  const string "pic"
  const string ".gif;.png"
  const string ""
  methodref rts_display 1 0 module 0
  methodref __qbx_ui_secureFindImage 3 1 module 0
  methodref arg_val 1 1 module 0
  function main
    code
      .line 2
      pushCon 1
      pushInt 1
      call1 2
      pushCon 2
      call1 1
      pushCon 0
      pushInt 2
      call1 2
      pushInt 1
      call1 2
      pushCon 3
      call1 1
      pushCon 0
      genList 4
      call0 0
      ret
    end
  end
end
