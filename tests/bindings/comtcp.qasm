# comtcp: DEFINE r com.TcpRequest, p com.TcpResponse
#         LET r = com.TcpRequest.Create(qbx_getenv("COM_TCP_URL"))
#         CALL r.doTextRequest("ping")
#         LET p = r.getResponse()   DISPLAY p.getTextResponse()
#         DISPLAY com.util.UniqueApplicationInstance(qbx_getenv("COM_LOCK_FILE"))
#         DISPLAY com.util.UniqueApplicationInstance(qbx_getenv("COM_LOCK_FILE"))
module comtcp
  extension com
  modref "<builtin>"
  modref "com.TcpRequest"
  modref "com.TcpResponse"
  modref "com.util"
  const string "COM_TCP_URL"
  const string "ping"
  const string "COM_LOCK_FILE"
  type integer
  type string
  type object com.TcpRequest
  type object com.TcpResponse
  methodref rts_display 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref Create 1 1 module 1
  methodref doTextRequest 2 0 module 1
  methodref getResponse 1 1 module 1
  methodref getTextResponse 1 1 module 2
  methodref UniqueApplicationInstance 1 1 module 3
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
      pushCon 1
      call0 3
      pushLoc 1
      pushLoc 0
      call1 4
      assF
      pushLoc 1
      call1 5
      genList 1
      call0 0
      pushCon 2
      call1 1
      call1 6
      genList 1
      call0 0
      pushCon 2
      call1 1
      call1 6
      genList 1
      call0 0
      ret
    end
  end
end
