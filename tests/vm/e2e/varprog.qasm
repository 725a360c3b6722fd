# varprog: INITIALIZE ... LIKE, VALIDATE ... LIKE and the DECIMAL functions.
#   DEFINE a INTEGER, b CHAR(3), d DATE, x INTEGER
#   WHENEVER ERROR CONTINUE
#   INITIALIZE a, b, d LIKE ...            -- defaults "5^^today"
#   DISPLAY a, "|", b IS NULL, "|", d == TODAY
#   FOR each x IN 5, 20, 15: VALIDATE x LIKE ... (include list "1:10|20") DISPLAY status
#   DISPLAY each of qbx_decimal_sqrt(2), qbx_decimal_exp(1), qbx_decimal_logn(10),
#     qbx_decimal_power(2, 0.5), qbx_decimal_power(2, 10), qbx_decimal_power(1.5, -3)
#     USING "###&." followed by 30 "&" (all 32 digits shown)
#   DISPLAY each of qbx_decimal_truncate(1.999, 2), qbx_decimal_truncate(-1.999, 0), qbx_decimal_truncate(1.999, -1),
#     qbx_decimal_sqrt(-1), qbx_decimal_logn(0), qbx_decimal_exp(NULL)   -- one per line
module varprog
  modref "<builtin>"
  const string "|"
  const string "5^^today"
  const string "1:10|20"
  const decimal "2"
  const decimal "1"
  const decimal "10"
  const decimal "0.5"
  const decimal "1.5"
  const decimal "-3"
  const decimal "1.999"
  const decimal "-1.999"
  const decimal "-1"
  const decimal "0"
  const string "###&.&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&"
  type integer
  type char 3
  type date
  global status 0
  methodref rts_display 1 0 module 0
  methodref rts_initLike 2 0 module 0
  methodref rts_validateLike 2 0 module 0
  methodref rts_today 0 1 module 0
  methodref qbx_decimal_sqrt 1 1 module 0
  methodref qbx_decimal_exp 1 1 module 0
  methodref qbx_decimal_logn 1 1 module 0
  methodref qbx_decimal_power 2 1 module 0
  methodref qbx_decimal_truncate 2 1 module 0
  methodref rts_using 2 1 module 0
  function main
    local a 0
    local b 1
    local d 2
    local x 0
    code
    start:
      .line 4
      pushCon 1
      pushLoc 0
      pushLoc 1
      pushLoc 2
      genList 3
      call0 1
      .line 5
      pushLoc 0
      pushCon 0
      pushLoc 1
      oper Op1IsNull
      pushCon 0
      pushLoc 2
      call1 3
      oper Op2Eq
      genList 5
      call0 0
      .line 6
      pushLoc 3
      pushInt 5
      assF
      pushCon 2
      pushLoc 3
      genList 1
      call0 2
      pushGlb 0
      genList 1
      call0 0
      pushLoc 3
      pushInt 20
      assF
      pushCon 2
      pushLoc 3
      genList 1
      call0 2
      pushGlb 0
      genList 1
      call0 0
      pushLoc 3
      pushInt 15
      assF
      pushCon 2
      pushLoc 3
      genList 1
      call0 2
      pushGlb 0
      genList 1
      call0 0
      .line 7
      pushCon 3
      call1 4
      pushCon 13
      call1 9
      genList 1
      call0 0
      pushCon 4
      call1 5
      pushCon 13
      call1 9
      genList 1
      call0 0
      pushCon 5
      call1 6
      pushCon 13
      call1 9
      genList 1
      call0 0
      pushCon 3
      pushCon 6
      call1 7
      pushCon 13
      call1 9
      genList 1
      call0 0
      pushCon 3
      pushCon 5
      call1 7
      pushCon 13
      call1 9
      genList 1
      call0 0
      pushCon 7
      pushCon 8
      call1 7
      pushCon 13
      call1 9
      genList 1
      call0 0
      pushCon 9
      pushInt 2
      call1 8
      genList 1
      call0 0
      pushCon 10
      pushInt 0
      call1 8
      genList 1
      call0 0
      pushCon 9
      pushInt -1
      call1 8
      genList 1
      call0 0
      pushCon 11
      call1 4
      genList 1
      call0 0
      pushCon 12
      call1 6
      genList 1
      call0 0
      pushNull
      call1 5
      genList 1
      call0 0
      ret
    end
    catch start 2 0 0
  end
end
