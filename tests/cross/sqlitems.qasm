# sqlitems: a program on the SQLite driver, run by scripts/cross-arm64.sh on
# both architectures from one module file. The database items.db lies in the
# current folder and exists (the script makes it empty with the sqlite3 shell).
#   DATABASE "items.db"
#   DECLARE c0 CURSOR FOR "create table items (n integer, s varchar(10))"; OPEN c0; CLOSE c0
#   DECLARE c1 CURSOR WITH HOLD FOR "insert into items values (?, ?)"; OPEN c1
#   FOR i = 1 TO 3: PUT c1 FROM i, i
#   FLUSH c1; CLOSE c1
#   DECLARE c2 CURSOR FOR "select n, s from items order by n"
#   FOREACH c2 INTO i, s: DISPLAY i, " ", s
module sqlitems
  modref "<builtin>"
  const string "items.db"
  const string "create table items (n integer, s varchar(10))"
  const string "insert into items values (?, ?)"
  const string "select n, s from items order by n"
  const string "c0"
  const string "c1"
  const string "c2"
  const string " "
  type integer
  type varchar 10
  type object base.SqlHandle
  type varchar 71
  type char 7
  type array 6 0
  type record 0 sqlcode 3 sqlerrm 4 sqlerrp 5 sqlerrd 4 sqlawarn
  global sqlca 6
  global status 0
  methodref rts_display 1 0 module 0
  methodref rts_sql_database 3 0 module 0
  methodref rts_cursorDeclare 8 0 module 0
  methodref rts_cursorOpen 3 0 module 0
  methodref rts_cursorFetchForeach 2 1 module 0
  methodref rts_sql_intovars 1 1 module 0
  methodref rts_cursorClose 1 0 module 0
  methodref rts_sql_usevars 1 1 module 0
  methodref rts_cursorPut 2 0 module 0
  methodref rts_cursorFlush 1 0 module 0
  methodref rts_forInit 4 0 module 0
  function main
    local c0 2
    local c1 2
    local c2 2
    local i 0
    local s 1
    code
      .line 2
      pushCon 0
      pushInt 0
      pushInt 0
      call0 1
      .line 3
      pushLoc 0
      pushCon 4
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
      pushLoc 0
      call0 6
      .line 4
      pushLoc 1
      pushCon 5
      pushInt 0
      pushInt 0
      pushInt 1
      pushCon 2
      pushInt 0
      pushInt 0
      call0 2
      pushLoc 1
      pushInt 0
      pushInt 0
      call0 3
      .line 5
      pushLoc 3
      pushInt 1
      pushInt 1
      pushInt 3
      call0 10
      jpc put_done
    put_top:
      pushLoc 3
      pushLoc 3
      genList 2
      call1 7
      pop
      pushLoc 1
      pushInt 1
      call0 8
      pushLoc 3
      pushInt 1
      pushInt 3
      oper OpForStep
      jnc put_top
    put_done:
      .line 6
      pushLoc 1
      call0 9
      pushLoc 1
      call0 6
      .line 7
      pushLoc 2
      pushCon 6
      pushInt 0
      pushInt 0
      pushInt 0
      pushCon 3
      pushInt 0
      pushInt 0
      call0 2
      pushLoc 2
      pushInt 0
      pushInt 0
      call0 3
    again:
      .line 8
      pushLoc 3
      pushLoc 4
      genList 2
      call1 5
      pop
      pushLoc 2
      pushInt 1
      call1 4
      jpz done
      pushLoc 3
      pushCon 7
      pushLoc 4
      genList 3
      call0 0
      goto again
    done:
      pushLoc 2
      call0 6
      ret
    end
  end
end
