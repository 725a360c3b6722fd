# tree: DISPLAY ARRAY over a tree Table that loads the children of a node
# the first time it is expanded (a lazy tree), in the shape the compiler
# gives it (builder, loop on the wait, branch on rtsAccu; each trigger
# displays its number and the node's row).
#   DEFINE arr DYNAMIC ARRAY OF RECORD name, id, parentid STRING, isnode INTEGER END RECORD
#   DEFINE d ui.Dialog, n, i INTEGER
#   LET arr[1].name = "Fruit"  LET arr[1].id = "f"  LET arr[1].isnode = 1
#   LET arr[2].name = "Veg"    LET arr[2].id = "v"  LET arr[2].isnode = 1
#   OPEN WINDOW w AT 1, 1 WITH FORM "tree"
#   DISPLAY ARRAY arr TO nodes.*
#     ON EXPAND (n)
#       DISPLAY 1, n
#       IF n < arr.getLength() AND arr[n + 1].parentid = arr[n].id THEN CONTINUE DISPLAY END IF
#       FOR i = 1 TO 2
#         CALL arr.insertElement(n + i)
#         LET arr[n + i].name = arr[n].name, i
#         LET arr[n + i].id = arr[n].id, i
#         LET arr[n + i].parentid = arr[n].id
#         LET arr[n + i].isnode = 0
#       END FOR
#     ON COLLAPSE (n)
#       DISPLAY 2, n
#   END DISPLAY
#   DISPLAY "tree ", arr.getLength()
#   FOR i = 1 TO arr.getLength()  DISPLAY arr[i].name, " ", arr[i].parentid  END FOR
module tree
  modref "<builtin>"
  modref "base.Array"
  const string "w"
  const string "tree"
  const string "nodes"
  const string "Fruit"
  const string "f"
  const string "Veg"
  const string "v"
  const string "tree "
  const string " "
  type string
  type integer
  type record 0 name 0 id 0 parentid 1 isnode
  type array 0 2
  type object "ui.Dialog"
  methodref rts_display 1 0 module 0
  methodref rts_window_openwithform 5 0 module 0
  methodref rts_displayArray 5 0 module 0
  methodref rts_dialog_waitOld 1 0 module 0
  methodref rts_dialog_destroy 1 0 module 0
  methodref rts_forInit 4 0 module 0
  methodref rts_dialog_getNodeIndex 1 1 module 0
  methodref rts_Concat 2 1 module 0
  methodref insertElement 2 0 module 1
  methodref getLength 1 1 module 1
  function main
    local arr 3
    local d 4
    local n 1
    local i 1
    code
      .line 7
      pushLoc 0
      pushInt 1
      arrSub
      member 0
      pushCon 3
      assF
      pushLoc 0
      pushInt 1
      arrSub
      member 1
      pushCon 4
      assF
      pushLoc 0
      pushInt 1
      arrSub
      member 3
      pushInt 1
      assF
      .line 8
      pushLoc 0
      pushInt 2
      arrSub
      member 0
      pushCon 5
      assF
      pushLoc 0
      pushInt 2
      arrSub
      member 1
      pushCon 6
      assF
      pushLoc 0
      pushInt 2
      arrSub
      member 3
      pushInt 1
      assF
      .line 9
      pushCon 0
      pushInt 1
      pushInt 1
      pushCon 1
      genList 0
      call0 1
      .line 10
      pushLoc 1
      pushLoc 0
      pushCon 2
      pushInt 17
      pushInt 18
      genList 2
      genList 0
      call0 2
    wait:
      pushLoc 1
      call0 3
      jpe 1 expand
      jpe 2 collapse
      jpe -1 ended
      goto wait
    expand:
      .line 11
      pushLoc 2
      pushLoc 1
      call1 6
      assF
      .line 12
      pushInt 1
      pushLoc 2
      genList 2
      call0 0
      .line 13
      pushLoc 2
      pushLoc 0
      call1 9
      oper Op2Lt
      jpz load
      pushLoc 0
      pushLoc 2
      pushInt 1
      oper Op2Pl
      arrSub
      member 2
      pushLoc 0
      pushLoc 2
      arrSub
      member 1
      oper Op2Eq
      jnz wait
    load:
      .line 14
      pushLoc 3
      pushInt 1
      pushInt 1
      pushInt 2
      call0 5
      jpc wait
    child:
      .line 15
      pushLoc 0
      pushLoc 2
      pushLoc 3
      oper Op2Pl
      call0 8
      .line 16
      pushLoc 0
      pushLoc 2
      pushLoc 3
      oper Op2Pl
      arrSub
      member 0
      pushLoc 0
      pushLoc 2
      arrSub
      member 0
      pushLoc 3
      call1 7
      assF
      .line 17
      pushLoc 0
      pushLoc 2
      pushLoc 3
      oper Op2Pl
      arrSub
      member 1
      pushLoc 0
      pushLoc 2
      arrSub
      member 1
      pushLoc 3
      call1 7
      assF
      .line 18
      pushLoc 0
      pushLoc 2
      pushLoc 3
      oper Op2Pl
      arrSub
      member 2
      pushLoc 0
      pushLoc 2
      arrSub
      member 1
      assF
      .line 19
      pushLoc 0
      pushLoc 2
      pushLoc 3
      oper Op2Pl
      arrSub
      member 3
      pushInt 0
      assF
      pushLoc 3
      pushInt 1
      pushInt 2
      oper OpForStep
      jnc child
      goto wait
    collapse:
      .line 21
      pushLoc 2
      pushLoc 1
      call1 6
      assF
      .line 22
      pushInt 2
      pushLoc 2
      genList 2
      call0 0
      goto wait
    ended:
      pushLoc 1
      call0 4
      .line 24
      pushCon 7
      pushLoc 0
      call1 9
      genList 2
      call0 0
      .line 25
      pushLoc 3
      pushInt 1
      pushInt 1
      pushLoc 0
      call1 9
      call0 5
      jpc done
    show:
      pushLoc 0
      pushLoc 3
      arrSub
      member 0
      pushCon 8
      pushLoc 0
      pushLoc 3
      arrSub
      member 2
      genList 3
      call0 0
      pushLoc 3
      pushInt 1
      pushLoc 0
      call1 9
      oper OpForStep
      jnc show
    done:
      ret
    end
  end
end
