# restdom: REST operations whose body parameter or result is an
# xml.DomDocument (the DOM road of the REST readers and writers).
#   MAIN
#     DEFINE st INTEGER, ch base.Channel
#     WHENEVER ANY ERROR CONTINUE
#     CALL com.WebServiceEngine.RegisterRestService("restdom", "dom")   DISPLAY "dom ", status
#     CALL com.WebServiceEngine.Start()
#     DISPLAY "port ", qbx_getenv("QBXAPPSERVER")
#     top: LET st = com.WebServiceEngine.ProcessServices(5)   DISPLAY "status ", st
#     WHENEVER ANY ERROR GOTO top
#     LET ch = base.Channel.create()  CALL ch.openFile(qbx_getenv("CALC_STOP"), "r")
#     DISPLAY "stopped"
#   END MAIN
#   FUNCTION echo(d xml.DomDocument) ATTRIBUTES(wspost, wspath="/echo") RETURNS xml.DomDocument
#     DEFINE r xml.DomNode, l xml.DomNodeList
#     LET r = d.getDocumentElement()  LET l = d.selectByXPath("//item", NULL)
#     CALL r.setAttribute("items", l.getCount())  RETURN d
#   FUNCTION none() ATTRIBUTES(wsget, wspath="/none") RETURNS xml.DomDocument
#     DEFINE d xml.DomDocument  RETURN d
#   FUNCTION pair(d xml.DomDocument) ATTRIBUTES(wspost, wspath="/pair") RETURNS (xml.DomDocument, STRING)
#     DEFINE r xml.DomNode  LET r = d.getDocumentElement()  RETURN d, r.getNodeName()
#   FUNCTION tail(d xml.DomDocument) ATTRIBUTES(wspost, wspath="/tail") RETURNS (STRING, xml.DomDocument)
#     DEFINE r xml.DomNode  LET r = d.getDocumentElement()  RETURN r.getNodeName(), d
#   FUNCTION parts(d xml.DomDocument, note STRING) ATTRIBUTES(wspost, wspath="/parts") RETURNS xml.DomDocument
#     DEFINE r xml.DomNode  LET r = d.getDocumentElement()  CALL r.setAttribute("note", note)  RETURN d
module restdom
  extension com
  extension xml
  modref "<builtin>"
  modref "com.WebServiceEngine"
  modref "base.Channel"
  modref "xml.DomDocument"
  modref "xml.DomNode"
  modref "xml.DomNodeList"
  attribute wspost ""
  attribute wsget ""
  attribute wspath "/echo"
  attribute wspath "/none"
  attribute wspath "/pair"
  attribute wspath "/parts"
  attribute wspath "/tail"
  const string "restdom"
  const string "dom"
  const string "dom "
  const string "port "
  const string "QBXAPPSERVER"
  const string "status "
  const string "CALC_STOP"
  const string "r"
  const string "stopped"
  const string "//item"
  const string "items"
  const string "note"
  type integer
  type string
  type object base.Channel
  type object xml.DomDocument
  type object xml.DomNode
  type object xml.DomNodeList
  global status 0
  methodref rts_display 1 0 module 0
  methodref qbx_getenv 1 1 module 0
  methodref RegisterRestService 2 0 module 1
  methodref Start 0 0 module 1
  methodref ProcessServices 1 1 module 1
  methodref create 0 1 module 2
  methodref openFile 3 0 module 2
  methodref getDocumentElement 1 1 module 3
  methodref selectByXPath 3 1 module 3
  methodref setAttribute 3 0 module 4
  methodref getCount 1 1 module 5
  methodref getNodeName 1 1 module 4
  function main
    local st 0
    local ch 2
    code
    regs:
      pushCon 0
      pushCon 1
      call0 2
      pushCon 2
      pushGlb 0
      genList 2
      call0 0
      call0 3
      pushCon 3
      pushCon 4
      call1 1
      genList 2
      call0 0
    top:
      pushLoc 0
      pushInt 5
      call1 4
      assF
      pushCon 5
      pushLoc 0
      genList 2
      call0 0
      pushLoc 1
      call1 5
      assF
    check:
      pushLoc 1
      pushCon 6
      call1 1
      pushCon 7
      call0 6
      pushCon 8
      genList 1
      call0 0
      ret
    end
    catch regs 3 0 0
    catch check 3 3 top
  end
  function echo
    npar 1
    nret 1
    local d 3
    local r 4
    local l 5
    types 3
    attrs 0 2
    code
      popArg 0
      pushLoc 1
      pushLoc 0
      call1 7
      assF
      pushLoc 2
      pushLoc 0
      pushCon 9
      pushNull
      call1 8
      assF
      pushLoc 1
      pushCon 10
      pushLoc 2
      call1 10
      call0 9
      pushLoc 0
      retAll 1
    end
  end
  function none
    nret 1
    local d 3
    types 3
    attrs 1 3
    code
      pushLoc 0
      retAll 1
    end
  end
  function pair
    npar 1
    nret 2
    local d 3
    local r 4
    types 3 1
    attrs 0 4
    code
      popArg 0
      pushLoc 1
      pushLoc 0
      call1 7
      assF
      pushLoc 0
      pushLoc 1
      call1 11
      retAll 2
    end
  end
  function parts
    npar 2
    nret 1
    local d 3
    local note 1
    local r 4
    types 3
    attrs 0 5
    code
      popArg 1
      popArg 0
      pushLoc 2
      pushLoc 0
      call1 7
      assF
      pushLoc 2
      pushCon 11
      pushLoc 1
      call0 9
      pushLoc 0
      retAll 1
    end
  end
  function tail
    npar 1
    nret 2
    local d 3
    local r 4
    types 1 3
    attrs 0 6
    code
      popArg 0
      pushLoc 1
      pushLoc 0
      call1 7
      assF
      pushLoc 1
      call1 11
      pushLoc 0
      retAll 2
    end
  end
end
