// The example programs assemble into modules that load and whose built-in references
// bind to the handlers of rtsFunctions.
#include <gtest/gtest.h>

#include <string>

#include "myPCode.h"
#include "myPCode_reader.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "vm_builtins.h"

namespace {

class Examples : public ::testing::Test {
 protected:
  void SetUp() override {
    qbxlib_init(1);
    vm_registerBuiltinFunctions(rtsFunctions);
  }
  void TearDown() override { _myPCode_cleanup(); }
};

TEST_F(Examples, HelloBindsDisplay) {
  std::string path = std::string(QBX_TEST_BINARY_DIR) + "/examples/hello.42m";
  Module* m = vm_loadPCode(path.c_str(), 1);
  ASSERT_NE(m, nullptr);
  QbxFunction* main = qbxModule_lookupFunction(m, "main");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(main->functionI, nullptr);
  ASSERT_EQ(m->methodRefC, 1);
  qbxFunction_bind(&m->methodRefs[0]);
  ASSERT_NE(m->methodRefs[0].function, nullptr);
  EXPECT_EQ(m->methodRefs[0].function->functionC, &rts_display);
}

TEST_F(Examples, WheneverCarriesItsTableRow) {
  std::string path = std::string(QBX_TEST_BINARY_DIR) + "/examples/whenever.42m";
  Module* m = vm_loadPCode(path.c_str(), 1);
  ASSERT_NE(m, nullptr);
  QbxFunction* main = qbxModule_lookupFunction(m, "main");
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(main->functionI->exceptionC, 1);
  const QbxExceptionRow& row = main->functionI->exceptions[0];
  EXPECT_EQ(row.exceptionClass, 3);  // ANY ERROR
  EXPECT_EQ(row.action, 3);          // GOTO
  EXPECT_GT(row.arg, row.ip);
}

}  // namespace
