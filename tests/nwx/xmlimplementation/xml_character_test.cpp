// Character value mappers: CHAR trimming against VARCHAR blanks, texts
// passed unchanged for every string-like XSD type, empty strings under
// supportEmptyStrings, a TEXT of 300 KB, and STRING attachments out, in
// by reference and inline.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include "CoreInterface.h"
#include "PooledString.h"
#include "XMLCharacter.h"
#include "XMLImplementation.h"
#include "mapper_test_util.h"
#include "typebuilder.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using qbxtest::xsdAttr;
using XSD = FieldTypeInterface::XSDAttribute;

namespace {

// Fixture with one mapper for each character type, so that the same text can be sent through
// several of them and the differences compared.
class CharacterMappers : public qbxtest::MapperTest {
 protected:
  // Reads the text into a variable holding "old"; whether it was read and
  // the value afterwards ("<null>" for NULL).
  static std::pair<bool, std::string> read(const XMLSimpleType& m, FieldType* type, int x, const char* text) {
    Var v(type);
    // The starting value differs from the texts the tests read, so a variable that was not written
    // cannot pass for one that was.
    EXPECT_EQ(v.set("old"), 0);
    FieldInterface f(v, false);
    bool ok = readInto(m, x, text, f);
    return {ok, f.isNull() ? "<null>" : std::string(f.getString())};
  }
  static std::string fileContent(const std::string& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
    // which then fails the comparison in the test.
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  XMLChar charMap;
  XMLVarChar varcharMap;
  XMLString stringMap;
  XMLText textMap;
};

// CHAR loses its trailing blanks, since they may be mere padding, but keeps leading ones; VARCHAR
// and STRING keep both. The text is neither checked against the XSD type nor escaped: "a b<&" goes
// out unchanged as an NCName. Only the choice of type can lead to a refusal here.
TEST_F(CharacterMappers, WrittenAsTheyAre) {
  struct Case {
    const XMLSimpleType* mapper;
    T type;
    const char* value;
    int x;
    bool ok;
    const char* expected;
  } cases[] = {
      {&charMap, T::Char(5), "ab   ", FieldTypeInterface::XSD_None, true, "ab"},
      {&charMap, T::Char(5), " ab", xsd::string, true, " ab"},
      {&charMap, T::Char(5), "ab", xsd::token, false, ""},
      {&varcharMap, T::Varchar(10), "ab  ", xsd::string, true, "ab  "},
      {&varcharMap, T::Varchar(10), "a b<&", xsd::NCName, true, "a b<&"},
      {&varcharMap, T::Varchar(10), "x", xsd::NOTATION, false, ""},
      {&stringMap, T::String(), " not a uri ", xsd::anyURI, true, " not a uri "},
      {&stringMap, T::String(), "two  blanks", xsd::token, true, "two  blanks"},
      {&stringMap, T::String(), "é", xsd::ENTITIES, true, "é"},
      {&stringMap, T::String(), "x", xsd::base64Binary, false, ""},
      {&textMap, T::Text(), "x", xsd::anyURI, false, ""},
  };
  for (const Case& c : cases) {
    Var v(c.type);
    FieldInterface f(v, false);
    // Of the types in the table only TEXT has to be located before a value can be assigned.
    if (c.type.type()->ftType == T_Text) {
      ASSERT_TRUE(f.autoLocate());
    }
    ASSERT_TRUE(f.assignString(c.value));
    EXPECT_EQ(c.mapper->convertToXML(xsdAttr(c.x), f, out), c.ok) << c.value;
    // After a refusal out is not examined; the empty expected text in those rows just fills the
    // column.
    if (c.ok) {
      EXPECT_STREQ(out->getText(), c.expected);
    }
  }
  // Every XSD type of the support arrays, for VARCHAR and STRING.
  int n = 0;
  const int* s = stringMap.getSupportedXSDType(n);
  ASSERT_EQ(n, 17);
  Var v(T::String()), w(T::Varchar(20));
  // This text has blanks at both ends and a colon, so collapsing white space for token or
  // enforcing the NCName rules would change or refuse it.
  ASSERT_EQ(v.set(" a:b c "), 0);
  ASSERT_EQ(w.set(" a:b c "), 0);
  for (int i = 0; i < n; i++) {
    ASSERT_TRUE(stringMap.convertToXML(xsdAttr(s[i]), FieldInterface(v, false), out)) << s[i];
    EXPECT_STREQ(out->getText(), " a:b c ");
    ASSERT_TRUE(varcharMap.convertToXML(xsdAttr(s[i]), FieldInterface(w, false), out)) << s[i];
    EXPECT_STREQ(out->getText(), " a:b c ");
    // Reading is as lenient as writing: "x y" is accepted even for types whose XSD rules forbid a
    // blank, and VARCHAR keeps the outer blanks of " q ".
    EXPECT_EQ(read(stringMap, T::String(), s[i], "x y"), std::make_pair(true, std::string("x y")));
    EXPECT_EQ(read(varcharMap, T::Varchar(10), s[i], " q "), std::make_pair(true, std::string(" q ")));
  }
}

TEST_F(CharacterMappers, EmptyTexts) {
  // Without supportEmptyStrings an empty text is what the runtime makes of
  // it (NULL); with it, a STRING becomes the empty string. VARCHAR and CHAR
  // never change.
  auto plainString = read(stringMap, T::String(), xsd::string, "");
  // The VARCHAR and CHAR results are recorded before the setting is switched on and compared
  // afterwards, so the test holds whatever the runtime makes of an empty text.
  auto plainVarchar = read(varcharMap, T::Varchar(5), xsd::string, "");
  auto plainChar = read(charMap, T::Char(5), xsd::string, "");
  EXPECT_TRUE(plainString.first);
  EXPECT_EQ(plainString.second, "<null>");
  XMLImplementation::GetInstance()->supportEmptyStrings = true;
  Var v(T::String());
  FieldInterface f(v, false);
  LocaleString* empty = LocaleString::Create("");
  ASSERT_TRUE(stringMap.convertFromXML(xsdAttr(xsd::string), empty, f));
  // Both checks are needed: the value must be an empty string and must not be NULL, which is what
  // the same text gave above.
  EXPECT_FALSE(f.isNull());
  EXPECT_STREQ(f.getString(), "");
  empty->release();
  EXPECT_EQ(read(varcharMap, T::Varchar(5), xsd::string, ""), plainVarchar);
  EXPECT_EQ(read(charMap, T::Char(5), xsd::string, ""), plainChar);
  // A missing text is not an empty one: it is refused even with the setting on.
  EXPECT_FALSE(stringMap.convertFromXML(xsdAttr(xsd::string), nullptr, f));
}

TEST_F(CharacterMappers, TextValues) {
  Var empty(T::Text());
  FieldInterface e(empty, false);
  // Located but without content, so that the refusal comes from the emptiness and not from a
  // missing location.
  ASSERT_TRUE(e.autoLocate());
  EXPECT_FALSE(textMap.convertToXML(xsdAttr(xsd::string), e, out)) << "an empty TEXT";

  std::string big;
  // Stops at the first line that reaches 307200 bytes. The running number makes the lines differ,
  // so a lost, repeated or displaced piece changes the comparison.
  for (int i = 0; big.size() < 300 * 1024; i++) big += "line " + std::to_string(i) + " of a long text\n";
  LocaleString* in = LocaleString::Create(big.c_str());
  Var v(T::Text());
  FieldInterface f(v, false);
  // The variable is not located first; reading does that, and XSD_None selects the default type.
  ASSERT_TRUE(textMap.convertFromXML(xsdAttr(FieldTypeInterface::XSD_None), in, f));
  in->release();
  // The size counts the characters alone, without a terminating zero.
  EXPECT_EQ(f.getMemorySize(), static_cast<int>(big.size()));
  ASSERT_TRUE(textMap.convertToXML(xsdAttr(xsd::string), f, out));
  EXPECT_EQ(std::string(out->getText()), big);
  EXPECT_EQ(textMap.createVariable(xsdAttr(xsd::string)), FieldInterface::Null);
}

TEST_F(CharacterMappers, Slots) {
  int n = 0;
  EXPECT_EQ(*charMap.getSupportedXSDType(n), xsd::string);
  EXPECT_EQ(n, 1);
  varcharMap.getSupportedXSDType(n);
  EXPECT_EQ(n, 17);
  EXPECT_EQ(textMap.getXSDType(FieldTypeInterface(T::Text())), xsd::string);
  EXPECT_EQ(charMap.getXSDType(FieldTypeInterface(T::Char(3))), xsd::string);
  // VARCHAR creates no variable even for a served type, whereas CHAR and STRING below do.
  EXPECT_EQ(varcharMap.createVariable(xsdAttr(xsd::string)), FieldInterface::Null);
  FieldInterface c = charMap.createVariable(xsdAttr(xsd::string));
  // Fatal, because the next line follows the field pointer. A created variable is then destroyed
  // by the test.
  ASSERT_NE(c.getField(), nullptr);
  EXPECT_EQ(c.getField()->type->ftType, T_Char);
  c.destroy();
  EXPECT_EQ(charMap.createVariable(xsdAttr(xsd::token)), FieldInterface::Null);
  FieldInterface s = stringMap.createVariable(xsdAttr(xsd::IDREFS));
  ASSERT_NE(s.getField(), nullptr);
  EXPECT_EQ(s.getField()->type->ftType, T_String);
  s.destroy();
  EXPECT_EQ(stringMap.createVariable(xsdAttr(xsd::int_)), FieldInterface::Null);
}

// STRING attachments: a file name goes out under a content id; a reference
// read in gives the value a new temporary file name recorded under the
// decoded id; inline Base64 content is stored into a new file.
TEST_F(CharacterMappers, StringAttachments) {
  XMLImplementation* xop = XMLImplementation::GetInstance();
  // The attribute on the type is what turns a STRING into the name of an attached file; the same
  // value under the plain type is refused.
  FieldTypeInterface optimized(T::String().attr("xmloptimizedcontent"));
  FieldTypeInterface plain(T::String());
  Var table(T::DynamicArray(T::Record({{"cid", T::String()}, {"data", T::Byte()}, {"file", T::String()}})));
  ASSERT_TRUE(xop->setXOPTable(FieldInterface(table, false)));

  Var name(T::String());
  ASSERT_EQ(name.set("/data/photo.jpg"), 0);
  FieldInterface f(name, false);
  EXPECT_FALSE(stringMap.convertToXOP(plain, f, out, xop)) << "no xmloptimizedcontent";
  EXPECT_FALSE(stringMap.convertToXOP(optimized, f, out, nullptr)) << "no table";
  // 1073741824, far more than the 15 characters of the name, so a threshold applied to STRING
  // would refuse the call.
  xop->setXOPThreshold(1 << 30);
  ASSERT_TRUE(stringMap.convertToXOP(optimized, f, out, xop)) << "the threshold is for BYTE only";
  std::string cid = out->getText();
  EXPECT_TRUE(std::regex_match(cid, std::regex("cid:[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << cid;
  // "cid:" and the 36 characters of a UUID: unlike the BYTE mapper's id, this one has no "@" and
  // host.
  EXPECT_EQ(cid.size(), 40u);
  ASSERT_EQ(FieldInterface(table, false).getDynamicArrayNbElements(1), 1);
  {
    Field row = table.element(0);
    FieldInterface r(&row, false);
    // A STRING attachment is recorded by its file name in member 2; the test creates no such file.
    FieldInterface id = r.createRecordMember(0), file = r.createRecordMember(2);
    EXPECT_EQ(std::string(id.getString()), "<" + cid.substr(4) + ">");
    EXPECT_STREQ(file.getString(), "/data/photo.jpg");
    id.destroy();
    file.destroy();
  }

  // By reference: %41 is A; a broken escape is refused and the value kept.
  Var target(T::String());
  ASSERT_EQ(target.set("before"), 0);
  FieldInterface t(target, false);
  // The escape ends after one digit. Decoding must fail before the variable is changed.
  LocaleString* broken = LocaleString::Create("part%4");
  EXPECT_FALSE(stringMap.convertFromXOP(optimized, broken, t, xop));
  broken->release();
  EXPECT_STREQ(t.getString(), "before");
  LocaleString* ref = LocaleString::Create("%41bc@example");
  EXPECT_FALSE(stringMap.convertFromXOP(plain, ref, t, xop));
  EXPECT_FALSE(stringMap.convertFromXOP(optimized, ref, t, nullptr));
  ASSERT_TRUE(stringMap.convertFromXOP(optimized, ref, t, xop));
  ref->release();
  std::string tmp = t.getString();
  EXPECT_NE(tmp, "before");
  EXPECT_TRUE(std::ifstream(tmp).good()) << "the temporary file exists: " << tmp;
  {
    // The second row belongs to the successful read, which shows that the refused ones before it
    // added none.
    Field row = table.element(1);
    FieldInterface id = FieldInterface(&row, false).createRecordMember(0);
    EXPECT_STREQ(id.getString(), "<Abc@example>");
    id.destroy();
  }
  // The temporary file outlives the call that made it, so the test removes it.
  std::remove(tmp.c_str());

  // Inline Base64: the content lands in a new file named by the value; a
  // text that is no Base64 leaves the value as it was and no file.
  Var inline_(T::String());
  ASSERT_EQ(inline_.set("before"), 0);
  FieldInterface i(inline_, false);
  EXPECT_FALSE(stringMap.convertBinaryFromXOP(optimized, "not*base64", i, xop));
  EXPECT_STREQ(i.getString(), "before");
  // The next three calls pass or lack one thing each: the attribute, the implementation object,
  // the text. Each of them is required.
  EXPECT_FALSE(stringMap.convertBinaryFromXOP(plain, "YWJj", i, xop));
  EXPECT_FALSE(stringMap.convertBinaryFromXOP(optimized, "YWJj", i, nullptr));
  EXPECT_FALSE(stringMap.convertBinaryFromXOP(optimized, nullptr, i, xop));
  ASSERT_TRUE(stringMap.convertBinaryFromXOP(optimized, "AP8QYWJj", i, xop));
  std::string stored = i.getString();
  // "AP8Q" decodes to 00 ff 10 and "YWJj" to "abc". The literal is split because a, b and c are
  // hexadecimal digits and would otherwise be read as part of the "\x10" escape.
  EXPECT_EQ(fileContent(stored), std::string("\x00\xff\x10" "abc", 6));
  std::remove(stored.c_str());

  // Another mapper's XOP slots are the base's.
  EXPECT_FALSE(varcharMap.convertToXOP(optimized, f, out, xop));
  EXPECT_FALSE(charMap.convertBinaryFromXOP(optimized, "YWJj", i, xop));
  ASSERT_TRUE(xop->setXOPTable(FieldInterface::Null));
  EXPECT_FALSE(stringMap.convertToXOP(optimized, f, out, xop)) << "no table installed";
}

}  // namespace
