# channull: the value-returning methods of base.Channel on a variable holding no channel.
#   DEFINE c base.Channel, f STRING     WHENEVER ERROR CONTINUE
#   DISPLAY c.read([f]) IS NULL, "|", status
#   LET status = 0  DISPLAY c.isEof() IS NULL, "|", status
#   LET status = 0  DISPLAY c.dataAvailable() IS NULL, "|", status
#   DISPLAY c.readLine() IS NULL
module channull
  modref "<builtin>"
  modref "base.Channel"
  const string "|"
  type integer
  type string
  type object "base.Channel"
  global status 0
  methodref rts_display 1 0 module 0
  methodref read 2 1 module 1
  methodref isEof 1 1 module 1
  methodref dataAvailable 1 1 module 1
  methodref readLine 1 1 module 1
  function main
    local c 2
    local f 1
    code
    start:
      .line 2
      pushLoc 0
      pushLoc 1
      genList 1
      call1 1
      oper Op1IsNull
      pushCon 0
      pushGlb 0
      genList 3
      call0 0
      .line 3
      pushGlb 0
      pushInt 0
      assF
      pushLoc 0
      call1 2
      oper Op1IsNull
      pushCon 0
      pushGlb 0
      genList 3
      call0 0
      .line 4
      pushGlb 0
      pushInt 0
      assF
      pushLoc 0
      call1 3
      oper Op1IsNull
      pushCon 0
      pushGlb 0
      genList 3
      call0 0
      .line 5
      pushLoc 0
      call1 4
      oper Op1IsNull
      genList 1
      call0 0
      ret
    end
    catch start 2 0 0
  end
end
