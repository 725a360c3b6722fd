// StAX error trace: the logged message of a failed conversion, level by
// level, with array positions, XML naming attributes and a missing
// description; nothing for a successful one.
#include <gtest/gtest.h>

#include <string>

#include "StaxStackTrace.h"
#include "TypeInterface.h"
#include "android_log.h"
#include "typebuilder.h"

using namespace webservice;
using qbxtest::T;

namespace {

// Gives the trace class a description that the test controls. Left null, it is logged as "none".
class Codec : public StaxStackTrace {
 public:
  const char* description = nullptr;
  const char* getLastErrorDescription() const override { return description; }
};

// Text in front of each logged message. It is compared exactly, so it has to agree with what the
// logging call produces.
const std::string kTag = "E/QBX:WS:src/xmlimplementation/serializer/StaxStackTrace:78: ";

// Capturing starts with an empty log for each test, and logged() returns what has gathered since
// then.
class StaxTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    RunnerInterface::CreateAttributes();
    qbx_androidlog_capture(1);
    qbx_androidlog_clear();
  }
  void TearDown() override {
    qbx_androidlog_capture(0);
    RunnerInterface::ReleaseAttributes();
  }
  static std::string logged() { return qbx_androidlog_captured(); }
};

TEST_F(StaxTrace, RecordMemberFailure) {
  Codec c;
  c.description = "XML Element 'b': conversion error";
  FieldTypeInterface b(T::Int());
  FieldTypeInterface root(T::Record({{"b", T::Int()}}));
  c.startStackTrace("SERIALIZER ERROR");
  // Levels are reported from the innermost outwards, the way a failure travels back up through the
  // calls, and the log keeps that order.
  c.stackTrace("PRIMITIVE", "b", nullptr, b);
  c.stackTrace("RECORD", "root", nullptr, root);
  c.endStackTrace(true);
  EXPECT_FALSE(c.isTracing());
  // The XML line is indented by the length of the level name and its hyphen: 10 blanks for
  // PRIMITIVE, 7 for RECORD.
  EXPECT_EQ(logged(), kTag +
                          "\nWS-DEBUG (SERIALIZER ERROR): XML Element 'b': conversion error\n"
                          "STACK TRACE : \n"
                          "PRIMITIVE-4GL( {none}:b )\n"
                          "          XML( {none}:b )\n"
                          "RECORD-4GL( {none}:root )\n"
                          "       XML( {none}:root )\n"
                          "WS-DEBUG END\n");
}

TEST_F(StaxTrace, ArrayPositionNamingAndNoDescription) {
  Codec c;
  FieldTypeInterface item(T::Int().attr("xmlname", "Item").attr("xmlnamespace", "urn:i"));
  FieldTypeInterface list(T::DynamicArray(T::Int()));
  FieldTypeInterface outer(T::Record({{"x", T::Int()}}));
  c.startStackTrace("DESERIALIZER ERROR");
  c.stackTrace("PRIMITIVE", "item", "urn:p", item);
  // The index counts from 0 and is shown from 1, so 4 becomes items[5]. It is set before the ARRAY
  // level is reported and appears only on its 4GL line.
  c.setLastArrIndex(4);
  c.stackTrace("ARRAY", "items", "urn:p", list);
  c.stackTrace("RECORD", nullptr, nullptr, outer);
  c.endStackTrace(true);
  // The XML line shows the name and namespace from the type's attributes where it has them, and
  // otherwise repeats those passed in. Null ones are printed as "none".
  EXPECT_EQ(logged(), kTag +
                          "\nWS-DEBUG (DESERIALIZER ERROR): none\n"
                          "STACK TRACE : \n"
                          "PRIMITIVE-4GL( {urn:p}:item )\n"
                          "          XML( {urn:i}:Item )\n"
                          "ARRAY-4GL( {urn:p}:items[5] )\n"
                          "      XML( {urn:p}:items )\n"
                          "RECORD-4GL( {none}:none )\n"
                          "       XML( {none}:none )\n"
                          "WS-DEBUG END\n");
}

TEST_F(StaxTrace, NothingLoggedWithoutFailure) {
  Codec c;
  c.description = "stale";
  c.startStackTrace("SERIALIZER ERROR");
  EXPECT_TRUE(c.isTracing());
  // Ending with false closes the trace and discards it, so the description "stale" is not logged.
  c.endStackTrace(false);
  EXPECT_FALSE(c.isTracing());
  // A failure before any level: the title and the end only.
  c.startStackTrace("SERIALIZER ERROR");
  c.endStackTrace(true);
  // The description and the "STACK TRACE" heading are missing too, so they come with the first
  // reported level and not with the start.
  EXPECT_EQ(logged(), kTag + "\nWS-DEBUG (SERIALIZER ERROR): WS-DEBUG END\n");
  // Without an open trace nothing is built or written.
  c.stackTrace("RECORD", "r", nullptr, FieldTypeInterface(T::Int()));
  c.endStackTrace(true);
  EXPECT_FALSE(c.isTracing());
  // The log was not cleared in between, so the unchanged text shows that the last two calls added
  // nothing.
  EXPECT_EQ(logged(), kTag + "\nWS-DEBUG (SERIALIZER ERROR): WS-DEBUG END\n");
}

}  // namespace
