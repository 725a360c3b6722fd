// 4GL handlers run by the virtual machine's interpreter: functions of a
// module file written with the assembler, found through the module path,
// called through the runtime bridge (CallUsrFunction, FunctionInterface,
// the XML document callback) with their p-code run by vm_interprete_impl.
// The recording call hooks pass every call on to the interpreter's, so the
// test sees which calls were made as well as what they computed.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CoreInterface.h"
#include "FunctionInterface.h"
#include "domdocument_adapter.h"
#include "myPCode_reader.h"
#include "qbxasm.h"
#include "qbxlib.h"
#include "recorders.h"
#include "support.h"
#include "vm_interp.h"

using webservice::FieldInterface;
using webservice::FunctionInterface;
using webservice::RunnerInterface;

namespace {

// ws_sub(a, b) returns a - b, so the order of the arguments shows;
// ws_echo(doc) returns the document object it was given, held in a local
// of the object type on the way; ws_fresh(doc) returns a new empty document
// of its own, made by the class method it calls.
const char* kHandlers = R"(
module wshandlers
  modref "xml.DomDocument"
  methodref Create 0 1 module 0
  type integer
  type object "xml.DomDocument"
  type string
  function ws_sub
    npar 2
    nret 1
    local a 0
    local b 0
    code
      popArg 1
      popArg 0
      pushLoc 0
      pushLoc 1
      oper Op2Mi
      retAll 1
    end
  end
  function ws_echo
    npar 1
    nret 1
    local doc 1
    code
      popArg 0
      pushLoc 0
      retAll 1
    end
  end
  function ws_fresh
    npar 1
    nret 1
    local doc 1
    code
      popArg 0
      call1 0
      retAll 1
    end
  end
end
)";

using domtest::dump;

class HandlerInterpreter : public ::testing::Test {
 protected:
  void SetUp() override {
    myStack_init();
    RunnerInterface::CreateAttributes();
    domtest::installDomDocument();
    vm_interprete = vm_interprete_impl;
    qbxFunction_invoke = vm_interpreteD_impl;
    qbxtest::RecordedCalls how;
    how.go = qbxtest::RecordedCalls::PassOn;
    qbxtest::installInterpreterRecorder(how);
    if (!vm_moduleByName("wshandlers")) {
      std::string dir = qbxtest::tempDir();
      qbxasm::Bytes bytes = qbxasm::assemble(kHandlers);
      qbxtest::writeFile(dir + "/wshandlers.42m", std::string(bytes.begin(), bytes.end()));
      s_ass(&vm_program.modulePath, mystr_create(dir.c_str()));
    }
  }
  void TearDown() override {
    qbxtest::uninstallRecorders();
    vm_interprete = nullptr;
    qbxFunction_invoke = nullptr;
    RunnerInterface::ResetFunctionCache();
    RunnerInterface::ReleaseAttributes();
    s_free(&vm_program.modulePath);
    EXPECT_EQ(mystack_depth(), 0);
  }
};

int popInt() {
  int v = 0;
  qbx_popInt(&v);
  return v;
}

// Integer arguments in order, one result, by name and through the handle;
// a wrong argument count never reaches the interpreter.
TEST_F(HandlerInterpreter, IntegerHandlerByNameAndByHandle) {
  FunctionInterface sub = FunctionInterface::getByName("wshandlers.ws_sub");  // loads the module
  ASSERT_NE(sub, FunctionInterface::Null);
  ASSERT_NE(sub.getFunction()->functionI, nullptr);  // a p-code body, not a native one
  struct Case {
    int a, b, expected;
  } cases[] = {{10, 3, 7}, {3, 10, -7}, {-5, -5, 0}};
  for (const Case& c : cases) {
    qbx_pushInt(c.a);
    qbx_pushInt(c.b);
    ASSERT_EQ(RunnerInterface::CallUsrFunction("ws_sub", 2), 1) << c.a << " " << c.b;
    EXPECT_EQ(popInt(), c.expected) << c.a << " " << c.b;
  }
  qbx_pushInt(40);
  qbx_pushInt(2);
  ASSERT_EQ(sub.interprete(), 1);
  EXPECT_EQ(popInt(), 38);
  EXPECT_EQ(RunnerInterface::CallUsrFunction("ws_sub", 1), -1);
  std::vector<std::string> expected(4, "wshandlers.ws_sub/2");
  EXPECT_EQ(qbxtest::interpretedCalls(), expected);
}

// The document callback: the native class method makes the document
// object, the p-code handler gets it (a copy of every top-level node) and
// hands it back, and its document is the result.
TEST_F(HandlerInterpreter, DocumentCallbackRunsAPcodeHandler) {
  FunctionInterface echo = FunctionInterface::getByName("wshandlers.ws_echo");
  ASSERT_NE(echo, FunctionInterface::Null);
  ASSERT_NE(echo.getFunction()->functionI, nullptr);
  const char* xml = "<?xml version=\"1.0\"?>\n<!--lead--><order id=\"7\"><item>tea</item></order><?pi tail?>";
  xmlDocPtr doc = xmlReadMemory(xml, static_cast<int>(std::strlen(xml)), "t.xml", nullptr, 0);
  ASSERT_NE(doc, nullptr);
  xmlDocPtr result = RunnerInterface::ExecuteXMLDocCallback(echo, doc);
  ASSERT_NE(result, nullptr);
  EXPECT_NE(result, doc);  // a new document holding copies
  EXPECT_EQ(dump(result), dump(doc));
  std::vector<std::string> expected = {"xml.DomDocument.Create/0", "wshandlers.ws_echo/1"};
  EXPECT_EQ(qbxtest::interpretedCalls(), expected);

  // A handler that makes its own document through the native class method:
  // that call goes from p-code to the native body inside the machine, past
  // the hooks.
  FunctionInterface fresh = FunctionInterface::getByName("ws_fresh");
  ASSERT_NE(fresh, FunctionInterface::Null);
  result = RunnerInterface::ExecuteXMLDocCallback(fresh, doc);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(dump(result), "<?xml version=\"1.0\"?>\n");
  expected.insert(expected.end(), {"xml.DomDocument.Create/0", "wshandlers.ws_fresh/1"});
  EXPECT_EQ(qbxtest::interpretedCalls(), expected);
  xmlFreeDoc(doc);
}

}  // namespace
