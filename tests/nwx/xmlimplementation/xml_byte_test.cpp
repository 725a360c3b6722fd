// BYTE value mapper and the mapper interface: the support arrays, the Base64
// and hexadecimal forms checked by libxml2's own XML Schema type validator,
// decoding failures, and XOP attachments by threshold.
#include <gtest/gtest.h>
#include <libxml/xmlschemastypes.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <regex>
#include <string>

#include "CoreInterface.h"
#include "PooledString.h"
#include "XMLByte.h"
#include "XMLImplementation.h"
#include "mapper_test_util.h"
#include "myBlob.h"
#include "support.h"
#include "typebuilder.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using XSD = FieldTypeInterface::XSDAttribute;

namespace {

// Lets the tests hand over plain integers, among them values such as 0 and 48 that the mapper must
// refuse, where it takes an XSDAttribute.
XSD x(int v) { return qbxtest::xsdAttr(v); }

// Fixture for the BYTE mapper. The inherited out receives the written text and is reused by the
// next conversion, so a test must compare or copy it before converting again.
class ByteMapper : public qbxtest::MapperTest {
 protected:
  // A located BYTE variable holding the bytes.
  static void fill(Var& v, const std::string& bytes) {
    FieldInterface f(v, false);
    // A BYTE needs a place for its content before the assignment. The ASSERT macros return without
    // a value, which is why fill is void; a failure leaves fill but not the test that called it.
    ASSERT_TRUE(f.autoLocate());
    std::string hex;
    // The content is assigned as hexadecimal digits, so a zero byte survives the C string as "00".
    // The loop variable is unsigned because a signed 0xff would shift to a negative index. For
    // example 0xfb gives index 15, then 11, hence "fb".
    for (unsigned char c : bytes) {
      static const char* d = "0123456789abcdef";
      hex += d[c >> 4];
      hex += d[c & 15];
    }
    ASSERT_TRUE(f.assignString(hex.c_str()));
  }
  static std::string content(const Var& v) {
    char* raw = nullptr;
    // getBlob points raw at the bytes and returns their number. With a count of zero or less raw
    // is not read and the result is empty; otherwise the explicit length keeps embedded zero
    // bytes.
    int n = FieldInterface(v, false).getBlob(raw);
    return n > 0 ? std::string(raw, static_cast<size_t>(n)) : std::string();
  }
  static bool valid(xmlSchemaValType type, const char* text) { return qbxtest::libxmlAccepts(type, text); }
  XMLByte mapper;
};

// The lists are compared element by element, so the order of the types counts as well as their
// presence, and a missing or extra entry fails too.
TEST(SimpleTypeSupport, ArraysOfTheMappers) {
  namespace S = XMLSimpleTypeSupport;
  using namespace xsd;
  EXPECT_EQ(std::vector<int>(std::begin(S::XMLBigint), std::end(S::XMLBigint)),
            (std::vector<int>{28, 25, 45, 40, 47, 7, 44, 6}));
  EXPECT_EQ(std::size(S::XMLDateTime), 8u);
  EXPECT_EQ(std::vector<int>(std::begin(S::XMLDateTime), std::end(S::XMLDateTime)),
            (std::vector<int>{9, 42, 19, 8, 20, 17, 18, 16}));
  EXPECT_EQ(std::vector<int>(std::begin(S::XMLString), std::end(S::XMLString)),
            (std::vector<int>{41, 2, 3, 4, 39, 36, 43, 27, 30, 32, 33, 29, 22, 23, 24, 14, 13}));
  // Compared with the other array rather than with a second list of numbers: VARCHAR and STRING
  // must serve the same types in the same order.
  EXPECT_EQ(std::vector<int>(std::begin(S::XMLVarChar), std::end(S::XMLVarChar)),
            std::vector<int>(std::begin(S::XMLString), std::end(S::XMLString)));
  EXPECT_EQ(std::vector<int>(std::begin(S::XMLDecimal), std::end(S::XMLDecimal)),
            (std::vector<int>{10, 28, 26, 35, 31, 34, 38, 46, 45}));
  EXPECT_EQ(std::vector<int>(std::begin(S::XMLSmallint), std::end(S::XMLSmallint)),
            (std::vector<int>{40, 6, 7, 44}));
  EXPECT_EQ(std::vector<int>(std::begin(S::XMLInteger), std::end(S::XMLInteger)), (std::vector<int>{25, 47, 6}));
  EXPECT_EQ(std::vector<int>(std::begin(S::XMLTinyint), std::end(S::XMLTinyint)), (std::vector<int>{6, 7}));
  // One-type mappers, and NOTATION (37) in no array.
  const std::pair<const int*, int> single[] = {{S::XMLBoolean, 6}, {S::XMLSmallfloat, 15}, {S::XMLFloat, 11},
                                               {S::XMLChar, 41},   {S::XMLText, 41},       {S::XMLDate, 8},
                                               {S::XMLInterval, 12}};
  // The arrays have become plain pointers here, so this compares the first entry of each and not
  // its length.
  for (const auto& s : single) EXPECT_EQ(*s.first, s.second);
  for (int v : S::XMLString) EXPECT_NE(v, NOTATION);
  for (int v : S::XMLDecimal) EXPECT_NE(v, NOTATION);
  EXPECT_EQ(NOTATION, 37);
  // Ties both bounds of the XSD range to named types, so moving a bound fails here.
  EXPECT_EQ(unsignedShort, FieldTypeInterface::XSD_Last);
  EXPECT_EQ(anySimpleType, FieldTypeInterface::XSD_First);
}

TEST_F(ByteMapper, Slots) {
  int n = 0;
  const int* support = mapper.getSupportedXSDType(n);
  // Fatal on a wrong count, because support[1] is read below.
  ASSERT_EQ(n, 2);
  EXPECT_EQ(support[0], xsd::base64Binary);
  EXPECT_EQ(support[1], xsd::hexBinary);
  EXPECT_EQ(mapper.getXSDType(FieldTypeInterface(T::Byte())), xsd::base64Binary);
  // The BYTE mapper creates no variable itself, not even for the two types it serves.
  EXPECT_EQ(mapper.createVariable(x(xsd::base64Binary)), FieldInterface::Null);
  EXPECT_EQ(mapper.createVariable(x(xsd::hexBinary)), FieldInterface::Null);
  Var v(T::Byte());
  fill(v, "ab");
  FieldInterface f(v, false);
  EXPECT_TRUE(mapper.checkFieldFacet(FieldTypeInterface(T::Byte()), f));
  EXPECT_FALSE(mapper.convertBinaryFromXOP(FieldTypeInterface(T::Byte()), "YWI=", f, nullptr)) << "the base's";
  // The variable holds "ab", which converts well under the served types, so a refusal here can
  // come from the type alone.
  for (int unserved : {int{xsd::string}, xsd::base64Binary - 1, 0, 48})
    EXPECT_FALSE(mapper.convertToXML(x(unserved), f, out)) << unserved;
  // XSD_None counts as served although it is not in the array. This is what lets a conversion run
  // without an XSD type and use the default form.
  EXPECT_TRUE(XMLSimpleType::Serves(support, n, FieldTypeInterface::XSD_None));
  EXPECT_FALSE(XMLSimpleType::Serves(support, n, xsd::string));
}

// The rows cover each padding: three bytes give none, two give "=", one gives "==". For 00 ff 10
// the 24 bits split into 0, 15, 60 and 16, which is "AP8Q"; fb ff bf gives 62, 63, 62, 63 and so
// exercises "+" and "/". Contents with bytes that could end a C string early carry an explicit
// length.
TEST_F(ByteMapper, InlineFormsBothWays) {
  struct Case {
    std::string bytes;
    const char* base64;
    const char* hex;
  } cases[] = {
      {std::string("\x00\xff\x10", 3), "AP8Q", "00FF10"},
      {"a", "YQ==", "61"},
      {"ab", "YWI=", "6162"},
      {std::string("\xfb\xff\xbf", 3), "+/+/", "FBFFBF"},
  };
  for (const Case& c : cases) {
    Var v(T::Byte());
    fill(v, c.bytes);
    FieldInterface f(v, false);
    ASSERT_TRUE(mapper.convertToXML(x(xsd::base64Binary), f, out));
    EXPECT_STREQ(out->getText(), c.base64);
    EXPECT_TRUE(valid(XML_SCHEMAS_BASE64BINARY, out->getText()));
    ASSERT_TRUE(mapper.convertToXML(x(FieldTypeInterface::XSD_None), f, out)) << "the default form";
    EXPECT_STREQ(out->getText(), c.base64);
    ASSERT_TRUE(mapper.convertToXML(x(xsd::hexBinary), f, out));
    EXPECT_STREQ(out->getText(), c.hex);
    EXPECT_TRUE(valid(XML_SCHEMAS_HEXBINARY, out->getText()));

    // Naming the pair type on the first element is enough for the list's type to be deduced. Each
    // round reads into a new variable, so the content compared cannot stem from the round before.
    for (auto [type, text] : {std::pair<int, const char*>{xsd::base64Binary, c.base64}, {xsd::hexBinary, c.hex}}) {
      // The target is deliberately not located: reading has to give it a place for the content by
      // itself.
      Var back(T::Byte());
      FieldInterface b(back, false);
      LocaleString* in = LocaleString::Create(text);
      EXPECT_TRUE(mapper.convertFromXML(x(type), in, b)) << text;
      EXPECT_EQ(content(back), c.bytes) << text;
      in->release();
    }
  }
}

// Every length from 1 to 300 bytes of every byte value: the written text is
// what libxml2's XML Schema types accept.
TEST_F(ByteMapper, WrittenTextsAreValidXSD) {
  // Consecutive lengths meet all three Base64 paddings and also long texts, where an inserted line
  // break or a buffer limit would show.
  for (int n = 1; n <= 300; n++) {
    std::string bytes;
    // The multiplier 37 is odd, so 256 consecutive values of i give 256 different bytes, and
    // lengths from 256 up contain every byte value. Adding n changes the start: for n = 3 the
    // bytes are 3, 40, 77.
    for (int i = 0; i < n; i++) bytes += static_cast<char>((i * 37 + n) & 0xff);
    Var v(T::Byte());
    fill(v, bytes);
    FieldInterface f(v, false);
    ASSERT_TRUE(mapper.convertToXML(x(xsd::base64Binary), f, out));
    ASSERT_TRUE(valid(XML_SCHEMAS_BASE64BINARY, out->getText())) << n << " " << out->getText();
    Var back(T::Byte());
    FieldInterface b(back, false);
    // The text just written serves as the input, so this has to come before the hexadecimal
    // conversion replaces out.
    ASSERT_TRUE(mapper.convertFromXML(x(xsd::base64Binary), out, b));
    ASSERT_EQ(content(back), bytes);
    ASSERT_TRUE(mapper.convertToXML(x(xsd::hexBinary), f, out));
    ASSERT_TRUE(valid(XML_SCHEMAS_HEXBINARY, out->getText())) << n;
    // Exactly two digits per byte and no separators: 300 bytes give 600 characters.
    ASSERT_EQ(std::strlen(out->getText()), static_cast<size_t>(2 * n));
  }
}

TEST_F(ByteMapper, EmptyAndBadInput) {
  Var empty(T::Byte());
  FieldInterface e(empty, false);
  EXPECT_FALSE(mapper.convertToXML(x(xsd::base64Binary), e, out)) << "unlocated";
  // Locating alone adds no content, so both forms are still refused afterwards.
  ASSERT_TRUE(e.autoLocate());
  EXPECT_FALSE(mapper.convertToXML(x(xsd::base64Binary), e, out)) << "located, no byte";
  EXPECT_FALSE(mapper.convertToXML(x(xsd::hexBinary), e, out));

  Var v(T::Byte());
  // The value "keep" shows whether a refused text has touched the variable.
  fill(v, "keep");
  FieldInterface f(v, false);
  // In order: an incomplete group of four, a character outside the alphabet, data after a padding
  // sign, and a second encoded text after the padding has ended the first.
  for (const char* bad : {"AP8", "AP*Q", "YQ=x", "YQ== YQ=="}) {
    LocaleString* in = LocaleString::Create(bad);
    EXPECT_FALSE(mapper.convertFromXML(x(xsd::base64Binary), in, f)) << bad;
    EXPECT_EQ(content(v), "keep") << bad;
    in->release();
  }
  EXPECT_FALSE(mapper.convertFromXML(x(xsd::base64Binary), nullptr, f));
  // The text is valid Base64, so the refusal below is due to the type.
  LocaleString* text = LocaleString::Create("YQ==");
  EXPECT_FALSE(mapper.convertFromXML(x(xsd::string), text, f));
  text->release();
  EXPECT_EQ(content(v), "keep");
}

// A BYTE held in a file: written from and read into the file.
TEST_F(ByteMapper, FileLocatedValues) {
  std::string dir = qbxtest::tempDir();
  std::string path = dir + "/in.bin";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The count is passed explicitly because the content starts with a zero byte. The file is
    // closed before the variable is located in it, so the bytes are on hand for the conversion.
    std::fwrite("\x00\xff\x10", 1, 3, f);
    std::fclose(f);
  }
  Var source(T::Byte());
  FieldInterface s(source, false);
  ASSERT_EQ(myloc_locateInFile(s.getBlob(), 1, path.c_str()), 0);
  ASSERT_TRUE(mapper.convertToXML(x(xsd::base64Binary), s, out));
  EXPECT_STREQ(out->getText(), "AP8Q");
  ASSERT_TRUE(mapper.convertToXML(x(xsd::hexBinary), s, out));
  EXPECT_STREQ(out->getText(), "00FF10");

  std::string target = dir + "/out.bin";
  Var into(T::Byte());
  FieldInterface t(into, false);
  ASSERT_EQ(myloc_locateInFile(t.getBlob(), 1, target.c_str()), 0);
  LocaleString* in = LocaleString::Create("YWJj");
  ASSERT_TRUE(mapper.convertFromXML(x(xsd::base64Binary), in, t));
  in->release();
  // The file is read while the variable still exists: the bytes must be in it as soon as
  // convertFromXML has returned.
  FILE* f = std::fopen(target.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Larger than the three bytes expected, so surplus content would show in the count.
  char got[8] = {};
  EXPECT_EQ(std::fread(got, 1, sizeof got, f), 3u);
  std::fclose(f);
  EXPECT_EQ(std::string(got, 3), "abc");
}

// XOP: the threshold decides; the content id is "cid:", an upper-case UUID,
// "@" and the host; the table gets the id in angle brackets.
TEST_F(ByteMapper, AttachmentsByThreshold) {
  XMLImplementation* xop = XMLImplementation::GetInstance();
  FieldTypeInterface byteType(T::Byte());
  // The mapper fills the rows by position: member 0 is the id, member 1 the data, member 2 a file
  // name.
  Var table(T::DynamicArray(T::Record({{"cid", T::String()}, {"data", T::Byte()}, {"file", T::String()}})));
  ASSERT_TRUE(xop->setXOPTable(FieldInterface(table, false)));
  // The threshold is inclusive: 999 bytes are refused for attachment and 1000 are accepted.
  xop->setXOPThreshold(1000);

  Var small(T::Byte()), large(T::Byte());
  fill(small, std::string(999, 'x'));
  fill(large, std::string(1000, 'y'));
  EXPECT_FALSE(mapper.convertToXOP(byteType, FieldInterface(small, false), out, xop)) << "999 bytes inline";
  EXPECT_FALSE(mapper.convertToXOP(byteType, FieldInterface(large, false), out, nullptr));
  ASSERT_TRUE(mapper.convertToXOP(byteType, FieldInterface(large, false), out, xop));
  std::string cid = out->getText();
  EXPECT_TRUE(std::regex_match(cid, std::regex("cid:[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}@" +
                                               std::string(XMLByte::kContentIdHost))))
      << cid;
  // One row, so the two refused calls above have added nothing.
  ASSERT_EQ(FieldInterface(table, false).getDynamicArrayNbElements(1), 1);
  Field row = table.element(0);
  FieldInterface r(&row, false);
  FieldInterface id = r.createRecordMember(0), data = r.createRecordMember(1);
  // substr(4) removes "cid:", leaving the id that the table holds in angle brackets.
  EXPECT_EQ(std::string(id.getString()), "<" + cid.substr(4) + ">");
  EXPECT_EQ(data.getMemorySize(), 1000);
  // Members obtained from createRecordMember are destroyed by the code that asked for them.
  id.destroy();
  data.destroy();

  // A second attachment gets another id; the default threshold 0 sends an
  // empty BYTE too.
  ASSERT_TRUE(mapper.convertToXOP(byteType, FieldInterface(large, false), out, xop));
  EXPECT_NE(std::string(out->getText()), cid);
  xop->setXOPThreshold(0);
  Var empty(T::Byte());
  EXPECT_TRUE(mapper.convertToXOP(byteType, FieldInterface(empty, false), out, xop));
  // Two rows for the large value and one for the empty one, which was not even located; the inline
  // conversion refuses such a variable.
  EXPECT_EQ(FieldInterface(table, false).getDynamicArrayNbElements(1), 3);

  // Reading: the reference is URL-decoded and recorded in angle brackets.
  Var target(T::Byte());
  FieldInterface t(target, false);
  // The escape takes exactly two digits: "%40" is "@" and the "1" after it is ordinary text.
  LocaleString* ref = LocaleString::Create("att%401.example");
  EXPECT_TRUE(mapper.convertFromXOP(byteType, ref, t, xop));
  EXPECT_FALSE(mapper.convertFromXOP(byteType, ref, t, nullptr));
  EXPECT_FALSE(mapper.convertFromXOP(byteType, nullptr, t, xop));
  ref->release();
  // Index 3 is the fourth row, the one added by the single successful read.
  Field last = table.element(3);
  FieldInterface lastId = FieldInterface(&last, false).createRecordMember(0);
  EXPECT_EQ(std::string(lastId.getString()), "<att@1.example>");
  lastId.destroy();

  // Without an installed table the attachment is refused: the caller writes
  // the value inline.
  ASSERT_TRUE(xop->setXOPTable(FieldInterface::Null));
  EXPECT_FALSE(mapper.convertToXOP(byteType, FieldInterface(large, false), out, xop));
  ASSERT_TRUE(mapper.convertToXML(x(xsd::base64Binary), FieldInterface(small, false), out));
}

}  // namespace
