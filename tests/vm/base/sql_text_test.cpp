// The SQL text rules of the statement built-ins and base.SqlHandle: parameter
// markers, what counts as a query, WHERE CURRENT OF, and LOAD's derived SELECT.
#include <gtest/gtest.h>

#include <string>

#include "myStringBuffer.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "qbxsql.h"

namespace {

// A question mark counts only in plain statement text. In the second case two of the four are
// inside quotes, where a doubled quote does not end the string, leaving 2. An unclosed quote or
// comment runs to the end of the text.
TEST(SqlText, ParameterMarkersOutsideQuotesAndComments) {
  struct Case {
    const char* sql;
    int markers;
  } cases[] = {
      {"SELECT a FROM t WHERE b = ? AND c = '?'", 1},
      {"insert into t values (?, \"?\", 'it''s ?', ?)", 2},
      {"select ? -- a ? in a comment\n, ? from t", 2},
      {"select /* ? */ ? from t /* ? unclosed", 1},
      {"select '?", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SqlHandle_countParameters(c.sql), c.markers) << c.sql;
  EXPECT_EQ(SqlHandle_countParameters(nullptr), 0);
}

// The first real word decides, as a whole word, so "selection" is no query. After WITH it is the
// statement following the named subqueries that counts: a SELECT there gives 1, an INSERT 0.
TEST(SqlText, QueriesAfterBlanksCommentsAndWith) {
  struct Case {
    const char* sql;
    int query;
  } cases[] = {
      {"select count(*) from t", 1},
      {"  \n\tSELECT 1", 1},
      {"/* first */ -- line\n select 1", 1},
      {"with x as (select 1 as a) select a from x", 1},
      {"WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x", 0},
      {"selection", 0},
      {"update t set a = (select 1)", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SqlHandle_isQuery(c.sql), c.query) << c.sql;
}

// Module "m" has no cursor declared, so a matching ending only gets its name lowered and its
// trailing blanks cut. Text that does not match is returned unchanged, including its trailing
// blank.
TEST(SqlText, WhereCurrentOfWithoutADeclaredCursor) {
  struct Case {
    const char* sql;
    const char* out;
  } cases[] = {
      {"DELETE FROM t WHERE CURRENT OF X", "DELETE FROM t WHERE CURRENT OF x"},
      {"update t set a=1 where  current of   Cur_1  ", "update t set a=1 where  current of   cur_1"},
      {"delete from t where current of\tX ", "delete from t where current of\tX "},
      {"delete from t wherecurrent of X", "delete from t wherecurrent of X"},
      {"where current of X", "where current of X"},
      {"select 1 ", "select 1 "},
  };
  for (const Case& c : cases) EXPECT_STREQ(qbxsql_rewriteCurrentOf(c.sql, "m"), c.out) << c.sql;
  Sql_cleanup();
}

// The column list of the INSERT becomes the select list, and without one it is a star. Names in
// single quotes come out in double quotes with any inner double quote doubled, so 'a"b' becomes
// "a""b".
TEST(SqlText, LoadSelectOfTheInsertTarget) {
  qbxlib_init(1);
  struct Case {
    const char* insert;
    int rc;
    const char* select;
  } cases[] = {
      {"insert into t", 0, "select * from t"},
      {"INSERT INTO owner.t (a, b)", 0, "select  a , b from owner.t"},
      {"insert into db@srv:t", 0, "select * from db@srv:t"},
      {"insert into db:'own'.t", 0, "select * from db:\"own\".t"},
      {"insert into 'a\"b'", 0, "select * from \"a\"\"b\""},
      {"insert t", -809, nullptr},
      {"insert into t values (1)", -809, nullptr},
      {"insert into t.", -809, nullptr},
      {"", -809, nullptr},
  };
  for (const Case& c : cases) {
    StringBuffer* out = StringBuffer_create();
    EXPECT_EQ(qbxsql_loadInsertToSelect(out, c.insert), c.rc) << c.insert;
    // After -809 only the return code is checked; the buffer's content is not compared.
    if (c.select) {
      EXPECT_STREQ(out->str, c.select) << c.insert;
    }
    StringBuffer_free(out);
  }
}

}  // namespace
