# xmlsig: DEFINE d, sd xml.DomDocument, root, item, card, enc, sroot xml.DomNode, k, a xml.CryptoKey,
#                s, t xml.Signature, e xml.Encryption
#         LET d = xml.DomDocument.Create()   CALL d.loadFromString("<order>...</order>")
#         LET root = d.getDocumentElement()  LET item = root.getFirstChildElement()  LET card = root.getLastChildElement()
#         LET k = xml.CryptoKey.Create(rsa-sha256)   CALL k.loadPEM("signer")      -- profile: xml.signer.key
#         LET s = xml.Signature.Create()   CALL s.setCanonicalization(exclusive C14N)
#         DISPLAY s.createObject()   CALL s.setObjectId(1, "data")   CALL s.appendObjectData(1, item)
#         DISPLAY s.createReference("#data", sha256)
#         CALL s.setKey(k)   CALL s.compute(NULL)   DISPLAY s.getType(), " ", s.getSignatureMethod()
#         LET sd = s.getDocument()   LET sroot = sd.getDocumentElement()
#         LET t = xml.Signature.CreateFromNode(sroot)   CALL t.setKey(k)   DISPLAY t.verify(NULL)
#         LET a = xml.CryptoKey.Create(aes128-cbc)   CALL a.setKey("0123456789abcdef")
#         LET e = xml.Encryption.Create()   CALL e.setKey(a)   CALL e.encryptElement(card)
#         LET enc = root.getLastChildElement()   DISPLAY enc.getNodeName()
#         CALL e.decryptElement(enc)   DISPLAY d.saveToString()
module xmlsig
  extension xml
  extension security
  modref "<builtin>"
  modref "xml.DomDocument"
  modref "xml.DomNode"
  modref "xml.CryptoKey"
  modref "xml.Signature"
  modref "xml.Encryption"
  const string "<order><item sku='p1'>pear</item><card>4111 1111</card></order>"
  const string "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"
  const string "signer"
  const string "http://www.w3.org/2001/10/xml-exc-c14n#"
  const string "data"
  const string "#data"
  const string "http://www.w3.org/2001/04/xmlenc#sha256"
  const string " "
  const string "http://www.w3.org/2001/04/xmlenc#aes128-cbc"
  const string "0123456789abcdef"
  type integer
  type string
  type object xml.DomDocument
  type object xml.DomNode
  type object xml.CryptoKey
  type object xml.Signature
  type object xml.Encryption
  methodref rts_display 1 0 module 0
  methodref Create 0 1 module 1
  methodref loadFromString 2 0 module 1
  methodref getDocumentElement 1 1 module 1
  methodref saveToString 1 1 module 1
  methodref getFirstChildElement 1 1 module 2
  methodref getLastChildElement 1 1 module 2
  methodref getNodeName 1 1 module 2
  methodref Create 1 1 module 3
  methodref loadPEM 2 0 module 3
  methodref setKey 2 0 module 3
  methodref Create 0 1 module 4
  methodref setCanonicalization 2 0 module 4
  methodref createObject 1 1 module 4
  methodref setObjectId 3 0 module 4
  methodref appendObjectData 3 0 module 4
  methodref createReference 3 1 module 4
  methodref setKey 2 0 module 4
  methodref compute 2 0 module 4
  methodref getType 1 1 module 4
  methodref getDocument 1 1 module 4
  methodref CreateFromNode 1 1 module 4
  methodref verify 2 1 module 4
  methodref Create 0 1 module 5
  methodref setKey 2 0 module 5
  methodref encryptElement 2 0 module 5
  methodref decryptElement 2 0 module 5
  methodref getSignatureMethod 1 1 module 4
  function main
    local d 2
    local root 3
    local item 3
    local card 3
    local k 4
    local s 5
    local sd 2
    local sroot 3
    local t 5
    local a 4
    local e 6
    local enc 3
    code
      pushLoc 0
      call1 1
      assF
      pushLoc 0
      pushCon 0
      call0 2
      pushLoc 1
      pushLoc 0
      call1 3
      assF
      pushLoc 2
      pushLoc 1
      call1 5
      assF
      pushLoc 3
      pushLoc 1
      call1 6
      assF
      pushLoc 4
      pushCon 1
      call1 8
      assF
      pushLoc 4
      pushCon 2
      call0 9
      pushLoc 5
      call1 11
      assF
      pushLoc 5
      pushCon 3
      call0 12
      pushLoc 5
      call1 13
      genList 1
      call0 0
      pushLoc 5
      pushInt 1
      pushCon 4
      call0 14
      pushLoc 5
      pushInt 1
      pushLoc 2
      call0 15
      pushLoc 5
      pushCon 5
      pushCon 6
      call1 16
      genList 1
      call0 0
      pushLoc 5
      pushLoc 4
      call0 17
      pushLoc 5
      pushNull
      call0 18
      pushLoc 5
      call1 19
      pushCon 7
      pushLoc 5
      call1 27
      genList 3
      call0 0
      pushLoc 6
      pushLoc 5
      call1 20
      assF
      pushLoc 7
      pushLoc 6
      call1 3
      assF
      pushLoc 8
      pushLoc 7
      call1 21
      assF
      pushLoc 8
      pushLoc 4
      call0 17
      pushLoc 8
      pushNull
      call1 22
      genList 1
      call0 0
      pushLoc 9
      pushCon 8
      call1 8
      assF
      pushLoc 9
      pushCon 9
      call0 10
      pushLoc 10
      call1 23
      assF
      pushLoc 10
      pushLoc 9
      call0 24
      pushLoc 10
      pushLoc 3
      call0 25
      pushLoc 11
      pushLoc 1
      call1 6
      assF
      pushLoc 11
      call1 7
      genList 1
      call0 0
      pushLoc 10
      pushLoc 11
      call0 26
      pushLoc 0
      call1 4
      genList 1
      call0 0
      ret
    end
  end
end
