// Value helpers of the drivers: DECIMAL texts into variables and BYTE and TEXT
// values read in pieces, from memory and from files.
#include "odiFieldValues.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../runtime/mbSwitches.h"
#include "myBlob.h"
#include "myDecimal.h"
#include "myUsing.h"
#include "support.h"
#include "typebuilder.h"

namespace {

using qbxtest::T;
using qbxtest::Var;

// ---- DECIMAL texts ---------------------------------------------------------

TEST(FieldAssignIsoDecimal, PlainTextAssignedWithTheGivenPrecision) {
  const int dim = 10 << 8 | 2;
  struct Case {
    FieldType* target;
    const char* text;
    int rc;
    const char* value;  // the variable's text afterwards
  } cases[] = {
      {T::Decimal(10, 2), "1234.5", 0, "1234.50"},
      {T::Decimal(10, 2), "-0.125", 0, "-0.13"},
      {T::Decimal(10, 2), "", 0, ""},                // empty: NULL
      {T::Decimal(10, 2), "12a", -1213, "7.00"},     // refused, the variable untouched
      {T::Decimal(3, 1), "1234.5", -1226, ""},       // does not fit: the assignment's error
      {T::Int(), "41.6", 0, "41"},                  // as a program converts DECIMAL to INTEGER
  };
  for (const Case& c : cases) {
    Var v(c.target);
    v.set("7");
    EXPECT_EQ(field_assignIsoDecimalFmt(v, c.text, dim), c.rc) << c.text;
    EXPECT_EQ(v.text(), c.value) << c.text;
  }
}

// The text is read in the plain form whatever the locale says; a character
// variable gets the localized text; the caller's setting comes back.
TEST(FieldAssignIsoDecimal, LocalizedDecimalPointOnlyForTheAssignment) {
  setenv("DBMONEY", ",", 1);
  unsetenv("DBFORMAT");
  myNumConv_reinit();
  setNumericLocalization(0);
  Var s(T::String());
  Var d(T::Decimal(10, 2));
  EXPECT_EQ(field_assignIsoDecimalFmt(s, "1234.5", 10 << 8 | 2), 0);
  EXPECT_EQ(myNumConv_current, &myNumConv_plain);
  EXPECT_EQ(field_assignIsoDecimalFmt(d, "1234.5", 10 << 8 | 2), 0);
  EXPECT_EQ(d.text(), "1234.50");  // read back in the plain form
  setNumericLocalization(1);
  EXPECT_EQ(s.text(), "1234,50");
  _myNumConv_cleanup();
  unsetenv("DBMONEY");
}

// ---- BYTE and TEXT in pieces -----------------------------------------------

struct Piece {
  std::string bytes;
  int rc;
};

// Every piece of the variable with the maximum, until the last or an error.
std::vector<Piece> pieces(Field* f, int max) {
  std::vector<Piece> out;
  for (int step = 0; step < 10000; step++) {
    const char* p = nullptr;
    int n = -7;
    int rc = field_getNextLocPiece(f, step, max, &p, &n);
    if (rc < 0) {
      out.push_back({"", rc});
      break;
    }
    out.push_back({std::string(p ? p : "", (size_t)n), rc});
    if (rc == 1) break;
  }
  const char* p;
  int n;
  EXPECT_EQ(field_getNextLocPiece(f, -1, max, &p, &n), 0);
  return out;
}

// A BYTE or TEXT variable holding the bytes in memory, or in a file of dir.
struct LobVar {
  Var v;
  LobVar(bool text, const std::string& bytes, const std::string& file) : v(text ? T::Text() : T::Byte()) {
    MyLocator** slot = static_cast<MyLocator**>(v.field()->data);
    if (file.empty()) {
      myloc_locateInMemory(slot, !text);
      myloc_putData(*slot, 0, bytes.data(), (int)bytes.size());
    } else {
      qbxtest::writeFile(file, bytes);
      myloc_locateInFile(slot, !text, file.c_str());
    }
  }
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

std::vector<std::string> lengthsAndLast(const std::vector<Piece>& ps) {
  std::vector<std::string> out;
  for (const Piece& p : ps) out.push_back(std::to_string(p.bytes.size()) + (p.rc == 1 ? "L" : ""));
  return out;
}

TEST(FieldGetNextLocPiece, PiecesFromMemoryAndFromFiles) {
  qbxtest::MbSwitches utf8;
  const std::string dir = qbxtest::tempDir();
  const std::string e = "\xc3\xa9", euro = "\xe2\x82\xac";
  struct Case {
    bool text;
    std::string value;
    int max;
    std::vector<std::string> lengths;  // piece lengths, "L" on the last
    std::string joined;                // what the pieces give together
  } cases[] = {
      // Ten two-byte characters in pieces of at most 5 bytes: whole characters only.
      {true, repeat(e, 10), 5, {"4", "4", "4", "4", "4L"}, repeat(e, 10)},
      {true, "a" + e + euro + "bc", 4, {"3", "4", "1L"}, "a" + e + euro + "bc"},
      {true, "abc", 3, {"3L"}, "abc"},
      {true, "", 8, {"0L"}, ""},
      // An invalid byte ends the text before it.
      {true, "ab\xff" "cd", 10, {"2L"}, "ab"},
      {true, "abcd" + e.substr(0, 1), 3, {"3", "1L"}, "abcd"},
      // A character longer than the maximum goes in cuts.
      {true, euro + "a", 2, {"2", "2L"}, euro + "a"},
      // BYTE: the last piece is the first shorter than the maximum.
      {false, std::string("ab\0\xff" "cdefgh", 10), 4, {"4", "4", "2L"}, std::string("ab\0\xff" "cdefgh", 10)},
      {false, "abcdef", 3, {"3", "3", "0L"}, "abcdef"},
      {false, "", 3, {"0L"}, ""},
  };
  for (bool inFile : {false, true}) {
    int i = 0;
    for (const Case& c : cases) {
      i++;
      LobVar v(c.text, c.value, inFile ? dir + "/lob" + std::to_string(i) : "");
      std::vector<Piece> ps = pieces(v.v, c.max);
      EXPECT_EQ(lengthsAndLast(ps), c.lengths) << (inFile ? "file " : "memory ") << i;
      std::string joined;
      for (const Piece& p : ps) joined += p.bytes;
      EXPECT_EQ(joined, c.joined) << (inFile ? "file " : "memory ") << i;
    }
  }
}

// A longer text of mixed character lengths read through the file buffer with
// many maxima: the pieces give back the text, each within the maximum and
// made of whole characters when the maximum holds one.
TEST(FieldGetNextLocPiece, FileBufferRefillsKeepCharactersWhole) {
  qbxtest::MbSwitches utf8;
  const std::string dir = qbxtest::tempDir();
  const std::string chars[] = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\n"};
  std::mt19937 rng(7);
  std::string text;
  while (text.size() < 3000) text += chars[rng() % 5];
  for (int max : {3, 4, 5, 7, 13, 64, 4096}) {
    LobVar v(true, text, dir + "/t" + std::to_string(max));
    std::vector<Piece> ps = pieces(v.v, max);
    std::string joined;
    for (size_t k = 0; k < ps.size(); k++) {
      const Piece& p = ps[k];
      ASSERT_EQ(p.rc, k + 1 == ps.size() ? 1 : 0) << max;
      EXPECT_LE((int)p.bytes.size(), max);
      EXPECT_GT(p.bytes.size(), 0u) << max;
      // Whole characters where the maximum holds the longest: no piece
      // starts on a continuation byte.
      if (max >= 4) {
        EXPECT_NE((unsigned char)p.bytes[0] & 0xC0, 0x80) << max << " piece " << k;
      }
      joined += p.bytes;
    }
    EXPECT_EQ(joined, text) << max;
  }
}

TEST(FieldGetNextLocPiece, NullValuesAndMissingFiles) {
  const char* p;
  int n;
  Var unlocated(T::Text());
  EXPECT_EQ(field_getNextLocPiece(unlocated, 0, 8, &p, &n), -1);
  Var nullText(T::Byte());
  myloc_locateInMemory(static_cast<MyLocator**>(nullText.field()->data), 1);
  EXPECT_EQ(field_getNextLocPiece(nullText, 0, 8, &p, &n), -1);
  Var missing(T::Byte());
  const std::string gone = qbxtest::tempDir() + "/none/value";
  myloc_locateInFile(static_cast<MyLocator**>(missing.field()->data), 1, gone.c_str());
  EXPECT_EQ(field_getNextLocPiece(missing, 0, 8, &p, &n), -2);
  EXPECT_EQ(field_getNextLocPiece(missing, -1, 8, &p, &n), 0);
}

}  // namespace
