# errxml: DEFINE d xml.DomDocument   LET d = xml.DomDocument.Create()
#         CALL d.load(qbx_getenv("QBXTEST_FILE"))
module errxml
  extension xml
  modref "<builtin>"
  modref "xml.DomDocument"
  const string "QBXTEST_FILE"
  type integer
  type object xml.DomDocument
  methodref qbx_getenv 1 1 module 0
  methodref Create 0 1 module 1
  methodref load 2 0 module 1
  function main
    local d 1
    code
      pushLoc 0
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
