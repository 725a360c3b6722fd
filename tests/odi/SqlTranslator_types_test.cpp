// SQL translator: data types and serial columns per dialect.
#include <gtest/gtest.h>

#include "SqlTranslator.h"
#include "odiTestSupport.h"

using oditest::Translator;

namespace {

// One column type with the dialect it is translated for. The three tables below feed the same
// test, which puts the type into a one-column CREATE TABLE: the entry for dialect 4 and
// "MONEY(12)" turns "CREATE TABLE t (c MONEY(12))" into "create table t (c decimal(12,2))".
struct TypeCase {
  // Passed to Translator as its first argument; 7 is the number under which the SQLite forms are
  // expected.
  int dialect;
  const char* type;      // Informix column type
  // Compared byte for byte, so a trailing blank counts: "char(5) " for dialect 6 ends in one,
  // "bit" does not. A type that stays untranslated is given here in the upper case of the input,
  // although the words around it come out in lower case.
  const char* expected;  // target type text
};

// googletest finds PrintTo through the namespace of its argument, so it has to stay in the same
// unnamed namespace as TypeCase. Without it a failing parameter would be shown as the raw bytes of
// the struct.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.dialect << " " << c.type; }

// Gives the test body and the Characters, Numbers and DateTimes tables a common name to attach to.
// A further table needs only another INSTANTIATE_TEST_SUITE_P with a prefix of its own.
class TypeTest : public testing::TestWithParam<TypeCase> {};

TEST_P(TypeTest, ColumnTypeInCreateTable) {
  const TypeCase& c = GetParam();
  // A new translator for each case, so that nothing recorded for one statement can influence the
  // next case.
  Translator tr(c.dialect, oditest::typeSwitches());
  // The parenthesis follows the type directly, which is where a trailing blank of the translation
  // shows: dialect 6 gives "(c char(5) )".
  std::string sql = std::string("CREATE TABLE t (c ") + c.type + ")";
  EXPECT_EQ(tr(sql.c_str()), std::string("create table t (c ") + c.expected + ")")
      << "dialect " << c.dialect << ": " << c.type;
  // Read after the call above has set it. The statement must count as CREATE TABLE even where the
  // column type could not be read, as with "DATETIME YEAR TO WEEK".
  EXPECT_EQ(tr.type(), SQLT_TYPE_CREATE_TABLE);
}

// Character and large-object types.
INSTANTIATE_TEST_SUITE_P(
    Characters, TypeTest,
    testing::Values(
        TypeCase{2, "CHAR(10)", "char(10)"}, TypeCase{3, "CHAR(10)", "char(10)"}, TypeCase{4, "CHAR", "char(1)"},
        TypeCase{5, "CHAR(255)", "char(255)"}, TypeCase{5, "CHAR(256)", "text(256)"},
        TypeCase{10, "CHARACTER(256)", "text(256)"}, TypeCase{6, "CHAR(5)", "char(5) "},
        TypeCase{7, "CHAR(10)", "char(10) collate rtrim"}, TypeCase{8, "CHAR(2)", "char(2)"},
        TypeCase{9, "CHAR(2)", "char(2)"}, TypeCase{11, "CHAR(2)", "varchar(2)"},
        TypeCase{2, "VARCHAR(20)", "varchar2(20)"}, TypeCase{2, "VARCHAR(20,5)", "varchar2(20)"},
        TypeCase{2, "LVARCHAR", "varchar2(2048)"}, TypeCase{4, "VARCHAR", "varchar(1)"},
        TypeCase{6, "VARCHAR(20)", "varchar(20) "}, TypeCase{7, "VARCHAR(20)", "varchar(20) collate rtrim"},
        TypeCase{7, "LVARCHAR(300)", "varchar(300) collate rtrim"}, TypeCase{11, "VARCHAR(9)", "varchar(9)"},
        TypeCase{2, "TEXT", "CLOB"}, TypeCase{3, "TEXT", "CLOB(500K)"}, TypeCase{4, "TEXT", "TEXT"},
        TypeCase{5, "TEXT", "LONGTEXT"}, TypeCase{6, "TEXT", "VARCHAR(MAX) "}, TypeCase{7, "TEXT", "TEXT"},
        TypeCase{9, "TEXT", "TEXT"}, TypeCase{11, "TEXT", "CLOB"}, TypeCase{2, "BYTE", "BLOB"},
        TypeCase{3, "BYTE", "BLOB(500K)"}, TypeCase{4, "BYTE", "BYTEA"}, TypeCase{5, "BYTE", "LONGBLOB"},
        TypeCase{6, "BYTE", "VARBINARY(MAX)"}, TypeCase{7, "BYTE", "BLOB"}, TypeCase{8, "BYTE", "IMAGE"},
        TypeCase{9, "BYTE", "BYTE"}));

// Numeric, logical and date types.
INSTANTIATE_TEST_SUITE_P(
    Numbers, TypeTest,
    testing::Values(
        TypeCase{2, "BOOLEAN", "char(1)"}, TypeCase{3, "BOOLEAN", "char(1)"}, TypeCase{6, "BOOLEAN", "bit"},
        TypeCase{7, "BOOLEAN", "boolean"}, TypeCase{8, "BOOLEAN", "bit"}, TypeCase{2, "INT", "number(10,0)"},
        TypeCase{7, "INTEGER", "integer"}, TypeCase{2, "SMALLINT", "number(5,0)"},
        TypeCase{4, "SMALLINT", "smallint"}, TypeCase{2, "BIGINT", "number(20,0)"}, TypeCase{2, "INT8", "number(20,0)"},
        TypeCase{7, "INT8", "bigint"}, TypeCase{7, "DATE", "date"}, TypeCase{2, "FLOAT", "binary_double"},
        TypeCase{3, "FLOAT(8)", "float(8)"}, TypeCase{6, "FLOAT(8,2)", "float(8,2)"},
        TypeCase{7, "DOUBLE PRECISION", "float"}, TypeCase{4, "FLOAT", "float8"}, TypeCase{5, "FLOAT", "double"},
        TypeCase{8, "FLOAT", "double precision"}, TypeCase{11, "DOUBLE  PRECISION", "double"},
        TypeCase{2, "SMALLFLOAT", "binary_float"}, TypeCase{4, "REAL", "float4"}, TypeCase{10, "REAL", "float"},
        TypeCase{7, "SMALLFLOAT", "real"}, TypeCase{2, "MONEY", "number(16,2)"}, TypeCase{2, "MONEY(8)", "number(8,2)"},
        TypeCase{2, "MONEY(8,3)", "number(8,3)"}, TypeCase{7, "MONEY", "decimal(16,2)"},
        TypeCase{4, "MONEY(12)", "decimal(12,2)"}, TypeCase{2, "DECIMAL(10)", "float(33)"},
        TypeCase{2, "DECIMAL", "float"}, TypeCase{2, "DEC(10,2)", "number(10,2)"}, TypeCase{3, "DECIMAL", "decfloat(34)"},
        TypeCase{3, "DECIMAL(16)", "decfloat(16)"}, TypeCase{3, "DECIMAL(17)", "decfloat(34)"},
        TypeCase{4, "NUMERIC(5)", "decimal"}, TypeCase{5, "DECIMAL(10)", "decimal(20,10)"},
        TypeCase{6, "DECIMAL", "decimal(32,16)"}, TypeCase{7, "DECIMAL(10)", "decimal(10)"},
        TypeCase{7, "DECIMAL", "decimal"}, TypeCase{7, "DECIMAL(10, 2)", "decimal(10,2)"}));

// DATETIME and INTERVAL.
INSTANTIATE_TEST_SUITE_P(
    DateTimes, TypeTest,
    testing::Values(
        TypeCase{2, "DATETIME YEAR TO FRACTION(5)", "timestamp(5)"}, TypeCase{2, "DATETIME YEAR TO SECOND", "date"},
        TypeCase{3, "DATETIME HOUR TO SECOND", "time"}, TypeCase{3, "DATETIME HOUR TO FRACTION", "timestamp"},
        TypeCase{4, "DATETIME YEAR TO SECOND", "timestamp(0) without time zone"},
        TypeCase{4, "DATETIME HOUR TO FRACTION(5)", "time(5) without time zone"},
        TypeCase{5, "DATETIME YEAR TO FRACTION", "datetime(3)"}, TypeCase{5, "DATETIME HOUR TO MINUTE", "time"},
        TypeCase{6, "DATETIME YEAR TO FRACTION(2)", "datetime2(2)"}, TypeCase{6, "DATETIME MINUTE TO SECOND", "time(0)"},
        TypeCase{7, "DATETIME YEAR TO DAY", "tinydatetime"}, TypeCase{7, "DATETIME YEAR TO MINUTE", "smalldatetime"},
        TypeCase{7, "DATETIME YEAR TO SECOND", "datetime"}, TypeCase{7, "DATETIME YEAR TO FRACTION(4)", "datetime(4)"},
        TypeCase{7, "DATETIME HOUR TO MINUTE", "smalltime"}, TypeCase{7, "DATETIME HOUR TO SECOND", "time"},
        TypeCase{7, "DATETIME HOUR TO FRACTION(5)", "time(5)"}, TypeCase{8, "DATETIME DAY TO DAY", "bigdatetime"},
        TypeCase{9, "DATETIME HOUR TO HOUR", "time"}, TypeCase{11, "DATETIME YEAR TO DAY", "seconddate"},
        TypeCase{11, "DATETIME HOUR TO FRACTION", "timestamp"},
        // Qualifiers that cannot be read leave the word as written.
        TypeCase{7, "DATETIME SECOND TO HOUR", "DATETIME SECOND TO HOUR"},
        TypeCase{7, "DATETIME YEAR TO SECOND(3)", "DATETIME YEAR TO SECOND(3)"},
        TypeCase{7, "DATETIME HOUR TO FRACTION(6)", "DATETIME HOUR TO FRACTION(6)"},
        TypeCase{7, "DATETIME YEAR TO WEEK", "DATETIME YEAR TO WEEK"},
        TypeCase{2, "INTERVAL HOUR(3) TO MINUTE", "interval day(2) to second(0)"},
        TypeCase{2, "INTERVAL YEAR(5) TO MONTH", "interval year(5) to month"},
        TypeCase{2, "INTERVAL MONTH TO MONTH", "interval year(1) to month"},
        TypeCase{2, "INTERVAL DAY TO FRACTION(4)", "interval day(2) to second(4)"},
        TypeCase{2, "INTERVAL MINUTE(5) TO SECOND", "interval day(2) to second(0)"},
        TypeCase{4, "INTERVAL HOUR(3) TO MINUTE", "interval hour to minute"},
        TypeCase{4, "INTERVAL DAY TO FRACTION", "interval day to second(3)"},
        TypeCase{4, "INTERVAL FRACTION TO FRACTION(2)", "interval second(2)"},
        TypeCase{4, "INTERVAL YEAR TO MONTH", "interval year to month"}, TypeCase{9, "INTERVAL DAY TO HOUR", "interval"},
        TypeCase{9, "INTERVAL YEAR TO YEAR", "char(50)"}, TypeCase{11, "INTERVAL DAY TO HOUR", "varchar(50)"},
        TypeCase{7, "INTERVAL DAY(9) TO SECOND", "char(50)"},
        TypeCase{7, "INTERVAL YEAR TO DAY", "INTERVAL YEAR TO DAY"},
        TypeCase{7, "INTERVAL DAY(10) TO SECOND", "INTERVAL DAY(10) TO SECOND"},
        TypeCase{7, "INTERVAL HOUR TO MINUTE(2)", "INTERVAL HOUR TO MINUTE(2)"}));

// Several columns in one statement: each collation has to land before the comma of its own column.
// CHAR and VARCHAR take "collate rtrim", the SQLite collation that ignores trailing blanks in
// comparisons, while the DATETIME column gets none.
TEST(SqlTranslatorTypes, SqliteTableFromTheExample) {
  Translator tr(7, oditest::typeSwitches());
  EXPECT_EQ(tr("CREATE TABLE t (c CHAR(10), v VARCHAR(20), d DATETIME YEAR TO SECOND)"),
            "create table t (c char(10) collate rtrim, v varchar(20) collate rtrim, d datetime)");
}

TEST(SqlTranslatorTypes, NationalAndCollationForms) {
  SqlTranslatorSwitches sw = oditest::typeSwitches();
  // Set before either translator is built, because both receive the switches through their
  // constructors.
  sw.nationalchars = 1;
  Translator db2(3, sw);
  EXPECT_EQ(db2("create table t (a char(4), b varchar(5), c text)"),
            "create table t (a nchar(4), b nvarchar(5), c NCLOB(500K))");
  // The sizes are changed between two statements of the same translator and apply from the next
  // call on: TEXT goes from NCLOB(500K) to NCLOB(2M). BYTE follows blobSize and has no national
  // form, so it stays BLOB even with nationalchars set.
  db2.t->clobSize = "2M";
  db2.t->blobSize = "1G";
  EXPECT_EQ(db2("create table t (c text, d byte)"), "create table t (c NCLOB(2M), d BLOB(1G))");
  // The server version also decides about types: with this value BOOLEAN is kept as boolean, where
  // the Numbers table expects char(1) for the same dialect without a version set.
  db2.t->serverVersion = 1101;
  EXPECT_EQ(db2("create table t (b boolean)"), "create table t (b boolean)");

  // For dialect 6 the nationalchars switch alone changes nothing: CHAR stays char and TEXT becomes
  // VARCHAR(MAX). Only together with the flag set below do nchar, nvarchar and NVARCHAR(MAX)
  // appear.
  Translator mss(6, sw);
  EXPECT_EQ(mss("create table t (a char(4), c text)"), "create table t (a char(4) , c VARCHAR(MAX) )");
  // Added with |= so that flags already set in the translator are kept.
  mss.t->flags |= SQLT_UNICODE_COLUMNS;
  EXPECT_EQ(mss("create table t (a char(4), b varchar(5), c text)"),
            "create table t (a nchar(4) , b nvarchar(5) , c NVARCHAR(MAX) )");
}

// The same word can be a column type in one place and an ordinary word in another, so the
// translator must know where it stands. Dialect 2 shows this well, since it renames INTEGER,
// SMALLINT and DATETIME types in definitions.
TEST(SqlTranslatorTypes, OnlyInTableDefinitionsAndOnlyWithTheSwitch) {
  Translator tr(2, oditest::typeSwitches());
  // In a table definition dialect 2 would write number(10,0) for integer; inside a cast the word
  // has to stay.
  EXPECT_EQ(tr("select cast(a as integer) from t"), "select cast(a as integer) from  t");
  EXPECT_EQ(tr("insert into t values (date('x'))"), "insert into t values (date('x'))");
  // ALTER TABLE counts as a table definition too, so smallint becomes number(5,0) here as it does
  // in CREATE TABLE.
  EXPECT_EQ(tr("alter table t modify (a smallint)"), "alter table t modify (a number(5,0))");
  SqlTranslatorSwitches sw = oditest::typeSwitches();
  // Each type has its own switch. With smallint off the first column keeps its type, while int,
  // whose switch is untouched, still becomes number(10,0) in the same statement.
  sw.smallint = 0;
  sw.char_ = 0;
  Translator off(2, sw);
  EXPECT_EQ(off("create table t (a smallint, b char(3), c int)"), "create table t (a smallint, b char(3), c number(10,0))");
}

// A whole statement with a serial column, its translation, and what the translator must have
// recorded about that column afterwards.
struct SerialCase {
  int dialect;
  // Chooses how the serial is written. Dialect 7 gives autoincrement with 1 and a plain integer
  // with 0; dialect 2 gives a plain number with 1 and a default taken from a sequence named after
  // the table, such as cust_srl, with 2.
  int serialMode;
  const char* in;
  const char* out;
  const char* column;  // null: no serial column recorded
  // Not null in any case, even where column is: dialect 8 leaves serial(5) as written and records
  // no column, yet "5" is expected here. The start is "1" when the statement names none, and empty
  // when it was too long to keep.
  const char* start;
};

void PrintTo(const SerialCase& c, std::ostream* os) { *os << c.dialect << " [" << c.in << "]"; }

// Separate from TypeTest because the input here is a complete statement and the recorded column
// and start value are checked as well.
class SerialTest : public testing::TestWithParam<SerialCase> {};

TEST_P(SerialTest, SerialColumn) {
  const SerialCase& c = GetParam();
  SqlTranslatorSwitches sw = oditest::typeSwitches();
  // The other switches stay as in the type tests, so columns beside the serial one are translated
  // too: "n int" becomes "n integer" for dialect 7.
  sw.serialMode = c.serialMode;
  Translator tr(c.dialect, sw);
  EXPECT_EQ(tr(c.in), c.out);
  // Both getters are asked only after the translation, which records the values they return.
  // EXPECT_EQ above does not end the test, so they are checked even when the text differs.
  const char* column = SqlTranslator_getSerialColumnName(tr.t);
  if (c.column) EXPECT_STREQ(column, c.column);
  else EXPECT_EQ(column, nullptr);
  EXPECT_STREQ(SqlTranslator_getSerialStartValue(tr.t), c.start);
}

// What the dialect's own serial form already says must not appear twice: for dialect 7 a written
// PRIMARY KEY or UNIQUE disappears, while NOT NULL and NULL stay behind the autoincrement.
// Dialects 5 and 10 add a primary key the input did not have. The start value goes into the type
// where the dialect has a place for it, so serial(3) gives identity(3,1) for dialect 6, whereas
// dialect 7 only records it for the getter.
INSTANTIATE_TEST_SUITE_P(
    Dialects, SerialTest,
    testing::Values(
        SerialCase{7, 1, "create table t (id SERIAL(100) NOT NULL PRIMARY KEY, n int)",
                   "create table t (id integer primary key autoincrement not null, n integer)", "id", "100"},
        SerialCase{7, 1, "create table t (id serial, n int)",
                   "create table t (id integer primary key autoincrement , n integer)", "id", "1"},
        // SQLite accepts AUTOINCREMENT only on INTEGER PRIMARY KEY.
        SerialCase{7, 1, "create table t (id bigserial unique)",
                   "create table t (id integer primary key autoincrement )", "id", "1"},
        SerialCase{7, 1, "create table t (id serial8 (7) null)",
                   "create table t (id integer primary key autoincrement null)", "id", "7"},
        // Without native serials the primary key of the definition stays.
        SerialCase{7, 0, "create table t (id serial primary key)", "create table t (id integer  primary key)", "id", "1"},
        SerialCase{5, 1, "create table t (id serial not null)",
                   "create table t (id integer auto_increment primary key not null)", "id", "1"},
        SerialCase{10, 1, "create table t (id bigserial)", "create table t (id bigint auto_increment primary key )",
                   "id", "1"},
        SerialCase{2, 1, "create table t (id serial)", "create table t (id number(10,0) )", "id", "1"},
        SerialCase{2, 2, "create table cust (id serial8)",
                   "create table cust (id number(20,0) default on null cust_srl.nextval )", "id", "1"},
        SerialCase{3, 1, "create table t (id serial(10))",
                   "create table t (id integer generated always as identity(start with 10,increment by 1) )", "id",
                   "10"},
        SerialCase{4, 1, "create table t (id serial8)", "create table t (id bigserial )", "id", "1"},
        SerialCase{6, 1, "create table t (id serial(3))", "create table t (id integer identity(3,1) )", "id", "3"},
        SerialCase{8, 1, "create table t (id serial)", "create table t (id integer identity )", "id", "1"},
        SerialCase{8, 1, "create table t (id serial(5))", "create table t (id serial(5))", nullptr, "5"},
        SerialCase{9, 1, "create table t (id serial)", "create table t (id serial)", nullptr, "1"},
        SerialCase{11, 1, "create table t (id bigserial(2))",
                   "create table t (id bigint generated always as identity(start with 2 increment by 1) )", "id", "2"},
        SerialCase{11, 0, "create table t (id serial)", "create table t (id integer default 0 )", "id", "1"},
        SerialCase{6, 0, "create table t (id serial)", "create table t (id integer )", "id", "1"},
        // A start value too long to keep leaves the column as written.
        SerialCase{7, 1, "create table t (id serial(12345678901234567890123456789012))",
                   "create table t (id serial(12345678901234567890123456789012))", nullptr, ""}));

}  // namespace
