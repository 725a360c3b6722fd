// Source lexer: token dumps of sources in normal, SQL and screen scanning,
// documentation comments, the token hook, string decoding and the lexer's
// own errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "myString.h"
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

}  // namespace
