// XML library start, error routing and the I/O callbacks: files read through
// file: URLs and escaped names, output directories created without a change
// of directory, the URI policy with network hooks, QBXXMLDEBUG blocks in the
// device log, the XML-security error message and the current-node input.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QbxXmlLib.h"
#include "QbxXmlSecApi.h"
#include "QbxXmlWriter.h"
#include "android_log.h"
#include "nwx_test_util.h"
#include "impl/Qbx_Security.h"
#include "support.h"

namespace {

// Each test of this fixture runs between one library start with default arguments and one end.
// gtest skips the test body when the ASSERT in SetUp fails, but still runs TearDown.
class XmlLib : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1); }
  void TearDown() override {
    // The network permission outlives the call that sets it. Clearing it here keeps a test that
    // stops early on an ASSERT from leaving it on for the next test.
    _qbxXmlLibAllowNetwork(0);
    qbxXmlLibTerminate();
  }
};

// Takes over the document and frees it, so callers can pass a parse result straight in. The name
// is copied into the string before the free. A null document or one without a root gives "", which
// is how the tests below express a failed read.
std::string rootName(xmlDocPtr doc) {
  std::string r = doc && xmlDocGetRootElement(doc) ? reinterpret_cast<const char*>(xmlDocGetRootElement(doc)->name) : "";
  if (doc) xmlFreeDoc(doc);
  return r;
}

TEST(XmlLibStart, CountedStartAndEnd) {
  ASSERT_EQ(qbxXmlLibInitialize("UTF-8", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  // A second start only raises the count. Its character set is not opened, since an unknown name
  // makes a first start fail, as shown further down.
  EXPECT_EQ(qbxXmlLibInitialize("ignored", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  // The shared namespace objects exist only while the library is started; xml is null again after
  // the last end.
  ASSERT_NE(xml, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(xml->prefix), "xml");
  EXPECT_STREQ(reinterpret_cast<const char*>(xmlns->href), reinterpret_cast<const char*>(XML_XML_NAMESPACE));
  EXPECT_EQ(xmlns_unset->prefix, nullptr);
  // Two starts need two ends: the count goes from 2 to 1 here and the library stays up, then to 0
  // with the next call.
  qbxXmlLibTerminate();
  EXPECT_EQ(_qbxXmlLibIsStarted(), 1);
  qbxXmlLibTerminate();
  EXPECT_EQ(_qbxXmlLibIsStarted(), 0);
  EXPECT_EQ(xml, nullptr);
  // A character set without converter: the start fails and says why, the
  // process goes on.
  qbx_androidlog_capture(1);
  // The captured log is emptied first, so the search below can only find what this start writes.
  qbx_androidlog_clear();
  EXPECT_EQ(qbxXmlLibInitialize("NO-SUCH-SET", nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_NE(std::string(qbx_androidlog_captured()).find("ERROR: Unable to open converter NO-SUCH-SET"), std::string::npos);
  qbx_androidlog_capture(0);
  // A failed start is not counted, so no end belongs to it.
  EXPECT_EQ(_qbxXmlLibIsStarted(), 0);
}

// The library ended and started again in one process, as a program may do:
// content ids (random bytes) are drawn between the two, and the security
// layer makes keys after each start.
TEST(XmlLibStart, RestartKeepsRandomAndKeysWorking) {
  // The algorithm fixes the key size: generation gets 0 as its size argument below, and the key
  // still reports the 192 bits of aes192.
  const xmlChar* aes = reinterpret_cast<const xmlChar*>("http://www.w3.org/2001/04/xmlenc#aes192-cbc");
  // Round 0 is the first start, round 1 the restart; the trace adds the round to a failure
  // message.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    QbxXmlCryptoKey* key = qbxXmlNewCryptoKey(aes);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(qbxXmlCryptoKeyGenerateKey(key, 0), 1);
    EXPECT_EQ(qbxXmlCryptoKeyGetSize(key), 192u);
    qbxXmlReleaseCryptoKey(key);
    qbxXmlLibTerminate();
    char id[64];
    // Drawn after the end of the library, so the id must not depend on the library being started.
    EXPECT_EQ(Qbx_GenerateUUID(id, "cid:"), 1);
  }
}

// Both files lie in a fresh directory. The name with a real space can be reached only through its
// escaped form in these cases.
TEST_F(XmlLib, FileUrlsAndEscapedNamesRead) {
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/a b.xml", "<spaced/>");
  qbxtest::writeFile(dir + "/plain.xml", "<plain/>");
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // An empty root stands for a read that must fail. In "bad%2.xml" the percent sign is followed by
  // "2.", which is not a pair of hex digits, and no file has that name either.
  struct Case {
    std::string uri, root;
  } cases[] = {
      {"file://" + dir + "/plain.xml", "plain"},
      {"file:" + dir + "/plain.xml", "plain"},
      {dir + "/a%20b.xml", "spaced"},
      {"file://" + dir + "/a%20b.xml", "spaced"},
      {dir + "/bad%2.xml", ""},
      {dir + "/plain.xml", "plain"},
  };
  // XML_PARSE_NONET also shows that file: URLs are not treated as network access.
  for (const auto& c : cases)
    EXPECT_EQ(rootName(xmlReadFile(c.uri.c_str(), nullptr, XML_PARSE_NONET)), c.root) << c.uri;
  // The working directory belongs to the whole process, so a read must leave it as it was.
  char after[PATH_MAX];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(after, cwd);
}

TEST_F(XmlLib, OutputCreatesDirectoriesWithTheUmaskAndKeepsTheDirectory) {
  std::string dir = qbxtest::tempDir();
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The relative output name below is resolved against this directory, which keeps the created
  // tree inside the temporary one.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // The mask decides the mode checked below: 0777 without 027 is 0750. It holds for the whole
  // process, so the old one is put back right after saving.
  mode_t old = umask(027);
  xmlDocPtr doc = xmlReadMemory("<out/>", 6, "mem.xml", nullptr, 0);
  ASSERT_NE(doc, nullptr);
  // xmlSaveFile gives the number of bytes written, or -1 on failure. Neither "one" nor "one/two"
  // exists yet.
  EXPECT_GT(xmlSaveFile("one/two/out.xml", doc), 0);
  // The leading slash of dir is dropped because the URL prefix already ends in one.
  EXPECT_GT(xmlSaveFile(("file:///" + dir.substr(1) + "/three/abs.xml").c_str(), doc), 0);
  xmlFreeDoc(doc);
  umask(old);
  char after[PATH_MAX];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  // getcwd gives a path without symbolic links, so this comparison needs tempDir to return a
  // resolved path.
  EXPECT_EQ(std::string(after), dir);
  struct stat st {};
  ASSERT_EQ(stat((dir + "/one/two").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  // Error output is merged in and ok is printed only on exit status 0, so exactly "ok" means the
  // file parsed without a message.
  EXPECT_EQ(nwxtest::run("xmllint --noout " + dir + "/one/two/out.xml 2>&1 && echo ok"), "ok\n");
  EXPECT_EQ(nwxtest::run("xmllint --noout " + dir + "/three/abs.xml 2>&1 && echo ok"), "ok\n");
  // Goes back to the starting directory, so that later tests do not run inside the temporary one.
  ASSERT_EQ(chdir(cwd), 0);
}

// Records each URI the open hook is asked for, including those it declines, so an empty list
// proves that the hook was not called.
std::vector<std::string> g_opened;
// The handle is a heap counter holding the read position, starting at 0. A URI without "doc" in it
// is declined with null.
void* hookOpen(const char* uri) {
  g_opened.push_back(uri);
  return std::strstr(uri, "doc") ? reinterpret_cast<void*>(new size_t(0)) : nullptr;
}
// Hands out the rest of the body or the size asked for, whichever is smaller. The body has 6
// bytes, as the terminator is left out: with a size of 4 the calls return 4, then 2, then 0, which
// libxml2 takes as the end of input.
int hookRead(void* h, char* buffer, int size) {
  static const char body[] = "<net/>";
  size_t* pos = static_cast<size_t*>(h);
  int n = static_cast<int>(std::min(sizeof body - 1 - *pos, static_cast<size_t>(size)));
  std::memcpy(buffer, body + *pos, static_cast<size_t>(n));
  *pos += static_cast<size_t>(n);
  return n;
}
// Frees the counter made by hookOpen, so each opened handle must be closed exactly once.
int hookClose(void* h) {
  delete static_cast<size_t*>(h);
  return 0;
}

TEST_F(XmlLib, UriPolicyAndNetworkHooks) {
  struct Kind {
    const char* uri;
    int kind;
  } kinds[] = {{"/abs/x.xml", 1}, {"rel.xml", 1}, {"file:///x", 1}, {"FILE:/x", 1},   {"http://h/doc", 2},
               {"HTTPS://h/doc", 2}, {"tcp://h:1/x", 0}, {"ftp://h/x", 0}, {"jar:file://x", 0}, {nullptr, 0}};
  for (const auto& k : kinds) EXPECT_EQ(_qbxXmlLibClassifyURI(k.uri), k.kind) << (k.uri ? k.uri : "null");
  EXPECT_EQ(qbxXmlLibSetNetworkReader(hookOpen, hookRead, hookClose), 1);
  // The successful network read further down shows that the three hooks set before are still in
  // place.
  EXPECT_EQ(qbxXmlLibSetNetworkReader(nullptr, hookRead, nullptr), 1);  // not all three: nothing replaced
  g_opened.clear();
  // Not allowed by the operation: the hook is never asked.
  EXPECT_EQ(rootName(xmlReadFile("http://127.0.0.1:9/doc", nullptr, 0)), "");
  EXPECT_TRUE(g_opened.empty());
  _qbxXmlLibAllowNetwork(1);
  // The same URL as before, now permitted: the root name comes from the fixed body of hookRead,
  // not from a server.
  EXPECT_EQ(rootName(xmlReadFile("http://127.0.0.1:9/doc", nullptr, 0)), "net");
  EXPECT_EQ(rootName(xmlReadFile("tcp://127.0.0.1:9/doc", nullptr, 0)), "");
  EXPECT_EQ(rootName(xmlReadFile("gopher://127.0.0.1:9/doc", nullptr, 0)), "");
  // Only the http read reached the hook. The tcp and gopher names also contain "doc", so hookOpen
  // would have accepted them had it been asked.
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0], "http://127.0.0.1:9/doc");
  // A DTD behind a network URL is not fetched unless the operation allows it.
  _qbxXmlLibAllowNetwork(0);
  g_opened.clear();
  std::string withDtd = "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/doc.dtd\"><r/>";
  // XML_PARSE_DTDLOAD makes libxml2 ask for the external DTD. Its name contains "doc", so the
  // empty list shows that the request was stopped before the hook rather than declined by it.
  xmlDocPtr d = xmlReadMemory(withDtd.c_str(), static_cast<int>(withDtd.size()), "m.xml", nullptr, XML_PARSE_DTDLOAD);
  EXPECT_TRUE(g_opened.empty());
  xmlFreeDoc(d);
}

// Maps one name to the path given as data and answers null for the others. The path is returned as
// a pointer, so the string behind it must live until the mapping is reset.
const char* mapToFile(void* data, const char* uri) {
  return std::strcmp(uri, "urn:x") == 0 ? static_cast<const char*>(data) : nullptr;
}

// Level and code of each reported error, in order of arrival.
std::vector<std::pair<int, int>> g_errors;
void handler(void*, int level, int code, const char*) { g_errors.push_back({level, code}); }

TEST_F(XmlLib, MappingAndErrorHandler) {
  std::string dir = qbxtest::tempDir();
  std::string file = dir + "/mapped.xml";
  qbxtest::writeFile(file, "<mapped/>");
  _qbxXmlLibSetURIRecovery(mapToFile, const_cast<char*>(file.c_str()));
  EXPECT_EQ(rootName(xmlReadFile("urn:x", nullptr, 0)), "mapped");
  // Reset while the path string is still alive, as the mapping was given only a pointer to it.
  _qbxXmlLibResetURIRecovery();
  g_errors.clear();
  _qbxXmlLibSetErrorFunction(handler, nullptr);
  // The unclosed element is a fatal error, so no document comes back and the handler sees level 3,
  // libxml2's XML_ERR_FATAL.
  EXPECT_EQ(xmlReadMemory("<a>", 3, "m.xml", nullptr, 0), nullptr);
  _qbxXmlLibResetErrorFunction();
  ASSERT_FALSE(g_errors.empty());
  EXPECT_EQ(g_errors[0].first, 3);
  // The last error is kept apart from the handler: it can still be read after the handler is gone,
  // and its line becomes 0 only on reset.
  EXPECT_GT(qbxXmlGetLastErrorLine(), 0);
  qbxXmlResetLastError();
  EXPECT_EQ(qbxXmlGetLastErrorLine(), 0);
}

TEST(XmlLibDebug, QbxXmlDebugWritesErrorBlocks) {
  qbx_androidlog_capture(1);
  // The null entry stands for the variable being unset. Each round sets the environment before it
  // starts the library, so the start sees the new value.
  for (const char* level : {"1", static_cast<const char*>(nullptr)}) {
    if (level)
      setenv("QBXXMLDEBUG", level, 1);
    else
      unsetenv("QBXXMLDEBUG");
    qbx_androidlog_clear();
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(xmlReadMemory("<a>", 3, "m.xml", nullptr, 0), nullptr);
    qbxXmlLibTerminate();
    std::string log = qbx_androidlog_captured();
    if (level) {
      EXPECT_NE(log.find(": XML ERROR (FATAL)\n\tCode:"), std::string::npos) << log;
      EXPECT_NE(log.find("E/QBX:WS:QbxXmlLib.cpp:"), std::string::npos) << log;
    } else {
      // The same parse error must leave the log completely empty when the variable is unset.
      EXPECT_EQ(log, "");
    }
  }
  unsetenv("QBXXMLDEBUG");
  qbx_androidlog_capture(0);
}

TEST(XmlSecErrors, FirstErrorKeptUntilReset) {
  // The message is kept between calls, so the test resets it first and does not depend on what ran
  // before.
  _qbxXmlSecLibResetErrorCallback();
  _qbxXmlSecErrorsCallback("f.c", 1, "fn", nullptr, nullptr, 1, "first detail");
  _qbxXmlSecErrorsCallback("f.c", 2, "fn", nullptr, nullptr, 2, "second");
  std::string first = _qbxXmlSecLibGetLastErrorMsg();
  EXPECT_NE(first.find("first detail"), std::string::npos);
  EXPECT_EQ(first.find("second"), std::string::npos);
  _qbxXmlSecLibResetErrorCallback();
  // The same text that was dropped above is accepted now, which shows that the reset, not the
  // text, made the difference.
  _qbxXmlSecErrorsCallback("f.c", 3, "fn", nullptr, nullptr, 2, "second");
  EXPECT_NE(std::string(_qbxXmlSecLibGetLastErrorMsg()).find("second"), std::string::npos);
  std::string longText(1020, 'm');
  // With 1020 characters there is no room for the 6 of the detail under the limit of 1023, and the
  // text comes back alone. Unlike the callback, this setter replaces a message already held.
  _qbxXmlSecLibSetLastErrorMsg(longText.c_str(), "detail");
  EXPECT_EQ(std::string(_qbxXmlSecLibGetLastErrorMsg()), longText);
  // Here the text is short and the detail too long: the result is cut at 1023 characters. The next
  // call shows the same limit for a long text without detail.
  _qbxXmlSecLibSetLastErrorMsg("short", std::string(2000, 'd').c_str());
  EXPECT_EQ(std::strlen(_qbxXmlSecLibGetLastErrorMsg()), 1023u);
  _qbxXmlSecLibSetLastErrorMsg(std::string(1500, 'x').c_str(), nullptr);
  EXPECT_EQ(std::strlen(_qbxXmlSecLibGetLastErrorMsg()), 1023u);
}

// The current-node input: only the absent URI matches; an open serializes the
// current node, reads hand its bytes out in chunks (the last with its
// terminator), and libxml2 reading through the callbacks gets the node back
// with the namespace its ancestor declared.
TEST_F(XmlLib, CurrentNodeInputReadsTheSerializedNode) {
  // The source is ISO-8859-1 with a single byte for the accented letter, so the two-byte form
  // expected below proves the conversion to UTF-8.
  const char* source =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
      "<r xmlns:p=\"urn:p\"><p:body a=\"1 &amp; 2\">caf\xe9 <i>&lt;x&gt;</i><!--c--></p:body></r>";
  xmlDocPtr doc = xmlReadMemory(source, static_cast<int>(std::strlen(source)), nullptr, nullptr, 0);
  ASSERT_NE(doc, nullptr);
  // There is no white space before p:body, so the first child is the element itself.
  xmlNodePtr body = xmlDocGetRootElement(doc)->children;
  QbxXmlWriter* writer = qbxXmlWriterCreate();
  // Copied into a string before the writer that produced the text is released.
  std::string expected = reinterpret_cast<const char*>(qbxXmlWriterWriteNode(writer, body, "UTF-8"));
  qbxXmlWriterRelease(&writer);
  EXPECT_NE(expected.find("caf\xc3\xa9"), std::string::npos) << expected;

  struct Row {
    const char* uri;
    int matched;
  } rows[] = {{nullptr, 1}, {"", 0}, {"doc.xml", 0}, {"file:///tmp/x.xml", 0}, {"http://127.0.0.1/x", 0}};
  for (const Row& row : rows) EXPECT_EQ(_qbxXmlSecNodeInputMatch(row.uri), row.matched) << (row.uri ? row.uri : "NULL");

  // Without a current node the open fails even for the absent URI; with one, a named URI is still
  // refused.
  _qbxXmlSecSetDOM(nullptr);
  EXPECT_EQ(_qbxXmlSecNodeInputOpen(nullptr), nullptr);
  _qbxXmlSecSetDOM(body);
  EXPECT_EQ(_qbxXmlSecNodeInputOpen("doc.xml"), nullptr);

  void* in = _qbxXmlSecNodeInputOpen(nullptr);
  ASSERT_NE(in, nullptr);
  // Larger than the 7 bytes asked for at a time, so buffer[n] can be inspected for the terminator.
  char buffer[16];
  // A null buffer or a negative size gives -1 and uses up no data: the text gathered below is
  // still complete.
  EXPECT_EQ(_qbxXmlSecNodeInputRead(in, nullptr, 7), -1);
  EXPECT_EQ(_qbxXmlSecNodeInputRead(in, buffer, -1), -1);
  std::string got;
  int n;
  while ((n = _qbxXmlSecNodeInputRead(in, buffer, 7)) > 0) {
    ASSERT_LE(n, 7);
    got.append(buffer, static_cast<size_t>(n));
    // A chunk shorter than asked for is the last one. It has room for the terminator, which is
    // written but not counted in n.
    if (n < 7) {
      EXPECT_EQ(buffer[n], '\0');
    }
  }
  EXPECT_EQ(n, 0);
  // Reading on after the end keeps giving 0.
  EXPECT_EQ(_qbxXmlSecNodeInputRead(in, buffer, 7), 0);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(_qbxXmlSecNodeInputClose(in), 0);
  EXPECT_EQ(_qbxXmlSecNodeInputClose(nullptr), -1);

  // libxml2 parsing straight from the callbacks.
  in = _qbxXmlSecNodeInputOpen(nullptr);
  ASSERT_NE(in, nullptr);
  // xmlReadIO closes the handle through the close callback, so there is no close call for it here.
  xmlDocPtr back = xmlReadIO(_qbxXmlSecNodeInputRead, _qbxXmlSecNodeInputClose, in, nullptr, nullptr, 0);
  ASSERT_NE(back, nullptr);
  xmlNodePtr root = xmlDocGetRootElement(back);
  ASSERT_NE(root->ns, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href), "urn:p");
  // The content joins the text below the element and leaves the comment out, with the character
  // references resolved. The string is the caller's to free.
  xmlChar* text = xmlNodeGetContent(root);
  EXPECT_STREQ(reinterpret_cast<const char*>(text), "caf\xc3\xa9 <x>");
  xmlFree(text);
  xmlFreeDoc(back);
  // The current node points into doc, so it is cleared before doc is freed.
  _qbxXmlSecSetDOM(nullptr);
  xmlFreeDoc(doc);
}

}  // namespace
