# repscale: DECIMAL, FLOAT and SMALLFLOAT values printed by a report without USING.
#   REPORT r(d DECIMAL(16), f FLOAT, s SMALLFLOAT)
#     OUTPUT PAGE LENGTH 1 LEFT MARGIN 0
#     FORMAT ON EVERY ROW PRINT d, "|", f, "|", s
#   END REPORT
#   MAIN: START REPORT r; OUTPUT TO REPORT r(1/3, 2.5, 1234.5678);
#         OUTPUT TO REPORT r(-7, 0.125, 3); FINISH REPORT r
module repscale
  modref "<builtin>"
  const string "|"
  const decimal "0.3333333333333333"
  const decimal "2.5"
  const decimal "1234.5678"
  const decimal "-7"
  const decimal "0.125"
  const decimal "3"
  type integer
  type decimal 16 255
  type float
  type smallfloat
  type object base.Report
  modvar rep 4
  methodref rts_reportSelect 1 0 module 0
  methodref rts_reportRegisterParameter 1 0 module 0
  methodref rts_reportPrint 1 0 module 0
  methodref rts_reportFlush 0 0 module 0
  methodref r 0 0
  function main
    code
      .line 7
      pushInt 2
      pushInt 7
      pushInt 1
      pushInt 3
      pushInt 0
      callRep 4 5
      .line 8
      pushInt 0
      pushCon 1
      pushCon 2
      pushCon 3
      callRep 4 4
      pushInt 0
      pushCon 4
      pushCon 5
      pushCon 6
      callRep 4 4
      .line 9
      pushInt 1
      callRep 4 1
      ret
    end
  end
  report r
    local d 1
    local f 2
    local s 3
    code
      .line 1
      pushMod 0
      call0 0
      repSetOp
      jpe 9 ev9
      jpe 15 ev15
      ret
    ev9:
      pushLoc 0
      pushLoc 1
      pushLoc 2
      genList 3
      call0 1
      ret
    ev15:
      .line 4
      pushLoc 0
      call0 2
      pushCon 0
      call0 2
      pushLoc 1
      call0 2
      pushCon 0
      call0 2
      pushLoc 2
      call0 2
      call0 3
      ret
    end
  end
end
