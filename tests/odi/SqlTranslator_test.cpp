// SQL translator: object, settings, statement scan, literals and markers.
#include <gtest/gtest.h>

#include "../runtime/mbSwitches.h"
#include "SqlTranslator.h"
#include "myAlloc.h"
#include "odiTestSupport.h"
#include "qbxlib.h"
#include "support.h"

using oditest::Translator;

namespace {

struct ScanCase {
  int dialect;
  bool dblquotes;
  const char* in;
  const char* out;
  int type;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << c.dialect << " [";
  for (const char* p = c.in; *p; p++) *os << (*p == '\n' ? ' ' : *p);
  *os << "]";
}

class ScanTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, TranslatesAsExpected) {
  const ScanCase& c = GetParam();
  qbxtest::MbSwitches mb;
  SqlTranslatorSwitches sw = oditest::allSwitches();
  sw.dblquotes = c.dblquotes;
  Translator tr(c.dialect, sw);
  EXPECT_EQ(tr(c.in), c.out) << c.in;
  EXPECT_EQ(tr.type(), c.type) << c.in;
}

INSTANTIATE_TEST_SUITE_P(
    Statements, ScanTest,
    testing::Values(
        ScanCase{7, true, "", "", 0},
        ScanCase{7, true, "select a from t where b = 1", "select a from  t where b = 1", 1},
        ScanCase{7, true, "Select A From T", "select A from  T", 1},
        ScanCase{7, true, "  select a from t", "  select a from  t", 1},
        // Only the first FROM and WHERE are markers; a subquery's are copied.
        ScanCase{7, true, "select a from t where b in (select c From u Where d=1)",
                 "select a from  t where b in (select c From u Where d=1)", 1},
        ScanCase{7, true, "SELECT a FROM t GROUP  BY a ORDER\tBY a", "select a from  t group by a order by a", 1},
        ScanCase{7, true, "INSERT INTO t SELECT * FROM u WHERE x=1", "insert into t select * from  u where x=1", 2},
        ScanCase{7, true, "insert into t values (1)", "insert into t values (1)", 2},
        ScanCase{7, true, "UPDATE owner . t SET a=1 WHERE b=2", "update owner.t SET a=1 WHERE b=2", 3},
        ScanCase{7, true, "DELETE FROM t WHERE a=1", "delete from t WHERE a=1", 4},
        ScanCase{7, true, "ALTER TABLE t ADD c INT", "alter table t ADD c integer", 14},
        // A statement-start keyword only counts at the start.
        ScanCase{7, true, "x select a from t", "x select a from t", 0},
        // Words that merely begin like keywords are identifiers.
        ScanCase{7, true, "select fromage, _from, 1from from t", "select fromage, _from, 1from from  t", 1},
        // Double-quoted literals.
        ScanCase{7, true, "select \"it's\" from t", "select 'it''s' from  t", 1},
        ScanCase{7, true, "select \"a\"\"b\" from t", "select 'a\"b' from  t", 1},
        ScanCase{7, false, "select \"it's\" from t", "select \"it's\" from  t", 1},
        ScanCase{7, false, "select \"a\"\"b\" from t", "select \"a\"\"b\" from  t", 1},
        ScanCase{7, true, "select 'a''b' from t", "select 'a''b' from  t", 1},
        // Backslashes are doubled for MySQL only.
        ScanCase{5, true, "select 'a\\b' from t", "select 'a\\\\b' from  t", 1},
        ScanCase{5, true, "select 'a\\\\b' from t", "select 'a\\\\b' from  t", 1},
        ScanCase{10, true, "select 'a\\b' from t", "select 'a\\\\b' from  t", 1},
        ScanCase{7, true, "select 'a\\b' from t", "select 'a\\b' from  t", 1},
        // Concatenation.
        ScanCase{6, true, "select a || b from t", "select a + b from  t", 1},
        ScanCase{7, true, "select a || b from t", "select a || b from  t", 1},
        ScanCase{6, true, "select 'x||y' from t", "select 'x||y' from  t", 1},
        // National literals.
        ScanCase{7, true, "select N'abc' from t", "select N'abc' from  t", 1},
        ScanCase{7, true, "select n'abc' from t", "select n'abc' from  t", 1},
        // Keywords inside literals stay as written.
        ScanCase{7, true, "select 'from where' from t", "select 'from where' from  t", 1},
        // An unterminated literal: the quote is an ordinary character.
        ScanCase{7, true, "select 'abc from t", "select 'abc from  t", 1},
        ScanCase{7, true, "select \"abc from t", "select \"abc from  t", 1},
        // Comments get no special treatment.
        ScanCase{7, true, "select a {c} -- from\nfrom t", "select a {c} -- from \nfrom t", 1},
        // A statement-start keyword without its table name stays as written.
        ScanCase{7, true, "UPDATE (x)", "UPDATE (x)", 0},
        ScanCase{7, true, "CREATE TABLE", "CREATE TABLE", 0},
        ScanCase{7, true, "CALL p(1)", "CALL p(1)", 0}));

TEST(SqlTranslator, MarkerTextsOfTheStatementAreNotReplaced) {
  Translator tr(7);
  // The markers only mark the translator's own FROM and WHERE: the same
  // texts inside literals, identifiers' neighbourhood or comments stay.
  EXPECT_EQ(tr("select '{MF}', '{MWH}' from t where a = '{MF}'"),
            "select '{MF}', '{MWH}' from  t where a = '{MF}'");
  EXPECT_EQ(tr("select a /* {MF} {MWH} */ from t"), "select a /* {MF} {MWH} */ from  t");
  EXPECT_EQ(tr("select \"{MWH}\" from t"), "select '{MWH}' from  t");
  // Outside the query types no markers are written at all.
  EXPECT_EQ(tr("update t set a = '{MF}' where b = 1"), "update t set a = '{MF}' where b = 1");
}

TEST(SqlTranslator, InvalidMultiByteTextIsAnErrorOfTheStatement) {
  qbxtest::MbSwitches mb;
  Translator tr(7);
  tr("select a from t");
  int rc = 0;
  std::string err = qbxtest::captureStderr([&] {
    int saved = qbxsql_debugLevel;
    qbxsql_debugLevel = 1;
    rc = SqlTranslator_translateStatement(tr.t, "select 'a\xff' from t");
    qbxsql_debugLevel = saved;
  });
  EXPECT_EQ(rc, SQLT_ERR_ILLEGAL_CHARACTER);
  EXPECT_STREQ(SqlTranslator_getSql1(tr.t), "");
  EXPECT_EQ(tr.type(), 0);
  EXPECT_NE(err.find("Illegal input sequence at position 9"), std::string::npos) << err;
  // A truncated sequence at the end of the text too; the next statement is fine.
  EXPECT_EQ(SqlTranslator_translateStatement(tr.t, "select x\xc3"), SQLT_ERR_ILLEGAL_CHARACTER);
  EXPECT_EQ(tr("select \xc3\xa9t\xc3\xa9 from t"), "select \xc3\xa9t\xc3\xa9 from  t");
}

TEST(SqlTranslator, SettingsAndReadOuts) {
  SqlTranslator* t = SqlTranslator_create();
  EXPECT_EQ(t->dialect, 0);
  EXPECT_EQ(t->tempTableMode, 0);
  EXPECT_EQ(t->flags & SQLT_UNICODE_COLUMNS, 0);
  EXPECT_STREQ(SqlTranslator_getSql1(t), "");
  EXPECT_EQ(SqlTranslator_getSql2(t), nullptr);
  EXPECT_EQ(SqlTranslator_getTableName(t), nullptr);
  EXPECT_EQ(SqlTranslator_getRealTempTableName(t), nullptr);
  EXPECT_EQ(SqlTranslator_getSerialColumnName(t), nullptr);
  EXPECT_STREQ(SqlTranslator_getSerialStartValue(t), "");
  EXPECT_EQ(SqlTranslator_getFirstRealTempTableName(t), nullptr);
  EXPECT_EQ(SqlTranslator_getNextRealTempTableName(t), nullptr);

  SqlTranslator_setTempTabEmulation(t, 1);
  EXPECT_STREQ(t->tempTabTableSpace->chars, "temptabs");
  SqlTranslator_setTempTabPrefix(t, "pre");
  SqlTranslator_setTempTabEmulation(t, 2);
  EXPECT_STREQ(t->tempTabPrefix->chars, "pre");  // kept when already set
  SqlTranslator_setTempTabEmulation(t, 3);
  EXPECT_STREQ(t->tempTabPrivatePrefix->chars, "ORA$PTT_");
  EXPECT_EQ(t->tempTableMode, 3);
  SqlTranslator_setUniqueIdentifier(t, "42");
  SqlTranslator_setUniqueIdentifier(t, "43");
  EXPECT_STREQ(t->uniqueIdentifier->chars, "43");

  t->dialect = 7;
  t->switches = oditest::typeSwitches();
  SqlTranslator_translateStatement(t, "create table own.cust (id serial(5), n char(3))");
  EXPECT_STREQ(SqlTranslator_getTableName(t), "own.cust");
  EXPECT_STREQ(SqlTranslator_getSerialColumnName(t), "id");
  EXPECT_STREQ(SqlTranslator_getSerialStartValue(t), "5");
  // Every result is reset by the next translation.
  SqlTranslator_translateStatement(t, "select 1");
  EXPECT_EQ(SqlTranslator_getTableName(t), nullptr);
  EXPECT_EQ(SqlTranslator_getSerialColumnName(t), nullptr);
  EXPECT_STREQ(SqlTranslator_getSerialStartValue(t), "");
  SqlTranslator_delete(t);
  SqlTranslator_delete(nullptr);
}

TEST(SqlTranslator, RegisteredTemporaryTablesAreWalkedAndNamed) {
  // The registry is filled by the temporary-table rules; a caller that walks
  // it, and the table statements that name a registered table, see the
  // target names, newest first.
  Translator tr(6);
  auto add = [&](const char* informix, const char* target) {
    auto* e = static_cast<SqltTempTable*>(myMallocZero(sizeof(SqltTempTable)));
    e->informixName = myStrdup(informix);
    e->targetName = myStrdup(target);
    e->next = tr.t->tempTables;
    tr.t->tempTables = e;
  };
  add("tmp1", "#tmp1");
  add("tmp2", "#tmp2");
  EXPECT_STREQ(SqlTranslator_getFirstRealTempTableName(tr.t), "#tmp2");
  EXPECT_STREQ(SqlTranslator_getNextRealTempTableName(tr.t), "#tmp1");
  EXPECT_EQ(SqlTranslator_getNextRealTempTableName(tr.t), nullptr);
  EXPECT_EQ(SqlTranslator_getNextRealTempTableName(tr.t), nullptr);

  EXPECT_EQ(tr("INSERT INTO TMP1 VALUES (1)"), "insert into #tmp1 VALUES (1)");
  EXPECT_STREQ(SqlTranslator_getTableName(tr.t), "TMP1");
  EXPECT_STREQ(SqlTranslator_getRealTempTableName(tr.t), "#tmp1");
  EXPECT_EQ(tr("select a from tmp2 where tmp2x = 1"), "select a from  #tmp2 where tmp2x = 1");
  EXPECT_EQ(SqlTranslator_getRealTempTableName(tr.t), nullptr);
}

TEST(SqlTranslator, PlainUsesOfRuleWordsDoNotNeedThoseRules) {
  Translator tr(7);
  // CURRENT without a qualifier, FIRST as a column, MATCHES with a parameter
  // (outside SQLite), a SET without a column list: none of these is rewritten.
  EXPECT_EQ(tr("select current, first from t"), "select current, first from  t");
  Translator pg(4);
  EXPECT_EQ(pg("select a from t where b matches ?"), "select a from  t where b matches ?");
  EXPECT_EQ(tr("update t set a = '(' where b = 1"), "update t set a = '(' where b = 1");
  EXPECT_EQ(tr("select a from t where b = 'outer'"), "select a from  t where b = 'outer'");
}

}  // namespace
