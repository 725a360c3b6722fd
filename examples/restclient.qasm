# restclient: a REST call with com.HttpRequest to a server the program starts
# itself with com.WebServiceEngine on a free port of 127.0.0.1 (extension com).
# The request is sent before the server takes it: the connection waits in the
# listener's queue, so one program plays both sides.
#   DEFINE url STRING, q com.HttpRequest, s com.HttpServiceRequest, r com.HttpResponse
#   CALL qbx_setenv("QBXAPPSERVER", "0")   CALL com.WebServiceEngine.Start()
#   LET url = "http://127.0.0.1:" || qbx_getenv("QBXAPPSERVER") || "/items/7"
#   LET q = com.HttpRequest.Create(url)   CALL q.setMethod("POST")
#   CALL q.setHeader("Content-Type", "application/json")   CALL q.doTextRequest('{"qty":3}')
#   LET s = com.WebServiceEngine.GetHTTPServiceRequest(5)
#   DISPLAY "server got: ", s.getMethod(), " ", s.getUrlPath(), " ", s.readTextRequest()
#   CALL s.setResponseHeader("Content-Type", "application/json")
#   CALL s.sendTextResponse(201, "Created", '{"id":7,"qty":3}')
#   LET r = q.getResponse()
#   DISPLAY "client got: ", r.getStatusCode(), " ", r.getHeader("Content-Type"), " ", r.getTextResponse()
module restclient
  extension com
  modref "<builtin>"
  modref "com.WebServiceEngine"
  modref "com.HttpRequest"
  modref "com.HttpServiceRequest"
  modref "com.HttpResponse"
  const string "QBXAPPSERVER"
  const string "0"
  const string "http://127.0.0.1:"
  const string "/items/7"
  const string "POST"
  const string "Content-Type"
  const string "application/json"
  const string "{\"qty\":3}"
  const string "server got: "
  const string " "
  const string "Created"
  const string "{\"id\":7,\"qty\":3}"
  const string "client got: "
  type integer
  type string
  type object com.HttpRequest
  type object com.HttpServiceRequest
  type object com.HttpResponse
  methodref rts_display 1 0 module 0
  methodref qbx_setenv 2 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref rts_Concat 2 1 module 0
  methodref Start 0 0 module 1
  methodref Create 1 1 module 2
  methodref setMethod 2 0 module 2
  methodref setHeader 3 0 module 2
  methodref doTextRequest 2 0 module 2
  methodref GetHTTPServiceRequest 1 1 module 1
  methodref getMethod 1 1 module 3
  methodref getUrlPath 1 1 module 3
  methodref readTextRequest 1 1 module 3
  methodref setResponseHeader 3 0 module 3
  methodref sendTextResponse 4 0 module 3
  methodref getResponse 1 1 module 2
  methodref getStatusCode 1 1 module 4
  methodref getHeader 2 1 module 4
  methodref getTextResponse 1 1 module 4
  function main
    local url 1
    local q 2
    local s 3
    local r 4
    code
      pushCon 0
      pushCon 1
      call0 1
      call0 4
      pushLoc 0
      pushCon 2
      pushCon 0
      call1 2
      call1 3
      pushCon 3
      call1 3
      assF
      pushLoc 1
      pushLoc 0
      call1 5
      assF
      pushLoc 1
      pushCon 4
      call0 6
      pushLoc 1
      pushCon 5
      pushCon 6
      call0 7
      pushLoc 1
      pushCon 7
      call0 8
      pushLoc 2
      pushInt 5
      call1 9
      assF
      pushCon 8
      pushLoc 2
      call1 10
      pushCon 9
      pushLoc 2
      call1 11
      pushCon 9
      pushLoc 2
      call1 12
      genList 6
      call0 0
      pushLoc 2
      pushCon 5
      pushCon 6
      call0 13
      pushLoc 2
      pushInt 201
      pushCon 10
      pushCon 11
      call0 14
      pushLoc 3
      pushLoc 1
      call1 15
      assF
      pushCon 12
      pushLoc 3
      call1 16
      pushCon 9
      pushLoc 3
      pushCon 5
      call1 17
      pushCon 9
      pushLoc 3
      call1 18
      genList 6
      call0 0
      ret
    end
  end
end
