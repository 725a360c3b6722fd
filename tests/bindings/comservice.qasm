# comservice: a program that serves raw HTTP requests (driven by comservice_driver.py).
#   DEFINE req com.HttpServiceRequest, path, s, port STRING
#   DEFINE q DYNAMIC ARRAY OF RECORD name, value STRING END RECORD
#   DEFINE c DYNAMIC ARRAY OF WSServerCookiesType, d xml.DomDocument, b BYTE, p com.HttpPart
#   WHENEVER ERROR CONTINUE
#   CALL com.WebServiceEngine.Start()   -- QBXAPPSERVER=0: a port of the system's choice
#   DISPLAY "port ", fgl_getenv("QBXAPPSERVER")   LOCATE b IN MEMORY
#   WHILE TRUE
#     LET req = com.WebServiceEngine.GetHTTPServiceRequest(-1)   LET path = req.getUrlPath()
#     DISPLAY req.getMethod(), " ", path
#     CASE path
#     WHEN "/query"  CALL req.getUrlQuery(q)   DISPLAY q[1].name, "=", q[1].value, " ", ... q[3].value
#                    DISPLAY req.getRequestHeader("X-One"), " ", req.findRequestCookie("k")
#                    CALL req.setResponseHeader("X-Bad", "a\r\nX-Injected: 1")   DISPLAY "header refused ", status
#                    CALL req.setResponseHeader("X-Good", "ok")   CALL req.sendTextResponse(200, "", "query read")
#                    CALL req.sendTextResponse(200, "", "again")   DISPLAY "second answer ", status
#     WHEN "/form"   LET s = req.readFormEncodedRequest(FALSE)   DISPLAY s
#                    LET s = req.readTextRequest()   DISPLAY "second read ", status
#                    LET c[1].* = "a", "1", "/p", NULL, NULL, TRUE, TRUE, "Strict"
#                    LET c[2].* = "b", "two", NULL, NULL, "2031-01-02 03:04:05", FALSE, FALSE, NULL
#                    CALL req.setResponseCookies(c)   CALL req.sendResponse(204, "")
#     WHEN "/text"   LET s = req.readTextRequest()   DISPLAY s   CALL req.sendTextResponse(201, "Made", s)
#     WHEN "/xml"    LET d = req.readXmlRequest()   DISPLAY d.saveToString()   CALL req.sendXmlResponse(200, "", d)
#     WHEN "/file"   LET s = req.readFileRequest()   CALL req.sendFileResponse(200, "", s)
#     WHEN "/data"   CALL req.readDataRequest(b)   CALL req.sendDataResponse(200, "", b)
#     WHEN "/multipart"
#                    CALL req.setResponseMultipartType("mixed", "", "")
#                    LET p = com.HttpPart.CreateFromString("second part")   CALL p.setHeader("Content-ID", "<p2>")
#                    CALL req.addResponsePart(p)   CALL req.sendTextResponse(200, "", "root part")
#     WHEN "/parts"  LET s = req.readTextRequest()
#                    LET p = req.getRequestPartFromID("p1")   DISPLAY "no match ", status   -- the header says "<p1>"
#                    LET s = p.getHeader("Content-ID")   DISPLAY "empty part ", status
#                    LET p = req.getRequestPartFromID("<p1>")   DISPLAY p.getHeader("Content-ID")
#                    CALL req.sendResponse(204, "")
#     WHEN "/folder" CALL req.sendFileResponse(200, "", ".")   DISPLAY "folder ", status   LET req = NULL
#     WHEN "/nocontent" CALL req.sendTextResponse(204, "", "dropped")   -- no body goes out
#     OTHERWISE      CALL req.sendResponse(200, "")   EXIT WHILE
#     END CASE
#   END WHILE
#   DISPLAY "stopped"
module comservice
  extension com
  extension xml
  modref "<builtin>"
  modref "com.WebServiceEngine"
  modref "com.HttpServiceRequest"
  modref "com.HttpPart"
  modref "xml.DomDocument"
  const string "QBXAPPSERVER"
  const string "port "
  const string " "
  const string "/query"
  const string "/form"
  const string "/text"
  const string "/xml"
  const string "/file"
  const string "/data"
  const string "/multipart"
  const string ""
  const string "="
  const string "X-One"
  const string "k"
  const string "X-Bad"
  const string "a\r\nX-Injected: 1"
  const string "header refused "
  const string "X-Good"
  const string "ok"
  const string "query read"
  const string "again"
  const string "second answer "
  const string "second read "
  const string "a"
  const string "1"
  const string "/p"
  const string "Strict"
  const string "b"
  const string "two"
  const string "2031-01-02 03:04:05"
  const string "Made"
  const string "mixed"
  const string "second part"
  const string "Content-ID"
  const string "<p2>"
  const string "root part"
  const string "stopped"
  const string "/parts"
  const string "/folder"
  const string "p1"
  const string "<p1>"
  const string "no match "
  const string "empty part "
  const string "folder "
  const string "."
  const string "/nocontent"
  const string "dropped"
  type integer
  type string
  type object com.HttpServiceRequest
  type record 1 name 1 value
  type array 0 3
  type datetime 0x0e0a
  type boolean
  type record 1 name 1 value 1 path 1 domain 5 expires 6 httpOnly 6 secure 1 sameSite
  type array 0 7
  type object xml.DomDocument
  type byte
  type object com.HttpPart
  global status 0
  methodref Start 0 0 module 1
  methodref qbx_getenv 1 1 module 0
  methodref rts_display 1 0 module 0
  methodref rts_locateInMemory 1 0 module 0
  methodref GetHTTPServiceRequest 1 1 module 1
  methodref getUrlPath 1 1 module 2
  methodref getMethod 1 1 module 2
  methodref sendResponse 3 0 module 2
  methodref getUrlQuery 2 0 module 2
  methodref getRequestHeader 2 1 module 2
  methodref findRequestCookie 2 1 module 2
  methodref setResponseHeader 3 0 module 2
  methodref sendTextResponse 4 0 module 2
  methodref readFormEncodedRequest 2 1 module 2
  methodref readTextRequest 1 1 module 2
  methodref setResponseCookies 2 0 module 2
  methodref readXmlRequest 1 1 module 2
  methodref saveToString 1 1 module 4
  methodref sendXmlResponse 4 0 module 2
  methodref readFileRequest 1 1 module 2
  methodref sendFileResponse 4 0 module 2
  methodref readDataRequest 2 0 module 2
  methodref sendDataResponse 4 0 module 2
  methodref setResponseMultipartType 4 0 module 2
  methodref CreateFromString 1 1 module 3
  methodref setHeader 3 0 module 3
  methodref addResponsePart 2 0 module 2
  methodref getRequestPartFromID 2 1 module 2
  methodref getHeader 2 1 module 3
  function main
    local req 2
    local path 1
    local s 1
    local q 4
    local c 8
    local d 9
    local b 10
    local p 11
    local port 1
    code
      call0 0
      pushLoc 8
      pushCon 0
      call1 1
      assF
      pushCon 1
      pushLoc 8
      genList 2
      call0 2
      pushLoc 6
      call0 3
    top:
      pushLoc 0
      pushInt -1
      call1 4
      assF
      pushLoc 1
      pushLoc 0
      call1 5
      assF
      pushLoc 0
      call1 6
      pushCon 2
      pushLoc 1
      genList 3
      call0 2
      pushLoc 1
      pushCon 3
      oper Op2Eq
      jnz r0
      pushLoc 1
      pushCon 4
      oper Op2Eq
      jnz r1
      pushLoc 1
      pushCon 5
      oper Op2Eq
      jnz r2
      pushLoc 1
      pushCon 6
      oper Op2Eq
      jnz r3
      pushLoc 1
      pushCon 7
      oper Op2Eq
      jnz r4
      pushLoc 1
      pushCon 8
      oper Op2Eq
      jnz r5
      pushLoc 1
      pushCon 9
      oper Op2Eq
      jnz r6
      pushLoc 1
      pushCon 37
      oper Op2Eq
      jnz r7
      pushLoc 1
      pushCon 38
      oper Op2Eq
      jnz r8
      pushLoc 1
      pushCon 45
      oper Op2Eq
      jnz r9
      pushLoc 0
      pushInt 200
      pushCon 10
      call0 7
      goto done
    r0:
      pushLoc 0
      pushLoc 3
      call0 8
      pushLoc 3
      pushInt 1
      arrSub
      member 0
      pushCon 11
      pushLoc 3
      pushInt 1
      arrSub
      member 1
      pushCon 2
      pushLoc 3
      pushInt 2
      arrSub
      member 0
      pushCon 11
      pushLoc 3
      pushInt 2
      arrSub
      member 1
      pushCon 2
      pushLoc 3
      pushInt 3
      arrSub
      member 0
      pushCon 11
      pushLoc 3
      pushInt 3
      arrSub
      member 1
      genList 11
      call0 2
      pushLoc 0
      pushCon 12
      call1 9
      pushCon 2
      pushLoc 0
      pushCon 13
      call1 10
      genList 3
      call0 2
      pushLoc 0
      pushCon 14
      pushCon 15
      call0 11
      pushCon 16
      pushGlb 0
      genList 2
      call0 2
      pushLoc 0
      pushCon 17
      pushCon 18
      call0 11
      pushLoc 0
      pushInt 200
      pushCon 10
      pushCon 19
      call0 12
      pushLoc 0
      pushInt 200
      pushCon 10
      pushCon 20
      call0 12
      pushCon 21
      pushGlb 0
      genList 2
      call0 2
      goto top
    r1:
      pushLoc 2
      pushLoc 0
      pushInt 0
      call1 13
      assF
      pushLoc 2
      genList 1
      call0 2
      pushLoc 2
      pushLoc 0
      call1 14
      assF
      pushCon 22
      pushGlb 0
      genList 2
      call0 2
      pushLoc 4
      pushInt 1
      arrSub
      member 0
      pushCon 23
      assF
      pushLoc 4
      pushInt 1
      arrSub
      member 1
      pushCon 24
      assF
      pushLoc 4
      pushInt 1
      arrSub
      member 2
      pushCon 25
      assF
      pushLoc 4
      pushInt 1
      arrSub
      member 5
      pushInt 1
      assF
      pushLoc 4
      pushInt 1
      arrSub
      member 6
      pushInt 1
      assF
      pushLoc 4
      pushInt 1
      arrSub
      member 7
      pushCon 26
      assF
      pushLoc 4
      pushInt 2
      arrSub
      member 0
      pushCon 27
      assF
      pushLoc 4
      pushInt 2
      arrSub
      member 1
      pushCon 28
      assF
      pushLoc 4
      pushInt 2
      arrSub
      member 4
      pushCon 29
      assF
      pushLoc 4
      pushInt 2
      arrSub
      member 5
      pushInt 0
      assF
      pushLoc 4
      pushInt 2
      arrSub
      member 6
      pushInt 0
      assF
      pushLoc 0
      pushLoc 4
      call0 15
      pushLoc 0
      pushInt 204
      pushCon 10
      call0 7
      goto top
    r2:
      pushLoc 2
      pushLoc 0
      call1 14
      assF
      pushLoc 2
      genList 1
      call0 2
      pushLoc 0
      pushInt 201
      pushCon 30
      pushLoc 2
      call0 12
      goto top
    r3:
      pushLoc 5
      pushLoc 0
      call1 16
      assF
      pushLoc 5
      call1 17
      genList 1
      call0 2
      pushLoc 0
      pushInt 200
      pushCon 10
      pushLoc 5
      call0 18
      goto top
    r4:
      pushLoc 2
      pushLoc 0
      call1 19
      assF
      pushLoc 0
      pushInt 200
      pushCon 10
      pushLoc 2
      call0 20
      goto top
    r5:
      pushLoc 0
      pushLoc 6
      call0 21
      pushLoc 0
      pushInt 200
      pushCon 10
      pushLoc 6
      call0 22
      goto top
    r6:
      pushLoc 0
      pushCon 31
      pushCon 10
      pushCon 10
      call0 23
      pushLoc 7
      pushCon 32
      call1 24
      assF
      pushLoc 7
      pushCon 33
      pushCon 34
      call0 25
      pushLoc 0
      pushLoc 7
      call0 26
      pushLoc 0
      pushInt 200
      pushCon 10
      pushCon 35
      call0 12
      goto top
    r7:
      pushLoc 2
      pushLoc 0
      call1 14
      assF
      pushLoc 7
      pushLoc 0
      pushCon 39
      call1 27
      assF
      pushCon 41
      pushGlb 0
      genList 2
      call0 2
      pushLoc 2
      pushLoc 7
      pushCon 33
      call1 28
      assF
      pushCon 42
      pushGlb 0
      genList 2
      call0 2
      pushLoc 7
      pushLoc 0
      pushCon 40
      call1 27
      assF
      pushLoc 7
      pushCon 33
      call1 28
      genList 1
      call0 2
      pushLoc 0
      pushInt 204
      pushCon 10
      call0 7
      goto top
    r8:
      pushLoc 0
      pushInt 200
      pushCon 10
      pushCon 44
      call0 20
      pushCon 43
      pushGlb 0
      genList 2
      call0 2
      pushLoc 0
      pushNull
      assF
      goto top
    r9:
      pushLoc 0
      pushInt 204
      pushCon 10
      pushCon 46
      call0 12
      goto top
    done:
      pushCon 36
      genList 1
      call0 2
      ret
    end
    catch 0 2 0 0
  end
end
