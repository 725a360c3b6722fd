# staxreader_loop: the benchmark loop of bench/nwx/run_staxreader.sh
#          DEFINE r xml.StaxReader, n INTEGER, s STRING
#          LET r = xml.StaxReader.Create()   CALL r.readFrom("doc.xml")
#          WHILE r.hasNext()
#            LET s = r.getLocalName()   LET n = n + 1   CALL r.next()
#          END WHILE
#          DISPLAY n, r.getBytesRead()
module staxreader_loop
  extension xml
  modref "<builtin>"
  modref "xml.StaxReader"
  const string "doc.xml"
  type integer
  type string
  type object xml.StaxReader
  methodref rts_display 1 0 module 0
  methodref Create 0 1 module 1
  methodref readFrom 2 0 module 1
  methodref hasNext 1 1 module 1
  methodref getLocalName 1 1 module 1
  methodref next 1 0 module 1
  methodref getBytesRead 1 1 module 1
  function main
    local r 2
    local n 0
    local s 1
    code
      pushLoc 0
      call1 1
      assF
      pushLoc 0
      pushCon 0
      call0 2
    top:
      pushLoc 0
      call1 3
      jpz done
      pushLoc 2
      pushLoc 0
      call1 4
      assF
      pushLoc 1
      pushLoc 1
      pushInt 1
      oper Op2Pl
      assF
      pushLoc 0
      call0 5
      goto top
    done:
      pushLoc 1
      pushLoc 0
      call1 6
      genList 2
      call0 0
      ret
    end
  end
end
