// The built-in function table: row counts per kind and per owning family, signature
// syntax against the declared counts, ordering of the three runs, and registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "myPCode.h"
#include "myPCode_reader.h"
#include "vm_builtins.h"

namespace {


// Gives the run a row belongs to: 0 for the general functions, 1 for the user interface, 2 for the
// om package. rtsFunctionOwners is parallel to rtsFunctions, so one index serves both. An owner
// not named here falls into run 0, so a new user-interface family has to be added to the set or
// the ordering test will fail.
int runOfRow(int i) {
  std::string owner = rtsFunctionOwners[i];
  if (owner == "om package") return 2;
  static const std::set<std::string> ui = {"ui.Interface", "ui.ComboBox", "ui.Form", "user-interface layer",
                                           "windows, forms and display statements", "dialog engine"};
  return ui.count(owner) ? 1 : 0;
}

TEST(BuiltinTable, CountsPerKind) {
  // Indexed by accessFlags: 0 is a plain function, 1 a method called on an object, 2 a class
  // method without a receiver.
  int kinds[3] = {0, 0, 0};
  int n = 0;
  // Walks to the row without a signature instead of using RTS_FUNCTION_COUNT, so the end marker
  // itself is tested.
  for (const UsrFunction* r = rtsFunctions; r->signature; r++, n++) {
    // These must be assertions that stop the test, since the value is used as an index into kinds
    // right after.
    ASSERT_GE(r->accessFlags, 0);
    ASSERT_LE(r->accessFlags, 2);
    kinds[r->accessFlags]++;
  }
  // The three kinds add up to the total, 267 + 253 + 71 = 591, so a new row changes two of these
  // figures as well as the index of the end row below.
  EXPECT_EQ(n, 591);
  EXPECT_EQ(kinds[0], 267);
  EXPECT_EQ(kinds[1], 253);
  EXPECT_EQ(kinds[2], 71);
  EXPECT_EQ(rtsFunctions[591].handler, nullptr);
}

// name(p:T, q:T)Result: the counts of each row follow from its text.
TEST(BuiltinTable, EverySignatureParses) {
  const std::regex type(R"(STRING|SMALLINT|INTEGER|DECIMAL|DATE|DATETIME|INTERVAL|BOOLEAN|AnyType|AnyType\[\]|Object|DYNAMIC ARRAY OF STRING|(base|ui|om)\.[A-Z][A-Za-z]*)");
  // Group 1 is the dotted name, 3 the parameter list and 4 the result type. Group 2 is only the
  // repeated part of the name and is not used.
  const std::regex whole(R"(^([A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)*)\((.*)\)(.*)$)");
  const std::regex param(R"(^[A-Za-z_][A-Za-z0-9_]*:(.*)$)");
  std::set<std::string> seen;
  for (int i = 0; i < RTS_FUNCTION_COUNT; i++) {
    const UsrFunction& r = rtsFunctions[i];
    SCOPED_TRACE(r.signature);
    std::cmatch m;
    ASSERT_TRUE(std::regex_match(r.signature, m, whole));
    std::string name = m[1], params = m[3], result = m[4];
    // Only the name goes into the set, so two rows that differ just in their parameters are
    // duplicates too.
    EXPECT_TRUE(seen.insert(name).second) << "duplicate name";
    int dots = (int)std::count(name.begin(), name.end(), '.');
    // Methods are written package.Class.method, which makes two dots, and plain functions have
    // none.
    EXPECT_EQ(dots, r.accessFlags == 0 ? 0 : 2);
    int count = 0;
    size_t start = 0;
    // Cuts the list at each ", ". After the last parameter end is the size, so start moves past it
    // and the loop ends. A list ending in ", " leaves start equal to the size, and the empty piece
    // then fails the assertion.
    while (!params.empty() && start <= params.size()) {
      size_t end = params.find(", ", start);
      if (end == std::string::npos) end = params.size();
      std::smatch pm;
      std::string p = params.substr(start, end - start);
      ASSERT_TRUE(std::regex_match(p, pm, param)) << p;
      EXPECT_TRUE(std::regex_match(pm[1].str(), type)) << p;
      count++;
      start = end + 2;
    }
    // The receiver is counted in nPar but not written in the signature: a method on an object with
    // two listed parameters has an nPar of 3.
    EXPECT_EQ(r.nPar, count + (r.accessFlags == 1 ? 1 : 0));
    EXPECT_EQ(r.nRet, result.empty() ? 0 : 1);
    if (!result.empty()) {
      EXPECT_TRUE(std::regex_match(result, type)) << result;
    }
    EXPECT_NE(r.handler, nullptr);
  }
}

TEST(BuiltinTable, ThreeRunsEachOrderedBySignature) {
  for (int i = 1; i < RTS_FUNCTION_COUNT; i++) {
    int a = runOfRow(i - 1), b = runOfRow(i);
    ASSERT_LE(a, b) << rtsFunctions[i].signature;
    if (a == b) {
      // The order is that of strcmp over the whole signature, so capitals sort before small
      // letters. Strictly less also rejects two equal neighbours.
      EXPECT_LT(std::strcmp(rtsFunctions[i - 1].signature, rtsFunctions[i].signature), 0)
          << rtsFunctions[i].signature;
    }
  }
}

TEST(BuiltinTable, RowsPerOwningFamilyAddUp) {
  const std::map<std::string, int> expected = {
      {"arrays and dictionaries", 16}, {"application, byte and text classes", 14}, {"channels", 16},
      {"message server", 4}, {"string methods", 24}, {"string buffers and tokenizers", 27},
      {"type information", 2}, {"text and formatting", 12}, {"date and time", 15},
      {"program control and environment", 27}, {"variables, types and decimals", 15},
      {"debugger support", 2}, {"SQL layer and report writer", 100}, {"om package", 71},
      {"ui.Interface", 27}, {"ui.ComboBox", 13}, {"ui.Form", 16}, {"user-interface layer", 27},
      {"windows, forms and display statements", 23}, {"dialog engine", 140}};
  std::map<std::string, int> got;
  for (int i = 0; i < RTS_FUNCTION_COUNT; i++) got[rtsFunctionOwners[i]]++;
  // Comparing whole maps also catches an owner that is misspelled or missing. Moving a row to
  // another family means changing two figures above.
  EXPECT_EQ(got, expected);
  int sum = 0;
  for (auto& [k, v] : expected) sum += v;
  EXPECT_EQ(sum, RTS_FUNCTION_COUNT);
}

// Lists the rows that still stop as not built, so the figure shrinks as families land.
TEST(BuiltinTable, RowsWaitingForTheirFamily) {
  std::map<std::string, int> waiting;
  int total = 0;
  for (int i = 0; i < RTS_FUNCTION_COUNT; i++) {
    // Unbuilt rows are only counted and reported, both on the console and as a test property. The
    // number itself fails nothing.
    if (vm_builtinIsBuilt(i)) continue;
    waiting[rtsFunctionOwners[i]]++;
    total++;
  }
  std::cout << "[ rows not built ] " << total << " of " << RTS_FUNCTION_COUNT << "\n";
  for (auto& [owner, n] : waiting) std::cout << "    " << owner << ": " << n << "\n";
  RecordProperty("rowsNotBuilt", total);
  // The handlers a first program needs are in place.
  for (const char* name : {"rts_display(", "length(", "upshift(", "downshift(", "num_args(", "arg_val(",
                           "rts_forInit(", "rts_initNull(", "startlog(", "errorlog(", "rts_Concat("}) {
    // The names end in "(", so the prefix comparison accepts only the exact function and not a
    // longer name that begins the same way.
    bool found = false;
    for (int i = 0; i < RTS_FUNCTION_COUNT; i++)
      if (std::strncmp(rtsFunctions[i].signature, name, std::strlen(name)) == 0) {
        found = true;
        EXPECT_TRUE(vm_builtinIsBuilt(i)) << name;
      }
    EXPECT_TRUE(found) << name;
  }
}

// These families have a handler for every row.
TEST(BuiltinTable, StringAndTextFamiliesHaveEveryHandler) {
  for (int i = 0; i < RTS_FUNCTION_COUNT; i++) {
    std::string owner = rtsFunctionOwners[i];
    // A name misspelled in this list would match no row and pass unnoticed, so it must agree with
    // the owners in the table.
    if (owner == "string methods" || owner == "text and formatting" || owner == "program control and environment" ||
        owner == "variables, types and decimals" || owner == "channels" || owner == "message server" ||
        owner == "string buffers and tokenizers" || owner == "type information" || owner == "om package" ||
        owner == "windows, forms and display statements") {
      EXPECT_TRUE(vm_builtinIsBuilt(i)) << rtsFunctions[i].signature;
    }
  }
}

// The first row still without its handler (rows get built one family at a
// time, so the row is looked up rather than named).
TEST(BuiltinTableDeathTest, NotBuiltRowStopsNamingItsSignature) {
  int row = -1;
  for (int i = 0; i < RTS_FUNCTION_COUNT && row < 0; i++)
    if (!vm_builtinIsBuilt(i)) row = i;
  if (row < 0) GTEST_SKIP() << "every row is built";
  std::string pattern = "INTERNAL ERROR:.*";
  for (const char* c = rtsFunctions[row].signature; *c; c++) {
    // Signatures contain parentheses, dots and brackets, which are escaped so that the death
    // test's regular expression takes them literally.
    if (std::strchr("\\.()[]{}*+?|^$", *c)) pattern += '\\';
    pattern += *c;
  }
  pattern += " is not built yet";
  // The handler gets its declared count, so that a wrong count is not what stops it.
  EXPECT_EXIT(rtsFunctions[row].handler(rtsFunctions[row].nPar), testing::ExitedWithCode(1), pattern);
}

class BuiltinRegistration : public ::testing::Test {
 protected:
  // Registration enters modules where vm_moduleByName finds them by name, beyond the life of the
  // test, so they are cleaned up here.
  void TearDown() override { _myPCode_cleanup(); }
};

TEST_F(BuiltinRegistration, FunctionsAndClassMethodsUnderTheirModules) {
  // Plain functions go into the module "<builtin>". A method goes into a module named after its
  // class, under the last part of its name only: base.Channel holds "create" and "close".
  vm_registerBuiltinFunctions(rtsFunctions);
  Module* builtin = vm_moduleByName("<builtin>");
  ASSERT_NE(builtin, nullptr);
  QbxFunction* up = qbxModule_lookupFunction(builtin, "upshift");
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->nPar, 1);
  EXPECT_EQ(up->nRet, 1);
  EXPECT_NE(up->functionC, nullptr);

  Module* channel = vm_moduleByName("base.Channel");
  ASSERT_NE(channel, nullptr);
  QbxFunction* create = qbxModule_lookupFunction(channel, "create");
  QbxFunction* close = qbxModule_lookupFunction(channel, "close");
  ASSERT_NE(create, nullptr);
  ASSERT_NE(close, nullptr);
  // create is called on the class and close on an object, and the static flag keeps that
  // difference. The one parameter of close is its receiver.
  EXPECT_TRUE(create->flags & QBX_FUNC_STATIC);
  EXPECT_FALSE(close->flags & QBX_FUNC_STATIC);
  EXPECT_EQ(close->nPar, 1);
}

}  // namespace
