# xmldom: DEFINE d, e xml.DomDocument, n xml.DomNode, l xml.DomNodeList, s STRING
#         WHENEVER ERROR CONTINUE
#         LET d = xml.DomDocument.Create()
#         CALL d.setFeature("format-pretty-print", "true")
#         LET n = d.createNode("<catalog><item sku='p1'>pear</item><item sku='p2'>fig</item></catalog>")
#         CALL d.appendDocumentNode(n)
#         LET n = d.createComment("stock")                 CALL d.prependDocumentNode(n)
#         LET n = d.createProcessingInstruction("app", "v=1")   CALL d.appendDocumentNode(n)
#         LET s = d.saveToString()   DISPLAY s
#         LET e = xml.DomDocument.Create()   CALL e.loadFromString(s)
#         DISPLAY e.getDocumentNodesCount(), e.getErrorsCount()
#         LET l = e.selectByXPath("//item[@sku='p2']", NULL)       DISPLAY status
#         DISPLAY l.getCount()
#         LET l = e.selectByXPath("//item", NULL)   DISPLAY l.getCount()
#         LET n = l.getItem(1)   DISPLAY n.toString()
#         LET n = l.getItem(2)   DISPLAY n.toString()
#         LET l = e.selectByXPath("//item[@sku='p2']", "x")        DISPLAY status
#         LET n = d.createElement("second")   CALL e.appendDocumentNode(n)   DISPLAY status
#         LET s = e.saveToString()   DISPLAY s
module xmldom
  extension xml
  modref "<builtin>"
  modref "xml.DomDocument"
  modref "xml.DomNodeList"
  modref "xml.DomNode"
  const string "format-pretty-print"
  const string "true"
  const string "<catalog><item sku='p1'>pear</item><item sku='p2'>fig</item></catalog>"
  const string "stock"
  const string "app"
  const string "v=1"
  const string "//item[@sku='p2']"
  const string "x"
  const string "second"
  const string "//item"
  type integer
  type string
  type object xml.DomDocument
  type object xml.DomNode
  type object xml.DomNodeList
  global status 0
  methodref rts_display 1 0 module 0
  methodref Create 0 1 module 1
  methodref setFeature 3 0 module 1
  methodref createNode 2 1 module 1
  methodref appendDocumentNode 2 0 module 1
  methodref createComment 2 1 module 1
  methodref prependDocumentNode 2 0 module 1
  methodref createProcessingInstruction 3 1 module 1
  methodref saveToString 1 1 module 1
  methodref loadFromString 2 0 module 1
  methodref getDocumentNodesCount 1 1 module 1
  methodref getErrorsCount 1 1 module 1
  methodref selectByXPath 3 1 module 1
  methodref createElement 2 1 module 1
  methodref getCount 1 1 module 2
  methodref getItem 2 1 module 2
  methodref toString 1 1 module 3
  function main
    local d 2
    local e 2
    local n 3
    local l 4
    local s 1
    code
      pushLoc 0
      call1 1
      assF
      pushLoc 0
      pushCon 0
      pushCon 1
      call0 2
      pushLoc 2
      pushLoc 0
      pushCon 2
      call1 3
      assF
      pushLoc 0
      pushLoc 2
      call0 4
      pushLoc 2
      pushLoc 0
      pushCon 3
      call1 5
      assF
      pushLoc 0
      pushLoc 2
      call0 6
      pushLoc 2
      pushLoc 0
      pushCon 4
      pushCon 5
      call1 7
      assF
      pushLoc 0
      pushLoc 2
      call0 4
      pushLoc 4
      pushLoc 0
      call1 8
      assF
      pushLoc 4
      genList 1
      call0 0
      pushLoc 1
      call1 1
      assF
      pushLoc 1
      pushLoc 4
      call0 9
      pushLoc 1
      call1 10
      pushLoc 1
      call1 11
      genList 2
      call0 0
      pushLoc 3
      pushLoc 1
      pushCon 6
      pushNull
      call1 12
      assF
      pushGlb 0
      genList 1
      call0 0
      pushLoc 3
      call1 14
      genList 1
      call0 0
      pushLoc 3
      pushLoc 1
      pushCon 9
      pushNull
      call1 12
      assF
      pushLoc 3
      call1 14
      genList 1
      call0 0
      pushLoc 2
      pushLoc 3
      pushInt 1
      call1 15
      assF
      pushLoc 2
      call1 16
      genList 1
      call0 0
      pushLoc 2
      pushLoc 3
      pushInt 2
      call1 15
      assF
      pushLoc 2
      call1 16
      genList 1
      call0 0
      pushLoc 3
      pushLoc 1
      pushCon 6
      pushCon 7
      call1 12
      assF
      pushGlb 0
      genList 1
      call0 0
      pushLoc 2
      pushLoc 0
      pushCon 8
      call1 13
      assF
      pushLoc 1
      pushLoc 2
      call0 4
      pushGlb 0
      genList 1
      call0 0
      pushLoc 4
      pushLoc 1
      call1 8
      assF
      pushLoc 4
      genList 1
      call0 0
      ret
    end
    catch 0 2 0 0
  end
end
