# jsonflood: util.JSON.parse of the JSON object in the file arg 1 into a DICTIONARY.
#   DEFINE c base.Channel, s STRING, d DICTIONARY OF INTEGER, k DYNAMIC ARRAY OF STRING
#   LET c = base.Channel.create()  CALL c.openFile(arg_val(1), "r")  LET s = c.readLine()
#   CALL util.JSON.parse(s, d)  LET k = d.getKeys()
#   DISPLAY d.getLength(), "|", k[1], "|", k[d.getLength()]
module jsonflood
  extension util
  modref "<builtin>"
  modref "base.Channel"
  modref "base.Dictionary"
  modref "util.JSON"
  const string "r"
  const string "|"
  type integer
  type string
  type object "base.Channel"
  type dictionary 0
  type array 0 1
  methodref rts_display 1 0 module 0
  methodref arg_val 1 1 module 0
  methodref create 0 1 module 1
  methodref openFile 3 0 module 1
  methodref readLine 1 1 module 1
  methodref getKeys 1 1 module 2
  methodref getLength 1 1 module 2
  methodref parse 2 0 module 3
  function main
    local c 2
    local s 1
    local d 3
    local k 4
    code
      .line 3
      pushLoc 0
      call1 2
      assF
      pushLoc 0
      pushInt 1
      call1 1
      pushCon 0
      call0 3
      pushLoc 1
      pushLoc 0
      call1 4
      assF
      .line 4
      pushLoc 1
      pushLoc 2
      call0 7
      pushLoc 3
      pushLoc 2
      call1 5
      assF
      .line 5
      pushLoc 2
      call1 6
      pushCon 1
      pushLoc 3
      pushInt 1
      arrSub
      pushCon 1
      pushLoc 3
      pushLoc 2
      call1 6
      arrSub
      genList 5
      call0 0
      ret
    end
  end
end
