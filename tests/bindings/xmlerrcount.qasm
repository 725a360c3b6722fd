# xmlerrcount: each load of one xml.DomDocument lists its own errors: over
#             nine loads in turn (three reach the 101st error, where the read
#             stops), twenty rounds, each load's count is the count a new
#             object's load of the same text gives.
#   DEFINE d xml.DomDocument, i, bad INTEGER
#   WHENEVER ERROR CONTINUE
#   LET d = xml.DomDocument.Create()   LET bad = 0
#   FOR i = 1 TO 20
#     LET bad = bad + check(d, many, i) + check(d, five, i) + check(d, many, i) + check(d, two, i)
#             + check(d, none, i) + check(d, two, i) + check(d, many, i) + check(d, two, i) + check(d, five, i)
#   END FOR
#   DISPLAY "mismatches ", bad
# FUNCTION check(d, s, i)   -- 1 when d's count differs from a new object's; the first round shows both
#   DEFINE f xml.DomDocument, a, b INTEGER
#   CALL d.loadFromString(s)   LET a = d.getErrorsCount()
#   LET f = xml.DomDocument.Create()   CALL f.loadFromString(s)   LET b = f.getErrorsCount()
#   IF i = 1 THEN DISPLAY a, " ", b END IF
#   RETURN a <> b
# many: 150 references to entities never declared; five: five of them; two:
# "<r><a>&x;</a><b>&y;</b></r>"; none: "<r/>".
module xmlerrcount
  extension xml
  modref "<builtin>"
  modref "xml.DomDocument"
  const string "<r>&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;</r>"
  const string "<r>&a;&b;&c;&d;&e;</r>"
  const string "<r><a>&x;</a><b>&y;</b></r>"
  const string "<r/>"
  const string " "
  const string "mismatches "
  type integer
  type string
  type object xml.DomDocument
  methodref rts_display 1 0 module 0
  methodref Create 0 1 module 1
  methodref loadFromString 2 0 module 1
  methodref getErrorsCount 1 1 module 1
  methodref check 3 1
  function main
    local d 2
    local i 0
    local bad 0
    code
      pushLoc 0
      call1 1
      assF
      pushLoc 2
      pushInt 0
      assF
      pushLoc 1
      pushInt 1
      assF
    top:
      pushLoc 1
      pushInt 20
      oper Op2Gt
      jnz done
      pushLoc 2
      pushLoc 2
      pushLoc 0
      pushCon 0
      pushLoc 1
      call1 4
      oper Op2Pl
      assF
      pushLoc 2
      pushLoc 2
      pushLoc 0
      pushCon 1
      pushLoc 1
      call1 4
      oper Op2Pl
      assF
      pushLoc 2
      pushLoc 2
      pushLoc 0
      pushCon 0
      pushLoc 1
      call1 4
      oper Op2Pl
      assF
      pushLoc 2
      pushLoc 2
      pushLoc 0
      pushCon 2
      pushLoc 1
      call1 4
      oper Op2Pl
      assF
      pushLoc 2
      pushLoc 2
      pushLoc 0
      pushCon 3
      pushLoc 1
      call1 4
      oper Op2Pl
      assF
      pushLoc 2
      pushLoc 2
      pushLoc 0
      pushCon 2
      pushLoc 1
      call1 4
      oper Op2Pl
      assF
      pushLoc 2
      pushLoc 2
      pushLoc 0
      pushCon 0
      pushLoc 1
      call1 4
      oper Op2Pl
      assF
      pushLoc 2
      pushLoc 2
      pushLoc 0
      pushCon 2
      pushLoc 1
      call1 4
      oper Op2Pl
      assF
      pushLoc 2
      pushLoc 2
      pushLoc 0
      pushCon 1
      pushLoc 1
      call1 4
      oper Op2Pl
      assF
      pushLoc 1
      pushLoc 1
      pushInt 1
      oper Op2Pl
      assF
      goto top
    done:
      pushCon 5
      pushLoc 2
      genList 2
      call0 0
      ret
    end
    catch 0 2 0 0
  end
  function check
    npar 3
    nret 1
    local d 2
    local s 1
    local i 0
    local f 2
    local a 0
    local b 0
    code
      popArg 2
      popArg 1
      popArg 0
      pushLoc 0
      pushLoc 1
      call0 2
      pushLoc 4
      pushLoc 0
      call1 3
      assF
      pushLoc 3
      call1 1
      assF
      pushLoc 3
      pushLoc 1
      call0 2
      pushLoc 5
      pushLoc 3
      call1 3
      assF
      pushLoc 2
      pushInt 1
      oper Op2Eq
      jpz compare
      pushLoc 4
      pushCon 4
      pushLoc 5
      genList 3
      call0 0
    compare:
      pushLoc 4
      pushLoc 5
      oper Op2Ne
      retAll 1
    end
    catch 0 2 0 0
  end
end
