# Three FOREACH passes over the 100,000 rows of items (INTEGER, VARCHAR(30),
# DECIMAL(10,2)), summing the DECIMAL into a DECIMAL(16,2):
#   DATABASE "@DB@"
#   FOR pass = 1 TO 3
#     DECLARE c CURSOR FOR "select id, name, price from items"
#     FOREACH c INTO id, name, price
#       LET total = total + price
#       LET n = n + 1
#     END FOREACH
#   END FOR
#   DISPLAY n, " ", total
module sqlfetch
  modref "<builtin>"
  const string "@DB@"
  const string "select id, name, price from items"
  const string "c"
  const string " "
  type integer
  type varchar 30
  type decimal 10 2
  type decimal 16 2
  type object base.SqlHandle
  methodref rts_display 1 0 module 0
  methodref rts_sql_database 3 0 module 0
  methodref rts_cursorDeclare 8 0 module 0
  methodref rts_cursorOpen 3 0 module 0
  methodref rts_cursorFetchForeach 2 1 module 0
  methodref rts_sql_intovars 1 1 module 0
  methodref rts_cursorClose 1 0 module 0
  function main
    local c 4
    local id 0
    local name 1
    local price 2
    local total 3
    local n 0
    local pass 0
    code
      pushCon 0
      pushInt 0
      pushInt 0
      call0 1
      pushInt 0
      popArg 4
      pushInt 0
      popArg 5
      pushInt 0
      popArg 6
    passes:
      pushLoc 0
      pushCon 2
      pushInt 0
      pushInt 0
      pushInt 0
      pushCon 1
      pushInt 0
      pushInt 0
      call0 2
      pushLoc 0
      pushInt 0
      pushInt 0
      call0 3
    fetch:
      pushLoc 1
      pushLoc 2
      pushLoc 3
      genList 3
      call1 5
      pop
      pushLoc 0
      pushInt 1
      call1 4
      jpz fetched
      pushLoc 4
      pushLoc 3
      oper Op2Pl
      popArg 4
      pushLoc 5
      pushInt 1
      oper Op2Pl
      popArg 5
      goto fetch
    fetched:
      pushLoc 0
      call0 6
      pushLoc 6
      pushInt 1
      oper Op2Pl
      popArg 6
      pushLoc 6
      pushInt 3
      oper Op2Lt
      jnz passes
      pushLoc 5
      pushCon 3
      pushLoc 4
      genList 3
      call0 0
      ret
    end
  end
end
