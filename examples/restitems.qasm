# restitems: the program's own functions published as the REST service "shop"
# with com.WebServiceEngine.RegisterRestService, served on 127.0.0.1 (the port
# QBXAPPSERVER names; unset or 0: a free one) until as many requests were
# answered as its first argument says (none: three; 0: without end)
# (extension com). The program prints the URL it listens on: the address
# QBXWSIF names, else 127.0.0.1.
# ProcessServices reports a client's failure as a negative status, not as an
# error (-3: the client left without a whole request, -8: a malformed
# request, ...): the program logs it and serves the next request. Behind a
# front server (QBXAPPSERVER=host:port) -2 says the front server is gone
# (it no longer takes the connection): the program says so and stops.
#   MAIN
#     DEFINE n, st, limit INTEGER, addr STRING
#     IF length(qbx_getenv("QBXAPPSERVER")) = 0 THEN CALL qbx_setenv("QBXAPPSERVER", "0") END IF
#     LET limit = 3   IF num_args() > 0 THEN LET limit = arg_val(1) END IF
#     CALL com.WebServiceEngine.RegisterRestService("restitems", "shop")
#     CALL com.WebServiceEngine.Start()
#     LET addr = qbx_getenv("QBXWSIF")   IF length(addr) = 0 THEN LET addr = "127.0.0.1" END IF
#     DISPLAY "listening on http://", addr, ":", qbx_getenv("QBXAPPSERVER"), "/shop"
#     WHILE limit = 0 OR n < limit
#       LET st = com.WebServiceEngine.ProcessServices(-1)
#       IF st = -2 THEN DISPLAY "server is down: ", st   EXIT WHILE END IF
#       IF st = 0 THEN LET n = n + 1 ELSE DISPLAY "skipped: ", st END IF
#     END WHILE
#     DISPLAY "stopped"
#   END MAIN
#   FUNCTION item(id INTEGER ATTRIBUTES(wsparam))
#       ATTRIBUTES(wsget, wspath="/items/{id}", wsthrows="404:Unknown item") RETURNS STRING
#     IF id = 7 THEN RETURN "pear" END IF
#     CALL com.WebServiceEngine.SetRestError(404, NULL)  RETURN NULL
#   END FUNCTION
#   FUNCTION add(a INTEGER ATTRIBUTES(wsparam), b INTEGER ATTRIBUTES(wsparam))
#       ATTRIBUTES(wsget, wspath="/add/{a}/{b}") RETURNS INTEGER
#     RETURN a + b
#   END FUNCTION
module restitems
  extension com
  modref "<builtin>"
  modref "com.WebServiceEngine"
  attribute wsget ""
  attribute wsparam ""
  attribute wspath "/items/{id}"
  attribute wsthrows "404:Unknown item"
  attribute wspath "/add/{a}/{b}"
  const string "QBXAPPSERVER"
  const string "0"
  const string "restitems"
  const string "shop"
  const string "listening on http://"
  const string "/shop"
  const string "stopped"
  const string "pear"
  const string "skipped: "
  const string "QBXWSIF"
  const string "127.0.0.1"
  const string ":"
  const string "server is down: "
  type integer
  type string
  type integer attrs 1
  methodref rts_display 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref qbx_setenv 2 0 module 0
  methodref length 1 1 module 0
  methodref RegisterRestService 2 0 module 1
  methodref Start 0 0 module 1
  methodref ProcessServices 1 1 module 1
  methodref SetRestError 2 0 module 1
  methodref num_args 0 1 module 0
  methodref arg_val 1 1 module 0
  function main
    local n 0
    local st 0
    local limit 0
    local addr 1
    code
      pushCon 0
      call1 1
      call1 3
      pushInt 0
      oper Op2Eq
      jpz register
      pushCon 0
      pushCon 1
      call0 2
    register:
      pushLoc 2
      pushInt 3
      assF
      call1 8
      pushInt 0
      oper Op2Gt
      jpz registered
      pushLoc 2
      pushInt 1
      call1 9
      assF
    registered:
      pushCon 2
      pushCon 3
      call0 4
      call0 5
      pushLoc 3
      pushCon 9
      call1 1
      assF
      pushLoc 3
      call1 3
      pushInt 0
      oper Op2Eq
      jpz shown
      pushLoc 3
      pushCon 10
      assF
    shown:
      pushCon 4
      pushLoc 3
      pushCon 11
      pushCon 0
      call1 1
      pushCon 5
      genList 5
      call0 0
      pushLoc 0
      pushInt 0
      assF
    top:
      pushLoc 2
      pushInt 0
      oper Op2Eq
      jnz more
      pushLoc 0
      pushLoc 2
      oper Op2Lt
      jpz done
    more:
      pushLoc 1
      pushInt -1
      call1 6
      assF
      pushLoc 1
      pushInt -2
      oper Op2Eq
      jpz served
      pushCon 12
      pushLoc 1
      genList 2
      call0 0
      goto done
    served:
      pushLoc 1
      pushInt 0
      oper Op2Eq
      jpz skipped
      pushLoc 0
      pushLoc 0
      pushInt 1
      oper Op2Pl
      assF
      goto top
    skipped:
      pushCon 8
      pushLoc 1
      genList 2
      call0 0
      goto top
    done:
      pushCon 6
      genList 1
      call0 0
      ret
    end
  end
  function item
    npar 1
    nret 1
    local id 2
    types 1
    attrs 0 2 3
    code
      popArg 0
      pushLoc 0
      pushInt 7
      oper Op2Eq
      jpz unknown
      pushCon 7
      retAll 1
    unknown:
      pushInt 404
      pushNull
      call0 7
      pushNull
      retAll 1
    end
  end
  function add
    npar 2
    nret 1
    local a 2
    local b 2
    types 0
    attrs 0 4
    code
      popArg 1
      popArg 0
      pushLoc 0
      pushLoc 1
      oper Op2Pl
      retAll 1
    end
  end
end
