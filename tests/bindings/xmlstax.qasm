# xmlstax: DEFINE d xml.DomDocument, r xml.StaxReader
#          WHENEVER ERROR CONTINUE
#          LET d = xml.DomDocument.Create()
#          CALL d.loadFromString("<catalog xmlns:p='urn:p'>...</catalog>")   CALL d.save("catalog.xml")
#          LET r = xml.StaxReader.Create()   CALL r.readFrom("catalog.xml")
#          WHILE r.hasNext()
#            DISPLAY r.getEventType(), " ", r.getName(), " ", r.getText()
#            CALL r.next()
#          END WHILE
#          DISPLAY r.getEventType()
#          CALL r.next()   DISPLAY status                -- End of stream: -15630
#          CALL r.close()  CALL r.readFromDocument(d)
#          CALL r.nextTag()  CALL r.nextTag()
#          DISPLAY r.getName(), " ", r.getNamespace(), " ", r.getAttributeValue(1), " ", r.lookupPrefix("urn:p")
#          CALL r.nextSibling()   DISPLAY r.getName(), " ", r.isEmptyElement()
module xmlstax
  extension xml
  modref "<builtin>"
  modref "xml.DomDocument"
  modref "xml.StaxReader"
  const string "<catalog xmlns:p='urn:p'><!--stock--><item sku='p1'>pear</item><p:item sku='p2'>fig &amp; <![CDATA[<date>]]></p:item><?app v=1?><empty/></catalog>"
  const string "catalog.xml"
  const string " "
  const string "urn:p"
  type integer
  type string
  type object xml.DomDocument
  type object xml.StaxReader
  global status 0
  methodref rts_display 1 0 module 0
  methodref Create 0 1 module 1
  methodref loadFromString 2 0 module 1
  methodref save 2 0 module 1
  methodref Create 0 1 module 2
  methodref readFrom 2 0 module 2
  methodref hasNext 1 1 module 2
  methodref getEventType 1 1 module 2
  methodref getName 1 1 module 2
  methodref getText 1 1 module 2
  methodref next 1 0 module 2
  methodref close 1 0 module 2
  methodref readFromDocument 2 0 module 2
  methodref nextTag 1 0 module 2
  methodref getNamespace 1 1 module 2
  methodref getAttributeValue 2 1 module 2
  methodref lookupPrefix 2 1 module 2
  methodref nextSibling 1 0 module 2
  methodref isEmptyElement 1 1 module 2
  function main
    local d 2
    local r 3
    code
      pushLoc 0
      call1 1
      assF
      pushLoc 0
      pushCon 0
      call0 2
      pushLoc 0
      pushCon 1
      call0 3
      pushLoc 1
      call1 4
      assF
      pushLoc 1
      pushCon 1
      call0 5
    top:
      pushLoc 1
      call1 6
      jpz done
      pushLoc 1
      call1 7
      pushCon 2
      pushLoc 1
      call1 8
      pushCon 2
      pushLoc 1
      call1 9
      genList 5
      call0 0
      pushLoc 1
      call0 10
      goto top
    done:
      pushLoc 1
      call1 7
      genList 1
      call0 0
      pushLoc 1
      call0 10
      pushGlb 0
      genList 1
      call0 0
      pushLoc 1
      call0 11
      pushLoc 1
      pushLoc 0
      call0 12
      pushLoc 1
      call0 13
      pushLoc 1
      call0 13
      pushLoc 1
      call1 8
      pushCon 2
      pushLoc 1
      call1 14
      pushCon 2
      pushLoc 1
      pushInt 1
      call1 15
      pushCon 2
      pushLoc 1
      pushCon 3
      call1 16
      genList 7
      call0 0
      pushLoc 1
      call0 17
      pushLoc 1
      call1 8
      pushCon 2
      pushLoc 1
      call1 18
      genList 3
      call0 0
      ret
    end
    catch 0 2 0 0
  end
end
