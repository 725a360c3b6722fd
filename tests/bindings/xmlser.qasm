# xmlser: DEFINE r RECORD ATTRIBUTES(xmlname="order") customer STRING, qty DYNAMIC ARRAY OF INTEGER END RECORD
#         LET r.customer = "Ann & Bob"   LET r.qty[1] = 3   LET r.qty[2] = 5
#         LET d = xml.DomDocument.CreateDocument("doc")
#         CALL xml.Serializer.VariableToDom(r, d.getDocumentElement())
#         LET w = xml.StaxWriter.Create()   CALL w.writeTo("order.xml")
#         CALL w.startDocument("UTF-8", "1.0", 1)
#         CALL xml.Serializer.DomToStax(d.getDocumentElement(), w)
#         CALL w.endDocument()   CALL w.close()
#         LET s = xml.DomDocument.Create()   CALL s.loadFromString(STYLESHEET)
#         LET t = xml.XsltTransformer.CreateFromDocument(s)
#         CALL t.setParameter("title", "'Order list'")
#         LET e = xml.DomDocument.Create()   CALL e.load("order.xml")
#         DISPLAY e.saveToString()
#         DISPLAY t.doTransform(e).saveToString()
module xmlser
  extension xml
  modref "<builtin>"
  modref "xml.Serializer"
  modref "xml.DomDocument"
  modref "xml.StaxWriter"
  modref "xml.XsltTransformer"
  attribute xmlname order
  const string "Ann & Bob"
  const string "doc"
  const string "order.xml"
  const string "UTF-8"
  const string "1.0"
  const string "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output omit-xml-declaration=\"yes\"/><xsl:param name=\"title\"/><xsl:template match=\"/\"><summary title=\"{$title}\" customer=\"{doc/order/customer}\"><xsl:for-each select=\"doc/order/qty/element\"><q><xsl:value-of select=\". * 2\"/></q></xsl:for-each></summary></xsl:template></xsl:stylesheet>"
  const string "title"
  const string "'Order list'"
  type integer
  type string
  type array 0 0
  type record 1 customer 2 qty attrs 0
  type object xml.DomDocument
  type object xml.StaxWriter
  type object xml.XsltTransformer
  methodref rts_display 1 0 module 0
  methodref CreateDocument 1 1 module 2
  methodref getDocumentElement 1 1 module 2
  methodref VariableToDom 2 0 module 1
  methodref Create 0 1 module 3
  methodref writeTo 2 0 module 3
  methodref startDocument 4 0 module 3
  methodref DomToStax 2 0 module 1
  methodref endDocument 1 0 module 3
  methodref close 1 0 module 3
  methodref Create 0 1 module 2
  methodref loadFromString 2 0 module 2
  methodref load 2 0 module 2
  methodref CreateFromDocument 1 1 module 4
  methodref setParameter 3 0 module 4
  methodref doTransform 2 1 module 4
  methodref saveToString 1 1 module 2
  function main
    local r 3
    local d 4
    local w 5
    local s 4
    local t 6
    local e 4
    code
      pushLoc 0
      member 0
      pushCon 0
      assF
      pushLoc 0
      member 1
      pushInt 1
      arrSub
      pushInt 3
      assF
      pushLoc 0
      member 1
      pushInt 2
      arrSub
      pushInt 5
      assF
      pushLoc 1
      pushCon 1
      call1 1
      assF
      pushLoc 0
      pushLoc 1
      call1 2
      call0 3
      pushLoc 2
      call1 4
      assF
      pushLoc 2
      pushCon 2
      call0 5
      pushLoc 2
      pushCon 3
      pushCon 4
      pushInt 1
      call0 6
      pushLoc 1
      call1 2
      pushLoc 2
      call0 7
      pushLoc 2
      call0 8
      pushLoc 2
      call0 9
      pushLoc 3
      call1 10
      assF
      pushLoc 3
      pushCon 5
      call0 11
      pushLoc 4
      pushLoc 3
      call1 13
      assF
      pushLoc 4
      pushCon 6
      pushCon 7
      call0 14
      pushLoc 5
      call1 10
      assF
      pushLoc 5
      pushCon 2
      call0 12
      pushLoc 5
      call1 16
      genList 1
      call0 0
      pushLoc 4
      pushLoc 5
      call1 15
      call1 16
      genList 1
      call0 0
      ret
    end
  end
end
