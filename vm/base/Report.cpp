// The report writer: report objects, operations (START, OUTPUT, FINISH,
// TERMINATE), events, group breaks, aggregates, the page engine and the PRINT
// family, output destinations, XML document events and sorting through a
// temporary table of the current connection.
#include "Report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "myAssign.h"
#include "myBytes.h"
#include "myConfig.h"
#include "myConv.h"
#include "myDatetime.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myOperators.h"
#include "myPCode_reader.h"
#include "myRuntime.h"
#include "mySax.h"
#include "myStack.h"
#include "myUsing.h"
#include "myWait.h"
#include "qbxcallback.h"
#include "qbxlib.h"
#include "vm_builtins.h"
#include "vm_interp.h"
#include "vm_pending.h"

#define REP_INTERNAL(cond) ((cond) ? (void)0 : msgInternalError("base/Report", __LINE__, "%s", #cond))
// The text is passed apart from the condition, so a message can carry other words than the test
// made here: rts_reportRegisterParameterNames tests i < r->nParameters and reports "n == i". The
// argc argument is not evaluated.
#define REP_ARGC(argc, text, cond) ((cond) ? (void)0 : msgInternalError("base/Report", __LINE__, "%s", text))

namespace {

// A new report handler (reference count 1) holding an om handler; defined
// with the report handler class below.
ReportSaxHandler* omHandler(SaxDocumentHandler* handler);

// A block taken from one of these pools has to go back with my_free_x on the same pool. Aggregates
// are one block holding the whole array, while fields and group nodes are taken and given back one
// by one.
QBX_ALLOC_POOL(g_reportPool, "Report");
QBX_ALLOC_POOL(g_fieldPool, "Field");
QBX_ALLOC_POOL(g_aggrPool, "Aggregate");
QBX_ALLOC_POOL(g_groupPool, "Group");

// Gives each new report its id and is not wound back when a report is released. The id names the
// sorting table, t_r0, t_r1 and so on, so two sorted reports alive together on one connection do
// not collide.
int g_idCounter = 0;
// The report that was current before the latest rts_reportSelect. A shared START takes its
// document handler from here, callEvent puts it back after 4GL code has run, and Report_release
// clears it so that it cannot dangle.
Report* g_previous = nullptr;
// Holds one reference to a handler that waits for a report to start. xmlSetup moves that reference
// into the starting report without counting it again, and Report_cleanup drops a handler that was
// not taken up.
ReportSaxHandler* g_pendingHandler = nullptr;
int g_namesUsers = 0;

// A bit of the exception class, not a plain level: base_Report__setOperation tests it in
// vm_exceptionClass to avoid raising a second error over a fatal one.
constexpr int kFatal = 32;

Report* cur() { return static_cast<Report*>(runtime_currReport); }
bool has(const Report* r, unsigned f) { return (r->flags & f) != 0; }
void set(Report* r, unsigned f) { r->flags = static_cast<uint16_t>(r->flags | f); }
void clr(Report* r, unsigned f) { r->flags = static_cast<uint16_t>(r->flags & ~f); }

// Without a vm_exception hook nothing is raised at all, and with one the call may come back.
// Callers therefore return their status or leave at once after raising.
void raise(int cls, int status) {
  if (vm_exception) vm_exception(cls, status);
}

// The report a built-in works on: the current one, running.
Report* running() {
  Report* r = cur();
  if (!r || !has(r, REP_RUNNING)) {
    raise(kFatal, -1335);
    return nullptr;
  }
  return r;
}

// Errors of page steps: -1 is the quiet stop, others are raised.
void raiseStep(int rc) {
  if (rc != 0 && rc != -1) raise(4, rc);
}

// ---- Heap variables -------------------------------------------------------

FieldType g_decimal12 = {};
FieldType g_decimalFloat = {};

// Fills the slot on its first use and returns it unchanged afterwards, whatever dim the later call
// passes. Each slot must therefore serve one dim only. The slots are static because the variables
// made by newVar keep a pointer to their type.
FieldType* decimalType(FieldType* slot, int dim) {
  if (slot->ftType != T_decimal) {
    *slot = FT_dec_t;
    slot->ftDim = dim;
  }
  return slot;
}

// Makes a variable that starts as null. The type is borrowed, so it must outlive the variable; the
// Field and its data are owned and go back through freeVar. A type whose ftSize is zero or less
// still gets room for one pointer.
Field* newVar(FieldType* t) {
  auto* f = static_cast<Field*>(my_malloc_x(&g_fieldPool, sizeof(Field)));
  f->type = t;
  f->data = myMallocZero(t->ftSize > 0 ? (size_t)t->ftSize : sizeof(void*));
  field_init_null(f);
  return f;
}

// The order matters: what the value itself holds is released while its data block still exists,
// then the block goes, then the Field returns to its pool. Null is accepted, so callers can free
// slots that were never filled.
void freeVar(Field* f) {
  if (!f) return;
  field_auto_free(f);
  myFree(f->data);
  my_free_x(&g_fieldPool, f);
}

// Calls fn for every leaf of a value: RECORD members member by member, recursively.
template <class Fn>
void forLeaves(Field* f, Fn&& fn) {
  // A record holding two integers and a nested record of two more gives four calls, in member
  // order. The Field handed over for a member is a temporary view into the record: fn may copy the
  // Field, as the parameter registration does, but must not keep its address.
  if (f->type->ftType == T_Struct) {
    for (int i = 0; i < f->type->ftDim; i++) {
      const FieldMember& m = f->type->ftMemberList[i];
      Field member{static_cast<char*>(f->data) + m.offset, m.type};
      forLeaves(&member, fn);
    }
    return;
  }
  fn(f);
}

// The argument list popped; the walker reads the cells left above the top.
struct ArgList {
  // The list reads the stack cells in place and does not copy the values. They stay readable only
  // until something is pushed over them, which is why code that calls back into 4GL while it still
  // needs them takes a StackReservation. next returns null when the list is used up.
  fieldlist w{};
  ArgList() { qbx_popArgList(&w); }
  explicit ArgList(int n) { fieldlist_init(&w, n); }
  Field* next() { return fieldlist_next(&w); }
};

// Keeps popped values intact while 4GL code runs: the top moves past them.
struct StackReservation {
  MyStackCell* saved;
  // With three cells the top climbs three places, growing the stack where no cell exists yet, so
  // later pushes land above the popped values. The destructor puts the old top back, which also
  // covers early returns. The object must live as long as the values are needed.
  explicit StackReservation(int cells) : saved(mystack_top) {
    for (int i = 0; i < cells; i++) {
      MyStackCell* c = mystack_top->above;
      if (!c) c = mystack_grow();
      mystack_top = c;
    }
  }
  ~StackReservation() { mystack_top = saved; }
};

// ---- XML document events --------------------------------------------------

bool xml(const Report* r) { return r->destination == 6 && r->handler; }

// Every callback of a handler is optional, and a list without entries reaches it as null, so a
// handler needs to test only for null.
void saxStart(Report* r, const char* name, const ReportSaxAttributes* a) {
  ReportSaxHandler* h = r->handler;
  if (h->ops->startElement) h->ops->startElement(h->userData, name, a && a->count ? a : nullptr);
}
void saxEnd(Report* r, const char* name) {
  ReportSaxHandler* h = r->handler;
  if (h->ops->endElement) h->ops->endElement(h->userData, name);
}

// A Print element is still open when its line was not ended before another element begins or ends.
// It is closed here with an empty NoSkip element inside, which tells the handler that no line end
// followed the items. openPrintItems above zero is the mark that Print is open.
void closePrint(Report* r) {
  if (r->openPrintItems > 0) {
    saxStart(r, "NoSkip", nullptr);
    saxEnd(r, "NoSkip");
    saxEnd(r, "Print");
    r->openPrintItems = 0;
  }
}

void openElement(Report* r, const char* name, const ReportSaxAttributes* a) {
  closePrint(r);
  saxStart(r, name, a);
}

void closeElement(Report* r, const char* name) {
  closePrint(r);
  saxEnd(r, name);
}

// Two items on one line give Print, Item, Item and then, from xmlLineEnd, the end of Print. The
// count goes up before the item is sent, so the second item does not open another Print.
void xmlItem(Report* r, const char* name, const ReportSaxAttributes* a) {
  if (r->openPrintItems == 0) saxStart(r, "Print", nullptr);
  r->openPrintItems++;
  saxStart(r, name, a);
  saxEnd(r, name);
}

// A line that received no items still has to appear in the document, so a Print element is opened
// here just to be closed: an empty line becomes an empty Print.
void xmlLineEnd(Report* r) {
  if (r->openPrintItems == 0) saxStart(r, "Print", nullptr);
  saxEnd(r, "Print");
  r->openPrintItems = 0;
}

void releaseHandler(Report* r) {
  myobj_assign(reinterpret_cast<void**>(&r->handler), nullptr);
  if (r->attributes) ReportSaxAttributes_free(r->attributes);
  r->attributes = nullptr;
}

// ---- Calling the routine ----------------------------------------------------

int callEvent(Report* r, int event) {
  // The report routine is one function that picks its section by the event number pushed here. The
  // section may select other reports, so both the current and the previous report are put back
  // afterwards. The result is -1 when the report is not running after the event, for instance
  // because the section left it; every caller in the page engine passes that up as the quiet stop.
  // Registration and START call this before the report runs and ignore the result.
  qbx_pushInt(event);
  Report* savedCur = cur();
  Report* savedPrev = g_previous;
  runtime_currReport = r;
  int rc = vm_interprete(r->function, 1);
  REP_ARGC(0, "vm_interprete(r->function, 1) == 0", rc == 0);
  runtime_currReport = savedCur;
  g_previous = savedPrev;
  return has(r, REP_RUNNING) ? 0 : -1;
}

// A section event, wrapped in its element for the XML destination.
int runSection(Report* r, int event, const char* element, const ReportSaxAttributes* a = nullptr) {
  // The handler is tested again after the event because a section that ends the report also
  // releases the handler. In that case the element is left unclosed, since there is nothing to
  // send its end to.
  if (xml(r)) openElement(r, element, a);
  int rc = callEvent(r, event);
  if (rc == 0 && xml(r)) closeElement(r, element);
  return rc;
}

// ---- Page engine ------------------------------------------------------------

int pageTrailer(Report* r);
// The page engine calls itself in a circle: skipLines counts a line, overflow may then end the
// page through pageTrailer, and pageTrailer fills the page with skipLines again. REP_INTRAILER,
// set for the whole trailer, is what stops the circle.
int skipLines(Report* r, int n);
int pageHeader(Report* r);

int bodyEnd(const Report* r) { return r->pageLength - r->bottomMargin - r->trailerLength; }

int overflow(Report* r) {
  // Called after each counted line. The trailer itself lies beyond the end of the body, so its
  // lines must not be seen as an overflow, or the page would end again inside its own trailer.
  if (has(r, REP_INTRAILER) || r->lineNo < bodyEnd(r)) return 0;
  // On pages of one line a header line already fills the page. Each such line just counts as a
  // page of its own and the header goes on, without a trailer.
  if (r->pageLength == 1 && has(r, REP_INHEADER)) {
    r->lineNo = 0;
    r->pageNo++;
    return 0;
  }
  // From the second page on, a header that reaches the end of the body leaves no room for rows and
  // would start page after page, so it is a fatal error. On page one the code goes on and ends the
  // page.
  if (r->pageLength > 1 && has(r, REP_INHEADER) && r->pageNo > 1) {
    raise(kFatal, -4375);
    return -4375;
  }
  if (has(r, REP_PAGEOPEN)) return pageTrailer(r);
  return 0;
}

// Notes the result of a write, flush or close of the report's writer: a
// failure is reported by the OUTPUT or FINISH under way (destinationError).
void noteWrite(Report* r, int rc) {
  if (rc == 0) return;
  // writeFailures only counts, so an operation can compare it with the count at its own start,
  // while writeErr keeps the reason of the latest failure. EIO stands in when errno is 0, because
  // the error text needs a reason.
  r->writeErr = errno ? errno : EIO;
  r->writeFailures++;
}

// Status of a document handler of the om package that refused an event (its
// output failed), kept until the OUTPUT or FINISH under way reports it.
int g_omStatus = 0;

// Keeps the first status other than zero; later refusals do not replace it until destinationError,
// closeReport or an OmStatusScope resets it.
void omNote(int status) {
  if (status && !g_omStatus) g_omStatus = status;
}

// The refusals of one operation, apart from those of the operation around it
// (a section that outputs to another report): reported by this one.
struct OmStatusScope {
  int outer;
  OmStatusScope() : outer(g_omStatus) { g_omStatus = 0; }
  ~OmStatusScope() { g_omStatus = outer; }
  OmStatusScope(const OmStatusScope&) = delete;
  OmStatusScope& operator=(const OmStatusScope&) = delete;
};

// The buffer is emptied even when there is no writer or the write failed. A failed write is
// therefore not tried again with the next line; it is only noted for the operation under way.
void writePageBuffer(Report* r) {
  QbxWaitHold hold;  // the report's state must not change under its write
  if (r->writer && r->pageBuffer->len) noteWrite(r, bw_writeSN(r->writer, r->pageBuffer->str, r->pageBuffer->len));
  mystrb_clear(r->pageBuffer);
}

// Ends the collected line and hands it to the destination. With partial set, outside a header, the
// text goes out without a newline and the line is not counted, so later text continues on the same
// line. The result is that of overflow: anything but 0 means the caller must stop, because the
// report ended or an error was raised.
int endLine(Report* r, bool partial) {
  if (xml(r)) {
    // Items went out as events already.
  } else if (r->destination == 4 || r->destination == 5) {
    mystrb_appendB(r->clientPageBuffer, r->lineBuffer);
    mystrb_appendS(r->clientPageBuffer, "\n");
  } else {
    // The left margin is added only when the line goes out. Columns in lineBuffer are thus counted
    // from the margin, which is why wordWrap subtracts leftMargin from the right margin.
    for (int i = 0; i < r->leftMargin; i++) mystrb_appendChar(r->pageBuffer, ' ');
    mystrb_appendB(r->pageBuffer, r->lineBuffer);
    // Header lines stay in pageBuffer and go out together with the first line ended after the
    // header, or with the page's flush. They get their newline even when partial, since here the
    // buffer holds whole lines.
    if (!has(r, REP_INHEADER)) {
      if (!partial) mystrb_appendChar(r->pageBuffer, '\n');
      writePageBuffer(r);
    } else {
      mystrb_appendChar(r->pageBuffer, '\n');
    }
  }
  // This has to happen before overflow: that may run the page trailer, whose PRINT statements fill
  // the same lineBuffer.
  mystrb_clear(r->lineBuffer);
  if (!partial) {
    r->lineNo++;
    if (xml(r)) xmlLineEnd(r);
  }
  return overflow(r);
}

// Adds the empty line only; skipLines counts it and checks for the page end. For a writer it waits
// in pageBuffer until the next written line or the page's flush, and it carries no margin blanks.
void emptyLine(Report* r) {
  if (xml(r)) {
    openElement(r, "Skip", nullptr);
    closeElement(r, "Skip");
  } else if (r->destination == 4 || r->destination == 5) {
    mystrb_appendChar(r->clientPageBuffer, '\n');
  } else {
    mystrb_appendChar(r->pageBuffer, '\n');
  }
}

int skipLines(Report* r, int n) {
  if (n <= 0) return 0;
  // Text still waiting on the line uses up the first of the n lines. With "abc" pending, skipping
  // 3 lines ends the line of "abc" and adds two empty ones.
  if (r->lineBuffer->len) {
    if (has(r, REP_RUNNING)) {
      int rc = endLine(r, false);
      if (rc) return rc;
    }
    // A line number of 0 means that ending the line also ended the page. The rest of the skip is
    // dropped, so blank lines do not run over onto the next page.
    if (r->lineNo == 0) return 0;
    n--;
  }
  for (int i = 0; i < n; i++) {
    emptyLine(r);
    mystrb_clear(r->lineBuffer);
    r->lineNo++;
    int rc = overflow(r);
    if (rc) return rc;
    // With the body ending at 63, no pending text and 60 lines used, skipping 10 adds three lines,
    // reaches 63, runs the trailer and stops here; the other seven are not carried over.
    if (r->lineNo == 0) break;
  }
  return 0;
}

void flushPage(Report* r, bool partial) {
  QbxWaitHold hold;  // the report's state must not change under its write
  if (r->writer && !xml(r)) {
    // pageTrailer calls this while REP_INTRAILER is set, so the overflow check at the end of
    // endLine cannot begin a second trailer for the same page.
    if (r->lineBuffer->len && has(r, REP_RUNNING)) endLine(r, partial);
    if (bw_getStatus(r->writer) == 0) {
      if (r->topOfPage[0]) {
        mystrb_appendChar(r->pageBuffer, static_cast<unsigned char>(r->topOfPage[0]));
      } else {
        for (int i = r->lineNo; i < r->pageLength; i++) mystrb_appendChar(r->pageBuffer, '\n');
      }
      writePageBuffer(r);
      noteWrite(r, bw_flush(r->writer));
    }
  }
  mystrb_clear(r->pageBuffer);
}

bool frontEnd(const Report* r) { return r->destination == 4 || r->destination == 5; }

// Graphical front-end mode: reports to the screen go to the front end.
bool graphical() { return gui_frontEndInUse() != 0; }

QbxFunction* frontFunction(Module* m, const char* name) {
  QbxFunction* f = qbxModule_lookupFunction(m, name);
  if (!f) msgError2(-6606, name, "qbxreport");
  return f;
}

// A function of the module qbxreport that returns values is an internal
// error, raised with the value stack as the report found it.
void callFront(QbxFunction* f, int argc, const char* what) {
  if (qbxFunction_callBack(f, argc, 0) != 0) msgInternalError("base/Report", __LINE__, "%s", what);
}

// Hands the collected page to the front end through the module qbxreport; the
// first page of a run loads the module and starts the front end's report.
void showPage(Report* r) {
  mystrb_clear(r->pageBuffer);
  // A null function marks that this run has not reached the front end yet. openReport clears the
  // three functions, so a new START loads them again, possibly for the other destination, and
  // calls the start function before the first page.
  if (!r->qbx_report_show_page) {
    Module* m = vm_moduleForName("qbxreport");
    m->flags |= QBX_MODULE_VM;
    bool client = r->destination == 5;
    r->qbx_report_start = frontFunction(m, client ? "qbx_reporttoclient_start" : "qbx_report_start");
    r->qbx_report_show_page = frontFunction(m, client ? "qbx_reporttoclient_show_page" : "qbx_report_show_page");
    r->qbx_report_finish = frontFunction(m, client ? "qbx_reporttoclient_finish" : "qbx_report_finish");
    callFront(r->qbx_report_start, 0, "qbxFunction_invoke(r->qbx_report_start, 0) == 0");
  }
  qbx_pushStr(r->clientPageBuffer->str);
  callFront(r->qbx_report_show_page, 1, "qbxFunction_invoke(r->qbx_report_show_page, 1) == 0");
  mystrb_clear(r->clientPageBuffer);
  set(r, REP_PAGESHOWN);
}

void finishFrontEnd(Report* r) {
  // The function is set only by showPage, so a run that showed no page has nothing to finish in
  // the front end.
  if (r->qbx_report_finish) callFront(r->qbx_report_finish, 0, "qbxFunction_invoke(r->qbx_report_finish, 0) == 0");
}

int pageTrailer(Report* r) {
  set(r, REP_INTRAILER);
  if (r->trailerLength != 0 || !r->topOfPage[0]) {
    int rc = skipLines(r, bodyEnd(r) - r->lineNo);
    if (rc) return rc;
  }
  if (runSection(r, 16, "PageTrailer") != 0) return -1;
  // A PAUSE during the trailer may already have handed this page over, which REP_PAGESHOWN
  // records; showing it again would give an empty page. flushPage then has no writer and only
  // clears the page buffer.
  if (frontEnd(r) && !has(r, REP_PAGESHOWN)) showPage(r);
  else flushPage(r, true);
  // The page is now closed and no new one is opened here. The next print opens it through
  // pageCheck, so a report that ends exactly at a page end does not leave a page with only a
  // header behind.
  clr(r, REP_ROWSINCETRAILER | REP_INTRAILER | REP_PAGESHOWN | REP_PAGEOPEN);
  r->pageNo++;
  r->lineNo = 0;
  return 0;
}

// The heading of the automatic layout: the names on one line and an empty
// line, or two empty lines in the vertical layout.
int autoHeading(Report* r) {
  if (has(r, REP_VERTICAL)) return skipLines(r, 2);
  for (int i = 0; i < r->nParameters; i++) {
    if (r->paramNames && r->paramNames[i]) mystrb_appendB(r->lineBuffer, r->paramNames[i]);
    mystrb_appendChar(r->lineBuffer, ' ');
  }
  int rc = endLine(r, false);
  return rc ? rc : skipLines(r, 1);
}

int pageHeader(Report* r) {
  set(r, REP_PAGEOPEN | REP_INHEADER);
  // Zero is the state after START. Later pages arrive with the number already raised by
  // pageTrailer.
  if (r->pageNo == 0) r->pageNo = 1;
  r->lineNo = 0;
  mystrb_clear(r->pageBuffer);
  // openReport makes a similar check, but rts_reportConfigure can change the sizes later, so they
  // are tested again for every page. A page that cannot hold its margins, header and trailer would
  // overflow inside its own header.
  if (r->pageLength < r->topMargin + r->headerLength + r->trailerLength + r->bottomMargin) {
    raise(kFatal, -4375);
    return -4375;
  }
  // The top margin is skipped with REP_INHEADER set, so its lines are collected in pageBuffer
  // along with the header.
  int rc = skipLines(r, r->topMargin);
  if (rc) return rc;
  if (xml(r)) {
    ReportSaxAttributes_clear(r->attributes);
    ReportSaxAttributes_add(r->attributes, "pageNo", std::to_string(r->pageNo).c_str());
  }
  if (has(r, REP_AUTOFORMAT)) {
    rc = autoHeading(r);
  } else {
    rc = runSection(r, 14, "PageHeader", r->attributes);
  }
  if (rc) return rc;
  clr(r, REP_INHEADER);
  // Remembers where the header ended. rts_reportSkipToTopOfPage and opFinish compare it with
  // lineNo to tell a page that received lines from one that holds only its header.
  r->headerEndLine = r->lineNo;
  return 0;
}

// Page check of the PRINT family: a page header first when no page is open.
int pageCheck(Report* r) {
  // Pages are opened by the first print that needs one. The test for REP_INHEADER lets a PRINT
  // inside the header go on without starting a second header.
  if (has(r, REP_PAGEOPEN) || has(r, REP_INHEADER)) return 0;
  return pageHeader(r);
}

// ---- Printing values ----------------------------------------------------------

void padTo(StringBuffer* b, int width) { mystrb_expandWidth(b, width); }

// Gives the value in a form that does not depend on local number or date formats, for the isoValue
// attribute. True with an empty text means a null value; false means the type or value has no such
// form and the attribute is left out.
bool isoValue(Field* f, std::string& out) {
  char buf[160];
  switch (f->type->ftType) {
    case T_short: case T_int: case T_float: case T_double: case T_decimal: case T_money:
    case T_tinyint: case T_bigint:
      if (field_is_null(f)) { out.clear(); return true; }
      // The local number format is switched off just for this conversion and on again right after
      // it. A return between the two calls would leave the rest of the program printing numbers in
      // the neutral form.
      setNumericLocalization(0);
      field_to_a(f, buf, sizeof buf);
      setNumericLocalization(1);
      out = buf;
      return true;
    case T_Date:
      if (field_is_null(f)) { out.clear(); return true; }
      field_format(buf, sizeof buf, f, "YYYY-MM-DD");
      out = buf;
      return true;
    case T_Datetime: {
      const auto* v = static_cast<const datetime_value*>(f->data);
      out.clear();
      if (datetimeIsNull(v)) return true;
      dtTimeStamp ts;
      datetimeToTimeStamp(v, &ts);
      // The fraction has five digits, so the microseconds are divided by 10: 7:08:09 on 5 March
      // 2024 with 123450 microseconds becomes "2024-03-05 07:08:09.12345".
      std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.5d", ts.year, ts.month, ts.day, ts.hour,
                    ts.minute, ts.second, ts.usec / 10);
      out = buf;
      return true;
    }
    case T_Interval: {
      const auto* v = static_cast<const datetime_value*>(f->data);
      out.clear();
      if (intervalIsNull(v)) return true;
      int total = 0;
      unsigned usec = 0;
      // A span too long for the total is left without an ISO value rather than cut.
      if (intervalToMSU(v, &total, &usec) != 0) return false;
      if (DTQ_END(v->qualifier) >= DTU_DAY) {
        // The sign is the span's own, so that less than a second below zero keeps it.
        const char* sign = v->value.pos == 0 ? "-" : "";
        // Half a unit below zero has a total of 0, which has no sign of its own: with usec 500000
        // the result is "-0.50000" only because the sign is printed apart and the total is made
        // positive.
        std::snprintf(buf, sizeof buf, "%s%d.%.5u", sign, total < 0 ? -total : total, usec / 10);
      } else {
        std::snprintf(buf, sizeof buf, "%d", total);
      }
      out = buf;
      return true;
    }
    default:
      return false;
  }
}

// A DECIMAL, SMALLFLOAT or FLOAT value in the report writer's print format of its kind.
const char* printFormatted(Field* f, char* buffer, int size) {
  using qbxbytes::load;
  switch (f->type->ftType) {
    case T_decimal: {
      dec_t d = load<dec_t>(f->data);
      decimalToAsc(buffer, size, &d, f->type->ftDim, &report_formatDec);
      break;
    }
    case T_float: floatToAsc(buffer, size, load<float>(f->data), &report_formatFloat); break;
    default: doubleToAsc(buffer, size, load<double>(f->data), &report_formatFloat); break;
  }
  return buffer;
}

// The text of the default layout of a value (not TEXT, not RECORD, not COLUMN).
std::string layout(Report* r, Field* f) {
  char cb[160];
  unsigned code = f->type->ftType;
  auto checkWidth = [](int w) {
    // The callers convert into cb, which has 160 bytes, so a width that could exceed it is
    // reported as an internal error before the conversion runs.
    REP_ARGC(0, "L2S(reqlen) < (int)sizeof(cb)", w * QBX_LOGICAL_CHARS <= 158);
  };
  switch (code) {
    case T_Char: {
      // Widths here are display columns, not bytes, so a text with multi-byte characters still
      // lines up. With a width of 5, "ab" gets three blanks; a text already that wide stays as it
      // is.
      std::string s(static_cast<const char*>(f->data));
      int w = field_format_len(f);
      int have = mymbs_width(s.c_str());
      if (have < w) s.append(static_cast<size_t>(w - have), ' ');
      return s;
    }
    case T_sChar: {
      if (field_is_null(f)) return std::string(static_cast<size_t>(field_format_len(f)), ' ');
      return field_to_a(f, cb, sizeof cb);
    }
    case T_Interval:
      if (field_is_null(f)) return " ";
      return field_to_a(f, cb, sizeof cb);
    case T_short: case T_int: case T_Date: case T_money: case T_tinyint: case T_bigint: {
      // The converted text is stripped of blanks on both sides and then pushed right: with a width
      // of 6, "42" becomes four blanks and "42". A text wider than w is not cut here.
      int w = field_format_len(f);
      checkWidth(w);
      field_to_asc(f, cb, w + 1);
      std::string s(cb);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      size_t lead = s.find_first_not_of(' ');
      s = lead == std::string::npos ? std::string() : s.substr(lead);
      int have = mymbs_width(s.c_str());
      if (have < w) s.insert(0, static_cast<size_t>(w - have), ' ');
      return s;
    }
    case T_float: case T_double: case T_decimal: {
      int w = code == T_double ? 14 : field_format_len(f);
      checkWidth(w);
      if (field_is_null(f)) return std::string();
      std::string s = printFormatted(f, cb, sizeof cb);
      // A FLOAT or SMALLFLOAT that comes out longer than its width loses its last characters. A
      // DECIMAL keeps its whole text even if that shifts the columns after it.
      if (code != T_decimal && (int)s.size() > w) s.resize((size_t)w);
      return s;
    }
    case T_Byte:
      return xml(r) ? std::string() : std::string("<byte value>");
    case T_Text:
      return std::string();
    default: {
      MyString* s = field_to_string(f);
      return s ? std::string(s->chars, (size_t)s->len) : std::string();
    }
  }
}

void appendItem(Report* r, Field* f, const char* name, const std::string& text, const char* format) {
  // The text goes into lineBuffer for the XML destination too, although only the events are sent:
  // column positions and the test for an unfinished line depend on it. endLine throws it away
  // there.
  mystrb_appendSN(r->lineBuffer, text.data(), (int)text.size());
  if (!xml(r)) return;
  ReportSaxAttributes* a = r->attributes;
  ReportSaxAttributes_clear(a);
  if (name) ReportSaxAttributes_add(a, "name", name);
  ReportSaxAttributes_add(a, "type", f ? field_type_name(f) : "STRING");
  // Text without a field, such as a wrapped line, has no null state, so an empty text counts as
  // null.
  bool null = f ? field_is_null(f) != 0 : text.empty();
  if (null) ReportSaxAttributes_add(a, "isNull", "1");
  ReportSaxAttributes_add(a, "value", text.c_str());
  std::string iso;
  if (f && isoValue(f, iso)) ReportSaxAttributes_add(a, "isoValue", iso.c_str());
  if (format) ReportSaxAttributes_add(a, "format", format);
  xmlItem(r, "Item", a);
}

int printText(Report* r, Field* f) {
  // Breaks a TEXT at its newlines and ends a report line at each one. What follows the last
  // newline stays in lineBuffer, so the next PRINT continues behind it.
  MyString* s = field_to_string(f);
  if (!s) return 0;
  const char* p = s->chars;
  const char* end = p + s->len;
  bool first = true;
  while (p <= end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', (size_t)(end - p)));
    // The line just ended may have closed the page. The next piece then needs a page header first;
    // the first piece does not, because the caller has already made the page check.
    if (!first && !has(r, REP_PAGEOPEN)) {
      int rc = pageHeader(r);
      if (rc) return rc;
    }
    first = false;
    mystrb_appendSN(r->lineBuffer, p, (int)((nl ? nl : end) - p));
    if (!nl) break;
    if (has(r, REP_RUNNING)) {
      int rc = endLine(r, false);
      if (rc) return rc;
    }
    p = nl + 1;
    // A newline at the very end has already ended its line and adds no empty one: "a\nb\n" gives
    // two lines and leaves nothing pending.
    if (p == end) break;
  }
  return 0;
}

int printValue(Report* r, Field* f, const char* name, const char* format) {
  unsigned code = f->type->ftType;
  if (code == T_Struct) {
    for (int i = 0; i < f->type->ftDim; i++) {
      const FieldMember& m = f->type->ftMemberList[i];
      Field member{static_cast<char*>(f->data) + m.offset, m.type};
      // Members are named with their path, so member x of a record printed as r becomes "r.x", and
      // nested records add one more step. A format given for the record is applied to each of its
      // members.
      std::string n = name ? std::string(name) + "." + m.name : std::string(m.name);
      int rc = printValue(r, &member, n.c_str(), format);
      if (rc) return rc;
    }
    return 0;
  }
  if (code == T_Column) {
    int n = 0;
    std::memcpy(&n, f->data, sizeof n);
    if (xml(r)) {
      ReportSaxAttributes_clear(r->attributes);
      ReportSaxAttributes_add(r->attributes, "value", std::to_string(n).c_str());
      xmlItem(r, "Column", r->attributes);
    }
    // COLUMN counts from 1 and the buffer from 0: COLUMN 10 fills the line to a width of 9, so the
    // next text starts in the tenth column.
    padTo(r->lineBuffer, n - 1);
    return 0;
  }
  if (format) {
    char buf[512];
    field_format(buf, sizeof buf, f, format);
    appendItem(r, f, name, buf, format);
    return 0;
  }
  if (code == T_Text && !xml(r)) return printText(r, f);
  appendItem(r, f, name, layout(r, f), nullptr);
  return 0;
}

// ---- WORDWRAP ------------------------------------------------------------------

bool wrapSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// The text WORDWRAP breaks into lines; false for a type printed as a plain value.
bool wrapText(Field* f, std::string& out) {
  switch (f->type->ftType) {
    case T_Char: {
      // A CHAR's trailing blanks only pad it: they would wrap into blank lines.
      out = static_cast<const char*>(f->data);
      while (!out.empty() && out.back() == ' ') out.pop_back();
      return true;
    }
    case T_String: case T_sChar: case T_Varchar: case T_Text: {
      MyString* s = field_is_null(f) ? nullptr : field_to_string(f);
      out = s ? std::string(s->chars, (size_t)s->len) : std::string();
      // A TEXT that holds newlines gets one more, so its own last newline shows as a line: "a\n"
      // becomes "a\n\n", which wraps into "a" and an empty line. A text whose last line is open,
      // such as "a\nb", gains no extra line by it.
      if (f->type->ftType == T_Text && out.find('\n') != std::string::npos) out += '\n';
      return true;
    }
    default:
      return false;
  }
}

// One output line of a block, from pos on, at most width display columns.
// Sets *bad when an invalid multi-byte sequence ends the block.
std::string wrapLine(const std::string& b, size_t& pos, int width, bool* bad) {
  // Takes words as long as they fit and moves pos behind what was used. For "hello world foo" at
  // width 10 the first call stops before "world", since 6 + 5 exceeds 10, and returns "hello "
  // with its blank; the second call returns "world foo".
  std::string line;
  int col = 0, words = 0;
  bool full = true;
  while (col < width && pos < b.size()) {
    char ch = b[pos];
    if (ch == '\n') {
      pos++;
      full = false;
      break;
    }
    if (ch == '\r') {
      pos++;
      continue;
    }
    if (ch == '\t') {
      pos++;
      // A tab runs to the next multiple of 8, counted from the start of this line: at column 3 it
      // adds five blanks, but only three when the width is 6. At least one blank is added.
      do {
        line += ' ';
        col++;
      } while (col % 8 != 0 && col < width);
      continue;
    }
    if (ch == ' ') {
      pos++;
      line += ' ';
      col++;
      continue;
    }
    // A word: measured whole; cut only when it is longer than an empty line.
    size_t end = pos, cut = pos;
    // w grows to the width of the whole word, while cut and cutWidth remember the last character
    // boundary that still fits. Working by whole characters keeps a multi-byte character from
    // being split between two lines.
    int w = 0, cutWidth = 0;
    while (end < b.size() && !wrapSpace(b[end])) {
      int len = 0;
      int cw = mymbc_widthLen(b.c_str() + end, &len);
      if (len <= 0) {
        *bad = true;
        break;
      }
      if (col + w + cw <= width) {
        cut = end + (size_t)len;
        cutWidth = w + cw;
      }
      w += cw;
      end += (size_t)len;
    }
    if (col + w <= width && end > pos) {
      line.append(b, pos, end - pos);
      col += w;
      words++;
      pos = end;
    } else if (col > 0) {
      // The word does not fit, but the line already holds something, so the word is left for the
      // next line. Only a word that begins at column 0 is cut, as it would fit on no line.
      break;
    } else if (cut > pos) {
      line.append(b, pos, cut - pos);
      col += cutWidth;
      words++;
      pos = cut;
      break;
    } else {
      // Not even one character fits (a wide character on a narrow line).
      *bad = true;
    }
    if (*bad) {
      pos = b.size();
      full = false;
      break;
    }
  }
  if (full && pos < b.size()) {
    // A break caused by the width must not turn the white space at that point into output. At
    // width 5, "hello\nworld" fills the first line exactly, and without skipping the newline here
    // an empty line would follow. After a line of two or more words all white space at the break
    // is dropped, newlines included; after fewer words only one line end is.
    if (words < 2) {
      if (b[pos] == '\n') pos++;
      else if (b[pos] == '\r' && pos + 1 < b.size() && b[pos + 1] == '\n') pos += 2;
    } else if (wrapSpace(b[pos])) {
      while (pos < b.size() && wrapSpace(b[pos])) pos++;
    }
  }
  return line;
}

int wordWrap(Report* r, Field* f, int rm) {
  std::string text;
  if (!wrapText(f, text)) return printValue(r, f, nullptr, nullptr);
  // The text starts where the line stands now, and that column is the indent of all its lines.
  // With a right margin of 132, a left margin of 5 and 20 characters already printed, each line is
  // 107 columns wide. If no column is left, nothing is printed.
  int c = r->lineBuffer->len;
  int width = rm - r->leftMargin - c;
  if (width <= 0) return 0;
  bool firstLine = true;
  size_t start = 0;
  for (;;) {
    // A form feed splits the text into blocks, and each one ends the page between two blocks.
    size_t ff = text.find('\f', start);
    std::string block = text.substr(start, ff == std::string::npos ? std::string::npos : ff - start);
    size_t pos = 0;
    bool firstOfBlock = true, bad = false;
    while (pos < block.size() && !bad) {
      std::string line = wrapLine(block, pos, width, &bad);
      // A line is ended before the next one is printed and not after itself, so the last line
      // stays open for whatever the PRINT statement adds behind it.
      if (!firstOfBlock) {
        if (has(r, REP_RUNNING)) {
          int rc = endLine(r, false);
          if (rc) return rc;
        }
        if (!has(r, REP_PAGEOPEN)) {
          int rc = pageHeader(r);
          if (rc) return rc;
        }
      }
      mystrb_expandLen(r->lineBuffer, c);
      // Lines after the first start at the indent, which a document handler cannot see from the
      // text. It gets a Column item, counted from 1: an indent of 20 is sent as 21.
      if (xml(r) && !firstLine && c > 0) {
        ReportSaxAttributes_clear(r->attributes);
        ReportSaxAttributes_add(r->attributes, "value", std::to_string(c + 1).c_str());
        xmlItem(r, "Column", r->attributes);
      }
      appendItem(r, nullptr, nullptr, line, nullptr);
      firstOfBlock = firstLine = false;
    }
    if (ff == std::string::npos) break;
    // Inside a page trailer a form feed does not end the page again; the text just goes on there.
    // Elsewhere the trailer closes this page, along with the line still pending, and the header
    // opens the next.
    if (has(r, REP_PAGEOPEN) && !has(r, REP_INTRAILER)) {
      int rc = pageTrailer(r);
      if (rc) return rc;
    }
    if (!has(r, REP_PAGEOPEN)) {
      int rc = pageHeader(r);
      if (rc) return rc;
    }
    start = ff + 1;
  }
  // Fills the last line to the right margin, so an item printed after the wrapped text starts
  // behind its full width.
  padTo(r->lineBuffer, rm - r->leftMargin);
  return 0;
}

// ---- Automatic layout -----------------------------------------------------

int valueWidth(Field* f) {
  // These widths follow what layout prints: 14 for a FLOAT, and 12 for BYTE because "<byte value>"
  // is 12 characters long. A change to one needs the other changed too.
  switch (f->type->ftType) {
    case T_double: return 14;
    case T_Byte: return 12;
    default: return field_format_len(f);
  }
}

bool rightAligned(unsigned code) {
  return code == T_short || code == T_int || code == T_decimal || code == T_money || code == T_tinyint ||
         code == T_bigint;
}

void computeLayout(Report* r) {
  // Both layouts use two header lines: the names and an empty line, or two empty lines when
  // vertical. autoHeading has to print exactly that many.
  r->headerLength = 2;
  int lineWidth = 0, longest = 0;
  bool text = false;
  std::vector<int> widths;
  for (int i = 0; i < r->nParameters; i++) {
    Field* f = &r->parameters[i];
    int nameLen = r->paramNames && r->paramNames[i] ? r->paramNames[i]->len : 0;
    int w = std::max(valueWidth(f), nameLen);
    widths.push_back(w);
    lineWidth += w + 1;
    longest = std::max(longest, nameLen);
    if (f->type->ftType == T_Text) text = true;
  }
  // Each column takes the wider of its name and its value, plus one blank. Value widths 6 and 20
  // with names of 8 and 4 characters need 9 + 21 = 30 columns, which fit between margins 5 and
  // 132. A wider row, or any TEXT parameter, selects the vertical layout with one value per line.
  bool vertical = text || r->rightMargin - r->leftMargin < lineWidth;
  if (vertical) set(r, REP_VERTICAL);
  else clr(r, REP_VERTICAL);
  if (!r->paramNames) return;
  if (!vertical) r->trailerLength = 0;
  for (int i = 0; i < r->nParameters; i++) {
    StringBuffer* n = r->paramNames[i];
    if (!n) continue;
    int target = vertical ? longest : widths[(size_t)i];
    // The names are padded in place, to the column width in the table or to the longest name when
    // vertical. autoRow reads the column positions back from these lengths. Names of right-aligned
    // values are padded on the left, so they stand over the digits.
    int missing = target - n->len;
    if (missing <= 0) continue;
    if (!vertical && rightAligned(r->parameters[i].type->ftType)) {
      std::string pad((size_t)missing, ' ');
      std::string name(n->str, (size_t)n->len);
      mystrb_setS(n, (pad + name).c_str());
    } else {
      for (int k = 0; k < missing; k++) mystrb_appendChar(n, ' ');
    }
  }
}

// A row of the automatic layout, printed at once from the OUTPUT values.
int autoRow(Report* r) {
  int rc = pageCheck(r);
  if (rc) return rc;
  // This path prints from nextParameters because a row of the automatic layout does not pass
  // through processRow, which is where the values are copied into the routine's own parameters.
  if (!has(r, REP_VERTICAL)) {
    int column = 0;
    for (int i = 0; i < r->nParameters; i++) {
      padTo(r->lineBuffer, column);
      rc = printValue(r, r->nextParameters[i], nullptr, nullptr);
      if (rc) return rc;
      // The padded name is as wide as its column, so its length plus one blank gives the start of
      // the next column.
      column += (r->paramNames && r->paramNames[i] ? r->paramNames[i]->len : 0) + 1;
    }
    return endLine(r, false);
  }
  rc = skipLines(r, 1);
  for (int i = 0; rc == 0 && i < r->nParameters; i++) {
    // Every value has its own line here, and ending one can close the page, so the page is checked
    // before each of them.
    rc = pageCheck(r);
    if (rc) break;
    if (r->paramNames && r->paramNames[i]) mystrb_appendB(r->lineBuffer, r->paramNames[i]);
    mystrb_appendChar(r->lineBuffer, ' ');
    rc = printValue(r, r->nextParameters[i], nullptr, nullptr);
    if (rc == 0) rc = endLine(r, false);
  }
  return rc;
}

// ---- Aggregates --------------------------------------------------------------

void resetAggregate(Report* r, Aggregate* a) {
  a->count = 0;
  // With aggregateZero set, a character value, such as the MIN or MAX of a text, stays as it is
  // and only the count is reset; replacing it with the number 0 would change its type. In the
  // other cases the value becomes a new decimal, 0 or null depending on the setting.
  if (a->value && (a->value->type->ftType == T_Char || a->value->type->ftType == T_Varchar) && r->aggregateZero) return;
  freeVar(a->value);
  a->value = newVar(decimalType(&g_decimal12, (12 << 8) | 0));
  if (r->aggregateZero) field_cv_int(a->value, 0);
}

// ---- Group processing -------------------------------------------------------

// AFTER GROUP from the innermost node back to `stop`.
int afterGroupDownTo(Report* r, ReportGroupNode* stop) {
  // Collect the nodes from stop to the tail, then run them innermost first.
  ReportGroupNode* nodes[256];
  // The list is linked from the outermost group inwards only, so the nodes are collected first to
  // be walked backwards.
  int n = 0;
  for (ReportGroupNode* g = stop; g && n < 256; g = g->next) nodes[n++] = g;
  // For groups a, b and c with a break in b, this runs AFTER GROUP of c and then of b. The
  // parameters still hold the last row of the group, because processRow copies the new row only
  // afterwards.
  for (int i = n - 1; i >= 0; i--) {
    ReportGroupNode* g = nodes[i];
    if (g->afterEvent > 0) {
      int rc = runSection(r, 512 + g->afterEvent, "AfterGroup");
      if (rc) return rc;
    }
    // The reset follows the group's own section, which may still print the aggregates.
    for (int k = 0; k < r->nAggregates; k++)
      if (r->aggregates[k].groupNo == g->afterEvent) resetAggregate(r, &r->aggregates[k]);
    if (xml(r)) closeElement(r, "Group");
  }
  return 0;
}

// Runs from the given group inwards, the opposite order to afterGroupDownTo. The Group element is
// opened even for a group without a section, since afterGroupDownTo closes one for every node.
int beforeGroup(Report* r, ReportGroupNode* from) {
  for (ReportGroupNode* g = from; g; g = g->next) {
    if (xml(r)) openElement(r, "Group", nullptr);
    if (g->beforeEvent > 0) {
      int rc = runSection(r, 256 + g->beforeEvent, "BeforeGroup");
      if (rc) return rc;
    }
  }
  return 0;
}

bool breaks(ReportGroupNode* g) {
  // Two nulls are the same group, and a null next to a value is a break. field_compare is reached
  // only when both sides hold a value.
  bool a = field_is_null(g->current) != 0;
  bool b = field_is_null(g->next_) != 0;
  if (a != b) return true;
  if (a) return false;
  return field_compare(g->current, g->next_) != 0;
}

int processRow(Report* r) {
  if (!has(r, REP_RUNNING)) {
    raise(kFatal, -1335);
    return -1335;
  }
  // Keeps a line that the report never ends from growing without limit: beyond 131072 bytes the
  // text goes out as a partial line, without a newline and without counting it.
  if (r->lineBuffer->len > 0x20000) endLine(r, true);
  ReportGroupNode* broke = nullptr;
  // Finds the outermost group whose value differs; it and all groups inside it break. The first
  // row has no row before it to compare with.
  if (!has(r, REP_FIRSTROW)) {
    for (ReportGroupNode* g = r->groupList; g; g = g->next)
      if (breaks(g)) {
        broke = g;
        break;
      }
    if (broke) {
      int rc = afterGroupDownTo(r, broke);
      if (rc) return rc;
    }
  }
  // Up to here parameters holds the old row and nextParameters the new one. The copy has to come
  // after the AFTER GROUP sections and before headers, BEFORE GROUP and ON EVERY ROW, which see
  // the new row.
  for (int i = 0; i < r->nParameters; i++) field_assign_field(&r->parameters[i], r->nextParameters[i]);
  if (has(r, REP_FIRSTROW)) {
    clr(r, REP_FIRSTROW);
    int rc = 0;
    // Opening the first page waits for the first row, so its header can print the row's values.
    // firstHeaderLength is -1 unless the report sets it, and then the ordinary page header is
    // used.
    if (r->firstHeaderLength >= 0) {
      set(r, REP_PAGEOPEN | REP_INHEADER);
      r->pageNo = 1;
      r->lineNo = 0;
      mystrb_clear(r->pageBuffer);
      rc = skipLines(r, r->topMargin);
      if (rc == 0) rc = runSection(r, 13, "FirstPageHeader");
      clr(r, REP_INHEADER);
      r->headerEndLine = r->lineNo;
    } else if (!has(r, REP_PAGEOPEN)) {
      rc = pageHeader(r);
    }
    if (rc) return rc;
    if (has(r, REP_RUNNING)) {
      rc = beforeGroup(r, r->groupList);
      if (rc) return rc;
    }
  } else if (broke) {
    int rc = beforeGroup(r, broke);
    if (rc) return rc;
  }
  int rc = callEvent(r, 11);
  if (rc) return rc;
  return runSection(r, 15, "OnEveryRow");
}

// ---- Sorting table ------------------------------------------------------------

std::string columnType(FieldType* t) {
  // A STRING has no length of its own: its column is the longest VARCHAR's,
  // so it sorts as a VARCHAR does (a database knows no type named STRING).
  if (t->ftType == T_String) return "LVARCHAR(32739)";
  if (t->ftType == T_Varchar && t->ftSize > 256) {
    // The length is one less than ftSize and is held at 32739: an ftSize of 301 gives
    // LVARCHAR(300), and one of 32740 or more gives the limit.
    int n = t->ftSize >= 32740 ? 32739 : t->ftSize - 1;
    return "LVARCHAR(" + std::to_string(n) + ")";
  }
  return fieldtypeName(t);
}

void fatal(int n) { raise(kFatal, n); }

// An INTERVAL's column holds its printed text, which sorts as text ("-1" before
// "-20", "10" before "2"). A sorted-on INTERVAL gets a second column holding a
// key whose text order is the language's order of intervals: the sign ("0"
// below zero, "1" from zero up), then every unit field of the normalised value
// in 10 digits, each field's digits complemented below zero so that a larger
// span sorts first there. A NULL has a NULL key, where the other types' NULLs go.
constexpr int kIntervalKeyLength = 1 + 7 * 10;

void intervalSortKey(Field* key, const Field* f) {
  const auto* v = static_cast<const datetime_value*>(f->data);
  if (intervalIsNull(v)) {
    field_init_null(key);
    return;
  }
  dtParts p;
  dtToParts(&p, v->qualifier, &v->value, 1);
  const int units[7] = {p.tm.tm_year, p.tm.tm_mon, p.tm.tm_mday, p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec, p.usec};
  const bool negative = p.sign < 0;
  char text[kIntervalKeyLength + 1];
  text[0] = negative ? '0' : '1';
  for (int i = 0; i < 7; i++) {
    char digits[16];
    // An int has at most ten digits, so each unit fills exactly ten places and the text order is
    // the number order. Below zero each digit d becomes 9 - d: 5 hours end in 9999999994 and 20
    // hours in 9999999979, so -20 hours sorts before -5 hours.
    std::snprintf(digits, sizeof digits, "%010u", static_cast<unsigned>(units[i] < 0 ? -units[i] : units[i]));
    for (int d = 0; d < 10; d++) text[1 + i * 10 + d] = negative ? static_cast<char>('9' - (digits[d] - '0')) : digits[d];
  }
  text[kIntervalKeyLength] = 0;
  field_assign_str(key, text);
}

bool sortsOn(Report* r, int i) {
  for (ReportGroupNode* g = r->groupList; g; g = g->next)
    if (g->paramIndex == i) return true;
  return false;
}

void freeSortKeys(Report* r) {
  if (!r->sortKeys) return;
  for (int i = 0; i < r->nParameters; i++) freeVar(r->sortKeys[i]);
  myFree(r->sortKeys);
  r->sortKeys = nullptr;
}

int prepareSorting(Report* r) {
  // The cursors are kept from one run of the report to the next and released with the report,
  // while the table is created again at each START and dropped at its end.
  if (!r->selectCursor) r->selectCursor = MySqlHandle_create();
  if (!r->insertCursor) r->insertCursor = MySqlHandle_create();
  std::string table = "t_r" + std::to_string(r->id);
  std::string cols, names, marks;
  freeSortKeys(r);
  r->sortKeys = static_cast<Field**>(myMallocZero(sizeof(Field*) * (size_t)(r->nParameters > 0 ? r->nParameters : 1)));
  for (int i = 0; i < r->nParameters; i++) {
    if (i) {
      cols += ",";
      names += ",";
      marks += ",";
    }
    cols += "par" + std::to_string(i) + " " + columnType(r->parameters[i].type);
    names += "par" + std::to_string(i);
    marks += "?";
  }
  std::string keyCols, keyMarks;
  for (int i = 0; i < r->nParameters; i++) {
    // Only an INTERVAL that the report orders by gets a key column. A null entry in sortKeys means
    // the parameter sorts by its own column.
    if (r->parameters[i].type->ftType != T_Interval || !sortsOn(r, i)) continue;
    r->sortKeys[i] = newVar(&FT_String);
    cols += ",key" + std::to_string(i) + " varchar(" + std::to_string(kIntervalKeyLength) + ")";
    keyCols += ",key" + std::to_string(i);
    keyMarks += ",?";
  }
  std::string create = "create temp table " + table + "(" + cols + ")";
  // Some databases do not accept the "with no log" clause, so a refusal is followed by a second
  // try without it. Only when both fail is the error raised.
  if (qbxsql_execute((create + " with no log").c_str(), nullptr) != 0 && qbxsql_execute(create.c_str(), nullptr) != 0) {
    fatal(-1328);
    return -1328;
  }
  // The columns are named only when sort keys follow the parameters: a table
  // of parameters alone keeps the plain statements.
  std::string insert = keyCols.empty() ? "insert into " + table + " values (" + marks + ") "
                                       : "insert into " + table + " (" + names + keyCols + ") values (" + marks + keyMarks + ") ";
  if (qbxsql_cuDeclare(r->insertCursor, 0, nullptr, nullptr, insert.c_str(), 1) != 0 ||
      qbxsql_cuOpen(r->insertCursor, nullptr, 0) != 0) {
    fatal(-1327);
    return -1327;
  }
  std::string select = keyCols.empty() ? "select * from " + table : "select " + names + " from " + table;
  if (r->groupList) {
    select += " order by ";
    bool first = true;
    for (ReportGroupNode* g = r->groupList; g; g = g->next) {
      if (!first) select += ",";
      first = false;
      // Uses the key column where there is one. The order of the list is the nesting of the
      // groups, so rows of one group come out next to each other, which the break test in
      // processRow relies on.
      select += (r->sortKeys[g->paramIndex] ? "key" : "par") + std::to_string(g->paramIndex);
      if (g->flags & 1) select += " desc";
    }
  }
  // The cursor is only declared here; opFinish opens it once all rows have been put into the
  // table.
  if (qbxsql_cuDeclare(r->selectCursor, 0, nullptr, nullptr, select.c_str(), 1) != 0) {
    fatal(-1331);
    return -1331;
  }
  int nKeys = 0;
  for (int i = 0; i < r->nParameters; i++) nKeys += r->sortKeys[i] != nullptr;
  // The variable lists are made once, reused by later runs and freed in Report_release. The global
  // pointers are cleared so that the lists stay with this report.
  if (!r->useVars) {
    // The ORDER BY list is the report's own, so every run has the same keys.
    r->useVars = sqlvars_newUseVars(r->nParameters + nKeys);
    qbxsql_useVars = nullptr;
  }
  if (!r->intoVars) {
    r->intoVars = sqlvars_newIntoVars(r->nParameters);
    qbxsql_intoVars = nullptr;
  }
  return 0;
}

void dropTable(Report* r) {
  std::string drop = "drop table t_r" + std::to_string(r->id);
  qbxsql_execute(drop.c_str(), nullptr);
}

void bindAll(Report* r, SqlVars* v, int dir) {
  sqlvars_clear(v);
  // Both directions use nextParameters: OUTPUT inserts from there, and FINISH fetches into the
  // same variables, so processRow finds a sorted row in the place where it finds an unsorted one.
  for (int i = 0; i < r->nParameters; i++) sqlvars_bind(v, r->nextParameters[i], dir);
}

// ---- Destinations -------------------------------------------------------------

void routineName(Report* r, std::string& out) {
  QbxFunction* f = r->function;
  out.clear();
  if (f && f->module && f->module->name) out = f->module->name->chars;
  out += ".";
  if (f && f->name) out += f->name;
}

void xmlSetup(Report* r) {
  if (!has(r, REP_NAMESHELD)) {
    set(r, REP_NAMESHELD);
    g_namesUsers++;
  }
  if (r->attributes) ReportSaxAttributes_free(r->attributes);
  r->attributes = ReportSaxAttributes_create();
  // The pending reference changes hands, so it is neither retained nor released. A report that
  // already has a handler keeps it, and the pending one goes on waiting for another report.
  if (!r->handler && g_pendingHandler) {
    r->handler = g_pendingHandler;
    g_pendingHandler = nullptr;
  }
  ReportSaxAttributes* a = r->attributes;
  std::string name;
  routineName(r, name);
  ReportSaxAttributes_add(a, "name", name.c_str());
  auto addInt = [a](const char* k, int v) { ReportSaxAttributes_add(a, k, std::to_string(v).c_str()); };
  if (r->firstHeaderLength > 0) addInt("firstHeaderLength", r->firstHeaderLength);
  addInt("headerLength", r->headerLength);
  addInt("trailerLength", r->trailerLength);
  addInt("pageLength", r->pageLength);
  addInt("topMargin", r->topMargin);
  addInt("bottomMargin", r->bottomMargin);
  addInt("leftMargin", r->leftMargin);
  addInt("rightMargin", r->rightMargin);
  // A report that shares the handler of an enclosing report writes into that report's document.
  // Only the outer one sends the start and end of the document.
  if (!r->enclosingReport && r->handler->ops->startDocument) r->handler->ops->startDocument(r->handler->userData);
  // The count has to be zero before the first element, or openElement would close a Print left
  // over from an earlier run.
  r->openPrintItems = 0;
  openElement(r, "Report", a);
}

void releaseWriter(Report* r) {
  // runtime_out is shared with the rest of the program; the report borrows it for the screen and
  // must not free it.
  if (r->writer && r->writer != runtime_out) BufferedWriter_free(r->writer);
  r->writer = nullptr;
}

int openReport(Report* r) {
  // A report object can be started many times, so whatever a former run left behind is reset
  // before anything is opened: page state, counters, writer, aggregates and buffers.
  clr(r, REP_PAGEOPEN | REP_INTRAILER);
  set(r, REP_FIRSTROW);
  r->pageNo = r->lineNo = r->headerEndLine = 0;
  r->rowCount = 0;
  r->writeErr = r->writeFailures = 0;
  releaseWriter(r);
  for (int i = 0; i < r->nAggregates; i++) {
    r->aggregates[i].count = 0;
    freeVar(r->aggregates[i].value);
    r->aggregates[i].value = newVar(decimalType(&g_decimal12, (12 << 8) | 0));
  }
  mystrb_clear(r->pageBuffer);
  mystrb_clear(r->lineBuffer);
  mystrb_clear(r->clientPageBuffer);
  r->qbx_report_start = r->qbx_report_show_page = r->qbx_report_finish = nullptr;
  if (has(r, REP_SORTED)) {
    int rc = prepareSorting(r);
    if (rc) return rc;
  }
  clr(r, REP_OUTPUTDONE | REP_ROWSINCETRAILER);
  set(r, REP_RUNNING);
  // A handler takes precedence over any destination chosen by the report or by START; no file,
  // command or screen is opened then.
  if (r->handler || g_pendingHandler) {
    r->destination = 6;
    xmlSetup(r);
  } else {
    switch (r->destination) {
      case 0:
        ui_setLineMode();
        r->writer = runtime_out;
        break;
      case 1:
        r->writer = bw_fopen(r->destName ? r->destName : "", "w");
        if (!r->writer) {
          fatal(-1322);
          return -1322;
        }
        break;
      case 2:
        ui_setLineMode();
        r->writer = bw_popen(r->destName ? r->destName : "", "w");
        if (!r->writer) {
          fatal(-1323);
          return -1323;
        }
        break;
      case 3: {
        // The print command comes from DBPRINT, or is lp when that is unset or empty. In graphical
        // mode the value QBXSERVER is not run as a command but sends the pages to the front end as
        // destination 5.
        const char* cmd = myos_getenv("DBPRINT");
        if (!cmd || !*cmd) cmd = "lp";
        if (graphical() && std::strcmp(cmd, "QBXSERVER") == 0) {
          r->destination = 5;
          break;
        }
        r->writer = bw_popen(cmd, "w");
        if (!r->writer) {
          fatal(-1323);
          return -1323;
        }
        break;
      }
      default:
        break;
    }
  }
  // Pages of one line without header and trailer are a plain stream of lines. The default margins
  // of 3 could not fit there, so they are removed instead of refusing the report.
  if (r->pageLength == 1 && r->trailerLength == 0 && r->headerLength == 0) {
    r->topMargin = r->bottomMargin = 0;
  } else {
    // There must be room for the larger header, and for one row as well where the ordinary header
    // is the larger or equal one. With margins of 3 and no header or trailer the sum is 3 + 1 + 0
    // + 3 = 7, so a page length of 6 is refused and 7 is accepted.
    int h = r->firstHeaderLength > r->headerLength ? r->firstHeaderLength : r->headerLength + 1;
    if (r->pageLength < r->topMargin + h + r->trailerLength + r->bottomMargin) {
      fatal(-4375);
      return -4375;
    }
  }
  return 0;
}

// The destination's name in the text of its write errors.
const char* destinationLabel(const Report* r) {
  switch (r->destination) {
    case 0: return "REPORT TO SCREEN";
    case 1: return "REPORT TO FILE";
    case 3: return "REPORT TO PRINTER";
    default: return "REPORT TO PIPE";
  }
}

// -8140 with the failed write's reason as the error's text, as for a pipe:
// "REPORT TO FILE: <file>: <reason>", "REPORT TO PIPE: <reason>".
int writeError(Report* r, int err) {
  char msg[256];
  if (r->destination == 1)
    std::snprintf(msg, sizeof msg, "%s: %s: %s", destinationLabel(r), r->destName ? r->destName : "",
                  std::strerror(err));
  else
    std::snprintf(msg, sizeof msg, "%s: %s", destinationLabel(r), std::strerror(err));
  qbx_setErrMsg(msg);
  return -8140;
}

// The error of an OUTPUT or FINISH whose writes failed since failuresBefore
// (the count of failed writes when it began); the refusal of an om document
// handler is that handler's own status.
int destinationError(Report* r, int failuresBefore) {
  // A refusal by the document handler comes before a failed write and is cleared once taken, so
  // the same status is not reported twice.
  if (int s = g_omStatus) {
    g_omStatus = 0;
    return s;
  }
  return r->writeFailures != failuresBefore ? writeError(r, r->writeErr) : 0;
}

// Closes the writer into the report's command, waits for the command and
// takes its status: -8140 with "<label>, exit status: N" (or the signal that
// ended it) when it failed, else 0.
int closeCommand(Report* r, const char* label, int* waitStatus = nullptr) {
  // The buffered text must reach the command before its pipe is closed. A command that stopped
  // reading makes this flush fail, which is noted, but a bad exit status is what gets reported
  // first.
  noteWrite(r, bw_flush(r->writer));
  // The writer is freed without its stream, which pclose closed.
  int status = pclose(r->writer->pipe);
  r->writer->pipe = nullptr;
  r->writer->fd = -1;
  BufferedWriter_free(r->writer);
  r->writer = nullptr;
  if (waitStatus) *waitStatus = status;
  if (status == 0) return 0;
  char detail[128], msg[256];
  bw_commandStatusText(status, detail, sizeof detail);
  std::snprintf(msg, sizeof msg, "%s, %s", label, detail);
  qbx_setErrMsg(msg);
  return -8140;
}

int closeReport(Report* r) {
  QbxWaitHold hold;  // the report's state must not change under its write
  int rc = 0;
  if (r->destination == 6 && r->handler) {
    // Closes the Report element opened by xmlSetup, and a Print left open before it, while the
    // handler is still held. The handler is released only at the end of this function.
    closeElement(r, "Report");
    if (!r->enclosingReport && r->handler->ops->endDocument) r->handler->ops->endDocument(r->handler->userData);
  }
  if ((r->destination == 2 || r->destination == 3) && r->writer) {
    rc = closeCommand(r, destinationLabel(r));
  } else if (r->writer) {
    noteWrite(r, bw_flush(r->writer));
    if (r->writer != runtime_out) {
      // The file is closed here, where its close can be checked (a file
      // system may report a lost write only then).
      int fd = r->writer->fd;
      r->writer->fd = -1;
      BufferedWriter_free(r->writer);
      r->writer = nullptr;
      // Descriptors 0 to 2 are the program's standard streams and stay open.
      if (fd > 2) noteWrite(r, close(fd));
    }
  }
  // Every write since START is whole, or FINISH says why it is not.
  if (rc == 0 && g_omStatus) rc = g_omStatus;
  if (rc == 0 && r->writeFailures > 0) rc = writeError(r, r->writeErr);
  g_omStatus = 0;
  r->writeFailures = 0;
  releaseWriter(r);
  releaseHandler(r);
  return rc;
}

// ---- Configuration items -------------------------------------------------------

std::string clipped(Field* f) {
  if (field_is_null(f)) return std::string();
  MyString* s = field_to_string(f);
  std::string t = s ? std::string(s->chars, (size_t)s->len) : std::string();
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

bool prefixOf(const std::string& v, const char* name) {
  // Any beginning of the name is accepted in either case: "prin" matches PRINTER. The name itself
  // must be given in capitals. An empty text would match every name, so the caller has to rule it
  // out first, and the order of its tests decides for short forms: "p" is PRINTER before it is
  // PIPE.
  if (v.size() > std::strlen(name)) return false;
  for (size_t i = 0; i < v.size(); i++)
    if (std::toupper(static_cast<unsigned char>(v[i])) != name[i]) return false;
  return true;
}

int configure(Report* r, int item, Field* value) {
  int iv = 0;
  std::string tv;
  // Item 18 carries an object, which has neither a number nor a text. For the other items both
  // forms are worked out and each case uses the one it needs; a null counts as 0 and as an empty
  // text.
  if (item != 18) {
    if (!field_is_null(value)) iv = fieldToInt(value);
    if (iv == QBX_NULL_INT) iv = 0;
    tv = clipped(value);
  }
  switch (item) {
    case 0: r->destination = 1; my_setstr(&r->destName, tv.c_str()); break;
    case 1: r->destination = 2; my_setstr(&r->destName, tv.c_str()); break;
    case 2: r->destination = 3; break;
    case 3: r->leftMargin = (int16_t)iv; break;
    case 4: r->rightMargin = (int16_t)iv; break;
    case 5: r->topMargin = (int16_t)iv; break;
    case 6: r->bottomMargin = (int16_t)iv; break;
    case 7: r->pageLength = (int16_t)iv; break;
    case 8: {
      char c = 0;
      // Three spellings are read: a backslash with f or n gives 12 or 10, and any other letter
      // after it gives none; a caret takes the low five bits of the next character, so "^L" is 76
      // & 31 = 12; otherwise the first character itself is used. Zero means that pages are filled
      // with newlines.
      if (tv.size() >= 2 && tv[0] == '\\') c = tv[1] == 'f' ? 12 : tv[1] == 'n' ? 10 : 0;
      else if (tv.size() >= 2 && tv[0] == '^') c = static_cast<char>(tv[1] & 0x1f);
      else if (!tv.empty()) c = tv[0];
      r->topOfPage[0] = c;
      r->topOfPage[1] = 0;
      break;
    }
    case 9: if (iv) set(r, REP_SORTED); break;
    case 10: if (iv >= 0) r->trailerLength = (int16_t)iv; break;
    case 11: if (iv >= 0) r->headerLength = (int16_t)iv; break;
    case 12: r->firstHeaderLength = (int16_t)iv; break;
    case 13:
      r->nAggregates = (int16_t)iv;
      if (iv > 0 && !r->aggregates) {
        r->aggregates = static_cast<Aggregate*>(my_malloc_x(&g_aggrPool, sizeof(Aggregate) * (size_t)iv));
        std::memset(r->aggregates, 0, sizeof(Aggregate) * (size_t)iv);
      }
      break;
    case 14: if (iv == 1) set(r, REP_AUTOFORMAT); break;
    case 15:
      // An empty name selects nothing: a report never goes to a printer unasked.
      if (tv.empty()) return -4668;
      if (prefixOf(tv, "PRINTER")) r->destination = 3;
      else if (prefixOf(tv, "FILE")) r->destination = 1;
      else if (prefixOf(tv, "PIPE") || prefixOf(tv, "PIPE IN LINE MODE") || prefixOf(tv, "PIPE IN FORM MODE"))
        r->destination = 2;
      else if (prefixOf(tv, "SCREEN")) r->destination = graphical() ? 4 : 0;
      else return -4668;
      break;
    case 16: my_setstr(&r->destName, tv.c_str()); break;
    case 17:
      r->destination = graphical() ? 4 : 0;
      myFree(r->destName);
      r->destName = nullptr;
      break;
    case 18: {
      MyObject* o = value->type->ftType == T_ObjectP ? *static_cast<MyObject**>(value->data) : nullptr;
      if (!o) return -8083;
      if (o->myClass == &SaxDocumentHandler__myClass) {
        // A handler of the om package (an XML writer, a handler module).
        ReportSaxHandler* h = omHandler(reinterpret_cast<SaxDocumentHandler*>(o));
        // omHandler returns a handler with one reference. The assignment takes its own, and the
        // release gives the first back, which leaves the report as the only owner.
        myobj_assign(reinterpret_cast<void**>(&r->handler), &h->hdr);
        myobj_release(&h->hdr);
        break;
      }
      if (o->myClass != &ReportSaxHandler__myClass) return -1260;
      myobj_assign(reinterpret_cast<void**>(&r->handler), o);
      break;
    }
    default:
      break;
  }
  return 0;
}

int applyPairs(Report* r, ArgList& args) {
  // The values come as pairs of item code and setting. The first setting refused ends the work,
  // with the earlier ones already in force; an item without a value ends it quietly.
  while (Field* item = args.next()) {
    Field* value = args.next();
    if (!value) break;
    int rc = configure(r, fieldToInt(item), value);
    if (rc) return rc;
  }
  return 0;
}

// ---- Operations -------------------------------------------------------------------

int opStart(Report* r, ArgList* args, bool share) {
  // A START inside the report's own run (its FORMAT starts it again) ends
  // the command the run was writing into as FINISH would: its failure is
  // this START's, once the new run has started.
  int previous = 0, previousStatus = 0;
  if (r->writer && r->writer != runtime_out && r->writer->pipe)
    previous = closeCommand(r, destinationLabel(r), &previousStatus);
  // Until this START has started, a failure of its own (its settings, its
  // open, which may stop the program at once) is its error: the old
  // command's, which that error cannot carry, is then said at the end.
  if (previous) bw_noteCommandLost(previousStatus);
  // The order gives the precedence. The defaults are set anew so that a former run's settings do
  // not remain, event 7 lets the report's routine put its own over them, and the pairs of the
  // START statement, applied last, win.
  r->destination = graphical() ? 4 : 0;
  r->pageLength = 66;
  r->topMargin = 3;
  r->bottomMargin = 3;
  r->leftMargin = 5;
  r->rightMargin = 132;
  r->topOfPage[0] = 0;
  r->enclosingReport = nullptr;
  {
    // The START pairs are read after event 7, but they already lie above the stack top. The
    // reservation covers them and the cell of the operation code below them, so the routine's own
    // pushes do not overwrite them.
    StackReservation keep(args ? args->w.remaining + 1 : 0);
    int accu = rtsAccu;
    callEvent(r, 7);
    rtsAccu = accu;
  }
  // Runs after event 7, so the margins set there decide whether the table fits.
  if (has(r, REP_AUTOFORMAT)) computeLayout(r);
  if (!share) {
    int rc = applyPairs(r, *args);
    if (rc) return rc;
  } else if (g_previous && g_previous->destination == 6 && g_previous->handler) {
    // A shared START joins the previous report only when that one writes to a document handler.
    // The handler is then shared with a reference of its own, and enclosingReport keeps this
    // report from starting or ending the document.
    r->destination = 6;
    r->enclosingReport = g_previous;
    myobj_assign(reinterpret_cast<void**>(&r->handler), g_previous->handler);
  }
  int rc = openReport(r);
  if (rc) return rc;
  if (previous) bw_noteCommandLost(0);
  return previous;
}

int outputRow(Report* r, ArgList& args) {
  int p = 0;
  while (Field* f = args.next()) {
    int rc = 0;
    forLeaves(f, [&](Field* leaf) {
      REP_ARGC(0, "(*p) < r->nParameters", p < r->nParameters);
      // The row is flattened into nextParameters, leaf by leaf, in the order used at registration.
      // The routine's parameters are left alone, because processRow must still compare them with
      // the new row.
      field_assign_field(r->nextParameters[p++], leaf);
      (void)rc;
    });
  }
  if (!has(r, REP_RUNNING)) {
    fatal(-1335);
    return -1335;
  }
  set(r, REP_OUTPUTDONE | REP_ROWSINCETRAILER);
  r->rowCount++;
  // The automatic layout has no groups or sections to run, so the row is printed directly and
  // neither sorting nor processRow takes part.
  if (has(r, REP_AUTOFORMAT)) {
    clr(r, REP_FIRSTROW);
    return autoRow(r);
  }
  if (has(r, REP_SORTED)) {
    for (int i = 0; i < r->nParameters; i++)
      if (r->parameters[i].type->ftType != T_Text) field_assign_field(&r->parameters[i], r->nextParameters[i]);
    bindAll(r, r->useVars, SQLVARS_IN);
    // The keys are bound behind the parameters in ascending parameter order, the order in which
    // prepareSorting listed their columns in the insert statement.
    for (int i = 0; i < r->nParameters; i++) {
      if (!r->sortKeys[i]) continue;
      intervalSortKey(r->sortKeys[i], &r->parameters[i]);
      sqlvars_bind(r->useVars, r->sortKeys[i], SQLVARS_IN);
    }
    if (qbxsql_cuPut(r->insertCursor, r->useVars) != 0) {
      fatal(-1330);
      return -1330;
    }
  } else {
    int rc = processRow(r);
    if (rc) return rc;
  }
  callEvent(r, 10);
  rtsAccu = 0;
  return 0;
}

// OUTPUT: the row, then the error of a write of the destination it met.
int opOutput(Report* r, ArgList& args) {
  OmStatusScope om;
  const int failuresBefore = r->writeFailures;
  int rc = outputRow(r, args);
  // Any other status is an error that has already been raised or will be, and it must not be
  // replaced by a write error. A row that went well, or a report that left quietly, can still have
  // met a failed write.
  if (rc != 0 && rc != -1) return rc;
  int failed = destinationError(r, failuresBefore);
  return failed ? failed : rc;
}

int opFinish(Report* r) {
  OmStatusScope om;
  if (!has(r, REP_RUNNING)) {
    fatal(-1335);
    return -1335;
  }
  // A report that received no row prints nothing at all: no header, no ON LAST ROW and no trailer.
  // Only its table and destination are closed.
  if (has(r, REP_OUTPUTDONE)) {
    if (has(r, REP_SORTED)) {
      bindAll(r, r->intoVars, SQLVARS_OUT);
      // The insert cursor is closed before the select cursor opens, so the rows put through it are
      // in the table when the sorted reading begins.
      qbxsql_cuClose(r->insertCursor);
      if (qbxsql_cuOpen(r->selectCursor, nullptr, 0) != 0) {
        fatal(-1331);
        return -1331;
      }
      while (qbxsql_cuFetch(r->selectCursor, r->intoVars, 1, 0) == 0) {
        // A result other than 0 means that the report ended itself or that the error was raised
        // where it arose, so there is nothing left to return.
        if (processRow(r) != 0) return 0;
      }
      qbxsql_cuClose(r->selectCursor);
      dropTable(r);
    }
    // The end of the data breaks every group, so all AFTER GROUP sections run from the innermost
    // out, before ON LAST ROW.
    if (afterGroupDownTo(r, r->groupList) != 0) return 0;
    if (runSection(r, 17, "OnLastRow") != 0) return 0;
    // The last page gets its trailer when it holds lines below the header, when text is still
    // pending on the line, or when rows arrived on page one even though they printed nothing. A
    // page that has only its header is left without one.
    if (r->headerEndLine < r->lineNo || (has(r, REP_ROWSINCETRAILER) && r->pageNo == 1) ||
        (r->lineNo == r->headerEndLine && r->lineBuffer->len)) {
      if (has(r, REP_PAGEOPEN)) {
        if (pageTrailer(r) != 0) return 0;
      }
    }
    mystrb_clear(r->lineBuffer);
    mystrb_clear(r->pageBuffer);
    if (frontEnd(r)) finishFrontEnd(r);
  } else if (has(r, REP_SORTED)) {
    qbxsql_cuClose(r->insertCursor);
    dropTable(r);
  }
  // The destination is closed whatever its close said: the report ends here,
  // and a FINISH or OUTPUT after a failed FINISH finds it ended (it does not
  // run ON LAST ROW again, nor take rows that go nowhere).
  int rc = closeReport(r);
  clr(r, REP_RUNNING);
  rtsAccu = 1;
  return rc;
}

void opTerminate(Report* r) {
  OmStatusScope om;  // the report is abandoned: nothing reports its refusals
  QbxWaitHold hold;  // the report's state must not change under its write
  // The document is cut short here: the handler is told so by this instruction, and the open
  // elements and the document are not ended. The AFTER GROUP and ON LAST ROW sections are skipped
  // as well.
  if (xml(r) && r->handler->ops->processingInstruction)
    r->handler->ops->processingInstruction(r->handler->userData, "TERMINATED", nullptr);
  if (r->lineBuffer->len && has(r, REP_RUNNING) && r->writer) endLine(r, true);
  if (has(r, REP_SORTED)) {
    if (r->insertCursor) qbxsql_cuClose(r->insertCursor);
    if (r->selectCursor) qbxsql_cuClose(r->selectCursor);
    dropTable(r);
  }
  if (frontEnd(r) && has(r, REP_OUTPUTDONE)) finishFrontEnd(r);
  if (r->writer) noteWrite(r, bw_flush(r->writer));
  releaseWriter(r);
  releaseHandler(r);
  rtsAccu = 1;
  clr(r, REP_RUNNING);
}

// ---- Release -------------------------------------------------------------------

void Report_release(void* object) {
  auto* r = static_cast<Report*>(object);
  StringBuffer_free(r->lineBuffer);
  StringBuffer_free(r->pageBuffer);
  StringBuffer_free(r->clientPageBuffer);
  myFree(r->destName);
  if (r->selectCursor) myobj_release(r->selectCursor);
  if (r->insertCursor) myobj_release(r->insertCursor);
  if (r->intoVars) SqlVars_free(r->intoVars);
  if (r->useVars) SqlVars_free(r->useVars);
  if (r->paramNames) {
    for (int i = 0; i < r->nParameters; i++)
      if (r->paramNames[i]) StringBuffer_free(r->paramNames[i]);
    myFree(r->paramNames);
  }
  freeSortKeys(r);
  // Only the array is freed. Its entries point at the routine's own variables, whereas the
  // nextParameters below were created by this report and are freed one by one. Group nodes point
  // into both and own neither.
  myFree(r->parameters);
  if (r->nextParameters) {
    for (int i = 0; i < r->nParameters; i++) freeVar(r->nextParameters[i]);
    myFree(r->nextParameters);
  }
  if (r->aggregates) {
    for (int i = 0; i < r->nAggregates; i++) freeVar(r->aggregates[i].value);
    my_free_x(&g_aggrPool, r->aggregates);
  }
  while (ReportGroupNode* g = r->groupList) {
    r->groupList = g->next;
    my_free_x(&g_groupPool, g);
  }
  releaseWriter(r);
  releaseHandler(r);
  if (has(r, REP_NAMESHELD)) g_namesUsers--;
  // Both globals hold the report without a counted reference, so they must be cleared here or they
  // would point at freed memory.
  if (g_previous == r) g_previous = nullptr;
  if (runtime_currReport == r) runtime_currReport = nullptr;
  my_free_x(&g_reportPool, r);
}

// ---- Parameter lookup ----------------------------------------------------------

ReportGroupNode* nodeOf(Report* r, Field* f) {
  // A parameter is recognised by the address of its data. That works because parameters holds
  // copies of the Field headers while the data is still the routine's own variable.
  int p = 0;
  while (p < r->nParameters && r->parameters[p].data != f->data) p++;
  REP_ARGC(0, "p < r->nParameters", p < r->nParameters);
  // ORDER BY, BEFORE GROUP and AFTER GROUP of one parameter share one node. A new node goes to the
  // tail, so the order of registration is the nesting, outermost first.
  ReportGroupNode** tail = &r->groupList;
  for (ReportGroupNode* g = r->groupList; g; g = g->next) {
    if (g->paramIndex == p) return g;
    tail = &g->next;
  }
  auto* g = static_cast<ReportGroupNode*>(my_malloc_x(&g_groupPool, sizeof(ReportGroupNode)));
  std::memset(g, 0, sizeof *g);
  g->paramIndex = p;
  g->current = &r->parameters[p];
  g->next_ = r->nextParameters[p];
  *tail = g;
  return g;
}

void registerOrder(bool sorted) {
  Report* r = cur();
  REP_ARGC(0, "currReport", r != nullptr);
  ArgList args;
  if (sorted) set(r, REP_SORTED);
  while (Field* dir = args.next()) {
    Field* f = args.next();
    if (!f) break;
    int d = fieldToInt(dir);
    ReportGroupNode* g = nodeOf(r, f);
    // Direction 2 marks the column as descending. It affects only the select built by
    // prepareSorting; for an external order the rows are expected to arrive sorted, and REP_SORTED
    // stays unset.
    if (d == 2) g->flags |= 1;
  }
}

// The popped value stays intact while a page header runs 4GL code.
void printOne(int cells, Field* f, const char* name, const char* format) {
  Report* r = running();
  if (!r) return;
  // The value counts as popped already, so the header that pageCheck may run could overwrite it.
  // cells must be the number of values the built-in popped, or the reservation would not reach the
  // lowest of them.
  StackReservation keep(cells);
  int rc = pageCheck(r);
  if (rc == 0) rc = printValue(r, f, name, format);
  raiseStep(rc);
}

std::string popText() {
  char* s = nullptr;
  qbx_popStr(&s);
  return s ? s : "";
}


// ---- om handlers behind the report's handler interface ----------------------


SaxDocumentHandler* omOf(void* userData) { return static_cast<SaxDocumentHandler*>(userData); }

// A text of the report as a counted string for the handler's call.
struct OmText {
  MyString* s = nullptr;
  explicit OmText(const char* text) { s_create(&s, text ? text : ""); }
  ~OmText() { s_free(&s); }
  OmText(const OmText&) = delete;
  OmText& operator=(const OmText&) = delete;
};

void omStartDocument(void* u) {
  SaxDocumentHandler* h = omOf(u);
  if (h->startDocument) omNote(h->startDocument(h->userData));
}

void omEndDocument(void* u) {
  SaxDocumentHandler* h = omOf(u);
  if (h->endDocument) omNote(h->endDocument(h->userData));
}

void omStartElement(void* u, const char* name, const ReportSaxAttributes* attributes) {
  SaxDocumentHandler* h = omOf(u);
  if (!h->startElement) return;
  SaxAttributes* list = SaxAttributes_create();
  // The list is held by one reference for the length of the call and given back afterwards; a
  // handler that wants to keep it needs a reference of its own.
  myobj_retain(list);
  for (int i = 0; attributes && i < attributes->count; i++) {
    OmText attributeName(attributes->names[i]);
    sa_addAttributeS(list, attributeName.s, attributes->values[i] ? attributes->values[i] : "");
  }
  OmText tag(name);
  omNote(h->startElement(h->userData, tag.s, list));
  myobj_release(list);
}

void omEndElement(void* u, const char* name) {
  SaxDocumentHandler* h = omOf(u);
  OmText tag(name);
  if (h->endElement) omNote(h->endElement(h->userData, tag.s));
}

void omProcessingInstruction(void* u, const char* target, const char* data) {
  SaxDocumentHandler* h = omOf(u);
  OmText t(target);
  OmText d(data);
  if (h->processingInstruction) omNote(h->processingInstruction(h->userData, t.s, d.s));
}

void omRelease(void* u) { myobj_release(omOf(u)); }

// The entries are taken by position, so they must keep the order of the fields of
// ReportSaxHandlerOps.
const ReportSaxHandlerOps kOmOps = {omStartDocument, omEndDocument, omStartElement,
                                    omEndElement,    omProcessingInstruction, omRelease};

ReportSaxHandler* omHandler(SaxDocumentHandler* handler) {
  // This reference belongs to the new report handler. omRelease gives it back when
  // ReportSaxHandler_release runs, so the document handler lives at least as long.
  myobj_retain(handler);
  return ReportSaxHandler_create(&kOmOps, handler);
}

}  // namespace

extern "C" {

// The report that the built-ins work on. It is switched by rts_reportSelect, set and restored
// around each event by callEvent, and cleared when its report is released.
void* runtime_currReport = nullptr;
AscFormat report_formatDec = {'d', 0, 0, 0};
AscFormat report_formatFloat = {'d', 0, 0, 0};
FieldType* Report__fieldType = nullptr;
const MyClass Report__myClass = {"base.Report", Report_release, &Report__fieldType, 0};
FieldType* ReportSaxHandler__fieldType = nullptr;

namespace {
void ReportSaxHandler_release(void* object) {
  auto* h = static_cast<ReportSaxHandler*>(object);
  if (h->ops && h->ops->release) h->ops->release(h->userData);
  myFree(h);
}
}  // namespace

const MyClass ReportSaxHandler__myClass = {"om.SaxDocumentHandler", ReportSaxHandler_release,
                                             &ReportSaxHandler__fieldType, 0};

// The caller receives the first reference. The handler takes over what ops->release gives back, so
// userData must come with its own reference, and ops must outlive the handler; kOmOps is static
// for that reason.
ReportSaxHandler* ReportSaxHandler_create(const ReportSaxHandlerOps* ops, void* userData) {
  auto* h = static_cast<ReportSaxHandler*>(myMallocZero(sizeof(ReportSaxHandler)));
  h->hdr.refCount = 1;
  h->hdr.myClass = &ReportSaxHandler__myClass;
  h->ops = ops;
  h->userData = userData;
  return h;
}

ReportSaxAttributes* ReportSaxAttributes_create(void) {
  return static_cast<ReportSaxAttributes*>(myMallocZero(sizeof(ReportSaxAttributes)));
}

void ReportSaxAttributes_clear(ReportSaxAttributes* a) {
  // Frees the copied strings but keeps both arrays, since the report uses one list again for each
  // item it sends.
  for (int i = 0; i < a->count; i++) {
    myFree(a->names[i]);
    myFree(a->values[i]);
  }
  a->count = 0;
}

void ReportSaxAttributes_free(ReportSaxAttributes* a) {
  ReportSaxAttributes_clear(a);
  myFree(a->names);
  myFree(a->values);
  myFree(a);
}

void ReportSaxAttributes_add(ReportSaxAttributes* a, const char* name, const char* value) {
  // The arrays start with room for 8 entries and double when full, so the ninth attribute makes
  // room for 16. Name and value are copied, and a name already in the list is simply added again.
  if (a->count == a->capacity) {
    a->capacity = a->capacity ? a->capacity * 2 : 8;
    a->names = static_cast<char**>(myRealloc(a->names, sizeof(char*) * (size_t)a->capacity));
    a->values = static_cast<char**>(myRealloc(a->values, sizeof(char*) * (size_t)a->capacity));
  }
  a->names[a->count] = myStrdup(name);
  a->values[a->count] = myStrdup(value);
  a->count++;
}

void base_Report__setOperation(int argc) {
  // A report statement holds the waits from its start to its return: the
  // terminate function, 4GL code that may start, end or write into this
  // report, runs once the statement returned, never inside START's open of
  // its destination, a write of OUTPUT or FINISH, or the report's sections.
  QbxWaitHold hold;
  // The values lie above the operation code.
  ArgList args(argc > 0 ? argc - 1 : 0);
  // The code is on top of the stack and argc counts it: a START with two pairs has argc 5 and four
  // argument values. It must be read and popped before an operation runs, because opStart counts
  // its cell in the reservation.
  int code = fieldToInt(mystack_top->field);
  qbx_pop();
  Report* r = cur();
  REP_ARGC(0, "currReport", r != nullptr);
  rtsAccu = code;
  int rc = 0;
  switch (code) {
    case 0: rc = opOutput(r, args); break;
    case 1: rc = opFinish(r); break;
    case 2: rc = opStart(r, &args, false); break;
    case 18: opTerminate(r); break;
    case 19: rc = opStart(r, nullptr, true); break;
    default: break;
  }
  // -1 is the quiet stop. When a fatal exception is already set, the operation's status belongs to
  // that error, and raising it again would replace the error.
  if (rc != 0 && rc != -1 && !(vm_exceptionClass & kFatal)) raise(4, rc);
}

int rts_reportSelect(int argc) {
  VM_CHECK_ARGC(argc, 1);
  MyObject** slot = nullptr;
  qbx_popObjectPP(&slot);
  // Set before the current report changes, and also when the same report is selected again. A
  // START with shared output reads it to find the report it was called from.
  g_previous = cur();
  if (slot && *slot) {
    runtime_currReport = *slot;
    return 0;
  }
  auto* r = static_cast<Report*>(my_malloc_x(&g_reportPool, sizeof(Report)));
  std::memset(r, 0, sizeof *r);
  r->hdr.refCount = 1;
  r->hdr.myClass = &Report__myClass;
  r->clientPageBuffer = StringBuffer_create();
  r->pageBuffer = StringBuffer_create();
  r->lineBuffer = StringBuffer_create();
  r->id = g_idCounter++;
  r->flags = REP_FIRSTROW;
  r->firstHeaderLength = -1;
  r->pageLength = 66;
  r->topMargin = 3;
  r->bottomMargin = 3;
  r->leftMargin = 5;
  r->rightMargin = 132;
  r->aggregateZero = config_getValueInt("Report.aggregateZero");
  runtime_currReport = r;
  // The routine that calls this is the report itself; callEvent will call it back with event
  // numbers, so it must be a report function.
  r->function = vm_currentFunction();
  REP_ARGC(0, "currReport->function->functionI->isReport",
           r->function && r->function->functionI && (r->function->functionI->flags & QBX_FUNCI_REPORT));
  // The slot takes its own reference and the one from the creation is given back, so the report
  // lives exactly as long as the routine's variable holds it.
  if (slot) {
    myobj_assign(reinterpret_cast<void**>(slot), r);
    myobj_release(r);
  }
  // The report's registration runs whole before any terminate function.
  QbxWaitHold hold;
  // The routine registers its parts in these events. Parameters have to be registered before
  // names, orders and groups, which look them up, and the number of aggregates before the single
  // aggregates. A report selected again does not come here, so this happens once.
  callEvent(r, 9);
  callEvent(r, 8);
  callEvent(r, 6);
  return 0;
}

int rts_reportRegisterParameter(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Report* r = cur();
  REP_ARGC(0, "currReport", r != nullptr);
  REP_ARGC(0, "r->nParameters == 0", r->nParameters == 0);
  ArgList args;
  // The list can be walked only once, so a copy of the walker counts the leaves first. The arrays
  // are then allocated at their final size, and a record counts with each of its members.
  fieldlist copy = args.w;
  int n = 0;
  while (Field* f = fieldlist_next(&copy)) forLeaves(f, [&](Field*) { n++; });
  r->nParameters = (int16_t)n;
  r->parameters = static_cast<Field*>(myMallocZero(sizeof(Field) * (size_t)(n ? n : 1)));
  r->nextParameters = static_cast<Field**>(myMallocZero(sizeof(Field*) * (size_t)(n ? n : 1)));
  int fieldId = 0;
  while (Field* f = args.next()) {
    forLeaves(f, [&](Field* leaf) {
      REP_ARGC(0, "*aId < r->nParameters", fieldId < r->nParameters);
      REP_ARGC(0, "r->nextParameters[*aId] == 0", r->nextParameters[fieldId] == nullptr);
      // Each parameter exists twice: nextParameters gets a new variable owned by the report for
      // the incoming row, and parameters refers to the routine's own variable, which its sections
      // read.
      r->nextParameters[fieldId] = newVar(leaf->type);
      r->parameters[fieldId] = *leaf;
      fieldId++;
    });
  }
  REP_ARGC(0, "r->nParameters == fieldId", r->nParameters == fieldId);
  return 0;
}

int rts_reportRegisterParameterNames(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Report* r = cur();
  REP_ARGC(0, "currReport", r != nullptr);
  REP_ARGC(0, "r->nParameters > 0", r->nParameters > 0);
  ArgList args;
  if (!r->paramNames) r->paramNames = static_cast<StringBuffer**>(myMallocZero(sizeof(StringBuffer*) * (size_t)r->nParameters));
  int i = 0;
  while (Field* f = args.next()) {
    REP_ARGC(0, "n == i", i < r->nParameters);
    if (!r->paramNames[i]) r->paramNames[i] = StringBuffer_create();
    // Trailing blanks are removed so that computeLayout sees the real length of the name before it
    // pads it to the column.
    mystrb_setS(r->paramNames[i], clipped(f).c_str());
    i++;
  }
  REP_ARGC(0, "n == i", i == r->nParameters);
  return 0;
}

int rts_reportRegisterOrderBy(int argc) {
  VM_CHECK_ARGC(argc, 1);
  registerOrder(true);
  return 0;
}

int rts_reportRegisterOrderExternalBy(int argc) {
  VM_CHECK_ARGC(argc, 1);
  registerOrder(false);
  return 0;
}

static int registerGroup(int argc, bool before) {
  REP_ARGC(argc, "argc==2", argc == 2);
  Field* f = nullptr;
  qbx_popFieldP(&f);
  // The Field is copied before the next pop, as the pointer refers to a stack cell that is no
  // longer reserved.
  Field var = *f;
  short ev = 0;
  qbx_popShort(&ev);
  Report* r = cur();
  REP_ARGC(0, "currReport", r != nullptr);
  ReportGroupNode* g = nodeOf(r, &var);
  if (before) g->beforeEvent = ev;
  else g->afterEvent = ev;
  return 0;
}

int rts_reportRegisterGroupBefore(int argc) { return registerGroup(argc, true); }
int rts_reportRegisterGroupAfter(int argc) { return registerGroup(argc, false); }

int rts_reportRegisterAggr(int argc) {
  VM_CHECK_ARGC(argc, 3);
  short aggrNo = 0, fuNo = 0, groupNo = 0;
  qbx_popShort(&groupNo);
  qbx_popShort(&fuNo);
  qbx_popShort(&aggrNo);
  Report* r = cur();
  REP_ARGC(0, "currReport", r != nullptr);
  REP_ARGC(0, "aggrNo >= 0 && aggrNo < r->nAggregates", aggrNo >= 0 && aggrNo < r->nAggregates);
  r->aggregates[aggrNo].fuNo = fuNo;
  r->aggregates[aggrNo].groupNo = groupNo;
  return 0;
}

int rts_reportEvalAggr(int argc) {
  VM_CHECK_ARGC(argc, 3);
  Field* cond = nullptr;
  Field* val = nullptr;
  qbx_popFieldP(&cond);
  // The top value is the WHERE condition of the aggregate. The row counts only when it is exactly
  // 1, and a null value is passed over too, so counts, sums and averages see only rows with a
  // value.
  bool holds = !field_is_null(cond) && fieldToInt(cond) == 1;
  qbx_popFieldP(&val);
  Field v = *val;
  short aId = 0;
  qbx_popShort(&aId);
  if (!holds || field_is_null(&v)) return 0;
  Report* r = cur();
  REP_ARGC(0, "currReport", r != nullptr);
  REP_ARGC(0, "aId >= 0 && aId < r->nAggregates", aId >= 0 && aId < r->nAggregates);
  Aggregate* a = &r->aggregates[aId];
  REP_ARGC(0, "fuNo", a->fuNo >= 0 && a->fuNo <= 5);
  if (a->count == 0) {
    a->count = 1;
    if (a->fuNo <= 1) return 0;
    FieldType* t = v.type;
    unsigned c = t->ftType;
    // The first value decides the type of the total. Sums and averages of small numbers are kept
    // in a wider decimal, so adding many SMALLINT values does not overflow; other types, and MIN
    // and MAX, keep their own type.
    if ((a->fuNo == 2 || a->fuNo == 3) && (c == T_short || c == T_int || c == T_decimal || c == T_money))
      t = decimalType(&g_decimalFloat, (16 << 8) | 255);
    freeVar(a->value);
    a->value = newVar(t);
    field_assign_field(a->value, &v);
    return 0;
  }
  a->count++;
  switch (a->fuNo) {
    case 2: case 3: {
      // v still refers to a popped cell. The three cells cover the three arguments, so the pushes
      // for the addition land above them.
      StackReservation keep(3);
      qbx_pushFieldP(a->value);
      qbx_pushFieldP(&v);
      rts_Op2Pl();
      stackPop(a->value);
      break;
    }
    case 4:
      if (field_compare(a->value, &v) > 0) field_assign_field(a->value, &v);
      break;
    case 5:
      if (field_compare(a->value, &v) < 0) field_assign_field(a->value, &v);
      break;
    default:
      break;
  }
  return 0;
}

int rts_reportAggr(int argc) {
  VM_CHECK_ARGC(argc, 1);
  short n = 0;
  qbx_popShort(&n);
  Report* r = cur();
  REP_ARGC(0, "currReport", r != nullptr);
  REP_ARGC(0, "aggrNo >= 0 && aggrNo < r->nAggregates", n >= 0 && n < r->nAggregates);
  Aggregate* a = &r->aggregates[n];
  switch (a->fuNo) {
    case 0: qbx_pushInt(a->count); break;
    case 1:
      // The percentage compares the rows counted with all rows output so far: 3 of 12 gives 3 / 12
      // * 100 = 25. Without any row the result is 0, which avoids the division by zero.
      if (r->rowCount == 0) {
        qbx_pushInt(0);
      } else {
        qbx_pushInt(a->count);
        qbx_pushInt(r->rowCount);
        rts_Op2Di();
        qbx_pushInt(100);
        rts_Op2Mu();
      }
      break;
    case 3:
      // An average over no values gives the stored value, null or 0 as the report was set up,
      // instead of dividing by zero. Otherwise the total is divided here and a->value stays the
      // sum: 10 and 20 are kept as 30 with count 2 and give 15.
      if (a->count == 0) {
        qbx_pushFieldP(a->value);
      } else {
        qbx_pushFieldP(a->value);
        qbx_pushInt(a->count);
        rts_Op2Di();
      }
      break;
    default: qbx_pushFieldP(a->value); break;
  }
  return 1;
}

int rts_reportConfigure(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Report* r = cur();
  REP_ARGC(0, "currReport", r != nullptr);
  ArgList args;
  raiseStep(applyPairs(r, args));
  return 0;
}

int rts_reportExit(int argc) {
  VM_CHECK_ARGC(argc, 0);
  Report* r = cur();
  REP_ARGC(0, "currReport", r != nullptr);
  // This clears REP_RUNNING, so callEvent returns -1 for the section that called it, and the page
  // steps around that section unwind without an error.
  opTerminate(r);
  return 0;
}

int rts_reportPageNo(int argc) {
  VM_CHECK_ARGC(argc, 0);
  Report* r = running();
  // The caller expects one value, so 0 is pushed even when no report runs and the error has been
  // raised.
  qbx_pushInt(r ? r->pageNo : 0);
  return 1;
}

int rts_reportLineNo(int argc) {
  VM_CHECK_ARGC(argc, 0);
  Report* r = running();
  qbx_pushInt(r ? r->lineNo : 0);
  return 1;
}

int rts_reportPrint(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Field* f = nullptr;
  qbx_popFieldP(&f);
  Field v = *f;
  printOne(1, &v, nullptr, nullptr);
  return 0;
}

int rts_reportPrintNamed(int argc) {
  VM_CHECK_ARGC(argc, 2);
  std::string name = popText();
  Field* f = nullptr;
  qbx_popFieldP(&f);
  Field v = *f;
  printOne(2, &v, name.c_str(), nullptr);
  return 0;
}

int rts_reportPrintUsing(int argc) {
  VM_CHECK_ARGC(argc, 2);
  std::string format = popText();
  Field* f = nullptr;
  qbx_popFieldP(&f);
  Field v = *f;
  printOne(2, &v, nullptr, format.c_str());
  return 0;
}

int rts_reportPrintNamedUsing(int argc) {
  VM_CHECK_ARGC(argc, 3);
  std::string format = popText();
  std::string name = popText();
  Field* f = nullptr;
  qbx_popFieldP(&f);
  Field v = *f;
  printOne(3, &v, name.c_str(), format.c_str());
  return 0;
}

int rts_reportPrintWW(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Field* f = nullptr;
  qbx_popFieldP(&f);
  Field v = *f;
  Report* r = running();
  if (!r) return 0;
  StackReservation keep(1);
  int rc = pageCheck(r);
  if (rc == 0) rc = wordWrap(r, &v, r->rightMargin);
  raiseStep(rc);
  return 0;
}

int rts_reportPrintWWRM(int argc) {
  VM_CHECK_ARGC(argc, 2);
  short rm = 0;
  qbx_popShort(&rm);
  Field* f = nullptr;
  qbx_popFieldP(&f);
  Field v = *f;
  Report* r = running();
  if (!r) return 0;
  StackReservation keep(2);
  int rc = pageCheck(r);
  if (rc == 0) rc = wordWrap(r, &v, rm);
  raiseStep(rc);
  return 0;
}

int rts_reportPrintThru(int argc) {
  VM_CHECK_ARGC(argc, 3);
  int n = 0, start = 0;
  qbx_popInt(&n);
  qbx_popInt(&start);
  Field* f = nullptr;
  qbx_popFieldP(&f);
  Field rec = *f;
  Report* r = cur();
  REP_ARGC(0, "currReport", r != nullptr);
  StackReservation keep(3);
  int rc = pageCheck(r);
  // Prints n members from position start, counted from 0: start 2 and n 3 print the members at 2,
  // 3 and 4. Each one keeps its plain name, without that of the record.
  for (int i = 0; rc == 0 && i < n; i++) {
    int k = start + i;
    REP_ARGC(0, "s.curr", rec.type->ftType == T_Struct && k >= 0 && k < rec.type->ftDim);
    const FieldMember& m = rec.type->ftMemberList[k];
    Field member{static_cast<char*>(rec.data) + m.offset, m.type};
    rc = printValue(r, &member, m.name, nullptr);
  }
  raiseStep(rc);
  return 0;
}

int rts_reportPrintAscii(int argc) {
  VM_CHECK_ARGC(argc, 1);
  short v = 0;
  qbx_popShort(&v);
  Report* r = running();
  if (!r) return 0;
  int rc = pageCheck(r);
  if (rc == 0) {
    // A number outside 0 to 255 is reduced to its low byte, so 321 prints as 65, "A". If that
    // leaves 0, as with 256, a blank is printed, while a plain 0 adds the zero byte itself.
    int b = (v >= 0 && v <= 255) ? v : (v & 0xff);
    if (b == 0 && !(v >= 0 && v <= 255)) b = ' ';
    mystrb_appendChar(r->lineBuffer, b);
  }
  raiseStep(rc);
  return 0;
}

int rts_reportPrintFile(int argc) {
  VM_CHECK_ARGC(argc, 1);
  std::string path = popText();
  Report* r = running();
  if (!r) return 0;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    raise(4, -1396);
    return 0;
  }
  std::string line;
  int c;
  int rc = 0;
  auto emit = [&](bool ended) {
    // The line ended before may have closed the page, so each line checks for an open one. A last
    // line without a newline is not ended and stays open for the next PRINT.
    if (!has(r, REP_PAGEOPEN)) rc = pageHeader(r);
    if (rc) return;
    appendItem(r, nullptr, nullptr, line, nullptr);
    if (ended && has(r, REP_RUNNING)) rc = endLine(r, false);
    line.clear();
  };
  while (rc == 0 && (c = std::fgetc(in)) != EOF) {
    if (c == '\n') emit(true);
    else line.push_back(static_cast<char>(c));
  }
  // A read that fails (a folder, a device that answers EIO) is no end of file.
  const bool unread = std::ferror(in) != 0;
  if (rc == 0 && !line.empty()) emit(false);
  std::fclose(in);
  raiseStep(rc);
  if (rc == 0 && unread) raise(4, -1396);
  return 0;
}

int qbx_report_print_binary_file(int argc) {
  QbxWaitHold hold;  // the report's state must not change under its write
  VM_CHECK_ARGC(argc, 1);
  std::string path = popText();
  Report* r = cur();
  if (!r) return 0;
  // Pending text goes out first, without a newline, so the file's bytes follow right behind it.
  // The bytes are then written straight to the destination: they are not counted as lines and
  // cannot end the page. Destinations without a writer take none of them.
  if (has(r, REP_RUNNING)) endLine(r, true);
  if (!r->writer) return 0;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    raise(4, -1396);
    return 0;
  }
  char block[1024];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, in)) > 0) noteWrite(r, bw_writeSN(r->writer, block, (int)n));
  const bool unread = std::ferror(in) != 0;
  std::fclose(in);
  if (unread) raise(4, -1396);
  return 0;
}

int rts_reportBeginPrint(int argc) {
  VM_CHECK_ARGC(argc, 1);
  std::string name = popText();
  Report* r = running();
  if (!r) return 0;
  int rc = pageCheck(r);
  if (rc == 0 && xml(r)) {
    ReportSaxAttributes_clear(r->attributes);
    ReportSaxAttributes_add(r->attributes, "name", name.c_str());
    openElement(r, "Print", r->attributes);
    // Marks the named Print as open although it has no item yet. Without it xmlItem would open a
    // second Print inside, and xmlLineEnd would add one of its own.
    r->openPrintItems = 1;
  }
  raiseStep(rc);
  return 0;
}

int rts_reportFlush(int argc) {
  VM_CHECK_ARGC(argc, 0);
  Report* r = running();
  if (!r) return 0;
  int rc = 0;
  // A PRINT without any item has not opened a page yet, so it is done here, and endLine then gives
  // an empty line.
  if (!has(r, REP_PAGEOPEN)) rc = pageCheck(r);
  if (rc == 0) rc = endLine(r, false);
  raiseStep(rc);
  return 0;
}

int rts_reportSkip(int argc) {
  VM_CHECK_ARGC(argc, 1);
  short n = 0;
  qbx_popShort(&n);
  Report* r = running();
  if (!r) return 0;
  int rc = pageCheck(r);
  if (rc == 0) rc = skipLines(r, n);
  raiseStep(rc);
  return 0;
}

int rts_reportNeed(int argc) {
  VM_CHECK_ARGC(argc, 1);
  short n = 0;
  qbx_popShort(&n);
  Report* r = running();
  if (!r) return 0;
  int rc = 0;
  if (!has(r, REP_INTRAILER)) {
    // The page ends only when the n lines do not fit: with the body ending at 63 and 61 lines
    // used, 2 more lines stay on the page and 3 start a new one. Inside a trailer the request has
    // no effect.
    if (bodyEnd(r) < r->lineNo + n && has(r, REP_PAGEOPEN)) rc = pageTrailer(r);
    if (rc == 0 && n >= 1 && !has(r, REP_PAGEOPEN)) rc = pageHeader(r);
  }
  raiseStep(rc);
  return 0;
}

int rts_reportSkipToTopOfPage(int argc) {
  VM_CHECK_ARGC(argc, 0);
  Report* r = running();
  if (!r) return 0;
  int rc = 0;
  // Acts only when something was printed below the header, so repeating the statement on a fresh
  // page does not produce an empty one. In headers and trailers it is ignored, since ending the
  // page there would re-enter the page engine.
  if (!has(r, REP_INHEADER) && !has(r, REP_INTRAILER) && r->headerEndLine < r->lineNo) {
    if (has(r, REP_PAGEOPEN)) rc = pageTrailer(r);
    if (rc == 0 && !has(r, REP_PAGEOPEN)) rc = pageHeader(r);
  }
  raiseStep(rc);
  return 0;
}

int rts_reportPause(int argc) {
  QbxWaitHold hold;  // the report's state must not change under its write
  VM_CHECK_ARGC(argc, 1);
  std::string text = popText();
  Report* r = cur();
  // The front end gets the page as collected so far. When this happens in the trailer,
  // REP_PAGESHOWN tells pageTrailer not to show the page a second time.
  if (r && frontEnd(r)) {
    showPage(r);
    return 0;
  }
  // Waiting makes sense only for a report to the screen on a real terminal; for a file, a command
  // or redirected output the statement does nothing. The wait ends with a line end, the end of
  // input or an interrupt.
  if (!r || r->destination != 0 || !r->writer || !bw_isatty(r->writer)) return 0;
  if (r->lineBuffer->len && has(r, REP_RUNNING)) endLine(r, true);
  bw_writeS(r->writer, text.c_str());
  bw_flush(r->writer);
  for (;;) {
    int c = std::fgetc(stdin);
    if (c == EOF || c == '\n' || c == '\r' || qbx_intflag) break;
  }
  return 0;
}

int rts_reportBeginTrace(int argc) {
  VM_CHECK_ARGC(argc, 1);
  std::string s = popText();
  Report* r = cur();
  // The element is sent only to a document handler, and each begin needs an rts_reportEndTrace
  // with the same name, or the elements of the document would not nest.
  if (r && xml(r)) openElement(r, s.c_str(), nullptr);
  return 0;
}

int rts_reportBeginTraceN(int argc) {
  VM_CHECK_ARGC(argc, 2);
  int n = 0;
  qbx_popInt(&n);
  std::string s = popText();
  Report* r = cur();
  if (r && xml(r)) {
    ReportSaxAttributes_clear(r->attributes);
    ReportSaxAttributes_add(r->attributes, "id", std::to_string(n).c_str());
    openElement(r, s.c_str(), r->attributes);
  }
  return 0;
}

int rts_reportEndTrace(int argc) {
  VM_CHECK_ARGC(argc, 1);
  std::string s = popText();
  Report* r = cur();
  if (r && xml(r)) closeElement(r, s.c_str());
  return 0;
}

int qbx_report_set_document_handler(int argc) {
  VM_CHECK_ARGC(argc, 1);
  MyObject** slot = nullptr;
  qbx_popObjectPP(&slot);
  MyObject* o = slot ? *slot : nullptr;
  if (o && o->myClass == &SaxDocumentHandler__myClass) {
    // A handler of the om package: the report's events reach it through a
    // report handler that holds it.
    ReportSaxHandler* h = omHandler(reinterpret_cast<SaxDocumentHandler*>(o));
    myobj_assign(reinterpret_cast<void**>(&g_pendingHandler), &h->hdr);
    myobj_release(&h->hdr);
    return 0;
  }
  // An object of any other class is refused, and the handler that was waiting before stays in
  // place.
  if (o && o->myClass != &ReportSaxHandler__myClass) {
    raise(4, -1260);
    return 0;
  }
  // A null object comes through here as well and withdraws the waiting handler, so the next report
  // goes to its ordinary destination.
  myobj_assign(reinterpret_cast<void**>(&g_pendingHandler), o);
  return 0;
}

void Report_cleanup(void) { myobj_assign(reinterpret_cast<void**>(&g_pendingHandler), nullptr); }

}  // extern "C"
