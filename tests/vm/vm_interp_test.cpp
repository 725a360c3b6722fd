// Interpreter tests: programs written with qbxasm run through vm_interprete_impl in this process.
// Natives and integer stand-ins of the operator table make programs observable before the built-ins exist.
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <array>
#include <chrono>
#include <deque>
#include <string>
#include <thread>

#include "../runtime/decimal_test_util.h"
#include "myArray.h"
#include "myConv.h"
#include "myOperators.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "qbxlib.h"
#include "support.h"
#include "testprogram.h"
#include "vm.h"
#include "vm_interp.h"
#include "vm_pending.h"

using namespace qbxtest::prog;

namespace {

int g_calls = 0;

// Natives.
int nDec(int argc) {  // n -> n-1; carry while the result is above 0
  EXPECT_EQ(argc, 1);
  int v = popInt() - 1;
  g_calls++;
  rtsCarry = v > 0;
  qbx_pushInt(v);
  return 1;
}
int nCarry(int) {  // pops a truth value into the carry
  rtsCarry = popInt() != 0;
  return 0;
}
int nAccu(int) {
  rtsAccu = popInt();
  return 0;
}
int nTick(int) {
  g_calls++;
  return 0;
}
int nStop(int) {
  vm_setStop(1);
  return 0;
}
int nRaise(int) {  // (class, status)
  int status = popInt();
  int cls = popInt();
  vm_exception_impl(cls, status);
  return 0;
}
int nTwo(int) {
  qbx_pushInt(1);
  qbx_pushInt(2);
  return 2;
}
int nPrintStack(int) {
  vm_printStack(0);
  return 0;
}
int nSum2(int) {
  int b = popInt(), a = popInt();
  qbx_pushInt(a + b);
  return 1;
}

// Runs g_inner from C, as a built-in calling back into p-code does.
QbxFunction* g_inner = nullptr;
int nCallInner(int) { return vm_interprete_impl(g_inner, 0); }

// Integer stand-ins for the arithmetic and comparison operators.
// Two's-complement wrap at the ends of the range, as the machine does.
void opPl() {
  int b = popInt(), a = popInt();
  qbx_pushInt(static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)));
}
void opMi() {
  int b = popInt(), a = popInt();
  qbx_pushInt(static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b)));
}
void opLt() {
  int b = popInt(), a = popInt();
  qbx_pushInt(a < b);
}

// Overwrites the machine stack below the caller, where the frames and locals
// of finished activations lay, so results still referring to them show.
__attribute__((noinline)) void clobberMachineStack() {
  volatile char junk[16384];
  for (size_t i = 0; i < sizeof junk; i++) junk[i] = 0x5a;
}

class VmInterp : public ::testing::Test {
 protected:
  VmOperatorFn saved[37];
  void SetUp() override {
    if (!mystack_top) myStack_init();
    vm_interprete = vm_interprete_impl;
    vm_exception = vm_exception_impl;
    vm_flags = 0;
    vm_stopFlag = 0;
    vm_exceptionClass = 0;
    qbx_status = 0;
    g_calls = 0;
    std::memcpy(saved, vm_operatorTable, sizeof saved);
    vm_operatorTable[23] = opPl;
    vm_operatorTable[18] = opMi;
    vm_operatorTable[17] = opLt;
  }
  void TearDown() override {
    std::memcpy(vm_operatorTable, saved, sizeof saved);
    EXPECT_EQ(vm_stackFrame, nullptr);
  }
  // Runs f with no arguments; returns its results, first pushed first.
  std::vector<int> run(QbxFunction* f) {
    int before = mystack_depth();
    int n = vm_interprete_impl(f, 0);
    clobberMachineStack();
    EXPECT_EQ(mystack_depth(), before + n);
    std::vector<int> out(n);
    for (int i = n - 1; i >= 0; i--) out[i] = popInt();
    return out;
  }
};

std::string pad(int n) { return n ? "hex " + std::string(2 * n, '0') + "\n" : ""; }

// Backward and forward jumps in each width: a three-turn loop closed by jpc,
// a goto over a trap. The padding decides the width the assembler picks.
TEST_F(VmInterp, JumpsInEveryWidthBothDirections) {
  struct Case {
    int padding;
    uint8_t jpc, go;
  } cases[] = {{0, 38, 30}, {300, 39, 31}, {40000, 54, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.padding);
    g_calls = 0;
    TestModule t("jumps");
    int dec = t.ref(native("dec", 1, 1, nDec));
    int tick = t.ref(native("tick", 0, 0, nTick));
    std::string code = "pushInt 3\npopArg 0\ntop:\n" + pad(c.padding) +
                       "pushLoc 0\ncallN " + std::to_string(dec) + "\npopArg 0\nback: jpc top\n"
                       "fwd: goto over\n" + pad(c.padding) + "call0 " + std::to_string(tick) +
                       "\nover:\npushLoc 0\nretAll 1\n";
    QbxFunction* f = t.function("loop", 0, 1, code, {&FT_int});
    qbxasm::AssembledCode a = qbxasm::assembleCode(code);
    EXPECT_EQ(a.code[a.labels["back"]], c.jpc);
    EXPECT_EQ(a.code[a.labels["fwd"]], c.go);
    EXPECT_EQ(run(f), std::vector<int>{0});
    EXPECT_EQ(g_calls, 3);  // three turns, the trap skipped
  }
}

// jnc/jpc follow the carry, jpe the accumulator (16- and 24-bit offsets).
TEST_F(VmInterp, CarryAndAccumulatorBranches) {
  TestModule t("branch");
  int carry = t.ref(native("carry", 1, 0, nCarry));
  int accu = t.ref(native("accu", 1, 0, nAccu));
  std::string c = std::to_string(carry), a = std::to_string(accu);
  QbxFunction* f = t.function("f", 0, 3,
                              "pushInt 0\ncall0 " + c + "\njnc l1\npushInt 99\nl1: pushInt 1\n"
                              "pushInt 1\ncall0 " + c + "\njnc l2\npushInt 2\nl2:\n"
                              "pushInt 7\ncall0 " + a + "\njpe 6 l3\njpe 7 far\nl3: pushInt 98\n" + pad(40000) +
                              "far: pushInt 3\nretAll 3\n");
  EXPECT_EQ(run(f), (std::vector<int>{1, 2, 3}));
}

// Result counts: call0/call1/callN and the -1320 stop on a mismatch.
TEST_F(VmInterp, CallsWithZeroOneAndManyResults) {
  TestModule t("calls");
  QbxFunction* none = t.function("none", 0, 0, "ret\n");
  QbxFunction* one = t.function("one", 1, 1, "popArg 0\npushLoc 0\nretAll 1\n", {&FT_int});
  int rNone = t.ref(none), rOne = t.ref(one), rTwo = t.ref(native("two", 0, 2, nTwo));
  QbxFunction* f = t.function("f", 0, 3,
                              "call0 " + std::to_string(rNone) + "\npushInt 5\ncall1 " + std::to_string(rOne) +
                                  "\ncallN " + std::to_string(rTwo) + "\nretAll 3\n");
  EXPECT_EQ(run(f), (std::vector<int>{5, 1, 2}));

  QbxFunction* bad = t.function("bad", 0, 0, "call1 " + std::to_string(rTwo) + "\nret\n");
  EXPECT_EXIT(vm_interprete_impl(bad, 0), ::testing::ExitedWithCode(1), "-1320");
}

TEST_F(VmInterp, RecursionComputesFibonacci) {
  TestModule t("fib");
  int carry = t.ref(native("carry", 1, 0, nCarry));
  // The function's own reference is the next row, number 1.
  std::string s = "1";
  QbxFunction* fib = t.function("fib", 1, 1,
                                "popArg 0\npushLoc 0\npushInt 2\noper Op2Lt\ncall0 " + std::to_string(carry) +
                                    "\njnc rec\npushLoc 0\nretAll 1\nrec:\npushLoc 0\npushInt 1\noper Op2Mi\ncall1 " +
                                    s + "\npushLoc 0\npushInt 2\noper Op2Mi\ncall1 " + s + "\noper Op2Pl\nretAll 1\n",
                                {&FT_int});
  ASSERT_EQ(t.ref(fib), 1);
  qbx_pushInt(20);
  ASSERT_EQ(vm_interprete_impl(fib, 1), 1);
  EXPECT_EQ(popInt(), 6765);
}

// The stop bit unwinds every active activation: none pushes anything.
TEST_F(VmInterp, StopBitUnwindsThreeNestedFrames) {
  TestModule t("stop");
  int stop = t.ref(native("stop", 0, 0, nStop));
  int tick = t.ref(native("tick", 0, 0, nTick));
  QbxFunction* f3 = t.function("f3", 0, 1, "call0 " + std::to_string(stop) + "\ncall0 " + std::to_string(tick) +
                                               "\npushInt 3\nretAll 1\n");
  QbxFunction* f2 = t.function("f2", 0, 1, "call1 " + std::to_string(t.ref(f3)) + "\ncall0 " +
                                               std::to_string(tick) + "\npushInt 2\nretAll 1\n");
  QbxFunction* f1 = t.function("f1", 0, 1, "call1 " + std::to_string(t.ref(f2)) + "\ncall0 " +
                                               std::to_string(tick) + "\npushInt 1\nretAll 1\n");
  int before = mystack_depth();
  EXPECT_EQ(vm_interprete_impl(f1, 0), 0);
  EXPECT_EQ(mystack_depth(), before);
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(vm_flags & VM_FLAG_STOP, VM_FLAG_STOP);  // stays until cleared
  vm_setStop(0);
  EXPECT_EQ(vm_flags, 0);
}

TEST_F(VmInterp, DupPopAndOperatorDispatch) {
  TestModule t("dup");
  int sum = t.ref(native("sum2", 2, 1, nSum2));
  QbxFunction* f = t.function("f", 0, 2,
                              "pushInt 21\ndup\ncall1 " + std::to_string(sum) +
                                  "\npushInt 8\npushInt 9\npop\npushInt 3\noper Op2Mi\nretAll 2\n");
  EXPECT_EQ(run(f), (std::vector<int>{42, 5}));
}

// FUNCTION values: pushFuRef then callRef; a NULL one is fatal -8083.
TEST_F(VmInterp, FunctionValuesAndTheNullFunction) {
  TestModule t("funcs");
  QbxFunction* answer = t.function("answer", 0, 1, "pushInt 42\nretAll 1\n");
  QbxFunction* f = t.function("f", 0, 1, "pushFuRef " + std::to_string(t.ref(answer)) + "\ncallRef\nretAll 1\n");
  EXPECT_EQ(run(f), std::vector<int>{42});

  static FieldType functionType = {T_Function, sizeof(void*), 0, nullptr, nullptr, nullptr, alignof(void*),
                                   nullptr,    nullptr,       nullptr, nullptr, nullptr, nullptr};
  QbxFunction* null = t.function("callsNull", 0, 0, "pushLoc 0\ncallRef\nret\n", {&functionType});
  EXPECT_EXIT(vm_interprete_impl(null, 0), ::testing::ExitedWithCode(1), "-8083");
}

// A record type {weak-reference slot, INTEGER a, INTEGER b}.
struct RecordFixture {
  FieldMember members[2];
  FieldType type{};
  FieldType refType{};
  RecordMethods methods{};
  QbxFunction* list[1];
  RecordFixture(const char* name) {
    members[0] = {8, &FT_int, const_cast<char*>("a")};
    members[1] = {12, &FT_int, const_cast<char*>("b")};
    type.ftType = T_Struct;
    type.ftSize = 16;
    type.ftDim = 2;
    type.ftMemberList = members;
    type.ftAlign = 8;
    type.name = const_cast<char*>(name);
    type.ftX = &methods;
    refType.ftType = T_Reference;
    refType.ftSize = sizeof(void*);
    refType.ftElementType = &type;
    refType.ftAlign = 8;
  }
};

int nSetA(int) {  // (record, value): writes the record's first member in place
  int v = popInt();
  Field* r = mystack_pop();
  *reinterpret_cast<int*>(static_cast<char*>(r->data) + 8) = v;
  return 0;
}

// INOUT records: popRef makes the callee work on the caller's record.
TEST_F(VmInterp, InoutRecordIsTheCallersRecord) {
  RecordFixture rec("m.R");
  TestModule t("inout");
  int setA = t.ref(native("setA", 2, 0, nSetA));
  QbxFunction* callee =
      t.function("callee", 1, 0, "popRef 0\npushLoc 0\npushInt 77\ncall0 " + std::to_string(setA) + "\nret\n",
                 {&rec.refType});
  QbxFunction* caller = t.function("caller", 0, 0, "pushLoc 0\ncall0 " + std::to_string(t.ref(callee)) + "\nret\n",
                                   {&rec.type});
  // The caller's local lives in its frame: look at it through a native run inside.
  (void)caller;
  alignas(8) char storage[16] = {};
  Field record{storage, &rec.type};
  qbx_pushRef(&record);
  EXPECT_EQ(vm_interprete_impl(callee, 1), 0);
  EXPECT_EQ(*reinterpret_cast<int*>(storage + 8), 77);

  RecordFixture other("m.S");
  Field wrong{storage, &other.type};
  qbx_pushRef(&wrong);
  EXPECT_EXIT(vm_interprete_impl(callee, 1), ::testing::ExitedWithCode(1),
              "inout.4gl:[0-9]+:Internal error: INOUT parameters must exactly match.");
  mystack_decr();
}

// Interface dispatch: the receiver's weak reference leads to the record, whose
// method runs with the record itself as its first argument.
TEST_F(VmInterp, InterfaceCallOnRecordMethod) {
  RecordFixture rec("m.R");
  TestModule t("iface");
  int setA = t.ref(native("setA", 2, 0, nSetA));
  QbxFunction* method = t.function("R.setTo", 2, 1,
                                   "popArg 1\npopRef 0\npushLoc 0\npushLoc 1\ncall0 " + std::to_string(setA) +
                                       "\npushInt 1\nretAll 1\n",
                                   {&rec.refType, &FT_int});
  method->flags = 0;  // a method
  method->signature = "(I)I";
  rec.list[0] = method;
  rec.methods = {1, 1, rec.list};

  alignas(8) char storage[16] = {};
  MyWeakReference weak{};
  weak.ref = {storage, &rec.type};
  MyWeakReference* weakp = &weak;
  static FieldType ifaceType = {T_Interface, sizeof(void*), 0, nullptr, nullptr, nullptr, 8,
                                nullptr,     nullptr,       nullptr, nullptr, nullptr, nullptr};
  Field receiver{&weakp, &ifaceType};

  MethodRef r{};
  r.name = "setTo";
  r.signature = "(I)I";
  r.nPar = 2;
  r.nRet = 1;
  t.refs.push_back(r);
  t.publish();
  int iface = (int)t.refs.size() - 1;
  // The interface variable is module variable 0.
  t.m->variables = static_cast<ModuleVar*>(myMallocZero(sizeof(ModuleVar)));
  t.m->variables[0].var = receiver;
  t.m->variableC = 1;
  QbxFunction* g =
      t.function("g", 0, 1, "pushMod 0\npushInt 5\ncallIface " + std::to_string(iface) + "\nretAll 1\n");
  ASSERT_EQ(vm_interprete_impl(g, 0), 1);
  EXPECT_EQ(popInt(), 1);
  EXPECT_EQ(*reinterpret_cast<int*>(storage + 8), 5);

  // A released referent: -8083, not continuable.
  weak.ref.data = nullptr;
  EXPECT_EXIT(vm_interprete_impl(g, 0), ::testing::ExitedWithCode(1), "-8083");
}

TEST_F(VmInterp, PrintStackListsFramesInnermostFirst) {
  TestModule t("stk");
  int ps = t.ref(native("ps", 0, 0, nPrintStack));
  QbxFunction* c = t.function("c", 0, 0, ".line 30\ncall0 " + std::to_string(ps) + "\nret\n");
  QbxFunction* b = t.function("b", 0, 0, ".line 20\ncall0 " + std::to_string(t.ref(c)) + "\nret\n");
  QbxFunction* a = t.function("a", 0, 0, ".line 10\ncall0 " + std::to_string(t.ref(b)) + "\nret\n");
  std::string err = qbxtest::captureStderr([&] { vm_interprete_impl(a, 0); });
  EXPECT_EQ(err, "c at line 30 in stk.4gl\nb at line 20 in stk.4gl\na at line 10 in stk.4gl\n");
  EXPECT_STREQ(vm_getCurrFile(), "??");
  EXPECT_EQ(vm_getCurrLine(), 0);
}

// A loop body of one line run three times counts three; a straight run over
// two instructions of one line counts one.
TEST_F(VmInterp, CoverageCountsLinesPerTurn) {
  TestModule t("cov");
  int dec = t.ref(native("dec", 1, 1, nDec));
  std::string code = ".line 1\npushInt 3\npopArg 0\n.line 2\ntop: pushLoc 0\ncallN " + std::to_string(dec) +
                     "\npopArg 0\njpc top\n.line 3\npushInt 0\npop\nret\n";
  QbxFunction* f = t.function("f", 0, 0, code, {&FT_int});
  qbxasm::AssembledCode a = qbxasm::assembleCode(code);
  FunctionI* b = f->functionI;
  b->coverage = static_cast<uint16_t*>(myMallocZero(sizeof(uint16_t) * a.code.size()));
  for (size_t i = 0; i + 1 < a.lines.size(); i++) b->coverage[a.lines[i].offset] = a.lines[i].line;
  b->firstLine = 1;
  t.m->covC = 4;
  t.m->cov = static_cast<int32_t(*)[2]>(myMallocZero(sizeof(int32_t[2]) * 4));
  run(f);
  int64_t counts[4];
  std::memcpy(counts, t.m->cov, sizeof counts);
  EXPECT_EQ(counts[1], 1);  // first line: once at entry, not again at its first instruction
  EXPECT_EQ(counts[2], 3);
  EXPECT_EQ(counts[3], 1);
}

// A report's locals persist across activations.
TEST_F(VmInterp, ReportLocalsPersist) {
  TestModule t("rep");
  QbxFunction* r = t.function("r", 0, 0, "pushLoc 0\npushInt 1\noper Op2Pl\npopArg 0\nret\n", {&FT_int},
                              QBX_FUNCI_REPORT);
  vm_interprete_impl(r, 0);
  vm_interprete_impl(r, 0);
  Field* locals = static_cast<Field*>(r->functionI->staticLocals);
  ASSERT_NE(locals, nullptr);
  EXPECT_EQ(*static_cast<int*>(locals[0].data), 2);
  vm_freeStaticLocals();
  EXPECT_EQ(r->functionI->staticLocals, nullptr);
}

// WHENEVER rows: CONTINUE keeps going with STATUS set; GOTO jumps; NOT FOUND
// without a row is ignored; an error without a row stops the program.
TEST_F(VmInterp, WheneverRowsDecideExceptions) {
  TestModule t("exc");
  std::string raise = std::to_string(t.ref(native("raise", 2, 0, nRaise)));
  auto fn = [&](const char* name, const std::string& code) { return t.function(name, 0, 1, code); };

  QbxFunction* cont = fn("cont", "pushInt 4\npushInt -1213\ncall0 " + raise + "\npushInt 1\nretAll 1\n");
  cont->functionI->exceptions = static_cast<QbxExceptionRow*>(myMallocZero(sizeof(QbxExceptionRow)));
  cont->functionI->exceptions[0] = {0, 2, 0, 0};  // ERROR CONTINUE from the start
  cont->functionI->exceptionC = 1;
  EXPECT_EQ(run(cont), std::vector<int>{1});
  EXPECT_EQ(qbx_status, -1213);
  EXPECT_EQ(vm_flags, 0);

  std::string gcode = "pushInt 4\npushInt -1213\ncall0 " + raise + "\npushInt 1\nretAll 1\nlab: pushInt 2\nretAll 1\n";
  QbxFunction* go = fn("go", gcode);
  go->functionI->exceptions = static_cast<QbxExceptionRow*>(myMallocZero(sizeof(QbxExceptionRow)));
  go->functionI->exceptions[0] = {0, 2, 3, (int32_t)qbxasm::assembleCode(gcode).labels["lab"]};
  go->functionI->exceptionC = 1;
  EXPECT_EQ(run(go), std::vector<int>{2});

  QbxFunction* nf = fn("nf", "pushInt 2\npushInt 100\ncall0 " + raise + "\npushInt 3\nretAll 1\n");
  EXPECT_EQ(run(nf), std::vector<int>{3});

  QbxFunction* err = fn("err", "pushInt 4\npushInt -1213\ncall0 " + raise + "\npushInt 3\nretAll 1\n");
  EXPECT_EXIT(vm_interprete_impl(err, 0), ::testing::ExitedWithCode(1), "-1213");
}

TEST_F(VmInterp, InvokeChecksTheArgumentCount) {
  TestModule t("inv");
  QbxFunction* f = t.function("f", 1, 0, "popArg 0\nret\n", {&FT_int});
  EXPECT_EXIT(vm_interpreteD_impl(f, 2), ::testing::ExitedWithCode(1), "d->nPar == argc");
}

TEST(VmStart, Call4glBeforeStartUp) {
  EXPECT_EXIT(vm_d4gl_call("main", 0), ::testing::ExitedWithCode(1),
              "ERROR\\(-6218\\): No runtime. You must call qbx_start\\(\\) before calling qbx_call4gl\\(\\).");
}

// Multiple assignment: values pair with targets in stack order; when a record
// meets values of other types, both sides are flattened into their leaves.
TEST_F(VmInterp, LoadAssignsAndFlattensRecords) {
  RecordFixture rec("m.R");
  TestModule t("load");
  int two = t.ref(native("two", 0, 2, nTwo));
  std::string out = "pushLoc 0\nmember 0\npushLoc 0\nmember 1\npushLoc 1\nretAll 3\n";
  // 9, 1, 2 into {rec.a, rec.b}, int.
  QbxFunction* f = t.function("f", 0, 3,
                              "pushInt 9\ncallN " + std::to_string(two) + "\npushLoc 0\npushLoc 1\nload 2\n" + out,
                              {&rec.type, &FT_int});
  EXPECT_EQ(run(f), (std::vector<int>{9, 1, 2}));
  // Scalars pair one to one: 1, 2 into int, rec.b.
  QbxFunction* g = t.function("g", 0, 3,
                              "callN " + std::to_string(two) + "\npushLoc 1\npushLoc 0\nmember 1\nload 2\n" + out,
                              {&rec.type, &FT_int});
  EXPECT_EQ(run(g), (std::vector<int>{0, 2, 1}));
  // A surplus value does not pair: -1320 stops the program.
  QbxFunction* h = t.function(
      "h", 0, 0, "pushInt 9\npushInt 8\ncallN " + std::to_string(two) + "\npushLoc 0\npushLoc 1\nload 2\nret\n",
      {&rec.type, &FT_int});
  EXPECT_EXIT(vm_interprete_impl(h, 0), ::testing::ExitedWithCode(1), "-1320");
}

int nHello(int) {
  qbx_pushStr("hello");
  return 1;
}
int nJ(int) {
  qbx_pushStr("J");
  return 1;
}

// Members and substrings of locals, as targets and as values.
// Returned references into the frame's locals must be copied before the
// locals go away: every value here is read after the activation has ended.
TEST_F(VmInterp, MembersAndSubstrings) {
  RecordFixture rec("m.R");
  const int perChar = QBX_LOGICAL_CHARS > 1 ? QBX_LOGICAL_CHARS : 1;
  FieldType ch{T_Char, 5 * perChar + 1, 0, nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr};
  TestModule t("mem");
  std::string hello = std::to_string(t.ref(native("hello", 0, 1, nHello)));
  std::string j = std::to_string(t.ref(native("J", 0, 1, nJ)));
  std::string code =
      "pushLoc 0\nmember 1\npushInt 5\nassF\n"                          // rec.b = 5
      "pushLoc 1\ncall1 " + hello + "\nassF\n"                           // ch = "hello"
      "pushLoc 1\npushInt 1\nstrSubL\ncall1 " + j + "\nassF\n"           // ch[1] = "J"
      "pushLoc 0\nmember 0\npushLoc 0\nmember 1\n"                      // rec.a, rec.b
      "pushLoc 0\nextend\n"                                             // rec.*
      "pushLoc 1\npushInt 2\npushInt 4\nstrSub2\n"                      // ch[2,4]
      "pushLoc 1\npushInt 5\nstrSub\n"                                  // ch[5]
      "pushLoc 1\nretAll 7\n";
  QbxFunction* f = t.function("f", 0, 7, code, {&rec.type, &ch});
  ASSERT_EQ(vm_interprete_impl(f, 0), 7);
  clobberMachineStack();
  char* s = nullptr;
  qbx_popStrClipped(&s);
  EXPECT_STREQ(s, "Jello");
  qbx_popStrClipped(&s);
  EXPECT_STREQ(s, "o");
  qbx_popStrClipped(&s);
  EXPECT_STREQ(s, "ell");
  std::vector<int> ints(4);
  for (int i = 3; i >= 0; i--) ints[i] = popInt();
  EXPECT_EQ(ints, (std::vector<int>{0, 5, 0, 5}));
}

// Subscripts are 1-based: element 2 of a static ARRAY[3] is written and read
// back, a dynamic array grows to the subscript, and index 4 of ARRAY[3] is fatal.
TEST_F(VmInterp, ArraySubscripts) {
  FieldType arr{T_Array, 12, 3, &FT_int, nullptr, nullptr, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  TestModule t("arr");
  QbxFunction* f = t.function("f", 0, 2,
                              "pushLoc 0\npushInt 2\narrSub\npushInt 7\nassF\n"
                              "pushLoc 0\npushInt 1\narrSub\npushLoc 0\npushInt 2\narrSub\nretAll 2\n",
                              {&arr});
  EXPECT_EQ(run(f), (std::vector<int>{0, 7}));
  FieldType dyn{T_DArray, 8, 0, &FT_int, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  QbxFunction* d = t.function("d", 0, 2,
                              "pushLoc 0\npushInt 5\narrSub\npushInt 9\nassF\n"
                              "pushLoc 0\npushInt 5\narrSub\npushLoc 0\npushInt 4\narrSub\nretAll 2\n",
                              {&dyn});
  EXPECT_EQ(run(d), (std::vector<int>{9, 0}));  // element 4 was made NULL, which pops as 0
  // Out of range: -1326, fatal.
  QbxFunction* g = t.function("g", 0, 1, "pushLoc 0\npushInt 4\narrSub\nretAll 1\n", {&arr});
  EXPECT_EXIT(vm_interprete_impl(g, 0), ::testing::ExitedWithCode(1), "-1326");
  // A dynamic array never reserves room for an absurd subscript: the same error.
  QbxFunction* h = t.function("h", 0, 1, "pushLoc 0\npushInt 32767\npushInt 32767\noper Op2Mu\npushInt 2\noper Op2Mu\narrSub\nretAll 1\n", {&dyn});
  EXPECT_EXIT(vm_interprete_impl(h, 0), ::testing::ExitedWithCode(1), "-1326");
}

}  // namespace

namespace {

// The text and type code of the value on top, popped.
// Gives the module one constant: INTEGER 2147483647 (owned by the module, as
// a read one).
void largestIntegerConstant(TestModule& t) {
  t.m->constants = static_cast<Field*>(myMallocZero(sizeof(Field)));
  t.m->constants[0] = Field{myMalloc(sizeof(int32_t)), &FT_int};
  const int32_t most = INT32_MAX;
  std::memcpy(t.m->constants[0].data, &most, sizeof most);
  t.m->coC = 1;
}

std::pair<uint32_t, std::string> popShown() {
  Field* f = mystack_pop();
  char buf[80];
  return {f->type->ftType, field_is_null(f) ? std::string("NULL") : std::string(field_to_a(f, buf, sizeof buf))};
}

}  // namespace

// The interpreter's own INTEGER/BIGINT path of + - and the comparisons (and
// of a comparison followed by a jump) against the operators of the library,
// over the edges where the results turn into DECIMAL or NULL, and operands
// (SMALLINT, NULL) that must go to the library.
TEST_F(VmInterp, IntegerFastPathsMatchTheOperators) {
  std::memcpy(vm_operatorTable, saved, sizeof saved);  // the library's operators, unwrapped
  struct Operand {
    FieldType* type;
    int64_t v;
  };
  const Operand operands[] = {
      {&FT_int, 0}, {&FT_int, 7}, {&FT_int, -1}, {&FT_int, INT32_MAX}, {&FT_int, -INT32_MAX},
      {&FT_int, QBX_NULL_INT}, {&FT_bigint, 5}, {&FT_bigint, INT64_MAX}, {&FT_bigint, INT64_MIN + 1},
      {&FT_bigint, QBX_NULL_BIGINT}, {&FT_short, 3}, {&FT_short, QBX_NULL_SHORT}};
  const struct {
    const char* name;
    void (*fn)(void);
  } ops[] = {{"Op2Pl", rts_Op2Pl}, {"Op2Mi", rts_Op2Mi}, {"Op2Eq", rts_Op2Eq}, {"Op2Ne", rts_Op2Ne},
             {"Op2Lt", rts_Op2Lt}, {"Op2Le", rts_Op2Le}, {"Op2Gt", rts_Op2Gt}, {"Op2Ge", rts_Op2Ge}};
  auto store = [](const Operand& o, void* p) {
    if (o.type == &FT_int) {
      int32_t v = (int32_t)o.v;
      std::memcpy(p, &v, sizeof v);
    } else if (o.type == &FT_short) {
      int16_t v = (int16_t)o.v;
      std::memcpy(p, &v, sizeof v);
    } else {
      std::memcpy(p, &o.v, sizeof o.v);
    }
  };
  TestModule t("fast");
  for (const auto& op : ops)
    for (const Operand& a : operands)
      for (const Operand& b : operands) {
        SCOPED_TRACE(std::string(op.name) + " " + std::to_string(a.v) + " " + std::to_string(b.v));
        int64_t da = 0, db = 0;
        store(a, &da);
        store(b, &db);
        Field fa{&da, a.type}, fb{&db, b.type};
        // The library's operator on the two values.
        qbx_pushRef(&fa);
        qbx_pushRef(&fb);
        op.fn();
        auto want = popShown();
        // The same through the interpreter, the operands in its locals.
        std::string args = "popArg 1\npopArg 0\npushLoc 0\npushLoc 1\noper " + std::string(op.name);
        QbxFunction* value = t.function("value", 2, 1, args + "\nretAll 1\n", {a.type, b.type});
        qbx_pushRef(&fa);
        qbx_pushRef(&fb);
        ASSERT_EQ(vm_interprete_impl(value, 2), 1);
        EXPECT_EQ(popShown(), want);
        // The interpreter runs "pushLoc, push, operator[, popArg]" as one
        // group; a noOp after the first push keeps the instructions apart.
        // Both must agree, with a literal as second operand too and with the
        // result stored into a local of either integer type.
        for (const char* second : {"pushLoc 1", "pushInt -32768"})
          for (FieldType* into : {&FT_int, &FT_bigint}) {
            std::string tail = std::string("\noper ") + op.name + "\npopArg 2\npushLoc 2\nretAll 1\n";
            std::pair<uint32_t, std::string> got[2];
            for (int apart = 0; apart < 2; apart++) {
              std::string code = std::string("popArg 1\npopArg 0\npushLoc 0\n") + (apart ? "noOp\n" : "") + second + tail;
              QbxFunction* group = t.function("group", 2, 1, code, {a.type, b.type, into});
              qbx_pushRef(&fa);
              qbx_pushRef(&fb);
              ASSERT_EQ(vm_interprete_impl(group, 2), 1);
              got[apart] = popShown();
            }
            EXPECT_EQ(got[0], got[1]) << second << " into " << into->ftType;
          }
        // And as the test of a jump, both senses.
        if (op.fn == rts_Op2Pl || op.fn == rts_Op2Mi) continue;
        bool holds = want.second == "1";
        for (const char* jump : {"jnz", "jpz"}) {
          QbxFunction* branch = t.function("branch", 2, 1,
                                           args + "\n" + jump + " yes\npushInt 0\nretAll 1\nyes:\npushInt 1\nretAll 1\n",
                                           {a.type, b.type});
          qbx_pushRef(&fa);
          qbx_pushRef(&fb);
          ASSERT_EQ(vm_interprete_impl(branch, 2), 1);
          EXPECT_EQ(popInt(), (jump[1] == 'n') == holds ? 1 : 0) << jump;
        }
      }
}

// A conditional jump on an INTEGER value (a built-in's result, as FOREACH's
// row test, or a local) takes the branch rts_OpBool gives: true when neither
// 0 nor NULL. SMALLINT, BIGINT and text values beside it for the other paths.
TEST_F(VmInterp, JumpsOnIntegerValuesFollowOpBool) {
  TestModule t("truth");
  const struct {
    const char* name;
    FieldType* type;
    void (*push)();
  } values[] = {{"int 0", &FT_int, [] { qbx_pushInt(0); }},
                {"int 1", &FT_int, [] { qbx_pushInt(1); }},
                {"int -1", &FT_int, [] { qbx_pushInt(-1); }},
                {"int max", &FT_int, [] { qbx_pushInt(INT32_MAX); }},
                {"int -max", &FT_int, [] { qbx_pushInt(-INT32_MAX); }},
                {"int null", &FT_int, [] { qbx_pushInt(QBX_NULL_INT); }},
                {"int 65536", &FT_int, [] { qbx_pushInt(65536); }},
                {"smallint 0", &FT_short, [] { qbx_pushShort(0); }},
                {"smallint 2", &FT_short, [] { qbx_pushShort(2); }},
                {"bigint 2^32", &FT_bigint, [] { qbx_pushBigint(0, 1); }},
                {"bigint 0", &FT_bigint, [] { qbx_pushBigint(0, 0); }}};
  for (const auto& v : values) {
    SCOPED_TRACE(v.name);
    v.push();
    int want = rts_OpBool();
    for (const char* jump : {"jnz", "jpz"}) {
      QbxFunction* branch = t.function("branch", 1, 1,
                                       std::string("popArg 0\npushLoc 0\n") + jump +
                                           " yes\npushInt 0\nretAll 1\nyes:\npushInt 1\nretAll 1\n",
                                       {v.type});
      v.push();
      ASSERT_EQ(vm_interprete_impl(branch, 1), 1);
      EXPECT_EQ(popInt(), (jump[1] == 'n') == (want == 1) ? 1 : 0) << jump;
    }
  }
}

// Arguments taken into INTEGER, BIGINT and SMALLINT parameters: a value of
// the parameter's own type is copied as it stands, any other is converted as
// stackPop converts it (the prologue's assignment), in the parameters' order.
TEST_F(VmInterp, IntegerParametersTakeArgumentsAsStackPop) {
  FieldType* types[] = {&FT_int, &FT_bigint, &FT_short};
  const struct {
    const char* name;
    void (*push)();
  } values[] = {{"int", [] { qbx_pushInt(-7); }},
                {"bigint", [] { qbx_pushBigint(12, 0); }},
                {"smallint", [] { qbx_pushShort(3); }},
                {"null", [] { qbx_pushNull(); }},
                {"text", [] { qbx_pushStr("42"); }},
                {"float", [] { qbx_pushDouble(2.75); }}};
  TestModule t("plan");
  QbxFunction* f = t.function("f", 3, 3, "popArg 2\npopArg 1\npopArg 0\npushLoc 0\npushLoc 1\npushLoc 2\nretAll 3\n",
                              {types[0], types[1], types[2]});
  for (const auto& v : values) {
    SCOPED_TRACE(v.name);
    std::pair<uint32_t, std::string> want[3];
    for (int i = 0; i < 3; i++) {
      int64_t storage = 0;
      Field target{&storage, types[i]};
      v.push();
      stackPop(&target);
      qbx_pushRef(&target);
      want[i] = popShown();
    }
    for (int i = 0; i < 3; i++) v.push();
    ASSERT_EQ(vm_interprete_impl(f, 3), 3);
    for (int i = 2; i >= 0; i--) EXPECT_EQ(popShown(), want[i]) << "parameter " << i;
  }
}

// Groups that follow one another run in a chain; one whose operand is NULL
// drops out of it to the instructions one by one, and the results are those
// of the groups kept apart.
TEST_F(VmInterp, ChainedGroupsMatchTheGroupsApart) {
  std::memcpy(vm_operatorTable, saved, sizeof saved);  // the library's operators, unwrapped
  TestModule t("chain");
  auto code = [](const char* apart) {
    return std::string("popArg 1\npopArg 0\n") + "pushLoc 0\n" + apart + "pushInt 1\noper Op2Pl\npopArg 2\n" +
           "pushLoc 1\n" + apart + "pushInt 1\noper Op2Pl\npopArg 3\n" + "pushLoc 2\n" + apart +
           "pushLoc 3\noper Op2Lt\njnz yes\npushLoc 2\npushLoc 3\nretAll 2\nyes:\npushLoc 3\npushLoc 2\nretAll 2\n";
  };
  std::vector<FieldType*> locals{&FT_int, &FT_int, &FT_int, &FT_int};
  QbxFunction* chained = t.function("chained", 2, 2, code(""), locals);
  QbxFunction* apart = t.function("apart", 2, 2, code("noOp\n"), locals);
  for (int a : {1, -5, QBX_NULL_INT})
    for (int b : {2, -9, QBX_NULL_INT}) {
      SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b));
      std::pair<uint32_t, std::string> got[2][2];
      QbxFunction* fs[] = {chained, apart};
      for (int k = 0; k < 2; k++) {
        qbx_pushInt(a);
        qbx_pushInt(b);
        ASSERT_EQ(vm_interprete_impl(fs[k], 2), 2);
        got[k][1] = popShown();
        got[k][0] = popShown();
      }
      EXPECT_EQ(got[0][0], got[1][0]);
      EXPECT_EQ(got[0][1], got[1][1]);
    }
}

// Calls whose arguments are locals, literals or constants, or a + or - of
// two of them, pass the values straight into the callee's locals. The
// results must be those of the same calls with the instructions kept apart,
// over NULLs, the ends of the ranges (a sum that leaves INTEGER, a BIGINT
// difference that overflows), parameters of another type than the argument,
// and with the operator's entry wrapped.
TEST_F(VmInterp, DecodedCallsMatchTheCallsApart) {
  VmOperatorFn wrapped = vm_operatorTable[23];
  std::memcpy(vm_operatorTable, saved, sizeof saved);  // the library's operators, unwrapped
  TestModule t("decoded");
  largestIntegerConstant(t);
  int limit = 0;
  for (FieldType* second : {&FT_int, &FT_bigint, &FT_short}) {
    QbxFunction* g = t.function("g", 3, 3, "popArg 2\npopArg 1\npopArg 0\npushLoc 0\npushLoc 1\npushLoc 2\nretAll 3\n",
                                {&FT_int, second, &FT_bigint});
    std::string call = "callN " + std::to_string(t.ref(g)) + "\n";
    // The caller's parameters: a INTEGER (local 0), b BIGINT (local 1).
    auto code = [&](const char* apart) {
      std::string s = "popArg 1\npopArg 0\n";
      s += std::string("pushLoc 0\n") + apart + "pushInt 1\noper Op2Pl\npushLoc 0\n" + apart +
           "pushLoc 1\npushInt 1\noper Op2Mi\n" + call;
      s += std::string("pushInt -5\n") + apart + "pushCon " + std::to_string(limit) + "\npushLoc 0\noper Op2Mi\n" +
           apart + "pushLoc 1\n" + call;
      return s + "retAll 6\n";
    };
    std::vector<FieldType*> locals{&FT_int, &FT_bigint};
    QbxFunction* fused = t.function("fused", 2, 6, code(""), locals);
    QbxFunction* apart = t.function("apart", 2, 6, code("noOp\n"), locals);
    for (int wrap = 0; wrap < 2; wrap++) {
      if (wrap) vm_operatorTable[23] = wrapped;
      for (int a : {1, INT32_MAX, -INT32_MAX, QBX_NULL_INT})
        for (int64_t b : {int64_t{7}, INT64_MIN + 1, int64_t{QBX_NULL_BIGINT}}) {
          SCOPED_TRACE(std::to_string(second->ftType) + " " + std::to_string(a) + " " + std::to_string(b) +
                       (wrap ? " wrapped" : ""));
          // Twice each: the callee is decoded at its first call.
          std::pair<uint32_t, std::string> got[2][2][6];
          QbxFunction* fs[] = {fused, apart};
          for (int k = 0; k < 2; k++)
            for (int turn = 0; turn < 2; turn++) {
              qbx_pushInt(a);
              qbx_pushBigint((int32_t)(uint32_t)b, (int32_t)(b >> 32));
              ASSERT_EQ(vm_interprete_impl(fs[k], 2), 6);
              for (int i = 5; i >= 0; i--) got[k][turn][i] = popShown();
            }
          for (int turn = 0; turn < 2; turn++)
            for (int i = 0; i < 6; i++) EXPECT_EQ(got[0][turn][i], got[1][turn][i]) << "result " << i;
        }
    }
    std::memcpy(vm_operatorTable, saved, sizeof saved);
  }
}

// Integer functions run in register form give what the loop gives running
// the same code without it (a pushNull and pop keep a function out of the
// register form): NULL operands, INTEGER results out of range (DECIMAL on
// the loop), BIGINT overflow, SMALLINT truth values, a pushed local below a
// call's argument, a call of a function the register form does not run
// (and the return into the register form after it), and a recursion whose
// deepest frames give up once its sum leaves the INTEGER range, so that
// thousands of register frames become activation records again.
TEST_F(VmInterp, RegisterFormMatchesTheLoop) {
  std::memcpy(vm_operatorTable, saved, sizeof saved);  // the library's operators, unwrapped
  TestModule t("regs");
  largestIntegerConstant(t);
  // Plain references (the fixture's are marked as interface references).
  auto ref = [&](QbxFunction* f) {
    int r = t.ref(f);
    t.refs[(size_t)r].flags = 0;
    t.publish();
    return std::to_string(r);
  };
  const std::string apart = "pushNull\npop\n";
  // arith(a INTEGER, b BIGINT) with s SMALLINT and r BIGINT.
  auto arith = [&](const std::string& x) {
    return "popArg 1\npopArg 0\n" + x +
           "pushLoc 0\npushInt 1\noper Op2Pl\npushLoc 1\noper Op2Pl\npopArg 3\n"
           "pushLoc 0\npushLoc 1\noper Op2Lt\npopArg 2\npushLoc 2\njpz skip\n"
           "pushLoc 3\npushCon 0\noper Op2Mi\npopArg 3\nskip:\npushLoc 3\nretAll 1\n";
  };
  std::vector<FieldType*> arithLocals{&FT_int, &FT_bigint, &FT_short, &FT_bigint};
  QbxFunction* arithR = t.function("arith", 2, 1, arith(""), arithLocals);
  QbxFunction* arithA = t.function("arith", 2, 1, arith(apart), arithLocals);
  // rec(n) = n + rec(n - 1), 0 below 1: n pushed before the call's argument.
  // The function's own reference is the next one made.
  auto rec = [&](const std::string& x) {
    std::string r = std::to_string(t.refs.size());
    QbxFunction* f = t.function("rec", 1, 1,
                                "popArg 0\n" + x + "pushLoc 0\npushInt 1\noper Op2Lt\njpz more\npushInt 0\nretAll 1\n"
                                "more:\npushLoc 0\npushLoc 0\npushInt 1\noper Op2Mi\ncall1 " + r +
                                "\noper Op2Pl\nretAll 1\n", {&FT_int});
    ref(f);
    return f;
  };
  QbxFunction* recR = rec("");
  QbxFunction* recA = rec(apart);
  // outer(a) = a + inc(a), inc kept out of the register form.
  QbxFunction* inc = t.function("inc", 1, 1, "popArg 0\n" + apart + "pushLoc 0\npushInt 1\noper Op2Pl\nretAll 1\n",
                                {&FT_int});
  auto outer = [&](const std::string& x) {
    return "popArg 0\n" + x + "pushLoc 0\npushLoc 0\ncall1 " + ref(inc) + "\noper Op2Pl\nretAll 1\n";
  };
  QbxFunction* outerR = t.function("outer", 1, 1, outer(""), {&FT_int});
  QbxFunction* outerA = t.function("outer", 1, 1, outer(apart), {&FT_int});

  auto results = [&](QbxFunction* f, const std::vector<int64_t>& args) {
    std::vector<std::pair<uint32_t, std::string>> got;
    for (int turn = 0; turn < 2; turn++) {  // the register form is made at the first call
      for (size_t i = 0; i < args.size(); i++) {
        if (f == arithR || f == arithA) {
          if (i == 0) qbx_pushInt((int)args[i]);
          else qbx_pushBigint((int32_t)(uint32_t)args[i], (int32_t)(args[i] >> 32));
        } else {
          qbx_pushInt((int)args[i]);
        }
      }
      int before = mystack_depth() - (int)args.size();
      EXPECT_EQ(vm_interprete_impl(f, (int)args.size()), 1);
      EXPECT_EQ(mystack_depth(), before + 1);
      got.push_back(popShown());
    }
    return got;
  };
  const int64_t big = INT64_MAX - 3;
  for (int a : {1, -7, INT32_MAX, -INT32_MAX, QBX_NULL_INT})
    for (int64_t b : {int64_t{7}, int64_t{-2}, big, INT64_MIN + 1, int64_t{QBX_NULL_BIGINT}}) {
      SCOPED_TRACE("arith " + std::to_string(a) + " " + std::to_string(b));
      EXPECT_EQ(results(arithR, {a, b}), results(arithA, {a, b}));
    }
  for (int n : {-5, 0, 10, 1000, 70000}) {
    SCOPED_TRACE("rec " + std::to_string(n));
    EXPECT_EQ(results(recR, {n}), results(recA, {n}));
  }
  for (int a : {3, INT32_MAX, INT32_MAX / 2 + 1, QBX_NULL_INT}) {
    SCOPED_TRACE("outer " + std::to_string(a));
    EXPECT_EQ(results(outerR, {a}), results(outerA, {a}));
  }
  EXPECT_TRUE(vm_hasRegisterForm(arithR) && vm_hasRegisterForm(recR) && vm_hasRegisterForm(outerR));
  EXPECT_FALSE(vm_hasRegisterForm(arithA) || vm_hasRegisterForm(recA) || vm_hasRegisterForm(inc));
}

// A recursion in register form that ends in a call of a built-in shows every
// frame to the stack printer, each at the line of its call, as the loop does.
TEST_F(VmInterp, RegisterFramesShowInTheStackPrinter) {
  std::memcpy(vm_operatorTable, saved, sizeof saved);
  TestModule t("regstack");
  int ps = t.ref(native("ps", 0, 0, nPrintStack));
  t.refs[(size_t)ps].flags = 0;
  std::string out[2];
  for (int k = 0; k < 2; k++) {
    // The function's own reference is the next one made.
    std::string code = ".line 5\npopArg 0\n" + std::string(k ? "pushNull\npop\n" : "") +
                       "pushLoc 0\npushInt 1\noper Op2Lt\njpz more\n.line 6\ncall0 " + std::to_string(ps) +
                       "\npushInt 0\nretAll 1\nmore:\n.line 7\npushLoc 0\npushInt 1\noper Op2Mi\ncall1 " +
                       std::to_string(t.refs.size()) + "\nretAll 1\n";
    QbxFunction* f = t.function("down", 1, 1, code, {&FT_int});
    int self = t.ref(f);
    t.refs[(size_t)self].flags = 0;
    t.publish();
    for (int turn = 0; turn < 2; turn++) {
      qbx_pushInt(4);
      out[k] = qbxtest::captureStderr([&] { EXPECT_EQ(vm_interprete_impl(f, 1), 1); });
      popShown();
    }
    EXPECT_EQ(vm_hasRegisterForm(f), k == 0);
  }
  EXPECT_EQ(out[0], out[1]);
  EXPECT_NE(out[0].find("down"), std::string::npos) << out[0];
}

// A loop in register form inside a function with other code after it
// (pushNull and pop stand for it, with a value pushed) or before it (the
// loop's head entered from the instruction loop at the first backward jump)
// gives what the loop gives; the sum leaving the INTEGER range gives up in
// the middle of the loop (DECIMAL on the loop, NULL in the INTEGER local),
// and a NULL bound stops it at the test. Values left on the value stack
// below the loop keep it on the instruction loop. Other code inside the
// loop keeps the function out of the register form (it would give up at
// every turn).
TEST_F(VmInterp, LoopsRunInRegistersBesideOtherCode) {
  std::memcpy(vm_operatorTable, saved, sizeof saved);
  TestModule t("regions");
  const std::string other = "pushNull\npop\n";
  // sum(n): s = 0 + 1 + ... + n.
  auto sum = [&](const std::string& before, const std::string& inside, const std::string& after) {
    return t.function("sum", 1, 1,
                      "popArg 0\n" + before + "pushInt 0\npopArg 1\npushInt 0\npopArg 2\n"
                      "top:\npushLoc 2\npushLoc 1\noper Op2Pl\npopArg 2\n" + inside +
                      "pushLoc 1\npushInt 1\noper Op2Pl\npopArg 1\npushLoc 1\npushLoc 0\noper Op2Le\njnz top\n"
                      "pushLoc 2\n" + after + "retAll 1\n",
                      {&FT_int, &FT_int, &FT_int});
  };
  QbxFunction* after = sum("", "", other);
  QbxFunction* before = sum(other, "", "");
  QbxFunction* inside = sum("", other, "");
  QbxFunction* both = sum(other, "", other);
  // NULL and 9 stay below the loop; after it 9 + s - 9 goes back into s.
  QbxFunction* under =
      sum("pushNull\npushInt 9\n", "", "oper Op2Pl\npushInt 9\noper Op2Mi\npopArg 2\npop\npushLoc 2\n");
  auto result = [&](QbxFunction* f, int n) {
    qbx_pushInt(n);
    EXPECT_EQ(vm_interprete_impl(f, 1), 1);
    return popShown();
  };
  for (int n : {0, 10, 65535, 70000, QBX_NULL_INT}) {
    SCOPED_TRACE(n);
    for (int turn = 0; turn < 2; turn++) {  // the register form is made at the first call
      auto expect = result(inside, n);
      EXPECT_EQ(result(after, n), expect);
      EXPECT_EQ(result(before, n), expect);
      EXPECT_EQ(result(both, n), expect);
      EXPECT_EQ(result(under, n), expect);
    }
  }
  EXPECT_TRUE(vm_hasRegisterForm(after) && vm_hasRegisterForm(before) && vm_hasRegisterForm(both) &&
              vm_hasRegisterForm(under));
  EXPECT_FALSE(vm_hasRegisterForm(inside));
}

// s = s + c into a DECIMAL(5,2) local, fused and one instruction at a time
// (noOp between): a sum the local holds is stored; one it cannot hold leaves
// NULL without an error, as popArg's assignment does.
TEST_F(VmInterp, DecimalSumIntoALocalMatchesTheAssignment) {
  std::memcpy(vm_operatorTable, saved, sizeof saved);
  TestModule t("decfit");
  FieldType dec52 = FT_dec_t;
  dec52.ftDim = (5 << 8) | 2;
  t.m->constants = static_cast<Field*>(myMallocZero(sizeof(Field)));
  t.m->constants[0] = Field{myMallocZero(sizeof(dec_t)), &FT_dec_t};
  dec_t step = qbxtest::dec("600.25");
  std::memcpy(t.m->constants[0].data, &step, sizeof step);
  t.m->coC = 1;
  for (const char* apart : {"", "noOp\n"}) {
    std::string add = std::string("pushLoc 0\npushCon 0\n") + apart + "oper Op2Pl\n" + apart + "popArg 0\n";
    QbxFunction* f = t.function("f", 0, 2, "pushInt 0\npopArg 0\n" + add + "pushLoc 0\npopArg 1\n" + add + "pushLoc 1\npushLoc 0\nretAll 2\n",
                                {&dec52, &dec52});
    ASSERT_EQ(vm_interprete_impl(f, 0), 2);
    EXPECT_EQ(qbx_status, 0);
    EXPECT_EQ(popShown().second, "NULL");
    EXPECT_EQ(popShown().second, "600.25");
  }
}

namespace {

// The bytes of every local of the running p-code function (all of each
// local's storage, past a text's NUL too), taken by the built-in snapshot.
std::vector<std::string> g_snapshot;
int nSnapshot(int) {
  g_snapshot.clear();
  VmStackFrame* frame = vm_stackFrame;
  FunctionI* body = frame->function->functionI;
  for (int i = 0; i < body->localC; i++) {
    const Field& f = frame->locals[i];
    g_snapshot.emplace_back(static_cast<const char*>(f.data), (size_t)f.type->ftSize);
  }
  return 0;
}

FieldType typeOf(uint32_t code, int32_t size, int32_t dim, int32_t align) {
  FieldType t{};
  t.ftType = code;
  t.ftSize = size;
  t.ftDim = dim;
  t.ftAlign = align;
  return t;
}

}  // namespace

// DECIMAL, CHAR and VARCHAR parameters take their arguments as stackPop
// assigns them, byte for byte: every local holds the bytes stackPop leaves
// in a cleared and initialised variable of its type (all of its storage,
// past a text's NUL too). The function is called from C (general entry) and
// from a p-code caller (the quick entry, once the callee is decoded), in
// byte and in character length semantics. Arguments: values of the
// parameter's own type that fit, that need rounding, padding or cutting,
// NULLs, a DECIMAL(16,2) holding more decimals than its type (not made by
// an assignment), and values of other types, INTEGER ones in every place
// too (a call whose values a decoded call could write).
TEST_F(VmInterp, MixedParametersTakeArgumentsAsStackPop) {
  const int32_t savedChars = QBX_LOGICAL_CHARS, savedMb = mymb_ismb, savedMax = mymb_cmax;
  for (int chars : {1, 4}) {
    QBX_LOGICAL_CHARS = chars;
    mymb_ismb = chars > 1;
    mymb_cmax = 6;
    auto text = [&](uint32_t code, int n) { return typeOf(code, n * chars + 1, 0, 1); };
    FieldType dec16_2 = typeOf(T_decimal, 22, 0x1002, 2), dec10_3 = typeOf(T_decimal, 22, 0x0A03, 2),
              dec20_2 = typeOf(T_decimal, 22, 0x1402, 2);
    FieldType char10 = text(T_Char, 10), char5 = text(T_Char, 5), char20 = text(T_Char, 20);
    FieldType varchar20 = text(T_Varchar, 20), varchar30 = text(T_Varchar, 30), varchar100 = text(T_Varchar, 100);
    // The parameters: INTEGER, DECIMAL(16,2), CHAR(10), VARCHAR(20), INTEGER.
    std::vector<FieldType*> params{&FT_int, &dec16_2, &char10, &varchar20, &FT_int};

    // An argument: a variable of the given type assigned the text (null:
    // NULL), or a value pushed as it stands (STRING, INTEGER, NULL).
    struct Arg {
      const char* name;
      FieldType* type;
      const char* value;
    };
    std::deque<std::array<int64_t, 64>> storage;  // the variables' bytes, kept in place
    auto variable = [&](const Arg& a) {
      storage.emplace_back();
      storage.back().fill(0);
      Field f{storage.back().data(), a.type};
      field_init_zero(&f);
      if (a.value) {
        qbx_pushStr(a.value);
        stackPop(&f);
      } else {
        field_init_null(&f);
      }
      return f;
    };
    // DECIMAL(16,2) bytes holding 1.234: what an assignment never leaves.
    storage.emplace_back();
    storage.back().fill(0);
    Field loose{storage.back().data(), &dec16_2};
    {
      Field exact{storage.back().data(), &FT_dec_t};
      qbx_pushStr("1.234");
      stackPop(&exact);
    }
    const std::string x25(25, 'x'), y90(90, 'y');
    const std::vector<std::pair<int, Arg>> cases = {
        {1, {"decimal same scale", &dec16_2, "12.34"}},
        {1, {"decimal other scale", &dec10_3, "1.235"}},
        {1, {"decimal too large", &dec20_2, "123456789012345.67"}},
        {1, {"decimal floating", &FT_dec_t, "1.005"}},
        {1, {"decimal NULL", &dec16_2, nullptr}},
        {1, {"decimal holding more decimals", nullptr, nullptr}},
        {1, {"integer", &FT_int, "7"}},
        {1, {"string", &FT_String, "3.14159"}},
        {1, {"NULL", &FT_short, nullptr}},
        {2, {"char fitting", &char10, "AB-1234"}},
        {2, {"char NULL", &char10, nullptr}},
        {2, {"char shorter", &char5, "abc"}},
        {2, {"char longer", &char20, "abcdefghijklmnopqrst"}},
        {2, {"char multi-byte", &char10, "\xc3\xa9t\xc3\xa9"}},
        {2, {"char multi-byte, fewer characters than bytes", &char5, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"}},
        {2, {"varchar into char", &varchar20, "xyz"}},
        {2, {"integer into char", &FT_int, "42"}},
        {3, {"varchar fitting", &varchar20, "blue widget"}},
        {3, {"varchar NULL", &varchar20, nullptr}},
        {3, {"varchar short", &varchar20, "ab"}},
        {3, {"varchar longer", &varchar30, x25.c_str()}},
        {3, {"varchar longer than the storage", &varchar100, y90.c_str()}},
        {3, {"varchar multi-byte", &varchar20, "na\xc3\xafve"}},
        {3, {"char into varchar", &char10, "AB"}},
        {3, {"string into varchar", &FT_String, "hello"}},
        // INTEGER locals as every argument: the caller's call is one whose
        // values could go straight into INTEGER parameters.
        {-1, {"integers everywhere", &FT_int, "8"}},
    };
    const Arg defaults[] = {{"", &FT_int, "5"}, {"", &dec16_2, "2.50"}, {"", &char10, "CODE"},
                            {"", &varchar20, "name"}, {"", &FT_int, "-3"}};

    TestModule t("mixed");
    std::string snap = "call0 " + std::to_string(t.ref(native("snapshot", 0, 0, nSnapshot))) + "\nret\n";
    const std::string prologue = "popArg 4\npopArg 3\npopArg 2\npopArg 1\npopArg 0\n";
    QbxFunction* planned = t.function("planned", 5, 0, prologue + snap, params);
    const std::string relayCode = prologue + "pushLoc 0\npushLoc 1\npushLoc 2\npushLoc 3\npushLoc 4\ncall0 " +
                                  std::to_string(t.ref(planned)) + "\nret\n";
    for (const auto& [at, arg] : cases) {
      SCOPED_TRACE(std::string(arg.name) + (chars > 1 ? ", characters" : ", bytes"));
      // The five values, as the variables pushLoc refers to or as pushed values.
      Arg args[5] = {defaults[0], defaults[1], defaults[2], defaults[3], defaults[4]};
      for (int i = 0; i < 5; i++)
        if (i == at || at < 0) args[i] = arg;
      Field vars[5];
      std::vector<FieldType*> relayTypes;
      for (int i = 0; i < 5; i++) {
        if (i == at && !arg.type) {
          vars[i] = loose;
        } else if (args[i].type == &FT_String || args[i].type == &FT_short) {
          vars[i] = Field{nullptr, args[i].type};
        } else {
          vars[i] = variable(args[i]);
        }
        relayTypes.push_back(vars[i].type);
      }
      auto push = [&](int i) {
        if (vars[i].data)
          qbx_pushRef(&vars[i]);
        else if (vars[i].type == &FT_String)
          qbx_pushStr(args[i].value);
        else
          qbx_pushNull();
      };
      // What stackPop leaves in each parameter, set up as a frame sets it up.
      std::vector<std::string> want;
      for (int i = 0; i < 5; i++) {
        std::array<int64_t, 64> bytes{};
        Field target{bytes.data(), params[i]};
        field_init_zero(&target);
        push(i);
        stackPop(&target);
        want.emplace_back(reinterpret_cast<const char*>(bytes.data()), (size_t)params[i]->ftSize);
      }
      // From C and from p-code, twice each (a callee is decoded at its first call).
      QbxFunction* relay = t.function("relay", 5, 0, relayCode, relayTypes);
      for (QbxFunction* f : {planned, relay})
        for (int turn = 0; turn < 2; turn++) {
          int before = mystack_depth();
          for (int i = 0; i < 5; i++) push(i);
          g_snapshot.clear();
          ASSERT_EQ(vm_interprete_impl(f, 5), 0);
          ASSERT_EQ(mystack_depth(), before);
          ASSERT_EQ(g_snapshot.size(), 5u);
          for (int i = 0; i < 5; i++)
            EXPECT_EQ(g_snapshot[i], want[i]) << f->name << " turn " << turn << " parameter " << i;
        }
    }
  }
  QBX_LOGICAL_CHARS = savedChars;
  mymb_ismb = savedMb;
  mymb_cmax = savedMax;
}

// DECIMAL locals in the register form: a loop of d = d + x, y = d,
// z = y - x and a literal stored before it gives every local the bytes and
// the status of the same loop on the instruction loop (a pushNull inside
// keeps that one from the register form), for types of the register form
// (p <= 18, even scale) and others, values crossing zero, NULLs, sums the
// local cannot hold (NULL without an error), a DECIMAL(16,2) holding more
// decimals than its type (the register form then starts at the next turn,
// or, for the addend the loop does not assign, not at all), and literals the
// local does not hold.
TEST_F(VmInterp, DecimalLocalsInRegistersMatchTheLoop) {
  std::memcpy(vm_operatorTable, saved, sizeof saved);
  FieldType dec16_2 = typeOf(T_decimal, 22, 0x1002, 2), dec5_2 = typeOf(T_decimal, 22, 0x0502, 2),
            dec10_2 = typeOf(T_decimal, 22, 0x0A02, 2), dec18_0 = typeOf(T_decimal, 22, 0x1200, 2),
            dec4_4 = typeOf(T_decimal, 22, 0x0404, 2), dec10_3 = typeOf(T_decimal, 22, 0x0A03, 2),
            dec20_2 = typeOf(T_decimal, 22, 0x1402, 2), dec16_4 = typeOf(T_decimal, 22, 0x1004, 2);
  struct Types {
    FieldType* d;  // d, y, z and w
    FieldType* x;
    bool registers;  // the loop runs in the register form
  };
  const Types types[] = {{&dec16_2, &dec16_2, true}, {&dec5_2, &dec5_2, true},   {&dec5_2, &dec10_2, true},
                         {&dec18_0, &dec18_0, true}, {&dec4_4, &dec4_4, true},   {&dec16_4, &dec16_4, true},
                         {&dec16_2, &dec10_3, false}, {&dec20_2, &dec20_2, false}, {&FT_dec_t, &FT_dec_t, false}};
  struct Values {
    const char* d0;  // null: NULL; "loose": 1.234 in the bytes, whatever the type
    const char* x;
    int n;
  };
  const Values values[] = {{"0", "1.25", 10},     {nullptr, "1.25", 3},        {"1", nullptr, 3},
                           {"-3.5", "0.75", 10},  {"990", "1.25", 10},         {"-998", "-1", 5},
                           {"0.0001", "0.0003", 10}, {"999999999999999990", "1", 20}, {"loose", "0.5", 4},
                           {"1", "loose", 4},
                           {"-0.01", "0.01", 3}};
  std::deque<std::array<int64_t, 4>> storage;
  auto variable = [&](FieldType* type, const char* text) {
    storage.emplace_back();
    storage.back().fill(0);
    Field f{storage.back().data(), type};
    field_init_zero(&f);
    if (text && std::string(text) == "loose") {
      Field exact{f.data, &FT_dec_t};
      qbx_pushStr("1.234");
      stackPop(&exact);
    } else if (text) {
      qbx_pushStr(text);
      stackPop(&f);
    } else {
      field_init_null(&f);
    }
    return f;
  };
  TestModule t("decregs");
  // Plain references (the fixture's are marked as interface references).
  auto ref = [&](QbxFunction* f) {
    int r = t.ref(f);
    t.refs[(size_t)r].flags = 0;
    t.publish();
    return std::to_string(r);
  };
  const std::string snap = "call0 " + ref(native("snapshot", 0, 0, nSnapshot)) + "\n";
  for (const Types& ty : types)
    for (const char* literal : {"7", "-32768"}) {
      auto loop = [&](const std::string& inside) {
        return t.function("f", 3, 0,
                          "popArg 3\npopArg 2\npopArg 1\npushInt 1\npopArg 0\npushInt " + std::string(literal) +
                              "\npopArg 6\n"
                              "top:\npushLoc 2\npushLoc 3\noper Op2Pl\npopArg 2\npushLoc 2\npopArg 4\n"
                              "pushLoc 4\npushLoc 3\noper Op2Mi\npopArg 5\n" + inside +
                              "pushLoc 0\npushInt 1\noper Op2Pl\npopArg 0\npushLoc 0\npushLoc 1\noper Op2Le\njnz top\n" +
                              snap + "ret\n",
                          {&FT_int, &FT_int, ty.d, ty.x, ty.d, ty.d, ty.d});
      };
      QbxFunction* regs = loop("");
      QbxFunction* plain = loop("pushNull\npop\n");
      for (const Values& v : values) {
        SCOPED_TRACE(std::to_string(ty.d->ftDim) + "/" + std::to_string(ty.x->ftDim) + " literal " + literal + " d " +
                     (v.d0 ? v.d0 : "NULL") + " x " + (v.x ? v.x : "NULL"));
        std::vector<std::string> got[2];
        int status[2];
        for (int turn = 0; turn < 2; turn++)  // the register form is made at the first call
          for (int k = 0; k < 2; k++) {
            Field d0 = variable(ty.d, v.d0), x = variable(ty.x, v.x);
            Field n{storage.emplace_back().data(), &FT_int};
            std::memcpy(n.data, &v.n, sizeof v.n);
            qbx_status = 0;
            qbx_pushRef(&n);
            qbx_pushRef(&d0);
            qbx_pushRef(&x);
            int before = mystack_depth();
            g_snapshot.clear();
            ASSERT_EQ(vm_interprete_impl(k ? regs : plain, 3), 0);
            ASSERT_EQ(mystack_depth(), before - 3);
            got[k] = g_snapshot;
            status[k] = qbx_status;
          }
        ASSERT_EQ(got[0].size(), 7u);
        for (size_t i = 0; i < got[0].size(); i++) EXPECT_EQ(got[1][i], got[0][i]) << "local " << i;
        EXPECT_EQ(status[1], status[0]);
      }
      EXPECT_EQ(vm_hasRegisterForm(regs), ty.registers ? 1 : 0);
      EXPECT_FALSE(vm_hasRegisterForm(plain));
    }

  // A function with DECIMAL locals (here one adding a NULL) is never a
  // callee of a register frame: the caller gives up before the call, the
  // loop calls it, and the caller goes on in registers after the call.
  QbxFunction* g = t.function("g", 1, 1,
                              "popArg 0\npushInt 5\npopArg 1\npushLoc 1\npushLoc 1\noper Op2Pl\npopArg 2\n"
                              "pushLoc 2\npushLoc 3\noper Op2Pl\npopArg 3\npushLoc 0\nretAll 1\n",
                              {&FT_int, &dec16_2, &dec16_2, &dec16_2});
  QbxFunction* h = t.function("h", 1, 1,
                              "popArg 0\npushInt 0\npopArg 1\npushInt 0\npopArg 2\n"
                              "top:\npushLoc 2\npushLoc 1\ncall1 " + ref(g) + "\noper Op2Pl\npopArg 2\n"
                              "pushLoc 1\npushInt 1\noper Op2Pl\npopArg 1\npushLoc 1\npushLoc 0\noper Op2Le\njnz top\n"
                              "pushLoc 2\nretAll 1\n",
                              {&FT_int, &FT_int, &FT_int});
  for (int turn = 0; turn < 2; turn++) {
    qbx_pushInt(100);
    ASSERT_EQ(vm_interprete_impl(h, 1), 1);
    EXPECT_EQ(popShown().second, "5050");
  }
  EXPECT_TRUE(vm_hasRegisterForm(g) && vm_hasRegisterForm(h));
}

// A loop made only of chained groups still sees a stop request set from
// another thread between two groups.
TEST_F(VmInterp, ChainedGroupLoopStops) {
  std::memcpy(vm_operatorTable, saved, sizeof saved);  // the library's operators, unwrapped
  TestModule t("endless");
  QbxFunction* f = t.function(
      "f", 0, 0, "pushInt 0\npopArg 0\ntop:\npushLoc 0\npushInt 0\noper Op2Pl\npopArg 0\npushLoc 0\npushInt 1\n"
                 "oper Op2Lt\njnz top\nret\n",
      {&FT_int});
  int before = mystack_depth();
  // The request comes once the loop runs: the function's frame is entered
  // and the interpreter's thread has since spent 20 ms of its own CPU time,
  // thousands of turns of the loop however busy the machine is.
  clockid_t loopClock;
  ASSERT_EQ(pthread_getcpuclockid(pthread_self(), &loopClock), 0);
  VmStackFrame* outside = vm_stackFrame;
  std::thread stopper([loopClock, outside] {
    auto cpu = [loopClock] {
      timespec t{};
      clock_gettime(loopClock, &t);
      return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    qbxtest::waitUntil([outside] { return __atomic_load_n(&vm_stackFrame, __ATOMIC_ACQUIRE) != outside; });
    auto entered = cpu();
    qbxtest::waitUntil([&] { return cpu() - entered >= std::chrono::milliseconds(20); });
    vm_setStop(1);
  });
  EXPECT_EQ(vm_interprete_impl(f, 0), 0);
  stopper.join();
  vm_setStop(0);
  EXPECT_EQ(mystack_depth(), before);
}

// A function's table with one row from its start.
static void onError(QbxFunction* f, int action, int32_t arg = 0) {
  f->functionI->exceptions = static_cast<QbxExceptionRow*>(myMallocZero(sizeof(QbxExceptionRow)));
  f->functionI->exceptions[0] = {0, VM_WHEN_ERROR, (uint8_t)action, arg};
  f->functionI->exceptionC = 1;
}

// outer -> mid -> (built-in calling back) -> inner -> deep: the stack printer
// sees all four p-code frames, the calls inside each loop as well as the
// frame entered from C, and an error raised in deep goes up through the
// RAISE rows of inner, the built-in and mid to outer's GOTO.
TEST_F(VmInterp, RaiseCrossesCallsInsideTheLoopAndACallback) {
  TestModule t("unw");
  std::string raise = std::to_string(t.ref(native("raise", 2, 0, nRaise)));
  std::string ps = std::to_string(t.ref(native("ps", 0, 0, nPrintStack)));
  std::string cb = std::to_string(t.ref(native("cb", 0, 1, nCallInner)));
  QbxFunction* deep = t.function("deep", 0, 1,
                                 ".line 40\ncall0 " + ps + "\npushInt 4\npushInt -1213\ncall0 " + raise +
                                     "\ncall0 " + std::to_string(t.ref(native("tick", 0, 0, nTick))) +
                                     "\npushInt 9\nretAll 1\n");
  QbxFunction* inner = t.function("inner", 0, 1, ".line 30\ncall1 " + std::to_string(t.ref(deep)) + "\nretAll 1\n");
  QbxFunction* mid = t.function("mid", 0, 1, ".line 20\ncall1 " + cb + "\npop\npushInt 8\nretAll 1\n");
  std::string ocode = ".line 10\ncall1 " + std::to_string(t.ref(mid)) + "\npop\npushInt 1\nretAll 1\nlab: pushInt 2\nretAll 1\n";
  QbxFunction* outer = t.function("outer", 0, 1, ocode);
  onError(deep, VM_ACT_RAISE);
  onError(inner, VM_ACT_RAISE);
  onError(mid, VM_ACT_RAISE);
  onError(outer, VM_ACT_GOTO, (int32_t)qbxasm::assembleCode(ocode).labels["lab"]);
  g_inner = inner;
  for (int turn = 0; turn < 2; turn++) {
    std::vector<int> results;
    std::string err = qbxtest::captureStderr([&] { results = run(outer); });
    EXPECT_EQ(results, std::vector<int>{2});
    EXPECT_EQ(err, "deep at line 40 in unw.4gl\ninner at line 30 in unw.4gl\nmid at line 20 in unw.4gl\n"
                   "outer at line 10 in unw.4gl\n");
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(qbx_status, -1213);
    EXPECT_EQ(vm_flags, 0);
  }
}

// Recursion far beyond what activations on the machine stack allowed, with
// small frames and with frames whose locals live on the heap (records of
// several kilobytes), twice each so the record stack is reused; past the
// bound of the records the call stops with the frame-space error, also
// inside a loop entered from a callback.
TEST_F(VmInterp, DeepRecursionHasItsOwnBound) {
  const std::string code =
      "popArg 0\npushLoc 0\npushInt 1\noper Op2Lt\njpz rec\npushInt 0\nretAll 1\n"
      "rec:\n.line 5\npushLoc 0\npushInt 1\noper Op2Mi\ncall1 0\npushInt 1\noper Op2Pl\nretAll 1\n";
  struct Case {
    int locals;
    int depth;
  } cases[] = {{1, 90000}, {300, 3000}};
  for (const Case& c : cases) {
    TestModule t("deep");
    QbxFunction* f = t.function("depth", 1, 1, code, std::vector<FieldType*>((size_t)c.locals, &FT_int));
    ASSERT_EQ(t.ref(f), 0);
    for (int turn = 0; turn < 2; turn++) {
      qbx_pushInt(c.depth);
      ASSERT_EQ(vm_interprete_impl(f, 1), 1);
      EXPECT_EQ(popInt(), c.depth) << c.locals;
    }
  }
  TestModule t("deep");
  QbxFunction* f = t.function("depth", 1, 1, code, {&FT_int});
  ASSERT_EQ(t.ref(f), 0);
  EXPECT_EXIT(
      {
        qbx_pushInt(200000);
        vm_interprete_impl(f, 1);
      },
      ::testing::ExitedWithCode(1), "-6229");
  QbxFunction* start = t.function("start", 0, 1, "pushInt 32000\npushInt 32000\noper Op2Pl\npushInt 32000\noper Op2Pl\npushInt 32000\noper Op2Pl\ncall1 0\n"
                                                  "retAll 1\n");
  g_inner = start;
  QbxFunction* viaCallback = t.function("via", 0, 1, "call1 " + std::to_string(t.ref(native("cb", 0, 1, nCallInner))) +
                                                          "\nretAll 1\n");
  EXPECT_EXIT(vm_interprete_impl(viaCallback, 0), ::testing::ExitedWithCode(1), "-6229");
}

// popArg of a STRING value into a STRING, CHAR(5) or VARCHAR(5) local gives
// what stackPop gives into a variable of the same type: texts shorter than,
// as long as and longer than the declared characters, multi-byte and
// invalid bytes, the empty text and NULL, in character and byte semantics.
TEST_F(VmInterp, StringValuesPopIntoTextLocalsAsStackPop) {
  const int32_t savedChars = QBX_LOGICAL_CHARS, savedMb = mymb_ismb, savedMax = mymb_cmax;
  for (int chars : {4, 1}) {
    QBX_LOGICAL_CHARS = chars;
    mymb_ismb = 1;
    mymb_cmax = 6;
    FieldType char5 = typeOf(T_Char, 5 * chars + 1, 0, 1), varchar5 = typeOf(T_Varchar, 5 * chars + 1, 0, 1);
    TestModule t(chars > 1 ? "popstr4" : "popstr1");
    QbxFunction* into = t.function("into", 1, 3,
                                   "popArg 0\npushLoc 0\npopArg 1\npushLoc 0\npopArg 2\npushLoc 0\npopArg 3\n"
                                   "pushLoc 1\npushLoc 2\npushLoc 3\nretAll 3\n",
                                   {&FT_String, &char5, &varchar5, &FT_String});
    for (const char* text : {"", "ab", "abcde", "abcdefgh", "caf\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9", "x\xff", "\x01"}) {
      for (bool null : {false, true}) {
        if (null && *text) continue;
        auto value = [&] { return null ? mystr_createQbxNull() : mystr_create(text); };
        std::vector<std::pair<uint32_t, std::string>> want;
        for (FieldType* type : {&char5, &varchar5, &FT_String}) {
          std::array<int64_t, 8> storage{};
          Field f{storage.data(), type};
          field_init_zero(&f);
          qbx_pushMyStringP(value());
          stackPop(&f);
          qbx_pushRef(&f);
          want.push_back(popShown());
          field_auto_free(&f);
        }
        for (int turn = 0; turn < 2; turn++) {  // decoded at the first call
          qbx_pushMyStringP(value());
          ASSERT_EQ(vm_interprete_impl(into, 1), 3);
          for (int k = 2; k >= 0; k--) EXPECT_EQ(popShown(), want[(size_t)k]) << chars << " " << text << " " << null << " " << k;
        }
      }
    }
  }
  QBX_LOGICAL_CHARS = savedChars;
  mymb_ismb = savedMb;
  mymb_cmax = savedMax;
}

namespace {
int g_returns = 0;
void countReturn() { g_returns++; }
}  // namespace

// A call whose arguments are the caller's locals of every type the plan
// takes, its result stored by the popArg that follows it (run at the
// return, without its dispatch): every local of the caller and qbx_status
// are those of the same calls with a noOp between the call and the popArg.
// Results of the target's own type, of other types (stackPop converts, or
// fails with a conversion error), NULL arguments and results, multi-byte
// text, in character and byte semantics; with a return hook (called as
// often both ways) and without.
TEST_F(VmInterp, ResultsStoredAtTheReturnMatchTheStoreApart) {
  std::memcpy(vm_operatorTable, saved, sizeof saved);  // the library's operators, unwrapped
  const int32_t savedChars = QBX_LOGICAL_CHARS, savedMb = mymb_ismb, savedMax = mymb_cmax;
  for (int chars : {4, 1}) {
    QBX_LOGICAL_CHARS = chars;
    mymb_ismb = chars > 1;
    mymb_cmax = 6;
    FieldType dec16_2 = typeOf(T_decimal, 22, 0x1002, 2), char10 = typeOf(T_Char, 10 * chars + 1, 0, 1),
              varchar20 = typeOf(T_Varchar, 20 * chars + 1, 0, 1);
    // The parameters: INTEGER, BIGINT, SMALLINT, DECIMAL(16,2), CHAR(10), VARCHAR(20).
    std::vector<FieldType*> params{&FT_int, &FT_bigint, &FT_short, &dec16_2, &char10, &varchar20};
    TestModule t(chars > 1 ? "retstore4" : "retstore1");
    auto ref = [&](QbxFunction* f) {
      int r = t.ref(f);
      t.refs[(size_t)r].flags = 0;
      t.publish();
      return std::to_string(r);
    };
    const std::string snap = "call0 " + ref(native("snapshot", 0, 0, nSnapshot)) + "\n";
    const std::string prologue = "popArg 5\npopArg 4\npopArg 3\npopArg 2\npopArg 1\npopArg 0\n";
    const std::string args = "pushLoc 0\npushLoc 1\npushLoc 2\npushLoc 3\npushLoc 4\npushLoc 5\n";
    // The caller's locals: the six parameters, then targets INTEGER (6),
    // CHAR(10) (7), DECIMAL(16,2) (8) and SMALLINT (9).
    std::vector<FieldType*> callerLocals = params;
    for (FieldType* f : {&FT_int, &char10, &dec16_2, &FT_short}) callerLocals.push_back(f);
    // g[j] returns its parameter j.
    std::string g[6];
    for (int j = 0; j < 6; j++)
      g[j] = ref(t.function("g", 6, 1, prologue + "pushLoc " + std::to_string(j) + "\nretAll 1\n", params));
    for (int k = 0; k < 6; k++) {
      // Each target takes another parameter: k, k + 1, ... (modulo 6).
      auto code = [&](const char* apart) {
        std::string s = prologue;
        for (int target : {6, 7, 8, 9})
          s += args + "call1 " + g[(k + target) % 6] + "\n" + apart + "popArg " + std::to_string(target) + "\n";
        return s + snap + "ret\n";
      };
      QbxFunction* fused = t.function("fused", 6, 0, code(""), callerLocals);
      QbxFunction* apart = t.function("apart", 6, 0, code("noOp\n"), callerLocals);
      const struct {
        const char* name;
        std::vector<const char*> values;  // null: NULL
      } cases[] = {
          {"values", {"7", "-12", "3", "12.34", "AB-1234", "blue widget"}},
          {"numbers as text", {"-2147483647", "9000000000", "-32767", "-0.01", "42", "1234.5"}},
          {"NULLs", {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
          {"multi-byte", {"0", "0", "0", "0", "\xc3\xa9t\xc3\xa9", "na\xc3\xafve caf\xc3\xa9"}},
      };
      for (const auto& c : cases)
        for (bool hook : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + " k=" + std::to_string(k) + " chars=" + std::to_string(chars) +
                       (hook ? " hook" : ""));
          std::vector<std::string> got[2];
          int status[2], returns[2];
          QbxFunction* fs[] = {fused, apart};
          for (int w = 0; w < 2; w++)
            for (int turn = 0; turn < 2; turn++) {  // the callee is decoded at its first call
              if (hook) vm_setReturnHook(countReturn);
              g_returns = 0;
              qbx_status = 0;
              vm_exceptionClass = 0;
              for (const char* v : c.values) v ? qbx_pushStr(v) : qbx_pushNull();
              ASSERT_EQ(vm_interprete_impl(fs[w], 6), 0);
              vm_setReturnHook(nullptr);
              got[w] = g_snapshot;
              status[w] = qbx_status;
              returns[w] = g_returns;
              vm_clearException();
            }
          ASSERT_EQ(got[0].size(), 10u);
          for (size_t i = 0; i < got[0].size(); i++) EXPECT_EQ(got[0][i], got[1][i]) << "local " << i;
          EXPECT_EQ(status[0], status[1]);
          EXPECT_EQ(returns[0], returns[1]);
          if (hook) {
            EXPECT_GE(returns[0], 4);
          }
        }
    }
  }
  QBX_LOGICAL_CHARS = savedChars;
  mymb_ismb = savedMb;
  mymb_cmax = savedMax;
}

// A cell above the top that still holds string space (left by code that
// moved the top down without the general pop) keeps a fused group and a
// decoded call from running: the instructions one by one give that space
// back, as before the interpreter counted such cells. The count comes back
// to where it was.
TEST_F(VmInterp, StringSpaceAboveTheTopKeepsGroupsAndCallsApart) {
  std::memcpy(vm_operatorTable, saved, sizeof saved);  // the library's operators, unwrapped
  TestModule t("space");
  FieldType char10 = typeOf(T_Char, 41, 0, 1);
  QbxFunction* g = t.function("g", 2, 1, "popArg 1\npopArg 0\npushLoc 0\nretAll 1\n", {&FT_int, &char10});
  int r = t.ref(g);
  t.refs[(size_t)r].flags = 0;
  t.publish();
  // A CHAR local keeps grouped from the register form, which uses no cell.
  QbxFunction* grouped =
      t.function("grouped", 1, 1, "popArg 0\npushLoc 0\npushInt 1\noper Op2Pl\npopArg 0\npushLoc 0\nretAll 1\n",
                 {&FT_int, &char10});
  QbxFunction* caller = t.function(
      "caller", 1, 1, "popArg 0\npushLoc 0\npushLoc 1\ncall1 " + std::to_string(r) + "\nretAll 1\n",
      {&FT_int, &char10});
  const int32_t base = mystack_spaceCells;
  for (QbxFunction* f : {grouped, caller})
    for (bool held : {false, true})
      for (int turn = 0; turn < 2; turn++) {
        SCOPED_TRACE(std::string(f->name) + (held ? " held" : "") + " turn " + std::to_string(turn));
        qbx_pushInt(5);
        MyStackCell* arg = mystack_top;
        stPushChar2("abc", 3, T_Char);
        MyStackCell* above = mystack_top;
        ASSERT_EQ(mystack_spaceCells, base + 1);
        if (held) {
          mystack_top = arg;  // above keeps its string space
        } else {
          mystack_decr();
        }
        ASSERT_EQ(vm_interprete_impl(f, 1), 1);
        EXPECT_EQ(above->block, nullptr);
        EXPECT_EQ(mystack_spaceCells, base);
        EXPECT_EQ(popInt(), f == grouped ? 6 : 5);
      }
}
