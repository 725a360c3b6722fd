# comwire: what com.HttpRequest sends and how com.HttpResponse reads what HTTP
#          allows, against tests/nwx/fixtures/com_wire_server.py.
#          DEFINE base STRING, r com.HttpRequest, p com.HttpResponse, i, n INTEGER
#          WHENEVER ERROR CONTINUE
#          LET base = qbx_getenv("COM_BASE_URL")
#          CALL show(base || "/to-abs")            -- a redirect's escapes kept
#          CALL show(base || "/to-rel")
#          CALL show(base || "/to-query")          -- a Location of a query alone
#          CALL show(base || "/seen?x=1#frag")     -- the fragment never sent
#          CALL show(base || "/seen?x=%41#frag")
#          CALL show(base || "/close11")           -- HTTP/1.1, body ended by the close
#          LET r = com.HttpRequest.Create(base || "/close11")   CALL r.setKeepConnection(1)
#          CALL r.doRequest()   LET p = r.getResponse()   DISPLAY p.getTextResponse()
#          CALL r.doRequest()   LET p = r.getResponse()   DISPLAY p.getTextResponse()
#          LET p = fetch(base || "/fold")           -- folded fields read as one line
#          DISPLAY p.getHeader("X-Fold"), "|", p.getHeader("X-Tab"), "|", p.getTextResponse()
#          CALL show(base || "/foldfirst")         -- -15553
#          CALL show(base || "/foldlong")          -- -15553
#          LET p = fetch(base || "/cookies2")       -- two Set-Cookie fields stay two
#          LET n = p.getHeaderCount()   DISPLAY n
#          FOR i = 1 TO n DISPLAY p.getHeaderName(i), ": ", p.getHeaderValue(i) END FOR
#          DISPLAY p.getHeader("Set-Cookie")   DISPLAY p.getHeader("X-Dup")
#          LET r = com.HttpRequest.Create(base || "/idle")   CALL r.setKeepConnection(1)
#          CALL r.doRequest()   LET p = r.getResponse()   DISPLAY p.getTextResponse()
#          CALL r.doRequest()   LET p = r.getResponse()   DISPLAY p.getTextResponse()
#                                                  -- the server closed the kept connection: a new one
#
#          FUNCTION fetch(url STRING) RETURNS com.HttpResponse
#            LET r = com.HttpRequest.Create(url)   CALL r.doRequest()   RETURN r.getResponse()
#          FUNCTION show(url STRING)
#            LET p = fetch(url)   LET st = status   DISPLAY st
#            IF st == 0 THEN DISPLAY p.getStatusCode(), " ", p.getTextResponse() END IF
module comwire
  extension com
  modref "<builtin>"
  modref "com.HttpRequest"
  modref "com.HttpResponse"
  const string "COM_BASE_URL"
  const string "/to-abs"
  const string "/to-rel"
  const string "/seen?x=1#frag"
  const string "/seen?x=%41#frag"
  const string "/close11"
  const string "/fold"
  const string "/foldfirst"
  const string "/foldlong"
  const string "/cookies2"
  const string "X-Fold"
  const string "X-Tab"
  const string "|"
  const string ": "
  const string "Set-Cookie"
  const string "X-Dup"
  const string " "
  const string "/to-query"
  const string "/idle"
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
  methodref setKeepConnection 2 0 module 1
  methodref getStatusCode 1 1 module 2
  methodref getTextResponse 1 1 module 2
  methodref getHeader 2 1 module 2
  methodref getHeaderCount 1 1 module 2
  methodref getHeaderName 2 1 module 2
  methodref getHeaderValue 2 1 module 2
  methodref fetch 1 1
  methodref show 1 0
  function main
    local base 1
    local r 2
    local p 3
    local i 0
    local n 0
    code
      pushLoc 0
      pushCon 0
      call1 1
      assF
      pushLoc 0
      pushCon 1
      call1 2
      call0 14
      pushLoc 0
      pushCon 2
      call1 2
      call0 14
      pushLoc 0
      pushCon 17
      call1 2
      call0 14
      pushLoc 0
      pushCon 3
      call1 2
      call0 14
      pushLoc 0
      pushCon 4
      call1 2
      call0 14
      pushLoc 0
      pushCon 5
      call1 2
      call0 14
      pushLoc 1
      pushLoc 0
      pushCon 5
      call1 2
      call1 3
      assF
      pushLoc 1
      pushInt 1
      call0 6
      pushLoc 1
      call0 4
      pushLoc 2
      pushLoc 1
      call1 5
      assF
      pushLoc 2
      call1 8
      genList 1
      call0 0
      pushLoc 1
      call0 4
      pushLoc 2
      pushLoc 1
      call1 5
      assF
      pushLoc 2
      call1 8
      genList 1
      call0 0
      pushLoc 2
      pushLoc 0
      pushCon 6
      call1 2
      call1 13
      assF
      pushLoc 2
      pushCon 10
      call1 9
      pushCon 12
      pushLoc 2
      pushCon 11
      call1 9
      pushCon 12
      pushLoc 2
      call1 8
      genList 5
      call0 0
      pushLoc 0
      pushCon 7
      call1 2
      call0 14
      pushLoc 0
      pushCon 8
      call1 2
      call0 14
      pushLoc 2
      pushLoc 0
      pushCon 9
      call1 2
      call1 13
      assF
      pushLoc 4
      pushLoc 2
      call1 10
      assF
      pushLoc 4
      genList 1
      call0 0
      pushLoc 3
      pushInt 1
      assF
    top:
      pushLoc 3
      pushLoc 4
      oper Op2Gt
      jnz done
      pushLoc 2
      pushLoc 3
      call1 11
      pushCon 13
      pushLoc 2
      pushLoc 3
      call1 12
      genList 3
      call0 0
      pushLoc 3
      pushLoc 3
      pushInt 1
      oper Op2Pl
      assF
      goto top
    done:
      pushLoc 2
      pushCon 14
      call1 9
      genList 1
      call0 0
      pushLoc 2
      pushCon 15
      call1 9
      genList 1
      call0 0
      pushLoc 1
      pushLoc 0
      pushCon 18
      call1 2
      call1 3
      assF
      pushLoc 1
      pushInt 1
      call0 6
      pushLoc 1
      call0 4
      pushLoc 2
      pushLoc 1
      call1 5
      assF
      pushLoc 2
      call1 8
      genList 1
      call0 0
      pushLoc 1
      call0 4
      pushLoc 2
      pushLoc 1
      call1 5
      assF
      pushLoc 2
      call1 8
      genList 1
      call0 0
      ret
    end
    catch 0 2 0 0
  end
  function fetch
    npar 1
    nret 1
    local url 1
    local r 2
    local p 3
    code
      popArg 0
      pushLoc 1
      pushLoc 0
      call1 3
      assF
      pushLoc 1
      call0 4
      pushLoc 2
      pushLoc 1
      call1 5
      assF
      pushLoc 2
      retAll 1
    end
    catch 0 2 0 0
  end
  function show
    npar 1
    local url 1
    local p 3
    local st 0
    code
      popArg 0
      pushLoc 1
      pushLoc 0
      call1 13
      assF
      pushLoc 2
      pushGlb 0
      assF
      pushLoc 2
      genList 1
      call0 0
      pushLoc 2
      jnz skip
      pushLoc 1
      call1 7
      pushCon 16
      pushLoc 1
      call1 8
      genList 3
      call0 0
    skip:
      ret
    end
    catch 0 2 0 0
  end
end
