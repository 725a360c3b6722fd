# xmlhtml: a stylesheet applied to a document, the result written by the three
# saves of xml.DomDocument (XH_XSL, XH_DOC, XH_OUT, XH_PIPE); driven by
# xmlhtml_driver.py, which compares what it writes with xsltproc's output.
#   DEFINE s, d, r xml.DomDocument, t xml.XsltTransformer
#   LET s = xml.DomDocument.Create()   CALL s.load(fgl_getenv("XH_XSL"))
#   LET d = xml.DomDocument.Create()   CALL d.load(fgl_getenv("XH_DOC"))
#   LET t = xml.XsltTransformer.CreateFromDocument(s)
#   LET r = t.doTransform(d)
#   DISPLAY "transform ", status
#   IF fgl_getenv("XH_RELOAD") = "1" THEN CALL r.load(fgl_getenv("XH_DOC2")) END IF
#   CALL r.save(fgl_getenv("XH_OUT"))
#   DISPLAY "save ", status
#   CALL r.saveToPipe(fgl_getenv("XH_PIPE"))
#   DISPLAY "pipe ", status
#   DISPLAY r.saveToString()
module xmlhtml
  extension xml
  modref "<builtin>"
  modref "xml.DomDocument"
  modref "xml.XsltTransformer"
  const string "XH_XSL"
  const string "XH_DOC"
  const string "XH_OUT"
  const string "XH_PIPE"
  const string "transform "
  const string "save "
  const string "pipe "
  const string "XH_RELOAD"
  const string "1"
  const string "XH_DOC2"
  type integer
  type string
  type object xml.DomDocument
  type object xml.XsltTransformer
  global status 0
  methodref qbx_getenv 1 1 module 0
  methodref rts_display 1 0 module 0
  methodref Create 0 1 module 1
  methodref load 2 0 module 1
  methodref CreateFromDocument 1 1 module 2
  methodref doTransform 2 1 module 2
  methodref save 2 0 module 1
  methodref saveToPipe 2 0 module 1
  methodref saveToString 1 1 module 1
  function main
    local s 2
    local d 2
    local r 2
    local t 3
    code
      pushLoc 0
      call1 2
      assF
      pushLoc 0
      pushCon 0
      call1 0
      call0 3
      pushLoc 1
      call1 2
      assF
      pushLoc 1
      pushCon 1
      call1 0
      call0 3
      pushLoc 3
      pushLoc 0
      call1 4
      assF
      pushLoc 2
      pushLoc 3
      pushLoc 1
      call1 5
      assF
      pushCon 4
      pushGlb 0
      genList 2
      call0 1
      pushCon 7
      call1 0
      pushCon 8
      oper Op2Eq
      jpz saving
      pushLoc 2
      pushCon 9
      call1 0
      call0 3
    saving:
      pushLoc 2
      pushCon 2
      call1 0
      call0 6
      pushCon 5
      pushGlb 0
      genList 2
      call0 1
      pushLoc 2
      pushCon 3
      call1 0
      call0 7
      pushCon 6
      pushGlb 0
      genList 2
      call0 1
      pushLoc 2
      call1 8
      call0 1
      ret
    end
  end
end
