# xmlcatalog: a document built node by node, saved to catalog.xml in the
# current folder, loaded again and searched with XPath (extension xml).
#   DEFINE d, e xml.DomDocument, r, n, t xml.DomNode, l xml.DomNodeList
#   LET d = xml.DomDocument.CreateDocument("catalog")   LET r = d.getDocumentElement()
#   LET n = r.appendChildElement("item")   CALL n.setAttribute("sku", "p1")
#   LET t = d.createTextNode("pear")       CALL n.appendChild(t)
#   LET n = r.appendChildElement("item")   CALL n.setAttribute("sku", "p2")
#   LET t = d.createTextNode("fig")        CALL n.appendChild(t)
#   CALL d.setFeature("format-pretty-print", "true")   CALL d.save("catalog.xml")
#   LET e = xml.DomDocument.Create()   CALL e.load("catalog.xml")   DISPLAY e.saveToString()
#   LET l = e.selectByXPath("//item[@sku='p2']", NULL)   DISPLAY l.getCount()
#   LET n = l.getItem(1)   DISPLAY n.toString()
module xmlcatalog
  extension xml
  modref "<builtin>"
  modref "xml.DomDocument"
  modref "xml.DomNodeList"
  modref "xml.DomNode"
  const string "catalog"
  const string "item"
  const string "sku"
  const string "p1"
  const string "pear"
  const string "p2"
  const string "fig"
  const string "format-pretty-print"
  const string "true"
  const string "catalog.xml"
  const string "//item[@sku='p2']"
  type integer
  type string
  type object xml.DomDocument
  type object xml.DomNode
  type object xml.DomNodeList
  methodref rts_display 1 0 module 0
  methodref CreateDocument 1 1 module 1
  methodref getDocumentElement 1 1 module 1
  methodref appendChildElement 2 1 module 3
  methodref setAttribute 3 0 module 3
  methodref createTextNode 2 1 module 1
  methodref appendChild 2 0 module 3
  methodref setFeature 3 0 module 1
  methodref save 2 0 module 1
  methodref Create 0 1 module 1
  methodref load 2 0 module 1
  methodref saveToString 1 1 module 1
  methodref selectByXPath 3 1 module 1
  methodref getCount 1 1 module 2
  methodref getItem 2 1 module 2
  methodref toString 1 1 module 3
  function main
    local d 2
    local e 2
    local r 3
    local n 3
    local t 3
    local l 4
    code
      pushLoc 0
      pushCon 0
      call1 1
      assF
      pushLoc 2
      pushLoc 0
      call1 2
      assF
      pushLoc 3
      pushLoc 2
      pushCon 1
      call1 3
      assF
      pushLoc 3
      pushCon 2
      pushCon 3
      call0 4
      pushLoc 4
      pushLoc 0
      pushCon 4
      call1 5
      assF
      pushLoc 3
      pushLoc 4
      call0 6
      pushLoc 3
      pushLoc 2
      pushCon 1
      call1 3
      assF
      pushLoc 3
      pushCon 2
      pushCon 5
      call0 4
      pushLoc 4
      pushLoc 0
      pushCon 6
      call1 5
      assF
      pushLoc 3
      pushLoc 4
      call0 6
      pushLoc 0
      pushCon 7
      pushCon 8
      call0 7
      pushLoc 0
      pushCon 9
      call0 8
      pushLoc 1
      call1 9
      assF
      pushLoc 1
      pushCon 9
      call0 10
      pushLoc 1
      call1 11
      genList 1
      call0 0
      pushLoc 5
      pushLoc 1
      pushCon 10
      pushNull
      call1 12
      assF
      pushLoc 5
      call1 13
      genList 1
      call0 0
      pushLoc 3
      pushLoc 5
      pushInt 1
      call1 14
      assF
      pushLoc 3
      call1 15
      genList 1
      call0 0
      ret
    end
  end
end
