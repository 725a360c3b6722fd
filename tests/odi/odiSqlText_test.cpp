// SQL text utilities: tokenizer, statement adaptation, host-variable inlining,
// MATCHES helper, connection strings, trace lines.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "../runtime/mbSwitches.h"
#include "myField.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "odiSqlText.h"
#include "qbxlib.h"
#include "support.h"

namespace {

// One token as the tests compare it. Blanks and comments are tokens as well, so the texts of a
// complete list, put together, give back the input.
struct Tok {
  // A SQLTOK_ value, or the character's own code for single characters: 44 for a comma, 61 for
  // "=".
  int code;
  std::string text;
  // Needed by EXPECT_EQ on two vectors of Tok, which compares them element by element.
  bool operator==(const Tok& o) const { return code == o.code && text == o.text; }
};

// Lets googletest print a differing list readably, a comma for instance as 44:[,].
std::ostream& operator<<(std::ostream& os, const Tok& t) { return os << t.code << ":[" << t.text << "]"; }

// Calls mysqllex again and again, each time at the byte after the previous token, until the end or
// an invalid character. The scanner gets no other state than the position.
std::vector<Tok> lex(const char* text) {
  std::vector<Tok> out;
  for (const char* p = text;;) {
    // A value no token can have. If mysqllex left the length unset, the check for 0 at the end
    // would fail, and the string built below would be refused for its size.
    int len = -7;
    int code = mysqllex(p, &len);
    // The end is not put into the list, so expected lists carry no closing entry; its length has
    // to be 0.
    if (code == SQLTOK_END) {
      EXPECT_EQ(len, 0);
      return out;
    }
    out.push_back({code, std::string(p, (size_t)len)});
    // An invalid token covers only the good bytes before the bad one, "'ab" for "'ab\xc3". Going
    // on would reach the bad byte itself, where the length is 0, and the loop would never move
    // again.
    if (code == SQLTOK_INVALID) return out;
    p += len;
  }
}

// Short names keep the token tables below readable.
constexpr int W = SQLTOK_WORD, S = SQLTOK_STRING, N = SQLTOK_NUMBER, B = SQLTOK_BLANKS, C = SQLTOK_COMMENT;

// A doubled quote does not end a string, and the minus sign of an exponent belongs to the number:
// 'it''s' and 1.5e-3 are one token each.
TEST(Mysqllex, StatementTokens) {
  qbxtest::MbSwitches mb;
  std::vector<Tok> expected = {{W, "select"}, {B, " "}, {W, "a"},     {44, ","},  {S, "'it''s'"}, {B, " "},
                               {W, "from"},   {B, " "}, {W, "t"},     {B, " "},   {W, "where"},   {B, " "},
                               {W, "x"},      {61, "="}, {N, "1.5e-3"}};
  EXPECT_EQ(lex("select a,'it''s' from t where x=1.5e-3"), expected);
}

// A text and its full token list. For invalid input the list ends with SQLTOK_INVALID and the
// bytes read before the fault.
struct LexCase {
  const char* text;
  std::vector<Tok> tokens;
};

// Test names show texts with their control and non-ASCII bytes escaped.
std::string printable(const char* text) {
  std::string out;
  // Read as unsigned bytes: with a signed char the bytes from 0x80 up would be negative and would
  // print as eight hex digits instead of two.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    // An escaped byte takes four characters and the terminator, so eight bytes suffice.
    char b[8];
    if (*p < 0x20 || *p >= 0x7f) std::snprintf(b, sizeof b, "\\x%02x", *p);
    else b[0] = (char)*p, b[1] = 0;
    out += b;
  }
  return out;
}

// The text goes through printable because several cases hold bytes that are not valid UTF-8 and
// should not reach the test output raw.
void PrintTo(const LexCase& c, std::ostream* os) { *os << "[" << printable(c.text) << "]"; }

class MysqllexTest : public testing::TestWithParam<LexCase> {};

TEST_P(MysqllexTest, Tokens) {
  qbxtest::MbSwitches mb;
  EXPECT_EQ(lex(GetParam().text), GetParam().tokens) << GetParam().text;
}

// An exponent counts only with digits after it: "3e" gives the number 3 and the word e, "8e-"
// gives 8, e and the minus sign, while "6f-7" is one number. "1." gives 1 and a separate point,
// but ".5" is a number. A newline is a token apart from other blanks. Strings and comments left
// open run to the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MysqllexTest,
    testing::Values(
        LexCase{" \t \n", {{B, " \t "}, {10, "\n"}}},
        LexCase{"12 .5 1. 3e 4E5 6f-7 8e-", {{N, "12"}, {B, " "}, {N, ".5"}, {B, " "}, {N, "1"}, {46, "."}, {B, " "},
                                            {N, "3"}, {W, "e"}, {B, " "}, {N, "4E5"}, {B, " "}, {N, "6f-7"}, {B, " "},
                                            {N, "8"}, {W, "e"}, {45, "-"}}},
        LexCase{"\"a\"\"b\"'c", {{S, "\"a\"\"b\""}, {S, "'c"}}},
        LexCase{"/* x */y/* open", {{C, "/* x */"}, {W, "y"}, {C, "/* open"}}},
        LexCase{"_a1 \xc3\xa9t\xc3\xa9_2?(", {{W, "_a1"}, {B, " "}, {W, "\xc3\xa9t\xc3\xa9_2"}, {63, "?"}, {40, "("}}},
        // Invalid multi-byte text is reported with the offset of the bad byte.
        LexCase{"a \xff", {{W, "a"}, {B, " "}, {SQLTOK_INVALID, ""}}},
        LexCase{"ab\xff", {{SQLTOK_INVALID, "ab"}}},
        LexCase{"'ab\xc3", {{SQLTOK_INVALID, "'ab"}}},
        LexCase{"/*\xe2\x82*/", {{SQLTOK_INVALID, "/*"}}}));

TEST(Mysqllex, SingleByteLocaleTakesAnyByte) {
  // With these switches every byte is a character, so \xff and \xe9, which the multi-byte tests
  // report as invalid, are part of a word and of a string here.
  qbxtest::MbSwitches sb(1, false);
  std::vector<Tok> expected = {{W, "ab\xff"}, {S, "'\xe9'"}};
  EXPECT_EQ(lex("ab\xff'\xe9'"), expected);
  EXPECT_EQ(mblenOrDie("\xe9"), 1);
  EXPECT_EQ(mblenOrDie(""), 0);
}

// Invalid or cut-off characters give -1 and control returns to the caller. "\xe2\x82" lacks the
// third byte of its character; the empty text gives 0, which keeps it distinct from an error.
TEST(MblenOrDie, ReportsInvalidTextWithoutEndingTheProcess) {
  qbxtest::MbSwitches mb;
  EXPECT_EQ(mblenOrDie("a"), 1);
  EXPECT_EQ(mblenOrDie("\xe2\x82\xac"), 3);
  EXPECT_EQ(mblenOrDie("\xe2\x82"), -1);
  EXPECT_EQ(mblenOrDie(""), 0);
}

// adaptStatement callbacks.
const char* markerText(int n, char* scratch) {
  // The longest int with the dollar sign and the terminator needs 13 bytes, well within this
  // limit.
  std::snprintf(scratch, 28, "$%d", n);
  return scratch;
}
// Replaces the whole "where current of" clause. Its own question mark is not counted as a marker,
// as the last check of HintCommentsAndCallbacks shows.
const char* currentOfText() { return "where rowid = ?"; }
// Written directly before a string literal, so 'x' becomes E'x'.
const char* prefixText() { return "E"; }

// What one call of adaptStatement returned and wrote, copied out so that the buffers can be freed
// before the checks.
struct Adapted {
  std::string text;
  int kind;
  int hints;
  std::string cursor;
  int rc;
};

// Runs adaptStatement with outputs that already hold values, so a test sees whether each one was
// really written.
Adapted adapt(const char* sql, int options = 0, SqlMarkerCallback m = nullptr, SqlTextCallback cur = nullptr,
              SqlTextCallback prefix = nullptr) {
  StringBuffer* out = StringBuffer_create();
  MyString* cursor = nullptr;
  // A cursor name left from an earlier statement. The cases without a cursor expect an empty name,
  // so adaptStatement has to clear it.
  s_ass(&cursor, mystr_create("stale"));
  int kind = -1, hints = -1;
  Adapted a;
  a.rc = adaptStatement(sql, options, m, cur, prefix, out, &cursor, &kind, &hints);
  // Taken with the stored length, so that the check covers the buffer's length as well as its
  // characters.
  a.text.assign(out->str, (size_t)out->len);
  a.kind = kind;
  a.hints = hints;
  // No cursor name at all appears to the tests as an empty text.
  a.cursor = cursor ? cursor->chars : "";
  s_free(&cursor);
  StringBuffer_free(out);
  return a;
}

// The kind comes from the first word, also behind a parenthesis, and is then refined: 1 for select
// becomes 5 with "for update" and 8 with "into temp", 3 for update becomes 6 and 4 for delete
// becomes 7 with "current of". Words must match whole, so "selectx" gives 0. With a newline before
// the cursor name the clause is not recognized and the kind stays 3. Cursor names are returned in
// lower case while the statement text keeps its own.
TEST(AdaptStatement, KindsAndCursorNames) {
  struct Case {
    const char* sql;
    int options;
    const char* text;
    int kind;
    const char* cursor;
  } cases[] = {
      {"SELECT * FROM t", 0, "SELECT * FROM t", 1, ""},
      {"  insert into t values (1)", 0, "  insert into t values (1)", 2, ""},
      {"update t set a=1", 0, "update t set a=1", 3, ""},
      {"Delete from t", 0, "Delete from t", 4, ""},
      {"selectx from t", 0, "selectx from t", 0, ""},
      {"(select 1)", 0, "(select 1)", 1, ""},
      {"call p() select", 0, "call p() select", 0, ""},
      {"update t set a=1 where current of C1", 0, "update t set a=1 where current of C1", 6, "c1"},
      {"DELETE FROM t WHERE CURRENT OF Cur_2", 0, "DELETE FROM t WHERE CURRENT OF Cur_2", 7, "cur_2"},
      {"update t set a=1 where current of\nc1", 0, "update t set a=1 where current of\nc1", 3, ""},
      {"select a from t into temp x", 0, "select a from t into temp x", 8, ""},
      {"select a from t for update of a", 0, "select a from t for update of a", 5, ""},
      {"select a from t for update of a", SQLADAPT_DROP_FOR_UPDATE, "select a from t ", 5, ""},
      {"select 'for update' from t", SQLADAPT_DROP_FOR_UPDATE, "select 'for update' from t", 1, ""},
  };
  for (const Case& c : cases) {
    Adapted a = adapt(c.sql, c.options);
    EXPECT_EQ(a.rc, 0) << c.sql;
    EXPECT_EQ(a.text, c.text) << c.sql;
    EXPECT_EQ(a.kind, c.kind) << c.sql;
    EXPECT_EQ(a.cursor, c.cursor) << c.sql;
    EXPECT_EQ(a.hints, 0) << c.sql;
  }
}

TEST(AdaptStatement, HintCommentsAndCallbacks) {
  // "call" alone would give kind 0; the hint makes it 1. The comment is removed but the blank
  // after it stays, and markers are numbered from 1.
  Adapted a = adapt("/* qbxhint_select */ call p(?, ?)", 0, markerText);
  EXPECT_EQ(a.text, " call p($1, $2)");
  EXPECT_EQ(a.kind, 1);

  // A comment is a hint only if its words are separated by nothing but blanks; the comma in
  // "qbxhint_insert," makes it ordinary, and it stays in the text. A hint that names a kind
  // overrides the one found from the statement, while qbxhint_no_ifxemul only sets hints to 1.
  struct Case {
    const char* sql;
    const char* text;
    int kind;
    int hints;
  } cases[] = {
      {"select 1 /* qbxhint_no_ifxemul */", "select 1 ", 1, 1},
      {"/*qbxhint_other qbxhint_delete*/ x", " x", 4, 0},  // the last kind named wins
      {"select /* qbxhint_update other words */ 1", "select  1", 3, 0},
      {"select /* just a note */ 1", "select /* just a note */ 1", 1, 0},
      {"select /* qbxhint_insert, */ 1", "select /* qbxhint_insert, */ 1", 1, 0},  // another token: ordinary
      {"select /**/ 1", "select /**/ 1", 1, 0},
      {"select /* qbxhint_insert", "select ", 2, 0},  // unterminated hint comment
      {"x /* qbxhint_no_ifxemul qbxhint_other */", "x ", 5001, 1},
  };
  for (const Case& c : cases) {
    Adapted h = adapt(c.sql);
    EXPECT_EQ(h.text, c.text) << c.sql;
    EXPECT_EQ(h.kind, c.kind) << c.sql;
    EXPECT_EQ(h.hints, c.hints) << c.sql;
  }

  // All three callbacks together: the quoted x gets its prefix, the cursor clause is replaced, and
  // the remaining marker becomes $1. Kind and cursor name are still reported although the clause
  // is gone from the text.
  Adapted cur = adapt("update t set a='x' where current of c1 and ?", 0, markerText, currentOfText, prefixText);
  EXPECT_EQ(cur.text, "update t set a=E'x' where rowid = ? and $1");
  EXPECT_EQ(cur.kind, 6);
  EXPECT_EQ(cur.cursor, "c1");
}

TEST(AdaptStatement, InvalidMultiByteTextIsAnErrorOfTheStatement) {
  qbxtest::MbSwitches mb;
  // The level is global, so it is put back before the checks. It is raised because the message is
  // expected on stderr only as debug output.
  int saved = qbxsql_debugLevel;
  qbxsql_debugLevel = 1;
  Adapted a;
  std::string err = qbxtest::captureStderr([&] { a = adapt("select 'caf\xc3' from t"); });
  qbxsql_debugLevel = saved;
  // Nothing of the statement read so far may remain: text empty and kind 0, although "select" came
  // before the fault. The position counts bytes from 0: seven for "select ", one for the quote,
  // three for "caf", so the bad byte is at 11.
  EXPECT_EQ(a.rc, ODI_ERR_ILLEGAL_CHARACTER);
  EXPECT_EQ(a.kind, 0);
  EXPECT_EQ(a.text, "");
  EXPECT_NE(err.find("Illegal input sequence at position 11"), std::string::npos) << err;
  EXPECT_EQ(adapt("select 'caf\xc3\xa9' from t").rc, 0);
}

// The host-variable list as the SQL layer lays it out.
struct TestVars {
  // Fields, their order and their types have to match SqlVars, because the tests pass this struct
  // through a reinterpret_cast.
  int32_t nMax;
  Field* hostVar;
  uint8_t* dir;
  Field** owned;
  MyObject** objects;
  // The number of variables in use. The tests lower this alone and leave nMax at 7.
  int32_t size;
};

int dateText(int type, int, void* value, StringBuffer* out) {
  // Has to come before the value is read: a boolean is a single byte here, and the next line reads
  // four. The result 1 leaves the marker's place empty without failing the statement.
  if (type == T_boolean) return 1;  // nothing written for this marker
  // Stands for a callback that fails; replaceSqlParameters then returns -1.
  if (*static_cast<int32_t*>(value) == 0) return -1;
  mystrb_appendS(out, "DATE '1899-12-31'");
  return 0;
}

// Covers literals by type, NULL, the callback's three results, and every way in which markers and
// variables can fail to match.
TEST(ReplaceSqlParameters, InlinesValues) {
  MyString* s = nullptr;
  s_ass(&s, mystr_create("it's"));
  char chr[6] = "ab   ";
  int32_t i = 42;
  int32_t nullInt = QBX_NULL_INT;
  int32_t date = 1;
  double d = 2.5;
  uint8_t boolean = 1;
  FieldType charType = FT_String;
  charType.ftType = T_Char;
  // Counts the terminator: five characters, the trailing blanks included, are written as 'ab   '.
  charType.ftSize = 6;
  // Each field holds the address of its variable, for the string the address of the pointer, so
  // all of them must outlive the calls below.
  Field fields[] = {{&s, &FT_String}, {chr, &charType}, {&i, &FT_int}, {&nullInt, &FT_int},
                    {&date, &FT_Date}, {&d, &FT_double}, {&boolean, &FT_boolean}};
  TestVars vars{7, fields, nullptr, nullptr, nullptr, 7};
  StringBuffer* out = StringBuffer_create();
  // The last question mark stands inside quotes and is no marker, which leaves seven for the seven
  // variables.
  const char* sql = "insert into t values (?,?,?,?,?,?,?) -- '?'";
  SqlVars* v = reinterpret_cast<SqlVars*>(&vars);
  EXPECT_EQ(replaceSqlParameters(sql, out, v, dateText), 0);
  EXPECT_STREQ(out->str, "insert into t values ('it''s','ab   ',42,NULL,DATE '1899-12-31',2.5,) -- '?'");

  // Without a callback the display text is written.
  vars.size = 4;
  // The buffer is not emptied between the calls; each call replaces the earlier text.
  EXPECT_EQ(replaceSqlParameters("select ?,?,?,?", out, v, nullptr), 0);
  EXPECT_STREQ(out->str, "select 'it''s','ab   ',42,NULL");

  // Two markers, three variables: both written, then -1.
  vars.size = 3;
  EXPECT_EQ(replaceSqlParameters("select ? + ?", out, v, nullptr), -1);
  EXPECT_STREQ(out->str, "select 'it''s' + 'ab   '");
  // More markers than variables, no list, a failing callback, a type that has no literal.
  EXPECT_EQ(replaceSqlParameters("? ? ? ? x", out, v, nullptr), -1);
  // Output stops at the fourth marker, which has no variable, so the final x is missing. With too
  // few markers, as above, the whole statement is written before -1 is returned.
  EXPECT_STREQ(out->str, "'it''s' 'ab   ' 42 ");
  EXPECT_EQ(replaceSqlParameters("a = ?", out, nullptr, nullptr), -1);
  // A missing list is an error only when a marker needs a value.
  EXPECT_EQ(replaceSqlParameters("no markers", out, nullptr, nullptr), 0);
  EXPECT_STREQ(out->str, "no markers");
  // Zero makes dateText fail, so this -1 comes from the callback and not from the count of
  // variables.
  date = 0;
  Field dateOnly[] = {{&date, &FT_Date}};
  TestVars one{1, dateOnly, nullptr, nullptr, nullptr, 1};
  EXPECT_EQ(replaceSqlParameters("d = ?", out, reinterpret_cast<SqlVars*>(&one), dateText), -1);
  int8_t tiny = 5;
  Field objOnly[] = {{&tiny, &FT_tinyint}};
  TestVars o{1, objOnly, nullptr, nullptr, nullptr, 1};
  // A type without a literal form gives -2, apart from the -1 of a wrong count, and the text
  // before the marker stays in the buffer.
  EXPECT_EQ(replaceSqlParameters("o = ? rest", out, reinterpret_cast<SqlVars*>(&o), nullptr), -2);
  EXPECT_STREQ(out->str, "o = ");
  StringBuffer_free(out);
  s_free(&s);
}

// A MATCHES pattern with its options and the SQL condition expected for it; a result of -1 goes
// with an empty condition.
struct MatchCase {
  // Bits: 1 disregards trailing blanks of the column, 2 keeps bracket classes in LIKE, 4 writes
  // classes as a call of a regular expression function, 8 with an operator.
  int options;
  const char* pattern;
  int rc;
  const char* condition;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.options << " [" << printable(c.pattern) << "]"; }

class MatchesTest : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchesTest, Condition) {
  const MatchCase& c = GetParam();
  qbxtest::MbSwitches mb;
  StringBuffer* out = StringBuffer_create();
  // The same parameter carries either the function's name or the operator, depending on the
  // options.
  const char* name = (c.options & SQLMATCH_REGEX_FUNCTION) ? "regexp_like" : "~";
  int rc = getMatchesExpression(c.options, name, mystr_create("col"), mystr_create(c.pattern), out);
  EXPECT_EQ(rc, c.rc) << c.pattern;
  EXPECT_EQ(std::string(out->str, (size_t)out->len), c.condition) << c.pattern;
  StringBuffer_free(out);
}

// Without wildcards an equality is enough and % needs no escape; otherwise literal % and _ are
// escaped with #. With option 1, "a?c" gives two conditions: like 'a_c%' lets through anything
// after the c, and the one on rtrim(col) then leaves only blanks there. "ab*" needs no second one,
// since its % covers the blanks. A bracket with no closing one is an ordinary character, but a
// real class fails unless option 2 allows it.
INSTANTIATE_TEST_SUITE_P(
    Like, MatchesTest,
    testing::Values(
        MatchCase{1, "a?c", 0, "(col like 'a_c%' and rtrim(col) like 'a_c')"},
        MatchCase{1, "ab*", 0, "col like 'ab%'"},
        MatchCase{0, "a_b?", 0, "col like 'a#_b_' escape '#'"},
        MatchCase{1, "5%?", 0, "(col like '5#%_%' escape '#' and rtrim(col) like '5#%_' escape '#')"},
        MatchCase{0, "abc", 0, "col = 'abc'"},
        MatchCase{0, "it's", 0, "col = 'it''s'"},
        MatchCase{0, "a\\*b", 0, "col = 'a*b'"},
        MatchCase{0, "a%#b", 0, "col = 'a%#b'"},
        MatchCase{0, "x\\?*", 0, "col like 'x?%'"},
        MatchCase{0, "[a-c]*", -1, ""},
        MatchCase{2, "[a-c]*", 0, "col like '[a-c]%'"},
        MatchCase{2, "['x]?", 0, "col like '[''x]_'"},
        MatchCase{0, "a[b*", 0, "col like 'a[b%'"},
        MatchCase{0, "\\[x\\]*", 0, "col like '[x]%'"},
        MatchCase{2, "\\[x*", 0, "col like '#[x%' escape '#'"},
        MatchCase{0, "\\_*\\", 0, "col like '#_%' escape '#'"},
        MatchCase{0, "\\q*", 0, "col like 'q%'"},
        MatchCase{0, "\xc3\xa9*", 0, "col like '\xc3\xa9%'"},
        MatchCase{0, "\xc3*", -1, ""},
        // An escaped quote is still doubled; an escape in an equality stands for its character.
        MatchCase{0, "\\'*", 0, "col like '''%'"},
        MatchCase{0, "\\_\\a\\\\", 0, "col = '_a\\'"}));

// The expression is anchored at both ends, because MATCHES compares the whole value: "[a-c]*.x?"
// becomes '^[a-c].*\.x.$', with the literal point escaped. Only a real class needs this form;
// other patterns stay with LIKE. An empty class or a reversed range such as [c-a] gives -1, while
// [a-a] is accepted.
INSTANTIATE_TEST_SUITE_P(
    Regex, MatchesTest,
    testing::Values(
        MatchCase{4, "[a-c]*.x?", 0, "regexp_like(col,'^[a-c].*\\.x.$')"},
        MatchCase{8 | 1, "[^0-9]'(", 0, "rtrim(col) ~ '^[^0-9]''\\($'"},
        MatchCase{4, "[a[b]", 0, "regexp_like(col,'^[a\\[b]$')"},
        MatchCase{4, "\\[x]*", 0, "col like '[x]%'"},      // no class: LIKE
        MatchCase{4, "x[ab*", 0, "col like 'x[ab%'"},      // class without "]": LIKE
        MatchCase{4, "[]x", -1, ""},
        MatchCase{4, "[]", -1, ""},
        MatchCase{8, "[c-a]", -1, ""},
        MatchCase{8, "[a-a]+", 0, "col ~ '^[a-a]\\+$'"},
        MatchCase{4, "[a]\\'", 0, "regexp_like(col,'^[a]\\''$')"}));

TEST(ConnectionStrings, ScanAndBuild) {
  char out[64];
  // Starts as a pointer that is not null, so the later null can only come from the call that found
  // no question mark.
  char* params = reinterpret_cast<char*>(1);
  EXPECT_EQ(scanConnectionSource("db1?mode=ro&x=1", out, &params), 1);
  EXPECT_STREQ(out, "db1");
  EXPECT_STREQ(params, "mode=ro&x=1");
  EXPECT_EQ(scanConnectionSource("db2", out, &params), 0);
  EXPECT_STREQ(out, "db2");
  EXPECT_EQ(params, nullptr);

  // A null password leaves out PWD, and a null extra text adds nothing. The extra text is appended
  // as it stands, with its own semicolon.
  struct Case {
    const char *user, *password, *extra, *expected;
  } cases[] = {
      {"u", "p", "X=1;", "DSN=src;UID=u;PWD=p;X=1;"},
      {"u", nullptr, "", "DSN=src;UID=u;"},
      {nullptr, "p", nullptr, "DSN=src;"},  // a password without a user is not written
  };
  for (const Case& c : cases) {
    StringBuffer* b = StringBuffer_create();
    EXPECT_EQ(buildConnectionString(b, "src", c.user, c.password, c.extra), 0);
    EXPECT_STREQ(b->str, c.expected);
    StringBuffer_free(b);
  }
}

TEST(MySleepMilliseconds, SleepsOrRefuses) {
  EXPECT_EQ(mySleepMilliseconds(-1), -1);
  EXPECT_EQ(mySleepMilliseconds(0), 0);
  // A steady clock is not moved by changes of the system time. Only the lower bound is checked, as
  // a busy machine may wake the process later.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(mySleepMilliseconds(20), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));
}

TEST(ShowDebugMsg, WritesOnlyAtTheLevel) {
  int saved = qbxsql_debugLevel;
  // Levels up to this one are written: of the four messages the one with level 3 must be missing.
  qbxsql_debugLevel = 2;
  std::string err = qbxtest::captureStderr([] {
    showDebugMsg("mod", 42, 3, "hidden %d", 1, nullptr, nullptr);
    showDebugMsg("mod", 42, 2, "code %d", 7, nullptr, nullptr);
    showDebugMsg("drv", 7, 1, "text %s", 0, "a", nullptr);
    showDebugMsg("drv", 123456, 1, "%s/%s", 0, "a", "b");
  });
  qbxsql_debugLevel = saved;
  // The code is filled up with zeros to five digits but never cut, so 123456 keeps all six.
  EXPECT_EQ(err, " | mod:00042(2)  : code 7\n | drv:00007(1)  : text a\n | drv:123456(1)  : a/b\n");
}

}  // namespace
