# xmlxhtml: DEFINE d xml.DomDocument, r xml.StaxReader
#           LET d = xml.DomDocument.Create()
#           CALL d.loadFromString("<!DOCTYPE html PUBLIC ...><html ...><p>a&nbsp;b</p>...")   CALL d.save("page.xhtml")
#           LET r = xml.StaxReader.Create()   CALL r.readFrom("page.xhtml")
#           WHILE r.hasNext()
#             DISPLAY r.getEventType(), " ", r.getName(), " ", r.getText()
#             CALL r.next()
#           END WHILE
#           DISPLAY r.getEventType()
# An XHTML page with its public DOCTYPE (the external subset is not read)
# and an entity that subset declares: the tree and the StAX reader keep the reference.
module xmlxhtml
  extension xml
  modref "<builtin>"
  modref "xml.DomDocument"
  modref "xml.StaxReader"
  const string "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body><p>a&nbsp;b</p></body></html>"
  const string "page.xhtml"
  const string " "
  type integer
  type string
  type object xml.DomDocument
  type object xml.StaxReader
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
      ret
    end
  end
end
