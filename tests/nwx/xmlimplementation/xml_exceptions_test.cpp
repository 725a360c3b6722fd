// XML binding errors: message formatting, prefixes, the debug log record of
// every construction, and the settings start they trigger (also a start that
// fails inside its own exception).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Converter.h"
#include "TypeInterface.h"
#include "XMLExceptions.h"
#include "XMLImplementation.h"
#include "android_log.h"
#include "support.h"

using namespace webservice;

namespace {

// A null message becomes "<null>" because a std::string cannot be built from a null pointer. The
// tables can then expect a null message like any other text.
std::string text(const XMLException* e) { return e->getMessage() ? e->getMessage() : "<null>"; }

class XMLErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the variable, settings started during a test have debug level 0. Tests that need
    // records set it themselves before their first exception.
    debug.unset("QBXWSDEBUG");
    // XML-string arguments are converted to the locale's character set.
    ASSERT_EQ(ConverterDefaultInitialize("ISO-8859-1"), 1);
    // Capture is switched on before the buffer is cleared, so each test compares the log from an
    // empty start.
    qbx_androidlog_capture(1);
    qbx_androidlog_clear();
  }
  void TearDown() override {
    // The probe is static and would outlive its test, throwing again in the next start. It goes
    // first, then the instance, so that the next test finds no settings.
    XMLImplementation::initializeProbe = nullptr;
    XMLImplementation::ReleaseSingleton();
    qbx_androidlog_capture(0);
    ConverterDefaultFinalize();
  }
  qbxtest::ScopedEnv debug;
};

// Markers are filled from the left, one per argument, and "%%" is kept as it stands. If an
// argument is null or the format has fewer markers than arguments, the whole format stays
// unfilled: "only '%s'" with "a" and "b" keeps its marker. Inserted text is not searched again, so
// the format "%s" with "%s" and "b" gives "%s" and not "b".
TEST_F(XMLErrors, MessageFormatting) {
  struct Case {
    const char* format;
    const char* a;
    const char* b;
    bool two;
    const char* expected;
  } cases[] = {
      {"Object '%s': no document", "doc", nullptr, false, "Object 'doc': no document"},
      {"%s '%s': cannot be empty", "x", nullptr, false, "x '%s': cannot be empty"},
      {"no marker here", "arg", nullptr, false, "no marker here"},
      {"Object '%s': no document", nullptr, nullptr, false, "Object '%s': no document"},
      {"100%% of '%s'", "v", nullptr, false, "100%% of 'v'"},
      {nullptr, "arg", nullptr, false, "<null>"},
      {"CheckNil '%s': %s cannot be null", "a", "XML Element", true, "CheckNil 'a': XML Element cannot be null"},
      {"CheckNil '%s': %s cannot be null", "a", nullptr, true, "CheckNil '%s': %s cannot be null"},
      {"CheckNil '%s': %s cannot be null", nullptr, "b", true, "CheckNil '%s': %s cannot be null"},
      {"only '%s'", "a", "b", true, "only '%s'"},
      {"%s%s and %s", "a", "b", true, "ab and %s"},
      {"%s", "%s", "b", true, "%s"},
      {nullptr, "a", "b", true, "<null>"},
  };
  for (const Case& c : cases) {
    // The cast gives both branches the base pointer type, so one variable can hold either
    // exception. The object is on the heap and the test has to delete it.
    XMLException* e = c.two ? static_cast<XMLException*>(new XMLDeserializationException(XMLCodecError, c.format, c.a, c.b))
                            : new XMLSerializationException(XMLCodecError, c.format, c.a);
    EXPECT_EQ(text(e), c.expected) << (c.format ? c.format : "null format");
    EXPECT_EQ(e->getCode(), XMLCodecError);
    delete e;
  }
  // With no argument there is nothing to fill, so the marker survives in the message.
  XMLException* plain = new XMLSchemaException(XMLDriverError, "as %s is");
  EXPECT_EQ(text(plain), "as %s is");
  EXPECT_EQ(plain->getCode(), XMLDriverError);
  delete plain;
  XMLException* none = new XMLException(XMLDriverError, static_cast<const char*>(nullptr));
  EXPECT_EQ(none->getMessage(), nullptr);
  delete none;

  // Pointers to unsigned char select the constructors for XML strings, which convert the argument
  // with the converter opened in SetUp. The filling rules stay the same.
  const unsigned char* node = reinterpret_cast<const unsigned char*>("item");
  const unsigned char* ns = reinterpret_cast<const unsigned char*>("urn:a");
  XMLException* x1 = new XMLDeserializationException(XMLDriverError, "Error on XML node '%s'", node);
  EXPECT_EQ(text(x1), "Error on XML node 'item'");
  XMLException* x2 = new XMLDeserializationException(XMLDriverError, "{%s}%s", ns, node);
  EXPECT_EQ(text(x2), "{urn:a}item");
  XMLException* x3 =
      new XMLDeserializationException(XMLDriverError, "{%s}%s", ns, static_cast<const unsigned char*>(nullptr));
  // One null among two arguments leaves both markers, although the namespace was given.
  EXPECT_EQ(text(x3), "{%s}%s");
  delete x1;
  delete x2;
  delete x3;
}

TEST_F(XMLErrors, Prefixes) {
  XMLException* e = new XMLSerializationException(XMLCodecError, "M");
  // A new prefix goes in front with ":" between, so the context added last is read first: "M",
  // then "P:M", then "Record 'r':P:M".
  e->addMessage("P");
  EXPECT_EQ(text(e), "P:M");
  e->addMessage(nullptr);
  EXPECT_EQ(text(e), "P:M");
  e->addMessage("Record '%s'", "r");
  EXPECT_EQ(text(e), "Record 'r':P:M");
  // A format without a marker, a null argument and a null format each add nothing. This differs
  // from the constructors, which keep the unfilled format as the message.
  e->addMessage("no marker", "r");
  e->addMessage("Record '%s'", nullptr);
  e->addMessage(nullptr, "r");
  EXPECT_EQ(text(e), "Record 'r':P:M");
  delete e;
  XMLException* empty = new XMLSerializationException(XMLCodecError, static_cast<const char*>(nullptr));
  // With no message to stand before, the prefix becomes the whole message and gets no ":".
  empty->addMessage("P");
  EXPECT_EQ(text(empty), "P");
  delete empty;
}

TEST_F(XMLErrors, FirstExceptionStartsTheSettingsQuietly) {
  ASSERT_EQ(XMLImplementation::Current(), nullptr);
  // Construction alone starts the settings, and the instance stays after the exception is deleted.
  delete new XMLSerializationException(XMLCodecError, "quiet");
  ASSERT_NE(XMLImplementation::Current(), nullptr);
  EXPECT_EQ(XMLImplementation::Current()->debugLevel, 0);
  EXPECT_EQ(std::string(qbx_androidlog_captured()), "") << "nothing logged at level 0";
}

TEST_F(XMLErrors, OneRecordPerConstructionAtLevelOne) {
  // This must come before the first construction, because that starts the settings and with them
  // fixes the level.
  setenv("QBXWSDEBUG", "1", 1);
  const unsigned char* u = reinterpret_cast<const unsigned char*>("u");
  delete new XMLException(XMLCodecError, static_cast<const char*>(nullptr));
  delete new XMLSerializationException(XMLCodecError, "A '%s'", "a");
  delete new XMLDeserializationException(XMLDriverError, "%s %s", "b", "c");
  delete new XMLSchemaException(XMLDriverError, "U %s", u);
  delete new XMLSchemaException(XMLDriverError, "%s%s", u, u);
  // The record names a source line, and each constructor form has its own number there. The
  // comparison thus also shows which constructor wrote the record.
  auto record = [](int line, int code, const char* msg) {
    return "E/QBX:WS:src/xmlimplementation/XMLExceptions:" + std::to_string(line) +
           ": \nWS-DEBUG (SERIALIZER ERROR)\nCode: " + std::to_string(code) + "\nMsg: " + msg +
           "\nWS-DEBUG END\n\n";
  };
  // Comparing the joined text as a whole checks the order of the records and that none is doubled.
  // A null message is printed as "(null)".
  EXPECT_EQ(std::string(qbx_androidlog_captured()),
            record(29, -15598, "(null)") + record(78, -15598, "A 'a'") + record(84, -15599, "b c") +
                record(92, -15599, "U u") + record(102, -15599, "uu"));
}

// A registry of the start that throws: the exception's own log line reaches
// the object under construction instead of starting it again, and the start
// ends in that error with no instance left.
TEST_F(XMLErrors, ExceptionDuringStartEndsInAnError) {
  setenv("QBXWSDEBUG", "1", 1);
  XMLImplementation::initializeProbe = [](int step) {
    // The exception is thrown as a pointer, so a handler for the base pointer catches it and takes
    // over the delete.
    if (step == 7) throw new XMLSerializationException(XMLDriverError, "4GL to XML serialization failed : %s", "no mapping found");
  };
  XMLException* caught = nullptr;
  try {
    XMLImplementation::GetInstance();
  } catch (XMLException* e) {
    caught = e;
  }
  // If the start did not throw, the pointer is still null and the test must stop before reading
  // from it.
  ASSERT_NE(caught, nullptr);
  EXPECT_EQ(text(caught), "4GL to XML serialization failed : no mapping found");
  EXPECT_EQ(caught->getCode(), XMLDriverError);
  delete caught;
  EXPECT_EQ(XMLImplementation::Current(), nullptr);
  std::string log = qbx_androidlog_captured();
  EXPECT_NE(log.find("Msg: 4GL to XML serialization failed : no mapping found"), std::string::npos) << log;
  // The search resumes one character after the first end marker, so finding nothing means there is
  // no second record.
  EXPECT_EQ(log.find("WS-DEBUG END", log.find("WS-DEBUG END") + 1), std::string::npos) << "one record";

  // With the probe still set, step 7 would throw again in the next start.
  XMLImplementation::initializeProbe = nullptr;
  ASSERT_NE(XMLImplementation::GetInstance(), nullptr) << "a later start succeeds";
}

// The first exception of a process starts the settings; when that start
// fails, the exception is still built and logged at the environment's level.
TEST_F(XMLErrors, ExceptionWhoseStartFails) {
  setenv("QBXWSDEBUG", "2", 1);
  XMLImplementation::initializeProbe = [](int step) {
    if (step == 3) throw new XMLSchemaException(XMLDriverError, "start failed");
  };
  // Two exceptions arise here: the probe's inside the start, and this one around it. The inner one
  // does not leave the constructor, so no handler is needed.
  XMLException* e = new XMLSchemaException(XMLDriverError, "outer %s", "error");
  EXPECT_EQ(text(e), "outer error");
  delete e;
  EXPECT_EQ(XMLImplementation::Current(), nullptr);
  std::string log = qbx_androidlog_captured();
  // Both messages must be in the log, the one that ended the start and the one whose construction
  // caused it.
  EXPECT_NE(log.find("Msg: start failed"), std::string::npos);
  EXPECT_NE(log.find("Msg: outer error"), std::string::npos);
}

}  // namespace
