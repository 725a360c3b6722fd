// XML document and metadata callbacks: the handler gets a new xml.DomDocument
// object holding a copy of every top-level node (or an INTEGER NULL, or the
// two texts), and its one returned object's document is the result. Handlers
// are native functions registered as an extension's, run by the recording
// call hooks as the virtual machine runs them; the document class is the
// test stand-in. (handler_interpreter_test.cpp runs p-code handlers.)
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <string>
#include <vector>

#include "CoreInterface.h"
#include "FunctionInterface.h"
#include "domdocument_adapter.h"
#include "qbxlib.h"
#include "recorders.h"

using webservice::FieldInterface;
using webservice::FunctionInterface;
using webservice::RunnerInterface;

namespace {

std::vector<std::string> g_seen;  // what the handlers were given
int g_returnCount = 1;            // values the document handler leaves

using domtest::dump;

xmlDocPtr parse(const char* xml) { return xmlReadMemory(xml, static_cast<int>(strlen(xml)), "t.xml", nullptr, 0); }

// Takes one argument; records the document it holds (or NULL); returns
// g_returnCount objects holding <reply/>.
int documentHandler(int) {
  FieldInterface arg = FieldInterface::pop();
  MyObject* o = arg.getObject("xml.DomDocument");
  g_seen.push_back(o ? dump(reinterpret_cast<domtest::DomDocumentObject*>(o)->document) : (arg.isNull() ? "NULL" : "?"));
  for (int i = 0; i < g_returnCount; i++) qbx_pushObj(domtest::newDomDocument(parse("<reply/>")));
  return g_returnCount;
}

int integerHandler(int) {
  FieldInterface::pop();
  qbx_pushInt(1);
  return 1;
}

int metadataHandler(int) {
  FieldInterface second = FieldInterface::pop();
  std::string b = second.isNull() ? "NULL" : second.getString();
  FieldInterface first = FieldInterface::pop();
  std::string a = first.isNull() ? "NULL" : first.getString();
  g_seen.push_back(a + "," + b);
  qbx_pushObj(domtest::newDomDocument(parse("<meta/>")));
  return 1;
}

QbxFunction* native(const char* name, int nPar, QbxNativeFunction fn) {
  return qbxtest::prog::registerNative(name, nPar, 1, fn);
}

class DocumentCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    myStack_init();
    RunnerInterface::CreateAttributes();
    domtest::installDomDocument();
    // Native bodies run as the virtual machine runs them.
    qbxtest::RecordedCalls how;
    how.go = qbxtest::RecordedCalls::RunNatives;
    qbxtest::installInterpreterRecorder(how);
    g_seen.clear();
    g_returnCount = 1;
  }
  void TearDown() override {
    qbxtest::uninstallRecorders();
    RunnerInterface::ResetFunctionCache();
    RunnerInterface::ReleaseAttributes();
    mystack_decrN(mystack_depth());
  }
};

TEST_F(DocumentCallbacks, HandlerGetsACopyOfEveryTopLevelNode) {
  FunctionInterface h(native("dc_document", 1, documentHandler));
  xmlDocPtr doc = parse("<?xml version=\"1.0\"?>\n<!--lead--><root a=\"1\"><child>text</child></root><?pi tail?>");
  xmlDocPtr result = RunnerInterface::ExecuteXMLDocCallback(h, doc);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0], dump(doc));  // the same nodes, in the same order
  EXPECT_EQ(dump(result), "<?xml version=\"1.0\"?>\n<reply/>\n");
  EXPECT_EQ(mystack_depth(), 0);
  std::vector<std::string> calls = {"xml.DomDocument.Create/0", "<test>.dc_document/1"};
  EXPECT_EQ(qbxtest::interpretedCalls(), calls);
  xmlFreeDoc(doc);

  // Without a document the handler gets an INTEGER NULL.
  EXPECT_NE(RunnerInterface::ExecuteXMLDocCallback(h, nullptr), nullptr);
  EXPECT_EQ(g_seen.back(), "NULL");
  // A Null handler gives the document back and runs nothing.
  xmlDocPtr mine = parse("<x/>");
  EXPECT_EQ(RunnerInterface::ExecuteXMLDocCallback(FunctionInterface::Null, mine), mine);
  EXPECT_EQ(g_seen.size(), 2u);
  xmlFreeDoc(mine);
}

TEST_F(DocumentCallbacks, ResultIsNullUnlessOneDocumentComesBack) {
  FunctionInterface h(native("dc_document", 1, documentHandler));
  for (int count : {0, 2}) {
    g_returnCount = count;
    EXPECT_EQ(RunnerInterface::ExecuteXMLDocCallback(h, nullptr), nullptr) << count;
    EXPECT_EQ(mystack_depth(), 0) << count;
  }
  EXPECT_EQ(RunnerInterface::ExecuteXMLDocCallback(FunctionInterface(native("dc_integer", 1, integerHandler)), nullptr),
            nullptr);
  // No document object could be made: the handler does not run.
  QbxFunction* create = qbxFunction_lookup("xml.DomDocument.Create");
  ASSERT_NE(create, nullptr);
  QbxNativeFunction saved = create->functionC;
  xmlDocPtr doc = parse("<a/>");
  for (QbxNativeFunction broken : {+[](int) { return 0; }, +[](int) {
         qbx_pushInt(3);
         return 1;
       }}) {
    create->functionC = broken;
    g_seen.clear();
    EXPECT_EQ(RunnerInterface::ExecuteXMLDocCallback(h, doc), nullptr);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(mystack_depth(), 0);
  }
  create->functionC = saved;
  xmlFreeDoc(doc);
}

TEST_F(DocumentCallbacks, MetadataHandlerGetsBothTexts) {
  FunctionInterface h(native("dc_metadata", 2, metadataHandler));
  EXPECT_EQ(dump(RunnerInterface::ExecuteMetadataCallback(h, "A", "B")), "<?xml version=\"1.0\"?>\n<meta/>\n");
  EXPECT_NE(RunnerInterface::ExecuteMetadataCallback(h, "A", nullptr), nullptr);
  EXPECT_NE(RunnerInterface::ExecuteMetadataCallback(h, nullptr, ""), nullptr);
  std::vector<std::string> expected = {"A,B", "A,NULL", "NULL,"};
  EXPECT_EQ(g_seen, expected);
  EXPECT_EQ(RunnerInterface::ExecuteMetadataCallback(FunctionInterface::Null, "A", "B"), nullptr);
  EXPECT_EQ(mystack_depth(), 0);
}

}  // namespace
