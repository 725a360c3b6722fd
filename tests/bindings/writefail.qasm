# writefail: one writer of a file, pipe or screen fed COUNT items of 100
#            bytes; every status that is not 0 is noted, then shown.
#   qbxrun writefail.42m KIND TARGET COUNT [ITEM]
#   KIND: report (START REPORT r with the item ITEM: 0 TO FILE TARGET, 1 TO
#         PIPE TARGET, 2 TO PRINTER, 17 TO SCREEN; OUTPUT each item; FINISH),
#         writexml (om.DomNode.writeXml(TARGET)), sax and saxpipe (the node
#         written into om.XmlWriter.createFileWriter/createPipeWriter(TARGET)),
#         save and savepipe (xml.DomDocument.save/saveToPipe(TARGET)), xslt
#         (an identity transform's result saved), stax and staxpipe
#         (xml.StaxWriter.writeTo/writeToPipe(TARGET), an element per item,
#         endDocument, close).
#   WHENEVER ERROR CONTINUE in every function (the lines "catch ..."; a test
#   removes them to see the program stop).
#   Output: "first <item> <status>" (item -1: the final call: FINISH, save,
#   close...), "failed <calls>", "last <status>", "text <err_get(last)>", "end".
module writefail
  extension xml
  modref "<builtin>"
  modref "om.DomDocument"
  modref "om.DomNode"
  modref "om.XmlWriter"
  modref "xml.DomDocument"
  modref "xml.StaxWriter"
  modref "xml.XsltTransformer"
  const string "report"
  const string "writexml"
  const string "sax"
  const string "saxpipe"
  const string "save"
  const string "savepipe"
  const string "xslt"
  const string "stax"
  const string "staxpipe"
  const string "root"
  const string "item"
  const string "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopq"
  const string "first "
  const string " "
  const string "failed "
  const string "last "
  const string "text "
  const string "end"
  const string "UTF-8"
  const string "1.0"
  const string "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'><xsl:template match='/'><xsl:copy-of select='.'/></xsl:template></xsl:stylesheet>"
  type integer
  type string
  type object om.DomDocument
  type object om.DomNode
  type object om.SaxDocumentHandler
  type object xml.DomDocument
  type object xml.StaxWriter
  type object xml.XsltTransformer
  type object base.Report
  global status 0
  modvar rep 8
  modvar idx 0
  modvar firstIdx 0
  modvar firstSt 0
  modvar fails 0
  modvar lastBad 0
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref rts_forInit 4 0 module 0
  methodref err_get 1 1 module 0
  methodref rts_reportSelect 1 0 module 0
  methodref rts_reportRegisterParameter 1 0 module 0
  methodref rts_reportPrint 1 0 module 0
  methodref rts_reportFlush 0 0 module 0
  methodref r 0 0
  methodref note 1 0
  methodref create 1 1 module 1
  methodref getDocumentElement 1 1 module 1
  methodref createChild 2 1 module 2
  methodref createChars 2 1 module 1
  methodref appendChild 2 0 module 2
  methodref writeXml 2 0 module 2
  methodref createFileWriter 1 1 module 3
  methodref createPipeWriter 1 1 module 3
  methodref write 2 0 module 2
  methodref toString 1 1 module 2
  methodref Create 0 1 module 4
  methodref loadFromString 2 0 module 4
  methodref save 2 0 module 4
  methodref saveToPipe 2 0 module 4
  methodref Create 0 1 module 5
  methodref writeTo 2 0 module 5
  methodref writeToPipe 2 0 module 5
  methodref startDocument 4 0 module 5
  methodref startElement 2 0 module 5
  methodref characters 2 0 module 5
  methodref endElement 1 0 module 5
  methodref endDocument 1 0 module 5
  methodref close 1 0 module 5
  methodref CreateFromDocument 1 1 module 6
  methodref doTransform 2 1 module 6
  methodref tree 2 1
  methodref runReport 3 0
  methodref runStax 3 0
  function main
    local kind 1
    local target 1
    local n 0
    local d 2
    local root 3
    local w 4
    local x 5
    local s 5
    local t 7
    local i 0
    code
    start:
      pushLoc 0
      pushInt 1
      call1 1
      assF
      pushLoc 1
      pushInt 2
      call1 1
      assF
      pushLoc 2
      pushInt 3
      call1 1
      assF
      pushLoc 0
      pushCon 0
      oper Op2Eq
      jpz notreport
      pushLoc 1
      pushLoc 2
      pushInt 4
      call1 1
      call0 36
      goto show
    notreport:
      pushLoc 0
      pushCon 7
      oper Op2Eq
      jpz notstax
      pushLoc 1
      pushLoc 2
      pushInt 0
      call0 37
      goto show
    notstax:
      pushLoc 0
      pushCon 8
      oper Op2Eq
      jpz notstaxpipe
      pushLoc 1
      pushLoc 2
      pushInt 1
      call0 37
      goto show
    notstaxpipe:
      # The other kinds write a document of n items.
      pushLoc 3
      pushCon 9
      call1 10
      assF
      pushLoc 4
      pushLoc 3
      pushLoc 2
      call1 35
      assF
      pushMod 1
      pushInt -1
      assF
      pushLoc 0
      pushCon 1
      oper Op2Eq
      jpz notwritexml
      pushLoc 4
      pushLoc 1
      call0 15
      pushGlb 0
      call0 9
      goto show
    notwritexml:
      pushLoc 0
      pushCon 2
      oper Op2Eq
      jpz notsax
      pushLoc 5
      pushLoc 1
      call1 16
      assF
      goto saxwrite
    notsax:
      pushLoc 0
      pushCon 3
      oper Op2Eq
      jpz notsaxpipe
      pushLoc 5
      pushLoc 1
      call1 17
      assF
    saxwrite:
      pushLoc 4
      pushLoc 5
      call0 18
      pushGlb 0
      call0 9
      goto show
    notsaxpipe:
      pushLoc 6
      call1 20
      assF
      pushLoc 6
      pushLoc 4
      call1 19
      call0 21
      pushLoc 0
      pushCon 4
      oper Op2Eq
      jpz notsave
      pushLoc 6
      pushLoc 1
      call0 22
      pushGlb 0
      call0 9
      goto show
    notsave:
      pushLoc 0
      pushCon 5
      oper Op2Eq
      jpz notsavepipe
      pushLoc 6
      pushLoc 1
      call0 23
      pushGlb 0
      call0 9
      goto show
    notsavepipe:
      # xslt: the result of an identity transform saved.
      pushLoc 7
      call1 20
      assF
      pushLoc 7
      pushCon 20
      call0 21
      pushLoc 8
      pushLoc 7
      call1 33
      assF
      pushLoc 7
      pushLoc 8
      pushLoc 6
      call1 34
      assF
      pushLoc 7
      pushLoc 1
      call0 22
      pushGlb 0
      call0 9
    show:
      pushCon 12
      pushMod 2
      pushCon 13
      pushMod 3
      genList 4
      call0 0
      pushCon 14
      pushMod 4
      genList 2
      call0 0
      pushCon 15
      pushMod 5
      genList 2
      call0 0
      pushMod 5
      jpz done
      pushCon 16
      pushMod 5
      call1 3
      genList 2
      call0 0
    done:
      pushCon 17
      genList 1
      call0 0
      ret
    end
    catch start 2 0 0
  end
  # note(st): counts a status that is not 0; the first one with its item.
  function note
    npar 1
    local st 0
    code
      popArg 0
      pushLoc 0
      jpz ok
      pushMod 4
      pushMod 4
      pushInt 1
      oper Op2Pl
      assF
      pushMod 5
      pushLoc 0
      assF
      pushMod 3
      jnz ok
      pushMod 3
      pushLoc 0
      assF
      pushMod 2
      pushMod 1
      assF
    ok:
      ret
    end
  end
  # tree(d, n): the document element of d with n items of 100 bytes.
  function tree
    npar 2
    nret 1
    local d 2
    local n 0
    local root 3
    local c 3
    local i 0
    code
      popArg 1
      popArg 0
      pushLoc 2
      pushLoc 0
      call1 11
      assF
      pushLoc 4
      pushInt 1
      pushInt 1
      pushLoc 1
      call0 2
      jpc built
    grow:
      pushLoc 3
      pushLoc 2
      pushCon 10
      call1 12
      assF
      pushLoc 3
      pushLoc 0
      pushCon 11
      call1 13
      call0 14
      pushLoc 4
      pushInt 1
      pushLoc 1
      oper OpForStep
      jnc grow
    built:
      pushLoc 2
      retAll 1
    end
  end
  # runReport(target, n, item): START REPORT r with the item, OUTPUT n rows, FINISH.
  function runReport
    npar 3
    local target 1
    local n 0
    local item 0
    local i 0
    code
    start:
      popArg 2
      popArg 1
      popArg 0
      pushInt 2
      pushInt 7
      pushInt 1
      pushInt 3
      pushInt 0
      pushLoc 2
      pushLoc 0
      callRep 8 7
      pushGlb 0
      call0 9
      pushLoc 3
      pushInt 1
      pushInt 1
      pushLoc 1
      call0 2
      jpc finish
    row:
      pushMod 1
      pushLoc 3
      assF
      pushInt 0
      pushCon 11
      callRep 8 2
      pushGlb 0
      call0 9
      pushLoc 3
      pushInt 1
      pushLoc 1
      oper OpForStep
      jnc row
    finish:
      pushMod 1
      pushInt -1
      assF
      pushInt 1
      callRep 8 1
      pushGlb 0
      call0 9
      ret
    end
    catch start 2 0 0
  end
  # runStax(target, n, pipe): a document of n items through xml.StaxWriter.
  function runStax
    npar 3
    local target 1
    local n 0
    local pipe 0
    local w 6
    local i 0
    code
    start:
      popArg 2
      popArg 1
      popArg 0
      pushLoc 3
      call1 24
      assF
      pushLoc 2
      jnz topipe
      pushLoc 3
      pushLoc 0
      call0 25
      goto aimed
    topipe:
      pushLoc 3
      pushLoc 0
      call0 26
    aimed:
      pushGlb 0
      call0 9
      pushLoc 3
      pushCon 18
      pushCon 19
      pushInt 1
      call0 27
      pushLoc 3
      pushCon 9
      call0 28
      pushLoc 4
      pushInt 1
      pushInt 1
      pushLoc 1
      call0 2
      jpc ended
    item:
      pushMod 1
      pushLoc 4
      assF
      pushLoc 3
      pushCon 10
      call0 28
      pushGlb 0
      call0 9
      pushLoc 3
      pushCon 11
      call0 29
      pushGlb 0
      call0 9
      pushLoc 3
      call0 30
      pushGlb 0
      call0 9
      pushLoc 4
      pushInt 1
      pushLoc 1
      oper OpForStep
      jnc item
    ended:
      pushMod 1
      pushInt -1
      assF
      pushLoc 3
      call0 30
      pushLoc 3
      call0 31
      pushGlb 0
      call0 9
      pushLoc 3
      call0 32
      pushGlb 0
      call0 9
      ret
    end
    catch start 2 0 0
  end
  # REPORT r(line STRING)  FORMAT ON EVERY ROW PRINT line
  report r
    local line 1
    code
      pushMod 0
      call0 4
      repSetOp
      jpe 9 ev9
      jpe 15 ev15
      ret
    ev9:
      pushLoc 0
      genList 1
      call0 5
      ret
    ev15:
      pushLoc 0
      call0 6
      call0 7
      ret
    end
  end
end
