# sortrecords: DEFINE items DYNAMIC ARRAY OF RECORD name STRING, qty INTEGER END RECORD
#   LET items[1].name = "pear"   LET items[1].qty = 3
#   LET items[2].name = "fig"    LET items[2].qty = 7
#   LET items[3].name = "apple"                        -- qty stays NULL
#   LET items[4].name = "kiwi"   LET items[4].qty = 3
#   LET items[5].name = "plum"   LET items[5].qty = 7
#   CALL items.sort("qty", TRUE)      -- equal quantities keep their order, NULL last
#   FOR i = 1 TO 5  DISPLAY items[i].name, ":", items[i].qty  END FOR
#   CALL items.sort("NAME", FALSE)
#   FOR i = 1 TO 5  DISPLAY items[i].name, ":", items[i].qty  END FOR
module sortrecords
  modref "<builtin>"
  modref "base.Array"
  const string "pear"
  const string "fig"
  const string "apple"
  const string "kiwi"
  const string "plum"
  const string ":"
  const string "qty"
  const string "NAME"
  type integer
  type string
  type record 1 name 0 qty
  type array 0 2
  methodref rts_forInit 4 0 module 0
  methodref rts_display 1 0 module 0
  methodref sort 3 0 module 1
  methodref show 1 0
  function main
    local items 3
    code
      .line 2
      pushLoc 0
      pushInt 1
      arrSub
      member 0
      pushCon 0
      assF
      pushLoc 0
      pushInt 1
      arrSub
      member 1
      pushInt 3
      assF
      .line 3
      pushLoc 0
      pushInt 2
      arrSub
      member 0
      pushCon 1
      assF
      pushLoc 0
      pushInt 2
      arrSub
      member 1
      pushInt 7
      assF
      .line 4
      pushLoc 0
      pushInt 3
      arrSub
      member 0
      pushCon 2
      assF
      .line 5
      pushLoc 0
      pushInt 4
      arrSub
      member 0
      pushCon 3
      assF
      pushLoc 0
      pushInt 4
      arrSub
      member 1
      pushInt 3
      assF
      .line 6
      pushLoc 0
      pushInt 5
      arrSub
      member 0
      pushCon 4
      assF
      pushLoc 0
      pushInt 5
      arrSub
      member 1
      pushInt 7
      assF
      .line 7
      pushLoc 0
      pushCon 6
      pushInt 1
      call0 2
      .line 8
      pushLoc 0
      call0 3
      .line 9
      pushLoc 0
      pushCon 7
      pushInt 0
      call0 2
      .line 10
      pushLoc 0
      call0 3
      ret
    end
  end
  # show(items): FOR i = 1 TO 5  DISPLAY items[i].name, ":", items[i].qty  END FOR
  function show
    npar 1
    local items 3
    local i 0
    code
      popArg 0
      .line 12
      pushLoc 1
      pushInt 1
      pushInt 1
      pushInt 5
      call0 0
      jpc done
    top:
      .line 13
      pushLoc 0
      pushLoc 1
      arrSub
      member 0
      pushCon 5
      pushLoc 0
      pushLoc 1
      arrSub
      member 1
      genList 3
      call0 1
      .line 14
      pushLoc 1
      pushInt 1
      pushInt 5
      oper OpForStep
      jnc top
    done:
      ret
    end
  end
end
