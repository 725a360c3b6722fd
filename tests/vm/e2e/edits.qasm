# edits: every editing statement over one form, for the scripted front end to
# check the variables cell by cell after each ACCEPT.
#   DEFINE arr, shown DYNAMIC ARRAY OF RECORD item STRING, price INTEGER END RECORD
#   DEFINE fi INTEGER, fd DECIMAL(5,2), fdt DATE, fdtm DATETIME YEAR TO SECOND,
#          fc CHAR(3), fv VARCHAR(5), fs STRING, name STRING, qty INTEGER, k INTEGER, d ui.Dialog
#   OPEN WINDOW w AT 1, 1 WITH FORM "edits"
#   FOR k = 1 TO 9                        -- rows ("r",1), ("r",2), ("r",3) each time
#     CALL fill()
#     INPUT ARRAY arr WITHOUT DEFAULTS FROM items.*
#       ON ACTION zap  CALL arr.deleteElement(1)
#       ON ACTION ins  CALL arr.insertElement(1)
#       ON ACTION app  CALL arr.appendElement()
#       ON ACTION clr  CALL arr.clear()
#     END INPUT
#     DISPLAY "ia ", k  CALL dump(arr)
#   END FOR
#   WHILE TRUE
#     INPUT BY NAME fi, fd, fdt, fdtm, fc, fv, fs
#     IF int_flag THEN EXIT WHILE END IF
#     DISPLAY "in ", fi, "|", fd, "|", fdt, "|", fdtm, "|", fc, "|", fv, "|", fs
#   END WHILE
#   LET int_flag = 0
#   DISPLAY ARRAY shown TO shown.*
#     ON ACTION zap   CALL shown.deleteElement(1)
#     ON ACTION ins   CALL shown.insertElement(1)
#     ON ACTION app   CALL shown.appendElement()
#     ON ACTION clr   CALL shown.clear()
#     ON ACTION show  DISPLAY "show ", arr_curr(), arr_count()
#   END DISPLAY
#   DISPLAY "da ", arr_curr(), arr_count()  CALL dump(shown)
#   CALL fill()
#   DIALOG
#     ON ACTION zap     CALL shown.deleteElement(1)
#     ON ACTION accept  ACCEPT DIALOG
#     INPUT BY NAME name, qty END INPUT
#     DISPLAY ARRAY shown TO shown.* END DISPLAY
#     INPUT ARRAY arr FROM items.* END INPUT
#   END DIALOG
#   DISPLAY "dlg ", name, "|", qty, "|", int_flag  CALL dump(shown)  CALL dump(arr)
# fill() sets arr and shown to ("r",1), ("r",2), ("r",3); dump(a) (written as
# CALL a.copyTo(rows) CALL dump()) displays "n ", a.getLength(), then each row
# as item, "|", price.
module edits
  modref "<builtin>"
  modref "base.Array"
  modref "ui.Dialog"
  const string "w"
  const string "edits"
  const string "items"
  const string "shown"
  const string "r"
  const string "|"
  const string "zap"
  const string "ia "
  const string "in "
  const string "da "
  const string "dlg "
  const string "fi"
  const string "fd"
  const string "fdt"
  const string "fdtm"
  const string "fc"
  const string "fv"
  const string "fs"
  const string "name"
  const string "qty"
  const string "ins"
  const string "app"
  const string "clr"
  const string "show"
  const string "show "
  const string "accept"
  const string "n "
  type string
  type integer
  type record 0 item 1 price
  type array 0 2
  type object "ui.Dialog"
  type decimal 5 2
  type date
  type datetime 0x0e0a
  type char 3
  type varchar 5
  global int_flag 1
  modvar arr 3
  modvar shown 3
  modvar rows 3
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
  methodref appendElement 1 0 module 1
  methodref clear 1 0 module 1
  methodref getLength 1 1 module 1
  methodref rts_input 6 0 module 0
  methodref rts_displayArray 5 0 module 0
  methodref arr_curr 0 1 module 0
  methodref arr_count 0 1 module 0
  methodref rts_dialog_create 0 1 module 0
  methodref rts_dialog_addInput 3 0 module 0
  methodref rts_dialog_addDisplayArray 3 0 module 0
  methodref rts_dialog_addInputArray 3 0 module 0
  methodref rts_dialog_addAction 2 0 module 0
  methodref rts_dialog_wait 1 0 module 0
  methodref rts_dialog_close 1 0 module 0
  methodref accept 1 0 module 2
  methodref copyTo 2 0 module 1
  function main
    local id 4
    local d 4
    local k 1
    local fi 1
    local fd 5
    local fdt 6
    local fdtm 7
    local fc 8
    local fv 9
    local fs 0
    local name 0
    local qty 1
    code
      .line 6
      pushCon 0
      pushInt 1
      pushInt 1
      pushCon 1
      genList 0
      call0 1
      .line 7
      pushLoc 2
      pushInt 1
      pushInt 1
      pushInt 9
      call0 5
      jpc seven
    arrays:
      .line 8
      call0 6
      .line 9
      pushLoc 0
      pushMod 0
      pushInt 1
      pushCon 2
      pushInt 11
      pushCon 6
      pushInt 11
      pushCon 20
      pushInt 11
      pushCon 21
      pushInt 11
      pushCon 22
      genList 8
      genList 0
      call0 2
    await:
      pushLoc 0
      call0 3
      jpe 1 azap
      jpe 2 ains
      jpe 3 aapp
      jpe 4 aclr
      jpe -1 aend
      goto await
    azap:
      .line 10
      pushMod 0
      pushInt 1
      call0 8
      goto await
    ains:
      .line 11
      pushMod 0
      pushInt 1
      call0 9
      goto await
    aapp:
      .line 12
      pushMod 0
      call0 10
      goto await
    aclr:
      .line 13
      pushMod 0
      call0 11
      goto await
    aend:
      pushLoc 0
      call0 4
      .line 12
      pushCon 7
      pushLoc 2
      genList 2
      call0 0
      pushMod 0
      pushMod 2
      call0 25
      call0 7
      pushLoc 2
      pushInt 1
      pushInt 9
      oper OpForStep
      jnc arrays
    seven:
      .line 15
      pushLoc 0
      pushLoc 3
      pushLoc 4
      pushLoc 5
      pushLoc 6
      pushLoc 7
      pushLoc 8
      pushLoc 9
      genList 7
      pushInt 0
      pushCon 11
      pushCon 12
      pushCon 13
      pushCon 14
      pushCon 15
      pushCon 16
      pushCon 17
      genList 7
      genList 0
      genList 0
      call0 13
    swait:
      pushLoc 0
      call0 3
      jpe -1 send
      goto swait
    send:
      pushLoc 0
      call0 4
      .line 16
      pushGlb 0
      jnz display
      .line 17
      pushCon 8
      pushLoc 3
      pushCon 5
      pushLoc 4
      pushCon 5
      pushLoc 5
      pushCon 5
      pushLoc 6
      pushCon 5
      pushLoc 7
      pushCon 5
      pushLoc 8
      pushCon 5
      pushLoc 9
      genList 14
      call0 0
      goto seven
    display:
      .line 19
      pushGlb 0
      pushInt 0
      assF
      .line 20
      call0 6
      pushLoc 0
      pushMod 1
      pushCon 3
      pushInt 11
      pushCon 6
      pushInt 11
      pushCon 20
      pushInt 11
      pushCon 21
      pushInt 11
      pushCon 22
      pushInt 11
      pushCon 23
      genList 10
      genList 0
      call0 14
    dwait:
      pushLoc 0
      call0 3
      jpe 1 dzap
      jpe 2 dins
      jpe 3 dapp
      jpe 4 dclr
      jpe 5 dshow
      jpe -1 dend
      goto dwait
    dzap:
      .line 21
      pushMod 1
      pushInt 1
      call0 8
      goto dwait
    dins:
      .line 22
      pushMod 1
      pushInt 1
      call0 9
      goto dwait
    dapp:
      .line 23
      pushMod 1
      call0 10
      goto dwait
    dclr:
      .line 24
      pushMod 1
      call0 11
      goto dwait
    dshow:
      .line 25
      pushCon 24
      call1 15
      call1 16
      genList 3
      call0 0
      goto dwait
    dend:
      pushLoc 0
      call0 4
      .line 27
      pushCon 9
      call1 15
      call1 16
      genList 3
      call0 0
      pushMod 1
      pushMod 2
      call0 25
      call0 7
      .line 28
      call0 6
      .line 29
      pushLoc 1
      call1 17
      assF
      .line 30
      pushLoc 1
      pushCon 6
      call0 21
      .line 31
      pushLoc 1
      pushCon 25
      call0 21
      .line 32
      pushLoc 1
      pushLoc 10
      pushLoc 11
      genList 2
      pushCon 18
      pushCon 19
      genList 2
      call0 18
      .line 33
      pushLoc 1
      pushCon 3
      pushMod 1
      call0 19
      .line 34
      pushLoc 1
      pushCon 2
      pushMod 0
      call0 20
    gwait:
      pushLoc 1
      call0 22
      jpe 1 gzap
      jpe 2 gaccept
      jpe -1 gend
      goto gwait
    gzap:
      .line 30
      pushMod 1
      pushInt 1
      call0 8
      goto gwait
    gaccept:
      .line 31
      pushLoc 1
      call0 24
      goto gwait
    gend:
      pushLoc 1
      call0 23
      .line 36
      pushCon 10
      pushLoc 10
      pushCon 5
      pushLoc 11
      pushCon 5
      pushGlb 0
      genList 6
      call0 0
      pushMod 1
      pushMod 2
      call0 25
      call0 7
      pushMod 0
      pushMod 2
      call0 25
      call0 7
      ret
    end
  end
  function fill
    local i 1
    code
      pushMod 0
      call0 11
      pushMod 1
      call0 11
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
      pushCon 4
      assF
      pushMod 0
      pushLoc 0
      arrSub
      member 1
      pushLoc 0
      assF
      pushMod 1
      pushLoc 0
      arrSub
      member 0
      pushCon 4
      assF
      pushMod 1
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
      pushMod 2
      call1 12
      assF
      pushCon 26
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
      pushMod 2
      pushLoc 0
      arrSub
      member 0
      pushCon 5
      pushMod 2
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
