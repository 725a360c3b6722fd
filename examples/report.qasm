# report: a REPORT with a page header and trailer, groups, NEED, SKIP, COLUMN
# and aggregates, written to the screen.
#   REPORT sales(region CHAR(8), amount INTEGER)
#     OUTPUT PAGE LENGTH 14 TOP MARGIN 1 BOTTOM MARGIN 1 LEFT MARGIN 2
#     ORDER EXTERNAL BY region
#     FORMAT
#       PAGE HEADER  PRINT "Sales page ", PAGENO USING "<<"  SKIP 1 LINE
#       BEFORE GROUP OF region  NEED 3 LINES  PRINT "Region: ", region
#       ON EVERY ROW  PRINT COLUMN 3, region, COLUMN 14, amount USING "##,##&"
#       AFTER GROUP OF region  PRINT COLUMN 3, "Total", COLUMN 14, GROUP SUM(amount) USING "##,##&"  SKIP 1 LINE
#       ON LAST ROW  PRINT "Grand total", COLUMN 14, SUM(amount) USING "##,##&"  PRINT "Rows: ", COUNT(*)
#       PAGE TRAILER  PRINT "-- end of page --"
#   END REPORT
#   MAIN: START REPORT sales; six OUTPUT TO REPORT rows; FINISH REPORT sales; DISPLAY "done"
module report
  modref "<builtin>"
  const string "Sales page "
  const string "-- end of page --"
  const string "Region: "
  const string "Total"
  const string "Grand total"
  const string "Rows: "
  const string "east"
  const string "west"
  const string "north"
  const string "done"
  const string "<<"
  const string "##,##&"
  type integer
  type string
  type char 8
  type object base.Report
  modvar rep 3
  methodref rts_reportSelect 1 0 module 0
  methodref rts_reportRegisterParameter 1 0 module 0
  methodref rts_reportRegisterGroupBefore 2 0 module 0
  methodref rts_reportRegisterGroupAfter 2 0 module 0
  methodref rts_reportConfigure 1 0 module 0
  methodref rts_reportRegisterAggr 3 0 module 0
  methodref rts_reportEvalAggr 3 0 module 0
  methodref rts_reportAggr 1 1 module 0
  methodref rts_reportPrint 1 0 module 0
  methodref rts_reportFlush 0 0 module 0
  methodref rts_reportSkip 1 0 module 0
  methodref rts_reportNeed 1 0 module 0
  methodref rts_reportPageNo 0 1 module 0
  methodref rts_display 1 0 module 0
  methodref sales 0 0
  methodref rts_reportPrintUsing 2 0 module 0
  methodref rts_reportRegisterOrderExternalBy 1 0 module 0
  function main
    code
      .line 16
      pushInt 2
      pushInt 7
      pushInt 14
      pushInt 5
      pushInt 1
      pushInt 6
      pushInt 1
      pushInt 3
      pushInt 2
      callRep 14 9
      .line 17
      pushInt 0
      pushCon 6
      pushInt 120
      callRep 14 3
      pushInt 0
      pushCon 6
      pushInt 80
      callRep 14 3
      pushInt 0
      pushCon 7
      pushInt 50
      callRep 14 3
      pushInt 0
      pushCon 7
      pushInt 30
      callRep 14 3
      pushInt 0
      pushCon 7
      pushInt 1020
      callRep 14 3
      pushInt 0
      pushCon 8
      pushInt 300
      callRep 14 3
      .line 18
      pushInt 1
      callRep 14 1
      .line 19
      pushCon 9
      genList 1
      call0 13
      ret
    end
  end
  report sales
    local region 2
    local amount 0
    code
      .line 1
      pushMod 0
      call0 0
      repSetOp
      jpe 9 ev9
      jpe 8 ev8
      jpe 6 ev6
      jpe 11 ev11
      jpe 14 ev14
      jpe 15 ev15
      jpe 16 ev16
      jpe 17 ev17
      jpe 257 ev257
      jpe 513 ev513
      ret
    ev9:
      pushLoc 0
      pushLoc 1
      genList 2
      call0 1
      ret
    ev8:
      pushInt 13
      pushInt 3
      pushInt 11
      pushInt 2
      pushInt 10
      pushInt 1
      genList 6
      call0 4
      pushInt 0
      pushInt 2
      pushInt 1
      call0 5
      pushInt 1
      pushInt 2
      pushInt 0
      call0 5
      pushInt 2
      pushInt 0
      pushInt 0
      call0 5
      ret
    ev6:
      pushInt 1
      pushLoc 0
      genList 2
      call0 16
      pushInt 1
      pushLoc 0
      call0 2
      pushInt 1
      pushLoc 0
      call0 3
      ret
    ev11:
      pushInt 0
      pushLoc 1
      pushInt 1
      call0 6
      pushInt 1
      pushLoc 1
      pushInt 1
      call0 6
      pushInt 2
      pushInt 1
      pushInt 1
      call0 6
      ret
    ev14:
      .line 7
      pushCon 0
      call0 8
      call1 12
      pushCon 10
      call0 15
      call0 9
      pushInt 1
      call0 10
      ret
    ev257:
      .line 8
      pushInt 3
      call0 11
      pushCon 2
      call0 8
      pushLoc 0
      call0 8
      call0 9
      ret
    ev15:
      .line 9
      pushInt 3
      oper Op1Column
      call0 8
      pushLoc 0
      call0 8
      pushInt 14
      oper Op1Column
      call0 8
      pushLoc 1
      pushCon 11
      call0 15
      call0 9
      ret
    ev513:
      .line 10
      pushInt 3
      oper Op1Column
      call0 8
      pushCon 3
      call0 8
      pushInt 14
      oper Op1Column
      call0 8
      pushInt 0
      call1 7
      pushCon 11
      call0 15
      call0 9
      pushInt 1
      call0 10
      ret
    ev17:
      .line 11
      pushCon 4
      call0 8
      pushInt 14
      oper Op1Column
      call0 8
      pushInt 1
      call1 7
      pushCon 11
      call0 15
      call0 9
      pushCon 5
      call0 8
      pushInt 2
      call1 7
      call0 8
      call0 9
      ret
    ev16:
      .line 12
      pushCon 1
      call0 8
      call0 9
      ret
    end
  end
end
