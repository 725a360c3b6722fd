# dynamic: an INPUT built at run time from field descriptions and run event
# by event (against the scripted front end).
#   DEFINE fields DYNAMIC ARRAY OF RECORD name STRING, type STRING
#   DEFINE d ui.Dialog, ev STRING
#   OPEN WINDOW w AT 1, 1 WITH FORM "two"
#   LET fields[1].name = "qty"   LET fields[1].type = "INTEGER"
#   LET fields[2].name = "code"  LET fields[2].type = "VARCHAR(3)"
#   LET d = ui.Dialog.createInputByName(fields)
#   CALL d.addTrigger("ON ACTION go")  CALL d.addTrigger("ON ACTION quit")
#   WHILE TRUE
#     LET ev = d.nextEvent()
#     DISPLAY ev, "|", d.getEventDescription()
#     IF ev = "ON ACTION go" THEN CALL d.setFieldValue("qty", 7) END IF
#     IF ev = "ON ACTION quit" OR ev IS NULL THEN EXIT WHILE END IF
#   END WHILE
#   DISPLAY d.getFieldValue("qty"), "|", d.getFieldValue("code")
#   CALL d.close()
#   DISPLAY d.nextEvent() IS NULL
#   WHENEVER ERROR CONTINUE
#   LET c = ui.Dialog.createConstructByName(fields)
#   CALL c.setFieldValue("code", "ab*")
#   DISPLAY c.getQueryFromField("code")
#   CALL c.close()
#   LET c = ui.Dialog.createMultipleDialog()
#   CALL c.addInputByName(fields, "head")
#   CALL c.addTrigger("ON TIMER 5")
#   DISPLAY status
#   CALL c.close()
#   LET c = ui.Dialog.createInputArrayFrom(fields, "nosuch")
#   DISPLAY status, c IS NULL
#   CALL c.close()
#   LET fields[2].type = "NOSUCHTYPE"
#   LET c = ui.Dialog.createDisplayArrayTo(fields, "sr")
#   DISPLAY status, c IS NULL
#   CALL c.close()
module dynamic
  modref "<builtin>"
  modref "ui.Dialog"
  const string "w"
  const string "two"
  const string "qty"
  const string "INTEGER"
  const string "code"
  const string "VARCHAR(3)"
  const string "ON ACTION go"
  const string "ON ACTION quit"
  const string "|"
  const string "ab*"
  const string "head"
  const string "ON TIMER 5"
  const string "nosuch"
  const string "NOSUCHTYPE"
  const string "sr"
  type string
  type record 0 name 0 type
  type array 0 1
  type object "ui.Dialog"
  type integer
  methodref rts_display 1 0 module 0
  methodref rts_window_openwithform 5 0 module 0
  methodref createInputByName 1 1 module 1
  methodref addTrigger 2 0 module 1
  methodref nextEvent 1 1 module 1
  methodref getEventDescription 1 1 module 1
  methodref setFieldValue 3 0 module 1
  methodref getFieldValue 2 1 module 1
  methodref close 1 0 module 1
  methodref createConstructByName 1 1 module 1
  methodref getQueryFromField 2 1 module 1
  methodref createMultipleDialog 0 1 module 1
  methodref addInputByName 3 0 module 1
  methodref createInputArrayFrom 2 1 module 1
  methodref createDisplayArrayTo 2 1 module 1
  global status 4
  function main
    local fields 2
    local d 3
    local ev 0
    local c 3
    code
    start:
      .line 5
      pushCon 0
      pushInt 1
      pushInt 1
      pushCon 1
      genList 0
      call0 1
      .line 6
      pushLoc 0
      pushInt 1
      arrSub
      member 0
      pushCon 2
      assF
      pushLoc 0
      pushInt 1
      arrSub
      member 1
      pushCon 3
      assF
      .line 7
      pushLoc 0
      pushInt 2
      arrSub
      member 0
      pushCon 4
      assF
      pushLoc 0
      pushInt 2
      arrSub
      member 1
      pushCon 5
      assF
      .line 8
      pushLoc 1
      pushLoc 0
      call1 2
      assF
      .line 9
      pushLoc 1
      pushCon 6
      call0 3
      pushLoc 1
      pushCon 7
      call0 3
    loop:
      .line 11
      pushLoc 2
      pushLoc 1
      call1 4
      assF
      .line 12
      pushLoc 2
      pushCon 8
      pushLoc 1
      call1 5
      genList 3
      call0 0
      .line 13
      pushLoc 2
      pushCon 6
      oper Op2Eq
      jpz notGo
      pushLoc 1
      pushCon 2
      pushInt 7
      call0 6
    notGo:
      .line 14
      pushLoc 2
      pushCon 7
      oper Op2Eq
      jnz done
      pushLoc 2
      oper Op1IsNull
      jnz done
      goto loop
    done:
      .line 16
      pushLoc 1
      pushCon 2
      call1 7
      pushCon 8
      pushLoc 1
      pushCon 4
      call1 7
      genList 3
      call0 0
      .line 17
      pushLoc 1
      call0 8
      .line 18
      pushLoc 1
      call1 4
      oper Op1IsNull
      genList 1
      call0 0
      .line 20
      pushLoc 3
      pushLoc 0
      call1 9
      assF
      .line 21
      pushLoc 3
      pushCon 4
      pushCon 9
      call0 6
      .line 22
      pushLoc 3
      pushCon 4
      call1 10
      genList 1
      call0 0
      .line 23
      pushLoc 3
      call0 8
      .line 24
      pushLoc 3
      call1 11
      assF
      .line 25
      pushLoc 3
      pushLoc 0
      pushCon 10
      call0 12
      .line 26
      pushLoc 3
      pushCon 11
      call0 3
      .line 27
      pushGlb 0
      genList 1
      call0 0
      .line 28
      pushLoc 3
      call0 8
      .line 29
      pushLoc 3
      pushLoc 0
      pushCon 12
      call1 13
      assF
      .line 30
      pushGlb 0
      pushLoc 3
      oper Op1IsNull
      genList 2
      call0 0
      .line 31
      pushLoc 3
      call0 8
      .line 32
      pushLoc 0
      pushInt 2
      arrSub
      member 1
      pushCon 13
      assF
      .line 33
      pushLoc 3
      pushLoc 0
      pushCon 14
      call1 14
      assF
      .line 34
      pushGlb 0
      pushLoc 3
      oper Op1IsNull
      genList 2
      call0 0
      .line 35
      pushLoc 3
      call0 8
      ret
    end
    catch start 2 0 0
  end
end
