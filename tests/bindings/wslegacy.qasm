# wslegacy: the function-style web-service interface from a program.
#   DEFINE wsin RECORD a INTEGER, b INTEGER END RECORD
#   DEFINE wsout RECORD sum INTEGER END RECORD
#   FUNCTION ws_add()
#     IF wsin.a = 13 THEN CALL qbx_ws_server_setfault("unlucky") RETURN END IF
#     LET wsout.sum = wsin.a + wsin.b
#   END FUNCTION
#   MAIN
#     DEFINE st, n, i INTEGER
#     DISPLAY "fault:", qbx_ws_server_getfault()
#     CALL qbx_ws_server_setnamespace("urn:calc")
#     CALL qbx_ws_server_publishfunction("add", "urn:calc", "wsin", "urn:calc", "wsout", "ws_add")
#     CALL qbx_ws_setoption("wsdl_stringsize", 0)
#     DISPLAY qbx_ws_getoption("WSDL_ARRAYSIZE")
#     DISPLAY qbx_ws_getoption("wsdl_stringsize")
#     DISPLAY qbx_ws_server_generatewsdl("Calc", "http://127.0.0.1/calc", qbx_getenv("WS_WSDL"))
#     CALL qbx_ws_server_start("0")
#     DISPLAY "listening"
#     LET n = 0  LET i = 0
#     WHILE n < 2 AND i < 100           -- at most 100 waits of 5 seconds
#       LET i = i + 1
#       LET st = qbx_ws_server_process(5)
#       IF st = 0 THEN LET n = n + 1  DISPLAY "answered ", n END IF
#     END WHILE
#     DISPLAY "fault:", qbx_ws_server_getfault()
#   END MAIN
module wslegacy
  extension com
  modref "<builtin>"
  const string "urn:calc"
  const string "add"
  const string "wsin"
  const string "wsout"
  const string "ws_add"
  const string "Calc"
  const string "http://127.0.0.1/calc"
  const string "WS_WSDL"
  const string "0"
  const string "unlucky"
  const string "wsdl_stringsize"
  const string "WSDL_ARRAYSIZE"
  const string "answered "
  const string "fault:"
  const string "listening"
  type integer
  type record 0 a 0 b
  type record 0 sum
  type string
  modvar wsin 1
  modvar wsout 2
  methodref rts_display 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref qbx_ws_server_setnamespace 1 0
  methodref qbx_ws_server_publishfunction 6 0
  methodref qbx_ws_server_generatewsdl 3 1
  methodref qbx_ws_server_start 1 0
  methodref qbx_ws_server_process 1 1
  methodref qbx_ws_server_setfault 1 0
  methodref qbx_ws_server_getfault 0 1
  methodref qbx_ws_setoption 2 0
  methodref qbx_ws_getoption 1 1
  function ws_add
    code
      pushMod 0
      member 0
      pushInt 13
      oper Op2Eq
      jpz sum
      pushCon 9
      call0 7
      ret
    sum:
      pushMod 1
      member 0
      pushMod 0
      member 0
      pushMod 0
      member 1
      oper Op2Pl
      assF
      ret
    end
  end
  function main
    local st 0
    local n 0
    local i 0
    code
      pushCon 13
      call1 8
      genList 2
      call0 0
      pushCon 0
      call0 2
      pushCon 1
      pushCon 0
      pushCon 2
      pushCon 0
      pushCon 3
      pushCon 4
      call0 3
      pushCon 10
      pushInt 0
      call0 9
      pushCon 11
      call1 10
      genList 1
      call0 0
      pushCon 10
      call1 10
      genList 1
      call0 0
      pushCon 5
      pushCon 6
      pushCon 7
      call1 1
      call1 4
      genList 1
      call0 0
      pushCon 8
      call0 5
      pushCon 14
      genList 1
      call0 0
      pushLoc 1
      pushInt 0
      assF
      pushLoc 2
      pushInt 0
      assF
    loop:
      pushLoc 1
      pushInt 2
      oper Op2Lt
      jpz done
      pushLoc 2
      pushInt 100
      oper Op2Lt
      jpz done
      pushLoc 2
      pushLoc 2
      pushInt 1
      oper Op2Pl
      assF
      pushLoc 0
      pushInt 5
      call1 6
      assF
      pushLoc 0
      pushInt 0
      oper Op2Eq
      jpz loop
      pushLoc 1
      pushLoc 1
      pushInt 1
      oper Op2Pl
      assF
      pushCon 12
      pushLoc 1
      genList 2
      call0 0
      goto loop
    done:
      pushCon 13
      call1 8
      genList 2
      call0 0
      ret
    end
  end
end
