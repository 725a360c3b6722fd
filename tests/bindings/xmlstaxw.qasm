# xmlstaxw: DEFINE w xml.StaxWriter, d, e xml.DomDocument
#           WHENEVER ERROR CONTINUE
#           LET w = xml.StaxWriter.Create()
#           CALL w.setFeature("smart-ending-elements", "true")
#           CALL w.writeToPipe("cat > staxw.xml")
#           CALL w.startDocument("UTF-8", "1.0", 1)
#           CALL w.startElement("catalog")   CALL w.declareNamespace("p", "urn:p")
#           CALL w.startElementNS("item", "urn:p")   CALL w.attribute("sku", "p1")
#           CALL w.characters("pear & fig")   CALL w.endElement()
#           CALL w.startElement("empty")   CALL w.endElement()
#           CALL w.comment("end")   CALL w.endDocument()   CALL w.close()
#           LET d = xml.DomDocument.Create()   CALL d.load("staxw.xml")   DISPLAY d.saveToString()
#           CALL w.startElement("a")   DISPLAY status          -- -15629: Writer is not started
#           LET e = xml.DomDocument.Create()   CALL w.writeToDocument(e)
#           CALL w.startDocument("UTF-8", "1.0", 1)   CALL w.emptyElement("root")   CALL w.close()
#           DISPLAY e.saveToString()
module xmlstaxw
  extension xml
  modref "<builtin>"
  modref "xml.DomDocument"
  modref "xml.StaxWriter"
  const string "smart-ending-elements"
  const string "true"
  const string "cat > staxw.xml"
  const string "UTF-8"
  const string "1.0"
  const string "catalog"
  const string "p"
  const string "urn:p"
  const string "item"
  const string "sku"
  const string "p1"
  const string "pear & fig"
  const string "empty"
  const string "end"
  const string "staxw.xml"
  const string "root"
  const string "a"
  type integer
  type string
  type object xml.DomDocument
  type object xml.StaxWriter
  global status 0
  methodref rts_display 1 0 module 0
  methodref Create 0 1 module 2
  methodref setFeature 3 0 module 2
  methodref writeToPipe 2 0 module 2
  methodref startDocument 4 0 module 2
  methodref startElement 2 0 module 2
  methodref declareNamespace 3 0 module 2
  methodref startElementNS 3 0 module 2
  methodref attribute 3 0 module 2
  methodref characters 2 0 module 2
  methodref endElement 1 0 module 2
  methodref comment 2 0 module 2
  methodref endDocument 1 0 module 2
  methodref close 1 0 module 2
  methodref Create 0 1 module 1
  methodref load 2 0 module 1
  methodref saveToString 1 1 module 1
  methodref writeToDocument 2 0 module 2
  methodref emptyElement 2 0 module 2
  function main
    local w 3
    local d 2
    local e 2
    code
      pushLoc 0
      call1 1
      assF
      pushLoc 0
      pushCon 0
      pushCon 1
      call0 2
      pushLoc 0
      pushCon 2
      call0 3
      pushLoc 0
      pushCon 3
      pushCon 4
      pushInt 1
      call0 4
      pushLoc 0
      pushCon 5
      call0 5
      pushLoc 0
      pushCon 6
      pushCon 7
      call0 6
      pushLoc 0
      pushCon 8
      pushCon 7
      call0 7
      pushLoc 0
      pushCon 9
      pushCon 10
      call0 8
      pushLoc 0
      pushCon 11
      call0 9
      pushLoc 0
      call0 10
      pushLoc 0
      pushCon 12
      call0 5
      pushLoc 0
      call0 10
      pushLoc 0
      pushCon 13
      call0 11
      pushLoc 0
      call0 12
      pushLoc 0
      call0 13
      pushLoc 1
      call1 14
      assF
      pushLoc 1
      pushCon 14
      call0 15
      pushLoc 1
      call1 16
      genList 1
      call0 0
      pushLoc 0
      pushCon 16
      call0 5
      pushGlb 0
      genList 1
      call0 0
      pushLoc 2
      call1 14
      assF
      pushLoc 0
      pushLoc 2
      call0 17
      pushLoc 0
      pushCon 3
      pushCon 4
      pushInt 1
      call0 4
      pushLoc 0
      pushCon 15
      call0 18
      pushLoc 0
      call0 13
      pushLoc 2
      call1 16
      genList 1
      call0 0
      ret
    end
    catch 0 2 0 0
  end
end
