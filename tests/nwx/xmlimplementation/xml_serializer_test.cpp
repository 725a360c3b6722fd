// DOM serializer with the scalar and object codecs: golden documents (after
// xmllint --c14n) for literal and encoded scalars and objects, the null
// rules, xsi:type, the RPC namespace rule, attribute wildcards, XOP Include
// and swaRef, SOAP-ENC attributes, and the same values through the StAX
// serializer giving c14n-equal documents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CoreInterface.h"
#include "Dictionnary.h"
#include "QbxXmlNode.h"
#include "QbxXmlStaxWriter.h"
#include "StaxSerializer.h"
#include "XMLComplexType.h"
#include "XMLExceptions.h"
#include "XMLHelper.h"
#include "XMLImplementation.h"
#include "XMLSerializer.h"
#include "typebuilder.h"
#include "../interface/domdocument_adapter.h"
#include "../xml_fixture.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using xmltest::S;
using xmltest::X;

namespace {

// The text starts with a blank so that it can follow an element name directly. The canonical form
// sorts declarations by prefix, which puts a generated vxm1 before it, and the attributes of the
// element come after it.
const char kXsdXsi[] =
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// The writer may deliver its output in several pieces, so each one is appended to the string
// passed as context. Returning the full length reports that nothing was left unwritten.
int sinkWrite(void* c, const char* b, int n) {
  static_cast<std::string*>(c)->append(b, static_cast<size_t>(n));
  return n;
}
// There is nothing to close, because the string belongs to the function that started the writer.
int sinkClose(void*) { return 0; }

// Only line ends at the tail are removed, such as the one a command's output may end with. Blanks
// and line ends inside the document are kept, since they are part of what is compared.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The library throws pointers, so the handler owns the exception. The code and message are copied
// into the result before the delete, and the pointer must not be used after this call. A null
// message gives an empty text.
std::string thrown(XMLException* e) {
  std::string r = "ERROR " + std::to_string(e->getCode()) + ": " + (e->getMessage() ? e->getMessage() : "");
  delete e;
  return r;
}

// The helpers go through the one XMLImplementation instance and the serializers it holds, so
// settings such as useType, the host text or the attachment table outlast a single call. A test
// that changes one has to set it back if a later step depends on it.
class XMLSerializerTest : public xmltest::XmlFixture {
 protected:
  void SetUp() override {
    // The runtime's attributes and global fields are made before a test body builds types or
    // variables, and TearDown gives them up in the reverse order.
    xmltest::XmlFixture::SetUp();
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
    domtest::domDocumentClass();
  }
  void TearDown() override {
    // The instance goes first, while the runtime fields and attributes still exist. Releasing it
    // here also keeps settings made by one test from reaching the next.
    XMLImplementation::ReleaseSingleton();
    RunnerInterface::ReleaseGlobalFields();
    RunnerInterface::ReleaseAttributes();
    xmltest::XmlFixture::TearDown();
  }
  XMLSerializer* serializer(EncodingMode mode = Literal, bool useType = false) {
    XMLImplementation* x = XMLImplementation::GetInstance();
    // The flag is written on each call, so a request with the default false also clears what an
    // earlier row had set.
    x->useType = useType;
    // The serializer remains the property of the instance and is not deleted by callers. Passing
    // two nulls also clears an envelope namespace stored by an earlier call for the Encoded mode.
    return x->getXMLSerializer(mode, nullptr, nullptr);
  }
  // The canonical form of a node as the library writes it.
  std::string canon(xmlNodePtr node) { return trim(c14n(write(node))); }
  // serializeDoc of the value: its canonical form, "null" or the error.
  std::string dom(const Var& v, const char* name, const char* ns = nullptr, WSStyle style = Document,
                  bool useType = false, EncodingMode mode = Literal, XOPInterface* xop = nullptr) {
    // The serializer is fetched anew for each value because this is also the step that sets
    // useType.
    XMLSerializer* s = serializer(mode, useType);
    xmlDocPtr doc;
    try {
      doc = s->serializeDoc(name, ns, FieldInterface(v, false), style, xop);
    } catch (XMLException* e) {
      // No document was handed over when the call throws, so there is nothing to release on this
      // path.
      return thrown(e);
    }
    // A null result without an exception means that the value is left out, as happens for an
    // optional NULL.
    if (!doc) return "null";
    // The text has to be made before the document is released, since the root node belongs to it.
    std::string r = canon(qbxXmlDocGetRootElement(doc));
    qbxXmlDocRelease(doc);
    return r;
  }
  // The value written as a child of a top element <r/> made by the same run
  // (as a record codec would), at the given depth and style.
  std::string member(const Var& v, const char* name, const char* ns, WSStyle style = Document, int depth = 0,
                     bool unqualified = false, bool useType = false) {
    XMLSerializer* s = serializer(Literal, useType);
    xmlDocPtr doc = qbxXmlNewDoc();
    // The Null handle gives an empty element and starts the run. The style and the unqualified
    // flag are passed only here, and the serialize call below still works by them.
    xmlNodePtr r = s->serializeNode(nullptr, doc, "r", nullptr, FieldInterface::Null, style, unqualified);
    qbxXmlDocAppendNode(doc, r);
    // The depth is set by hand after the run has started, to place the value as if records had
    // been opened around it. This lets one helper show that unqualified RPC parts lose their
    // namespace at depth 1 and have it again at depth 2.
    s->depth = depth;
    std::string out;
    try {
      // The namespace comes before the name here, while serializeDoc and the StAX serializer take
      // the name first. Both are plain strings, so a swap would compile.
      s->serialize(r, ns, name, FieldInterface(v, false), false);
      out = canon(r);
    } catch (XMLException* e) {
      out = thrown(e);
    }
    // The tree was built before the try block, so it has to be released whether or not the value
    // could be written.
    qbxXmlDocRelease(doc);
    return out;
  }
  // The same value through the StAX serializer, canonical.
  std::string stax(const Var& v, const char* name, const char* ns, bool useType = false) {
    XMLImplementation* x = XMLImplementation::GetInstance();
    // The flag sits on the shared instance and is read by both serializers, so it is set here
    // again and not taken over from the DOM call before.
    x->useType = useType;
    std::string out;
    QbxXmlStaxWriter* w = qbxXmlStaxWriterCreate(0);
    // The output has to be connected before the document is started, as starting it is already a
    // write.
    EXPECT_EQ(qbxXmlStaxWriterToStream(w, &out, nullptr, sinkWrite, sinkClose), 1);
    EXPECT_EQ(qbxXmlStaxWriterStartDocument(w, nullptr, nullptr, -1), 1);
    // The dictionary is handed to the serializer by address and must live until the value has been
    // written.
    XMLDictionnary dict;
    x->staxSerializer->init(nullptr, w, &dict, nullptr, 1);
    // This road reports failure by returning -1 and keeping a description, where the DOM
    // serializer throws.
    int r = x->staxSerializer->serialize(FieldInterface(v, false), name, ns, Document);
    std::string result;
    if (r == -1) {
      result = std::string("ERROR ") + x->staxSerializer->getLastErrorDescription();
    } else {
      // The document is ended and the writer closed before the string is read, because the output
      // is complete only then. After an error the partial text is not used.
      qbxXmlStaxWriterEndDocument(w);
      qbxXmlStaxWriterClose(w);
      result = excC14n(out);
    }
    // The writer is released on both paths, the failed one included, and the call takes the
    // address of the pointer.
    qbxXmlStaxWriterRelease(&w);
    return result;
  }
  // Exclusive canonical form: declarations no name uses are dropped (the DOM
  // road declares xsd and xsi together, the StAX road only what it writes).
  std::string excC14n(const std::string& text) {
    // The counter gives each text its own file name, so the two sides of a comparison do not
    // overwrite each other.
    std::string path = file("exc-" + std::to_string(++counter) + ".xml", text);
    return trim(nwxtest::run("xmllint --nonet --exc-c14n '" + path + "' 2>/dev/null"));
  }
  std::string domExc(const Var& v, const char* name, const char* ns, bool useType) {
    // There is no catch here: the helper is meant for values that can be written, and an exception
    // would end the test as a failure.
    XMLSerializer* s = serializer(Literal, useType);
    xmlDocPtr doc = s->serializeDoc(name, ns, FieldInterface(v, false), Document, nullptr);
    if (!doc) return "null";
    std::string r = excC14n(write(qbxXmlDocGetRootElement(doc)));
    qbxXmlDocRelease(doc);
    return r;
  }
  // A null text gives an object that holds no document. That differs from a variable that was
  // never assigned, which is NULL, and the serializer has a separate error for each.
  static void holding(Var& v, const char* xml) {
    xmlDocPtr doc = xml ? xmlReadMemory(xml, static_cast<int>(strlen(xml)), nullptr, nullptr, 0) : nullptr;
    EXPECT_TRUE(FieldInterface(v, false).assignObject(&domtest::newDomDocument(doc)->header));
  }
};

TEST_F(XMLSerializerTest, LiteralScalars) {
  // The type's own xmlname and xmlnamespace win over the name and namespace given by the caller.
  // An xmltype leads to xsi:type even when useType is off. A NULL is an error for INTEGER unless
  // the type is nillable or optional, while a NULL STRING is written as an empty element.
  struct Row {
    T type;
    const char* value;  // null: NULL
    const char* ns;
    bool useType;
    std::string expected;
  } rows[] = {
      {T::Int(), "7", nullptr, false, "<v>7</v>"},
      {T::Int(), "7", "urn:a", false, "<vxm1:v xmlns:vxm1=\"urn:a\">7</vxm1:v>"},
      {T::Int().attr("xmlname", "N").attr("xmlnamespace", "urn:b"), "7", "urn:a", false,
       "<vxm1:N xmlns:vxm1=\"urn:b\">7</vxm1:N>"},
      {T::String(), "a<&>\"b", nullptr, false, "<v>a&lt;&amp;&gt;\"b</v>"},
      {T::String(), "", nullptr, false, "<v></v>"},
      {T::String(), nullptr, nullptr, false, "<v></v>"},  // NULL STRING: an ordinary element
      {T::Int(), nullptr, nullptr, false, "ERROR -15598: XML Element 'v': cannot be null"},
      {T::Int().attr("xmlnillable"), nullptr, nullptr, false, std::string("<v") + kXsdXsi + " xsi:nil=\"true\"></v>"},
      {T::Int().attr("xmloptional"), nullptr, nullptr, false, "null"},
      {T::Int(), "7", nullptr, true, std::string("<v") + kXsdXsi + " xsi:type=\"xsd:int\">7</v>"},
      {T::Int().attr("xmltype", "T").attr("xmltypenamespace", "urn:t"), "7", nullptr, false,
       std::string("<v xmlns:vxm1=\"urn:t\"") + kXsdXsi + " xsi:type=\"vxm1:T\">7</v>"},
      {T::Int().attr("xmlattribute"), "7", nullptr, false,
       "ERROR -15599: 4GL to XML serialization failed: there is no root element"},
      {T::Int().attr("xmlattribute"), nullptr, nullptr, false, "ERROR -15598: XML Attribute 'v': variable cannot be null"},
      {T::String().attr("xsdstring").attr("xsdmaxlength", "2"), "abc", nullptr, false,
       "ERROR -15598: XML Element 'v': conversion error"},
      {T::String().attr("xmlany"), "x", nullptr, false, "ERROR -15598: XML Any 'v': conversion error"},
  };
  int i = 0;
  for (Row& row : rows) {
    Var v(row.type);
    // A null value column leaves the variable unassigned and therefore NULL, whereas an empty text
    // is assigned as an ordinary value.
    if (row.value) {
      ASSERT_TRUE(FieldInterface(v, false).assignString(row.value));
    }
    // The expected column holds canonical text: the greater-than sign is escaped, quotes in
    // content are not, and empty elements have a start and an end tag.
    EXPECT_EQ(dom(v, "v", row.ns, Document, row.useType), row.expected) << "row " << i;
    ++i;
  }
}

TEST_F(XMLSerializerTest, MembersPrefixesAndRpc) {
  // The type carries its own namespace, so the three calls below show when that namespace is
  // followed and when the RPC rule overrides it.
  Var a(T::Int().attr("xmlnamespace", "urn:m"));
  ASSERT_TRUE(FieldInterface(a, false).assignString("1"));
  // Document style: the member's own namespace, declared once on the root.
  EXPECT_EQ(member(a, "a", "urn:top"), "<r xmlns:vxm1=\"urn:m\"><vxm1:a>1</vxm1:a></r>");
  // RPC with unqualified parts at depth 1: no namespace whatever the type says.
  EXPECT_EQ(member(a, "a", "urn:top", RPC, 1, true), "<r><a>1</a></r>");
  // Deeper values follow their attributes again.
  EXPECT_EQ(member(a, "a", "urn:top", RPC, 2, true), "<r xmlns:vxm1=\"urn:m\"><vxm1:a>1</vxm1:a></r>");
  // An RPC parameter that is NULL is always nil.
  Var n(T::Int());
  // The same NULL is nil under RPC and an error under Document in the next check, though the type
  // itself is not nillable.
  EXPECT_EQ(member(n, "p", nullptr, RPC, 1, true), std::string("<r") + kXsdXsi + "><p xsi:nil=\"true\"></p></r>");
  EXPECT_EQ(member(n, "p", nullptr, Document, 1), "ERROR -15598: XML Element 'p': cannot be null");
  // Attributes land on the parent; the XML namespace keeps its prefix.
  Var at(T::String().attr("xmlattribute").attr("xmlnamespace", "urn:at"));
  ASSERT_TRUE(FieldInterface(at, false).assignString("x"));
  EXPECT_EQ(member(at, "k", nullptr), "<r xmlns:vxm1=\"urn:at\" vxm1:k=\"x\"></r>");
  // The xml prefix is bound by the XML standard itself, so the expected result has neither a
  // generated prefix nor a declaration.
  Var lang(T::String().attr("xmlattribute").attr("xmlnamespace", xml_ns_xml));
  ASSERT_TRUE(FieldInterface(lang, false).assignString("en"));
  EXPECT_EQ(member(lang, "lang", nullptr), "<r xml:lang=\"en\"></r>");
  // A base value becomes the parent's text.
  Var base(T::Int().attr("xmlbase"));
  ASSERT_TRUE(FieldInterface(base, false).assignString("5"));
  EXPECT_EQ(member(base, "b", nullptr), "<r>5</r>");

  // Two elements in one namespace in one run share the first prefix.
  XMLSerializer* s = serializer();
  xmlDocPtr doc = qbxXmlNewDoc();
  // This call begins a run, and the elements made after it use the same prefixes: urn:x gets vxm1
  // here and keeps it for c1 and c2, and urn:y then gets vxm2. Both declarations end up on the
  // root.
  xmlNodePtr root = s->serializeNode(nullptr, doc, "top", "urn:x", FieldInterface::Null, Document, false);
  qbxXmlDocAppendNode(doc, root);
  s->createDOMElement(root, "urn:x", "c1");
  s->createDOMElement(root, "urn:x", "c2");
  s->createDOMElement(root, "urn:y", "c3");
  EXPECT_EQ(canon(root), "<vxm1:top xmlns:vxm1=\"urn:x\" xmlns:vxm2=\"urn:y\"><vxm1:c1></vxm1:c1><vxm1:c2></vxm1:c2>"
                         "<vxm2:c3></vxm2:c3></vxm1:top>");
  qbxXmlDocRelease(doc);
}

TEST_F(XMLSerializerTest, Writers) {
  XMLSerializer* s = serializer();
  xmlDocPtr doc = qbxXmlNewDoc();
  xmlNodePtr r = s->serializeNode(nullptr, doc, "r", nullptr, FieldInterface::Null, Document, false);
  qbxXmlDocAppendNode(doc, r);
  // The byte 1 is not a legal character in XML 1.0. The z also ends the hex escape: a letter from
  // a to f in its place would be taken as a further digit.
  const xmlChar* bad = X("a\x01z");
  xmlNodePtr text = s->createDOMText(nullptr, nullptr);
  // The text writer refuses the illegal character, while the element and attribute writers below
  // accept the same string and, for the element, store it unchanged.
  EXPECT_FALSE(s->serializeText(text, bad));
  EXPECT_TRUE(s->serializeText(text, X("ok")));
  // This node was made without a parent, so no document will free it and the test has to.
  qbxXmlNodeRelease(text);
  xmlNodePtr e = s->createDOMElement(r, nullptr, "e");
  EXPECT_TRUE(s->serializeElement(e, bad));
  // The content of an element is its first child, a text node, so the value is read from there and
  // not from the element.
  EXPECT_EQ(S(qbxXmlNodeGetNodeValue(e->children)), "a\x01z");
  xmlNodePtr a = s->createDOMAttribute(e, nullptr, "a");
  EXPECT_TRUE(s->serializeAttribute(a, bad));
  // Each writer checks the kind of node it is given and answers false for the wrong one, so a
  // mix-up of element and attribute is reported and not written.
  EXPECT_FALSE(s->serializeAttribute(e, X("x")));  // not an attribute
  EXPECT_FALSE(s->serializeElement(a, X("x")));    // not an element
  // An empty text is a valid value and not a failure.
  EXPECT_TRUE(s->serializeElement(e, X("")));
  EXPECT_FALSE(s->serializeXOPElement(nullptr, X("cid:1")));
  qbxXmlDocRelease(doc);
  // A driver of another mode cannot be made.
  try {
    // The constructor throws, so no object comes into being; the failure line after it is reached
    // only if the mode was accepted.
    XMLSerializer bad2(XMLImplementation::GetInstance(), 2);
    ADD_FAILURE();
  } catch (XMLException* ex) {
    // This message has a blank before its colon, unlike the one about the missing root element.
    // The comparison is exact, so both spellings must stay.
    EXPECT_EQ(thrown(ex), "ERROR -15599: 4GL to XML serialization failed : no mapping found");
  }
  // The Null handle gives an empty element and calls no codec.
  Var none(T::Int());
  xmlDocPtr d = qbxXmlNewDoc();
  // The new node is returned detached, and the test attaches it to the document, which then owns
  // it.
  xmlNodePtr n = s->serializeNode(nullptr, d, "empty", "urn:e", FieldInterface::Null, Document, false);
  qbxXmlDocAppendNode(d, n);
  EXPECT_EQ(canon(n), "<vxm1:empty xmlns:vxm1=\"urn:e\"></vxm1:empty>");
  qbxXmlDocRelease(d);
}

TEST_F(XMLSerializerTest, DeprecatedRunsShareTheParent) {
  XMLSerializer* s = serializer();
  xmlDocPtr doc = qbxXmlNewDoc();
  // The parent is made directly and not by the serializer, so it brings no run state with it.
  xmlNodePtr body = qbxXmlNewDocElement(doc, X("Body"));
  qbxXmlDocAppendNode(doc, body);
  // The second variable stays NULL; its type is nillable, so it must appear as an element marked
  // nil and not be left out.
  Var p1(T::Int()), p2(T::Int().attr("xmlnillable"));
  ASSERT_TRUE(FieldInterface(p1, false).assignString("1"));
  // Each call is a run of its own on the same parent. Both must use the prefix vxm1 for urn:a,
  // with one declaration on Body.
  ASSERT_NE(s->deprecatedSerialize(body, "urn:a", "p1", FieldInterface(p1, false)), nullptr);
  ASSERT_NE(s->deprecatedSerialize(body, "urn:a", "p2", FieldInterface(p2, false)), nullptr);
  // The host text is stored in the serializer, and createHostDOMText then writes it as the content
  // of the Address element.
  s->setHost(X("http://h/"));
  s->createHostDOMText(s->createDOMElement(body, nullptr, "Address"));
  EXPECT_EQ(canon(body), std::string("<Body xmlns:vxm1=\"urn:a\"") + kXsdXsi +
                             "><vxm1:p1>1</vxm1:p1><vxm1:p2 xsi:nil=\"true\"></vxm1:p2><Address>http://h/</Address></Body>");
  qbxXmlDocRelease(doc);
}

TEST_F(XMLSerializerTest, Objects) {
  T plain = T::Object("xml.DomDocument");
  Var a(plain);
  // The root of the held document has to match the requested name and namespace. Asking for b, or
  // for a without a namespace, gives the unexpected node error even though the document itself is
  // well formed.
  holding(a, "<a xmlns=\"urn:x\" k=\"1\"><c>t</c></a>");
  EXPECT_EQ(dom(a, "a", "urn:x"), "<a xmlns=\"urn:x\" k=\"1\"><c>t</c></a>");
  EXPECT_EQ(dom(a, "b", "urn:x"), "ERROR -15598: Object 'b': unexpected node");
  EXPECT_EQ(dom(a, "a"), "ERROR -15598: Object 'a': unexpected node");
  Var empty(plain);
  // Three kinds of emptiness are told apart from here on: an object without a document, a document
  // without a root element, and a variable that holds no object. Each has its own message.
  holding(empty, nullptr);
  EXPECT_EQ(dom(empty, "a"), "ERROR -15598: Object 'a': no document");
  Var noRoot(plain);
  EXPECT_TRUE(FieldInterface(noRoot, false).assignObject(&domtest::newDomDocument(xmlNewDoc(X("1.0")))->header));
  EXPECT_EQ(dom(noRoot, "a"), "ERROR -15598: Object 'a': document is empty");
  Var none(plain);
  EXPECT_EQ(dom(none, "o"), "ERROR -15598: Object 'o': cannot be null");
  Var nil(T::Object("xml.DomDocument").attr("xmlnillable"));
  EXPECT_EQ(dom(nil, "o"), std::string("<o") + kXsdXsi + " xsi:nil=\"true\"></o>");
  T typed = T::Object("xml.DomDocument").attr("xmltype", "Doc").attr("xmltypenamespace", "urn:t");
  Var t(typed);
  // The held root has no type mark; the serializer adds xsi:type from the variable's attributes
  // and declares the prefix it needs.
  holding(t, "<a/>");
  EXPECT_EQ(dom(t, "a"), std::string("<a xmlns:vxm1=\"urn:t\"") + kXsdXsi + " xsi:type=\"vxm1:Doc\"></a>");
  // Any: the wildcard namespace rule.
  Var y(T::Object("xml.DomDocument").attr("xmlany").attr("xmlnamespace", "urn:y"));
  // For a wildcard the member name is not compared with the root: an element q is accepted for
  // member o as soon as the namespace fits. The document's own prefix z is kept and not replaced
  // by a generated one.
  holding(y, "<z:q xmlns:z=\"urn:z\"/>");
  EXPECT_EQ(member(y, "o", nullptr), "ERROR -15598: Object 'o': wrong namespace");
  Var ok(T::Object("xml.DomDocument").attr("xmlany").attr("xmlnamespace", "urn:y"));
  holding(ok, "<z:q xmlns:z=\"urn:y\">1</z:q>");
  EXPECT_EQ(member(ok, "o", nullptr), "<r><z:q xmlns:z=\"urn:y\">1</z:q></r>");
  // An optional NULL wildcard is left out, so the parent stays empty. The required one below is
  // reported as having no document, not as a value that cannot be null.
  Var optionalAny(T::Object("xml.DomDocument").attr("xmlany").attr("xmloptional"));
  EXPECT_EQ(member(optionalAny, "o", nullptr), "<r></r>");
  // A NULL wildcard object that must be there has no document to write.
  Var requiredAny(T::Object("xml.DomDocument").attr("xmlany"));
  EXPECT_EQ(member(requiredAny, "o", nullptr), "ERROR -15598: Object 'o': no document");
  EXPECT_EQ(dom(requiredAny, "o"), "ERROR -15598: Object 'o': no document");
}

TEST_F(XMLSerializerTest, AnyAttribute) {
  // The serializer expects the namespace, the name and the value in this order, and the member
  // indexes 0 to 2 used below follow it.
  T row = T::Record({{"ns", T::String()}, {"name", T::String()}, {"value", T::String()}});
  struct Case {
    // The constraint becomes the xmlnamespace of the array type; null sets none. A NULL namespace
    // gives an attribute without prefix, a NULL value gives an empty attribute, and a NULL name is
    // an error. With the local constraint an attribute that has a namespace is refused.
    const char* constraint;
    std::vector<std::vector<const char*>> rows;  // ns, name, value (null: NULL)
    const char* expected;
  } cases[] = {
      {nullptr, {{"urn:q", "a", "1"}, {nullptr, "b", nullptr}},
       "<r xmlns:vxm1=\"urn:q\" b=\"\" vxm1:a=\"1\"></r>"},
      {"##local", {{nullptr, "b", "2"}}, "<r b=\"2\"></r>"},
      {"##local", {{"urn:q", "a", "1"}},
       "ERROR -15598: AnyAttribute 'w': attribute namespace doesn't match expected namespace"},
      {nullptr, {{"urn:q", nullptr, "1"}}, "ERROR -15598: AnyAttribute 'w': attribute name is null"},
  };
  for (const Case& c : cases) {
    T t = T::DynamicArray(row).attr("xmlanyattribute");
    if (c.constraint) t = t.attr("xmlnamespace", c.constraint);
    Var v(t);
    FieldInterface f(v, false);
    for (size_t i = 0; i < c.rows.size(); ++i) {
      // The handles for the element and its members are only views. They are destroyed after use,
      // while the assigned values stay in the array and are read later through f.
      FieldInterface e = f.createArrayElement(static_cast<int>(i));
      for (int m = 0; m < 3; ++m) {
        FieldInterface mem = e.createRecordMember(m);
        // A null entry leaves the member unassigned, which makes it NULL and not an empty string.
        if (c.rows[i][m]) {
          EXPECT_TRUE(mem.assignString(c.rows[i][m]));
        }
        mem.destroy();
      }
      e.destroy();
    }
    XMLSerializer* s = serializer();
    xmlDocPtr doc = qbxXmlNewDoc();
    xmlNodePtr r = s->serializeNode(nullptr, doc, "r", nullptr, FieldInterface::Null, Document, false);
    qbxXmlDocAppendNode(doc, r);
    std::string got;
    try {
      // The attributes are added to the given element, and the call returns that same element.
      EXPECT_EQ(s->serializeAnyAttribute(r, nullptr, "w", f), r);
      got = canon(r);
    } catch (XMLException* e) {
      got = thrown(e);
    }
    EXPECT_EQ(got, c.expected) << (c.constraint ? c.constraint : "-");
    qbxXmlDocRelease(doc);
  }
  XMLSerializer* s = serializer();
  // An array of fixed size is refused whatever its elements. The null parent in the call below
  // does not matter, since the kind of array is rejected first.
  Var stat(T::Array(2, T::Record({{"ns", T::String()}, {"name", T::String()}, {"value", T::String()}})));
  try {
    s->serializeAnyAttribute(nullptr, nullptr, "w", FieldInterface(stat, false));
    ADD_FAILURE();
  } catch (XMLException* e) {
    EXPECT_EQ(thrown(e), "ERROR -15598: AnyAttribute 'w': only dynamic arrays are supported");
  }
}

TEST_F(XMLSerializerTest, XopIncludeAndSwaRef) {
  XMLImplementation* x = XMLImplementation::GetInstance();
  // The table is supplied by the caller: the serializer adds a row for each attachment, and the
  // document then holds only a reference to it.
  Var table(T::DynamicArray(T::Record({{"cid", T::String()}, {"data", T::Byte()}, {"file", T::String()}})));
  ASSERT_TRUE(x->setXOPTable(FieldInterface(table, false)));
  // With a threshold of zero even the three bytes used here become an attachment.
  x->setXOPThreshold(0);
  // ASSERT macros may only stand in a function that returns void, which holds for this lambda
  // because it returns nothing.
  auto fill = [](Var& v) {
    FieldInterface f(v, false);
    // A BYTE variable must be located before it can be given a value.
    ASSERT_TRUE(f.autoLocate());
    // A BYTE takes its value as hex digits: 61, 62 and 63 are the characters abc.
    ASSERT_TRUE(f.assignString("616263"));
  };
  Var b(T::Byte());
  fill(b);
  std::string inc = dom(b, "v", nullptr, Document, false, Literal, x);
  // Only the start is compared, because the rest of the reference is generated and not known to
  // the test.
  EXPECT_TRUE(inc.rfind("<v><xop:Include xmlns:xop=\"http://www.w3.org/2004/08/xop/include\" href=\"cid:", 0) == 0) << inc;
  // swaRef (a STRING naming a file): the reference is the element's text.
  std::string path = file("att.txt", "abc");
  Var sw(T::String().attr("xmloptimizedcontent", "swaRef"));
  ASSERT_TRUE(FieldInterface(sw, false).assignString(path.c_str()));
  std::string ref = dom(sw, "v", nullptr, Document, false, Literal, x);
  EXPECT_TRUE(ref.rfind("<v>cid:", 0) == 0 && ref.find("Include") == std::string::npos) << ref;
  // One row comes from the BYTE value and one from the swaRef file. The count is taken before the
  // inline write below, which adds none.
  EXPECT_EQ(FieldInterface(table, false).getDynamicArrayNbElements(1), 2);
  // Without the attachment table the value is written inline.
  EXPECT_EQ(dom(b, "v"), "<v>YWJj</v>");
  // The instance outlives this local variable, so the table is detached before the variable goes
  // out of scope.
  ASSERT_TRUE(x->setXOPTable(FieldInterface::Null));
}

TEST_F(XMLSerializerTest, SoapEncoded) {
  XMLImplementation* x = XMLImplementation::GetInstance();
  XMLSerializer* s = x->getXMLSerializer(Encoded, xml_ns_soap12_envelope, nullptr);
  // There is one stored serializer per mode, so the pointer taken here stays valid for the later
  // calls with the same mode.
  EXPECT_EQ(s, x->serializers[Encoded]);
  EXPECT_EQ(x->getXMLSerializer(Literal, xml_ns_soap11_envelope, nullptr), x->serializers[Literal]);
  // The literal serializer ignores the envelope namespace it was offered one line above; only the
  // encoded one keeps it.
  EXPECT_EQ(x->serializers[Literal]->envelopeNamespace, nullptr);
  EXPECT_EQ(s->envelopeNamespace, xml_ns_soap12_envelope);

  Var v(T::Int());
  ASSERT_TRUE(FieldInterface(v, false).assignString("3"));
  // The helper fetches the encoded serializer with null namespaces, which clears the SOAP 1.2
  // envelope stored before.
  EXPECT_EQ(dom(v, "v", "urn:a", Document, true, Encoded),
            std::string("<vxm1:v xmlns:vxm1=\"urn:a\"") + kXsdXsi + " xsi:type=\"xsd:int\">3</vxm1:v>");

  xmlDocPtr doc = qbxXmlNewDoc();
  // The envelope namespace is set again because the helper above cleared it, and the encodingStyle
  // attributes expected below need it.
  x->getXMLSerializer(Encoded, xml_ns_soap12_envelope, nullptr);
  xmlNodePtr r = s->serializeNode(nullptr, doc, "r", nullptr, FieldInterface::Null, Document, false);
  qbxXmlDocAppendNode(doc, r);
  // The pushed names build the type name of an unnamed record: Order and lines are joined by
  // underscores, and the array's element type adds item, giving Order_lines_item.
  s->pushTypeName("Order");
  s->pushTypeName("lines");
  xmlNodePtr a1 = s->createSoapEncodingDOMElement(r, nullptr, "a1");
  xmlNodePtr a2 = s->createSoapEncodingDOMElement(r, nullptr, "a2");
  xmlNodePtr a3 = s->createSoapEncodingDOMElement(r, nullptr, "a3");
  // As many sizes are used as the array has dimensions: the nested arrays take both and give 2,3,
  // while the array of one dimension takes the first and ignores the second.
  int sizes[] = {2, 3};
  // A simple element type is named in the XSD namespace, so no target namespace is needed. STRING
  // here and VARCHAR in the next call both give xsd:string.
  s->setSOAPSection5ArrayType(a1, FieldTypeInterface(T::Array(2, T::Array(3, T::String())).type()).getArrayInterface(),
                              nullptr, sizes);
  s->setSOAPSection5ArrayType(a2, FieldTypeInterface(T::DynamicArray(T::Varchar(5)).type()).getArrayInterface(),
                              nullptr, sizes);
  s->setSOAPSection5ArrayType(
      a3, FieldTypeInterface(T::Array(2, T::Array(2, T::Record({{"q", T::Int()}}))).type()).getArrayInterface(), "urn:o",
      sizes);
  // The position is passed with its brackets, as it has to appear in the attribute.
  s->setSOAPSection5ArrayPosition(a3, "[1]");
  EXPECT_EQ(canon(r),
            std::string("<r xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:vxm1=\"urn:o\"") +
                kXsdXsi +
                "><a1 xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" SOAP-ENC:arrayType=\"xsd:string[2,3]\" "
                "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"></a1>"
                "<a2 xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" SOAP-ENC:arrayType=\"xsd:string[2]\" "
                "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"></a2>"
                "<a3 xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" SOAP-ENC:arrayType=\"vxm1:Order_lines_item[2,3]\" "
                "SOAP-ENC:position=\"[1]\" SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"></a3></r>");
  qbxXmlDocRelease(doc);
  // Mode 0 with two nulls clears what the last call stored.
  x->getXMLSerializer(Encoded, nullptr, nullptr);
  // The serializer is the same object as before, so the cleared field can be seen through the old
  // pointer.
  EXPECT_EQ(s->envelopeNamespace, nullptr);
}

TEST_F(XMLSerializerTest, SameAsStaxRoad) {
  // The rows cover namespaces, escaping, a character beyond ASCII, a nil value, a declared type
  // and several 4GL types, as the two roads must agree on each.
  struct Row {
    T type;
    const char* value;
    const char* ns;
    bool useType;
  } rows[] = {
      {T::Int(), "7", nullptr, false},
      {T::Int(), "-12", "urn:a", true},
      {T::String(), "a<&>\"b é", "urn:a", false},
      {T::Decimal(10, 2), "3.5", nullptr, true},
      {T::Date(), "2024-02-29", "urn:d", false},
      {T::Boolean(), "1", nullptr, true},
      {T::Int().attr("xmlnillable"), nullptr, nullptr, false},
      {T::Int().attr("xmltype", "T").attr("xmltypenamespace", "urn:t"), "1", "urn:a", false},
  };
  int i = 0;
  for (Row& row : rows) {
    Var v(row.type);
    if (row.value) {
      ASSERT_TRUE(FieldInterface(v, false).assignString(row.value));
    }
    std::string d = domExc(v, "v", row.ns, row.useType);
    // Canonical form keeps prefixes, so both roads must also generate the same ones. The xsd
    // declaration is dropped on both sides, because a prefix inside the value of xsi:type does not
    // count as a use there.
    EXPECT_EQ(d, stax(v, "v", row.ns, row.useType)) << "row " << i;
    EXPECT_EQ(d.rfind("ERROR", 0), std::string::npos) << d;
    ++i;
  }
  Var o(T::Object("xml.DomDocument"));
  holding(o, "<a xmlns=\"urn:x\" k=\"1\"><c>t</c></a>");
  EXPECT_EQ(domExc(o, "a", "urn:x", false), stax(o, "a", "urn:x"));
}

}  // namespace

// Records of every form: golden documents, the null rules, the selector
// errors, and the same documents through the StAX serializer.
TEST_F(XMLSerializerTest, Records) {
  // The attribute member is declared after the element member, so it comes when the element
  // already has content.
  T line = T::Record({{"sku", T::String()}, {"id", T::Int().attr("xmlattribute")}});
  // A nested sequence has no element of its own. Its members are written straight into the parent,
  // so p follows n with nothing for g around it.
  T nested = T::Record({{"p", T::Int()}, {"q", T::Int().attr("xmloptional")}}).attr("xmlsequence", "nested");
  // The selector holds the position of the chosen member, counted from 1 with the selector
  // included: 2 means a and 3 means b.
  T choice = T::Record({{"k", T::Smallint().attr("xmlselector")}, {"a", T::Int()}, {"b", T::String()}})
                 .attr("xmlchoice");
  T twoSelectors = T::Record({{"k", T::Smallint().attr("xmlselector")}, {"a", T::Int()},
                              {"k2", T::Smallint().attr("xmlselector")}})
                       .attr("xmlchoice");
  // In the inherited form the chosen value fills the record's own element, and xsi:type tells
  // which member it was. No child element is written.
  T inherited = T::Record({{"k", T::Int().attr("xmlselector")},
                           {"c", T::Int().attr("xmltype", "Circle").attr("xmltypenamespace", "urn:s")},
                           {"q", T::String().attr("xmltype", "Square").attr("xmltypenamespace", "urn:s")}})
                    .attr("xmlchoice", "inherited");
  // The base member becomes the text of the element, and the other member an attribute beside it.
  T simple = T::Record({{"v", T::String().attr("xmlbase")}, {"cur", T::String().attr("xmlattribute")}})
                 .attr("xmlsimplecontent");
  T outer = T::Record({{"n", T::Int()}, {"g", nested}, {"ch", choice}, {"sh", inherited}, {"m", simple}});
  // Assigns the member at a path of member indexes.
  auto put = [](Var& v, std::initializer_list<int> path, const char* text) {
    // Each step down makes a further handle. They are collected so that they can be destroyed
    // after the assignment, the innermost first.
    std::vector<FieldInterface> views;
    FieldInterface cur(v, false);
    for (int i : path) {
      views.push_back(cur.createRecordMember(i));
      cur = views.back();
    }
    EXPECT_TRUE(cur.assignString(text));
    for (auto it = views.rbegin(); it != views.rend(); ++it) it->destroy();
  };
  Var o(outer);
  put(o, {0}, "1");
  put(o, {1, 0}, "2");
  // The selector value 3 picks the third member, b, so a may stay NULL without an error. The
  // optional q of the nested group was left NULL as well and does not appear.
  put(o, {2, 0}, "3");
  put(o, {2, 2}, "x");
  put(o, {3, 0}, "3");
  put(o, {3, 2}, "sq");
  put(o, {4, 0}, "9.5");
  put(o, {4, 1}, "EUR");
  std::string expected =
      std::string("<r xmlns:vxm1=\"urn:s\"") + kXsdXsi +
      "><n>1</n><p>2</p><ch><b>x</b></ch><sh xsi:type=\"vxm1:Square\">sq</sh><m cur=\"EUR\">9.5</m></r>";
  EXPECT_EQ(dom(o, "r"), expected);
  EXPECT_EQ(domExc(o, "r", nullptr, false), stax(o, "r", nullptr));

  // An element member then an attribute member: one element, one pass.
  Var l(line);
  put(l, {0}, "A");
  put(l, {1}, "4");
  // The tree allows an attribute to be added after a child, so the member order does not limit the
  // record to attributes first.
  EXPECT_EQ(dom(l, "line"), "<line id=\"4\"><sku>A</sku></line>");

  struct Row {
    // Nothing is assigned in these rows, so each record is NULL as a whole. The error names the
    // kind of record, and RPC style or a nillable type turns it into a nil element.
    T type;
    std::string expected;
    WSStyle style = Document;
  } rows[] = {
      {line, "ERROR -15598: SequenceOrAll 'r': cannot be null"},
      {line.attr("xmlnillable"), std::string("<r") + kXsdXsi + " xsi:nil=\"true\"></r>"},
      {line, std::string("<r") + kXsdXsi + " xsi:nil=\"true\"></r>", RPC},
      {line.attr("xmloptional"), "null"},
      {choice, "ERROR -15598: Choice 'r': cannot be null"},
      {T::Record({{"a", T::Int()}}).attr("xscomplextype"), "ERROR -15598: ComplexType 'r': cannot be null"},
  };
  for (Row& row : rows) {
    Var v(row.type);
    EXPECT_EQ(dom(v, "r", nullptr, row.style), row.expected);
  }
  // A NULL nested group: its members must all be optional.
  T holder = T::Record({{"x", T::Int()}, {"g", nested}});
  Var h(holder);
  // With x set, the holder itself is not NULL, but its group g is. The group has no element that
  // could be marked nil, and its member p is not optional, so an error remains.
  put(h, {0}, "1");
  EXPECT_EQ(dom(h, "h"), "ERROR -15598: Nested SequenceOrAll 'g': cannot be null");

  // Selector errors; two selectors: the first decides.
  struct Sel {
    // For the choice of three members, 0 and 4 lie outside the record and 1 is the selector
    // itself, so none of them names a value. A selector must also be an integer type, whatever
    // text it holds.
    T type;
    const char* value;
    const char* expected;
  } sels[] = {
      {choice, "0", "ERROR -15598: Choice 'c': invalid value in selector"},
      {choice, "1", "ERROR -15598: Choice 'c': invalid value in selector"},
      {choice, "4", "ERROR -15598: Choice 'c': invalid value in selector"},
      {T::Record({{"k", T::String().attr("xmlselector")}, {"a", T::Int()}}).attr("xmlchoice"), "2",
       "ERROR -15598: Choice 'c': selector must be an Integer or a SmallInt"},
      {T::Record({{"a", T::Int()}}).attr("xmlchoice"), nullptr, "ERROR -15598: Choice 'c': no selector found"},
      {twoSelectors, "2", "<c><a>5</a></c>"},
  };
  for (Sel& sel : sels) {
    // The value 5 goes to member 1, or to member 0 if the record has just one. For a record, ftDim
    // is used as the number of members.
    Var c(sel.type);
    // A non-NULL record: a member holds a value.
    put(c, {sel.type.type()->ftDim > 1 ? 1 : 0}, "5");
    // The selector is set after the value. With 2 the choice falls on member a, which holds 5, and
    // in the type with two selectors k2 stays NULL without effect.
    if (sel.value) put(c, {0}, sel.value);
    EXPECT_EQ(dom(c, "c"), sel.expected) << (sel.value ? sel.value : "-");
  }

  // The endpoint reference: Address inside "return", the host text when
  // the address is NULL, and an unqualified "return" for an RPC parameter.
  T params = T::Record({{"id", T::String()}});
  T epr = T::Record({{"address", T::String()}, {"params", params}}).attr("w3cendpointreference");
  Var e(epr);
  // Only the address is given. The parameter id stays NULL and, being a STRING, is still written
  // as an empty element.
  put(e, {0}, "http://h/s");
  EXPECT_EQ(dom(e, "ep", "urn:e"),
            "<vxm1:ep xmlns:vxm1=\"urn:e\" xmlns:vxm2=\"http://www.w3.org/2005/08/addressing\"><vxm1:return>"
            "<vxm2:Address>http://h/s</vxm2:Address><vxm2:ReferenceParameters><vxm1:id></vxm1:id>"
            "</vxm2:ReferenceParameters></vxm1:return></vxm1:ep>");
  XMLSerializer* s = serializer();
  // The serializer in dom is the same stored object, so the host set here reaches that run and
  // stands in for the NULL address.
  s->setHost(X("http://host/"));
  Var noAddress(epr);
  // No member was assigned, yet the NULL record is neither refused nor marked nil, since the host
  // can supply the address.
  EXPECT_EQ(dom(noAddress, "ep", "urn:e", RPC),
            "<vxm1:ep xmlns:vxm1=\"urn:e\" xmlns:vxm2=\"http://www.w3.org/2005/08/addressing\"><return>"
            "<vxm2:Address>http://host/</vxm2:Address><vxm2:ReferenceParameters><vxm1:id></vxm1:id>"
            "</vxm2:ReferenceParameters></return></vxm1:ep>");
  // The text would stay in the shared serializer, so it is cleared once the check is done.
  s->setHost(nullptr);
}
