// XML binding settings: the option table of xml.Serializer, the debug level,
// the profile key, the registries of the start, the XOP table and the
// defaults of a fresh singleton.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <typeinfo>

#include "CoreInterface.h"
#include "XMLByte.h"
#include "XMLImplementation.h"
#include "XMLImplementationRegistry.h"
#include "myConfig.h"
#include "qbxlib.h"
#include "support.h"
#include "typebuilder.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;

namespace {

// Each test starts with no debug variable and with the attributes in place, and the singleton is
// built only when a test first asks for it. Options a test changes therefore end with that test's
// instance.
class XMLSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QBXWSDEBUG");
    RunnerInterface::CreateAttributes();
  }
  void TearDown() override {
    // The singleton goes first because it was built after the attributes; teardown runs in the
    // reverse order of creation.
    XMLImplementation::ReleaseSingleton();
    RunnerInterface::ReleaseAttributes();
    unsetenv("QBXWSDEBUG");
  }
  // The third argument picks the direction: false copies the option into v, true stores v. The
  // start value -99 is one that no test expects, so a read that leaves v alone also fails the
  // caller's comparison.
  static int get(const char* key) {
    int v = -99;
    EXPECT_TRUE(XMLImplementation::GetInstance()->getsetOptions(key, &v, false)) << key;
    return v;
  }
  // Returns the result instead of checking it, because some tests expect a value to be refused.
  static bool set(const char* key, int v) { return XMLImplementation::GetInstance()->getsetOptions(key, &v, true); }
};

TEST_F(XMLSettings, OptionTable) {
  XMLImplementation* x = XMLImplementation::GetInstance();
  const char* keys[] = {"xml_usetypedefinition", "xml_ignoretimezone", "xml_useutctime", "xml_ignoreunknownelements",
                        "xml_ignoreunknownattributes", "xs_processcontents", "xop_threshold",
                        "soap_usetypedefinition", "soap_ignoretimezone"};
  // The soap_ keys are second names for the xml_ options, as the writes below show: a value set
  // under one name is read back under the other.
  for (const char* k : keys) EXPECT_EQ(get(k), 0) << k;
  EXPECT_EQ(get("XML_USETYPEDEFINITION"), 0);
  // Key case does not matter, and a switch keeps only zero or non-zero: 5 is stored as true and
  // reads back as 1 through the soap_ name.
  EXPECT_TRUE(set("Xml_UseTypeDefinition", 5));
  EXPECT_TRUE(x->useType);
  EXPECT_EQ(get("soap_usetypedefinition"), 1);
  EXPECT_TRUE(set("soap_ignoretimezone", 1));
  EXPECT_EQ(get("xml_ignoretimezone"), 1);
  EXPECT_TRUE(set("xml_useutctime", 1));
  EXPECT_TRUE(set("xml_ignoreunknownelements", 1));
  EXPECT_TRUE(set("xml_ignoreunknownattributes", 1));
  EXPECT_TRUE(x->utc && x->ignoreUnknownElements && x->ignoreUnknownAttributes);
  EXPECT_TRUE(set("xml_useutctime", 0));
  EXPECT_FALSE(x->utc);

  // The loop ends on 3, so that is the value the refused writes below must leave in place; it
  // equals PC_Strict.
  for (int v : {0, 1, 2, 3}) {
    EXPECT_TRUE(set("xs_processcontents", v));
    EXPECT_EQ(get("xs_processcontents"), v);
  }
  for (int v : {-1, 4, 1 << 30}) EXPECT_FALSE(set("xs_processcontents", v)) << v;
  EXPECT_EQ(x->getProcessContents(), XMLImplementation::PC_Strict) << "refused values keep the option";

  // Unlike the option above, the threshold has no range check: -5 and 1 << 30 are stored and
  // returned unchanged.
  for (int v : {-5, 0, 1000, 1 << 30}) {
    EXPECT_TRUE(set("xop_threshold", v));
    EXPECT_EQ(get("xop_threshold"), v);
    EXPECT_EQ(x->getXOPThreshold(), v);
  }

  int v = 1;
  EXPECT_FALSE(x->getsetOptions(nullptr, &v, true));
  EXPECT_FALSE(x->getsetOptions("xml_unknown", &v, true));
  // Keys are matched whole, so a trailing blank makes a known key unknown.
  EXPECT_FALSE(x->getsetOptions("xml_usetypedefinition ", &v, false));
  EXPECT_EQ(v, 1) << "an unknown key changes nothing";
}

TEST_F(XMLSettings, DebugLevelClamp) {
  // Levels are held to 0..3, so "7" gives 3 and "-2" gives 0. Leading digits count, so "1x" gives
  // 1, while text without any gives 0, the same as an empty or unset variable.
  struct {
    const char* env;
    int level;
  } cases[] = {{"7", 3}, {"-2", 0}, {"abc", 0}, {"2", 2}, {"1x", 1}, {"", 0}, {nullptr, 0}};
  for (const auto& c : cases) {
    if (c.env)
      setenv("QBXWSDEBUG", c.env, 1);
    else
      unsetenv("QBXWSDEBUG");
    // The level is taken when the singleton is built, so the old instance must go before the new
    // value can show.
    XMLImplementation::ReleaseSingleton();
    EXPECT_EQ(XMLImplementation::GetInstance()->debugLevel, c.level) << (c.env ? c.env : "unset");
    EXPECT_EQ(XMLBinding_ReadDebugLevel(), c.level);
    // Changing the variable under a living instance must have no effect: in the "-2" case the
    // level stays 0 although the variable now says 3.
    setenv("QBXWSDEBUG", "3", 1);
    EXPECT_EQ(XMLImplementation::GetInstance()->debugLevel, c.level) << "read once, at the start";
  }
}

// The profile is read once per process: each value gets a fresh process.
void startWithProfile(const char* line) {
  // Runs in the death test's child process, so the result travels as the exit code: 21 for on, 20
  // for off, 10 if the profile could not be written. The file is closed before loading so that its
  // buffered text is on disk.
  std::string file = qbxtest::tempDir() + "/profile";
  FILE* f = std::fopen(file.c_str(), "w");
  if (!f) _exit(10);
  std::fputs(line, f);
  std::fclose(f);
  // The order matters: the variable names the file, the load reads it, and only then is the
  // singleton built, so that it finds the key.
  setenv("QBXPROFILE", file.c_str(), 1);
  qbxlib_init(1);
  config_loadQbxprofile("prog");
  _exit(XMLImplementation::GetInstance()->supportEmptyStrings ? 21 : 20);
}

TEST_F(XMLSettings, SupportEmptyStringsProfileKey) {
  // The value is compared as text, not converted: "1" switches the option on but "01" does not.
  // The last row leaves the key out and shows that the default is off.
  struct {
    const char* line;
    int exitCode;
  } cases[] = {{"xml.serializer.supportEmptyStrings = \"TRUE\"\n", 21},
               {"xml.serializer.supportEmptyStrings = \"true\"\n", 21},
               {"xml.serializer.supportEmptyStrings = \"1\"\n", 21},
               {"xml.serializer.supportEmptyStrings = \"yes\"\n", 20},
               {"xml.serializer.supportEmptyStrings = \"01\"\n", 20},
               {"other.key = \"true\"\n", 20}};
  // The threadsafe style starts the test program again for each case instead of only forking, so
  // no profile state is inherited from the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& c : cases) EXPECT_EXIT(startWithProfile(c.line), testing::ExitedWithCode(c.exitCode), "") << c.line;
}

TEST_F(XMLSettings, RegistriesAndFreshDefaults) {
  XMLImplementation* x = XMLImplementation::GetInstance();
  EXPECT_EQ(XMLImplementation::GetInstance(), x);
  // The mapper class of each TypeInterface code; DECIMAL and MONEY have an
  // XMLDecimal each.
  using F = FieldTypeInterface;
  const std::map<int, const std::type_info*> mappers = {
      {F::TYPE_SMALLINT, &typeid(XMLSmallint)},     {F::TYPE_INTEGER, &typeid(XMLInteger)},
      {F::TYPE_SMALLFLOAT, &typeid(XMLSmallfloat)}, {F::TYPE_FLOAT, &typeid(XMLFloat)},
      {F::TYPE_DECIMAL, &typeid(XMLDecimal)},       {F::TYPE_MONEY, &typeid(XMLDecimal)},
      {F::TYPE_BYTE, &typeid(XMLByte)},             {F::TYPE_BOOLEAN, &typeid(XMLBoolean)},
      {F::TYPE_TINYINT, &typeid(XMLTinyint)},       {F::TYPE_BIGINT, &typeid(XMLBigint)},
      {F::TYPE_CHAR, &typeid(XMLChar)},             {F::TYPE_VARCHAR, &typeid(XMLVarChar)},
      {F::TYPE_STRING, &typeid(XMLString)},         {F::TYPE_TEXT, &typeid(XMLText)},
      {F::TYPE_DATE, &typeid(XMLDate)},             {F::TYPE_DATETIME, &typeid(XMLDateTime)},
      {F::TYPE_INTERVAL, &typeid(XMLInterval)}};
  // Walks every slot, so a code missing from the map must have no mapper, and one that is listed
  // must have exactly the class given.
  for (int code = 0; code < XMLImplementation::kTypeSlots; code++) {
    XMLSimpleType* m = x->getSimpleType(code);
    auto row = mappers.find(code);
    if (row == mappers.end()) {
      EXPECT_EQ(m, nullptr) << code;
      continue;
    }
    // Must stop the test here, since typeid on a dereferenced null pointer throws std::bad_typeid.
    ASSERT_NE(m, nullptr) << code;
    EXPECT_EQ(typeid(*m), *row->second) << code;
  }
  EXPECT_NE(x->getSimpleType(F::TYPE_DECIMAL), x->getSimpleType(F::TYPE_MONEY));
  EXPECT_EQ(x->getSimpleType(-1), nullptr);
  EXPECT_EQ(x->getSimpleType(18), nullptr);

  // Sets values that differ from the defaults, so that anything carried over into the next
  // instance would show.
  x->setUseType(true);
  x->setIgnoreTimezone(true);
  x->setProcessContents(XMLImplementation::PC_Lax);
  x->setXOPThreshold(77);
  x->supportEmptyStrings = true;
  XMLImplementation::ReleaseSingleton();
  // Current() reports the instance without building one; GetInstance() would create it and hide
  // the release.
  EXPECT_EQ(XMLImplementation::Current(), nullptr);
  // x is dangling from here on. The new object may get the same address, so the checks compare its
  // state and not the pointers.
  XMLImplementation* y = XMLImplementation::GetInstance();
  EXPECT_FALSE(y->useType || y->ignoreTimezone || y->utc || y->ignoreUnknownElements || y->ignoreUnknownAttributes ||
               y->supportEmptyStrings);
  EXPECT_EQ(y->getProcessContents(), XMLImplementation::PC_None);
  EXPECT_EQ(y->getXOPThreshold(), 0);
  EXPECT_EQ(y->getXOPTableCount(XOPInterface::Serializing), 0);
  EXPECT_EQ(y->xopTable, FieldInterface::Null);
}

// The XOP table: a DYNAMIC ARRAY OF RECORD (STRING, BYTE, STRING).
T xopRow(const T& third) { return T::Record({{"cid", T::String()}, {"data", T::Byte()}, {"file", third}}); }

TEST_F(XMLSettings, XOPTableInstall) {
  XMLImplementation* x = XMLImplementation::GetInstance();
  Var table(T::DynamicArray(xopRow(T::String())));
  (void)table.element(1);  // two rows before the install
  ASSERT_EQ(FieldInterface(table, false).getDynamicArrayNbElements(1), 2);

  // Each candidate breaks one condition: an INT as third member, a missing third member, a fixed
  // size of 3, and no array at all.
  Var wrongMember(T::DynamicArray(xopRow(T::Int())));
  Var twoMembers(T::DynamicArray(T::Record({{"cid", T::String()}, {"data", T::Byte()}})));
  Var staticArray(T::Array(3, xopRow(T::String())));
  Var notArray(T::Int());
  for (Field* bad : {wrongMember.field(), twoMembers.field(), staticArray.field(), notArray.field()})
    EXPECT_FALSE(x->setXOPTable(FieldInterface(bad, false)));
  EXPECT_EQ(x->getXOPTableCount(XOPInterface::Serializing), 0);

  EXPECT_TRUE(x->setXOPTable(FieldInterface(table, false)));
  EXPECT_EQ(FieldInterface(table, false).getDynamicArrayNbElements(1), 0) << "emptied";
  // The count tells whether a table is installed, not how many rows it has: it is 1 here while the
  // array has 0 rows, and both directions report the same table.
  EXPECT_EQ(x->getXOPTableCount(XOPInterface::Deserializing), 1);
  EXPECT_FALSE(x->setXOPTable(FieldInterface(wrongMember, false)));
  EXPECT_EQ(x->getXOPTableCount(XOPInterface::Serializing), 1) << "a refused table keeps the installed one";
  // The installed table refers to the caller's own field, not to a copy, so the variable has to
  // live as long as it is installed.
  EXPECT_EQ(x->xopTable.getField(), table.field());
  EXPECT_TRUE(x->setXOPTable(FieldInterface::Null));
  EXPECT_EQ(x->getXOPTableCount(XOPInterface::Serializing), 0);
  EXPECT_EQ(x->xopTable, FieldInterface::Null);
}

TEST_F(XMLSettings, XOPTableRows) {
  XMLImplementation* x = XMLImplementation::GetInstance();
  Var bytes(T::Byte());
  FieldInterface b(bytes, false);
  // The BYTE variable is given its storage before the hex text is assigned; "00FF10" stands for
  // three bytes.
  ASSERT_TRUE(b.autoLocate());
  ASSERT_TRUE(b.assignString("00FF10"));
  Var name(T::String());
  ASSERT_EQ(name.set("/tmp/attachment.bin"), 0);

  // Without a table nothing can be recorded: the caller must not send a
  // reference to an attachment nobody sends.
  EXPECT_FALSE(x->add2XOPTable(XOPInterface::Serializing, "<a@h>", b, false));

  Var table(T::DynamicArray(xopRow(T::String())));
  ASSERT_TRUE(x->setXOPTable(FieldInterface(table, false)));
  // The last argument chooses the member that takes the value: false fills the BYTE at index 1,
  // true fills the file name at index 2. The other one stays null.
  EXPECT_TRUE(x->add2XOPTable(XOPInterface::Serializing, "<a@h>", b, false));
  EXPECT_TRUE(x->add2XOPTable(XOPInterface::Deserializing, "<f@h>", FieldInterface(name, false), true));
  // Checked before the rows are fetched, because element() extends a dynamic array and would hide
  // a row that was never added.
  ASSERT_EQ(FieldInterface(table, false).getDynamicArrayNbElements(1), 2);
  Field row0 = table.element(0), row1 = table.element(1);
  FieldInterface r0(&row0, false), r1(&row1, false);
  // The text is copied before the member interface is destroyed, which is up to the caller. A null
  // member gets its own marker so that it cannot pass for an empty string.
  auto memberText = [](const FieldInterface& row, int i) {
    FieldInterface m = row.createRecordMember(i);
    std::string s = m.isNull() ? "<null>" : m.getString();
    m.destroy();
    return s;
  };
  EXPECT_EQ(memberText(r0, 0), "<a@h>");
  // The bytes read back as lower-case hex, although they were assigned in upper case.
  EXPECT_EQ(memberText(r0, 1), "00ff10");
  EXPECT_EQ(memberText(r0, 2), "<null>");
  EXPECT_EQ(memberText(r1, 0), "<f@h>");
  EXPECT_EQ(memberText(r1, 2), "/tmp/attachment.bin");

  // Values the members cannot take are refused before a row is added.
  Var record(T::Record({{"a", T::Int()}}));
  Var number(T::Int());
  EXPECT_FALSE(x->add2XOPTable(XOPInterface::Serializing, "<r@h>", FieldInterface(record, false), false));
  EXPECT_FALSE(x->add2XOPTable(XOPInterface::Serializing, "<r@h>", FieldInterface(number, false), false));
  EXPECT_FALSE(x->add2XOPTable(XOPInterface::Serializing, "<r@h>", FieldInterface(record, false), true));
  EXPECT_FALSE(x->add2XOPTable(XOPInterface::Serializing, "<r@h>", FieldInterface::Null, true));
  EXPECT_EQ(FieldInterface(table, false).getDynamicArrayNbElements(1), 2);
  // A missing content id is refused even with a valid value, again without leaving a half-filled
  // row.
  EXPECT_FALSE(x->add2XOPTable(XOPInterface::Serializing, nullptr, b, false));
  EXPECT_EQ(FieldInterface(table, false).getDynamicArrayNbElements(1), 2);
  // Uninstalls the table while its variable still exists; the local is gone before TearDown
  // releases the singleton.
  EXPECT_TRUE(x->setXOPTable(FieldInterface::Null));
}

}  // namespace
