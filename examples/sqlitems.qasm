# sqlitems: SQL on the embedded SQLite driver. CREATE DATABASE makes the
# database file items.db in the current folder (IF NOT EXISTS: a second run
# opens it again), a table is made and filled, and a cursor reads it back.
#   DEFINE id INTEGER, name VARCHAR(30), price DECIMAL(10,2)
#   CREATE DATABASE IF NOT EXISTS items.db
#   EXECUTE IMMEDIATE "drop table if exists items"
#   EXECUTE IMMEDIATE "create table items (id integer, name varchar(30), price decimal(10,2))"
#   EXECUTE IMMEDIATE "insert into items values (7, 'pear', 1.25)"
#   EXECUTE IMMEDIATE "insert into items values (8, 'fig', 0.5)"
#   DECLARE c CURSOR FOR "select id, name, price from items order by id"
#   FOREACH c INTO id, name, price
#     DISPLAY id, " ", name, " ", price
#   END FOREACH
module sqlitems
  modref "<builtin>"
  const string "CREATE DATABASE IF NOT EXISTS items.db"
  const string "drop table if exists items"
  const string "create table items (id integer, name varchar(30), price decimal(10,2))"
  const string "insert into items values (7, 'pear', 1.25)"
  const string "insert into items values (8, 'fig', 0.5)"
  const string "c"
  const string "select id, name, price from items order by id"
  const string " "
  type integer
  type varchar 30
  type decimal 10 2
  type object base.SqlHandle
  methodref rts_display 1 0 module 0
  methodref rts_sql_createDatabase 2 0 module 0
  methodref rts_sql_execute 1 0 module 0
  methodref rts_cursorDeclare 8 0 module 0
  methodref rts_cursorOpen 3 0 module 0
  methodref rts_cursorFetchForeach 2 1 module 0
  methodref rts_sql_intovars 1 1 module 0
  methodref rts_cursorClose 1 0 module 0
  function main
    local c 3
    local id 0
    local name 1
    local price 2
    code
      pushCon 0
      pushInt 0
      call0 1
      pushCon 1
      call0 2
      pushCon 2
      call0 2
      pushCon 3
      call0 2
      pushCon 4
      call0 2
      pushLoc 0
      pushCon 5
      pushInt 0
      pushInt 0
      pushInt 0
      pushCon 6
      pushInt 0
      pushInt 0
      call0 3
      pushLoc 0
      pushInt 0
      pushInt 0
      call0 4
    fetch:
      pushLoc 1
      pushLoc 2
      pushLoc 3
      genList 3
      call1 6
      pop
      pushLoc 0
      pushInt 1
      call1 5
      jpz fetched
      pushLoc 1
      pushCon 7
      pushLoc 2
      pushCon 7
      pushLoc 3
      genList 5
      call0 0
      goto fetch
    fetched:
      pushLoc 0
      call0 7
      ret
    end
  end
end
