# comhostile: a hostile URL and hostile servers seen by com.HttpRequest.
#             DEFINE r com.HttpRequest, p com.HttpResponse, base, s STRING
#             WHENEVER ERROR CONTINUE
#             LET base = qbx_getenv("COM_BASE_URL")
#             LET r = com.HttpRequest.Create(base || "/echo/a b\r\nX-Injected: 1\t\x01")
#             CALL r.doRequest()   LET p = r.getResponse()
#             DISPLAY p.getHeader("X-Path")      -- sent percent-encoded, one request line
#             LET r = com.HttpRequest.Create(base || "/cutpart")   -- 10 bytes of 1000, then closed
#             CALL r.doRequest()   LET p = r.getResponse()
#             LET s = p.getTextResponse()   DISPLAY status   DISPLAY s      -- -15553 and what came
#             LET r = com.HttpRequest.Create(base || "/drip/body")  -- one byte every 0.2 s
#             CALL r.setTimeOut(1)   CALL r.doRequest()   LET p = r.getResponse()
#             LET s = p.getTextResponse()   DISPLAY status                  -- -15553 after 1 s
module comhostile
  extension com
  modref "<builtin>"
  modref "com.HttpRequest"
  modref "com.HttpResponse"
  const string "COM_BASE_URL"
  const string "/echo/a b\r\nX-Injected: 1\t\x01"
  const string "X-Path"
  const string "/cutpart"
  const string "/drip/body"
  type integer
  type string
  type object com.HttpRequest
  type object com.HttpResponse
  global status 0
  methodref rts_display 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref rts_Concat 2 1 module 0
  methodref Create 1 1 module 1
  methodref doRequest 1 0 module 1
  methodref getResponse 1 1 module 1
  methodref setTimeOut 2 0 module 1
  methodref getHeader 2 1 module 2
  methodref getTextResponse 1 1 module 2
  function main
    local r 2
    local p 3
    local base 1
    local s 1
    code
      pushLoc 2
      pushCon 0
      call1 1
      assF
      pushLoc 0
      pushLoc 2
      pushCon 1
      call1 2
      call1 3
      assF
      pushLoc 0
      call0 4
      pushLoc 1
      pushLoc 0
      call1 5
      assF
      pushLoc 1
      pushCon 2
      call1 7
      genList 1
      call0 0
      pushLoc 0
      pushLoc 2
      pushCon 3
      call1 2
      call1 3
      assF
      pushLoc 0
      call0 4
      pushLoc 1
      pushLoc 0
      call1 5
      assF
      pushLoc 3
      pushLoc 1
      call1 8
      assF
      pushGlb 0
      genList 1
      call0 0
      pushLoc 3
      genList 1
      call0 0
      pushLoc 0
      pushLoc 2
      pushCon 4
      call1 2
      call1 3
      assF
      pushLoc 0
      pushInt 1
      call0 6
      pushLoc 0
      call0 4
      pushLoc 1
      pushLoc 0
      call1 5
      assF
      pushLoc 3
      pushLoc 1
      call1 8
      assF
      pushGlb 0
      genList 1
      call0 0
      ret
    end
    catch 0 2 0 0
  end
end
