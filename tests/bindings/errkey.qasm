# errkey: DEFINE k xml.CryptoKey
#         LET k = xml.CryptoKey.Create("http://www.w3.org/2001/04/xmldsig-more#rsa-sha256")
#         CALL k.loadPEM(qbx_getenv("QBXTEST_FILE"))
module errkey
  extension xml
  modref "<builtin>"
  modref "xml.CryptoKey"
  const string "QBXTEST_FILE"
  const string "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"
  type integer
  type object xml.CryptoKey
  methodref qbx_getenv 1 1 module 0
  methodref Create 1 1 module 1
  methodref loadPEM 2 0 module 1
  function main
    local k 1
    code
      pushLoc 0
      pushCon 1
      call1 1
      assF
      pushLoc 0
      pushCon 0
      call1 0
      call0 2
      ret
    end
  end
end
