# fednd: rows moved from one table to another by drag and drop.
#   DEFINE left, right DYNAMIC ARRAY OF RECORD id INTEGER, name STRING END RECORD
#   DEFINE d ui.Dialog, dnd ui.DragDrop, src, r, i INTEGER
#   OPEN WINDOW w AT 1, 1 WITH FORM "fednd"
#   LET left[1..4] = (1, "one") .. (4, "four")   LET right[1..2] = (10, "ten"), (20, "twenty")
#   DIALOG
#     DISPLAY ARRAY left TO left.*
#       ON DRAG START        LET src = arr_curr()  LET dnd = rts_dialog_getDragDrop()
#                            CALL dnd.setMimeType("text/x-qbx-row")  CALL dnd.setBuffer(left[src].name)
#                            DISPLAY "start", src
#       ON DRAG FINISHED     LET dnd = rts_dialog_getDragDrop()  DISPLAY "finished ", dnd.getOperation()
#                            IF dnd.getOperation() = "move" THEN CALL left.deleteElement(src) END IF
#                            EXIT DIALOG
#     END DISPLAY
#     DISPLAY ARRAY right TO right.*
#       ON DRAG ENTER        LET dnd = rts_dialog_getDragDrop()
#                            IF dnd.selectMimeType("text/x-qbx-row") THEN CALL dnd.setOperation("move")
#                            ELSE CALL dnd.setOperation(NULL) END IF
#                            DISPLAY "enter ", dnd.getOperation()
#       ON DROP              LET dnd = rts_dialog_getDragDrop()  LET r = dnd.getLocationRow()
#                            DISPLAY "drop", r, " ", dnd.getBuffer()
#                            CALL right.insertElement(r)
#                            LET right[r].id = left[src].id  LET right[r].name = dnd.getBuffer()
#     END DISPLAY
#   END DIALOG
#   DISPLAY "left:", left.getLength()   FOR i = 1 TO left.getLength()  DISPLAY left[i].id, " ", left[i].name
#   DISPLAY "right:", right.getLength() FOR i = 1 TO right.getLength() DISPLAY right[i].id, " ", right[i].name
module fednd
  modref "<builtin>"
  modref "ui.DragDrop"
  modref "base.Array"
  const string "w"
  const string "fednd"
  const string "left"
  const string "right"
  const string "ON_DRAG_START"
  const string "ON_DRAG_FINISHED"
  const string "ON_DRAG_ENTER"
  const string "ON_DROP"
  const string ""
  const string "text/x-qbx-row"
  const string "start"
  const string "finished "
  const string "enter "
  const string "drop"
  const string "move"
  const string "one"
  const string "two"
  const string "three"
  const string "four"
  const string "ten"
  const string "twenty"
  const string "left:"
  const string "right:"
  const string " "
  type integer
  type string
  type record 0 id 1 name
  type array 0 2
  type object "ui.Dialog"
  type object "ui.DragDrop"
  methodref rts_display 1 0 module 0
  methodref rts_window_openwithform 5 0 module 0
  methodref rts_dialog_create 0 1 module 0
  methodref rts_dialog_addDisplayArray 3 0 module 0
  methodref rts_dialog_addTrigger 3 0 module 0
  methodref rts_dialog_wait 1 0 module 0
  methodref rts_dialog_close 1 0 module 0
  methodref rts_dialog_getDragDrop 0 1 module 0
  methodref arr_curr 0 1 module 0
  methodref setMimeType 2 0 module 1
  methodref setBuffer 2 0 module 1
  methodref getOperation 1 1 module 1
  methodref selectMimeType 2 1 module 1
  methodref setOperation 2 0 module 1
  methodref getLocationRow 1 1 module 1
  methodref getBuffer 1 1 module 1
  methodref insertElement 2 0 module 2
  methodref deleteElement 2 0 module 2
  methodref getLength 1 1 module 2
  function main
    local left 3
    local right 3
    local d 4
    local dnd 5
    local src 0
    local r 0
    local i 0
    code
      .line 4
      pushCon 0
      pushInt 1
      pushInt 1
      pushCon 1
      genList 0
      call0 1
      .line 5
      pushLoc 0
      pushInt 1
      arrSub
      member 0
      pushInt 1
      assF
      pushLoc 0
      pushInt 1
      arrSub
      member 1
      pushCon 15
      assF
      pushLoc 0
      pushInt 2
      arrSub
      member 0
      pushInt 2
      assF
      pushLoc 0
      pushInt 2
      arrSub
      member 1
      pushCon 16
      assF
      pushLoc 0
      pushInt 3
      arrSub
      member 0
      pushInt 3
      assF
      pushLoc 0
      pushInt 3
      arrSub
      member 1
      pushCon 17
      assF
      pushLoc 0
      pushInt 4
      arrSub
      member 0
      pushInt 4
      assF
      pushLoc 0
      pushInt 4
      arrSub
      member 1
      pushCon 18
      assF
      pushLoc 1
      pushInt 1
      arrSub
      member 0
      pushInt 10
      assF
      pushLoc 1
      pushInt 1
      arrSub
      member 1
      pushCon 19
      assF
      pushLoc 1
      pushInt 2
      arrSub
      member 0
      pushInt 20
      assF
      pushLoc 1
      pushInt 2
      arrSub
      member 1
      pushCon 20
      assF
      .line 6
      pushLoc 2
      call1 2
      assF
      .line 7
      pushLoc 2
      pushCon 2
      pushLoc 0
      call0 3
      .line 8
      pushLoc 2
      pushCon 4
      pushCon 8
      call0 4
      .line 11
      pushLoc 2
      pushCon 5
      pushCon 8
      call0 4
      .line 14
      pushLoc 2
      pushCon 3
      pushLoc 1
      call0 3
      .line 15
      pushLoc 2
      pushCon 6
      pushCon 8
      call0 4
      .line 19
      pushLoc 2
      pushCon 7
      pushCon 8
      call0 4
    loop:
      .line 25
      pushLoc 2
      call0 5
      jpe 1 onDragStart
      jpe 2 onDragFinished
      jpe 3 onDragEnter
      jpe 4 onDrop
      jpe -1 finish
      goto loop
    onDragStart:
      .line 8
      pushLoc 4
      call1 8
      assF
      pushLoc 3
      call1 7
      assF
      .line 9
      pushLoc 3
      pushCon 9
      call0 9
      pushLoc 3
      pushLoc 0
      pushLoc 4
      arrSub
      member 1
      call0 10
      .line 10
      pushCon 10
      pushLoc 4
      genList 2
      call0 0
      goto loop
    onDragFinished:
      .line 11
      pushLoc 3
      call1 7
      assF
      pushCon 11
      pushLoc 3
      call1 11
      genList 2
      call0 0
      .line 12
      pushLoc 3
      call1 11
      pushCon 14
      oper Op2Eq
      jpz onDone
      pushLoc 0
      pushLoc 4
      call0 17
      goto onDone
    onDragEnter:
      .line 15
      pushLoc 3
      call1 7
      assF
      .line 16
      pushLoc 3
      pushCon 9
      call1 12
      jpz refuse
      pushLoc 3
      pushCon 14
      call0 13
      goto entered
    refuse:
      .line 17
      pushLoc 3
      pushNull
      call0 13
    entered:
      .line 18
      pushCon 12
      pushLoc 3
      call1 11
      genList 2
      call0 0
      goto loop
    onDrop:
      .line 19
      pushLoc 3
      call1 7
      assF
      pushLoc 5
      pushLoc 3
      call1 14
      assF
      .line 20
      pushCon 13
      pushLoc 5
      pushCon 23
      pushLoc 3
      call1 15
      genList 4
      call0 0
      .line 21
      pushLoc 1
      pushLoc 5
      call0 16
      .line 22
      pushLoc 1
      pushLoc 5
      arrSub
      member 0
      pushLoc 0
      pushLoc 4
      arrSub
      member 0
      assF
      pushLoc 1
      pushLoc 5
      arrSub
      member 1
      pushLoc 3
      call1 15
      assF
      goto loop
    onDone:
      .line 24
      pushLoc 2
      call0 6
    finish:
      .line 26
      pushCon 21
      pushLoc 0
      call1 18
      genList 2
      call0 0
      pushLoc 6
      pushInt 1
      assF
    showLeft:
      pushLoc 6
      pushLoc 0
      call1 18
      oper Op2Le
      jpz leftDone
      pushLoc 0
      pushLoc 6
      arrSub
      member 0
      pushCon 23
      pushLoc 0
      pushLoc 6
      arrSub
      member 1
      genList 3
      call0 0
      pushLoc 6
      pushLoc 6
      pushInt 1
      oper Op2Pl
      assF
      goto showLeft
    leftDone:
      .line 27
      pushCon 22
      pushLoc 1
      call1 18
      genList 2
      call0 0
      pushLoc 6
      pushInt 1
      assF
    showRight:
      pushLoc 6
      pushLoc 1
      call1 18
      oper Op2Le
      jpz rightDone
      pushLoc 1
      pushLoc 6
      arrSub
      member 0
      pushCon 23
      pushLoc 1
      pushLoc 6
      arrSub
      member 1
      genList 3
      call0 0
      pushLoc 6
      pushLoc 6
      pushInt 1
      oper Op2Pl
      assF
      goto showRight
    rightDone:
      ret
    end
  end
end
