// SOAP messages of the DOM road: envelopes built and parsed (Header/Body
// order, foreign namespaces, root selection), and every fault layout checked
// by Python's xml.etree and against local SOAP 1.1/1.2 envelope schemas with
// xmllint.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QbxXml.h"
#include "soap/WSSoapMessage.h"
#include "webservice/WSServerEngines.h"
#include "../xml_fixture.h"

using namespace webservice;
using xmltest::S;
using xmltest::X;

namespace {

// Both URIs also stand as keys in the script's table below; a URI that differs there would be
// printed in full instead of as S11 or S12, and the expected outlines would no longer match.
const char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kSoap12[] = "http://www.w3.org/2003/05/soap-envelope";

// Prints each element as "<indent>{ns}name[attr=value ...]=text", the
// namespace URIs shortened to S11, S12, WSA, XML; then the namespaces the
// QName texts of faultcode/Value resolve to, checked by resolving their
// prefixes against the declarations in scope.
const char kOutline[] = R"PY(
import sys, xml.etree.ElementTree as ET
short = {'http://schemas.xmlsoap.org/soap/envelope/': 'S11', 'http://www.w3.org/2003/05/soap-envelope': 'S12',
         'http://www.w3.org/2005/08/addressing': 'WSA', 'http://www.w3.org/XML/1998/namespace': 'XML'}
def name(n):
    if n.startswith('{'):
        ns, local = n[1:].split('}')
        return '{%s}%s' % (short.get(ns, ns), local)
    return n
def walk(e, depth, inherited):
    ns = dict(inherited); ns.update(scopes.get(e, {}))
    attrs = ''.join(' %s=%s' % (name(k), v) for k, v in sorted(e.attrib.items()))
    text = (e.text or '').strip()
    line = '  ' * depth + name(e.tag) + ('[' + attrs.strip() + ']' if attrs else '') + ('=' + text if text else '')
    if ':' in text and e.tag.split('}')[-1] in ('faultcode', 'Value'):
        p = text.split(':')[0]
        line += ' -> ' + short.get(ns.get(p, '?'), ns.get(p, '?'))
    print(line)
    for c in e: walk(c, depth + 1, ns)
for i, path in enumerate(sys.argv[1:]):
    if i: print('----')
    scopes = {}
    pending = {}
    root = None
    for ev, obj in ET.iterparse(path, events=('start-ns', 'start')):
        if ev == 'start-ns':
            pending[obj[0]] = obj[1]
        else:
            scopes[obj] = dict(pending); pending = {}
            root = root if root is not None else obj
    walk(root, 0, {})
)PY";

// Checks go through files: save() writes the libxml2 tree to disk, then python3 or xmllint reads
// it back, so a message is judged by independent parsers. Both tools have to be on the path. The
// expected outlines are exact, including the two spaces per depth and the closing newline.
struct SoapMessageTest : xmltest::XmlFixture {
  // The outline of the message's document by Python, and whether xmllint
  // accepts it against the version's envelope schema.
  std::string outline(WSSoapMessage* m) {
    // Saves the message anew on each call, so the outline shows the tree as it stands now; after
    // addHeader() or addDetail() call it again.
    return outlines({save(m)})[0];
  }
  // The schema follows the message's own version field, not what the test asked for.
  bool valid(WSSoapMessage* m) { return validAll(m->version, {save(m)}); }
  // One xmllint run for several saved messages of one version.
  bool validAll(int version, const std::vector<std::string>& paths) {
    // Any version other than SOAP11 selects the 1.2 schema, so callers pass just the two real
    // versions.
    std::string xsd = std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/" +
                      (version == SOAP11 ? "soap11-envelope.xsd" : "soap12-envelope.xsd");
    std::string cmd = "xmllint --nonet --noout --schema '" + xsd + "'";
    for (auto& p : paths) cmd += " '" + p + "'";
    // xmllint writes its verdicts to stderr, hence the redirection; without it the search below
    // would find nothing.
    std::string out = nwxtest::run(cmd + " 2>&1");
    // One "fails to validate" among several files rejects the whole batch. The second condition
    // rejects output with no verdict at all, for example when xmllint is not installed or the
    // schema does not compile.
    bool ok = out.find(" fails to validate") == std::string::npos && out.find("validates") != std::string::npos;
    if (!ok) ADD_FAILURE() << out;
    return ok;
  }
  // One Python run for several saved messages: their outlines in order.
  std::vector<std::string> outlines(const std::vector<std::string>& paths) {
    std::string cmd = "python3 '" + file("outline.py", kOutline) + "'";
    for (auto& p : paths) cmd += " '" + p + "'";
    // Matches the line the script prints before each file but the first, so N files give N pieces.
    // Errors of Python are merged in and show up in the failed comparison.
    std::string all = nwxtest::run(cmd + " 2>&1"), sep = "----\n";
    std::vector<std::string> out;
    // Cuts at each separator; the piece after the last one ends the loop. "A\n----\nB\n" gives
    // "A\n" (separator found at 2, next start at 7) and then "B\n".
    for (size_t at = 0;;) {
      size_t next = all.find(sep, at);
      out.push_back(all.substr(at, next == std::string::npos ? std::string::npos : next - at));
      if (next == std::string::npos) break;
      at = next + sep.size();
    }
    return out;
  }
  std::string save(WSSoapMessage* m) {
    // The counter gives each save its own file name, so messages saved earlier are still there
    // when one run checks them all. The cast works because libxml2's document and node structures
    // begin with the same fields.
    return file("m" + std::to_string(++saved) + ".xml", write(reinterpret_cast<xmlNodePtr>(m->document)));
  }
  std::unique_ptr<WSSoapMessage> parsed(WSVersion v, const std::string& text) {
    // A null from Parse becomes an empty pointer, which is what the rejected cases test for.
    return std::unique_ptr<WSSoapMessage>(WSSoapMessage::Parse(v, parse(text), true));
  }
  int saved = 0;
};

// Binds prefix e to the given namespace, so children written as e:Body belong to the envelope's
// version, while an unprefixed child such as <x/> is in no namespace.
std::string env(const char* ns, const std::string& children) {
  return std::string("<e:Envelope xmlns:e='") + ns + "'>" + children + "</e:Envelope>";
}

}  // namespace

TEST_F(SoapMessageTest, ParseChecksEnvelopeChildren) {
  struct {
    const char* label;
    int version;
    std::string text;
    bool ok;
  } cases[] = {
      {"lone body", 1, env(kSoap11, "<e:Body/>"), true},
      {"header then body", 2, env(kSoap12, "<e:Header/><e:Body/>"), true},
      {"body then header", 1, env(kSoap11, "<e:Body/><e:Header/>"), false},
      {"three children", 1, env(kSoap11, "<e:Header/><e:Body/><x/>"), false},
      {"two bodies", 1, env(kSoap11, "<e:Body/><e:Body/>"), false},
      {"other element only", 1, env(kSoap11, "<x/>"), false},
      {"body of the other version", 1, env(kSoap11, std::string("<b:Body xmlns:b='") + kSoap12 + "'/>"), false},
      {"envelope of the other version", 2, env(kSoap11, "<e:Body/>"), false},
      {"foreign root", 1, "<Envelope><Body/></Envelope>", false},
  };
  // The cases share one expectation, so the label is what tells a failing row from the others.
  for (auto& c : cases) {
    auto m = parsed(static_cast<WSVersion>(c.version), c.text);
    EXPECT_EQ(m != nullptr, c.ok) << c.label;
  }
  // A missing document and a version number outside the two known ones give null too, the second
  // even though the envelope itself is well formed.
  EXPECT_EQ(WSSoapMessage::Parse(SOAP11, nullptr, true), nullptr);
  EXPECT_EQ(WSSoapMessage::Parse(static_cast<WSVersion>(3), parse(env(kSoap11, "<e:Body/>")), true), nullptr);
}

TEST_F(SoapMessageTest, ParseFindsTheRequestElement) {
  const std::string enc = " xmlns:enc='http://schemas.xmlsoap.org/soap/encoding/'";
  // In the SOAP encoding root='0' says an element is not the root of the message, so the first
  // child is passed over and b is the request.
  auto m = parsed(SOAP11, env(kSoap11, "<e:Body" + enc + "><a enc:root='0'/><b/></e:Body>"));
  ASSERT_TRUE(m && m->messageNode);
  EXPECT_EQ(S(m->messageNode->name), "b");
  // The value '2' is not a legal flag: the message is still returned, but without a request
  // element. Callers therefore have to test messageNode apart from the message pointer.
  m = parsed(SOAP11, env(kSoap11, "<e:Body" + enc + "><a enc:root='2'/><b/></e:Body>"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->messageNode, nullptr);
  // The blank before <op/> is a text node that must be skipped; with no root attribute the first
  // element wins, not the last.
  m = parsed(SOAP12, env(kSoap12, "<e:Header/><e:Body> <op/><other/></e:Body>"));
  ASSERT_TRUE(m && m->messageNode && m->header);
  EXPECT_EQ(S(m->messageNode->name), "op");
}

TEST_F(SoapMessageTest, CreateAndHeaderBeforeBody) {
  EXPECT_EQ(WSSoapMessage::Create(static_cast<WSVersion>(0)), nullptr);
  std::unique_ptr<WSSoapMessage> m(WSSoapMessage::Create(SOAP12));
  // Create has already made the Body, so the header must be inserted in front of it, not appended.
  // The second call must leave a single Header, which the exact outline proves.
  m->addHeader();
  m->addHeader();
  EXPECT_EQ(outline(m.get()), "{S12}Envelope\n  {S12}Header\n  {S12}Body\n");
  EXPECT_TRUE(valid(m.get()));
}

TEST_F(SoapMessageTest, ServerFaultLayouts) {
  // The error number selects the code: -22 gives MustUnderstand and -1 the general server code,
  // Server in 1.1 and Receiver in 1.2. The WS-Addressing errors differ by version: 1.1 puts the
  // wsa name straight into faultcode (-26), while 1.2 keeps Receiver and adds the wsa name as a
  // Subcode (-27, -28).
  struct {
    int version, error;
    const char* actor;
    std::string outline;
  } cases[] = {
      {1, -1, nullptr,
       "{S11}Envelope\n  {S11}Body\n    {S11}Fault\n      faultcode=SOAP-ENV:Server -> S11\n"
       "      faultstring=boom <&>\n"},
      {1, -22, "urn:actor",
       "{S11}Envelope\n  {S11}Body\n    {S11}Fault\n      faultcode=SOAP-ENV:MustUnderstand -> S11\n"
       "      faultstring=boom <&>\n      faultactor=urn:actor\n"},
      {1, -26, nullptr,
       "{S11}Envelope\n  {S11}Body\n    {S11}Fault\n      faultcode=wsa:InvalidAddressingHeader -> WSA\n"
       "      faultstring=boom <&>\n"},
      {2, -1, nullptr,
       "{S12}Envelope\n  {S12}Body\n    {S12}Fault\n      {S12}Code\n        {S12}Value=SOAP-ENV:Receiver -> S12\n"
       "      {S12}Reason\n        {S12}Text[{XML}lang=en-US]=boom <&>\n"},
      {2, -22, nullptr,
       "{S12}Envelope\n  {S12}Body\n    {S12}Fault\n      {S12}Code\n"
       "        {S12}Value=SOAP-ENV:MustUnderstand -> S12\n"
       "      {S12}Reason\n        {S12}Text[{XML}lang=en-US]=boom <&>\n"},
      {2, -27, "urn:actor",
       "{S12}Envelope\n  {S12}Body\n    {S12}Fault\n      {S12}Code\n        {S12}Value=SOAP-ENV:Receiver -> S12\n"
       "        {S12}Subcode\n          {S12}Value=wsa:AddressingHeaderRequired -> WSA\n"
       "      {S12}Reason\n        {S12}Text[{XML}lang=en-US]=boom <&>\n      {S12}Role=urn:actor\n"},
      {2, -28, nullptr,
       "{S12}Envelope\n  {S12}Body\n    {S12}Fault\n      {S12}Code\n        {S12}Value=SOAP-ENV:Receiver -> S12\n"
       "        {S12}Subcode\n          {S12}Value=wsa:ActionMismatch -> WSA\n"
       "      {S12}Reason\n        {S12}Text[{XML}lang=en-US]=boom <&>\n"},
  };
  // Holds markup characters on purpose: they have to be escaped in the file so that ElementTree
  // reads back the same text.
  unsigned char text[] = "boom <&>";
  // Indexed by version number, 1 or 2; slot 0 stays empty. Messages are collected first so that
  // one Python run and one xmllint run per version check them all.
  std::vector<std::string> paths, byVersion[3];
  for (auto& c : cases) {
    WSError e;
    e._error = c.error;
    e.setMessage(text);
    std::unique_ptr<WSSoapMessage> m(
        WSSoapMessage::CreateServerFault(static_cast<WSVersion>(c.version), e, c.actor ? X(c.actor) : nullptr));
    ASSERT_TRUE(m);
    EXPECT_EQ(S(m->messageNode->name), "Fault");
    paths.push_back(save(m.get()));
    byVersion[c.version].push_back(paths.back());
  }
  std::vector<std::string> got = outlines(paths);
  // Stops here on a wrong count, since the loop below indexes got by the number of paths.
  ASSERT_EQ(got.size(), paths.size());
  for (size_t i = 0; i < paths.size(); i++)
    EXPECT_EQ(got[i], cases[i].outline) << cases[i].version << " " << cases[i].error;
  EXPECT_TRUE(validAll(SOAP11, byVersion[1]));
  EXPECT_TRUE(validAll(SOAP12, byVersion[2]));
  // The cast picks the overload that takes plain text; a null text yields no message.
  EXPECT_EQ(WSSoapMessage::CreateServerFault(SOAP11, static_cast<const char*>(nullptr), nullptr), nullptr);
  std::unique_ptr<WSSoapMessage> m(WSSoapMessage::CreateServerFault(SOAP12, "plain", nullptr));
  EXPECT_NE(outline(m.get()).find("Text[{XML}lang=en-US]=plain"), std::string::npos);
}

TEST_F(SoapMessageTest, VersionMismatchAndUpgrade) {
  // The third argument is the version to advertise in the Upgrade header, apart from the version
  // the fault is written in.
  std::unique_ptr<WSSoapMessage> m(WSSoapMessage::CreateVersionMismatchFault(SOAP12, nullptr, SOAP11));
  EXPECT_EQ(outline(m.get()),
            std::string("{S12}Envelope\n  {S12}Header\n    {S12}Upgrade\n      {S12}SupportedEnvelope[qname=ns:Envelope]\n"
                        "  {S12}Body\n    {S12}Fault\n      {S12}Code\n        {S12}Value=SOAP-ENV:VersionMismatch -> S12\n"
                        "      {S12}Reason\n        {S12}Text[{XML}lang=en-US]=Version Mismatch\n"));
  EXPECT_TRUE(valid(m.get()));
  // The qname prefix names the supported envelope.
  xmlNode* supported = m->header->children->children;
  // The script resolves prefixes just in faultcode and Value texts, so the one inside the qname
  // attribute is looked up here.
  EXPECT_EQ(S(xmlSearchNs(m->document, supported, X("ns"))->href), kSoap11);
  m.reset(WSSoapMessage::CreateVersionMismatchFault(SOAP12, nullptr, SOAP12));
  EXPECT_EQ(S(xmlSearchNs(m->document, m->header->children->children, X("ns"))->href), kSoap12);
  // 3 names no envelope version, so there is nothing to advertise and the header is left out
  // altogether.
  m.reset(WSSoapMessage::CreateVersionMismatchFault(SOAP12, nullptr, 3));
  EXPECT_EQ(m->header, nullptr);
  m.reset(WSSoapMessage::CreateVersionMismatchFault(SOAP11, X("urn:a"), 3));
  EXPECT_EQ(outline(m.get()),
            "{S11}Envelope\n  {S11}Body\n    {S11}Fault\n      faultcode=SOAP-ENV:VersionMismatch -> S11\n"
            "      faultstring=Version Mismatch\n      faultactor=urn:a\n");
  EXPECT_TRUE(valid(m.get()));
}

TEST_F(SoapMessageTest, ProgramFaultsAndDetail) {
  // The code's namespace is not yet bound in the envelope, so the fault declares it under the
  // prefix err.
  std::unique_ptr<WSSoapMessage> m(WSSoapMessage::CreateFault(SOAP11, "Broken", "urn:app", "It broke", nullptr));
  ASSERT_TRUE(m);
  EXPECT_EQ(outline(m.get()),
            "{S11}Envelope\n  {S11}Body\n    {S11}Fault\n      faultcode=err:Broken -> urn:app\n"
            "      faultstring=It broke\n");
  // Created in the message's own document because addDetail links the node into that tree; after a
  // true result the message owns it and the test does not free it.
  xmlNode* info = xmlNewDocNode(m->document, nullptr, X("info"), X("x"));
  EXPECT_TRUE(m->addDetail(info));
  EXPECT_NE(outline(m.get()).find("      detail\n        info=x\n"), std::string::npos);
  EXPECT_TRUE(valid(m.get()));
  // A namespace already bound (the envelope's) keeps its prefix.
  m.reset(WSSoapMessage::CreateFault(SOAP12, "Sender", kSoap12, "bad input", X("urn:r")));
  EXPECT_EQ(outline(m.get()),
            "{S12}Envelope\n  {S12}Body\n    {S12}Fault\n      {S12}Code\n        {S12}Value=SOAP-ENV:Sender -> S12\n"
            "      {S12}Reason\n        {S12}Text[{XML}lang=en-US]=bad input\n      {S12}Role=urn:r\n");
  EXPECT_TRUE(m->addDetail(xmlNewDocNode(m->document, nullptr, X("why"), nullptr)));
  EXPECT_TRUE(valid(m.get()));
  // Code, namespace and description are each required, as is a known version; the last argument,
  // the actor, may be null as in all four calls.
  for (auto bad : {WSSoapMessage::CreateFault(SOAP11, nullptr, "urn:a", "d", nullptr),
                   WSSoapMessage::CreateFault(SOAP11, "c", nullptr, "d", nullptr),
                   WSSoapMessage::CreateFault(SOAP11, "c", "urn:a", nullptr, nullptr),
                   WSSoapMessage::CreateFault(static_cast<WSVersion>(4), "c", "urn:a", "d", nullptr)})
    EXPECT_EQ(bad, nullptr);
  // Not a fault: nothing added.
  std::unique_ptr<WSSoapMessage> plain(WSSoapMessage::Create(SOAP11));
  xmlNode* node = xmlNewDocNode(plain->document, nullptr, X("d"), nullptr);
  // On false the node was not taken over, so the caller still owns it and frees it below.
  EXPECT_FALSE(plain->addDetail(node));
  xmlFreeNode(node);
  EXPECT_EQ(outline(plain.get()), "{S11}Envelope\n  {S11}Body\n");
}

TEST(SoapVersionName, OnlyExactNames) {
  // The near misses check that the whole string is compared: "1.10" begins with a valid name and "
  // 1.1" ends with one, yet both give 0, as do empty and null.
  struct {
    const char* name;
    int version;
  } cases[] = {{"1.1", 1}, {"1.2", 2}, {"1.10", 0}, {"2", 0}, {"", 0}, {nullptr, 0}, {" 1.1", 0}};
  // A null name is replaced in the failure text because a null char pointer must not be streamed.
  for (auto& c : cases) EXPECT_EQ(WSSoapMessage::GetVersionFromSOAPName(c.name), c.version) << (c.name ? c.name : "-");
}
