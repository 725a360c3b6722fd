# wsload: a raw-request server for the hostile-client tests (driven by wsload_client.py).
#   DEFINE req com.HttpServiceRequest, path, s STRING
#   WHENEVER ERROR CONTINUE
#   CALL com.WebServiceEngine.Start()   -- QBXAPPSERVER=0: a port of the system's choice
#   DISPLAY "port ", fgl_getenv("QBXAPPSERVER")
#   WHILE TRUE
#     LET req = com.WebServiceEngine.GetHTTPServiceRequest(-1)
#     IF status <> 0 THEN DISPLAY "wait ", status   CONTINUE WHILE END IF
#     LET path = req.getUrlPath()
#     CASE path
#     WHEN "/stop"  CALL req.sendResponse(200, "")   EXIT WHILE
#     WHEN "/text"  LET s = req.readTextRequest()
#                   IF status <> 0 THEN DISPLAY "read ", status   CONTINUE WHILE END IF   -- no answer of its own
#                   CALL req.sendTextResponse(200, "", s)
#     WHEN "/head"  CALL req.sendTextResponse(200, "", "body")   -- a HEAD request: no body may go
#                   DISPLAY "send ", status
#     OTHERWISE     CALL req.sendTextResponse(200, "", path)
#     END CASE
#   END WHILE
#   DISPLAY "stopped"
module wsload
  extension com
  modref "<builtin>"
  modref "com.WebServiceEngine"
  modref "com.HttpServiceRequest"
  const string "QBXAPPSERVER"
  const string "port "
  const string "wait "
  const string "/stop"
  const string "/text"
  const string "/head"
  const string ""
  const string "read "
  const string "body"
  const string "send "
  const string "stopped"
  type integer
  type string
  type object com.HttpServiceRequest
  global status 0
  methodref Start 0 0 module 1
  methodref qbx_getenv 1 1 module 0
  methodref rts_display 1 0 module 0
  methodref GetHTTPServiceRequest 1 1 module 1
  methodref getUrlPath 1 1 module 2
  methodref sendResponse 3 0 module 2
  methodref readTextRequest 1 1 module 2
  methodref sendTextResponse 4 0 module 2
  function main
    local req 2
    local path 1
    local s 1
    code
      call0 0
      pushCon 1
      pushCon 0
      call1 1
      genList 2
      call0 2
    top:
      pushLoc 0
      pushInt -1
      call1 3
      assF
      pushGlb 0
      pushInt 0
      oper Op2Ne
      jpz served
      pushCon 2
      pushGlb 0
      genList 2
      call0 2
      goto top
    served:
      pushLoc 1
      pushLoc 0
      call1 4
      assF
      pushLoc 1
      pushCon 3
      oper Op2Eq
      jnz stop
      pushLoc 1
      pushCon 4
      oper Op2Eq
      jnz text
      pushLoc 1
      pushCon 5
      oper Op2Eq
      jnz head
      pushLoc 0
      pushInt 200
      pushCon 6
      pushLoc 1
      call0 7
      goto top
    text:
      pushLoc 2
      pushLoc 0
      call1 6
      assF
      pushGlb 0
      pushInt 0
      oper Op2Ne
      jpz echo
      pushCon 7
      pushGlb 0
      genList 2
      call0 2
      goto top
    echo:
      pushLoc 0
      pushInt 200
      pushCon 6
      pushLoc 2
      call0 7
      goto top
    head:
      pushLoc 0
      pushInt 200
      pushCon 6
      pushCon 8
      call0 7
      pushCon 9
      pushGlb 0
      genList 2
      call0 2
      goto top
    stop:
      pushLoc 0
      pushInt 200
      pushCon 6
      call0 5
      pushCon 10
      genList 1
      call0 2
      ret
    end
    catch 0 2 0 0
  end
end
