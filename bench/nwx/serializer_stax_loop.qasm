# serializer_stax_loop: the program of bench/nwx/run_serializer_stax.sh
#   DEFINE a DYNAMIC ARRAY OF RECORD ATTRIBUTES(xmlname="row")
#            n0, n1, n2, n3, n4 INTEGER, s0, s1, s2, s3, s4 STRING END RECORD
#   FOR i = 1 TO 10000   LET a[i].n0 .. n4 = i   LET a[i].s0 = "text <&> here"
#                        LET a[i].s1 .. s4 = "plain text value"   END FOR
#   LET w = xml.StaxWriter.Create()
#   FOR k = 1 TO @ROUNDS@   -- replaced by the run script
#     CALL w.writeTo("out.xml")   CALL w.startDocument("UTF-8", "1.0", -1)
#     CALL xml.Serializer.VariableToStax(a, w)   CALL w.endDocument()   CALL w.close()
#   END FOR
#   DISPLAY "done"
module serializer_stax_loop
  extension xml
  modref "<builtin>"
  modref "xml.Serializer"
  modref "xml.StaxWriter"
  attribute xmlname row
  const string "text <&> here"
  const string "plain text value"
  const string "out.xml"
  const string "UTF-8"
  const string "1.0"
  const string "done"
  type integer
  type string
  type record 0 n0 0 n1 0 n2 0 n3 0 n4 1 s0 1 s1 1 s2 1 s3 1 s4 attrs 0
  type array 0 2
  type object xml.StaxWriter
  methodref rts_display 1 0 module 0
  methodref Create 0 1 module 2
  methodref writeTo 2 0 module 2
  methodref startDocument 4 0 module 2
  methodref VariableToStax 2 0 module 1
  methodref endDocument 1 0 module 2
  methodref close 1 0 module 2
  function main
    local a 3
    local i 0
    local k 0
    local w 4
    code
      pushLoc 1
      pushInt 1
      assF
    fill:
      pushLoc 1
      pushInt 10000
      oper Op2Le
      jpz filled
      pushLoc 0
      pushLoc 1
      arrSub
      member 0
      pushLoc 1
      assF
      pushLoc 0
      pushLoc 1
      arrSub
      member 1
      pushLoc 1
      assF
      pushLoc 0
      pushLoc 1
      arrSub
      member 2
      pushLoc 1
      assF
      pushLoc 0
      pushLoc 1
      arrSub
      member 3
      pushLoc 1
      assF
      pushLoc 0
      pushLoc 1
      arrSub
      member 4
      pushLoc 1
      assF
      pushLoc 0
      pushLoc 1
      arrSub
      member 5
      pushCon 0
      assF
      pushLoc 0
      pushLoc 1
      arrSub
      member 6
      pushCon 1
      assF
      pushLoc 0
      pushLoc 1
      arrSub
      member 7
      pushCon 1
      assF
      pushLoc 0
      pushLoc 1
      arrSub
      member 8
      pushCon 1
      assF
      pushLoc 0
      pushLoc 1
      arrSub
      member 9
      pushCon 1
      assF
      pushLoc 1
      pushLoc 1
      pushInt 1
      oper Op2Pl
      assF
      goto fill
    filled:
      pushLoc 3
      call1 1
      assF
      pushLoc 2
      pushInt 1
      assF
    round:
      pushLoc 2
      pushInt @ROUNDS@
      oper Op2Le
      jpz finished
      pushLoc 3
      pushCon 2
      call0 2
      pushLoc 3
      pushCon 3
      pushCon 4
      pushInt -1
      call0 3
      pushLoc 0
      pushLoc 3
      call0 4
      pushLoc 3
      call0 5
      pushLoc 3
      call0 6
      pushLoc 2
      pushLoc 2
      pushInt 1
      oper Op2Pl
      assF
      goto round
    finished:
      pushCon 5
      genList 1
      call0 0
      ret
    end
  end
end
