# restcalc: a REST service of the program's own functions, and the module
# restver (restver.qasm) published under three version modes.
#   DEFINE ctx DICTIONARY ATTRIBUTES(wscontext) OF STRING
#   DEFINE info RECORD ATTRIBUTES(wsinfo) title STRING, version STRING END RECORD
#   MAIN
#     DEFINE st INTEGER, ch base.Channel,
#       iu RECORD ATTRIBUTES(wsversion="v1", wsversionmode="uri") title STRING END RECORD,
#       ih ... wsversionmode="header" ..., iq ... wsversionmode="query" ...
#     WHENEVER ANY ERROR CONTINUE
#     LET info.title = "Calc"  LET info.version = "1.0"
#     CALL com.WebServiceEngine.RegisterRestService("restcalc", "calc")      DISPLAY "calc ", status
#     CALL com.WebServiceEngine.RegisterRestService("restcalc", "calc")      DISPLAY "again ", status
#     CALL com.WebServiceEngine.RegisterRestResources("vu", iu, "", "restver") DISPLAY "vu ", status
#     CALL com.WebServiceEngine.RegisterRestResources("vh", ih, "", "restver") DISPLAY "vh ", status
#     CALL com.WebServiceEngine.RegisterRestResources("vq", iq, "", "restver") DISPLAY "vq ", status
#     CALL com.WebServiceEngine.Start()
#     DISPLAY "port ", qbx_getenv("QBXAPPSERVER")
#     top: LET st = com.WebServiceEngine.ProcessServices(5)   DISPLAY "status ", st
#     WHENEVER ANY ERROR GOTO top
#     LET ch = base.Channel.create()  CALL ch.openFile(qbx_getenv("CALC_STOP"), "r")
#     DISPLAY "stopped"
#   END MAIN
#   FUNCTION add(a INTEGER ATTRIBUTES(wsparam), b INTEGER ATTRIBUTES(wsparam))
#       ATTRIBUTES(wsget, wspath="/add/{a}/{b}")  RETURN a + b
#   FUNCTION item(id INTEGER ATTRIBUTES(wsparam))
#       ATTRIBUTES(wsget, wspath="/items/{id}", wsthrows="404:Unknown item")
#     IF id = 7 THEN RETURN "seven" END IF
#     CALL com.WebServiceEngine.SetRestError(404, NULL)  RETURN NULL
#   FUNCTION create(body STRING) ATTRIBUTES(wspost, wspath="/items", wsretcode="201")
#       RETURNS (STRING, STRING ATTRIBUTES(wsheader, wsname="Location"))
#     RETURN body, "/calc/items/8"
#   FUNCTION secret() ATTRIBUTES(wsget, wspath="/secret", wsscope="calc.admin")  RETURN "granted"
#   FUNCTION base() ATTRIBUTES(wsget, wspath="/base")  RETURN ctx["BaseURL"]
#   FUNCTION point() ATTRIBUTES(wsget, wspath="/point")
#     DEFINE p RECORD x INTEGER, y INTEGER END RECORD  LET p.x = 1  LET p.y = 2  RETURN p
#   FUNCTION sum(p RECORD x INTEGER, y INTEGER END RECORD) ATTRIBUTES(wspost, wspath="/sum")
#       RETURNS INTEGER  RETURN p.x + p.y      -- a JSON body
#   FUNCTION xsum(p RECORD ATTRIBUTES(wsmedia="application/xml") x INTEGER, y INTEGER END RECORD)
#       ATTRIBUTES(wspost, wspath="/xsum") RETURNS INTEGER  RETURN p.x + p.y   -- an XML body
#   FUNCTION echo(n VARCHAR(10) ATTRIBUTES(wsparam)) ATTRIBUTES(wsget, wspath="/echo/{n}")
#       RETURNS VARCHAR(10)  RETURN n
#   FUNCTION pick() ATTRIBUTES(wsget, wspath="/pick")
#       RETURNS (RECORD ATTRIBUTES(wsmedia="application/json, application/xml") x INTEGER, y INTEGER END RECORD,
#                STRING ATTRIBUTES(wsheader, wsname="Vary"))
#     DEFINE p ...  LET p.x = 1  LET p.y = 2  RETURN p, "Origin, accept"
module restcalc
  extension com
  modref "<builtin>"
  modref "com.WebServiceEngine"
  modref "base.Channel"
  attribute wsget ""
  attribute wspost ""
  attribute wspath "/add/{a}/{b}"
  attribute wsparam ""
  attribute wspath "/items/{id}"
  attribute wsthrows "404:Unknown item"
  attribute wspath "/items"
  attribute wsretcode "201"
  attribute wsheader ""
  attribute wsname "Location"
  attribute wscontext ""
  attribute wsinfo ""
  attribute wspath "/secret"
  attribute wsscope "calc.admin"
  attribute wspath "/base"
  attribute wsversion "v1"
  attribute wsversionmode "uri"
  attribute wsversionmode "header"
  attribute wsversionmode "query"
  attribute wspath "/point"
  attribute wspath "/sum"
  attribute wspath "/xsum"
  attribute wsmedia "application/xml"
  attribute wspath "/echo/{n}"
  attribute wspath "/pick"
  attribute wsmedia "application/json, application/xml"
  attribute wsname "Vary"
  const string "restcalc"
  const string "calc"
  const string "calc "
  const string "again "
  const string "vu"
  const string ""
  const string "restver"
  const string "vu "
  const string "vh"
  const string "vh "
  const string "vq"
  const string "vq "
  const string "port "
  const string "QBXAPPSERVER"
  const string "status "
  const string "CALC_STOP"
  const string "r"
  const string "stopped"
  const string "Calc"
  const string "1.0"
  const string "seven"
  const string "/calc/items/8"
  const string "granted"
  const string "BaseURL"
  const string "Origin, accept"
  type integer
  type string
  type integer attrs 3
  type string attrs 8 9
  type dictionary 1 attrs 10
  type record 1 title 1 version attrs 11
  type record 1 title attrs 15 16
  type record 1 title attrs 15 17
  type record 1 title attrs 15 18
  type object base.Channel
  type record 0 x 0 y
  type record 0 x 0 y attrs 22
  type varchar 10 attrs 3
  type varchar 10
  type record 0 x 0 y attrs 25
  type string attrs 8 26
  global status 0
  modvar ctx 4
  modvar info 5
  methodref rts_display 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref RegisterRestService 2 0 module 1
  methodref RegisterRestResources 4 0 module 1
  methodref Start 0 0 module 1
  methodref ProcessServices 1 1 module 1
  methodref create 0 1 module 2
  methodref openFile 3 0 module 2
  methodref SetRestError 2 0 module 1
  methodref rts_dictionary_subscript 2 1 module 0
  function main
    local st 0
    local ch 9
    local iu 6
    local ih 7
    local iq 8
    code
    regs:
      pushMod 1
      member 0
      pushCon 18
      assF
      pushMod 1
      member 1
      pushCon 19
      assF
      pushCon 0
      pushCon 1
      call0 2
      pushCon 2
      pushGlb 0
      genList 2
      call0 0
      pushCon 0
      pushCon 1
      call0 2
      pushCon 3
      pushGlb 0
      genList 2
      call0 0
      pushCon 4
      pushLoc 2
      pushCon 5
      pushCon 6
      call0 3
      pushCon 7
      pushGlb 0
      genList 2
      call0 0
      pushCon 8
      pushLoc 3
      pushCon 5
      pushCon 6
      call0 3
      pushCon 9
      pushGlb 0
      genList 2
      call0 0
      pushCon 10
      pushLoc 4
      pushCon 5
      pushCon 6
      call0 3
      pushCon 11
      pushGlb 0
      genList 2
      call0 0
      call0 4
      pushCon 12
      pushCon 13
      call1 1
      genList 2
      call0 0
    top:
      pushLoc 0
      pushInt 5
      call1 5
      assF
      pushCon 14
      pushLoc 0
      genList 2
      call0 0
      pushLoc 1
      call1 6
      assF
    check:
      pushLoc 1
      pushCon 15
      call1 1
      pushCon 16
      call0 7
      pushCon 17
      genList 1
      call0 0
      ret
    end
    catch regs 3 0 0
    catch check 3 3 top
  end
  function add
    npar 2
    nret 1
    local a 2
    local b 2
    types 0
    attrs 0 2
    code
      popArg 1
      popArg 0
      pushLoc 0
      pushLoc 1
      oper Op2Pl
      retAll 1
    end
  end
  function item
    npar 1
    nret 1
    local id 2
    types 1
    attrs 0 4 5
    code
      popArg 0
      pushLoc 0
      pushInt 7
      oper Op2Eq
      jpz unknown
      pushCon 20
      retAll 1
    unknown:
      pushInt 404
      pushNull
      call0 8
      pushNull
      retAll 1
    end
  end
  function create
    npar 1
    nret 2
    local body 1
    types 1 3
    attrs 1 6 7
    code
      popArg 0
      pushLoc 0
      pushCon 21
      retAll 2
    end
  end
  function secret
    nret 1
    types 1
    attrs 0 12 13
    code
      pushCon 22
      retAll 1
    end
  end
  function base
    nret 1
    types 1
    attrs 0 14
    code
      pushMod 0
      pushCon 23
      call1 9
      retAll 1
    end
  end
  function point
    nret 1
    local p 10
    types 10
    attrs 0 19
    code
      pushLoc 0
      member 0
      pushInt 1
      assF
      pushLoc 0
      member 1
      pushInt 2
      assF
      pushLoc 0
      retAll 1
    end
  end
  function sum
    npar 1
    nret 1
    local p 10
    types 0
    attrs 1 20
    code
      popArg 0
      pushLoc 0
      member 0
      pushLoc 0
      member 1
      oper Op2Pl
      retAll 1
    end
  end
  function xsum
    npar 1
    nret 1
    local p 11
    types 0
    attrs 1 21
    code
      popArg 0
      pushLoc 0
      member 0
      pushLoc 0
      member 1
      oper Op2Pl
      retAll 1
    end
  end
  function echo
    npar 1
    nret 1
    local n 12
    types 13
    attrs 0 23
    code
      popArg 0
      pushLoc 0
      retAll 1
    end
  end
  function pick
    nret 2
    local p 14
    types 14 15
    attrs 0 24
    code
      pushLoc 0
      member 0
      pushInt 1
      assF
      pushLoc 0
      member 1
      pushInt 2
      assF
      pushLoc 0
      pushCon 24
      retAll 2
    end
  end
end
