# comcookie: where com.HttpRequest sends the cookies servers set (automatic
#            cookies on), against tests/nwx/fixtures/com_cookie_server.py,
#            which also serves as the proxy that makes host names reach it.
#          DEFINE base STRING, r com.HttpRequest, i INTEGER
#          WHENEVER ERROR CONTINUE
#          LET base = qbx_getenv("COM_BASE_URL")
#          CALL show(mk("http://shop.test/login"))      -- session cookies keep to their host and path
#          CALL show(mk("http://shop.test/admin/x"))    -- a new object has none of them
#          CALL show(mk("http://shop.test/x/set"))      -- two of one name, the longer path first
#          CALL show(mk("http://shop.test/r3/login"))
#          CALL show(mk("http://shop.test/r3/logout"))  -- "sid= ; Max-Age=0", "e= ; Max-Age=3600"
#          CALL show(mk("http://shop.test/r3/check"))
#          CALL show(mk("http://shop.test/r4/dir/page"))  -- Path=abc is the default path
#          CALL show(mk("http://shop.test/r4/a"))       -- a persistent s4
#          CALL show(mk("http://shop.test/r4/b"))       -- a session s4 replaces it
#          CALL show(mk("http://shop.test/r4/d"))       -- a new object sends no s4
#          LET r = com.HttpRequest.Create(base || "/r5")
#          CALL r.setKeepConnection(1)   CALL r.setAutoCookies(1)
#          FOR i = 1 TO 5 CALL show(r) END FOR         -- a body cut short drops its connection only
#
#          FUNCTION mk(url STRING) RETURNS com.HttpRequest
#            LET r = com.HttpRequest.Create(url)   CALL r.setAutoCookies(1)
#            CALL r.setProxy("127.0.0.1", qbx_getenv("COM_PEER_PORT"))   RETURN r
#          FUNCTION show(r com.HttpRequest)
#            CALL r.doRequest()   LET p = r.getResponse()   LET t = p.getTextResponse()
#            LET st = status   DISPLAY st   DISPLAY t
module comcookie
  extension com
  modref "<builtin>"
  modref "com.HttpRequest"
  modref "com.HttpResponse"
  const string "COM_BASE_URL"
  const string "COM_PEER_PORT"
  const string "127.0.0.1"
  const string "/r5"
  const string "http://shop.test/login"
  const string "http://shop.test/admin/x"
  const string "http://shop.test/x/set"
  const string "http://shop.test/r3/login"
  const string "http://shop.test/r3/logout"
  const string "http://shop.test/r3/check"
  const string "http://shop.test/r4/dir/page"
  const string "http://shop.test/r4/a"
  const string "http://shop.test/r4/b"
  const string "http://shop.test/r4/d"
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
  methodref setAutoCookies 2 0 module 1
  methodref setProxy 3 0 module 1
  methodref getTextResponse 1 1 module 2
  methodref mk 1 1
  methodref show 1 0
  function main
    local base 1
    local r 2
    local i 0
    code
      pushLoc 0
      pushCon 0
      call1 1
      assF
      pushCon 4
      call1 10
      call0 11
      pushCon 5
      call1 10
      call0 11
      pushCon 6
      call1 10
      call0 11
      pushCon 7
      call1 10
      call0 11
      pushCon 8
      call1 10
      call0 11
      pushCon 9
      call1 10
      call0 11
      pushCon 10
      call1 10
      call0 11
      pushCon 11
      call1 10
      call0 11
      pushCon 12
      call1 10
      call0 11
      pushCon 13
      call1 10
      call0 11
      pushLoc 1
      pushLoc 0
      pushCon 3
      call1 2
      call1 3
      assF
      pushLoc 1
      pushInt 1
      call0 6
      pushLoc 1
      pushInt 1
      call0 7
      pushLoc 2
      pushInt 1
      assF
    top:
      pushLoc 2
      pushInt 5
      oper Op2Gt
      jnz done
      pushLoc 1
      call0 11
      pushLoc 2
      pushLoc 2
      pushInt 1
      oper Op2Pl
      assF
      goto top
    done:
      ret
    end
    catch 0 2 0 0
  end
  function mk
    npar 1
    nret 1
    local url 1
    local r 2
    code
      popArg 0
      pushLoc 1
      pushLoc 0
      call1 3
      assF
      pushLoc 1
      pushInt 1
      call0 7
      pushLoc 1
      pushCon 2
      pushCon 1
      call1 1
      call0 8
      pushLoc 1
      retAll 1
    end
    catch 0 2 0 0
  end
  function show
    npar 1
    local r 2
    local p 3
    local t 1
    local st 0
    code
      popArg 0
      pushLoc 0
      call0 4
      pushLoc 1
      pushLoc 0
      call1 5
      assF
      pushLoc 2
      pushLoc 1
      call1 9
      assF
      pushLoc 3
      pushGlb 0
      assF
      pushLoc 3
      genList 1
      call0 0
      pushLoc 2
      genList 1
      call0 0
      ret
    end
    catch 0 2 0 0
  end
end
