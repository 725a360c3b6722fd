// WHENEVER handling: matching of exception-table rows by condition and code offset,
// the six actions, class defaults, the not-continuable bit and the error stop.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "myAlloc.h"
#include "myLog.h"
#include "myPCode.h"
#include "myStack.h"
#include "qbxlib.h"
#include "vm_exception.h"

namespace {

// Checks how a raised exception is turned into a decision about where execution goes next. The
// fixture builds one module with a function and a handler, fills the function's exception table
// from rows, and describes a code position as a site. A test then raises a class and status and
// passes the site to vm_handleException, which moves the site's ip, calls the handler, returns a
// result count or ends the process. The pending flag, exception class, qbx_status and value stack
// are globals, so they are reset around each fixture test.
struct Row {
  int32_t ip;
  int condition;
  int action;
  int32_t arg;
};

std::vector<QbxFunction*> g_calls;
// Stands in for running p-code: it notes which function the CALL action chose and returns 0, so no
// handler body is needed.
int recordCall(QbxFunction* f, int) {
  g_calls.push_back(f);
  return 0;
}

class Whenever : public ::testing::Test {
 protected:
  // Supplies the addresses that offsets are measured from. Row offsets and jump targets used in
  // the tests must lie within its size, 256 bytes unless a test enlarges it.
  std::vector<uint8_t> code = std::vector<uint8_t>(256, 0);
  Module* module = nullptr;
  QbxFunction* fn = nullptr;
  QbxFunction* handler = nullptr;

  void SetUp() override {
    myStack_init();
    vm_clearException();
    vm_mapAnyErrorToError = 0;
    qbx_status = 0;
    g_calls.clear();
    module = vm_createModule("prog");
    // Declared with no parameters and 2 results; the RAISE test relies on that 2 as the number of
    // NULLs handed back.
    fn = vm_createFunction(module, "f", 0, 2);
    fn->functionI = vm_createFunctionI();
    fn->functionI->fuStart = code.data();
    handler = vm_createFunction(module, "onError", 0, 0);
    // A CALL row names its handler by index into methodRefs, so argument 0 in the rows below means
    // onError.
    module->methodRefC = 1;
    module->methodRefs = static_cast<MethodRef*>(myMallocZero(sizeof(MethodRef)));
    module->methodRefs[0].function = handler;
    module->methodRefs[0].name = "onError";
  }
  void TearDown() override {
    myFree(module->methodRefs);
    module->methodRefs = nullptr;
    module->methodRefC = 0;
    vm_clearException();
    if (mystack_depth() > 0) mystack_decrN(mystack_depth());
    _myPCode_cleanup();
  }

  // Replaces the whole table, so a test can call it repeatedly; the earlier rows are freed first.
  // The extra element keeps the allocation non-empty for table({}), while exceptionC still says 0.
  void table(std::initializer_list<Row> rows) {
    FunctionI* b = fn->functionI;
    myFree(b->exceptions);
    b->exceptionC = (uint16_t)rows.size();
    b->exceptions = static_cast<QbxExceptionRow*>(myMallocZero(sizeof(QbxExceptionRow) * (rows.size() + 1)));
    int i = 0;
    for (const Row& r : rows) b->exceptions[i++] = {r.ip, (uint8_t)r.condition, (uint8_t)r.action, r.arg};
  }

 public:
  // Takes the current stack top as the frame base, so create the site before pushing values that
  // the unwinding should remove. It is public because raisingHandler, a plain function, needs it
  // too.
  VmExceptionSite site(uint32_t offset, bool outermost = false) {
    return VmExceptionSite{fn, code.data() + offset, mystack_top->index, outermost ? 1 : 0, recordCall};
  }

  // Raises, then lets the table decide at the given offset.
  int handle(int cls, int status, VmExceptionSite& s) {
    // The raise only marks the exception as pending; no row is consulted until vm_handleException
    // runs. A class that stops at the raise never gets to the second call.
    vm_exception_impl(cls, status);
    EXPECT_TRUE(vm_flags & VM_FLAG_EXCEPTION);
    return vm_handleException(&s);
  }
};

TEST_F(Whenever, ContinueSetsStatusAndGoesOn) {
  table({{0, VM_WHEN_ERROR, VM_ACT_CONTINUE, 0}});
  VmExceptionSite s = site(10);
  EXPECT_EQ(handle(VM_EXC_ERROR, -1320, s), VM_EXC_GO_ON);
  EXPECT_EQ(s.ip, code.data() + 10);
  EXPECT_EQ(qbx_status, -1320);
  // Handling clears the class and the pending flag, but the status of the last exception stays
  // readable.
  EXPECT_EQ(vm_exceptionClass, 0);
  EXPECT_EQ(vm_exceptionStatus, -1320);
  EXPECT_FALSE(vm_flags & VM_FLAG_EXCEPTION);
}

TEST_F(Whenever, GotoUnwindsStackToFrameBaseAndRecordsPosition) {
  // The argument 200 is an offset from fuStart, not a distance from the raising position at 40.
  // The ANYERROR row also catches the plain ERROR class.
  table({{0, VM_WHEN_ANYERROR, VM_ACT_GOTO, 200}});
  VmExceptionSite s = site(40);
  qbx_pushInt(1);
  qbx_pushInt(2);
  EXPECT_EQ(handle(VM_EXC_ERROR, -1320, s), VM_EXC_GO_ON);
  EXPECT_EQ(s.ip, code.data() + 200);
  EXPECT_EQ(mystack_top->index, s.stackBase);
  EXPECT_STREQ(vm_errorFile(), "prog");
}

// The row with the greatest offset below the position wins; a row starting at the
// position itself is not yet in force.
TEST_F(Whenever, LatestRowInForceDecides) {
  table({{0, VM_WHEN_ERROR, VM_ACT_CONTINUE, 0}, {20, VM_WHEN_ERROR, VM_ACT_GOTO, 100}});
  VmExceptionSite before = site(20);
  EXPECT_EQ(handle(VM_EXC_ERROR, -1, before), VM_EXC_GO_ON);
  EXPECT_EQ(before.ip, code.data() + 20);
  VmExceptionSite after = site(21);
  EXPECT_EQ(handle(VM_EXC_ERROR, -1, after), VM_EXC_GO_ON);
  EXPECT_EQ(after.ip, code.data() + 100);
}

// Functions above 64 KiB: offsets are compared in full, not cut to 16 bits.
TEST_F(Whenever, WideOffsetsMatchBeyond64KiB) {
  // assign may move the buffer, so fuStart has to be set again before any site is built.
  code.assign(0x10100, 0);
  fn->functionI->fuStart = code.data();
  // Cut to 16 bits, 0x10005 would become 5 and the jump target 0x80; the full comparison picks the
  // second row and lands on 0x10080.
  table({{0, VM_WHEN_ERROR, VM_ACT_CONTINUE, 0}, {0x10000, VM_WHEN_ERROR, VM_ACT_GOTO, 0x10080}});
  VmExceptionSite s = site(0x10005);
  EXPECT_EQ(handle(VM_EXC_ERROR, -1, s), VM_EXC_GO_ON);
  EXPECT_EQ(s.ip, code.data() + 0x10080);
  // 0x00005 below the wide row: the first row applies.
  VmExceptionSite low = site(5);
  EXPECT_EQ(handle(VM_EXC_ERROR, -1, low), VM_EXC_GO_ON);
  EXPECT_EQ(low.ip, code.data() + 5);
}

TEST_F(Whenever, CallRunsHandlerThenGoesOn) {
  table({{0, VM_WHEN_ERROR, VM_ACT_CALL, 0}});
  VmExceptionSite s = site(8);
  EXPECT_EQ(handle(VM_EXC_ERROR, -1320, s), VM_EXC_GO_ON);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0], handler);
  EXPECT_EQ(s.ip, code.data() + 8);
  EXPECT_EQ(qbx_status, -1320);
}

// The call hook is a bare function pointer without a context argument, so the running fixture is
// passed through this global.
Whenever* g_fixture = nullptr;
int raisingHandler(QbxFunction*, int) {
  VmExceptionSite inner = g_fixture->site(8);
  // The nested site uses the same table, so its error selects the CALL row again while the first
  // handler is still running; that nesting is what must end with -6219.
  inner.call = raisingHandler;
  g_fixture->handle(VM_EXC_ERROR, -1, inner);
  return 0;
}

TEST_F(Whenever, ErrorInsideCallHandlerStopsWith6219) {
  table({{0, VM_WHEN_ERROR, VM_ACT_CALL, 0}});
  g_fixture = this;
  VmExceptionSite s = site(8);
  s.call = raisingHandler;
  // EXPECT_EXIT runs the statement in a child process, so the exit and the globals changed there
  // do not affect this one.
  EXPECT_EXIT(handle(VM_EXC_ERROR, -1320, s), testing::ExitedWithCode(1), "ERROR\\(-6219\\)");
}

TEST_F(Whenever, RaiseReturnsNullResultsAndKeepsExceptionPending) {
  table({{0, VM_WHEN_ERROR, VM_ACT_RAISE, 0}});
  VmExceptionSite s = site(8);
  int base = s.stackBase;
  qbx_pushInt(7);
  EXPECT_EQ(handle(VM_EXC_ERROR, -1320, s), 2);
  // The pushed 7 is dropped back to the base before the two NULL results go on: base + 2, not base
  // + 3.
  EXPECT_EQ(mystack_top->index, base + 2);
  EXPECT_TRUE(field_is_null(mystack_top->field));
  EXPECT_TRUE(field_is_null(mystack_top->below->field));
  EXPECT_TRUE(vm_flags & VM_FLAG_EXCEPTION);
  EXPECT_EQ(vm_exceptionClass, VM_EXC_ERROR);

  // The caller, with its own WHENEVER ERROR GOTO, jumps.
  mystack_decrN(2);
  table({{0, VM_WHEN_ERROR, VM_ACT_GOTO, 90}});
  VmExceptionSite caller = site(30);
  // Called directly instead of through handle(), because the exception left pending by RAISE is
  // the one the caller must now see.
  EXPECT_EQ(vm_handleException(&caller), VM_EXC_GO_ON);
  EXPECT_EQ(caller.ip, code.data() + 90);
}

TEST_F(Whenever, RaiseInOutermostFrameIsErrorStop) {
  table({{0, VM_WHEN_ERROR, VM_ACT_RAISE, 0}});
  // With no caller to pass the exception to, RAISE ends the program with the original status.
  VmExceptionSite s = site(8, true);
  EXPECT_EXIT(handle(VM_EXC_ERROR, -1320, s), testing::ExitedWithCode(1), "ERROR\\(-1320\\)");
}

TEST_F(Whenever, StopAndUnhandledErrorEndWithStatus1) {
  table({{0, VM_WHEN_ERROR, VM_ACT_STOP, 0}});
  VmExceptionSite s = site(8);
  EXPECT_EXIT(handle(VM_EXC_ERROR, -1320, s), testing::ExitedWithCode(1), "ERROR\\(-1320\\)");
  table({});
  VmExceptionSite none = site(8);
  // ERROR2 with an empty table shows the default for an error class: stop, as with an explicit
  // STOP row.
  EXPECT_EXIT(handle(VM_EXC_ERROR2, -1320, none), testing::ExitedWithCode(1), "ERROR\\(-1320\\)");
}

TEST_F(Whenever, NotContinuableStopsInsteadOfContinueOrCall) {
  for (int action : {VM_ACT_CONTINUE, VM_ACT_CALL}) {
    table({{0, VM_WHEN_ERROR, action, 0}});
    VmExceptionSite s = site(8);
    EXPECT_EXIT(handle(VM_EXC_ERROR | VM_EXC_NOT_CONTINUABLE, -8083, s), testing::ExitedWithCode(1),
                "ERROR\\(-8083\\)");
  }
  // GOTO is still taken.
  table({{0, VM_WHEN_ERROR, VM_ACT_GOTO, 70}});
  VmExceptionSite s = site(8);
  EXPECT_EQ(handle(VM_EXC_ERROR | VM_EXC_NOT_CONTINUABLE, -8083, s), VM_EXC_GO_ON);
  EXPECT_EQ(s.ip, code.data() + 70);
}

// Class 16 (a failed conversion in an assignment) is caught only by ANY ERROR.
TEST_F(Whenever, AnyErrorClassIgnoredUnlessMapped) {
  table({{0, VM_WHEN_ERROR, VM_ACT_GOTO, 70}});
  qbx_status = 0;
  VmExceptionSite s = site(8);
  EXPECT_EQ(handle(VM_EXC_ANYERROR, -1226, s), VM_EXC_GO_ON);
  EXPECT_EQ(s.ip, code.data() + 8);
  // A dropped exception must leave STATUS alone, unlike CONTINUE on a matching row, which sets it
  // to -1226 further down.
  EXPECT_EQ(qbx_status, 0);
  EXPECT_FALSE(vm_flags & VM_FLAG_EXCEPTION);

  // With the mapping on, the same class and the same ERROR row now give the jump to 70.
  vm_mapAnyErrorToError = 1;
  VmExceptionSite mapped = site(8);
  EXPECT_EQ(handle(VM_EXC_ANYERROR, -1226, mapped), VM_EXC_GO_ON);
  EXPECT_EQ(mapped.ip, code.data() + 70);
  EXPECT_EQ(qbx_status, -1226);
  // Switched off again so that the remaining cases test the ANY ERROR row and the empty table
  // without the mapping.
  vm_mapAnyErrorToError = 0;

  table({{0, VM_WHEN_ANYERROR, VM_ACT_CONTINUE, 0}});
  VmExceptionSite any = site(8);
  EXPECT_EQ(handle(VM_EXC_ANYERROR, -1226, any), VM_EXC_GO_ON);
  EXPECT_EQ(qbx_status, -1226);
  // With no row at all the class is dropped rather than stopping the program.
  table({});
  VmExceptionSite none = site(8);
  EXPECT_EQ(handle(VM_EXC_ANYERROR, -1226, none), VM_EXC_GO_ON);
}

TEST_F(Whenever, WarningsAndNotFoundDefaultToNothing) {
  table({});
  qbx_status = 5;
  VmExceptionSite s = site(8);
  EXPECT_EQ(handle(VM_EXC_WARNING, -3, s), VM_EXC_GO_ON);
  EXPECT_EQ(qbx_status, 5);
  EXPECT_EQ(handle(VM_EXC_NOTFOUND, 100, s), VM_EXC_GO_ON);
  // NOTFOUND sets STATUS to 100 even without a row, whereas the warning before it left the 5 in
  // place.
  EXPECT_EQ(qbx_status, 100);
  EXPECT_FALSE(vm_flags & VM_FLAG_EXCEPTION);
  // WHENEVER WARNING CONTINUE leaves STATUS as the raiser set it; STOP would set it first.
  table({{0, VM_WHEN_WARNING, VM_ACT_CONTINUE, 0}, {0, VM_WHEN_NOTFOUND, VM_ACT_GOTO, 33}});
  // The NOTFOUND case above left 100 here; 5 is restored so that an unwanted write of -3 would
  // show.
  qbx_status = 5;
  EXPECT_EQ(handle(VM_EXC_WARNING, -3, s), VM_EXC_GO_ON);
  EXPECT_EQ(qbx_status, 5);
  VmExceptionSite nf = site(8);
  EXPECT_EQ(handle(VM_EXC_NOTFOUND, 100, nf), VM_EXC_GO_ON);
  EXPECT_EQ(nf.ip, code.data() + 33);
}

// Needs no table or site: the fatal class exits inside the raise itself, before any row could be
// consulted.
TEST(WheneverDeathTest, FatalClassStopsAtRaise) {
  EXPECT_EXIT(vm_exception_impl(VM_EXC_FATAL, -8083), testing::ExitedWithCode(1), "ERROR\\(-8083\\)");
}

TEST(WheneverInit, InstallsRaiseEntry) {
  vm_exceptionInit();
  EXPECT_EQ(vm_exception, &vm_exception_impl);
  // Goes through the library's entry point, which reaches the implementation by the pointer just
  // installed; a bare status arrives as class ERROR.
  qbx_exception(-1102);
  EXPECT_EQ(vm_exceptionClass, VM_EXC_ERROR);
  EXPECT_EQ(qbx_status, -1102);
  vm_clearException();
  // Undoes the installation, since this test has no fixture to restore the global pointer.
  vm_exception = nullptr;
}

}  // namespace
