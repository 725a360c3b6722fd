# editrows: an INPUT ARRAY whose triggers change the array while the user
# edits a row, for the scripted front end; each trigger is traced.
#   DEFINE arr DYNAMIC ARRAY OF RECORD item STRING, price INTEGER END RECORD
#   DEFINE armed INTEGER
#   OPEN WINDOW w AT 1, 1 WITH FORM "edits"
#   WHILE TRUE
#     CALL fill()                         -- rows ("r",1), ("r",2), ("r",3)
#     INPUT ARRAY arr WITHOUT DEFAULTS FROM items.*
#       BEFORE ROW          DISPLAY "br ", arr_curr(), arr_count()  CALL change(1)
#       AFTER ROW           DISPLAY "ar ", arr_curr(), arr_count()  CALL change(3)
#       ON CHANGE item      DISPLAY "oc item ", arr_curr()  CALL change(5)
#       ON CHANGE price     DISPLAY "oc price ", arr_curr()
#       AFTER FIELD item    DISPLAY "af item ", arr_curr()
#       AFTER FIELD price   DISPLAY "af price ", arr_curr()
#       ON ACTION ins       CALL arr.insertElement(1)
#       ON ACTION del       CALL arr.deleteElement(1)
#       ON ACTION arm       LET armed = armed + 1
#       ON ACTION show      DISPLAY "show ", arr_curr(), arr_count(), arr.getLength()
#       ON ACTION rot       CALL arr.deleteElement(1)  CALL arr.appendElement()
#     END INPUT
#     IF int_flag THEN EXIT WHILE END IF
#     CALL dump()
#   END WHILE
# change(k): armed k inserts a row before the first, armed k + 1 deletes the
# first row; either disarms. dump() displays "n ", arr.getLength(), then each
# row as item, "|", price.
module editrows
  modref "<builtin>"
  modref "base.Array"
  const string "w"
  const string "edits"
  const string "items"
  const string "r"
  const string "|"
  const string "br "
  const string "ar "
  const string "oc item "
  const string "oc price "
  const string "af item "
  const string "af price "
  const string "item"
  const string "price"
  const string "ins"
  const string "del"
  const string "arm"
  const string "show"
  const string "show "
  const string "n "
  const string "rot"
  type string
  type integer
  type record 0 item 1 price
  type array 0 2
  type object "ui.Dialog"
  global int_flag 1
  modvar arr 3
  modvar armed 1
  methodref rts_display 1 0 module 0
  methodref rts_window_openwithform 5 0 module 0
  methodref rts_inputArray 6 0 module 0
  methodref rts_dialog_waitOld 1 0 module 0
  methodref rts_dialog_destroy 1 0 module 0
  methodref rts_forInit 4 0 module 0
  methodref fill 0 0
  methodref dump 0 0
  methodref deleteElement 2 0 module 1
  methodref insertElement 2 0 module 1
  methodref clear 1 0 module 1
  methodref getLength 1 1 module 1
  methodref arr_curr 0 1 module 0
  methodref arr_count 0 1 module 0
  methodref change 1 0
  methodref appendElement 1 0 module 1
  function main
    local id 4
    code
      .line 5
      pushCon 0
      pushInt 1
      pushInt 1
      pushCon 1
      genList 0
      call0 1
    again:
      .line 7
      call0 6
      .line 8
      pushLoc 0
      pushMod 0
      pushInt 1
      pushCon 2
      pushInt 4
      pushInt 9
      pushInt 14
      pushCon 11
      pushInt 14
      pushCon 12
      pushInt 6
      pushCon 11
      pushInt 6
      pushCon 12
      pushInt 11
      pushCon 13
      pushInt 11
      pushCon 14
      pushInt 11
      pushCon 15
      pushInt 11
      pushCon 16
      pushInt 11
      pushCon 19
      genList 20
      genList 0
      call0 2
    await:
      pushLoc 0
      call0 3
      jpe 1 tbr
      jpe 2 tar
      jpe 3 tocitem
      jpe 4 tocprice
      jpe 5 tafitem
      jpe 6 tafprice
      jpe 7 tins
      jpe 8 tdel
      jpe 9 tarm
      jpe 10 tshow
      jpe 11 trot
      jpe -1 aend
      goto await
    tbr:
      .line 9
      pushCon 5
      call1 12
      call1 13
      genList 3
      call0 0
      pushInt 1
      call0 14
      goto await
    tar:
      .line 10
      pushCon 6
      call1 12
      call1 13
      genList 3
      call0 0
      pushInt 3
      call0 14
      goto await
    tocitem:
      .line 11
      pushCon 7
      call1 12
      genList 2
      call0 0
      pushInt 5
      call0 14
      goto await
    tocprice:
      .line 12
      pushCon 8
      call1 12
      genList 2
      call0 0
      goto await
    tafitem:
      .line 13
      pushCon 9
      call1 12
      genList 2
      call0 0
      goto await
    tafprice:
      .line 14
      pushCon 10
      call1 12
      genList 2
      call0 0
      goto await
    tins:
      .line 15
      pushMod 0
      pushInt 1
      call0 9
      goto await
    tdel:
      .line 16
      pushMod 0
      pushInt 1
      call0 8
      goto await
    tarm:
      .line 17
      pushMod 1
      pushMod 1
      pushInt 1
      oper Op2Pl
      assF
      goto await
    tshow:
      .line 18
      pushCon 17
      call1 12
      call1 13
      pushMod 0
      call1 11
      genList 4
      call0 0
      goto await
    trot:
      .line 19
      pushMod 0
      pushInt 1
      call0 8
      pushMod 0
      call0 15
      goto await
    aend:
      pushLoc 0
      call0 4
      .line 20
      pushGlb 0
      jnz done
      .line 21
      call0 7
      goto again
    done:
      ret
    end
  end
  function change
    npar 1
    local k 1
    code
      popArg 0
      pushMod 1
      pushLoc 0
      oper Op2Eq
      jpz notins
      pushMod 0
      pushInt 1
      call0 9
      pushMod 1
      pushInt 0
      assF
      ret
    notins:
      pushMod 1
      pushLoc 0
      pushInt 1
      oper Op2Pl
      oper Op2Eq
      jpz out
      pushMod 0
      pushInt 1
      call0 8
      pushMod 1
      pushInt 0
      assF
    out:
      ret
    end
  end
  function fill
    local i 1
    code
      pushMod 0
      call0 10
      pushLoc 0
      pushInt 1
      pushInt 1
      pushInt 3
      call0 5
      jpc done
    row:
      pushMod 0
      pushLoc 0
      arrSub
      member 0
      pushCon 3
      assF
      pushMod 0
      pushLoc 0
      arrSub
      member 1
      pushLoc 0
      assF
      pushLoc 0
      pushInt 1
      pushInt 3
      oper OpForStep
      jnc row
    done:
      ret
    end
  end
  function dump
    local i 1
    local n 1
    code
      pushLoc 1
      pushMod 0
      call1 11
      assF
      pushCon 18
      pushLoc 1
      genList 2
      call0 0
      pushLoc 0
      pushInt 1
      pushInt 1
      pushLoc 1
      call0 5
      jpc done
    row:
      pushMod 0
      pushLoc 0
      arrSub
      member 0
      pushCon 4
      pushMod 0
      pushLoc 0
      arrSub
      member 1
      genList 3
      call0 0
      pushLoc 0
      pushInt 1
      pushLoc 1
      oper OpForStep
      jnc row
    done:
      ret
    end
  end
end
