# comweb: DEFINE addIn RECORD a INTEGER, b INTEGER END RECORD
#         DEFINE addOut RECORD r INTEGER END RECORD
#         MAIN
#           DEFINE op com.WebOperation, s com.WebService, st INTEGER, ch base.Channel
#           LET s = com.WebService.CreateWebService("Calc", "urn:calc")
#           CALL s.setFeature("Soap1.1", "true")   CALL s.setFeature("Soap1.2", "true")
#           LET op = com.WebOperation.CreateDOCStyle("calc_add", "Add", addIn, addOut)
#           CALL s.publishOperation(op, "")
#           CALL com.WebServiceEngine.RegisterService(s)
#           CALL com.WebServiceEngine.Start()
#           DISPLAY "port ", qbx_getenv("QBXAPPSERVER")
#           top: LET st = com.WebServiceEngine.ProcessServices(5)   DISPLAY "status ", st
#           LET ch = base.Channel.create()
#           WHENEVER ANY ERROR GOTO top
#           CALL ch.openFile(qbx_getenv("CALC_STOP"), "r")     -- the stop file
#           DISPLAY "stopped"
#         END MAIN
#         FUNCTION calc_add()  LET addOut.r = addIn.a + addIn.b  END FUNCTION
#       and, on Calc too, an operation of a VARCHAR(10) and a CHAR(3), whose
#       WSDL gives their declared lengths:
#         DEFINE echoIn, echoOut RECORD s VARCHAR(10), c CHAR(3) END RECORD
#           LET op = com.WebOperation.CreateDOCStyle("calc_echo", "Echo", echoIn, echoOut)
#           CALL s.publishOperation(op, "")
#         FUNCTION calc_echo()  LET echoOut.s = echoIn.s   LET echoOut.c = echoIn.c  END FUNCTION
#       and, registered before Start, the stateful service Sess whose state
#       travels in WS-Addressing reference parameters:
#         TYPE tEPR RECORD ATTRIBUTES(W3CEndpointReference)
#           address STRING, params RECORD p1 INTEGER, p2 STRING END RECORD END RECORD
#         DEFINE state, ref tEPR, sessIn RECORD u INTEGER END RECORD,
#                useOut RECORD p1 INTEGER, p2 STRING END RECORD
#           LET t = com.WebService.CreateStatefulWebService("Sess", "urn:sess", state)
#           CALL t.setFeature("Soap1.1", "true")   CALL t.setFeature("Soap1.2", "true")
#           CALL t.setFeature("WS-Addressing1.0", "required")
#           LET op = com.WebOperation.CreateDOCStyle("sess_open", "Open", sessIn, ref)
#           CALL op.initiateSession(TRUE)   CALL t.publishOperation(op, "")
#           LET op = com.WebOperation.CreateDOCStyle("sess_use", "Use", sessIn, useOut)
#           CALL t.publishOperation(op, "")   CALL com.WebServiceEngine.RegisterService(t)
#         FUNCTION sess_open()  LET ref.params.p1 = sessIn.u   LET ref.params.p2 = "a<b & c"  END FUNCTION
#         FUNCTION sess_use()  LET useOut.p1 = state.params.p1   LET useOut.p2 = state.params.p2  END FUNCTION
module comweb
  extension com
  modref "<builtin>"
  modref "com.WebOperation"
  modref "com.WebService"
  modref "com.WebServiceEngine"
  modref "base.Channel"
  attribute w3cendpointreference ""
  const string "Calc"
  const string "urn:calc"
  const string "Soap1.1"
  const string "true"
  const string "Soap1.2"
  const string "calc_add"
  const string "Add"
  const string ""
  const string "port "
  const string "QBXAPPSERVER"
  const string "status "
  const string "CALC_STOP"
  const string "r"
  const string "stopped"
  const string "Sess"
  const string "urn:sess"
  const string "WS-Addressing1.0"
  const string "required"
  const string "sess_open"
  const string "Open"
  const string "sess_use"
  const string "Use"
  const string "a<b & c"
  const string "calc_echo"
  const string "Echo"
  type integer
  type string
  type record 0 a 0 b
  type record 0 r
  type object com.WebOperation
  type object com.WebService
  type object base.Channel
  type record 0 p1 1 p2
  type record 1 address 7 params attrs 0
  type record 0 u
  type varchar 10
  type char 3
  type record 10 s 11 c
  modvar addIn 2
  modvar addOut 3
  modvar state 8
  modvar ref 8
  modvar sessIn 9
  modvar useOut 7
  modvar echoIn 12
  modvar echoOut 12
  methodref rts_display 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref CreateWebService 2 1 module 2
  methodref setFeature 3 0 module 2
  methodref CreateDOCStyle 4 1 module 1
  methodref publishOperation 3 0 module 2
  methodref RegisterService 1 0 module 3
  methodref Start 0 0 module 3
  methodref ProcessServices 1 1 module 3
  methodref create 0 1 module 4
  methodref openFile 3 0 module 4
  methodref CreateStatefulWebService 3 1 module 2
  methodref initiateSession 2 0 module 1
  function main
    local op 4
    local s 5
    local st 0
    local ch 6
    local t 5
    code
      pushLoc 1
      pushCon 0
      pushCon 1
      call1 2
      assF
      pushLoc 1
      pushCon 2
      pushCon 3
      call0 3
      pushLoc 1
      pushCon 4
      pushCon 3
      call0 3
      pushLoc 0
      pushCon 5
      pushCon 6
      pushMod 0
      pushMod 1
      call1 4
      assF
      pushLoc 1
      pushLoc 0
      pushCon 7
      call0 5
      pushLoc 0
      pushCon 23
      pushCon 24
      pushMod 6
      pushMod 7
      call1 4
      assF
      pushLoc 1
      pushLoc 0
      pushCon 7
      call0 5
      pushLoc 1
      call0 6
      pushLoc 4
      pushCon 14
      pushCon 15
      pushMod 2
      call1 11
      assF
      pushLoc 4
      pushCon 2
      pushCon 3
      call0 3
      pushLoc 4
      pushCon 4
      pushCon 3
      call0 3
      pushLoc 4
      pushCon 16
      pushCon 17
      call0 3
      pushLoc 0
      pushCon 18
      pushCon 19
      pushMod 4
      pushMod 3
      call1 4
      assF
      pushLoc 0
      pushInt 1
      call0 12
      pushLoc 4
      pushLoc 0
      pushCon 7
      call0 5
      pushLoc 0
      pushCon 20
      pushCon 21
      pushMod 4
      pushMod 5
      call1 4
      assF
      pushLoc 4
      pushLoc 0
      pushCon 7
      call0 5
      pushLoc 4
      call0 6
      call0 7
      pushCon 8
      pushCon 9
      call1 1
      genList 2
      call0 0
    top:
      pushLoc 2
      pushInt 5
      call1 8
      assF
      pushCon 10
      pushLoc 2
      genList 2
      call0 0
      pushLoc 3
      call1 9
      assF
    check:
      pushLoc 3
      pushCon 11
      call1 1
      pushCon 12
      call0 10
      pushCon 13
      genList 1
      call0 0
      ret
    end
    catch check 3 3 top
  end
  function calc_add
    code
      pushMod 1
      member 0
      pushMod 0
      member 0
      pushMod 0
      member 1
      oper Op2Pl
      assF
      ret
    end
  end
  function calc_echo
    code
      pushMod 7
      member 0
      pushMod 6
      member 0
      assF
      pushMod 7
      member 1
      pushMod 6
      member 1
      assF
      ret
    end
  end
  function sess_open
    code
      pushMod 3
      member 1
      member 0
      pushMod 4
      member 0
      assF
      pushMod 3
      member 1
      member 1
      pushCon 22
      assF
      ret
    end
  end
  function sess_use
    code
      pushMod 5
      member 0
      pushMod 2
      member 1
      member 0
      assF
      pushMod 5
      member 1
      pushMod 2
      member 1
      member 1
      assF
      ret
    end
  end
end
