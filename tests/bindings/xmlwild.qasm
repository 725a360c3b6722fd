# xmlwild: attribute wildcards, All members and wildcard objects through xml.Serializer,
# on either road (XmlExample.WildcardsStream, XmlExample.WildcardsDom).
#   DEFINE r, back RECORD ATTRIBUTES(xmlattributenamespace="urn:t")
#            w DYNAMIC ARRAY ATTRIBUTES(xmlanyattribute, xmlnamespace="##targetNamespace")
#              OF RECORD ns, name, value STRING END RECORD,
#            n INTEGER
#          END RECORD,
#          a RECORD ATTRIBUTES(xmlall) x, y INTEGER END RECORD,
#          o RECORD n INTEGER, doc xml.DomDocument ATTRIBUTES(xmlany) END RECORD,
#          d xml.DomDocument
#   WHENEVER ERROR CONTINUE
#   LET r.w[1].ns = "urn:t"   LET r.w[1].name = "k"   LET r.w[1].value = "v"   LET r.n = 7
#   LET d = xml.DomDocument.CreateDocument("doc")
#   CALL xml.Serializer.VariableToDom(r, d.getDocumentElement())   DISPLAY d.saveToString()
#   CALL xml.Serializer.DomToVariable(d.getDocumentElement().getFirstChildElement(), back)
#   DISPLAY status, " ", back.w[1].ns, " ", back.w[1].name, "=", back.w[1].value, " ", back.n
#   CALL d.loadFromString("<root><y xmlns=\"urn:d\">2</y><x xmlns=\"urn:d\">1</x></root>")
#   CALL xml.Serializer.DomToVariable(d.getDocumentElement(), a)   DISPLAY status, " ", a.x, " ", a.y
#   LET d = xml.DomDocument.CreateDocument("doc")   LET o.n = 1
#   CALL xml.Serializer.VariableToDom(o, d.getDocumentElement())   DISPLAY status, " ", err_get(status)
module xmlwild
  extension xml
  modref "<builtin>"
  modref "xml.Serializer"
  modref "xml.DomDocument"
  modref "xml.DomNode"
  attribute xmlattributenamespace "urn:t"
  attribute xmlanyattribute ""
  attribute xmlnamespace "##targetNamespace"
  attribute xmlall ""
  attribute xmlany ""
  const string "urn:t"
  const string "k"
  const string "v"
  const string "doc"
  const string " "
  const string "="
  const string "<root><y xmlns=\"urn:d\">2</y><x xmlns=\"urn:d\">1</x></root>"
  type integer
  type string
  type record 1 ns 1 name 1 value
  type array 0 2 attrs 1 2
  type record 3 w 0 n attrs 0
  type record 0 x 0 y attrs 3
  type object xml.DomDocument
  type object xml.DomDocument attrs 4
  type record 0 n 7 doc
  type object xml.DomNode
  global status 0
  methodref rts_display 1 0 module 0
  methodref err_get 1 1 module 0
  methodref CreateDocument 1 1 module 2
  methodref getDocumentElement 1 1 module 2
  methodref VariableToDom 2 0 module 1
  methodref DomToVariable 2 0 module 1
  methodref saveToString 1 1 module 2
  methodref getFirstChildElement 1 1 module 3
  methodref loadFromString 2 0 module 2
  function main
    local r 4
    local back 4
    local a 5
    local o 8
    local d 6
    code
      pushLoc 0
      member 0
      pushInt 1
      arrSub
      member 0
      pushCon 0
      assF
      pushLoc 0
      member 0
      pushInt 1
      arrSub
      member 1
      pushCon 1
      assF
      pushLoc 0
      member 0
      pushInt 1
      arrSub
      member 2
      pushCon 2
      assF
      pushLoc 0
      member 1
      pushInt 7
      assF
      pushLoc 4
      pushCon 3
      call1 2
      assF
      pushLoc 0
      pushLoc 4
      call1 3
      call0 4
      pushLoc 4
      call1 6
      genList 1
      call0 0
      pushLoc 4
      call1 3
      call1 7
      pushLoc 1
      call0 5
      pushGlb 0
      pushCon 4
      pushLoc 1
      member 0
      pushInt 1
      arrSub
      member 0
      pushCon 4
      pushLoc 1
      member 0
      pushInt 1
      arrSub
      member 1
      pushCon 5
      pushLoc 1
      member 0
      pushInt 1
      arrSub
      member 2
      pushCon 4
      pushLoc 1
      member 1
      genList 9
      call0 0
      pushLoc 4
      pushCon 6
      call0 8
      pushLoc 4
      call1 3
      pushLoc 2
      call0 5
      pushGlb 0
      pushCon 4
      pushLoc 2
      member 0
      pushCon 4
      pushLoc 2
      member 1
      genList 5
      call0 0
      pushLoc 4
      pushCon 3
      call1 2
      assF
      pushLoc 3
      member 0
      pushInt 1
      assF
      pushLoc 3
      pushLoc 4
      call1 3
      call0 4
      pushGlb 0
      pushCon 4
      pushGlb 0
      call1 1
      genList 3
      call0 0
      ret
    end
    catch 0 2 0 0
  end
end
