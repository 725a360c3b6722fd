// The example programs assemble into modules that load and whose built-in references
// bind to the handlers of rtsFunctions; so do the installed 4GL library modules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "myPCode.h"
#include "myPCode_reader.h"
#include "ndialog_engine.h"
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

// The 4GL library modules of the installation load, their built-in references
// bind, and they have the functions, counts and variable that the runtime
// calls and asserts: qbx_winMessage(3) for the fatal-error box, showhelp(1),
// qbxfind(5) returning 4 with the `columns` array, the six report functions.
TEST_F(Examples, InstalledLibraryModulesHaveWhatTheRuntimeCalls) {
  if (!vm_lookupClass(Dialog__myClass.name)) vm_registerClass(&Dialog__myClass);
  struct Want {
    const char* module;
    const char* function;
    int nPar, nRet;
  } wants[] = {
      {"qbxdialog", "qbx_winMessage", 3, 0},
      {"qbxhelp", "showhelp", 1, 0},
      {"qbxfind", "qbxfind", 5, 4},
      {"qbxreport", "qbx_report_start", 0, 0},
      {"qbxreport", "qbx_report_show_page", 1, 0},
      {"qbxreport", "qbx_report_finish", 0, 0},
      {"qbxreport", "qbx_reporttoclient_start", 0, 0},
      {"qbxreport", "qbx_reporttoclient_show_page", 1, 0},
      {"qbxreport", "qbx_reporttoclient_finish", 0, 0},
  };
  for (const Want& w : wants) {
    Module* m = vm_moduleByName(w.module);
    if (!m) {
      m = vm_loadPCode((std::string(QBX_TEST_QBXDIR) + "/lib/" + w.module + ".42m").c_str(), 1);
      ASSERT_NE(m, nullptr) << w.module;
      for (int i = 0; i < m->methodRefC; i++) {
        MethodRef* ref = &m->methodRefs[i];
        if (!ref->module || std::strcmp(ref->module->name, "<builtin>") != 0) continue;
        qbxFunction_bind(ref);
        EXPECT_NE(ref->function, nullptr) << w.module << ": " << ref->name;
      }
    }
    QbxFunction* f = qbxModule_lookupFunction(m, w.function);
    ASSERT_NE(f, nullptr) << w.module << "." << w.function;
    EXPECT_EQ(f->nPar, w.nPar) << w.function;
    EXPECT_EQ(f->nRet, w.nRet) << w.function;
  }
  EXPECT_NE(vm_lookupVariable(vm_moduleByName("qbxfind"), "columns"), nullptr);
}
