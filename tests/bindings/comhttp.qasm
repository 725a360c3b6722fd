# comhttp: DEFINE r com.HttpRequest, p com.HttpResponse, d xml.DomDocument, s STRING
#          LET r = com.HttpRequest.Create(qbx_getenv("COM_ECHO_URL"))
#          CALL r.setMethod("POST")   CALL r.setHeader("Content-Type", "application/json")
#          CALL r.doTextRequest("{\"n\":1}")
#          LET p = r.getResponse()   DISPLAY p.getStatusCode()   DISPLAY p.getTextResponse()
#          LET r = com.HttpRequest.Create(qbx_getenv("COM_XML_URL"))   CALL r.doRequest()
#          LET p = r.getResponse()   LET d = p.getXmlResponse()
#          LET s = d.saveToString()   DISPLAY s
#          -- A BYTE held in a file longer than the answer gets exactly the answer.
#          DEFINE t TEXT, b BYTE
#          LOCATE t IN FILE "held.bin"   LET t = "01234567890123456789"
#          LOCATE b IN FILE "held.bin"
#          LET r = com.HttpRequest.Create(qbx_getenv("COM_ECHO_URL"))   CALL r.setMethod("POST")
#          CALL r.doTextRequest("abc")   LET p = r.getResponse()   CALL p.getDataResponse(b)
#          DISPLAY t
module comhttp
  extension com
  extension xml
  modref "<builtin>"
  modref "com.HttpRequest"
  modref "com.HttpResponse"
  modref "xml.DomDocument"
  const string "COM_ECHO_URL"
  const string "POST"
  const string "Content-Type"
  const string "application/json"
  const string "{\"n\":1}"
  const string "COM_XML_URL"
  const string "held.bin"
  const string "01234567890123456789"
  const string "abc"
  type integer
  type string
  type object com.HttpRequest
  type object com.HttpResponse
  type object xml.DomDocument
  type text
  type byte
  methodref rts_display 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref Create 1 1 module 1
  methodref setMethod 2 0 module 1
  methodref setHeader 3 0 module 1
  methodref doTextRequest 2 0 module 1
  methodref getResponse 1 1 module 1
  methodref doRequest 1 0 module 1
  methodref getStatusCode 1 1 module 2
  methodref getTextResponse 1 1 module 2
  methodref getXmlResponse 1 1 module 2
  methodref saveToString 1 1 module 3
  methodref rts_locateInFile 2 0 module 0
  methodref getDataResponse 2 0 module 2
  function main
    local r 2
    local p 3
    local d 4
    local s 1
    local t 5
    local b 6
    code
      pushLoc 0
      pushCon 0
      call1 1
      call1 2
      assF
      pushLoc 0
      pushCon 1
      call0 3
      pushLoc 0
      pushCon 2
      pushCon 3
      call0 4
      pushLoc 0
      pushCon 4
      call0 5
      pushLoc 1
      pushLoc 0
      call1 6
      assF
      pushLoc 1
      call1 8
      genList 1
      call0 0
      pushLoc 1
      call1 9
      genList 1
      call0 0
      pushLoc 0
      pushCon 5
      call1 1
      call1 2
      assF
      pushLoc 0
      call0 7
      pushLoc 1
      pushLoc 0
      call1 6
      assF
      pushLoc 2
      pushLoc 1
      call1 10
      assF
      pushLoc 3
      pushLoc 2
      call1 11
      assF
      pushLoc 3
      genList 1
      call0 0
      pushLoc 4
      pushCon 6
      call0 12
      pushLoc 4
      pushCon 7
      assF
      pushLoc 5
      pushCon 6
      call0 12
      pushLoc 0
      pushCon 0
      call1 1
      call1 2
      assF
      pushLoc 0
      pushCon 1
      call0 3
      pushLoc 0
      pushCon 8
      call0 5
      pushLoc 1
      pushLoc 0
      call1 6
      assF
      pushLoc 1
      pushLoc 5
      call0 13
      pushLoc 4
      genList 1
      call0 0
      ret
    end
  end
end
