// String buffers, tokenizers, type information, the message server and the
// environment, key and variable built-ins, called as the interpreter calls them:
// receiver pushed first, arguments after, results read from the stack.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "myArray.h"
#include "myConfig.h"
#include "myConv.h"
#include "myDom.h"
#include "om/om.h"
#include "myPCode.h"
#include "myStack.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "myVector.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "recorders.h"
#include "support.h"

namespace {

// Every test drives the built-ins through the VM stack: push() supplies the operands, pop() takes
// one result as text, and raised() reports the exception statuses recorded so far. TearDown
// requires a stack depth of 0, so a test must pop every result that a built-in leaves behind, even
// one it does not care about.
class ClassBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    qbxlib_init(1);
    myStack_init();
    qbxtest::installExceptionRecorder();
    // As the base package does at machine start.
    for (const MyClass* c : {&StringBuffer__myClass, &StringTokenizer__myClass})
      if (!vm_lookupClass(c->name)) vm_registerClass(c);
    om_vmInit();
  }
  void TearDown() override {
    qbxtest::uninstallRecorders();
    EXPECT_EQ(mystack_depth(), 0);
  }
  // Reading drains the recorder: the statuses are copied out in the order raised and the list is
  // cleared, so a second call in the same test reports only what was raised after the first.
  static std::vector<int> raised() {
    std::vector<int> out;
    for (auto& e : qbxtest::raisedExceptions()) out.push_back(e.status);
    qbxtest::raisedExceptions().clear();
    return out;
  }
  // The result on the top as text; "<null>" for NULL.
  static std::string pop() {
    // NULL has to be tested before the conversion, because an empty string and NULL are different
    // results here: the first comes back as "", the second as "<null>". The text is copied with
    // its stored length, so the returned string no longer depends on the stack cell.
    Field* f;
    qbx_popFieldP(&f);
    if (field_is_null(f)) return "<null>";
    MyString* s = field_to_string(f);
    return std::string(s->chars, (size_t)s->len);
  }
  // A nullptr pushes the NULL string, while "" goes through mystr_create like any other text. The
  // case tables use nullptr wherever they mean a NULL argument.
  static void push(const char* text) {
    if (text)
      qbx_pushMyStringP(mystr_create(text));
    else
      qbx_pushMyStringP(mystr_createQbxNull());
  }
};

// ---- base.StringBuffer ---------------------------------------------------------

struct Buffer {
  StringBuffer* b;
  // The creating built-in leaves the new object on the stack. Popping it takes it off the stack,
  // so the retain is what keeps it usable for the life of this struct; the destructor's release is
  // its counterpart.
  explicit Buffer(const char* text) {
    StringBuffer_C_create(0);
    MyObject* o;
    qbx_popObjectP(&o);
    b = reinterpret_cast<StringBuffer*>(o);
    myobj_retain(b);
    mystrb_setS(b, text);
  }
  ~Buffer() { myobj_release(b); }
  std::string text() const { return std::string(b->str, (size_t)b->len); }
};

// Edits from one starting text; the argument pushes come after the receiver.
TEST_F(ClassBuiltins, StringBufferEditsInPlace) {
  using Push = std::function<void()>;
  // str and num return closures instead of pushing at once. The table is built before any receiver
  // is on the stack, so the pushes have to wait until the loop has pushed the buffer; otherwise
  // the arguments would lie below their receiver.
  auto str = [](const char* t) { return [t] { push(t); }; };
  auto num = [](int n) { return [n] { qbx_pushInt(n); }; };
  // Positions count from 1. In "abc", insertAt 3 puts the text before "c", while 0 and 4 lie
  // outside and change nothing. replaceAt takes start, length and text: 2, 1, "XY" swaps "b" and
  // gives "aXYc". The last number of replace limits the replacements: 2 turns "aaa" into "bba", 0
  // replaces all, and -1 none. Inserted text is not searched again, so "a" to "aa" ends at six
  // letters.
  struct Case {
    const char* start;
    int (*method)(int);
    std::vector<Push> args;
    const char* after;
  } cases[] = {
      {"abc", StringBuffer_insertAt, {num(1), str("x")}, "xabc"},
      {"abc", StringBuffer_insertAt, {num(3), str("x")}, "abxc"},
      {"abc", StringBuffer_insertAt, {num(4), str("x")}, "abc"},
      {"abc", StringBuffer_insertAt, {num(0), str("x")}, "abc"},
      {"", StringBuffer_insertAt, {num(1), str("x")}, ""},
      {"abc", StringBuffer_replaceAt, {num(2), num(1), str("XY")}, "aXYc"},
      {"abc", StringBuffer_replaceAt, {num(1), num(0), str("x")}, "abc"},
      {"abc", StringBuffer_replaceAt, {num(2), num(0), str("x")}, "axbc"},
      {"abc", StringBuffer_replaceAt, {num(2), num(5), str("x")}, "abc"},
      {"abc", StringBuffer_replaceAt, {num(1), num(3), str(nullptr)}, ""},
      {"aaa", StringBuffer_replace, {str("a"), str("b"), num(2)}, "bba"},
      {"aaa", StringBuffer_replace, {str("a"), str("aa"), num(0)}, "aaaaaa"},
      {"aaa", StringBuffer_replace, {str("a"), str("b"), num(-1)}, "aaa"},
      {"aaa", StringBuffer_replace, {str(nullptr), str("z"), num(0)}, "aaaz"},
      {"abab", StringBuffer_replace, {str("ab"), str(nullptr), num(0)}, ""},
      {"x\ty", StringBuffer_expandTabs, {}, "x       y"},
      {"  a b  ", StringBuffer_trim, {}, "a b"},
      {"  a b  ", StringBuffer_trimLeft, {}, "a b  "},
      {"  a b  ", StringBuffer_trimRight, {}, "  a b"},
      {"\t a\n", StringBuffer_trimWhiteSpace, {}, "a"},
      {"\t a\n", StringBuffer_trim, {}, "\t a\n"},
      {"AbC", StringBuffer_toLowerCase, {}, "abc"},
      {"AbC", StringBuffer_toUpperCase, {}, "ABC"},
      {"abc", StringBuffer_append, {str(nullptr)}, "abc"},
      {"abc", StringBuffer_append, {str("de")}, "abcde"},
      {"abc", StringBuffer_clear, {}, ""},
  };
  for (const Case& c : cases) {
    Buffer b(c.start);
    qbx_pushObj(b.b);
    for (auto& a : c.args) a();
    // The count passed to a built-in includes the receiver, so insertAt with two arguments is
    // called with 3. A return of 0 says that no result was left on the stack, which is why the
    // text is read from the buffer itself.
    EXPECT_EQ(c.method(1 + (int)c.args.size()), 0);
    EXPECT_EQ(b.text(), c.after) << c.start << " -> " << c.after;
  }
  EXPECT_TRUE(raised().empty());
}

TEST_F(ClassBuiltins, StringBufferQueries) {
  Buffer b("abc");
  // Unlike the edits, each query must return 1, meaning one result on the stack, which pop()
  // removes at once so that calls can follow each other freely.
  auto ask = [&](int (*method)(int), std::vector<std::function<void()>> args) {
    qbx_pushObj(b.b);
    for (auto& a : args) a();
    EXPECT_EQ(method(1 + (int)args.size()), 1);
    return pop();
  };
  auto s = [](const char* t) { return [t] { push(t); }; };
  auto n = [](int v) { return [v] { qbx_pushInt(v); }; };
  // The second argument is the position where the search starts, and the answer still counts from
  // the start of the text: "c" is found at 3. Position 4 is past the end of "abc" and gives 0, the
  // same as not found.
  EXPECT_EQ(ask(StringBuffer_getIndexOf, {s("c"), n(1)}), "3");
  EXPECT_EQ(ask(StringBuffer_getIndexOf, {s("c"), n(4)}), "0");
  EXPECT_EQ(ask(StringBuffer_getIndexOf, {s(nullptr), n(1)}), "4");  // the empty text at the end
  EXPECT_EQ(ask(StringBuffer_getIndexOf, {s(nullptr), n(4)}), "0");
  // Both arguments are positions and the end is included, so 2 and 3 select "bc". An end before
  // the start, or one beyond the length, gives NULL rather than a shortened text.
  EXPECT_EQ(ask(StringBuffer_subString, {n(2), n(3)}), "bc");
  EXPECT_EQ(ask(StringBuffer_subString, {n(3), n(2)}), "<null>");
  EXPECT_EQ(ask(StringBuffer_subString, {n(2), n(4)}), "<null>");
  EXPECT_EQ(ask(StringBuffer_getCharAt, {n(3)}), "c");
  EXPECT_EQ(ask(StringBuffer_getCharAt, {n(4)}), "<null>");
  EXPECT_EQ(ask(StringBuffer_equals, {s("abc")}), "1");
  EXPECT_EQ(ask(StringBuffer_equals, {s("ABC")}), "0");
  EXPECT_EQ(ask(StringBuffer_equalsIgnoreCase, {s("ABC")}), "1");
  EXPECT_EQ(ask(StringBuffer_getLength, {}), "3");
  // An empty buffer equals a NULL argument, yet its own toString gives a string that is not NULL.
  // The two are interchangeable in comparison but not as results.
  Buffer empty("");
  qbx_pushObj(empty.b);
  push(nullptr);
  StringBuffer_equals(2);
  EXPECT_EQ(pop(), "1");
  qbx_pushObj(empty.b);
  StringBuffer_toString(1);
  Field* f;
  qbx_popFieldP(&f);
  EXPECT_FALSE(field_is_null(f));  // the blank string, not NULL
  // A variable holding no buffer: -8083, and NULL for a value-returning method.
  qbx_pushNull();
  StringBuffer_getLength(1);
  EXPECT_EQ(pop(), "<null>");
  qbx_pushNull();
  push("x");
  StringBuffer_append(2);
  // Only getLength leaves a NULL to pop; append has no result, so nothing is popped after it. Both
  // calls record the same status, one entry for each.
  EXPECT_EQ(raised(), (std::vector<int>{-8083, -8083}));
}

// ---- base.StringTokenizer ------------------------------------------------------

int vmtestPopInt() {
  int v = 0;
  qbx_popInt(&v);
  return v;
}

std::vector<std::string> tokens(const char* text, const char* delimiters, const char* escape, int withNulls,
                                int* counted) {
  // A negative withNulls selects the two-argument create, where escape is ignored; 0 or 1 goes to
  // createExt with all four arguments. Both leave the tokenizer on the stack.
  if (withNulls < 0) {
    qbx_pushMyStringP(text ? mystr_create(text) : mystr_createQbxNull());
    qbx_pushMyStringP(delimiters ? mystr_create(delimiters) : mystr_createQbxNull());
    StringTokenizer_C_create(2);
  } else {
    qbx_pushMyStringP(text ? mystr_create(text) : mystr_createQbxNull());
    qbx_pushMyStringP(delimiters ? mystr_create(delimiters) : mystr_createQbxNull());
    qbx_pushMyStringP(escape ? mystr_create(escape) : mystr_createQbxNull());
    qbx_pushInt(withNulls);
    StringTokenizer_C_createExt(4);
  }
  MyObject* t;
  qbx_popObjectP(&t);
  // The tokenizer is pushed again for every call below and keeps its position between them, so it
  // needs a hold of its own until the loop is done.
  myobj_retain(t);
  qbx_pushObj(t);
  // Counting comes before the first nextToken, so the number covers the whole text. The loop then
  // has to deliver just as many tokens, which also shows that counting does not use any up.
  StringTokenizer_countTokens(1);
  *counted = vmtestPopInt();
  std::vector<std::string> out;
  for (;;) {
    qbx_pushObj(t);
    StringTokenizer_hasMoreTokens(1);
    int more = vmtestPopInt();
    qbx_pushObj(t);
    StringTokenizer_nextToken(1);
    Field* f;
    qbx_popFieldP(&f);
    // NULL marks the end, while an empty token arrives as a string of length 0 and is collected.
    // hasMoreTokens was asked just before, and its answer has to agree: 0 with the final NULL, 1
    // with each token.
    if (field_is_null(f)) {
      EXPECT_EQ(more, 0);
      break;
    }
    EXPECT_EQ(more, 1);
    MyString* s = field_to_string(f);
    out.emplace_back(s->chars, (size_t)s->len);
  }
  myobj_release(t);
  return out;
}

TEST_F(ClassBuiltins, StringTokenizerVectors) {
  using V = std::vector<std::string>;
  // Each character of delimiters separates by itself, so " ;" splits "a b;c" in three. An escape
  // makes the next character ordinary and is dropped: an escaped comma stays inside its token, a
  // doubled backslash leaves one, and a lone escape at the end vanishes. Empty text gives no token
  // even when empty tokens are wanted.
  struct Case {
    const char* text;
    const char* delimiters;
    const char* escape;
    int withNulls;  // -1: create() without escape and empty tokens
    V want;
  } cases[] = {
      {"a,,b", ",", nullptr, -1, V{"a", "b"}},
      {"a,,b", ",", nullptr, 1, V{"a", "", "b"}},
      {",a,", ",", nullptr, 1, V{"", "a", ""}},
      {",a,", ",", nullptr, 0, V{"a"}},
      {"a\\,b,c", ",", "\\", 0, V{"a,b", "c"}},
      {"a\\\\,b\\", ",", "\\", 0, V{"a\\", "b"}},
      {"a b;c", " ;", nullptr, -1, V{"a", "b", "c"}},
      {"", ",", nullptr, 1, V{}},
      {nullptr, ",", nullptr, -1, V{}},
      {"abc", "", nullptr, -1, V{}},
  };
  for (const Case& c : cases) {
    int counted = -1;
    EXPECT_EQ(tokens(c.text, c.delimiters, c.escape, c.withNulls, &counted), c.want) << (c.text ? c.text : "NULL");
    EXPECT_EQ(counted, (int)c.want.size()) << (c.text ? c.text : "NULL");
  }
}

// ---- base.TypeInfo -------------------------------------------------------------

FieldMember tiMembers[] = {{8, &FT_int, const_cast<char*>("a")}, {12, nullptr, const_cast<char*>("b")}};
// The size given here is provisional. Member b follows the four-byte integer at offset 12 and gets
// its type only in the test, which then sets the record's real size.
FieldType tiRecord{T_Struct, 16, 2, nullptr, tiMembers, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
FieldType tiStrings{T_DArray, 8, 0, &FT_String, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Attributes are written in the order they are linked, so a comparison with this text checks their
// order as well as their names and values.
std::string attrs(DomNode* n) {
  std::string out = n->tagName->chars;
  for (DomAttribute* a = n->firstAttr; a; a = a->next) out += std::string(" ") + a->name->chars + "=" + a->value->chars;
  return out;
}

// The root built for f, held until release() (the stack cell's hold ends with the next push).
std::vector<DomNode*> g_held;
// Each call builds a new tree for the field's present contents; a tree made earlier does not
// follow later changes. Nodes stay in g_held until release(), so several roots can be compared in
// one test.
DomNode* create(Field* f) {
  qbx_pushRef(f);
  TypeInfo_C_create(1);
  DomNode* n;
  qbx_popDomNodeP(&n);
  mydom_nodeRetain(n);
  g_held.push_back(n);
  return n;
}
void release() {
  for (DomNode* n : g_held) mydom_nodeRelease(n);
  g_held.clear();
}

TEST_F(ClassBuiltins, TypeInfoTrees) {
  FieldType* char3 = fieldtypeByName("CHAR(3)");
  ASSERT_NE(char3, nullptr);
  // CHAR(3) is looked up by name at run time, so the static member table can be completed only
  // now. Type and size must both be set before rec is used, since the field calls work from them.
  tiMembers[1].type = char3;
  tiRecord.ftSize = 12 + char3->ftSize;
  std::vector<unsigned char> storage(64, 0);
  Field rec{storage.data(), &tiRecord};
  field_init_zero(&rec);
  // Both members start as NULL. Writing 5 into a then makes it the only one with a value
  // attribute; b shows just its type and name until bytes are stored in it.
  field_init_null(&rec);
  Field a, b;
  field_get_member(&rec, 0, &a);
  field_get_member(&rec, 1, &b);
  int five = 5;
  std::memcpy(a.data, &five, sizeof five);
  DomNode* r = create(&rec);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->parent, nullptr);
  EXPECT_EQ(attrs(r), "Record");
  ASSERT_EQ(mydom_getChildCount(r), 2);
  EXPECT_EQ(attrs(mydom_getChildByIndex(r, 0)), "Field type=INTEGER value=5 name=a");
  EXPECT_EQ(attrs(mydom_getChildByIndex(r, 1)), "Field type=CHAR(3) name=b");
  // Four bytes are copied: two letters, the padding blank and the terminator. The node shows
  // value=ab, so the trailing blank of a CHAR is not part of the printed value.
  std::memcpy(b.data, "ab ", 4);
  EXPECT_EQ(attrs(mydom_getChildByIndex(create(&rec), 1)), "Field type=CHAR(3) value=ab name=b");

  void* arrSlot = nullptr;
  Field arr{&arrSlot, &tiStrings};
  field_init_zero(&arr);
  // The array starts empty and is never sized explicitly: asking for element i brings it into
  // being, so after indexes 0 to 2 the length is 3. The index here counts from 0.
  for (int i = 0; i < 3; i++) {
    Field e;
    ASSERT_EQ(qbxArray_getElement(&arr, i, &e), 0);
    MyString* s = mystr_create(std::string(1, (char)('x' + i)).c_str());
    s_ass(static_cast<MyString**>(e.data), s);
  }
  DomNode* an = create(&arr);
  EXPECT_EQ(attrs(an), "Array length=3");
  ASSERT_EQ(mydom_getChildCount(an), 3);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(attrs(mydom_getChildByIndex(an, i)), std::string("Field type=STRING value=") + (char)('x' + i));
  EXPECT_EQ(an->document, r->document);  // one private document
  field_auto_free(&arr);

  testing::internal::CaptureStdout();
  qbx_pushRef(&rec);
  TypeInfo_C_describe(1);
  std::string printed = testing::internal::GetCapturedStdout();
  release();
  EXPECT_EQ(printed, "Field type is :\n  RECORD (2 members)\n    a:INTEGER\n    b:CHAR(3)\nField type end.\n");
}

// ---- base.MessageServer --------------------------------------------------------

int sendDatagram(const std::string& text, const char* to = "127.0.0.1") {
  // Every call uses a fresh socket and returns what sendto reports, the number of bytes or -1, so
  // callers check for more than 0 before they wait for the datagram.
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(6600);
  a.sin_addr.s_addr = inet_addr(to);
  int n = (int)sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  close(s);
  return n;
}

// A datagram from this host wakes a waiting program with its key; a second
// connect binds nothing more; datagrams that are no key event are refused.
// The fixed port 6600 is this test's own in a network of its own. The waits
// end when a datagram arrives; their bound only ends one that never comes.
TEST_F(ClassBuiltins, MessageServerDatagramWakesTheWait) {
  qbxtest::PrivateNetwork net;
  constexpr int kBound = 120000;
  // The server's socket is global state. Resetting first makes connect() create a new one instead
  // of finding one already open.
  msgsrv_reset();
  MessageServer_C_connect(0);
  int sock = msgsrv_sock;
  ASSERT_GT(sock, 0);
  MessageServer_C_connect(0);
  EXPECT_EQ(msgsrv_sock, sock);
  char key[64] = "";
  EXPECT_EQ(msgsrv_waitKey(0, key, sizeof key), 0);  // nothing yet: the wait times out
  ASSERT_GT(sendDatagram("event _om 0 {} {{KeyEvent 0 {{ keyName 'F5' }} }}\n"), 0);
  // The wait has three outcomes: 1 with the key name filled in, 0 when the time runs out, and -1
  // when a datagram arrived that was not a key event.
  EXPECT_EQ(msgsrv_waitKey(kBound, key, sizeof key), 1);
  EXPECT_STREQ(key, "F5");
  ASSERT_GT(sendDatagram("event _om 0 {} {{Other 0 {{ keyName 'F5' }} }}\n"), 0);
  EXPECT_EQ(msgsrv_waitKey(kBound, key, sizeof key), -1);
  // send() reaches the group, which this connected program has joined.
  push("accept");
  MessageServer_C_send(1);
  EXPECT_EQ(msgsrv_waitKey(kBound, key, sizeof key), 1);
  EXPECT_STREQ(key, "accept");
  // NULL, and names that would not fit or would change the event line, send nothing.
  push(nullptr);
  MessageServer_C_send(1);
  // The first name holds a quote and a line feed and would end the event line early; the second,
  // 300 characters long, exceeds the limit. Both are reported on stderr, whereas the NULL before
  // them is sent outside the capture.
  std::string err = qbxtest::captureStderr([] {
    push("a' }} }}\nevent x");
    MessageServer_C_send(1);
    push(std::string(300, 'k').c_str());
    MessageServer_C_send(1);
  });
  EXPECT_NE(err.find("not sent"), std::string::npos);
  // Nothing went out: the next datagram to arrive is the one sent after them.
  push("F2");
  MessageServer_C_send(1);
  EXPECT_EQ(msgsrv_waitKey(kBound, key, sizeof key), 1);
  EXPECT_STREQ(key, "F2");
  // A wait of 0 only looks at what is already queued. Finding nothing shows that "F2" was the
  // single datagram sent.
  EXPECT_EQ(msgsrv_waitKey(0, key, sizeof key), 0);
  msgsrv_reset();
  EXPECT_EQ(msgsrv_sock, 0);
  // send() before any connect() creates the socket itself.
  push("F1");
  MessageServer_C_send(1);
  msgsrv_reset();
}

// The receive path of one datagram with the sender's address as recorded: a
// datagram is one whole line, taken only when it is exactly a key event line
// from this host; anything else is dropped.
TEST_F(ClassBuiltins, MessageServerTakesOnlyWholeKeyEventLinesFromThisHost) {
  auto key = [](const std::string& name) { return "event _om 0 {} {{KeyEvent 0 {{ keyName '" + name + "' }} }}\n"; };
  // The sender's address is handed in as data, so a foreign host can be tried without any network.
  // The cases start from one valid line and spoil one thing at a time, such as the missing line
  // feed or a second line after the first.
  struct Case {
    const char* what;
    std::string datagram;
    const char* from;
    bool taken;
  } cases[] = {
      {"key event", key("F5"), "127.0.0.1", true},
      {"another host", key("F5"), "203.0.113.9", false},
      {"action event", "event _om 0 {} {{ActionEvent 0 {{idRef \"3\"}} {}}}\n", "127.0.0.1", false},
      {"one byte", "x", "127.0.0.1", false},
      {"no line feed", key("F5").substr(0, key("F5").size() - 1), "127.0.0.1", false},
      {"two lines", key("F5") + key("F6"), "127.0.0.1", false},
      {"escape in the name", key("F5\\"), "127.0.0.1", false},
      {"line feed in the name", key("F5\nevent"), "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr(c.from);
    char line[256] = "unchanged";
    int r = msgsrv_eventLine(c.datagram.data(), (int)c.datagram.size(), &from, line, sizeof line);
    EXPECT_EQ(r, c.taken ? 1 : 0) << c.what;
    if (c.taken) {
      // The accepted line is passed on without its closing line feed, hence the comparison with
      // all but the last character of the datagram.
      EXPECT_EQ(line, c.datagram.substr(0, c.datagram.size() - 1)) << c.what;
    }
  }
}

TEST_F(ClassBuiltins, MessageServerSenderCheck) {
  auto from = [](const char* ip) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr(ip);
    return a;
  };
  sockaddr_in loop = from("127.0.0.1"), loop2 = from("127.1.2.3"), remote = from("203.0.113.9");
  // The whole loopback range counts as this host, not just its usual address.
  EXPECT_EQ(msgsrv_senderAllowed(&loop), 1);
  EXPECT_EQ(msgsrv_senderAllowed(&loop2), 1);
  EXPECT_EQ(msgsrv_senderAllowed(&remote), 0);
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/profile", "qbxrun.messageServer.acceptRemote = 1\n");
  qbxtest::ScopedEnv profile("QBXPROFILE", (dir + "/profile").c_str());
  // The settings are loaded once and kept, so the old ones have to be dropped before the changed
  // profile is read. The same pair of calls follows the unset below; without it the remote sender
  // would still be accepted there.
  _myProfile_cleanup();
  config_loadQbxprofile("prog");
  EXPECT_EQ(msgsrv_senderAllowed(&remote), 1);
  profile.unset("QBXPROFILE");
  _myProfile_cleanup();
  config_loadQbxprofile("prog");
  EXPECT_EQ(msgsrv_senderAllowed(&remote), 0);
  // Both calls do no more than print a notice that they can be removed. Together they leave one
  // result on the stack, which the pop after them takes.
  std::string err = qbxtest::captureStderr([] {
    MessageServer_C_create(0);
    MessageServer_C_listen(0);
  });
  EXPECT_EQ(pop(), "1");
  EXPECT_EQ(err, "base.MessageServer.create(): Can be removed.\nbase.MessageServer.listen(): Can be removed.\n");
}

// ---- Environment, keys and variables -------------------------------------------

TEST_F(ClassBuiltins, EnvironmentAndKeys) {
  // The two names cover the difference between a variable set to nothing, which reads as one
  // blank, and one that is not set, which reads as NULL.
  qbxtest::ScopedEnv vars{{"B2_SET_EMPTY", ""}, {"B2_UNSET", nullptr}};
  vars.keep("B2_NEW");  // set by the program below
  // Trailing blanks are cut from the name and the value when setting, and from the name when
  // reading. The blank inside "v 1" stays.
  push("B2_NEW  ");
  push("v 1  ");
  qbx_setenv(2);
  struct {
    const char* name;
    const char* want;
  } env[] = {{"B2_NEW", "v 1"}, {"B2_SET_EMPTY", " "}, {"B2_UNSET", "<null>"}, {"B2_NEW   ", "v 1"}};
  for (auto& e : env) {
    push(e.name);
    qbx_getenv(1);
    EXPECT_EQ(pop(), e.want) << e.name;
  }
  auto keyval = [](const char* name) {
    push(name);
    qbx_keyval(1);
    return pop();
  };
  // The code of F1 is compared with itself in the other case, so the test fixes only that case is
  // ignored and that a code exists. Single characters give their character code, 97 for "a"; NULL
  // gives 0 and an unknown name NULL.
  EXPECT_EQ(keyval("f1"), keyval("F1"));
  EXPECT_NE(keyval("F1"), "<null>");
  EXPECT_EQ(keyval(" "), "32");
  EXPECT_EQ(keyval(nullptr), "0");
  EXPECT_EQ(keyval("nosuchkey"), "<null>");
  EXPECT_EQ(keyval("a"), "97");
  push("F5");
  push("Find");
  qbx_setkeylabel(2);
  // The label was set under "F5" and is read back as "f5", so key names match in any case here
  // too.
  push("f5");
  qbx_getkeylabel(1);
  EXPECT_EQ(pop(), "Find");
  push("nosuchkey");
  qbx_getkeylabel(1);
  EXPECT_EQ(pop(), "<null>");
  qbx_getversion(0);
  EXPECT_EQ(pop(), "40101");
  qbx_getpid(0);
  EXPECT_EQ(pop(), std::to_string(getpid()));
  EXPECT_EQ(qbxExec("", 0), -2);
  EXPECT_EQ(qbxRun(nullptr, 0), 0);
}

// Attributes hang on the type, not on the variable. A separate integer type carries them, which
// leaves the shared FT_int without any for the last case.
FieldType tiAttrType{T_int, 4, 0, nullptr, nullptr, nullptr, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST_F(ClassBuiltins, VariableHelpers) {
  // Assignment as an expression leaves the assigned variable's value as the result.
  int x = 1;
  // The field is only a view of x: what a built-in stores through the reference can be read
  // directly from the local variable.
  Field fx{&x, &FT_int};
  qbx_pushRef(&fx);
  qbx_pushInt(42);
  EXPECT_EQ(rts_exprAssign(2), 1);
  EXPECT_EQ(pop(), "42");
  EXPECT_EQ(x, 42);
  // INITIALIZE's zero set-up of a variable.
  rts_initZero((qbx_pushRef(&fx), 1));
  EXPECT_EQ(x, 0);
  // A screen-array element reference: the name without trailing blanks and a 0-based row.
  push("sr  ");
  qbx_pushInt(3);
  EXPECT_EQ(rts_opScrArr(2), 1);
  Field* ref;
  qbx_popFieldP(&ref);
  // The data of such a reference is a name pointer followed directly by a pointer-sized row
  // number. The type is asserted first because the copies below are valid only for that layout.
  ASSERT_EQ(ref->type->ftType, (uint32_t)T_ScrFld);
  char* name;
  intptr_t row;
  std::memcpy(&name, ref->data, sizeof name);
  std::memcpy(&row, static_cast<char*>(ref->data) + sizeof name, sizeof row);
  EXPECT_STREQ(name, "sr");
  // The program's row 3 is stored as 2.
  EXPECT_EQ(row, 2);
  // Type attributes: by exact name; none at all gives NULL.
  QbxAttribute* list[] = {vm_getAttribute(mystr_create("label"), mystr_create("Total")), nullptr};
  // The list ends with a nullptr, which marks where the lookup stops.
  tiAttrType.ftAttr = list;
  int v = 0;
  Field fa{&v, &tiAttrType};
  // All three cases use the same storage v and differ only in type and name, so the result can
  // come only from the type's attribute list.
  for (auto [t, nameText, want] : {std::tuple{&tiAttrType, "label", "Total"}, std::tuple{&tiAttrType, "LABEL", "<null>"},
                                   std::tuple{&FT_int, "label", "<null>"}}) {
    Field f{&v, t};
    qbx_pushRef(&f);
    push(nameText);
    qbx_get_type_attribute(2);
    EXPECT_EQ(pop(), want) << nameText;
  }
  (void)fa;
  EXPECT_TRUE(raised().empty());
}

}  // namespace
