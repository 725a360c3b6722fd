// Source lexer: token dumps of sources in normal, SQL and screen scanning,
// documentation comments, the token hook, string decoding and the lexer's
// own errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "myAlloc.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "qbxcErrFile.h"
#include "qbxpp.h"
#include "qbxppTestSupport.h"
#include "support.h"

namespace {

using qbxpptest::escape;
using qbxpptest::fixture;

// Dumps every token of `file`: kind, start line and column, text. The
// identifiers SQL, ENDSQL and SCREEN switch the scanning as a parser would.
std::string dumpTokens(const std::string& file, int mode) {
  Lex* lex = qbxpp_openFile(file.c_str(), mode);
  if (!lex) return "<cannot open>";
  std::string out;
  if (MyString* doc = lexGetApiDoc(lex)) out += "doc: " + escape(doc->chars) + "\n";
  for (int k; (k = lexGetToken(lex)) != 0;) {
    LexLoc loc;
    lexGetLoc(lex, &loc);
    std::string text = lexGetText(lex);
    out += std::to_string(k) + " " + std::to_string(loc.startLine) + ":" + std::to_string(loc.startCol) + " " +
           escape(text) + "\n";
    if (k == LEX_IDENT && text == "SQL") lexSetScanSql(lex);
    if (k == LEX_IDENT && text == "ENDSQL") lexSetScanNormal(lex);
    if (k == LEX_IDENT && text == "SCREEN") lexSetScanScreen(lex);
    if (k == LEX_IDENT && text == "FUNCTION")
      if (MyString* doc = lexGetApiDoc(lex)) out += "doc: " + escape(doc->chars) + "\n";
  }
  qbxpp_free(lex);
  return out;
}

TEST(Lexer, TokenDumps) {
  for (const char* name : {"lex_basic.4gl", "lex_sql.4gl", "lex_screen.per", "lex_doc.4gl"}) {
    SCOPED_TRACE(name);
    std::string dump;
    std::string err = qbxtest::captureStderr([&] { dump = dumpTokens(fixture(name), QBXPP_NONE); });
    EXPECT_EQ(err, "");  // without a preprocessing mode the lexer reports nothing
    qbxpptest::expectGolden(dump, fixture(std::string(name) + ".tokens"));
  }
}

std::string g_events;

void onToken(int inactive, int macro, MyString* file, int sl, int sc, int el, int ec, int kind, const char* text) {
  (void)file;
  g_events += std::to_string(kind) + " " + std::to_string(sl) + ":" + std::to_string(sc) + "-" + std::to_string(el) +
              ":" + std::to_string(ec) + (inactive ? " inactive" : "") + (macro ? " macro" : "") + " " +
              escape(text) + "\n";
}

void onLine(const char* line) { g_events += "line " + escape(line) + "\n"; }

// The hook sees every raw token (white space, comments, directives, lines
// switched off) with its span, and every line of the outermost file.
TEST(Lexer, TokenAndLineHooks) {
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/h.4gl", "#define M(a) a\n#ifdef NOPE\nx\n#endif\nM( y ) \"s\\\nt\" {c}\n#+ doc\n");
  Lex* lex = qbxpp_openFile((dir + "/h.4gl").c_str(), QBXPP_HASH);
  ASSERT_NE(lex, nullptr);
  g_events.clear();
  lexSetTokenHook(lex, onToken, onLine);
  std::string tokens;
  // The "#+" line is an unknown directive: its diagnostic goes to standard
  // error here, not to the error file's queue that the next test would find.
  qbxc_disableErrFile = 1;
  std::string err = qbxtest::captureStderr([&] {
    for (int k; (k = lexGetToken(lex)) != 0;) tokens += std::to_string(k) + " " + escape(lexGetText(lex)) + "\n";
  });
  qbxc_disableErrFile = 0;
  qbxc_errorCount = qbxc_warningCount = 0;
  qbxpp_free(lex);
  EXPECT_EQ(tokens, "10001 y\n10004 st\n");
  EXPECT_EQ(err, dir + "/h.4gl:7:2:7:2:error:(-8053) Unknown preprocessor directive ''.\n");
  EXPECT_EQ(g_events,
            "line #define M(a) a\n"
            "35 1:1-1:1 #\n"
            "10001 1:2-1:7 define\n"
            "10010 1:8-1:8  \n"
            "10001 1:9-1:9 M\n"
            "40 1:10-1:10 (\n"
            "10001 1:11-1:11 a\n"
            "41 1:12-1:12 )\n"
            "10010 1:13-1:13  \n"
            "10001 1:14-1:14 a\n"
            "line #ifdef NOPE\n"
            "35 2:1-2:1 #\n"
            "10001 2:2-2:6 ifdef\n"
            "10010 2:7-2:7  \n"
            "10001 2:8-2:11 NOPE\n"
            "line x\n"
            "10001 3:1-3:1 inactive x\n"
            "line #endif\n"
            "35 4:1-4:1 inactive #\n"
            "10001 4:2-4:6 inactive endif\n"
            "line M( y ) \"s\\\\\n"
            "10001 5:1-5:1 macro M\n"
            "40 5:2-5:2 macro (\n"
            "10010 5:3-5:3 macro  \n"
            "10001 5:4-5:4 macro y\n"
            "10010 5:5-5:5 macro  \n"
            "41 5:6-5:6 macro )\n"
            "10010 5:7-5:7  \n"
            "line t\" {c}\n"
            "10004 5:8-6:2 \"s\\\\\\nt\"\n"
            "10010 6:3-6:3  \n"
            "10011 6:4-6:6 {c}\n"
            "line #+ doc\n"
            // "#" is a token in this mode: no documentation comments.
            "35 7:1-7:1 #\n"
            "43 7:2-7:2 +\n"
            "10010 7:3-7:3  \n"
            "10001 7:4-7:6 doc\n");
}

// Positions of tokens: from an included file (with the including line), from
// a macro (at the macro name), and under a process-wide include position.
TEST(Lexer, Locations) {
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/inc.4gl", "\n  inc_tok\n");
  qbxtest::writeFile(dir + "/main.4gl", "#define TWO 1 + 2\nLET x =  TWO\n#include \"inc.4gl\"\nlast\n");
  LexLoc g{};
  g.startLine = 40;
  g.fileName = mystr_create("globals.4gl");
  lexSetGlobalsLoc(&g);
  Lex* lex = qbxpp_openFile((dir + "/main.4gl").c_str(), QBXPP_HASH);
  ASSERT_NE(lex, nullptr);
  std::string seen;
  for (int k; (k = lexGetToken(lex)) != 0;) {
    LexLoc loc;
    int flags = lexGetLoc(lex, &loc);
    EXPECT_EQ(flags, loc.flags);
    seen += std::string(lexGetText(lex)) + "@" + std::string(loc.fileName->chars).substr(dir.size() + 1) + ":" +
            std::to_string(loc.startLine) + ":" + std::to_string(loc.startCol) + "-" + std::to_string(loc.endCol) +
            (flags & 1 ? " macro" : "") + " inc " +
            (loc.includeFileName ? std::string(loc.includeFileName->chars).substr(loc.includeFileName->chars[0] == '/' ? dir.size() + 1 : 0) : "-") +
            ":" + std::to_string(loc.includeLine) + "\n";
  }
  qbxpp_free(lex);
  lexSetGlobalsLoc(nullptr);
  EXPECT_EQ(seen,
            "LET@main.4gl:2:1-3 inc globals.4gl:40\n"
            "x@main.4gl:2:5-5 inc globals.4gl:40\n"
            "=@main.4gl:2:7-7 inc globals.4gl:40\n"
            "1@main.4gl:2:10-12 macro inc globals.4gl:40\n"
            "+@main.4gl:2:10-12 macro inc globals.4gl:40\n"
            "2@main.4gl:2:10-12 macro inc globals.4gl:40\n"
            "inc_tok@inc.4gl:2:3-9 inc main.4gl:3\n"
            "last@main.4gl:4:1-4 inc globals.4gl:40\n");
}

// Token texts go to the caller's buffer once it is set.
TEST(Lexer, CallerBuffer) {
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/b.4gl", "alpha beta\n");
  Lex* lex = qbxpp_openFile((dir + "/b.4gl").c_str(), QBXPP_NONE);
  StringBuffer* mine = StringBuffer_create();
  myobj_retain(mine);
  lexSetBuffer(lex, mine);
  ASSERT_EQ(lexGetToken(lex), LEX_IDENT);
  EXPECT_STREQ(mine->str, "alpha");
  EXPECT_EQ(lexGetText(lex), mine->str);
  qbxpp_free(lex);
  EXPECT_EQ(mine->hdr.refCount, 1);
  myobj_release(mine);
}

}  // namespace
