# xmlhostile: a hostile document loaded, transformed or verified, as the
# environment chooses (HX_MODE load|xslt|verify|stax|staxexpand|decrypt|string|expand, HX_DOC,
# HX_XSL, HX_KEY, HX_TEXT); driven by
# tests/nwx/builtin/xml_hostile_test.cpp and bench/xml/hostile.sh.
#   DEFINE mode STRING, d, x, r xml.DomDocument, t xml.XsltTransformer, s xml.Signature, n, m INTEGER,
#          k xml.CryptoKey, sr xml.StaxReader, e xml.Encryption
#   WHENEVER ERROR CONTINUE
#   LET mode = fgl_getenv("HX_MODE")   LET d = xml.DomDocument.Create()
#   CALL d.load(fgl_getenv("HX_DOC"))
#   DISPLAY "load ", status   DISPLAY d.getErrorsCount(), " ", d.getErrorDescription(1)
#   CASE mode
#   WHEN "xslt"   LET x = xml.DomDocument.Create()   CALL x.load(fgl_getenv("HX_XSL"))
#                 LET t = xml.XsltTransformer.CreateFromDocument(x)   LET r = t.doTransform(d)
#                 DISPLAY "transform ", status   DISPLAY t.getErrorsCount(), " ", t.getErrorDescription(1)
#   WHEN "verify" LET s = xml.Signature.CreateFromNode(d.getDocumentElement())
#                 LET k = xml.CryptoKey.Create("http://www.w3.org/2000/09/xmldsig#rsa-sha1")
#                 CALL k.loadPEM(fgl_getenv("HX_KEY"))   CALL s.setKey(k)
#                 LET m = s.verify(NULL)   LET n = status
#                 DISPLAY "verify ", m   DISPLAY n, " ", err_get(n)
#   WHEN "stax"   LET sr = xml.StaxReader.Create()   CALL sr.readFrom(fgl_getenv("HX_DOC"))
#                 DISPLAY "stax ", status
#   WHEN "staxexpand" LET sr = xml.StaxReader.Create()   CALL sr.setFeature("expand-entity-references", "true")
#                 CALL sr.readFrom(fgl_getenv("HX_DOC"))
#                 WHILE status = 0 AND sr.hasNext()   CALL sr.next()   END WHILE
#                 DISPLAY "stax ", status
#   WHEN "decrypt" LET k = xml.CryptoKey.Create(aes128-cbc)   CALL k.setKey("0123456789abcdef")
#                 LET e = xml.Encryption.Create()   CALL e.setKey(k)
#                 CALL d.getDocumentElement().setAttribute("extra", "1")
#                 CALL e.encryptElement(d.getDocumentElement())   CALL e.decryptElement(d.getDocumentElement())
#                 DISPLAY "decrypt ", status   DISPLAY d.getDocumentElement().getNodeName()
#   WHEN "string" CALL d.loadFromString(fgl_getenv("HX_TEXT"))
#                 DISPLAY "string ", status   DISPLAY d.getErrorsCount(), " ", d.getErrorDescription(1)
#   WHEN "expand" CALL d.setFeature("expand-entity-references", "true")   CALL d.load(fgl_getenv("HX_DOC"))
#                 DISPLAY "expand ", status   DISPLAY d.getErrorsCount(), " ", d.getErrorDescription(1)
#   END CASE
module xmlhostile
  extension xml
  modref "<builtin>"
  modref "xml.DomDocument"
  modref "xml.XsltTransformer"
  modref "xml.Signature"
  modref "xml.DomNode"
  modref "xml.CryptoKey"
  modref "xml.StaxReader"
  modref "xml.Encryption"
  const string "HX_MODE"
  const string "HX_DOC"
  const string "HX_XSL"
  const string "load "
  const string " "
  const string "xslt"
  const string "verify"
  const string "transform "
  const string "verify "
  const string "http://www.w3.org/2000/09/xmldsig#rsa-sha1"
  const string "HX_KEY"
  const string "stax"
  const string "stax "
  const string "decrypt"
  const string "http://www.w3.org/2001/04/xmlenc#aes128-cbc"
  const string "0123456789abcdef"
  const string "extra"
  const string "1"
  const string "decrypt "
  const string "string"
  const string "HX_TEXT"
  const string "string "
  const string "expand"
  const string "expand-entity-references"
  const string "true"
  const string "expand "
  const string "staxexpand"
  type integer
  type string
  type object xml.DomDocument
  type object xml.XsltTransformer
  type object xml.Signature
  type object xml.DomNode
  type object xml.CryptoKey
  type object xml.StaxReader
  type object xml.Encryption
  global status 0
  methodref qbx_getenv 1 1 module 0
  methodref rts_display 1 0 module 0
  methodref Create 0 1 module 1
  methodref load 2 0 module 1
  methodref getErrorsCount 1 1 module 1
  methodref getDocumentElement 1 1 module 1
  methodref CreateFromDocument 1 1 module 2
  methodref doTransform 2 1 module 2
  methodref getErrorsCount 1 1 module 2
  methodref getErrorDescription 2 1 module 2
  methodref CreateFromNode 1 1 module 3
  methodref verify 2 1 module 3
  methodref getErrorDescription 2 1 module 1
  methodref err_get 1 1 module 0
  methodref Create 1 1 module 5
  methodref loadPEM 2 0 module 5
  methodref setKey 2 0 module 3
  methodref Create 0 1 module 6
  methodref readFrom 2 0 module 6
  methodref setKey 2 0 module 5
  methodref Create 0 1 module 7
  methodref setKey 2 0 module 7
  methodref encryptElement 2 0 module 7
  methodref decryptElement 2 0 module 7
  methodref setAttribute 3 0 module 4
  methodref getNodeName 1 1 module 4
  methodref loadFromString 2 0 module 1
  methodref setFeature 3 0 module 1
  methodref setFeature 3 0 module 6
  methodref hasNext 1 1 module 6
  methodref next 1 0 module 6
  function main
    local mode 1
    local d 2
    local x 2
    local r 2
    local t 3
    local s 4
    local n 0
    local m 0
    local k 6
    local sr 7
    local e 8
    code
      pushLoc 0
      pushCon 0
      call1 0
      assF
      pushLoc 1
      call1 2
      assF
      pushLoc 1
      pushCon 1
      call1 0
      call0 3
      pushCon 3
      pushGlb 0
      genList 2
      call0 1
      pushLoc 1
      call1 4
      pushCon 4
      pushLoc 1
      pushInt 1
      call1 12
      genList 3
      call0 1
      pushLoc 0
      pushCon 5
      oper Op2Eq
      jnz xslt
      pushLoc 0
      pushCon 6
      oper Op2Eq
      jnz verify
      pushLoc 0
      pushCon 11
      oper Op2Eq
      jnz stax
      pushLoc 0
      pushCon 13
      oper Op2Eq
      jnz decrypt
      pushLoc 0
      pushCon 19
      oper Op2Eq
      jnz string
      pushLoc 0
      pushCon 22
      oper Op2Eq
      jnz expand
      pushLoc 0
      pushCon 26
      oper Op2Eq
      jnz staxexpand
      ret
    staxexpand:
      pushLoc 9
      call1 17
      assF
      pushLoc 9
      pushCon 23
      pushCon 24
      call0 28
      pushLoc 9
      pushCon 1
      call1 0
      call0 18
    staxloop:
      pushGlb 0
      pushInt 0
      oper Op2Eq
      jpz staxend
      pushLoc 9
      call1 29
      jpz staxend
      pushLoc 9
      call0 30
      goto staxloop
    staxend:
      pushCon 12
      pushGlb 0
      genList 2
      call0 1
      ret
    expand:
      pushLoc 1
      pushCon 23
      pushCon 24
      call0 27
      pushLoc 1
      pushCon 1
      call1 0
      call0 3
      pushCon 25
      pushGlb 0
      genList 2
      call0 1
      pushLoc 1
      call1 4
      pushCon 4
      pushLoc 1
      pushInt 1
      call1 12
      genList 3
      call0 1
      ret
    string:
      pushLoc 1
      pushCon 20
      call1 0
      call0 26
      pushCon 21
      pushGlb 0
      genList 2
      call0 1
      pushLoc 1
      call1 4
      pushCon 4
      pushLoc 1
      pushInt 1
      call1 12
      genList 3
      call0 1
      ret
    decrypt:
      pushLoc 8
      pushCon 14
      call1 14
      assF
      pushLoc 8
      pushCon 15
      call0 19
      pushLoc 10
      call1 20
      assF
      pushLoc 10
      pushLoc 8
      call0 21
      pushLoc 1
      call1 5
      pushCon 16
      pushCon 17
      call0 24
      pushLoc 10
      pushLoc 1
      call1 5
      call0 22
      pushLoc 10
      pushLoc 1
      call1 5
      call0 23
      pushCon 18
      pushGlb 0
      genList 2
      call0 1
      pushLoc 1
      call1 5
      call1 25
      genList 1
      call0 1
      ret
    stax:
      pushLoc 9
      call1 17
      assF
      pushLoc 9
      pushCon 1
      call1 0
      call0 18
      pushCon 12
      pushGlb 0
      genList 2
      call0 1
      ret
    xslt:
      pushLoc 2
      call1 2
      assF
      pushLoc 2
      pushCon 2
      call1 0
      call0 3
      pushLoc 4
      pushLoc 2
      call1 6
      assF
      pushLoc 3
      pushLoc 4
      pushLoc 1
      call1 7
      assF
      pushCon 7
      pushGlb 0
      genList 2
      call0 1
      pushLoc 4
      call1 8
      pushCon 4
      pushLoc 4
      pushInt 1
      call1 9
      genList 3
      call0 1
      ret
    verify:
      pushLoc 5
      pushLoc 1
      call1 5
      call1 10
      assF
      pushLoc 8
      pushCon 9
      call1 14
      assF
      pushLoc 8
      pushCon 10
      call1 0
      call0 15
      pushLoc 5
      pushLoc 8
      call0 16
      pushLoc 7
      pushLoc 5
      pushNull
      call1 11
      assF
      pushLoc 6
      pushGlb 0
      assF
      pushCon 8
      pushLoc 7
      genList 2
      call0 1
      pushLoc 6
      pushCon 4
      pushLoc 6
      call1 13
      genList 3
      call0 1
      ret
    end
    catch 0 2 0 0
  end
end
