// SQL translator: expressions and date-time values, temporary tables and
// indexes, outer joins, row limits and list updates, per target dialect.
#include <gtest/gtest.h>

#include <string>

#include "SqlTranslator.h"
#include "odiTestSupport.h"

using oditest::Translator;

namespace {

// One row of a translation table, shared by ExpressionTest and OuterJoinTest. The expected text is
// compared character for character, so the two blanks after a rewritten FROM and any trailing
// blank are part of the result and must not be tidied up.
struct Golden {
  // Number of the target dialect, handed to Translator. The temporary-table tests below show 2 as
  // Oracle, 3 as DB2, 6 as SQL Server, 7 as SQLite and 11 as HANA.
  int dialect;
  const char* sql;
  const char* expected;
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Golden. Without it a failing row would be shown as raw bytes instead of its dialect and
// statement.
void PrintTo(const Golden& c, std::ostream* os) { *os << c.dialect << ": " << c.sql; }

// Adds nothing to the base class; the type exists so that the table below is bound to this suite
// and not to OuterJoinTest, which takes the same parameter type.
class ExpressionTest : public testing::TestWithParam<Golden> {};

TEST_P(ExpressionTest, Translates) {
  const Golden& c = GetParam();
  // A new translator for each row: temporary tables registered by one statement stay known to
  // later ones, so a shared object would make rows depend on their order.
  Translator tr(c.dialect);
  EXPECT_EQ(tr(c.sql), c.expected);
}

// Rows whose expected text still holds the construct are the negative cases: a qualifier without
// an end, one running from hour back to year, or a missing bracket leaves the construct as
// written. Fraction digits on SQLite start from %f, which prints seconds with three decimals.
// FRACTION(5) therefore appends '00', while YEAR TO FRACTION(2) cuts the 23 characters of
// 2024-01-02 03:04:05.678 to 22, ending in 05.67. A column substring turns its end position into a
// length: c[2,5] gives (5)-(2)+1 = 4 characters, with brackets that keep the arithmetic right for
// longer operands.
INSTANTIATE_TEST_SUITE_P(
    Rules, ExpressionTest,
    testing::Values(
        // TODAY and CURRENT: SQLite takes the local date and time.
        Golden{7, "SELECT a FROM t WHERE d = TODAY", "select a from  t where d = date('now','localtime')"},
        Golden{2, "SELECT a FROM t WHERE d = TODAY", "select a from  t where d = trunc(sysdate)"},
        Golden{6, "select today from t", "select convert(date,getdate()) from  t"},
        Golden{3, "select today from t", "select current date from  t"},
        Golden{7, "SELECT CURRENT YEAR TO SECOND FROM t",
               "select strftime('%Y-%m-%d %H:%M:%S','now','localtime') from  t"},
        Golden{4, "SELECT CURRENT HOUR TO FRACTION(3) FROM t", "select localtime(6) from  t"},
        Golden{5, "select current year to day from t",
               "select cast(date_format(current_timestamp(6),'%Y-%m-%d 00:00:00') as datetime) from  t"},
        Golden{2, "select current hour to fraction from t",
               "select to_timestamp('19000101'||nvl(to_char(systimestamp,'HH24MISS.FF'),'19000101000000.0'),"
               "'YYYYMMDDHH24MISS.FF') from  t"},
        Golden{7, "select current year to from t", "select current year to from  t"},
        Golden{7, "select current hour to year from t", "select current hour to year from  t"},
        // EXTEND.
        Golden{7, "select EXTEND(d, YEAR TO MONTH) from t", "select strftime('%Y-%m-01',d) from  t"},
        Golden{7, "select EXTEND (d , YEAR TO MONTH ) from t", "select strftime('%Y-%m-01',d) from  t"},
        Golden{7, "select EXTEND(TODAY, YEAR TO DAY) from t",
               "select strftime('%Y-%m-%d',datetime('now','localtime')) from  t"},
        Golden{7, "select EXTEND(d+1, YEAR TO DAY) from t", "select EXTEND(d+1, YEAR TO DAY) from  t"},
        Golden{7, "select EXTEND(t.d, MONTH TO DAY) from t", "select strftime('1900-%m-%d',t.d) from  t"},
        Golden{7, "select EXTEND(t.d, SECOND TO FRACTION(5)) from t",
               "select strftime('00:00:%f',t.d)||'00' from  t"},
        Golden{7, "select EXTEND(d, YEAR TO FRACTION(2)) from t",
               "select substr(strftime('%Y-%m-%d %H:%M:%f',d),1,22) from  t"},
        Golden{4, "select EXTEND(current, year to day) from t",
               "select date_trunc('day',localtimestamp(6)) from  t"},
        Golden{7, "select EXTEND(d, YEAR TO DAY from t", "select EXTEND(d, YEAR TO DAY from  t"},
        // LENGTH, ROWID, UNIQUE, concatenation.
        Golden{6, "select LENGTH (x) from t", "select len(x) from  t"},
        Golden{8, "select length(x) from t", "select len(x) from  t"},
        Golden{7, "select LENGTH (x) from t", "select LENGTH (x) from  t"},
        Golden{3, "select rowid from t", "select HEX(ROWID) from  t"},
        Golden{4, "select rowid from t", "select oid from  t"},
        Golden{7, "select rowid from t", "select rowid from  t"},
        Golden{7, "SELECT UNIQUE a FROM t", "select distinct a from  t"},
        Golden{7, "CREATE UNIQUE INDEX i ON t (a)", "CREATE UNIQUE INDEX i ON t (a)"},
        // MATCHES as LIKE or SIMILAR TO.
        Golden{4, "select a from t where name MATCHES 'ab*'", "select a from  t where name like 'ab%'"},
        Golden{2, "select a from t where name MATCHES 'a_b?'", "select a from  t where name like 'a\\_b_' escape '\\'"},
        Golden{5, "select a from t where name MATCHES 'a_b?'",
               "select a from  t where name like 'a\\\\_b_' escape '\\\\'"},
        Golden{4, "select a from t where name MATCHES '[ab]*'", "select a from  t where name similar to '[ab]%'"},
        Golden{4, "select a from t where name MATCHES '[ab](c)+'",
               "select a from  t where name similar to '[ab]\\(c\\)\\+' escape '\\'"},
        Golden{6, "select a from t where name matches \"it's*\"", "select a from  t where name like 'it''s%'"},
        Golden{6, "select a from t where name matches 'x\\*'", "select a from  t where name like 'x*'"},
        // MATCHES on SQLite as GLOB: same wildcards and classes, case-sensitive.
        Golden{7, "select a from t where name MATCHES 'a_b?'", "select a from  t where name glob 'a_b?'"},
        Golden{7, "select a from t where name MATCHES '[^a-c]*\\*'", "select a from  t where name glob '[^a-c]*[*]'"},
        Golden{7, "select a from t where name MATCHES 'a\\?\\[\\b'", "select a from  t where name glob 'a[?][[]b'"},
        Golden{7, "select a from t where name MATCHES \"it's\"", "select a from  t where name glob 'it''s'"},
        Golden{7, "select a from t where name matches ?", "select a from  t where name glob ?"},
        Golden{7, "select a from t where name matches 'open", "select a from  t where name matches 'open"},
        // Column substrings.
        Golden{7, "select c[3] from t", "select substr(c,3,1) from  t"},
        Golden{4, "select c[3] from t", "select substring(c from 3 for 1) from  t"},
        Golden{7, "select c[2,5] from t", "select substr(c,2,(5)-(2)+1) from  t"},
        Golden{6, "select t.c [ 2, 5] from t", "select substring(t.c,2,(5)-(2)+1) from  t"},
        Golden{4, "select c[2,5] from t", "select substring(c from 2 for (5)-(2)+1) from  t"},
        Golden{7, "select c[2 from t", "select c[2 from  t"}));

// The template of each dialect for a few qualifiers, value "v".
struct ExtendCase {
  int dialect;
  // Start and end field as they are placed after "extend(v, "; the end may carry a precision, as
  // in "minute to fraction(1)".
  const char* qualifier;
  // Just the expression that takes the place of the extend call; the test adds the SELECT and FROM
  // around it. A plain "v" means that the call disappears and its argument remains.
  const char* expansion;
};

// Dialect and qualifier together identify a row, so the long expansion is left out of the test's
// parameter text.
void PrintTo(const ExtendCase& c, std::ostream* os) { *os << c.dialect << ": " << c.qualifier; }

class ExtendTemplateTest : public testing::TestWithParam<ExtendCase> {};

TEST_P(ExtendTemplateTest, Expands) {
  const ExtendCase& c = GetParam();
  Translator tr(c.dialect);
  // Builds the statement around the qualifier: "hour to hour" on dialect 7 becomes "select
  // extend(v, hour to hour) from t" and must give "select strftime('%H:00',v) from  t". The
  // temporary string behind c_str() lives until the whole expression ends, so the pointer stays
  // valid during the call.
  EXPECT_EQ(tr((std::string("select extend(v, ") + c.qualifier + ") from t").c_str()),
            std::string("select ") + c.expansion + " from  t");
}

// Fields outside the qualifier are filled with constants: 1900 and 01 for missing date parts,
// zeros for missing time parts. On dialect 2, "month to day" of a 15 March value joins '1900',
// '0315' and '000000' to 19000315000000, which the format mask reads as midnight of 15 March 1900;
// a null value takes '0101' from nvl instead. On dialect 7, "minute to fraction(1)" first gives
// twelve characters such as 00:05:07.891, of which substr keeps ten, 00:05:07.8.
INSTANTIATE_TEST_SUITE_P(
    Dialects, ExtendTemplateTest,
    testing::Values(
        ExtendCase{2, "year to year", "to_date(nvl(to_char(v,'YYYY'),'1900')||'0101000000','YYYYMMDDHH24MISS')"},
        ExtendCase{2, "month to day", "to_date('1900'||nvl(to_char(v,'MMDD'),'0101')||'000000','YYYYMMDDHH24MISS')"},
        ExtendCase{2, "day to fraction",
                   "to_timestamp('190001'||nvl(to_char(v,'DDHH24MISS.FF'),'19000101000000.0'),'YYYYMMDDHH24MISS.FF')"},
        ExtendCase{2, "year to second", "to_date(nvl(to_char(v,'YYYYMMDDHH24MISS'),'19000101000000'),'YYYYMMDDHH24MISS')"},
        ExtendCase{3, "month to day", "timestamp('1900-'||substr(char(v),6,5)||'-00.00.00')"},
        ExtendCase{3, "hour to second", "v"},
        ExtendCase{4, "month to month", "to_char(v,'1900-MM-01 00:00:00.0')::timestamp(0)"},
        ExtendCase{4, "day to fraction", "to_char(v,'1900-01-DD HH24:MI:SS.US')::timestamp(6)"},
        ExtendCase{4, "hour to minute", "to_char(v,'HH24:MI:00')::time(0)"},
        ExtendCase{9, "minute to fraction", "to_char(v,'00:MI:SS.US')::time"},
        ExtendCase{5, "year to hour", "cast(date_format(v,'%Y-%m-%d %H:00:00') as datetime)"},
        ExtendCase{10, "month to fraction", "cast(date_format(v,'1900-%m-%d %H:%i:%S.%f') as datetime(6))"},
        ExtendCase{5, "minute to minute", "cast(time_format(v,'00:%i:00') as time)"},
        ExtendCase{5, "fraction to fraction", "cast(time_format(v,'00:00:00.%f') as time(6))"},
        ExtendCase{6, "year to month",
                   "convert(datetime2,convert(varchar,datepart(yy,v))+'-'+convert(varchar,datepart(mm,v))+'-01',102)"},
        ExtendCase{6, "day to day", "convert(datetime2,'1900-01-'+convert(varchar,datepart(dd,v)),121)"},
        ExtendCase{6, "year to second", "convert(datetime2,convert(varchar,v,102)+' '+convert(varchar,v,108),121)"},
        ExtendCase{6, "minute to fraction",
                   "convert(time,'00:'+convert(varchar,datepart(mi,v))+':'+convert(varchar,datepart(ss,v))+'.'+"
                   "convert(varchar,datepart(mcs,v)),114)"},
        ExtendCase{8, "year to hour",
                   "convert(bigdatetime,convert(varchar,v,102)+' '+convert(varchar,datepart(hh,v))+':00:00')"},
        ExtendCase{8, "month to day",
                   "convert(bigdatetime,'1900-'+convert(varchar,datepart(mm,v))+'-'+convert(varchar,datepart(dd,v)),102)"},
        ExtendCase{8, "hour to fraction", "convert(bigtime,convert(varchar,v,37),37)"},
        ExtendCase{8, "fraction to fraction", "convert(bigtime,'00:00:00.'+convert(varchar,datepart(mcs,v)),37)"},
        ExtendCase{7, "minute to fraction(1)", "substr(strftime('00:%M:%f',v),1,10)"},
        ExtendCase{7, "hour to hour", "strftime('%H:00',v)"},
        ExtendCase{7, "minute to minute", "strftime('00:%M:00',v)"},
        ExtendCase{11, "hour to second", "to_time(v,'HH24:MI:SS')"},
        ExtendCase{11, "fraction to fraction", "to_timestamp('1900-01-01 00:00:00.'||substr(to_char(v),21,7))"}));

// The statements share one translator and build on each other: tmp1 and x are registered first,
// then x is dropped, and the later checks read what is left in the registry. Reordering them
// changes the expected types.
TEST(SqlTranslatorTempTables, SqliteKeepsTheNameAndCreatesFromAQuery) {
  Translator tr(7);
  EXPECT_EQ(tr("CREATE TEMP TABLE tmp1 (a INT)"), "create temp table tmp1 (a integer)");
  EXPECT_EQ(tr.type(), SQLT_TYPE_CREATE_TEMP_TABLE);
  EXPECT_STREQ(SqlTranslator_getRealTempTableName(tr.t), "tmp1");
  // The INTO TEMP clause at the end becomes a CREATE in front of the query. The blank that stood
  // before the clause is kept, hence the trailing blank in the expected text.
  EXPECT_EQ(tr("SELECT a FROM t WHERE b = 1 INTO TEMP x"), "create temporary table x as select a from  t where b = 1 ");
  EXPECT_EQ(tr.type(), SQLT_TYPE_SELECT_INTO_TEMP);
  EXPECT_STREQ(SqlTranslator_getTableName(tr.t), "x");
  // No second statement here, since CREATE ... AS creates and fills the table in one step; the
  // dialect 6 test below gets a separate INSERT.
  EXPECT_EQ(SqlTranslator_getSql2(tr.t), nullptr);
  // tmp1 is registered at this point, yet the index statement comes back unchanged, with its upper
  // case and type OTHER. Dialect 6 rewrites and classifies the same kind of statement.
  EXPECT_EQ(tr("CREATE INDEX i1 ON tmp1 (a)"), "CREATE INDEX i1 ON tmp1 (a)");
  EXPECT_EQ(tr.type(), SQLT_TYPE_OTHER);
  EXPECT_EQ(tr("drop table x"), "drop table x");
  EXPECT_EQ(tr.type(), SQLT_TYPE_DROP_TEMP_TABLE);
  // The drop has taken x out of the registry, so the walk finds tmp1 and then ends with null.
  // getFirst starts the walk and getNext continues it.
  EXPECT_STREQ(SqlTranslator_getFirstRealTempTableName(tr.t), "tmp1");
  EXPECT_EQ(SqlTranslator_getNextRealTempTableName(tr.t), nullptr);
  // Same text in and out as in the first drop; only the type shows that x is no longer known as a
  // temporary table and counts as an ordinary one.
  EXPECT_EQ(tr("drop table x"), "drop table x");
  EXPECT_EQ(tr.type(), SQLT_TYPE_DROP_TABLE);
}

// Follows a table and its index through their whole life on one translator, so each expectation
// depends on the registrations and drops made before it.
TEST(SqlTranslatorTempTables, SqlServerNamesWithHashAndRemovesOnDrop) {
  Translator tr(6);
  EXPECT_EQ(tr("CREATE TEMP TABLE tmp1 (a INT)"), "create table #tmp1 (a integer)");
  // The query itself says nothing about temporary tables; the name is replaced because the CREATE
  // above registered tmp1 with the target #tmp1.
  EXPECT_EQ(tr("SELECT a FROM tmp1"), "select a from  #tmp1");
  // An index on a registered table is remembered by its own name, which is what lets the DROP
  // INDEX below, where no table is named, be recognised as a temporary one.
  EXPECT_EQ(tr("CREATE UNIQUE INDEX ix ON tmp1 (a)"), "create unique index ix on #tmp1 (a)");
  EXPECT_EQ(tr.type(), SQLT_TYPE_CREATE_TEMP_INDEX);
  // Counterpart with an unregistered table: the keywords are still written in lower case, but the
  // table name stays and the type is that of a normal index.
  EXPECT_EQ(tr("CREATE INDEX iy ON other (a)"), "create index iy on other (a)");
  EXPECT_EQ(tr.type(), SQLT_TYPE_CREATE_INDEX);
  EXPECT_EQ(tr("DROP INDEX ix"), "drop index ix");
  EXPECT_EQ(tr.type(), SQLT_TYPE_DROP_TEMP_INDEX);
  // The first drop has made the translator forget ix, so the repeated statement is returned as
  // written, upper case included, with the ordinary type.
  EXPECT_EQ(tr("DROP INDEX ix"), "DROP INDEX ix");
  EXPECT_EQ(tr.type(), SQLT_TYPE_DROP_INDEX);
  // Registered names are found regardless of case: TMP1 matches tmp1, and the stored target name
  // is written, not the spelling of the statement.
  EXPECT_EQ(tr("DROP TABLE TMP1"), "drop table #tmp1");
  EXPECT_EQ(tr.type(), SQLT_TYPE_DROP_TEMP_TABLE);
  EXPECT_EQ(SqlTranslator_getFirstRealTempTableName(tr.t), nullptr);
  // After the drop the name tmp1 gets no hash any more, so a permanent table of that name could be
  // queried again.
  EXPECT_EQ(tr("SELECT a FROM tmp1"), "select a from  tmp1");

  // INTO TEMP: an empty table from the query, then an INSERT that fills it;
  // ORDER BY is left out of both.
  EXPECT_EQ(tr("SELECT a FROM t WHERE b = 1 ORDER BY a INTO TEMP x"), "select a  into #x from   t  where 1=2");
  // The rows come from this second statement, which has the original WHERE b = 1 where the first
  // one has 1=2. The text {collist} is still in the statement when the translator hands it out.
  EXPECT_STREQ(SqlTranslator_getSql2(tr.t), "insert into #x ( {collist} ) select a from  t where b = 1 ");
  // GROUP BY, unlike ORDER BY, has to stay in the creating statement: b is selected next to
  // count(*), and SQL Server rejects that without the grouping, even when no row qualifies.
  EXPECT_EQ(tr("SELECT b, count(*) FROM t GROUP BY b INTO TEMP y"),
            "select b, count(*)  into #y from   t  where 1=2 group by b ");
}

// Each block has its own translator, so neither the settings nor the registered tables of one
// dialect reach the next.
TEST(SqlTranslatorTempTables, OracleModesDb2AndHana) {
  {
    Translator tr(2);
    // The identifier becomes part of the generated names: with "42", table t1 turns into tt42_t1
    // and index i1 into tx42_i1. It is set before the first statement because the names are built
    // during translation.
    SqlTranslator_setUniqueIdentifier(tr.t, "42");
    // Mode 1 stands in for temporary tables with ordinary ones. Choosing it also sets the
    // tablespace name "temptabs" seen in the statements below, which this test never sets itself.
    SqlTranslator_setTempTabEmulation(tr.t, 1);
    EXPECT_EQ(tr("CREATE TEMP TABLE t1 (a INT) WITH NO LOG"),
              "create table tt42_t1 (a number(10,0))  tablespace temptabs nologging");
    EXPECT_EQ(tr("CREATE INDEX i1 ON t1 (a)"), "create index tx42_i1 on tt42_t1 (a) tablespace temptabs");
    EXPECT_EQ(tr("SELECT a FROM t WHERE b = 1 INTO TEMP x"),
              "create table tt42_x tablespace temptabs as ( select a  from   t  where 1=2)");
    // On this path the query is wrapped in brackets and there is no column list placeholder,
    // unlike the INSERT for dialect 6.
    EXPECT_STREQ(SqlTranslator_getSql2(tr.t), "insert into tt42_x  (select a from  t where b = 1 )");
  }
  {
    Translator tr(2);
    // Mode 2 uses global temporary tables, and "temptabs" now appears as the qualifier in front of
    // the table name instead of as a tablespace.
    SqlTranslator_setTempTabEmulation(tr.t, 2);
    // Oracle empties a global temporary table at commit by default; "on commit preserve rows"
    // keeps the rows for the session.
    EXPECT_EQ(tr("CREATE TEMP TABLE t1 (a INT)"),
              "create global temporary table temptabs.t1 (a number(10,0)) on commit preserve rows");
    // The drop is turned into a delete, so the rows go and the definition stays. The type still
    // reports a dropped temporary table, so callers cannot tell from it which statement was
    // written.
    EXPECT_EQ(tr("DROP TABLE t1"), "delete from temptabs.t1");
    EXPECT_EQ(tr.type(), SQLT_TYPE_DROP_TEMP_TABLE);
  }
  {
    Translator tr(3);
    // DB2 declares such tables in the schema SESSION, hence the qualifier. WITH NO LOG ends up as
    // "not logged", after the clause that keeps the rows over a commit.
    EXPECT_EQ(tr("CREATE TEMP TABLE t1 (a INT) WITH NO LOG"),
              "declare global temporary table session.t1 (a integer)  on commit preserve rows not logged");
  }
  {
    Translator tr(11);
    // HANA requires the leading # in the names of local temporary tables. The query is embedded
    // whole, so a single statement creates and fills the table.
    EXPECT_EQ(tr("SELECT a FROM t INTO TEMP x"), "create local temporary table #x as (select a from  t )");
  }
  {
    Translator tr(4);
    // This dialect accepts the clause itself, but between the select list and FROM, so it is moved
    // there and the rest of the query is kept.
    EXPECT_EQ(tr("SELECT a FROM t WHERE b = 1 INTO TEMP x"), "select a  into temp x from  t where b = 1 ");
  }
  {
    // Switched off: nothing is classified or registered.
    SqlTranslatorSwitches sw = oditest::allSwitches();
    // Just this one switch is turned off, which separates the effect of the temporary-table rules
    // from that of the others.
    sw.temptables = 0;
    Translator tr(6, sw);
    // Even the column type stays INT, where the tests above get "integer": an unrecognised
    // statement is not taken apart into columns.
    EXPECT_EQ(tr("CREATE TEMP TABLE t1 (a INT)"), "CREATE TEMP TABLE t1 (a INT)");
    EXPECT_EQ(tr.type(), SQLT_TYPE_OTHER);
    // The other rules still work on the query, as the lower-case keywords show; INTO TEMP is
    // simply copied along.
    EXPECT_EQ(tr("SELECT a FROM t INTO TEMP x"), "select a from  t INTO TEMP x");
  }
}

// Reuses Golden with a table of its own; besides outer joins, the rows cover row limits, FOR
// UPDATE and list updates.
class OuterJoinTest : public testing::TestWithParam<Golden> {};

TEST_P(OuterJoinTest, Translates) {
  const Golden& c = GetParam();
  Translator tr(c.dialect);
  EXPECT_EQ(tr(c.sql), c.expected);
}

// A condition that joins an OUTER table moves into the ON clause and leaves 1=1 behind, so the AND
// chain stays valid. With y.k = x.k AND y.j = x.j AND x.v > 1, the first two move, with the outer
// table's column placed second, and x.v > 1 remains. Dialect 2 marks the columns with (+) instead.
// List updates pair columns and values by position; commas and brackets inside calls or quotes do
// not split, so (f(1,2), (3), 'a)b') is three values. Two columns against one value leaves the
// statement as written.
INSTANTIATE_TEST_SUITE_P(
    Rules, OuterJoinTest,
    testing::Values(
        Golden{7, "SELECT * FROM a, OUTER b WHERE a.k = b.k",
               "select * from a left outer join b on ( (a.k=b.k) ) where  1=1 "},
        Golden{2, "SELECT * FROM a, OUTER b WHERE a.k = b.k AND b.c IS NULL",
               "select * from a, b  where  a.k=b.k(+) AND  b.c(+)  IS NULL"},
        Golden{4, "SELECT * FROM a, OUTER (b, OUTER c) WHERE a.x = b.x AND b.x = c.x",
               "select * from a left outer join b left outer join c on ( (b.x=c.x) ) on ( (a.x=b.x) ) where  1=1 AND "
               " 1=1 "},
        Golden{7, "SELECT * FROM a, OUTER (b, OUTER c) WHERE a.x = b.x AND b.x = c.x",
               "select * from a left outer join (b left outer join c on ( (b.x=c.x) )) on ( (a.x=b.x) ) where  1=1 "
               "AND  1=1 "},
        Golden{4, "SELECT * FROM a x, OUTER b AS y WHERE y.k = x.k AND y.j = x.j AND x.v > 1",
               "select * from a x left outer join b y on ( (x.k=y.k) and (x.j=y.j) ) where  1=1 AND  1=1 AND x.v > 1"},
        Golden{7, "SELECT * FROM a JOIN b ON a.k = b.k", "select * from  a JOIN b ON a.k = b.k"},
        Golden{7, "SELECT * FROM a, OUTER (SELECT k FROM b) WHERE a.k = 1",
               "select * from  a, OUTER (SELECT k FROM b) where a.k = 1"},
        // An OUTER table no condition joins stays as written.
        Golden{7, "SELECT * FROM a, OUTER b", "select * from  a, OUTER b"},
        Golden{7, "SELECT * FROM a, OUTER b WHERE a.k = 1", "select * from  a, OUTER b where a.k = 1"},
        // Row limits, FOR UPDATE.
        Golden{7, "SELECT SKIP 10 FIRST 5 * FROM t ORDER BY a", "select * from  t order by a limit 5 offset 10"},
        Golden{6, "SELECT SKIP 10 FIRST 5 * FROM t ORDER BY a",
               "select * from  t order by a offset 10 rows fetch first 5 rows only"},
        Golden{7, "SELECT FIRST 5 * FROM t", "select * from  t limit 5"},
        Golden{2, "SELECT LIMIT 5 * FROM t", "select * from  t offset 0 rows fetch first 5 rows only"},
        Golden{7, "SELECT SKIP 10 * FROM t", "select SKIP 10 * from  t"},
        Golden{7, "SELECT FIRST 5 a FROM t FOR UPDATE", "select a from  t for update limit 5"},
        Golden{7, "DELETE FROM t WHERE CURRENT OF c1", "delete from t where current of c1"},
        // List updates.
        Golden{7, "UPDATE t SET (a, b) = (1, 'x,y')", "update t set a=1, b= 'x,y' "},
        Golden{6, "UPDATE tmp SET (a,b,c) = (f(1,2), (3), 'a)b') WHERE k = 1",
               "update tmp set a=f(1,2), b= (3), c= 'a)b'  WHERE k = 1"},
        Golden{7, "UPDATE t SET (a, b) = (1)", "update t SET (a, b) = (1)"},
        Golden{7, "UPDATE t SET a = 1", "update t SET a = 1"}));

// Checks the types alone: a caller has to tell cursor statements from plain ones, and the type
// always belongs to the statement translated last, so each check directly follows its translation.
TEST(SqlTranslatorStatementTypes, CursorForms) {
  Translator tr(7);
  tr("SELECT a FROM t FOR UPDATE");
  EXPECT_EQ(tr.type(), SQLT_TYPE_SELECT_FOR_UPDATE);
  tr("UPDATE t SET a = 1 WHERE CURRENT OF c1");
  EXPECT_EQ(tr.type(), SQLT_TYPE_UPDATE_CURRENT_OF);
  tr("DELETE FROM t WHERE CURRENT OF c1");
  EXPECT_EQ(tr.type(), SQLT_TYPE_DELETE_CURRENT_OF);
}

}  // namespace
