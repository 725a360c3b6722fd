# arrdict: DEFINE a DYNAMIC ARRAY OF INTEGER, s ARRAY[3] OF INTEGER,
#   d DICTIONARY OF INTEGER, k DYNAMIC ARRAY OF STRING
#   LET a[1] = 2  LET a[2] = NULL  LET a[3] = 1  LET a[4] = 2
#   CALL a.sort(NULL, TRUE)                         -- 2 2 1 NULL
#   DISPLAY a[1], a[2], a[3], a[4]
#   DISPLAY a.search(NULL, 1), a.searchRange(NULL, 2, 2, 1000), a.getLength()
#   LET s[1] = 7  LET s[2] = 8  LET s[3] = 9
#   CALL a.copyTo(s)                                -- s takes a[1..3] only
#   DISPLAY s[1], s[2], s[3]
#   CALL a.insertElement(0)  CALL a.insertElement(5)  CALL a.deleteElement(1)
#   DISPLAY a.getLength()
#   LET d["b"] = 1  LET d["a"] = 2  CALL d.remove("b")  LET d["b"] = 3  LET d["x"] = 4
#   LET k = d.getKeys()
#   DISPLAY k[1], k[2], k[3], d.contains("x "), d.getLength(), d["a"]
module arrdict
  modref "<builtin>"
  modref "base.Array"
  modref "base.Dictionary"
  const string "b"
  const string "a"
  const string "x"
  const string "x "
  const string "|"
  type integer
  type string
  type array 0 0
  type array 3 0
  type dictionary 0
  type array 0 1
  methodref rts_display 1 0 module 0
  methodref sort 3 0 module 1
  methodref search 3 1 module 1
  methodref searchRange 5 1 module 1
  methodref getLength 1 1 module 1
  methodref copyTo 2 0 module 1
  methodref insertElement 2 0 module 1
  methodref deleteElement 2 0 module 1
  methodref rts_dictionary_subscript 2 1 module 0
  methodref remove 2 0 module 2
  methodref getKeys 1 1 module 2
  methodref contains 2 1 module 2
  methodref getLength 1 1 module 2
  function main
    local a 2
    local s 3
    local d 4
    local k 5
    code
      .line 3
      pushLoc 0
      pushInt 1
      arrSub
      pushInt 2
      assF
      pushLoc 0
      pushInt 2
      arrSub
      pushNull
      assF
      pushLoc 0
      pushInt 3
      arrSub
      pushInt 1
      assF
      pushLoc 0
      pushInt 4
      arrSub
      pushInt 2
      assF
      .line 4
      pushLoc 0
      pushNull
      pushInt 1
      call0 1
      .line 5
      pushLoc 0
      pushInt 1
      arrSub
      pushLoc 0
      pushInt 2
      arrSub
      pushLoc 0
      pushInt 3
      arrSub
      pushLoc 0
      pushInt 4
      arrSub
      pushCon 4
      genList 5
      call0 0
      .line 6
      pushLoc 0
      pushNull
      pushInt 1
      call1 2
      pushLoc 0
      pushNull
      pushInt 2
      pushInt 2
      pushInt 1000
      call1 3
      pushLoc 0
      call1 4
      genList 3
      call0 0
      .line 7
      pushLoc 1
      pushInt 1
      arrSub
      pushInt 7
      assF
      pushLoc 1
      pushInt 2
      arrSub
      pushInt 8
      assF
      pushLoc 1
      pushInt 3
      arrSub
      pushInt 9
      assF
      .line 8
      pushLoc 0
      pushLoc 1
      call0 5
      .line 9
      pushLoc 1
      pushInt 1
      arrSub
      pushLoc 1
      pushInt 2
      arrSub
      pushLoc 1
      pushInt 3
      arrSub
      genList 3
      call0 0
      .line 10
      pushLoc 0
      pushInt 0
      call0 6
      pushLoc 0
      pushInt 5
      call0 6
      pushLoc 0
      pushInt 1
      call0 7
      .line 11
      pushLoc 0
      call1 4
      genList 1
      call0 0
      .line 12
      pushLoc 2
      pushCon 0
      call1 8
      pushInt 1
      assF
      pushLoc 2
      pushCon 1
      call1 8
      pushInt 2
      assF
      pushLoc 2
      pushCon 0
      call0 9
      pushLoc 2
      pushCon 0
      call1 8
      pushInt 3
      assF
      pushLoc 2
      pushCon 2
      call1 8
      pushInt 4
      assF
      .line 13
      pushLoc 3
      pushLoc 2
      call1 10
      assF
      .line 14
      pushLoc 3
      pushInt 1
      arrSub
      pushLoc 3
      pushInt 2
      arrSub
      pushLoc 3
      pushInt 3
      arrSub
      pushLoc 2
      pushCon 3
      call1 11
      pushLoc 2
      call1 12
      pushLoc 2
      pushCon 1
      call1 8
      genList 6
      call0 0
      ret
    end
  end
end
