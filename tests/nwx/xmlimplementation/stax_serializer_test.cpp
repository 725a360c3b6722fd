// StAX serializer: golden documents, byte for byte, for scalars (element,
// attribute, base, any), the null rules in document and RPC style, xsi:type
// with useType on and off, wrapped arrays, lists, attribute wildcards,
// prefixes and every record form; each document also passes xmllint. Error
// texts, with the trace the log receives at debug level 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CoreInterface.h"
#include "Dictionnary.h"
#include "QbxXmlStaxWriter.h"
#include "StaxSerializer.h"
#include "XMLHelper.h"
#include "XMLImplementation.h"
#include "android_log.h"
#include "typebuilder.h"
#include "../interface/domdocument_adapter.h"
#include "../xml_fixture.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;

namespace {

// Both declarations are spelled as the serializer writes them, so expected documents can be put
// together from them. The match is byte for byte, including their order on an element.
const char kXsd[] = "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";
const char kXsi[] = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// The context pointer is the std::string that write() registers. The chunk is appended by its
// length, so it needs no terminator, and returning n reports all of it as taken.
int staxSinkWrite(void* c, const char* b, int n) {
  static_cast<std::string*>(c)->append(b, static_cast<size_t>(n));
  return n;
}
// The string stays with write(), so closing the stream has nothing to release.
int staxSinkClose(void*) { return 0; }

// Sets a value inside a variable: a path of member (record) or element
// (array, 0-based) positions, then the text (null: leave it null).
void put(Field* root, std::vector<int> path, const char* text) {
  FieldInterface cur(root, false);
  // Every view made on the way down is kept here, because the value may only be assigned through
  // the last one while the outer ones are still open.
  std::vector<FieldInterface> views;
  for (int i : path) {
    // The type at the current level decides how a position is read. With the wildcard record
    // below, {1, 0, 2} means member 1 (the array), its element 0, then member 2 of that element
    // (the value).
    FieldInterface next = cur.getTypeInterface().getType() == FieldTypeInterface::TYPE_RECORD
                              ? cur.createRecordMember(i)
                              : cur.createArrayElement(i);
    views.push_back(next);
    cur = next;
  }
  // With a null text the path has still been walked, so the array elements on it have been
  // created. ErrorsWithTrace uses this to add a record whose member stays null.
  if (text) {
    EXPECT_TRUE(cur.assignString(text)) << text;
  }
  // Views are destroyed from the innermost outwards, so none outlives the one it was taken from.
  // The root is not in the list and remains the caller's.
  for (auto it = views.rbegin(); it != views.rend(); ++it) it->destroy();
}

// Fixture for the golden tests. A test builds a type with T, holds a value of it in a Var, fills
// it with put() and compares the string from write(). The serializer comes from the
// XMLImplementation singleton, so calls within one test share it, while the dictionary and the
// writer are new for each call.
class StaxSerializerTest : public xmltest::XmlFixture {
 protected:
  void SetUp() override {
    xmltest::XmlFixture::SetUp();
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
  }
  // Undoes SetUp in reverse order, with the singleton released ahead of the global fields and
  // attributes. The debug variable is removed here too, so that the level set by ErrorsWithTrace
  // does not carry over into later tests.
  void TearDown() override {
    XMLImplementation::ReleaseSingleton();
    RunnerInterface::ReleaseGlobalFields();
    RunnerInterface::ReleaseAttributes();
    unsetenv("QBXWSDEBUG");
    xmltest::XmlFixture::TearDown();
  }
  // Writes the value as element name/ns; the document without its XML
  // declaration, or "ERROR: <text>" after a failure.
  std::string write(FieldType* type, Field* value, const char* name, const char* ns = nullptr,
                    WSStyle style = Document, bool useType = false, const char* wsaTo = nullptr) {
    XMLImplementation* x = XMLImplementation::GetInstance();
    // useType lives on the shared singleton, so it is set on every call. Otherwise a call with
    // true would still affect the next call that relies on the default.
    x->useType = useType;
    StaxSerializer* s = x->staxSerializer;
    // EXPECT is used and not ASSERT, because the fatal macros return without a value and so do not
    // compile in a function returning a string.
    EXPECT_NE(s, nullptr);
    std::string out;
    QbxXmlStaxWriter* w = qbxXmlStaxWriterCreate(0);
    EXPECT_EQ(qbxXmlStaxWriterToStream(w, &out, nullptr, staxSinkWrite, staxSinkClose), 1);
    EXPECT_EQ(qbxXmlStaxWriterStartDocument(w, nullptr, nullptr, -1), 1);
    // A new dictionary per call makes prefix numbering start again at vxm1, which is why expected
    // documents do not depend on earlier calls in the same test.
    XMLDictionnary dict;
    s->init(nullptr, w, &dict, wsaTo, 1);
    FieldInterface v(value, false);
    (void)type;
    int r = s->serialize(v, name, ns, style);
    std::string result;
    // On failure the writer is neither ended nor closed, and whatever reached the sink is dropped.
    // Only the error text is returned, with "(none)" standing for a null description so that no
    // null pointer is added to the string.
    if (r == -1) {
      const char* e = s->getLastErrorDescription();
      result = std::string("ERROR: ") + (e ? e : "(none)");
    } else {
      // The writer is ended and closed before out is read, so that the string holds the complete
      // document.
      qbxXmlStaxWriterEndDocument(w);
      qbxXmlStaxWriterClose(w);
      // The declaration ends at the first "?>", and the two characters are skipped with it. If
      // there is none, the text is kept whole; the line breaks around the root element are trimmed
      // in both cases.
      size_t p = out.find("?>");
      result = p == std::string::npos ? out : out.substr(p + 2);
      while (!result.empty() && result.front() == '\n') result.erase(0, 1);
      while (!result.empty() && result.back() == '\n') result.pop_back();
      if (!result.empty()) {
        // The file gets the full output including the declaration, not the trimmed result. The
        // counter gives each document of a test its own name.
        std::string path = file("doc-" + std::to_string(++counter) + ".xml", out);
        // "ok" is printed only if xmllint exits with 0. As its error output is merged in, a mere
        // warning also breaks the comparison.
        EXPECT_EQ(nwxtest::run("xmllint --nonet --noout '" + path + "' 2>&1 && echo ok"), "ok\n") << out;
      }
    }
    // Reached after success and after failure alike, so the writer is released once on either
    // path.
    qbxXmlStaxWriterRelease(&w);
    return result;
  }
};

TEST_F(StaxSerializerTest, ScalarsAndAttributeOrder) {
  // The attribute member comes after an element member and still lands on
  // the start tag; the CHAR is trimmed, the texts are escaped.
  T rec = T::Record({{"a", T::Int()},
                     {"b", T::String().attr("xmlattribute")},
                     {"c", T::Char(6).attr("xmlname", "C")},
                     {"d", T::Char(3).attr("xmlattribute").attr("xmlname", "empty")},
                     {"e", T::Varchar(5).attr("xmlattribute").attr("xmloptional")}});
  Var v(rec);
  put(v, {0}, "1");
  put(v, {1}, "x&\"y");
  put(v, {2}, "a<b");
  put(v, {3}, "   ");
  // Member e never gets a value and is optional, so it leaves no attribute. Member d holds only
  // blanks and is trimmed, but as it is not null its attribute is still written.
  EXPECT_EQ(write(rec, v, "r"), "<r b=\"x&amp;&quot;y\" empty=\"\"><a>1</a><C>a&lt;b</C></r>");
  // A top-level scalar, an empty string element, the named type wins.
  Var i(T::Int());
  i.set("-5");
  EXPECT_EQ(write(T::Int(), i, "n", "urn:a"), "<vxm1:n xmlns:vxm1=\"urn:a\">-5</vxm1:n>");
  T named = T::String().attr("xmlname", "own").attr("xmlnamespace", "urn:own");
  Var s(named);
  s.set("");
  // The type's own xmlname and xmlnamespace take precedence over the "n" and "urn:a" given by the
  // caller. The number of the prefix is still 1, since urn:a was never needed.
  EXPECT_EQ(write(named, s, "n", "urn:a"), "<vxm1:own xmlns:vxm1=\"urn:own\"/>");
}

TEST_F(StaxSerializerTest, NullRules) {
  T rec = T::Record({{"i", T::Int()}});
  Var v(rec);
  // The same null INTEGER is an error in document style, but becomes an xsi:nil element in RPC
  // style. There the operation element is qualified and the member is not.
  EXPECT_EQ(write(rec, v, "op"), "ERROR: XML Element 'i': cannot be null");
  EXPECT_EQ(write(rec, v, "op", "urn:op", RPC), std::string("<vxm1:op xmlns:vxm1=\"urn:op\"><i ") + kXsi +
                                                      " xsi:nil=\"true\"/></vxm1:op>");
  T opt = T::Record({{"i", T::Int().attr("xmloptional")},
                     {"n", T::Int().attr("xmlnillable")},
                     {"s", T::String()},
                     {"b", T::Int().attr("xmlattribute").attr("xmloptional")}});
  Var o(opt);
  // Four nulls with different outcomes: the optional element i and the optional attribute b
  // disappear, the nillable n is marked with xsi:nil, and the plain STRING s gives an empty
  // element and no error.
  EXPECT_EQ(write(opt, o, "r"), std::string("<r><n ") + kXsi + " xsi:nil=\"true\"/><s/></r>");
  T attr = T::Record({{"b", T::Int().attr("xmlattribute")}});
  Var a(attr);
  // The attribute is not optional, and xsi:nil can only mark an element, so the null is reported
  // as an error.
  EXPECT_EQ(write(attr, a, "r"), "ERROR: XML Attribute 'b': variable cannot be null");
}

TEST_F(StaxSerializerTest, BaseAndAny) {
  T sc = T::Record({{"v", T::Char(4).attr("xmlbase")}, {"u", T::String().attr("xmlattribute")}})
             .attr("xmlsimplecontent");
  Var v(sc);
  put(v, {0}, "ab");
  put(v, {1}, "kg");
  // The xmlbase member has no element of its own: its text becomes the content of the record's
  // element, next to the attributes of the other members.
  EXPECT_EQ(write(sc, v, "w"), "<w u=\"kg\">ab</w>");
  Var nullBase(sc);
  put(nullBase, {1}, "kg");
  // Whether a null base is accepted depends on its type. The CHAR base gives an element without
  // content, while the INTEGER base further down is refused.
  EXPECT_EQ(write(sc, nullBase, "w"), "<w u=\"kg\"/>");
  T intBase = T::Record({{"v", T::Int().attr("xmlbase")}}).attr("xmlsimplecontent");
  Var ib(intBase);
  EXPECT_EQ(write(intBase, ib, "w"), "ERROR: XMLBase 'v': Base cannot be null");
  T any = T::Record({{"a", T::String().attr("xmlany").attr("xmloptional")}});
  Var an(any);
  // The optional any member is passed over while it is null. As soon as it has a value, the
  // serializer has to handle it and reports that this is not implemented.
  EXPECT_EQ(write(any, an, "r"), "<r/>");
  put(an, {0}, "x");
  EXPECT_EQ(write(any, an, "r"), "ERROR: any'a': Not implemented");
}

TEST_F(StaxSerializerTest, XsiType) {
  Var i(T::Int());
  i.set("3");
  EXPECT_EQ(write(T::Int(), i, "v", nullptr, Document, true),
            std::string("<v ") + kXsd + " " + kXsi + " xsi:type=\"xsd:int\">3</v>");
  EXPECT_EQ(write(T::Int(), i, "v"), "<v>3</v>");
  // The useType column shows which attributes force a type. With useType off, xsdanytype and
  // xmltype still write xsi:type, whereas xsdtoken and xstypename need it on. The two full rows
  // also fix the order of declarations: the xmltype namespace comes before xsi, the xstypename
  // namespace after it.
  struct Case {
    T type;
    const char* value;
    bool useType;
    const char* expected;
  } cases[] = {
      {T::String().attr("xsdanytype"), "t", false, "xsi:type=\"xsd:anyType\">t</v>"},
      {T::String().attr("xsdtoken"), "t", false, ">t</v>"},
      {T::String().attr("xsdtoken"), "t", true, "xsi:type=\"xsd:token\">t</v>"},
      {T::Decimal(5, 2), "1.5", true, "xsi:type=\"xsd:decimal\">1.50</v>"},
      {T::String().attr("xmltype", "T").attr("xmltypenamespace", "urn:t"), "t", false,
       "<v xmlns:vxm1=\"urn:t\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"vxm1:T\">t</v>"},
      {T::String().attr("xstypename", "S").attr("xstypenamespace", "urn:s"), "t", true,
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:vxm1=\"urn:s\" xsi:type=\"vxm1:S\">t</v>"},
      {T::String().attr("xstypename", "S").attr("xstypenamespace", "urn:s"), "t", false, ">t</v>"},
  };
  for (const Case& c : cases) {
    Var v(c.type);
    v.set(c.value);
    std::string out = write(c.type, v, "v", nullptr, Document, c.useType);
    EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    // The search above is only for a part of the document, and ">t</v>" would also be found behind
    // an xsi:type attribute. This check compares its presence in both, so an unwanted one is
    // caught.
    EXPECT_EQ(out.find("xsi:type") == std::string::npos, std::string(c.expected).find("xsi:type") == std::string::npos)
        << out;
  }
}

TEST_F(StaxSerializerTest, ArraysAndLists) {
  // Static array of 10: elements 4 to 10 null are not written; element 2
  // null goes by the null rule of the element type.
  T arr = T::Array(10, T::Int().attr("xmlnillable"));
  Var a(arr);
  put(a, {0}, "1");
  put(a, {2}, "3");
  // Positions 0 and 2 are filled, so element 3 is the last one with a value and writing stops
  // there. The items are called "element" because their type carries no xmlname.
  EXPECT_EQ(write(arr, a, "arr"), std::string("<arr><element>1</element><element ") + kXsi +
                                      " xsi:nil=\"true\"/><element>3</element></arr>");
  // An empty dynamic array: an empty wrapper.
  T dyn = T::DynamicArray(T::String());
  Var d(dyn);
  EXPECT_EQ(write(dyn, d, "list"), "<list/>");
  // Items in their own namespace: declared once on the wrapper.
  T items = T::DynamicArray(T::Int().attr("xmlname", "i").attr("xmlnamespace", "urn:i"));
  Var it(items);
  put(it, {0}, "1");
  put(it, {1}, "2");
  // The wrapper itself has no namespace and stays unprefixed, yet it carries the declaration.
  // Declared on the items, it would be repeated for each of them.
  EXPECT_EQ(write(items, it, "w"), "<w xmlns:vxm1=\"urn:i\"><vxm1:i>1</vxm1:i><vxm1:i>2</vxm1:i></w>");
  // A list: siblings, no wrapper.
  T rec = T::Record({{"tag", T::DynamicArray(T::String()).attr("xmllist")}, {"n", T::Int()}});
  Var r(rec);
  put(r, {0, 0}, "a");
  put(r, {0, 1}, "b");
  put(r, {1}, "7");
  // With xmllist the items take the member's name, "tag", and not "element". The member n follows
  // directly after them.
  EXPECT_EQ(write(rec, r, "r"), "<r><tag>a</tag><tag>b</tag><n>7</n></r>");
}

TEST_F(StaxSerializerTest, AttributeWildcards) {
  T att = T::Record({{"ns", T::String()}, {"name", T::String()}, {"value", T::String()}});
  T rec = T::Record({{"x", T::Int()}, {"any", T::DynamicArray(att).attr("xmlanyattribute")}});
  Var v(rec);
  put(v, {0}, "1");
  put(v, {1, 0, 0}, "urn:p");
  put(v, {1, 0, 1}, "a");
  put(v, {1, 0, 2}, "1");
  put(v, {1, 1, 0}, "urn:q");
  put(v, {1, 1, 1}, "b");
  put(v, {1, 2, 1}, "plain");  // no namespace, no value
  // These prefixes have a counter of their own, VxmAttr_1 and VxmAttr_2, apart from the vxm ones.
  // A null value gives an empty attribute, and a null namespace an unprefixed one. The attributes
  // land on the start tag although the array comes after x.
  EXPECT_EQ(write(rec, v, "r"),
            "<r xmlns:VxmAttr_1=\"urn:p\" VxmAttr_1:a=\"1\" xmlns:VxmAttr_2=\"urn:q\" VxmAttr_2:b=\"\" "
            "plain=\"\"><x>1</x></r>");
  T restricted = T::Record({{"any", T::DynamicArray(att).attr("xmlanyattribute").attr("xmlnamespace", "urn:p")}});
  Var w(restricted);
  put(w, {0, 0, 0}, "urn:other");
  put(w, {0, 0, 1}, "a");
  // Each of the two variables has one defect that decides the result: this one has a name but the
  // wrong namespace, the next one the right namespace but no name.
  EXPECT_EQ(write(restricted, w, "r"), "ERROR: AnyAttribute 'any': qualified attribute doesn't match expected namespace");
  Var n(restricted);
  put(n, {0, 0, 0}, "urn:p");
  EXPECT_EQ(write(restricted, n, "r"), "ERROR: AnyAttribute 'any': attribute name is null");
}

// Names and texts reach the document in UTF-8 from the locale's character
// set, with or without characters beyond ASCII: the Latin-9 bytes of the
// same texts in an ISO-8859-15 locale give the same document.
TEST_F(StaxSerializerTest, TextsFromUtf8AndLatin9Locales) {
  struct Case {
    const char* codeset;
    const char* name;
    const char* text;
    const char* attribute;
  };
  // The first text has a character that ISO-8859-15 cannot express, so the second row leaves it
  // out. That is why there are two expected documents and not one.
  const Case cases[] = {
      {nullptr, "pr\xc3\xa9nom", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 <&>", "\xc3\xa9t\xc3\xa9"},
      {"ISO-8859-15", "pr\xe9nom", "caf\xe9 \xa4 <&>", "\xe9t\xe9"},
  };
  const std::string name = "pr\xc3\xa9nom";
  const std::string expected[] = {
      "<r a=\"\xc3\xa9t\xc3\xa9\"><" + name + ">caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 &lt;&amp;&gt;</" + name +
          "><plain>ascii only</plain></r>",
      "<r a=\"\xc3\xa9t\xc3\xa9\"><" + name + ">caf\xc3\xa9 \xe2\x82\xac &lt;&amp;&gt;</" + name +
          "><plain>ascii only</plain></r>",
  };
  for (size_t i = 0; i < 2; i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.codeset ? c.codeset : "UTF-8");
    // The character set is handed over when the library is initialized, so it has to be terminated
    // and started again for each row. The types and values are built afterwards, with the new
    // setting in force.
    qbxXmlLibTerminate();
    ASSERT_EQ(qbxXmlLibInitialize(c.codeset, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    T rec = T::Record({{"t", T::String().attr("xmlname", c.name)},
                       {"plain", T::String()},
                       {"a", T::String().attr("xmlattribute")}});
    Var v(rec);
    put(v, {0}, c.text);
    put(v, {1}, "ascii only");
    put(v, {2}, c.attribute);
    EXPECT_EQ(write(rec, v, "r"), expected[i]);
  }
  // Puts back the setting with a null character set, so that later tests in the same process do
  // not run with Latin-9.
  qbxXmlLibTerminate();
  ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

// More names in one call than the serializer's first table of names holds
// (it grows while the call goes on), each namespace of its own; a second call
// with a new dictionary gives the same document.
TEST_F(StaxSerializerTest, ManyNamesInOneCall) {
  std::vector<std::pair<std::string, T>> members;
  std::string inner;
  for (int i = 0; i < 40; i++) {
    std::string n = "m" + std::to_string(i), ns = "urn:n" + std::to_string(i);
    members.emplace_back(n, T::Int().attr("xmlnamespace", ns.c_str()));
    // Prefixes count from 1 and members from 0: member m0 in urn:n0 gets vxm1, and m39 in urn:n39
    // gets vxm40. Each declaration sits on the member's own element.
    std::string p = "vxm" + std::to_string(i + 1);
    inner += "<" + p + ":" + n + " xmlns:" + p + "=\"" + ns + "\">" + std::to_string(i) + "</" + p + ":" + n + ">";
  }
  T rec = T::Record(members);
  Var v(rec);
  for (int i = 0; i < 40; i++) put(v, {i}, std::to_string(i).c_str());
  // Both calls go through the same serializer, so names or prefixes left over from the first would
  // show up as a difference in the second.
  for (int call = 0; call < 2; call++) EXPECT_EQ(write(rec, v, "r"), "<r>" + inner + "</r>") << call;
}

TEST_F(StaxSerializerTest, PrefixesInOrderOfNeed) {
  T inner = T::Record({{"z", T::Int()}}).attr("xmlnamespace", "urn:b");
  T rec = T::Record({{"a", T::Int()}, {"in", inner}, {"c", T::Int().attr("xmlnamespace", "urn:a")}});
  Var v(rec);
  put(v, {0}, "1");
  put(v, {1, 0}, "2");
  put(v, {2}, "3");
  // Members without a namespace take that of the enclosing record: a is in urn:a, and z is in
  // urn:b because "in" is. Member c finds urn:a still declared on the root and reuses vxm1 without
  // a new declaration.
  EXPECT_EQ(write(rec, v, "r", "urn:a"),
            "<vxm1:r xmlns:vxm1=\"urn:a\"><vxm1:a>1</vxm1:a><vxm2:in xmlns:vxm2=\"urn:b\"><vxm2:z>2</vxm2:z></vxm2:in>"
            "<vxm1:c>3</vxm1:c></vxm1:r>");
  // Element namespace of the members, and RPC members without namespace.
  T en = T::Record({{"a", T::Int()}}).attr("xmlelementnamespace", "urn:e");
  Var e(en);
  put(e, {0}, "1");
  // xmlelementnamespace applies to the members only; the record's element keeps the namespace
  // given by the caller.
  EXPECT_EQ(write(en, e, "r", "urn:a"),
            "<vxm1:r xmlns:vxm1=\"urn:a\"><vxm2:a xmlns:vxm2=\"urn:e\">1</vxm2:a></vxm1:r>");
  // RPC style removes only the inherited namespace of the direct members. Member a becomes
  // unqualified, c keeps the one its type names, and z inside "in" is still qualified.
  EXPECT_EQ(write(rec, v, "r", "urn:a", RPC),
            "<vxm1:r xmlns:vxm1=\"urn:a\"><a>1</a><vxm2:in xmlns:vxm2=\"urn:b\"><vxm2:z>2</vxm2:z></vxm2:in>"
            "<vxm1:c>3</vxm1:c></vxm1:r>");
}

TEST_F(StaxSerializerTest, Choices) {
  T choice = T::Record({{"k", T::Smallint().attr("xmlselector")},
                        {"a", T::Int()},
                        {"b", T::String()},
                        {"at", T::Int().attr("xmlattribute")}})
                 .attr("xmlchoice");
  // The selector holds the 1-based position of a member, with the selector itself counted as 1. So
  // "2" picks a and "3" picks b, "1" would pick the selector, "4" the attribute, and "0" and "5"
  // lie outside the record.
  struct Case {
    const char* selector;
    const char* expected;
  } cases[] = {
      {"2", "<c at=\"9\"><a>5</a></c>"},
      {"3", "<c at=\"9\"><b>s</b></c>"},
      {"0", "ERROR: Choice 'c': invalid value in selector"},
      {"5", "ERROR: Choice 'c': invalid value in selector"},
      {"1", "ERROR: Choice 'c': invalid value in selector"},
      {"4", "ERROR: Choice 'c': selection cannot be a XMLAttribute"},
      {nullptr, "ERROR: Choice 'c': invalid data in selector"},
  };
  // All the other members are filled in every round, so only the selector decides what is written.
  // The attribute is not part of the choice and appears with either selection.
  for (const Case& c : cases) {
    Var v(choice);
    if (c.selector) put(v, {0}, c.selector);
    put(v, {1}, "5");
    put(v, {2}, "s");
    put(v, {3}, "9");
    EXPECT_EQ(write(choice, v, "c"), c.expected) << (c.selector ? c.selector : "null");
  }
  T dec = T::Record({{"k", T::Decimal(5, 0).attr("xmlselector")}, {"a", T::Int()}}).attr("xmlchoice");
  Var d(dec);
  put(d, {0}, "2");
  // The value 2 would be a valid position. It is the DECIMAL type of the selector that is refused,
  // even with no decimal places.
  EXPECT_EQ(write(dec, d, "c"), "ERROR: Choice 'c': selector must be an Integer or a SmallInt");
  T none = T::Record({{"a", T::Int()}}).attr("xmlchoice");
  Var n(none);
  EXPECT_EQ(write(none, n, "c"), "ERROR: Choice 'c': no selector found");
  // Nested choice: into the enclosing element; inherited choice: the
  // selected member under the record's own name.
  T nested = T::Record({{"k", T::Int().attr("xmlselector")}, {"a", T::Int()}, {"b", T::Int()}})
                 .attr("xmlchoice", "nested");
  T outer = T::Record({{"x", T::Int()}, {"ch", nested}});
  Var o(outer);
  put(o, {0}, "1");
  put(o, {1, 0}, "3");
  put(o, {1, 2}, "4");
  // Selector 3 picks b, the member at position 2 counted from 0. Neither the member name "ch" nor
  // the selector leaves a trace in the document.
  EXPECT_EQ(write(outer, o, "o"), "<o><x>1</x><b>4</b></o>");
  T inherited = T::Record({{"k", T::Int().attr("xmlselector")}, {"m", T::Int()}}).attr("xmlchoice", "inherited");
  Var ih(inherited);
  put(ih, {0}, "2");
  put(ih, {1}, "8");
  EXPECT_EQ(write(inherited, ih, "r"), "<r>8</r>");
  put(ih, {0}, "1");
  // Position 1 is the selector itself, as in the plain choice, but the message names the inherited
  // form.
  EXPECT_EQ(write(inherited, ih, "r"), "ERROR: InheritedChoice 'r': invalid value in selector");
}

TEST_F(StaxSerializerTest, SequencesAllAndComplexType) {
  T nested = T::Record({{"p", T::Int().attr("xmloptional")}, {"q", T::DynamicArray(T::Int())}})
                 .attr("xmlsequence", "nested");
  T outer = T::Record({{"x", T::Int()}, {"n", nested}});
  Var o(outer);
  put(o, {0}, "1");
  put(o, {1, 0}, "2");
  // The members of the nested sequence go straight into "o", without an element "n". The array q
  // was never filled and still writes its wrapper.
  EXPECT_EQ(write(outer, o, "o"), "<o><x>1</x><p>2</p><q/></o>");
  // Its optional member null: only the array's wrapper remains.
  Var on(outer);
  put(on, {0}, "1");
  EXPECT_EQ(write(outer, on, "o"), "<o><x>1</x><q/></o>");
  T all = T::Record({{"b", T::Int()}, {"a", T::Int()}}).attr("xmlall");
  Var al(all);
  put(al, {0}, "1");
  put(al, {1}, "2");
  // The elements follow the order of the record's members, b before a, and are not sorted by name.
  EXPECT_EQ(write(all, al, "r"), "<r><b>1</b><a>2</a></r>");
  T ct = T::Record({{"a", T::Int().attr("xmlattribute")}, {"b", T::String().attr("xmlattribute")}})
             .attr("xscomplextype");
  Var c(ct);
  put(c, {0}, "1");
  put(c, {1}, "x");
  EXPECT_EQ(write(ct, c, "ct"), "<ct a=\"1\" b=\"x\"/>");
  T ct2 = T::Record({{"e", T::Int()}, {"a", T::Int().attr("xmlattribute")}}).attr("xscomplextype");
  Var c2(ct2);
  put(c2, {0}, "5");
  put(c2, {1}, "1");
  // The attribute is declared after the element, so it has to be collected before any content is
  // written; a start tag takes no more attributes once its content has begun.
  EXPECT_EQ(write(ct2, c2, "ct"), "<ct a=\"1\"><e>5</e></ct>");
}

TEST_F(StaxSerializerTest, EndpointReference) {
  T params = T::Record({{"id", T::Int()}});
  T meta = T::Record({{"m", T::String().attr("xmloptional")}});
  T epr = T::Record({{"address", T::String()}, {"params", params}, {"meta", meta}}).attr("w3cendpointreference");
  Var v(epr);
  // The address stays null for the first two calls. Without a wsaTo the Address element is left
  // out; with one, its text is used in place of the missing address.
  put(v, {1, 0}, "7");
  const std::string wsa = "xmlns:vxm1=\"http://www.w3.org/2005/08/addressing\"";
  EXPECT_EQ(write(epr, v, "ep"), "<ep><return><vxm1:ReferenceParameters " + wsa +
                                     "><id>7</id></vxm1:ReferenceParameters><vxm1:Metadata " + wsa +
                                     "/></return></ep>");
  EXPECT_EQ(write(epr, v, "ep", nullptr, Document, false, "http://127.0.0.1/to"),
            "<ep><return><vxm1:Address " + wsa + ">http://127.0.0.1/to</vxm1:Address><vxm1:ReferenceParameters " +
                wsa + "><id>7</id></vxm1:ReferenceParameters><vxm1:Metadata " + wsa + "/></return></ep>");
  put(v, {0}, "http://127.0.0.1/a");
  // Here urn:e takes vxm1 first, so the addressing namespace moves to vxm2. It is declared again
  // on each sibling, because a declaration ends with its element and "return" does not carry it.
  // The parameter id belongs to urn:e, not to the addressing namespace.
  EXPECT_EQ(write(epr, v, "ep", "urn:e"),
            "<vxm1:ep xmlns:vxm1=\"urn:e\"><vxm1:return><vxm2:Address xmlns:vxm2=\"http://www.w3.org/2005/08/addressing\">"
            "http://127.0.0.1/a</vxm2:Address><vxm2:ReferenceParameters xmlns:vxm2=\"http://www.w3.org/2005/08/addressing\">"
            "<vxm1:id>7</vxm1:id></vxm2:ReferenceParameters><vxm2:Metadata "
            "xmlns:vxm2=\"http://www.w3.org/2005/08/addressing\"/></vxm1:return></vxm1:ep>");
}

TEST_F(StaxSerializerTest, Objects) {
  domtest::domDocumentClass();
  // Stores a DomDocument object in the variable. With a null xml the object exists but has no
  // document, which is a different case from a variable that holds no object at all; the tests
  // below expect a separate error for each.
  auto holding = [](Var& v, const char* xml) {
    xmlDocPtr doc = xml ? xmlReadMemory(xml, static_cast<int>(strlen(xml)), nullptr, nullptr, 0) : nullptr;
    EXPECT_TRUE(FieldInterface(v, false).assignObject(&domtest::newDomDocument(doc)->header));
  };
  T plain = T::Object("xml.DomDocument");
  Var a(plain);
  holding(a, "<a xmlns=\"urn:x\" k=\"1\"><c>t</c></a>");
  // The node is written with its own default namespace declaration and not with a vxm prefix. Its
  // root must match both the expected name and the expected namespace, so the same object fails
  // below when no namespace is given.
  EXPECT_EQ(write(plain, a, "a", "urn:x"), "<a xmlns=\"urn:x\" k=\"1\"><c>t</c></a>");
  EXPECT_EQ(write(plain, a, "a"), "ERROR: Object 'a': unexpected XML node 'a'");
  Var b(plain);
  holding(b, "<b/>");
  EXPECT_EQ(write(plain, b, "a"), "ERROR: Object 'a': unexpected XML node 'b'");
  T typed = T::Object("xml.DomDocument").attr("xmltype", "Doc").attr("xmltypenamespace", "urn:t");
  Var t(typed);
  holding(t, "<d/>");
  // The type attributes are added to the root of the stored document, which has neither of the two
  // declarations itself.
  EXPECT_EQ(write(typed, t, "d"), std::string("<d xmlns:vxm1=\"urn:t\" ") + kXsi + " xsi:type=\"vxm1:Doc\"/>");
  Var empty(plain);
  holding(empty, nullptr);
  EXPECT_EQ(write(plain, empty, "a"), "ERROR: Object 'a': no xml.DomDocument");
  Var none(plain);
  EXPECT_EQ(write(plain, none, "o"), "ERROR: Object 'o' : cannot be null");
  T any = T::Object("xml.DomDocument").attr("xmlany").attr("xmlnamespace", "urn:y");
  Var y(any);
  holding(y, "<q xmlns=\"urn:z\"/>");
  // With xmlany the element name is not compared, as "q" is accepted for "o" below. The namespace
  // must still match the xmlnamespace of the type.
  EXPECT_EQ(write(any, y, "o"), "ERROR: Object 'o': wrong XML namespace 'urn:z'");
  Var z(any);
  holding(z, "<q xmlns=\"urn:y\"/>");
  EXPECT_EQ(write(any, z, "o"), "<q xmlns=\"urn:y\"/>");
}

TEST_F(StaxSerializerTest, ErrorsWithTrace) {
  // Set before the first write() of the test, and so before the singleton is fetched there.
  setenv("QBXWSDEBUG", "1", 1);
  qbx_androidlog_capture(1);
  qbx_androidlog_clear();
  T inner = T::Record({{"v", T::Int()}});
  T rec = T::Record({{"list", T::DynamicArray(inner)}});
  Var v(rec);
  put(v, {0, 0, 0}, "1");
  // Adds a second record to the list and leaves its member null. The first record is written
  // without trouble, so the failure arises inside an array element, and the trace has to pass
  // through the primitive, the array and the outer record.
  put(v, {0, 1}, nullptr);
  EXPECT_EQ(write(rec, v, "r"), "ERROR: XML Element 'v': cannot be null");
  std::string log = qbx_androidlog_captured();
  EXPECT_NE(log.find("SERIALIZER ERROR"), std::string::npos) << log;
  EXPECT_NE(log.find("XML Element 'v': cannot be null"), std::string::npos) << log;
  EXPECT_NE(log.find("PRIMITIVE"), std::string::npos) << log;
  EXPECT_NE(log.find("ARRAY"), std::string::npos) << log;
  EXPECT_NE(log.find("RECORD"), std::string::npos) << log;
  // A DICTIONARY adds no line of its own.
  qbx_androidlog_clear();
  // The log has just been cleared, so the check on PRIMITIVE sees only what this second failure
  // wrote.
  T dict = T::Dictionary(T::Int());
  Var d(dict);
  EXPECT_EQ(write(dict, d, "dict"), "ERROR: Dictionary 'dict' serialization is not supported");
  log = qbx_androidlog_captured();
  EXPECT_EQ(log.find("PRIMITIVE"), std::string::npos) << log;
  qbx_androidlog_capture(0);
}

}  // namespace

namespace {

TEST_F(StaxSerializerTest, NamespaceHelpers) {
  EXPECT_TRUE(XMLHelper::HasValidXSDNamespace("http://www.w3.org/2001/XMLSchema"));
  EXPECT_TRUE(XMLHelper::HasValidXSDNamespace("http://www.w3.org/2000/XMLSchema"));
  EXPECT_TRUE(XMLHelper::HasValidXSDNamespace("http://www.w3.org/1999/XMLSchema"));
  // The namespace is compared as a whole: a known one with a suffix is refused, and so is a year
  // outside 1999, 2000 and 2001.
  EXPECT_FALSE(XMLHelper::HasValidXSDNamespace("http://www.w3.org/2001/XMLSchema-instance"));
  EXPECT_FALSE(XMLHelper::HasValidXSDNamespace("http://www.w3.org/2002/XMLSchema"));
  EXPECT_FALSE(XMLHelper::HasValidXSDNamespace(nullptr));
  // For "##other" a missing namespace counts as a value: a null node passes against the target
  // urn:t but fails against a null target. In a list each entry is compared in full, so "urn:ab"
  // does not admit "urn:a".
  struct Case {
    const char* wildcard;  // null: no xmlnamespace
    const char* node;
    const char* target;
    bool ok;
  } cases[] = {
      {nullptr, "urn:a", nullptr, true},   {"##any", nullptr, "urn:t", true},
      {"##other", nullptr, nullptr, false}, {"##other", "urn:a", nullptr, true},
      {"##other", nullptr, "urn:t", true},  {"##other", "urn:t", "urn:t", false},
      {"##other", "urn:a", "urn:t", true},  {"##targetNamespace", "urn:t", "urn:t", true},
      {"##targetNamespace", "urn:a", "urn:t", false}, {"##local", nullptr, nullptr, true},
      {"##local", "urn:a", nullptr, false}, {"urn:a urn:b", "urn:b", nullptr, true},
      {"urn:a urn:b", "urn:c", nullptr, false}, {"urn:a urn:b", nullptr, nullptr, false},
      {"urn:ab", "urn:a", nullptr, false},
  };
  for (const Case& c : cases) {
    // A null wildcard leaves xmlnamespace off the type altogether, which is the case without any
    // restriction.
    T t = c.wildcard ? T::String().attr("xmlany").attr("xmlnamespace", c.wildcard) : T::String().attr("xmlany");
    EXPECT_EQ(XMLHelper::HandleWildcard(FieldTypeInterface(t), reinterpret_cast<const xmlChar*>(c.node), c.target),
              c.ok)
        << (c.wildcard ? c.wildcard : "none") << " " << (c.node ? c.node : "null");
  }
  // Only any and anyAttribute types are wildcards.
  EXPECT_FALSE(XMLHelper::HandleWildcard(FieldTypeInterface(T::String()), nullptr, nullptr));
  using xmltest::X;
  EXPECT_TRUE(XMLHelper::CheckNodeNameAndNamespace(X("urn:a"), X("n"), "urn:a", "n"));
  EXPECT_TRUE(XMLHelper::CheckNodeNameAndNamespace(X("urn:a"), X("n"), "##any", "n"));
  EXPECT_TRUE(XMLHelper::CheckNodeNameAndNamespace(nullptr, X("n"), nullptr, "n"));
  // A missing namespace matches only if none is expected, or presumably "##any" aside, never the
  // named one here; a missing node name fails in the same way below.
  EXPECT_FALSE(XMLHelper::CheckNodeNameAndNamespace(nullptr, X("n"), "urn:a", "n"));
  EXPECT_FALSE(XMLHelper::CheckNodeNameAndNamespace(X("urn:a"), X("n"), "urn:a", "m"));
  EXPECT_FALSE(XMLHelper::CheckNodeNameAndNamespace(X("urn:a"), nullptr, "urn:a", "n"));
}

}  // namespace
