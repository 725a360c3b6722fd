# comstax: DEFINE r com.HttpRequest, p com.HttpResponse, w xml.StaxWriter, x xml.StaxReader
#          LET r = com.HttpRequest.Create(qbx_getenv("COM_ECHO_URL"))   CALL r.setMethod("POST")
#          LET w = r.beginXmlRequest()
#          CALL w.startDocument("", "", 1)   CALL w.startElement("order")
#          CALL w.characters("2 pears & 1 fig")   CALL w.endDocument()
#          CALL r.endXmlRequest(w)
#          LET p = r.getResponse()   DISPLAY p.getTextResponse()
#          LET r = com.HttpRequest.Create(qbx_getenv("COM_XML_URL"))   CALL r.doRequest()
#          LET p = r.getResponse()   LET x = p.beginXmlResponse()
#          WHILE x.hasNext()
#            DISPLAY x.getEventType(), " ", x.getLocalName()
#            CALL x.next()
#          END WHILE
#          DISPLAY x.getEventType()
#          CALL p.endXmlResponse(x)   DISPLAY status
module comstax
  extension com
  extension xml
  modref "<builtin>"
  modref "com.HttpRequest"
  modref "com.HttpResponse"
  modref "xml.StaxWriter"
  modref "xml.StaxReader"
  const string "COM_ECHO_URL"
  const string "POST"
  const string ""
  const string "order"
  const string "2 pears & 1 fig"
  const string "COM_XML_URL"
  const string " "
  type integer
  type string
  type object com.HttpRequest
  type object com.HttpResponse
  type object xml.StaxWriter
  type object xml.StaxReader
  global status 0
  methodref rts_display 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref Create 1 1 module 1
  methodref setMethod 2 0 module 1
  methodref beginXmlRequest 1 1 module 1
  methodref endXmlRequest 2 0 module 1
  methodref getResponse 1 1 module 1
  methodref doRequest 1 0 module 1
  methodref getTextResponse 1 1 module 2
  methodref beginXmlResponse 1 1 module 2
  methodref endXmlResponse 2 0 module 2
  methodref startDocument 4 0 module 3
  methodref startElement 2 0 module 3
  methodref characters 2 0 module 3
  methodref endDocument 1 0 module 3
  methodref hasNext 1 1 module 4
  methodref getEventType 1 1 module 4
  methodref getLocalName 1 1 module 4
  methodref next 1 0 module 4
  function main
    local r 2
    local p 3
    local w 4
    local x 5
    code
      pushLoc 0
      pushCon 0
      call1 1
      call1 2
      assF
      pushLoc 0
      pushCon 1
      call0 3
      pushLoc 2
      pushLoc 0
      call1 4
      assF
      pushLoc 2
      pushCon 2
      pushCon 2
      pushInt 1
      call0 11
      pushLoc 2
      pushCon 3
      call0 12
      pushLoc 2
      pushCon 4
      call0 13
      pushLoc 2
      call0 14
      pushLoc 0
      pushLoc 2
      call0 5
      pushLoc 1
      pushLoc 0
      call1 6
      assF
      pushLoc 1
      call1 8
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
      pushLoc 3
      pushLoc 1
      call1 9
      assF
    top:
      pushLoc 3
      call1 15
      jpz done
      pushLoc 3
      call1 16
      pushCon 6
      pushLoc 3
      call1 17
      genList 3
      call0 0
      pushLoc 3
      call0 18
      goto top
    done:
      pushLoc 3
      call1 16
      genList 1
      call0 0
      pushLoc 1
      pushLoc 3
      call0 10
      pushGlb 0
      genList 1
      call0 0
      ret
    end
  end
end
