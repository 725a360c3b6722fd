# errhttp: DEFINE r com.HttpRequest, p com.HttpResponse
#          LET r = com.HttpRequest.Create(qbx_getenv("QBXTEST_URL"))
#          CALL r.doRequest()   LET p = r.getResponse()
module errhttp
  extension com
  modref "<builtin>"
  modref "com.HttpRequest"
  modref "com.HttpResponse"
  const string "QBXTEST_URL"
  type integer
  type object com.HttpRequest
  type object com.HttpResponse
  methodref qbx_getenv 1 1 module 0
  methodref Create 1 1 module 1
  methodref doRequest 1 0 module 1
  methodref getResponse 1 1 module 1
  function main
    local r 1
    local p 2
    code
      pushLoc 0
      pushCon 0
      call1 0
      call1 1
      assF
      pushLoc 0
      call0 2
      pushLoc 1
      pushLoc 0
      call1 3
      assF
      ret
    end
  end
end
