// Web-service engine: debug level, option table, node URI, singleton release,
// the exception family's messages and trace, the REST statics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "QbxXmlLib.h"
#include "TransportLib.h"
#include "android_log.h"
#include "webservice/WSEngine.h"
#include "webservice/WSException.h"
#include "webservice/WSRestOperation.h"

using namespace webservice;

namespace {

// A fresh engine per test; the environment variable restored after.
struct FreshEngine : ::testing::Test {
  // The order matters because an engine reads QBXWSDEBUG when it is made: any leftover engine is
  // dropped and the variable unset before a test body can ask for a new one. If the library fails
  // to initialise, the ASSERT ends SetUp and gtest skips the body but still runs TearDown.
  void SetUp() override {
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    WSEngine::ReleaseSingleton();
    unsetenv("QBXWSDEBUG");
  }
  void TearDown() override {
    WSEngine::ReleaseSingleton();
    unsetenv("QBXWSDEBUG");
    qbxXmlLibTerminate();
  }
};

}  // namespace

// Parsing stops at the first character that is not part of the number, so "2x" gives 2, and
// leading blanks are skipped, so " 1" gives 1. Text without a number, and a null pointer, give 0.
// The result is then clamped: "7" becomes 3 and "-2" becomes 0.
TEST(WSEngineDebugLevel, LeadingDigitsClampedToZeroToThree) {
  struct {
    const char* text;
    int level;
  } cases[] = {{"7", 3}, {"-2", 0}, {"abc", 0}, {"", 0}, {"2x", 2}, {" 1", 1}, {"3", 3}, {nullptr, 0}};
  for (auto& c : cases) EXPECT_EQ(WSEngineDebugLevelFromText(c.text), c.level) << (c.text ? c.text : "(null)");
}

TEST_F(FreshEngine, DebugLevelReadWhenTheEngineIsMade) {
  EXPECT_EQ(WSEngine::Instance()->debugLevel, 0);
  // The level is fixed for the life of an engine, so the old one must go before the changed
  // variable can show.
  WSEngine::ReleaseSingleton();
  setenv("QBXWSDEBUG", "7", 1);
  EXPECT_EQ(WSEngine::Instance()->debugLevel, 3);
}

TEST_F(FreshEngine, WsdlFlagsThroughTheOptionTable) {
  WSEngine* e = WSEngine::Instance();
  // Flags are stored as booleans: the 5 written here reads back as 1 below.
  int v = 5;
  ASSERT_TRUE(e->getsetOptions("wsdl_arraysize", &v, true));
  v = 0;
  ASSERT_TRUE(e->getsetOptions("WSDL_DecimalSize", &v, true));
  EXPECT_FALSE(e->wsdlDecimalSize);
  struct {
    const char* name;
    int value;
  } reads[] = {{"wsdl_arraysize", 1}, {"wsdl_decimalsize", 0}, {"wsdl_stringsize", 1}};
  for (auto& r : reads) {
    // No flag can read back as -9, so a call that returned true without filling v would be caught.
    v = -9;
    EXPECT_TRUE(e->getsetOptions(r.name, &v, false));
    EXPECT_EQ(v, r.value) << r.name;
  }
  // A new engine starts from the defaults again.
  WSEngine::ReleaseSingleton();
  EXPECT_TRUE(WSEngine::Instance()->wsdlDecimalSize);
}

TEST_F(FreshEngine, TransportOptionsShareTheirSettingsUnderBothNames) {
  WSEngine* e = WSEngine::Instance();
  transport::TransportLib* t = transport::TransportLib::GetInstance();
  // These settings live in the transport singleton, not in the engine, so the test puts them back
  // by hand at its end.
  int saved[] = {t->readWriteTimeOut, t->connectionTimeOut, t->maximumResponseLength};
  int v = 0;
  // The settings' defaults: the client waits are bounded unless asked not to be.
  ASSERT_TRUE(e->getsetOptions("connectiontimeout", &v, false));
  EXPECT_EQ(v, transport::kDefaultConnectionTimeOut);
  // Option names ignore case, and two names can reach one setting: 17 written as READWRITETIMEOUT
  // comes back through http_invoketimeout.
  v = 17;
  ASSERT_TRUE(e->getsetOptions("READWRITETIMEOUT", &v, true));
  v = 0;
  ASSERT_TRUE(e->getsetOptions("http_invoketimeout", &v, false));
  EXPECT_EQ(v, 17);
  // A negative timeout is stored as given, neither refused nor clamped.
  v = -1;
  ASSERT_TRUE(e->getsetOptions("tcp_connectiontimeout", &v, true));
  v = 0;
  ASSERT_TRUE(e->getsetOptions("ConnectionTimeout", &v, false));
  EXPECT_EQ(v, -1);
  v = 9;
  ASSERT_TRUE(e->getsetOptions("maximumresponselength", &v, true));
  EXPECT_EQ(t->maximumResponseLength, 9);
  t->readWriteTimeOut = saved[0];
  t->connectionTimeOut = saved[1];
  t->maximumResponseLength = saved[2];
}

TEST_F(FreshEngine, UnknownOrNullNamesTouchNothing) {
  WSEngine* e = WSEngine::Instance();
  // "wsdl_arraysize2" shows that the whole name must match, not just a known prefix.
  for (const char* name : {"SoapModuleURI", "", "wsdl_arraysize2", static_cast<const char*>(nullptr)}) {
    int v = 42;
    EXPECT_FALSE(e->getsetOptions(name, &v, false));
    EXPECT_FALSE(e->getsetOptions(name, &v, true));
    EXPECT_EQ(v, 42);
  }
  EXPECT_TRUE(e->wsdlArraySize);
}

TEST_F(FreshEngine, SoapNodeUriSetInUtf8AndCleared) {
  WSEngine* e = WSEngine::Instance();
  e->setSoapNodeURI("urn:node:a");
  ASSERT_NE(e->getSoapNodeURI(), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(e->getSoapNodeURI()), "urn:node:a");
  // Null is a valid argument that clears the URI, and the getter then returns null rather than an
  // empty string.
  e->setSoapNodeURI(nullptr);
  EXPECT_EQ(e->getSoapNodeURI(), nullptr);
  e->setSoapNodeURI("urn:node:b");  // released with the engine
  WSEngine::ReleaseSingleton();
  WSEngine::ReleaseSingleton();  // without an engine: nothing
  EXPECT_EQ(WSEngine::_instance, nullptr);
}

TEST_F(FreshEngine, ExceptionMessagesReplaceOnlyTheirPlaceholders) {
  const unsigned char* calc = reinterpret_cast<const unsigned char*>("calc");
  const unsigned char* two = reinterpret_cast<const unsigned char*>("two");
  // Arguments fill %s from left to right; other text such as %d stays, and so does a %s left over
  // once the arguments run out. With two arguments the text stays whole if it has only one %s, or
  // if the second argument is null.
  struct {
    std::unique_ptr<WSException> e;
    const char* message;
  } cases[] = {
      {std::make_unique<WSServiceException>("Service '%s' with same name already exists", calc),
       "Service 'calc' with same name already exists"},
      {std::make_unique<WSServiceException>("No placeholder", calc), "No placeholder"},
      {std::make_unique<WSException>("100%d %s and %s", "a"), "100%d a and %s"},
      {std::make_unique<WSWsdlException>("%s-%s-%s", calc, two), "calc-two-%s"},
      {std::make_unique<WSServerException>("only %s", calc, two), "only %s"},
      {std::make_unique<WSHeaderConfigurationException>("%s %s", "x", static_cast<const char*>(nullptr)), "%s %s"},
      {std::make_unique<WSFaultConfigurationException>("plain"), "plain"},
  };
  for (auto& c : cases) EXPECT_STREQ(c.e->getMessage(), c.message);
  // A null message is kept as null, so callers of getMessage must be ready for it.
  WSOperationConfigurationException none(nullptr);
  EXPECT_EQ(none.getMessage(), nullptr);
}

TEST_F(FreshEngine, ExceptionKindsAreCaughtApart) {
  try {
    throw static_cast<WSException*>(new WSServiceException("dup"));
  } catch (WSException* e) {
    // The exception is thrown as a pointer, so the handler owns it and must free it.
    std::unique_ptr<WSException> hold(e);
    EXPECT_NE(dynamic_cast<WSServiceException*>(e), nullptr);
    EXPECT_EQ(dynamic_cast<WSWsdlException*>(e), nullptr);
  }
}

TEST_F(FreshEngine, ExceptionTraceOnlyFromDebugLevelOne) {
  qbx_androidlog_capture(1);
  qbx_androidlog_clear();
  { WSServiceException quiet("quiet %s", "x"); }
  EXPECT_EQ(std::string(qbx_androidlog_captured()), "");
  // The next engine has to be a new one to pick up level 1. Nothing in this test asks for it
  // directly; constructing the exception is enough to produce the trace.
  WSEngine::ReleaseSingleton();
  setenv("QBXWSDEBUG", "1", 1);
  { WSServiceException loud("Service '%s' exists", "calc"); }
  std::string log = qbx_androidlog_captured();
  qbx_androidlog_capture(0);
  // The prefix and the body are searched for separately, which leaves the text between them open.
  // The body carries the message with its placeholder already filled.
  EXPECT_NE(log.find("E/QBX:WS:WSException.cpp:"), std::string::npos) << log;
  EXPECT_NE(log.find(": \nWS-DEBUG (WEBSERVICE ERROR)\nMsg: Service 'calc' exists\nWS-DEBUG END\n\n"),
            std::string::npos)
      << log;
}

TEST(WSRestStatics, DefaultOutputNamesAndTheOpenApiMarker) {
  EXPECT_STREQ(WSRestOperation::GetDefaultOutputName(2), "rv2");
  EXPECT_STREQ(WSRestOperation::GetDefaultOutputName(0), "rv0");
  // Indexes 0 to 2 must all be covered, hence at least three names.
  EXPECT_GE(WSRestOperation::DefaultOutputNames().size(), 3u);
  // The same text every time: callers keep the pointer.
  EXPECT_EQ(WSRestOperation::GetDefaultOutputName(1), WSRestOperation::GetDefaultOutputName(1));
  // The marker is recognised by its address, so each call must return a reference to the same
  // object.
  const WSRestOperation* marker = &WSRestOperation::openApiJSON();
  EXPECT_EQ(marker, &WSRestOperation::openApiJSON());
}
