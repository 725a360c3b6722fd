# using: the USING texts the Java formatting must match, one per line.
#   DISPLAY "[", 1234 USING "-----&", "]"
#   DISPLAY "[", 12345.678 USING "$$,$$$,$$&.&&", "]"
#   DISPLAY "[", -42.5 USING "(####.##)", "]"
module using
  modref "<builtin>"
  const string "["
  const string "]"
  const string "-----&"
  const decimal "12345.678"
  const string "$$,$$$,$$&.&&"
  const decimal "-42.5"
  const string "(####.##)"
  methodref rts_display 1 0 module 0
  methodref rts_using 2 1 module 0
  function main
    code
      .line 2
      pushCon 0
      pushInt 1234
      pushCon 2
      call1 1
      pushCon 1
      genList 3
      call0 0
      .line 3
      pushCon 0
      pushCon 3
      pushCon 4
      call1 1
      pushCon 1
      genList 3
      call0 0
      .line 4
      pushCon 0
      pushCon 5
      pushCon 6
      call1 1
      pushCon 1
      genList 3
      call0 0
      .line 5
      ret
    end
  end
end
