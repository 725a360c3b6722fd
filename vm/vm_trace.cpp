// Call tracer (qbxrun --trace): a call hook writes an "Enter" line with the
// arguments before every traced call and a "Return" line with the results
// after it, indented by call depth, on standard error. QBXTRACE_FUNCTIONS
// names where tracing starts, QBXTRACE_EXCLUDE what it leaves out. The hook
// is installed only when tracing, so a plain run pays nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "myArray.h"
#include "myConv.h"
#include "myDictionary.h"
#include "myLog.h"
#include "myStack.h"
#include "myStrUtil.h"
#include "myString.h"
#include "qbxlib.h"
#include "vm_interp.h"
#include "vm_pending.h"

namespace {

// Set when an exclude pattern matches the function. tracedCall tests kStart first, so a function
// carrying both flags is traced.
constexpr uint8_t kExcluded = 0x01;
constexpr uint8_t kStart = 0x02;

// The argument list goes into a buffer of this many characters.
constexpr size_t kListBuffer = 100;
// A string value shows at most this many characters between its quotes.
constexpr size_t kStringChars = 40;

FILE* g_out = nullptr;
std::vector<std::string> g_exclude;
std::vector<std::string> g_start;
// Tells whether calls are being traced at this moment. tracedCall saves it on entry and puts it
// back on exit, so a change lasts only for one function and what it calls.
bool g_on = false;
// The innermost function with an open "Enter" line. Excluded and untraced calls leave it alone, so
// the "from" part names the nearest traced caller.
QbxFunction* g_currentTraced = nullptr;
int g_depth = 0;
// Written by recordReturnLine while a function returns and read by tracedCall right after run
// comes back.
int g_returnLine = 0;

// Splits on blanks, tabs and newlines; runs of separators give no empty words. A null text, as
// getenv gives for an unset variable, yields an empty list.
std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  std::string w;
  for (const char* p = text;; p++) {
    // The terminator counts as a separator, so the last word is stored before the loop ends.
    if (*p == '\0' || *p == ' ' || *p == '\t' || *p == '\n') {
      if (!w.empty()) out.push_back(w);
      w.clear();
      if (*p == '\0') break;
    } else {
      w += *p;
    }
  }
  return out;
}

// Falls back to empty text, so a function foo without a module has the qualified name ".foo".
const char* moduleName(const QbxFunction* f) {
  return f->module && f->module->name ? f->module->name->chars : "";
}

// Flags of f, computed on its first call and kept in its profiling slot.
uint8_t flagsOf(QbxFunction* f) {
  // The cached byte is final: g_exclude and g_start must be filled before the first call for a
  // function, as later changes to them would not be seen.
  if (f->vmReserved) return *static_cast<uint8_t*>(f->vmReserved);
  char qualified[256];
  std::snprintf(qualified, sizeof qualified, "%s.%s", moduleName(f), f->name);
  uint8_t flags = 0;
  // Exclude entries are patterns tested against the qualified name only, whereas start words must
  // equal the bare or the qualified name exactly.
  for (const std::string& p : g_exclude)
    if (mystrmatches(p.c_str(), qualified, '\\')) flags |= kExcluded;
  for (const std::string& w : g_start)
    if (w == f->name || w == qualified) flags |= kStart;
  uint8_t* slot = static_cast<uint8_t*>(std::malloc(1));
  *slot = flags;
  f->vmReserved = slot;
  return flags;
}

// Declared early because records, arrays and dictionaries call back into it for their members, so
// values nest to any depth.
void appendValue(std::string& out, Field* v);

void appendString(std::string& out, Field* v) {
  if (field_is_null(v)) {
    out += "NULL";
    return;
  }
  const char* text = field_to_a(v, nullptr, 0);
  std::string body;
  for (const char* p = text; *p; p++) {
    std::string piece;
    switch (*p) {
      case '\t': piece = "\\t"; break;
      case '\n': piece = "\\n"; break;
      case '\r': piece = "\\r"; break;
      case '"': case '\\': case '^': piece = std::string("\\") + *p; break;
      default: piece = std::string(1, *p);
    }
    // The limit counts escaped text and never splits an escape: after 39 plain characters a tab
    // needs two more, 41 in all, so the body stops at 39.
    if (body.size() + piece.size() > kStringChars) break;
    body += piece;
  }
  out += '"';
  out += body;
  out += '"';
}

void appendRecord(std::string& out, Field* v) {
  out += "{";
  StructIterator it;
  bool first = true;
  for (Field* m = si_init(&it, v); m; m = si_next(&it)) {
    if (!first) out += ",";
    first = false;
    appendValue(out, m);
  }
  out += "}";
}

void appendArray(std::string& out, Field* v) {
  out += "{";
  FieldType* et = v->type->ftElementType;
  // A T_Array keeps its elements inline, so element i lies i * ftSize bytes into the data; with
  // size 4, element 3 is at offset 12. The other kind holds a pointer to a QbxArray whose slots
  // point to the elements.
  if (v->type->ftType == T_Array) {
    for (int i = 0; et && i < v->type->ftDim; i++) {
      if (i) out += ",";
      Field e{static_cast<char*>(v->data) + (size_t)i * (size_t)et->ftSize, et};
      appendValue(out, &e);
    }
  } else {
    QbxArray* a = v->data ? *static_cast<QbxArray**>(v->data) : nullptr;
    for (int i = 0; a && et && i < a->length; i++) {
      if (i) out += ",";
      // An element never touched has no storage yet: it reads as NULL.
      if (!a->slots[i]) {
        out += "NULL";
        continue;
      }
      Field e{a->slots[i], et};
      appendValue(out, &e);
    }
  }
  out += "}";
}

void appendDictionary(std::string& out, Field* v) {
  out += "{";
  Dictionary* d = v->data ? *static_cast<Dictionary**>(v->data) : nullptr;
  bool first = true;
  for (DictionaryCell* c = d ? d->firstCell : nullptr; c; c = c->next) {
    if (!first) out += ",";
    first = false;
    out += "{";
    MyString* key = mystr_create(c->key ? c->key : "");
    // The data of a string field is the address of a MyString pointer, hence &key. Going through
    // appendString gives keys the same quoting and length limit as values.
    Field k{&key, &FT_String};
    appendString(out, &k);
    out += ",";
    appendValue(out, &c->value);
    out += "}";
  }
  out += "}";
}

void appendValue(std::string& out, Field* v) {
  if (!v || !v->type) {
    out += "NULL";
    return;
  }
  switch (v->type->ftType) {
    case T_String: case T_Char: case T_Varchar:
      appendString(out, v);
      return;
    case T_Struct:
      appendRecord(out, v);
      return;
    case T_DArray: case T_Array:
      appendArray(out, v);
      return;
    case T_Dictionary:
      appendDictionary(out, v);
      return;
    case T_Function: {
      QbxFunction* f = v->data ? *static_cast<QbxFunction**>(v->data) : nullptr;
      if (!f) {
        out += "NULL";
      } else {
        out += "FUNCTION ";
        out += moduleName(f);
        out += ".";
        out += f->name;
      }
      return;
    }
    // Only a null reference produces text here; a non-null one adds nothing to the output.
    case T_ObjectP: case T_Interface:
      if (!v->data || !*static_cast<void**>(v->data)) out += "NULL";
      return;
    default:
      break;
  }
  if (field_is_null(v)) {
    out += "NULL";
    return;
  }
  char text[161];
  text[0] = '\0';
  field_to_asc(v, text, sizeof text);
  out += text;
}

// Appends one list item to the 100-character buffer; false once it is full
// (the item was cut and ".." ends the list).
bool appendItem(std::string& list, const std::string& item) {
  std::string piece = list.empty() ? item : "," + item;
  // One character is set aside as for a terminator, so the list holds 99 before the "..". With 95
  // used, room is 4 and the item 12345 goes in as ",123" followed by "..". Callers must stop after
  // false: the list is then 101 long and this unsigned subtraction would wrap around.
  size_t room = kListBuffer - 1 - list.size();
  if (piece.size() <= room) {
    list += piece;
    return true;
  }
  list += piece.substr(0, room);
  list += "..";
  return false;
}

// The cell n places below the top (0 is the top).
MyStackCell* cellBelowTop(int n) {
  MyStackCell* c = mystack_top;
  for (int i = 0; c && i < n; i++) c = c->below;
  return c;
}

// Builds the whole text of the value, however large; shortening to the list size happens later in
// appendItem. A missing cell reads as NULL.
std::string valueText(MyStackCell* c) {
  std::string s;
  appendValue(s, c ? c->field : nullptr);
  return s;
}

// The top n cells, lowest first.
void appendCells(std::string& list, int n, bool& open) {
  // For n = 3 this starts two cells below the top and the loop climbs through above, which gives
  // the order in which the values were pushed.
  MyStackCell* c = cellBelowTop(n - 1);
  for (int i = 0; i < n && c && open; i++, c = c->above) open = appendItem(list, valueText(c));
}

// Indexed by the option code found on the stack, 0 to 18, so the order of entries matters.
const char* const kReportCodeNames[19] = {
    "\"TO FILE\"",      "\"TO PIPE\"",         "\"TO PRINTER\"",        "\"LEFT MARGIN\"",
    "\"RIGHT MARGIN\"", "\"TOP MARGIN\"",      "\"BOTTOM MARGIN\"",     "\"PAGE LENGTH\"",
    "\"TOP OF PAGE\"",  "? reportNeedsSql",    "? reportTrailerLines",  "? reportHeaderLines",
    "? reportFirstHeaderLines", "? reportNumberAggr", "? reportAutoFormat", "\"TO OUTPUT\"",
    "\"DESTINATION\"",  "\"TO SCREEN\"",       "\"TO XML HANDLER\""};

// The lowest argument cell holds an operation code that decides how the cells above it are read.
void appendReportArguments(std::string& list, int argc) {
  if (argc < 1) return;
  MyStackCell* c = cellBelowTop(argc - 1);
  int op = c ? fieldToInt(c->field) : -1;
  bool open = true;
  switch (op) {
    case 0:
      open = appendItem(list, "\"OUTPUT\"");
      // The cell above the top can still be linked, so the walk ends there and not just at null.
      for (c = c->above; open && c && c != mystack_top->above; c = c->above) open = appendItem(list, valueText(c));
      break;
    case 1:
      appendItem(list, "\"FINISH\"");
      break;
    case 2: case 19: {
      open = appendItem(list, "\"START\"");
      c = c->above;
      // After the operation code come pairs of option code and value: argc = 5 means two pairs.
      for (int i = 0; open && c && i < (argc - 1) / 2; i++) {
        int code = fieldToInt(c->field);
        open = appendItem(list, code >= 0 && code <= 18 ? kReportCodeNames[code] : "??");
        c = c->above;
        if (open && c) open = appendItem(list, valueText(c));
        if (c) c = c->above;
      }
      break;
    }
    case 18:
      appendItem(list, "\"TERMINATE\"");
      break;
    default:
      msgInternalError("vm_trace", 422, "%s", "0");
  }
}

// Leaf members of a value of type t: a record counts its members recursively.
int leafCount(FieldType* t) {
  if (!t || t->ftType != T_Struct) return 1;
  int n = 0;
  for (int i = 0; i < t->ftDim; i++) n += leafCount(t->ftMemberList[i].type);
  return n;
}

// Cells a p-code call's arguments occupy: the declared parameters, or, when
// records were passed expanded, the cells that cover their leaf members.
int argumentCells(QbxFunction* f, int argc) {
  FunctionI* body = f->functionI;
  int declared = f->nPar;
  if (argc == declared || !body) return argc;
  if (argc < declared) msgInternalError("vm_trace", 239, "%s", "p3 == p4");
  // Parameters are matched from last to first because the last one is on top. With a three-member
  // record and an integer declared and argc = 4, the integer takes the top cell and the record the
  // three below it.
  MyStackCell* c = mystack_top;
  int taken = 0;
  for (int i = declared - 1; i >= 0; i--) {
    // A parameter passed by reference takes a single cell, even when it is a record.
    if (body->localIsRef && i < body->localC && body->localIsRef[i]) {
      if (!c) msgInternalError("vm_trace", 249, "%s", "stack != NULL");
      c = c->below;
      taken++;
      continue;
    }
    int need = i < body->localC ? leafCount(body->localVarTypes[i].type) : 1;
    while (need > 0) {
      if (!c || taken >= argc) msgInternalError("vm_trace", 261, "%s", "stack != NULL");
      // A cell may itself hold a record, so it covers as many leaves as its own type has.
      need -= leafCount(c->field ? c->field->type : nullptr);
      c = c->below;
      taken++;
    }
  }
  if (taken != argc) msgInternalError("vm_trace", 264, "%s", "p3 == 0");
  return taken;
}

// Must run before the call, while the arguments are still the top cells of the stack.
std::string argumentList(QbxFunction* f, int argc) {
  std::string list;
  bool open = true;
  if (!f->functionI)
    appendCells(list, argc, open);
  else if (f->functionI->flags & QBX_FUNCI_REPORT)
    appendReportArguments(list, argc);
  else
    appendCells(list, argumentCells(f, argc), open);
  return list;
}

// The width argument pads an empty string: depth 3 gives six blanks.
void indent() { std::fprintf(g_out, "%*s", 2 * g_depth, ""); }

// Returns the number of result cells left on top of the stack, which tracedCall uses to print
// them.
int run(QbxFunction* f, int argc) {
  if (f->functionI) return vm_interprete_impl(f, argc);
  if (f->functionJ) return callJava(f, argc);
  return f->functionC(argc);
}

// Return hook: notes the line from the current frame, since tracedCall prints only after run has
// come back. Without a frame the line is 0.
void recordReturnLine() {
  VmStackFrame* fr = vm_stackFrame;
  g_returnLine = fr ? vm_ip2line(fr->function, fr->position) : 0;
}

// Call hook, entered for every call, with three outcomes: a start function switches tracing on, an
// excluded one runs with it off, and any other follows the current state. Each path performs the
// call once through run and hands back its result count.
int tracedCall(QbxFunction* f, int argc) {
  bool wasOn = g_on;
  QbxFunction* caller = g_currentTraced;
  uint8_t flags = flagsOf(f);
  if (flags & kStart) {
    g_on = true;
  } else if (flags & kExcluded) {
    // Silences the callees as well, except that a start function among them switches tracing on
    // again for itself.
    g_on = false;
    int r = run(f, argc);
    g_on = wasOn;
    return r;
  } else if (!g_on) {
    return run(f, argc);
  }

  indent();
  std::fprintf(g_out, "Enter %s.%s(%s)", moduleName(f), f->name, argumentList(f, argc).c_str());
  if (caller) std::fprintf(g_out, " from %s.%s at line %d", moduleName(caller), caller->name, vm_getCurrLine());
  std::fprintf(g_out, "\n");
  g_depth++;

  g_currentTraced = f;
  int r = run(f, argc);
  // Nested calls have restored g_on by now, so the depth raised before the call is lowered again
  // here and the "Return" line aligns with its "Enter" line.
  if (g_on) {
    g_depth--;
    indent();
    std::fprintf(g_out, "Return ");
    if (r > 0) {
      std::string results;
      bool open = true;
      appendCells(results, r, open);
      std::fprintf(g_out, "%s ", results.c_str());
    }
    std::fprintf(g_out, "from %s.%s", moduleName(f), f->name);
    if (f->functionI) std::fprintf(g_out, " at line %d", g_returnLine);
    std::fprintf(g_out, "\n");
  }
  // When a start function was called from untraced code, this turns tracing off again.
  g_on = wasOn;
  g_currentTraced = caller;
  return r;
}

}  // namespace

extern "C" int vm_trace(QbxFunction* main) {
  g_out = stderr;
  // Both lists must be ready before flagsOf runs for main or any hooked call, because flags are
  // computed once.
  g_exclude = words(std::getenv("QBXTRACE_EXCLUDE"));
  g_exclude.push_back("<builtin>.rts_*");
  const char* start = std::getenv("QBXTRACE_FUNCTIONS");
  g_start = words(start);
  // Tests for an unset variable, not for an empty list: if it is set but holds only blanks, no
  // function becomes a start and nothing is traced.
  if (!start) {
    // Called for its side effect of allocating the slot that the next line changes.
    flagsOf(main);
    *static_cast<uint8_t*>(main->vmReserved) |= kStart;
  }
  // Both hooks go in before main is invoked, so that main itself passes through tracedCall.
  vm_setReturnHook(recordReturnLine);
  vm_setCallHook(tracedCall);
  qbxFunction_invoke(main, 0);
  // The result is that of fclose, 0 or EOF, not anything main returned. Standard error is closed
  // from here on.
  return std::fclose(g_out);
}
