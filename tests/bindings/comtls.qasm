# comtls: com.HttpRequest to a TLS server whose self-signed certificate nobody
# trusts (run_with_tls_peer.sh). The server by address has no configuration
# and is verified; the profile's configuration "dev" names it by host name
# with ws.dev.verifyserver = "false". The refused request goes first: the
# server serves one connection at a time.
#   DEFINE r com.HttpRequest, p com.HttpResponse
#   WHENEVER ERROR CONTINUE
#   LET r = com.HttpRequest.Create(qbx_getenv("COM_TLS_URL"))   CALL r.doRequest()
#   DISPLAY "verified ", status
#   LET r = com.HttpRequest.Create(qbx_getenv("COM_TLS_DEV_URL"))   CALL r.doRequest()
#   DISPLAY "not verified ", status
#   LET p = r.getResponse()   DISPLAY p.getStatusCode()
module comtls
  extension com
  modref "<builtin>"
  modref "com.HttpRequest"
  modref "com.HttpResponse"
  const string "COM_TLS_URL"
  const string "verified "
  const string "COM_TLS_DEV_URL"
  const string "not verified "
  type integer
  type string
  type object com.HttpRequest
  type object com.HttpResponse
  global status 0
  methodref rts_display 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref Create 1 1 module 1
  methodref doRequest 1 0 module 1
  methodref getResponse 1 1 module 1
  methodref getStatusCode 1 1 module 2
  function main
    local r 2
    local p 3
    code
      pushLoc 0
      pushCon 0
      call1 1
      call1 2
      assF
      pushLoc 0
      call0 3
      pushCon 1
      pushGlb 0
      genList 2
      call0 0
      pushLoc 0
      pushCon 2
      call1 1
      call1 2
      assF
      pushLoc 0
      call0 3
      pushCon 3
      pushGlb 0
      genList 2
      call0 0
      pushLoc 1
      pushLoc 0
      call1 4
      assF
      pushLoc 1
      call1 5
      genList 1
      call0 0
      ret
    end
    catch 0 2 0 0
  end
end
