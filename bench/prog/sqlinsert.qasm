# 100,000 prepared INSERTs of (INTEGER, VARCHAR(30), DECIMAL(10,2)) in one
# transaction, then the row count and the largest price read back:
#   DATABASE "@DB@"
#   EXECUTE IMMEDIATE "drop table if exists ins"
#   EXECUTE IMMEDIATE "create table ins (id integer, name varchar(30), price decimal(10,2))"
#   BEGIN WORK
#   PREPARE st FROM "insert into ins values (?, ?, ?)"
#   LET name = "blue widget"
#   FOR i = 1 TO 100000
#     LET price = price + 0.01
#     EXECUTE st USING i, name, price
#   END FOR
#   COMMIT WORK
#   SELECT count(*), max(price) INTO n, top FROM ins
#   DISPLAY n, " ", top
module sqlinsert
  modref "<builtin>"
  const string "@DB@"
  const string "drop table if exists ins"
  const string "create table ins (id integer, name varchar(30), price decimal(10,2))"
  const string "insert into ins values (?, ?, ?)"
  const string "st"
  const string "blue widget"
  const decimal "0.01"
  const int 100000
  const string "select count(*), max(price) from ins"
  const string " "
  type integer
  type varchar 30
  type decimal 10 2
  type decimal 16 2
  type object base.SqlHandle
  methodref rts_display 1 0 module 0
  methodref rts_sql_database 3 0 module 0
  methodref rts_sql_execute 1 0 module 0
  methodref rts_sql_beginwork 0 0 module 0
  methodref rts_sql_commitwork 0 0 module 0
  methodref rts_cursorPrepare 3 0 module 0
  methodref rts_sql_usevars 1 1 module 0
  methodref rts_sql_intovars 1 1 module 0
  methodref rts_sql_executestmt 3 0 module 0
  methodref rts_sql_select 3 0 module 0
  function main
    local st 4
    local i 0
    local name 1
    local price 2
    local n 0
    local top 3
    code
      pushCon 0
      pushInt 0
      pushInt 0
      call0 1
      pushCon 1
      call0 2
      pushCon 2
      call0 2
      call0 3
      pushLoc 0
      pushCon 4
      pushCon 3
      call0 5
      pushCon 5
      popArg 2
      pushInt 0
      popArg 3
      pushInt 1
      popArg 1
    top:
      pushLoc 3
      pushCon 6
      oper Op2Pl
      popArg 3
      pushLoc 1
      pushLoc 2
      pushLoc 3
      genList 3
      call1 6
      pop
      pushLoc 0
      pushInt 1
      pushInt 0
      call0 8
      pushLoc 1
      pushInt 1
      oper Op2Pl
      popArg 1
      pushLoc 1
      pushCon 7
      oper Op2Le
      jnz top
      call0 4
      pushLoc 4
      pushLoc 5
      genList 2
      call1 7
      pop
      pushCon 8
      pushInt 0
      pushInt 1
      call0 9
      pushLoc 4
      pushCon 9
      pushLoc 5
      genList 3
      call0 0
      ret
    end
  end
end
