# dates: the date and time built-ins under a pinned clock.
#   DISPLAY TODAY, "|", CURRENT YEAR TO SECOND, "|", TIME
#   DISPLAY MDY(2, 30, 2021), "|", STATUS
#   DISPLAY MDY(2, 28, 2021), "|", STATUS
#   DISPLAY WEEKDAY(TODAY), DAY(TODAY), MONTH(TODAY), YEAR(TODAY)
#   DISPLAY 3 UNITS DAY, "|", DATE("12/31/1999"), "|", EXTEND(TODAY, YEAR TO MINUTE)
module dates
  modref "<builtin>"
  const string "|"
  const string "12/31/1999"
  type integer
  global status 0
  methodref rts_display 1 0 module 0
  methodref rts_today 0 1 module 0
  methodref rts_current 1 1 module 0
  methodref rts_time 0 1 module 0
  methodref rts_mdy 3 1 module 0
  methodref rts_weekday 1 1 module 0
  methodref rts_day 1 1 module 0
  methodref rts_month 1 1 module 0
  methodref rts_year 1 1 module 0
  methodref rts_units 2 1 module 0
  methodref rts_date 1 1 module 0
  methodref rts_extend 2 1 module 0
  function main
    code
      .line 2
      call1 1
      pushCon 0
      pushInt 3594
      call1 2
      pushCon 0
      call1 3
      genList 5
      call0 0
      .line 3
      pushInt 2
      pushInt 30
      pushInt 2021
      call1 4
      pushCon 0
      pushGlb 0
      genList 3
      call0 0
      .line 4
      pushInt 2
      pushInt 28
      pushInt 2021
      call1 4
      pushCon 0
      pushGlb 0
      genList 3
      call0 0
      .line 5
      call1 1
      call1 5
      call1 1
      call1 6
      call1 1
      call1 7
      call1 1
      call1 8
      genList 4
      call0 0
      .line 6
      pushInt 3
      pushInt 1860
      call1 9
      pushCon 0
      pushCon 1
      call1 10
      pushCon 0
      call1 1
      pushInt 3080
      call1 11
      genList 5
      call0 0
      ret
    end
  end
end
