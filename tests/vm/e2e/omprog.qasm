# omprog: a document built, written twice, read back by the pull reader and
# through a handler module named on the command line.
#   DEFINE d om.DomDocument, r, n om.DomNode, w, h om.SaxDocumentHandler,
#          x om.XmlReader, e STRING
#   LET d = om.DomDocument.create("list")
#   LET r = d.getDocumentElement()
#   LET n = r.createChild("item")  CALL n.setAttribute("id", "1")
#   CALL n.appendChild(d.createChars("one & two"))
#   LET n = r.createChild("item")  CALL n.setAttribute("id", "2")
#   CALL r.writeXml(arg_val(1))
#   LET w = om.XmlWriter.createFileWriter(arg_val(2))  CALL r.write(w)
#   LET x = om.XmlReader.createFileReader(arg_val(1))
#   WHILE (e := x.read()) IS NOT NULL  DISPLAY "event ", e, ":", x.getTagName()  END WHILE
#   LET h = om.SaxDocumentHandler.createForName(arg_val(3))
#   CALL h.readXmlFile(arg_val(2))
module omprog
  modref "<builtin>"
  modref "om.DomDocument"
  modref "om.DomNode"
  modref "om.XmlWriter"
  modref "om.XmlReader"
  modref "om.SaxDocumentHandler"
  const string "list"
  const string "item"
  const string "id"
  const string "1"
  const string "one & two"
  const string "2"
  const string ":"
  const string "event "
  type string
  type object "om.DomDocument"
  type object "om.DomNode"
  type object "om.SaxDocumentHandler"
  type object "om.XmlReader"
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref create 1 1 module 1
  methodref getDocumentElement 1 1 module 1
  methodref createChild 2 1 module 2
  methodref setAttribute 3 0 module 2
  methodref appendChild 2 0 module 2
  methodref createChars 2 1 module 1
  methodref writeXml 2 0 module 2
  methodref createFileWriter 1 1 module 3
  methodref write 2 0 module 2
  methodref createFileReader 1 1 module 4
  methodref read 1 1 module 4
  methodref getTagName 1 1 module 4
  methodref createForName 1 1 module 5
  methodref readXmlFile 2 0 module 5
  function main
    local d 1
    local r 2
    local n 2
    local w 3
    local x 4
    local e 0
    local h 3
    code
      .line 1
      pushLoc 0
      pushCon 0
      call1 2
      assF
      .line 2
      pushLoc 1
      pushLoc 0
      call1 3
      assF
      .line 3
      pushLoc 2
      pushLoc 1
      pushCon 1
      call1 4
      assF
      pushLoc 2
      pushCon 2
      pushCon 3
      call0 5
      .line 4
      pushLoc 2
      pushLoc 0
      pushCon 4
      call1 7
      call0 6
      .line 5
      pushLoc 2
      pushLoc 1
      pushCon 1
      call1 4
      assF
      pushLoc 2
      pushCon 2
      pushCon 5
      call0 5
      .line 6
      pushLoc 1
      pushInt 1
      call1 1
      call0 8
      .line 7
      pushLoc 3
      pushInt 2
      call1 1
      call1 9
      assF
      pushLoc 1
      pushLoc 3
      call0 10
      .line 8
      pushLoc 4
      pushInt 1
      call1 1
      call1 11
      assF
    events:
      .line 9
      pushLoc 5
      pushLoc 4
      call1 12
      assF
      pushLoc 5
      oper Op1IsNull
      jnz done
      pushCon 7
      pushLoc 5
      pushCon 6
      pushLoc 4
      call1 13
      genList 4
      call0 0
      goto events
    done:
      .line 10
      pushLoc 6
      pushInt 3
      call1 1
      call1 14
      assF
      .line 11
      pushLoc 6
      pushInt 2
      call1 1
      call0 15
      ret
    end
  end
end
