# xmlwalk: DEFINE d xml.DomDocument, r xml.DomNode, l xml.DomNodeList
#          LET d = xml.DomDocument.Create()
#          CALL d.loadFromString("<library xmlns='urn:lib' ...</library>")
#          LET r = d.getDocumentElement()
#          CALL walk(r, 0)
#          DISPLAY r.getAttribute("version"), " ", r.lookupNamespaceURI("m"), " ", r.lookupPrefix("urn:meta")
#          LET l = r.getElementsByTagNameNS("*", "urn:lib")   DISPLAY l.getCount()
#          LET r = l.getItem(2)   DISPLAY r.toString()
#
#          FUNCTION walk(n xml.DomNode, depth INTEGER)
#            WHILE n IS NOT NULL
#              DISPLAY (depth * 2) SPACES, n.getNodeType(), " ", n.getNodeName(), " ", n.getNodeValue()
#              CALL walk(n.getFirstChild(), depth + 1)
#              LET n = n.getNextSibling()
#            END WHILE
#          END FUNCTION
module xmlwalk
  extension xml
  modref "<builtin>"
  modref "xml.DomDocument"
  modref "xml.DomNode"
  modref "xml.DomNodeList"
  const string "<library xmlns='urn:lib' xmlns:m='urn:meta' version='2'><m:note>kept</m:note><book id='b1'><title>Pears</title><![CDATA[<raw>]]></book><!--end--><?app go?></library>"
  const string " "
  const string "version"
  const string "m"
  const string "urn:meta"
  const string "*"
  const string "urn:lib"
  type integer
  type string
  type object xml.DomDocument
  type object xml.DomNode
  type object xml.DomNodeList
  methodref rts_display 1 0 module 0
  methodref Create 0 1 module 1
  methodref loadFromString 2 0 module 1
  methodref getDocumentElement 1 1 module 1
  methodref walk 2 0
  methodref getNodeType 1 1 module 2
  methodref getNodeName 1 1 module 2
  methodref getNodeValue 1 1 module 2
  methodref getFirstChild 1 1 module 2
  methodref getNextSibling 1 1 module 2
  methodref getAttribute 2 1 module 2
  methodref lookupNamespaceURI 2 1 module 2
  methodref lookupPrefix 2 1 module 2
  methodref getElementsByTagNameNS 3 1 module 2
  methodref getCount 1 1 module 3
  methodref getItem 2 1 module 3
  methodref toString 1 1 module 2
  function main
    local d 2
    local r 3
    local l 4
    code
      pushLoc 0
      call1 1
      assF
      pushLoc 0
      pushCon 0
      call0 2
      pushLoc 1
      pushLoc 0
      call1 3
      assF
      pushLoc 1
      pushInt 0
      call0 4
      pushLoc 1
      pushCon 2
      call1 10
      pushCon 1
      pushLoc 1
      pushCon 3
      call1 11
      pushCon 1
      pushLoc 1
      pushCon 4
      call1 12
      genList 5
      call0 0
      pushLoc 2
      pushLoc 1
      pushCon 5
      pushCon 6
      call1 13
      assF
      pushLoc 2
      call1 14
      genList 1
      call0 0
      pushLoc 1
      pushLoc 2
      pushInt 2
      call1 15
      assF
      pushLoc 1
      call1 16
      genList 1
      call0 0
      ret
    end
  end
  function walk
    npar 2
    local n 3
    local depth 0
    code
      popArg 1
      popArg 0
    top:
      pushLoc 0
      oper Op1IsNull
      jnz done
      pushLoc 1
      pushInt 2
      oper Op2Mu
      oper Op1Spaces
      pushLoc 0
      call1 5
      pushCon 1
      pushLoc 0
      call1 6
      pushCon 1
      pushLoc 0
      call1 7
      genList 6
      call0 0
      pushLoc 0
      call1 8
      pushLoc 1
      pushInt 1
      oper Op2Pl
      call0 4
      pushLoc 0
      pushLoc 0
      call1 9
      assF
      goto top
    done:
      ret
    end
  end
end
