// Function handles and the runtime bridge: lookup with and without the module
// prefix, counts and the unexploded parameter count, locals, REST attributes,
// calls through recording invocation hooks and the CallUsrFunction cache,
// REST versions, deep NULL tests, attachment detection, the zone conversion
// of ConvertLocaleToGMT0 and the schema binding table. Functions and modules
// are built in memory on the real registry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <utility>
#include <vector>

#include "CoreInterface.h"
#include "FunctionInterface.h"
#include "HashInstances.h"
#include "TransportLib.h"
#include "VxmBuffer.h"
#include "android_log.h"
#include "myAlloc.h"
#include "myConfig.h"
#include "myDatetime.h"
#include "myStack.h"
#include "qbxasm.h"
#include "support.h"
#include "qbxlib.h"
#include "recorders.h"
#include "testprogram.h"
#include "typebuilder.h"

using qbxtest::T;
using qbxtest::Var;
using webservice::FieldInterface;
using webservice::FieldTypeCompatibilityHelper;
using webservice::FunctionInterface;
using webservice::RunnerInterface;
using FTI = webservice::FieldTypeInterface;

namespace {

using qbxtest::prog::TestModule;

// Shared ground for the tests below: the virtual machine's stack, the REST attributes and the call
// recorder are set up before a test and taken down after it. No function body runs here, so what a
// call does is judged by its return value and by the recorded "module.function/count" text.
class FunctionHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    myStack_init();
    RunnerInterface::CreateAttributes();
    // Calls into 4GL functions are recorded and answer 7.
    qbxtest::RecordedCalls how;
    // The 7 stands apart from the -1 that CallUsrFunction returns when it makes no call, so the
    // result alone tells a recorded call from a refused one.
    how.answer = 7;
    qbxtest::installInterpreterRecorder(how);
  }
  void TearDown() override {
    qbxtest::uninstallRecorders();
    // The cache behind CallUsrFunction outlives a test. Without this reset, a hit or a miss kept
    // from one test could answer for the same name in the next.
    RunnerInterface::ResetFunctionCache();
    RunnerInterface::ReleaseAttributes();
    // A test has to leave the stack balanced: a value left behind fails here, in the test that
    // pushed it, instead of upsetting a later one.
    EXPECT_EQ(mystack_depth(), 0);
  }
};

TEST_F(FunctionHandles, LookupWithAndWithoutModule) {
  TestModule m("fishop");
  QbxFunction* f = m.declared("fi_total", 0, 1);
  // Names match whatever their case, and a bare name is enough. Once there is a dot, the part
  // before it must name a module that has the function: an unknown module, a path such as "a/b" or
  // an empty prefix yields no function and does not fall back to the bare name. A null name is
  // accepted and finds nothing.
  struct Case {
    const char* name;
    QbxFunction* expected;
  } cases[] = {{"fi_total", f},       {"FI_TOTAL", f},   {"fishop.fi_total", f}, {"fi_missing", nullptr},
               {"fishop.missing", nullptr}, {"nomodule.fi_total", nullptr}, {"a/b.fi_total", nullptr},
               {".fi_total", nullptr}, {nullptr, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(FunctionInterface::getByName(c.name).getFunction(), c.expected) << (c.name ? c.name : "null");
  EXPECT_EQ(FunctionInterface::getByName("fi_missing"), FunctionInterface::Null);
  EXPECT_STREQ(FunctionInterface(f).getName(), "fi_total");
  // A FUNCTION value references its function; other values none.
  Var fv(T::Code(T_Function, sizeof(QbxFunction*)));
  *static_cast<QbxFunction**>(fv.field()->data) = f;
  EXPECT_EQ(FunctionInterface::ConvertFromField(fv).getFunction(), f);
  Var i(T::Int());
  EXPECT_EQ(FunctionInterface::ConvertFromField(i), FunctionInterface::Null);
}

TEST_F(FunctionHandles, CountsLocalsAndReturnedTypes) {
  TestModule m("ficounts");
  FieldType* rec3 = T::Record({{"a", T::Int()}, {"b", T::String()}, {"c", T::Record({{"d", T::Date()}})}});
  // The parameter count is in exploded values, with a RECORD counting as its leaves: INTEGER gives
  // 1, rec3 gives 3 (a, b and c.d), STRING gives 1, which makes 5. Those are the first three
  // locals, hence the 3 expected below; the FLOAT is an ordinary local and appears just in the
  // total of 4.
  QbxFunction* f = m.declared("fi_counts", 5, 2, {T::Int(), rec3, T::String(), T::Float()}, {T::Int(), T::String()});
  qbxtest::prog::nameLocals(f, {"first", "other"});
  FunctionInterface h(f);
  EXPECT_EQ(h.getNbInputParameters(), 5);
  EXPECT_EQ(h.getNbOutputParameters(), 2);
  EXPECT_EQ(h.getNbReturnedTypes(), 2);
  EXPECT_EQ(h.getReturnedType(1).getType(), FTI::TYPE_STRING);
  // Two types are returned, at indexes 0 and 1, so index 2 is past the end and gives the Null
  // type.
  EXPECT_EQ(h.getReturnedType(2), FTI::Null);
  EXPECT_EQ(h.getLocalVariableCount(), 4);
  EXPECT_EQ(h.getLocalVariableTypes().getTypeInterface(1).getFieldType(), rec3);
  EXPECT_STREQ(h.getLocalVariableTypes().getName(0), "first");
  EXPECT_STREQ(h.getLocalVariableTypes().getName(1), "other");
  EXPECT_EQ(h.getUnexplodedInputVariableCount(), 3);

  // Unexploded counts: an empty RECORD spreads into no value.
  FieldType* empty = T::Record(std::vector<std::pair<std::string, T>>{});
  // The count walks the locals, adding up their leaves until nPar is reached. With an empty RECORD
  // before an INTEGER and nPar 1, the record adds 0 and the walk goes on, so 2 locals are needed.
  // With rec3 first and nPar 3, the record alone is enough. With nPar 9 the locals run out after 3
  // leaves, and the answer is the number of locals there are.
  struct Case {
    std::vector<FieldType*> locals;
    int nPar;
    int expected;
  } cases[] = {{{}, 0, 0}, {{T::Int()}, 0, 0}, {{T::Int(), T::Int()}, 1, 1}, {{empty, T::Int()}, 1, 2},
               {{rec3, T::Int()}, 3, 1}, {{rec3}, 9, 1}};
  int n = 0;
  for (const Case& c : cases) {
    // All the cases declare into the same module, so a running number keeps their names apart.
    std::string name = "fi_unexploded" + std::to_string(n++);
    EXPECT_EQ(FunctionInterface(m.declared(name.c_str(), c.nPar, 0, c.locals)).getUnexplodedInputVariableCount(),
              c.expected)
        << name;
  }
  // A native function has no body: no locals, no returned types.
  QbxFunction* native = qbxtest::prog::native("fi_native", 1, 1, nullptr);
  EXPECT_EQ(FunctionInterface(native).getLocalVariableCount(), 0);
  EXPECT_EQ(FunctionInterface(native).getLocalVariableTypes(), webservice::MemberInterface::Null);
  EXPECT_EQ(FunctionInterface(native).getReturnedType(0), FTI::Null);
  EXPECT_EQ(FunctionInterface(native).getWSVerb(), 0);
}

TEST_F(FunctionHandles, RestAttributes) {
  TestModule m("firest");
  // The order of this list matters. The two verbs show that the first one declared decides, and
  // the two wspath entries that the first value is the one returned.
  FunctionInterface h(m.declared("fi_rest", 0, 0, {}, {},
                                   {{"wsdescription", "Orders"}, {"wspost", nullptr}, {"wsget", nullptr},
                                    {"wspath", "/orders/{id}"}, {"wspath", "/second"}, {"wsscope", ""}}));
  EXPECT_EQ(h.getWSVerb(), 3);  // wspost comes first
  // A scope declared with empty text comes back as "", while an attribute that was not declared
  // gives null, so callers can tell the two apart. The numbers -1 and 6 have no name here and go
  // through the cast below; they give null as well.
  struct Case {
    int attribute;
    const char* expected;
  } cases[] = {{FunctionInterface::WS_Path, "/orders/{id}"}, {FunctionInterface::WS_Description, "Orders"},
               {FunctionInterface::WS_Scope, ""},           {FunctionInterface::WS_Throws, nullptr},
               {FunctionInterface::WS_Version, nullptr},    {-1, nullptr},
               {6, nullptr}};
  for (const Case& c : cases) {
    const char* v = h.getWSAttribute(static_cast<FunctionInterface::WSAttribute>(c.attribute));
    if (c.expected)
      EXPECT_STREQ(v, c.expected) << c.attribute;
    else
      EXPECT_EQ(v, nullptr) << c.attribute;
  }
  // The position in this array fixes the expected number: index plus one, from wsget as 1 to
  // wspatch as 8, with 0 left for a function without a verb. The wsdescription placed before each
  // verb checks that other attributes are passed over in the search.
  const char* verbs[] = {"wsget", "wsput", "wspost", "wsdelete", "wshead", "wsoptions", "wstrace", "wspatch"};
  for (int v = 0; v < 8; v++) {
    std::string name = std::string("fi_verb_") + verbs[v];
    EXPECT_EQ(FunctionInterface(m.declared(name.c_str(), 0, 0, {}, {}, {{"wsdescription", "x"}, {verbs[v], nullptr}}))
                  .getWSVerb(),
              v + 1);
  }
  EXPECT_EQ(FunctionInterface(m.declared("fi_noverb", 0, 0)).getWSVerb(), 0);
}

TEST_F(FunctionHandles, CallsGoThroughTheHooks) {
  TestModule m("ficalls");
  QbxFunction* f = m.declared("fi_two", 2, 1);
  EXPECT_EQ(FunctionInterface(f).interprete(), 7);
  // CallQbx does not need the name to be declared: it reaches the hook as given, with no module in
  // front. CallUsrFunction looks the function up first, which is why its record carries the module
  // name.
  EXPECT_EQ(RunnerInterface::CallQbx("any_name", 3), 7);
  EXPECT_EQ(RunnerInterface::CallUsrFunction("fi_two", 2), 7);
  EXPECT_EQ(RunnerInterface::CallUsrFunction("fi_two", 1), -1);  // parameter count differs
  EXPECT_EQ(RunnerInterface::CallUsrFunction("fi_absent", 0), -1);
  EXPECT_EQ(RunnerInterface::CallUsrFunction(nullptr, 0), -1);
  // Six calls were made but three are listed: the wrong parameter count, the unknown name and the
  // null name return -1 before reaching the hook.
  std::vector<std::string> expected = {"ficalls.fi_two/2", "any_name/3", "ficalls.fi_two/2"};
  EXPECT_EQ(qbxtest::interpretedCalls(), expected);

  // The last lookup is kept, a miss included, until the cache is reset (as
  // the library's stop does before modules go).
  EXPECT_EQ(RunnerInterface::CallUsrFunction("fi_later", 0), -1);
  m.declared("fi_later", 0, 0);
  // Still -1 although the function now exists, because the miss from the call before its
  // declaration is what answers.
  EXPECT_EQ(RunnerInterface::CallUsrFunction("fi_later", 0), -1);
  // After this pair the same call searches again, finds the function declared above and gets the
  // recorder's 7.
  RunnerInterface::CreateGlobalFields();
  RunnerInterface::ReleaseGlobalFields();
  EXPECT_EQ(RunnerInterface::CallUsrFunction("fi_later", 0), 7);
}

TEST_F(FunctionHandles, RecordVariableByName) {
  TestModule m("fivars");
  QbxFunction* f = m.declared("fi_vars", 0, 0);
  FieldType* rec = T::Record({{"a", T::Int()}});
  vm_createGlobal("fi_globrec", rec, nullptr);
  vm_createGlobal("fi_globint", T::Int(), nullptr);
  FieldInterface r = FunctionInterface(f).getRecordVariableByName("fi_globrec");
  ASSERT_NE(r, FieldInterface::Null);
  // The handle refers to the global variable without owning it, so the test does not destroy it.
  EXPECT_FALSE(r.isOwner());
  EXPECT_EQ(r.getTypeInterface().getFieldType(), rec);
  // This global exists but is an INTEGER. A variable that is no RECORD gets the same Null answer
  // as a name that is not found.
  EXPECT_EQ(FunctionInterface(f).getRecordVariableByName("fi_globint"), FieldInterface::Null);
  EXPECT_EQ(FunctionInterface(f).getRecordVariableByName("fi_none"), FieldInterface::Null);
  EXPECT_EQ(FunctionInterface(f).getRecordVariableByName(nullptr), FieldInterface::Null);
  // The RECORD global is still there, but a native function belongs to no module, and without one
  // the search finds nothing.
  EXPECT_EQ(FunctionInterface(qbxtest::prog::native("fi_nomodule", 0, 0, nullptr)).getRecordVariableByName("fi_globrec"),
            FieldInterface::Null);
}

TEST_F(FunctionHandles, UrlVersions) {
  // The first segment is cut off whether or not it matches: "/beta/orders" checked for "alpha"
  // fails and still leaves "/orders". It is cut only when a second slash ends it, so "/beta" stays
  // whole and fails even for "beta". The segment must match in full ("bet" does not), and in
  // "//orders" it is empty and matches "".
  struct Case {
    const char* path;
    const char* version;
    bool result;
    const char* left;
  } cases[] = {{"/beta/orders", "beta", true, "/orders"}, {"/beta/orders", "alpha", false, "/orders"},
               {"/beta", "beta", false, "/beta"},          {"/", "beta", false, "/"},
               {"//orders", "", true, "/orders"},         {"//orders", "beta", false, "/orders"},
               {"/b/x", "b", true, "/x"},                 {"/beta/orders", "bet", false, "/orders"},
               {"/beta/", "beta", true, "/"}};
  for (const Case& c : cases) {
    // The check shortens the path in place, so each row needs a buffer of its own.
    VxmBuffer<char> path;
    path.append(c.path, static_cast<uint32_t>(strlen(c.path)));
    EXPECT_EQ(RunnerInterface::CheckUrlVersion(path, c.version), c.result) << c.path << " " << c.version;
    EXPECT_EQ(std::string(path.data, path.length), c.left) << c.path;
  }
}

TEST_F(FunctionHandles, FunctionVersions) {
  TestModule m("fiversions");
  // Versions are separated by commas, blanks around them are dropped, and case counts: this
  // function accepts "beta" but not "Beta".
  FunctionInterface ab(m.declared("fi_v_ab", 0, 0, {}, {}, {{"wsversion", "alpha, beta"}}));
  // DEFAULT in the list opens the function to versions it does not name, such as "gamma" below. A
  // function with no wsversion at all accepts any version too.
  FunctionInterface def(m.declared("fi_v_def", 0, 0, {}, {}, {{"wsversion", "alpha,DEFAULT"}}));
  // Trimming leaves two empty pieces and "gamma". The empty pieces are no versions, so asking for
  // "" is refused.
  FunctionInterface blank(m.declared("fi_v_blank", 0, 0, {}, {}, {{"wsversion", " , \t,gamma "}}));
  FunctionInterface none(m.declared("fi_v_none", 0, 0));
  m.declared("fi_v_private", 0, 0, {}, {}, {{"wsversion", "hidden"}}, QBX_FUNCI_PRIVATE);
  m.declared("fi_v_again", 0, 0, {}, {}, {{"wsversion", "beta,delta"}});
  struct Case {
    FunctionInterface* f;
    const char* version;
    bool accepted;
  } cases[] = {{&ab, "beta", true},      {&ab, "alpha", true},     {&ab, "gamma", false}, {&ab, "Beta", false},
               {&def, "gamma", true},    {&none, "anything", true}, {&blank, "", false}, {&blank, "gamma", true},
               {&ab, nullptr, false}};
  for (const Case& c : cases)
    EXPECT_EQ(RunnerInterface::CheckVersion(*c.f, c.version), c.accepted) << (c.version ? c.version : "null");

  // The hash keeps each version once, in the order first met: alpha and beta from the first
  // function, gamma from the third, delta from the last. DEFAULT is left out as it names no
  // version, and "hidden" because its function is private.
  CharHash<const char*> names;
  RunnerInterface::CollectVersions(m.m, names);
  std::vector<std::string> keys;
  for (auto* e = names.head; e; e = e->next) keys.emplace_back(e->key);
  std::vector<std::string> expected = {"alpha", "beta", "gamma", "delta"};
  EXPECT_EQ(keys, expected);

  // The first public module variable whose type carries wsversion.
  struct Row {
    FieldType* type;
    uint8_t flags;
  } rows[] = {{T::Int(), 0},
              {T::Record({{"a", T::Int()}}).attr("wsversion", "kept").attr("wsversionmode", "header"), QBX_MODVAR_KEPT},
              {T::Int().attr("wsversion", "typeonly"), QBX_MODVAR_TYPE},
              {T::Record({{"b", T::Int()}}).attr("wsversion", "v2").attr("wsversionmode", "query"), 0},
              {T::Int().attr("wsversion", "later"), 0}};
  // The rows are laid out so that a single one can win. The first has no wsversion, the next two
  // have one but are ruled out by their flags, the fourth qualifies, and the fifth would too but
  // comes later.
  Module* vm = vm_createModule("fiversionvars");
  vm->variables = static_cast<ModuleVar*>(myMallocZero(sizeof(ModuleVar) * 5));
  for (int i = 0; i < 5; i++) {
    vm->variables[i].var.type = rows[i].type;
    vm->variables[i].name = "v";
    vm->variables[i].flags = rows[i].flags;
  }
  const char* mode = "untouched";
  // With the count at 1 the search sees just the plain INTEGER. It returns null and does not write
  // to mode, which callers must therefore set themselves beforehand.
  vm->variableC = 1;
  EXPECT_EQ(RunnerInterface::GetVersionParameters(vm, mode), nullptr);
  EXPECT_STREQ(mode, "untouched");
  vm->variableC = 5;
  EXPECT_STREQ(RunnerInterface::GetVersionParameters(vm, mode), "v2");
  EXPECT_STREQ(mode, "query");
  // The new type has a version but no wsversionmode. Mode is then overwritten with null, so the
  // "query" of the previous call does not linger.
  vm->variables[3].var.type = T::Int().attr("wsversion", "v3");
  EXPECT_STREQ(RunnerInterface::GetVersionParameters(vm, mode), "v3");
  EXPECT_EQ(mode, nullptr);
}

TEST_F(FunctionHandles, InterruptAndQuitFlags) {
  EXPECT_FALSE(RunnerInterface::CheckIntOrQuitFlag());
  qbx_intflag = 1;
  EXPECT_TRUE(RunnerInterface::CheckIntOrQuitFlag());
  // Cleared before the quit flag is raised, so that the next check proves the quit flag is enough
  // by itself.
  qbx_intflag = 0;
  qbx_quitflag = 1;
  EXPECT_TRUE(RunnerInterface::CheckIntOrQuitFlag());
  // The transport's blocking waits ask the same.
  transport::TransportLib::FreeInstance();
  transport::TransportLib* t = transport::TransportLib::GetInstance();
  EXPECT_TRUE(t->mustConnectionBeInterrupted());
  // The flags are global to the process; left raised, they would make later tests look
  // interrupted.
  qbx_quitflag = 0;
  EXPECT_FALSE(t->mustConnectionBeInterrupted());
  transport::TransportLib::FreeInstance();
}

TEST_F(FunctionHandles, DeepNullTests) {
  Var rec(T::Record({{"a", T::Int()}, {"b", T::String()}, {"c", T::Record({{"d", T::Date()}})}}));
  Var arr(T::Array(3, T::Int()));
  Var dyn(T::DynamicArray(T::Int()));
  Var withList(T::Record({{"n", T::Int()}, {"list", T::DynamicArray(T::Int())}}));
  // These handles wrap the fields of the variables above and are not destroyed at the end. The
  // handles made below by createRecordMember and createArrayElement are different: each gets its
  // own destroy.
  FieldInterface r(rec, false), a(arr, false), d(dyn, false), wl(withList, false);
  RunnerInterface::ResetField(r);
  RunnerInterface::ResetField(a);
  RunnerInterface::ResetField(FieldInterface::Null);
  // The three kinds of NULL: a record whose members are NULL down to the nested one, an array
  // whose 3 elements are NULL, and a dynamic array with no elements, which was not even reset.
  EXPECT_TRUE(RunnerInterface::IsNull(r));
  EXPECT_TRUE(RunnerInterface::IsNull(a));
  EXPECT_TRUE(RunnerInterface::IsNull(d));

  // A value deep inside makes the whole non-NULL.
  FieldInterface c = r.createRecordMember(2), dd = c.createRecordMember(0);
  ASSERT_TRUE(dd.assignString("2024-01-02"));
  EXPECT_FALSE(RunnerInterface::IsNull(r));
  dd.destroy();
  c.destroy();
  // One element out of three is given a value; the other two stay NULL and do not matter.
  FieldInterface e1 = a.createArrayElement(1);
  ASSERT_TRUE(e1.assignString("5"));
  e1.destroy();
  EXPECT_FALSE(RunnerInterface::IsNull(a));
  // A dynamic array with elements is not NULL, whatever they hold.
  d.setDynamicArrayNbElements(1, 2);
  EXPECT_FALSE(RunnerInterface::IsNull(d));

  // Emptying every dynamic array of a record leaves the rest alone.
  FieldInterface list = wl.createRecordMember(1), n = wl.createRecordMember(0);
  list.setDynamicArrayNbElements(1, 3);
  ASSERT_TRUE(n.assignString("4"));
  // The list inside the record goes from 3 elements to 0 while n keeps its 4. Further down, the
  // same call empties a dynamic array passed directly.
  RunnerInterface::SetDynamicArrayLengthToZero(wl);
  EXPECT_EQ(list.getDynamicArrayNbElements(1), 0);
  EXPECT_STREQ(n.getString(), "4");
  RunnerInterface::SetDynamicArrayLengthToZero(d);
  EXPECT_EQ(d.getDynamicArrayNbElements(1), 0);
  list.destroy();
  n.destroy();
}

TEST_F(FunctionHandles, AttachmentDetection) {
  // The columns are the answers without and with the optimized forms. Without them only the swaRef
  // STRING counts; with them BYTE and any STRING marked xmloptimizedcontent count too, but not
  // TEXT. The search descends through records and arrays, so a BYTE two arrays down inside a
  // record is found.
  struct Case {
    const char* what;
    FTI type;
    bool plain;
    bool optimized;
  } cases[] = {
      {"dynamic array of BYTE", FTI(T::DynamicArray(T::Byte())), false, true},
      {"BYTE", FTI(T::Byte()), false, true},
      {"TEXT", FTI(T::Text()), false, false},
      {"STRING", FTI(T::String()), false, false},
      {"STRING xmloptimizedcontent", FTI(T::String().attr("xmloptimizedcontent")), false, true},
      {"STRING swaRef", FTI(T::String().attr("xmloptimizedcontent", "swaRef")), true, true},
      {"record with array of arrays of BYTE",
       FTI(T::Record({{"a", T::Int()}, {"b", T::Array(2, T::DynamicArray(T::Byte()))}})), false, true},
      {"record without binaries", FTI(T::Record({{"a", T::Int()}, {"t", T::Text()}})), false, false},
      {"null type", FTI::Null, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunnerInterface::HasFieldTypeXOP(c.type, false), c.plain) << c.what;
    EXPECT_EQ(RunnerInterface::HasFieldTypeXOP(c.type, true), c.optimized) << c.what;
  }
}

// Local time in a given zone to UTC; the zone text must be "+hh[:mm]" or
// "-hh[:mm]" and fit its buffer.
TEST_F(FunctionHandles, LocaleToGMT0WithAGivenZone) {
  // The offset is subtracted from the local time: 10:00 at +05:30 is 04:30, 10:00 at -03 is 13:00,
  // and 10:00 at +11 is 23:00 of the day before, here also the month before. A refused zone leaves
  // the value as it was. The last two rows fail on length alone, although their digits amount to
  // 5.
  struct Case {
    const char* zone;
    bool result;
    const char* value;
  } cases[] = {{"+05:30", true, "2024-07-01 04:30:00"},
               {"-03", true, "2024-07-01 13:00:00"},
               {"+00:00", true, "2024-07-01 10:00:00"},
               {"+11", true, "2024-06-30 23:00:00"},
               {"05:00", false, "2024-07-01 10:00:00"},
               {"+ab", false, "2024-07-01 10:00:00"},
               {"+0000000000000000000005", false, "2024-07-01 10:00:00"},
               {"+00000000000000000000000000000000000000000000005:00", false, "2024-07-01 10:00:00"}};
  for (const Case& c : cases) {
    Var dt(T::Datetime(DTU_YEAR, DTU_SECOND));
    ASSERT_EQ(dt.set("2024-07-01 10:00:00"), 0);
    EXPECT_EQ(RunnerInterface::ConvertLocaleToGMT0(FieldInterface(dt, false), c.zone), c.result) << c.zone;
    EXPECT_EQ(dt.text(), c.value) << c.zone;
  }
  // A DATE has no time of day to shift, so it is refused even with a well-formed zone.
  Var date(T::Date());
  ASSERT_EQ(date.set("2024-07-01"), 0);
  EXPECT_FALSE(RunnerInterface::ConvertLocaleToGMT0(FieldInterface(date, false), "+01:00"));
}

TEST_F(FunctionHandles, SchemaBindingTable) {
  FieldTypeCompatibilityHelper h;
  FTI a(T::Char(1)), b(T::Char(2));
  EXPECT_EQ(h.getSchemaName(a), nullptr);
  h.setSchema(a, "urn:one", "first");
  // Binding the same type again replaces its namespace and name; the count stays at 1.
  h.setSchema(a, "urn:two", "second");
  EXPECT_EQ(h.getCount(), 1);
  EXPECT_STREQ(h.getSchemaName(a), "second");
  EXPECT_STREQ(h.getSchemaNS(a), "urn:two");
  EXPECT_EQ(h.getSchemaNS(b), nullptr);
  // Sixteen more types join the one already bound, making 17. The name passed in is a temporary
  // string that is gone after the statement, yet "t2" is read back later, so the table has to hold
  // its own copy.
  for (int i = 2; i <= 17; i++) h.setSchema(FTI(T::Char(i)), "urn:n", ("t" + std::to_string(i)).c_str());
  EXPECT_EQ(h.getCount(), 17);
  EXPECT_EQ(h.getCapacity(), 32);
  // b was built separately from the CHAR(2) bound in the loop and still finds its entry.
  EXPECT_STREQ(h.getSchemaName(b), "t2");
  // Binding null texts makes the type look unbound again.
  h.setSchema(b, nullptr, nullptr);
  EXPECT_EQ(h.getSchemaName(b), nullptr);
}

}  // namespace

namespace {

// A function of a real module file, written with the assembler and loaded
// from the module path by the lookup of "module.function".
TEST_F(FunctionHandles, FunctionOfAModuleFile) {
  // Types and attributes are referred to by their position in the module, from 0: "types 2"
  // returns the STRING, and "attrs 0 1 2" takes all three attributes. The locals id, filter and
  // name spread into 1 + 3 + 1 values, matching npar 5, and count is no parameter.
  const char* text = R"(
module fireal
  attribute wsdescription "Items"
  attribute wsget ""
  attribute wsversion "v1, v2"
  type integer
  type record 0 a 0 b 0 c
  type string
  function fi_items
    npar 5
    nret 1
    local id 0
    local filter 1
    local name 2
    local count 0
    types 2
    attrs 0 1 2
    code
      ret
    end
  end
end
)";
  std::string dir = qbxtest::tempDir();
  std::vector<uint8_t> bytes = qbxasm::assemble(text);
  // The file is named after the module, which is how the lookup finds it in the module path.
  FILE* out = std::fopen((dir + "/fireal.42m").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
  std::fclose(out);
  s_ass(&vm_program.modulePath, mystr_create(dir.c_str()));

  // Proves the module is not loaded yet, so that finding the function next can only come from
  // reading the file.
  ASSERT_EQ(vm_moduleByName("fireal"), nullptr);
  FunctionInterface f = FunctionInterface::getByName("fireal.fi_items");
  ASSERT_NE(f, FunctionInterface::Null);
  EXPECT_NE(vm_moduleByName("fireal"), nullptr);
  // Once the module is loaded, the bare name leads to the same function.
  EXPECT_EQ(FunctionInterface::getByName("fi_items"), f);
  EXPECT_EQ(f.getNbInputParameters(), 5);
  EXPECT_EQ(f.getUnexplodedInputVariableCount(), 3);
  EXPECT_EQ(f.getLocalVariableCount(), 4);
  EXPECT_STREQ(f.getLocalVariableTypes().getName(2), "name");
  EXPECT_EQ(f.getReturnedType(0).getType(), FTI::TYPE_STRING);
  EXPECT_EQ(f.getWSVerb(), 1);
  EXPECT_STREQ(f.getWSAttribute(FunctionInterface::WS_Description), "Items");
  EXPECT_TRUE(RunnerInterface::CheckVersion(f, "v2"));
  EXPECT_FALSE(RunnerInterface::CheckVersion(f, "v3"));
  // The module path is global; it is dropped so that later lookups do not search this test's
  // directory.
  s_free(&vm_program.modulePath);
}

}  // namespace

namespace {

// Child side of ProfileResources; exits 0 when all held.
void readProfile() {
  // This runs in a child process, where a failed expectation would not reach the parent, so the
  // exit code says what went wrong: 1 for a wrong value, 2 for an absent or null key that gave
  // one, 3 for a listed key that cannot be read, 4 when the two keys were not both listed.
  qbxlib_init(1);
  config_loadQbxprofile("prog");
  const char* v = RunnerInterface::GetResource("WS.Test.Timeout");  // keys compare in lower case
  if (!v || std::string(v) != "30") _exit(1);
  if (RunnerInterface::GetResource("ws.test.absent") || RunnerInterface::GetResource(nullptr)) _exit(2);
  int seen = 0;
  // The walk goes on from the pointer it is given, so k must be passed back as received. Other
  // resources may be listed as well; just the two from the file are counted.
  for (const char** k = RunnerInterface::GetFirstResource(); k; k = RunnerInterface::GetNextResource(k)) {
    std::string key = *k;
    if (key == "ws.test.timeout" || key == "ws.test.name") seen++;
    if (!RunnerInterface::GetResource(*k)) _exit(3);
  }
  _exit(seen == 2 ? 0 : 4);
}

TEST(RunnerResources, ProfileResources) {
  std::string file = qbxtest::tempDir() + "/profile";
  {
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("ws.test.timeout = 30\nws.test.name = \"bridge\"\n", f);
    std::fclose(f);
  }
  // The profile is read once per process: a fresh one reads this file.
  setenv("QBXPROFILE", file.c_str(), 1);
  // In this style the child starts the test program anew and runs this test up to the exit check,
  // so no profile has been read there yet. A plain fork would inherit whatever the parent had
  // already loaded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(readProfile(), testing::ExitedWithCode(0), "");
  unsetenv("QBXPROFILE");
}

}  // namespace

namespace {

// A runtime message with its text argument, to the device log and to
// standard error alike.
TEST(RunnerResources, PrintErrMsgWritesTheMessageToBothLogs) {
  // The text fills the first gap of the message. The second message has two gaps and a single
  // text, so its last pair of quotes stays empty.
  struct Case {
    int number;
    const char* text;
    const char* expected;
  } cases[] = {
      {-1338, "ws_missing", "The function 'ws_missing' is not defined in any module of the program."},
      {-6207, "orders", "The module 'orders' does not define the function ''."},
  };
  for (const Case& c : cases) {
    qbx_androidlog_capture(1);
    // Empties the capture so that the first message is not read again along with the second.
    qbx_androidlog_clear();
    std::string err = qbxtest::captureStderr([&] { RunnerInterface::PrintErrMsg(c.number, c.text); });
    std::string log = qbx_androidlog_captured();
    qbx_androidlog_capture(0);
    EXPECT_EQ(err, std::string(c.expected) + "\n") << c.number;
    // The device log puts its level and tag before the message, while standard error gets the bare
    // text; both end with a newline.
    EXPECT_EQ(log, std::string("E/QBX:VM: ") + c.expected + "\n") << c.number;
  }
}

}  // namespace
