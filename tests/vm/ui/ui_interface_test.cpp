// ui.Interface against the recording driver: front calls (request in the tree,
// the answer's result codes, returned values by type, events of other kinds
// dropped), the root attributes and the file-transfer argument check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "myArray.h"
#include "myAssign.h"
#include "myDate.h"
#include "myUsing.h"
#include "support.h"
#include "uiclass_test.h"

namespace {

using uiclass::ListMarker;
using uiclass::popInt;
using uiclass::popText;
using uiclass::pushStr;

// A variable of a type with its own zeroed storage, NULL at first.
struct Var {
  // Words of 8 bytes keep the data aligned, and the size is rounded up with room to spare: 20
  // bytes give 20 / 8 + 2 = 4 words. A type without a positive size counts as 8 bytes. The storage
  // is declared before the field, which takes its address, so a copied Var would point into the
  // original.
  std::vector<uint64_t> storage;
  Field f;
  explicit Var(FieldType* t) : storage((size_t)(t->ftSize > 0 ? t->ftSize : 8) / 8 + 2, 0), f{storage.data(), t} {
    field_init_zero(&f);
    field_init_null(&f);
  }
  // Runs before the storage vector goes, so what the field holds is given back while its memory is
  // still there.
  ~Var() { field_auto_free(&f); }
  // NULL reads as "<null>" and a value that gives no string as "?", so a failed comparison shows
  // which of the two it was.
  std::string text() {
    if (field_is_null(&f)) return "<null>";
    MyString* s = field_to_string(&f);
    return s ? std::string(s->chars, static_cast<size_t>(s->len)) : "?";
  }
};

FieldType* recordOf(std::vector<std::pair<const char*, FieldType*>> members) {
  // The returned type points at the member array, so the arrays are kept for the whole run. When
  // the outer vector grows, it moves the inner ones and their buffers stay where they are.
  static std::vector<std::vector<FieldMember>> keep;
  keep.emplace_back();
  int32_t off = 8;
  for (auto& m : members) {
    int32_t size = m.second->ftSize > 0 ? m.second->ftSize : 8;
    // Each member starts at a multiple of 8, the first one at 8: after a member of 4 bytes at 8
    // the offset is 12, and (12 + 7) / 8 * 8 puts the next at 16.
    off = (off + 7) / 8 * 8;
    keep.back().push_back({off, m.second, const_cast<char*>(m.first)});
    off += size;
  }
  return new FieldType{T_Struct, (off + 7) / 8 * 8, (int32_t)members.size(), nullptr, keep.back().data(), nullptr, 8,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// One FunctionCallEvent line: result, optional errorMessage, returns as
// (isNull, value) pairs.
std::string answer(int result, std::vector<std::pair<int, std::string>> returns = {}, const char* message = nullptr) {
  std::string line = "event _om 9 {} {{FunctionCallEvent 1 {{result \"" + std::to_string(result) + "\"}";
  if (message) line += std::string(" {errorMessage \"") + message + "\"}";
  line += "} {";
  // The event node itself has id 1, so the returns count from 2. Values go in as they are; a
  // caller whose value holds quotes must escape them for the event line.
  int id = 2;
  for (auto& [isNull, value] : returns)
    line += "{FunctionCallReturn " + std::to_string(id++) + " {{isNull \"" + std::to_string(isNull) +
            "\"} {value \"" + value + "\"}} {}}";
  return line + "}}}";
}

class FrontCall : public uiclass::UiClasses {
 protected:
  // The root already sent, so a refresh shows the request alone.
  void SetUp() override {
    UiClasses::SetUp();
    ui_update();
    calls().clear();
  }
  // frontCall("mod", "fn", params, results) as the p-code calls it.
  void call(std::vector<Field*> params, std::vector<Field*> results) {
    // Each list is its values followed by its marker. The count of 4 stands for module, function
    // and the two markers, not for the values. Results are pushed by reference, so the answer can
    // be written into the caller's variables.
    pushStr("mod");
    pushStr("fn");
    for (Field* p : params) qbx_pushRef(p);
    ListMarker pm(static_cast<int>(params.size()));
    pm.push();
    for (Field* r : results) qbx_pushRef(r);
    ListMarker rm(static_cast<int>(results.size()));
    rm.push();
    EXPECT_EQ(Interface_C_frontCall(4), 0);
  }
  std::string param(DomNode* req, int i, const char* attr) {
    DomNode* p = mydom_getChildByIndex(req, i);
    return p ? mydom_getAttrSS(p, attr) : "<none>";
  }
};

TEST_F(FrontCall, ResultCodesAndReturnedValues) {
  struct Case {
    std::string answer;
    int status;
    std::string first, second;
  } cases[] = {
      // Fewer returns than variables: the rest NULL.
      {answer(0, {{0, "42"}}), 0, "42", "<null>"},
      {answer(0, {{1, "7"}, {0, "x"}}), 0, "<null>", "x"},
      {answer(0), 0, "<null>", "<null>"},
      {answer(-1, {}, "ignored"), -6332, "old", "old"},
      {answer(-2), -6331, "old", "old"},
      {answer(-3), -6334, "old", "old"},
      {answer(5, {}, "boom"), -6333, "old", "old"},
      // A value that is no number gives what the conversion gives.
      {answer(0, {{0, "abc"}, {0, "ok"}}), 0, "<null>", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Var a(&FT_int), b(&FT_String);
    // The text in b tells the two outcomes apart: a successful answer with too few returns sets it
    // to NULL, while a failed one leaves "old" in place.
    field_assign_str(&b.f, "old");
    // The answer is queued before the call, which reads it while waiting for the front end.
    events({c.answer});
    call({}, {&a.f, &b.f});
    EXPECT_EQ(qbx_status, c.status);
    // Result 0 raises nothing. The results -1, -2 and -3 have codes of their own, and 5 gives
    // -6333, each of them both in qbx_status and raised.
    EXPECT_EQ(raised(), c.status ? std::vector<int>{c.status} : std::vector<int>{});
    if (c.status == 0) {
      EXPECT_EQ(a.text(), c.first);
      EXPECT_EQ(b.text(), c.second);
    } else {
      EXPECT_EQ(b.text(), "old");
    }
    // The request is gone from the tree once answered.
    EXPECT_EQ(findNodeByType(root, N_FunctionCall), nullptr);
  }
}

// DBDATE and DBFORMAT for one scope: the date and number settings are read
// afresh at its start and again once the variables are given back.
class ScopedDateAndNumberSettings {
 public:
  ScopedDateAndNumberSettings(const char* dbdate, const char* dbformat) {
    env_.emplace();
    env_->set("DBDATE", dbdate);
    env_->set("DBFORMAT", dbformat);
    reread();
  }
  ~ScopedDateAndNumberSettings() {
    // The environment must be restored before the settings are read again. That is why it sits in
    // an optional: a plain member would end only after this body, and the reread would still find
    // the test's values.
    env_.reset();
    reread();
  }

 private:
  static void reread() {
    _myDate_cleanup();
    myNumConv_reinit();
  }
  std::optional<qbxtest::ScopedEnv> env_;
};

TEST_F(FrontCall, RequestCarriesParametersAsPlainTextWhateverTheSettings) {
  // Declared before the variables so that it is destroyed after them; they are freed while its
  // settings still hold.
  ScopedDateAndNumberSettings settings("DMY4.", ":.:,:");
  FieldType dec = FT_dec_t;
  // Precision in the upper byte and scale in the lower one, as the request's DECIMAL(10,2) shows.
  // The change is made on a copy, so the shared decimal type keeps its own.
  dec.ftDim = (10 << 8) | 2;
  Var d(&FT_Date), n(&dec), s(&FT_String), none(&FT_int), result(&FT_Date);
  mdyToDate(static_cast<int32_t*>(d.f.data), 2, 29, 2024);
  field_assign_str(&n.f, "1234,5");  // typed under DBFORMAT
  field_assign_str(&s.f, "a\"b");
  events({answer(0, {{0, "2023-12-31"}})});
  call({&d.f, &n.f, &s.f, &none.f}, {&result.f});
  EXPECT_EQ(qbx_status, 0);
  // Sent at the refresh, removed after the answer.
  ASSERT_GE(calls().size(), 3u);
  // The request has left the tree by now, so its node and id come from the list of removals, where
  // its attributes and children can still be read.
  EXPECT_EQ(calls()[1], "+" + std::to_string(gui_nodeId(gui_removalAt(0))) + " FunctionCall");
  EXPECT_EQ(gui_removalCount(), 1);
  DomNode* req = gui_removalAt(0);
  EXPECT_STREQ(mydom_getAttrSS(req, "moduleName"), "mod");
  EXPECT_STREQ(mydom_getAttrSS(req, "name"), "fn");
  EXPECT_STREQ(mydom_getAttrSS(req, "isSystem"), "0");
  EXPECT_STREQ(mydom_getAttrSS(req, "paramCount"), "4");
  EXPECT_STREQ(mydom_getAttrSS(req, "returnCount"), "1");
  EXPECT_EQ(param(req, 0, "value"), "2024-02-29");
  EXPECT_EQ(param(req, 0, "dataType"), "DATE");
  // The comma typed under DBFORMAT goes out as a point, and the scale of 2 fills up the decimals:
  // "1234,5" becomes "1234.50".
  EXPECT_EQ(param(req, 1, "value"), "1234.50");
  EXPECT_EQ(param(req, 1, "dataType"), "DECIMAL(10,2)");
  EXPECT_EQ(param(req, 2, "value"), "a\"b");
  EXPECT_EQ(param(req, 3, "isNull"), "1");
  EXPECT_EQ(param(req, 0, "isNull"), "0");
  // The returned DATE is read as yyyy-mm-dd too, then shown under DBDATE.
  EXPECT_EQ(result.text(), "31.12.2023");
  // Number texts are localized again afterwards.
  EXPECT_EQ(n.text(), "1234,50");
}

TEST_F(FrontCall, RecordGoesAndComesBackAsJson) {
  FieldType* rec = recordOf({{"id", &FT_int}, {"name", &FT_String}});
  Var in(rec), out(rec);
  Field m;
  // The member field refers to the record's own storage, so assigning through it fills the record.
  // It is pointed at each member in turn.
  field_get_member(&in.f, 0, &m);
  field_assign_str(&m, "3");
  field_get_member(&in.f, 1, &m);
  field_assign_str(&m, "x");
  // The quotes of the JSON text carry a backslash on the event line, as they stand inside a quoted
  // value there.
  events({answer(0, {{0, "{\\\"id\\\":4,\\\"name\\\":\\\"y\\\"}"}})});
  call({&in.f}, {&out.f});
  EXPECT_EQ(qbx_status, 0);
  EXPECT_EQ(param(gui_removalAt(0), 0, "value"), "{\"id\":3,\"name\":\"x\"}");
  field_get_member(&out.f, 0, &m);
  EXPECT_EQ(fieldToInt(&m), 4);
  field_get_member(&out.f, 1, &m);
  EXPECT_STREQ(field_to_string(&m)->chars, "y");
}

TEST_F(FrontCall, EventsOfOtherKindsWhileWaitingAreDropped) {
  Var a(&FT_int);
  // The key event comes first and must not be taken for the answer. The empty queue at the end
  // shows that both events were read.
  events({"event _om 1 {} {{KeyEvent 0 {{keyName \"F5\"}} {}}}", answer(0, {{0, "1"}})});
  call({}, {&a.f});
  EXPECT_EQ(a.text(), "1");
  EXPECT_TRUE(recording::state().events.empty());
}

TEST_F(FrontCall, TextModeIsDeniedBeforeAnyConnection) {
  ui_type = 0;
  // Were the connection tried first, the status would be -6300 and not the expected -6333.
  recording::state().connectResult = -6300;  // would show if it connected
  Var a(&FT_int);
  call({}, {&a.f});
  EXPECT_EQ(qbx_status, -6333);
  EXPECT_EQ(raised(), std::vector<int>{-6333});
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(findNodeByType(root, N_FunctionCall), nullptr);
}

TEST_F(FrontCall, ExtensionEntryReturnsTheErrorWithoutRaising) {
  ui_type = 0;
  // A value no call here produces, to show that this entry leaves the status alone and hands the
  // error back as its return value.
  qbx_status = 5;
  pushStr("mod");
  pushStr("fn");
  ListMarker none(0);
  // The same empty marker is pushed twice, once for the parameters and once for the results.
  none.push();
  none.push();
  EXPECT_EQ(_frontCall(4), -6333);
  EXPECT_EQ(qbx_status, 5);
  EXPECT_TRUE(raised().empty());
}

TEST_F(FrontCall, ConnectionErrorIsTheResult) {
  recording::state().connectResult = -6300;
  Var a(&FT_int);
  call({}, {&a.f});
  EXPECT_EQ(qbx_status, -6300);
  EXPECT_EQ(raised(), std::vector<int>{-6300});
}

TEST_F(FrontCall, ChildCountAsksTheFrontEndAndGivesZeroOnError) {
  // The name on the root is what the request sends as its first parameter, to say whose children
  // are meant.
  mydom_setAttrS(root, A_name, "prog");
  events({answer(0, {{0, "3"}})});
  EXPECT_EQ(Interface_C_getChildCount(0), 1);
  EXPECT_EQ(popInt(), 3);
  DomNode* req = gui_removalAt(0);
  EXPECT_STREQ(mydom_getAttrSS(req, "moduleName"), "wci");
  EXPECT_STREQ(mydom_getAttrSS(req, "name"), "childcount");
  EXPECT_STREQ(mydom_getAttrSS(req, "isSystem"), "1");
  EXPECT_EQ(param(req, 0, "value"), "prog");

  // A failed answer gives 0 and raises nothing, so a caller cannot tell it from a program without
  // children.
  events({answer(-1)});
  EXPECT_EQ(Interface_C_getChildCount(0), 1);
  EXPECT_EQ(popInt(), 0);
  EXPECT_TRUE(raised().empty());

  events({answer(0, {{0, "2"}})});
  pushStr("other");
  EXPECT_EQ(Interface_C_getChildInstances(1), 1);
  EXPECT_EQ(popInt(), 2);
  // Removals pile up over the three requests of this test, so the newest is the last one and not
  // number 0.
  req = gui_removalAt(gui_removalCount() - 1);
  EXPECT_STREQ(mydom_getAttrSS(req, "name"), "childinstances");
  EXPECT_EQ(param(req, 0, "value"), "prog");
  EXPECT_EQ(param(req, 1, "value"), "other");
}

using RootAttributes = uiclass::UiClasses;

TEST_F(RootAttributes, SettersAndGettersOfTheRoot) {
  struct {
    int (*set)(int);
    int (*get)(int);
    const char* attr;
  } rows[] = {
      {Interface_C_setName, Interface_C_getName, "name"},
      {Interface_C_setImage, Interface_C_getImage, "image"},
      {Interface_C_setText, Interface_C_getText, "text"},
      {Interface_C_setType, Interface_C_getType, "type"},
      {Interface_C_setContainer, Interface_C_getContainer, "container"},
  };
  // Each attribute is read before it is set, when the getter still leaves a value, NULL, and again
  // afterwards.
  for (auto& r : rows) {
    SCOPED_TRACE(r.attr);
    EXPECT_EQ(r.get(0), 1);
    EXPECT_EQ(popText(), "<null>");
    pushStr("v1");
    EXPECT_EQ(r.set(1), 0);
    EXPECT_STREQ(mydom_getAttrSS(root, r.attr), "v1");
    EXPECT_EQ(r.get(0), 1);
    EXPECT_EQ(popText(), "v1");
  }
  // Stored as given, height first; nothing connects.
  pushStr("big");
  pushStr(" 12x");
  EXPECT_EQ(Interface_C_setSize(2), 0);
  EXPECT_STREQ(mydom_getAttrSS(root, "height"), "big");
  EXPECT_STREQ(mydom_getAttrSS(root, "width"), " 12x");
  EXPECT_TRUE(calls().empty());
}

TEST_F(RootAttributes, DocumentRootAndFrontEndIdentity) {
  EXPECT_EQ(Interface_C_getRootNode(0), 1);
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(reinterpret_cast<NodeProxy*>(o)->node, root);
  EXPECT_EQ(Interface_C_getDocument(0), 1);
  qbx_popObjectP(&o);
  EXPECT_EQ(o, reinterpret_cast<MyObject*>(ui_document));

  MyString* name = nullptr;
  s_ass(&name, mystr_create("TEST"));
  // The driver only borrows the string the test holds. Its pointer is cleared before the string is
  // freed at the end, so it is not left pointing at released memory.
  guiDriver->name = name;
  EXPECT_EQ(Interface_C_getFrontEndName(0), 1);
  EXPECT_EQ(popText(), "TEST");
  EXPECT_EQ(Interface_C_getFrontEndVersion(0), 1);
  EXPECT_EQ(popText(), "<null>");
  // Set only now, since the universal client's name is the one that needs a connection here: the
  // failure is raised and NULL is left as the result.
  recording::state().connectResult = -6302;
  EXPECT_EQ(Interface_C_getUniversalClientName(0), 1);
  EXPECT_EQ(popText(), "<null>");
  EXPECT_EQ(raised(), std::vector<int>{-6302});
  guiDriver->name = nullptr;
  s_free(&name);
}

TEST_F(RootAttributes, LoadFailureSetsStatusAndRaises) {
  pushStr("no-such-style-file");
  EXPECT_EQ(Interface_C_loadStyles(1), 0);
  EXPECT_EQ(qbx_status, -8014);
  EXPECT_EQ(raised(), std::vector<int>{-8014});
}

TEST_F(RootAttributes, FileTransferNeedsBothPaths) {
  // Blanks, an empty text and NULL all count as a missing path. The first of each pair is the
  // remote path; qbx_putfile takes the local one first, hence the reversed pushes below.
  for (auto [a, b] : {std::pair<const char*, const char*>{"   ", "local"}, {"remote", ""}, {nullptr, "x"}}) {
    pushStr(a);
    pushStr(b);
    EXPECT_EQ(qbx_getfile(2), 0);
    EXPECT_EQ(qbx_status, -8103);
    EXPECT_EQ(raised(), std::vector<int>{-8103});
    pushStr(b);
    pushStr(a);
    EXPECT_EQ(qbx_putfile(2), 0);
    EXPECT_EQ(qbx_status, -8103);
    EXPECT_EQ(raised(), std::vector<int>{-8103});
  }
}

// A plain test without the fixture, so no tree exists. The second call lacks the tree as well but
// stops at its argument count, which shows that this check comes first. Each call ends its own
// child process with code 1.
TEST(UiInterfaceDeathTest, GettersNeedTheTree) {
  EXPECT_EXIT(Interface_C_getName(0), testing::ExitedWithCode(1), "ui_document != NULL");
  EXPECT_EXIT(Interface_C_getName(1), testing::ExitedWithCode(1), "argc==0");
}

}  // namespace
