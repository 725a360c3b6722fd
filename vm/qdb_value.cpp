// Debugger value display: the value printer, value lists and history, type
// definitions, auto-displays, and the commands that evaluate expressions or
// show variables.
#include <cstdio>
#include <cstring>

#include "myArray.h"
#include "myAssign.h"
#include "myConv.h"
#include "myDictionary.h"
#include "myLog.h"
#include "myMsg.h"
#include "myOperators.h"
#include "myPCode_reader.h"
#include "myStack.h"
#include "myString.h"
#include "qdb.h"
#include "vm_exception.h"

namespace qdb {

namespace {

// Prints runtime values and type definitions by walking their FieldType, and implements the
// debugger commands built on that. The expression commands share one path: compile the rest of the
// line in the current context, evaluate it, print from the top of the value stack, pop, and free.
// References are stripped before a type is examined. The shared state st holds the history
// counter, the element limit and the list of auto-displays, whose compiled expressions live on
// from one command to the next.
FieldType* deref(FieldType* t) {
  while (t && t->ftType == T_Reference && t->ftElementType) t = t->ftElementType;
  return t;
}

// Takes a length instead of stopping at a zero byte, and escapes quotes, backslashes, tabs and
// line ends so the value stays on one line: a tab between a and b prints as "a\tb".
std::string quoted(const char* s, size_t n) {
  std::string r = "\"";
  for (size_t i = 0; i < n; i++) {
    switch (s[i]) {
      case '\t': r += "\\t"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      default: r += s[i];
    }
  }
  return r + "\"";
}

void printText(Field* f) {
  MyString* s = field_to_string(f);
  if (!s || !s->chars) {
    out("\"\"");
    return;
  }
  size_t n = (size_t)s->len;
  // CHAR values lose their trailing blanks: ab followed by three blanks prints as "ab", and an
  // all-blank value prints as an empty pair of quotes.
  if (f->type->ftType == T_Char)
    while (n > 0 && s->chars[n - 1] == ' ') n--;
  out(quoted(s->chars, n));
}

void printObject(MyObject* o, Field* f) {
  if (!o) {
    out("(null)");
    return;
  }
  MyString* s = field_to_string(f);
  std::string text = s && s->chars ? std::string(s->chars, (size_t)s->len) : std::string();
  out(quoted(text.data(), text.size()));
}

void printElements(Field* arr, int depth) {
  out("{");
  int len = qbxArray_getLength(arr);
  for (int i = 0; i < len; i++) {
    if (i) out(", ");
    Field e;
    if (qbxArray_getElement(arr, i, &e) == 0) printValue(nullptr, &e, depth + 1);
    // With a limit of 3, five elements print as {1, 2, 3...}, while exactly three get no dots. A
    // limit of 0 turns the cut off.
    if (st.printElements > 0 && i + 1 == st.printElements && i + 1 < len) {
      out("...");
      break;
    }
  }
  out("}");
}

}  // namespace

// Calls itself for record members, array elements and dictionary entries. A null name prints the
// bare value, as elements and command results need.
void printValue(const char* name, Field* f, int depth) {
  if (name) outf("%s = ", name);
  FieldType* t = deref(f->type);
  switch (t->ftType) {
    case T_String:
    case T_Char:
    case T_Varchar:
    case T_sChar:
      if (field_is_null(f))
        out("(null)");
      else
        printText(f);
      return;
    case T_Byte:
      out(field_is_null(f) ? "(null)" : "<byte value>");
      return;
    case T_Text:
      out(field_is_null(f) ? "(null)" : "<text value>");
      return;
    case T_Struct: {
      out("{");
      Field rec{f->data, t};
      for (int i = 0; i < t->ftDim; i++) {
        if (i) out(", ");
        Field m;
        field_get_member(&rec, i, &m);
        printValue(t->ftMemberList[i].name, &m, depth + 1);
      }
      out("}");
      return;
    }
    case T_DArray:
    case T_Array:
      printElements(f, depth);
      return;
    case T_Dictionary: {
      out("{");
      Dictionary* d = f->data ? *static_cast<Dictionary**>(f->data) : nullptr;
      int i = 0;
      for (DictionaryCell* c = d ? d->firstCell : nullptr; c; c = c->next, i++) {
        if (i) out(", ");
        out("{key = ");
        out(quoted(c->key, std::strlen(c->key)));
        out(", ");
        printValue("value", &c->value, depth + 1);
        out("}");
        if (st.printElements > 0 && i + 1 == st.printElements && c->next) {
          out("...");
          break;
        }
      }
      out("}");
      return;
    }
    case T_ObjectP:
      printObject(f->data ? *static_cast<MyObject**>(f->data) : nullptr, f);
      return;
    case T_Interface: {
      MyWeakReference* w = f->data ? *static_cast<MyWeakReference**>(f->data) : nullptr;
      // The interface holds only a weak reference, so its target can be gone; that prints as
      // (null).
      Field* target = w ? myweakref_get(w) : nullptr;
      if (!target)
        out("(null)");
      else
        printValue(nullptr, target, depth);
      return;
    }
    case T_ScrFld:
    case T_Column:
    case T_Function:
    case T_Module:
      return;
    default: {
      if (field_is_null(f)) {
        out("(null)");
        return;
      }
      char buf[160];
      out(field_to_a(f, buf, sizeof buf));
    }
  }
}

// Prints the n topmost values under one history number, which an empty result does not use up.
void printValueList(int n) {
  if (n <= 0) {
    out("void\n");
    return;
  }
  outf("$%d = ", ++st.history);
  if (n == 1) {
    printValue(nullptr, mystack_top->field, 0);
  } else {
    out(" { ");
    MyStackCell* c = mystack_top;
    // The first value lies deepest, so this steps down n - 1 cells, 2 for three values, and the
    // next loop climbs back to the top to print them in order.
    for (int i = 1; i < n; i++) c = c->below;
    for (int i = 0; i < n; i++, c = c->above) {
      if (i) out(" , ");
      printValue(nullptr, c->field, 0);
    }
    out(" }");
  }
  out("\n");
}

void printTypeDef(FieldType* t, const char* name, int depth) {
  if (name) outf("%*s%s ", 4 * depth, "", name);
  t = deref(t);
  switch (t->ftType) {
    case T_Array:
      if (t->ftDim > 0) {
        out("ARRAY [");
        // Directly nested arrays are folded into one pair of brackets: an array of 3 whose
        // elements are arrays of 4 gives ARRAY [3, 4] OF, followed by the innermost element type.
        FieldType* e = t;
        bool first = true;
        while (e && (e->ftType == T_Array || e->ftType == T_DArray)) {
          outf("%s%d", first ? "" : ", ", e->ftDim);
          first = false;
          e = deref(e->ftElementType);
        }
        out("] OF ");
        printTypeDef(e, nullptr, depth);
        return;
      }
      break;
    case T_DArray: {
      out("DYNAMIC ARRAY");
      int levels = 1;
      FieldType* e = deref(t->ftElementType);
      while (e && e->ftType == T_DArray) {
        levels++;
        e = deref(e->ftElementType);
      }
      if (levels > 1) outf(" WITH DIMENSION %d", levels);
      out(" OF ");
      printTypeDef(e, nullptr, depth);
      return;
    }
    case T_Dictionary:
      out("DICTIONARY OF ");
      printTypeDef(t->ftElementType, nullptr, depth);
      return;
    case T_Struct:
      out("RECORD\n");
      for (int i = 0; i < t->ftDim; i++) {
        printTypeDef(t->ftMemberList[i].type, t->ftMemberList[i].name, depth + 1);
        if (i + 1 < t->ftDim) out(",");
        out("\n");
      }
      outf("%*sEND RECORD", 4 * depth, "");
      return;
    default:
      break;
  }
  out(fieldtypeName(t));
}

// ---- Errors ----------------------------------------------------------------------

void exprError() {
  // Turns the codes set during compilation into messages. Any other code, 0 included, prints
  // nothing and the command just ends.
  switch (qdb_errno) {
    case -103: err("Wrong number of subscripts for array \"%s\".\n", qdb_errm); break;
    case -102: err("Symbol \"%s\" is not an array.\n", qdb_errm); break;
    case -101: err("No symbol \"%s\" in current context.\n", qdb_errm); break;
    case -6: err("A parse error in expression, near `%s'.\n", qdb_errm); break;
    default: break;
  }
}

void evalError(int status) {
  err("An execution error in expression: \n");
  char buf[1024];
  const char* text = mymsg_getEntS(status);
  msgFormat(buf, sizeof buf, text ? text : "");
  err("%s", buf);
  // Ends the line when the message does not. Testing *buf first keeps the index from wrapping
  // below zero on an empty text.
  if (!*buf || buf[std::strlen(buf) - 1] != '\n') out("\n");
}

// ---- Watched values ----------------------------------------------------------------

Field* copyValue(Field* f) {
  // The caller owns the copy and releases it with freeValue.
  Field* c = dfield_create(f->type);
  field_assign_field(c, f);
  return c;
}

void freeValue(Field* f) { dfield_free(f); }

// Compares records member by member, recursively, and other values as a whole. Two nulls are
// equal; a null and a value are not.
bool sameValue(Field* a, Field* b) {
  FieldType* t = deref(a->type);
  if (t->ftType == T_Struct && deref(b->type)->ftType == T_Struct) {
    Field ra{a->data, t}, rb{b->data, deref(b->type)};
    for (int i = 0; i < t->ftDim && i < rb.type->ftDim; i++) {
      Field ma, mb;
      field_get_member(&ra, i, &ma);
      field_get_member(&rb, i, &mb);
      if (!sameValue(&ma, &mb)) return false;
    }
    return true;
  }
  bool na = field_is_null(a) != 0, nb = field_is_null(b) != 0;
  if (na || nb) return na && nb;
  return field_compare(a, b) == 0;
}

// Accepts the listed scalar types and records whose members all qualify; a single array member,
// even deep inside, rules the whole record out.
bool watchable(Field* f) {
  FieldType* t = deref(f->type);
  switch (t->ftType) {
    case T_String: case T_Char: case T_Varchar: case T_sChar: case T_Datetime: case T_Interval: case T_short:
    case T_int: case T_Date: case T_float: case T_double: case T_decimal: case T_money: case T_boolean:
    case T_tinyint: case T_bigint:
      return true;
    case T_Struct: {
      Field rec{f->data, t};
      for (int i = 0; i < t->ftDim; i++) {
        Field m;
        field_get_member(&rec, i, &m);
        if (!watchable(&m)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// ---- Auto-displays -------------------------------------------------------------------

bool displayInScope(const AutoDisplay& d, int line) {
  // No scope means the expression uses no local, so it can be shown in any frame.
  if (!d.expr->scope) return true;
  if (!qdb_stackFrame || qdb_stackFrame->function != d.expr->scope) return false;
  if (d.expr->firstLine > 0 && (line < d.expr->firstLine || line > d.expr->lastLine)) return false;
  return true;
}

// Stays silent when the display is out of scope or its evaluation fails. In the failing case
// nothing is popped, since qdb_evalExpr has already restored the stack.
static void showDisplay(const AutoDisplay& d, int line) {
  if (!displayInScope(d, line)) return;
  if (qdb_evalExpr(d.expr) != 0) return;
  outf("%d: %s = ", d.number, d.text.c_str());
  printValue(nullptr, mystack_top->field, 0);
  out("\n");
  qbx_pop();
}

void showDisplays(int line, bool) {
  for (const AutoDisplay& d : st.displays) showDisplay(d, line);
}

// ---- Commands ------------------------------------------------------------------------------

static QdbExpr* compileForCommand(int mode, const std::string& text) {
  QdbExpr* e = qdb_compileExpr(mode, text.c_str(), contextFunction(), contextModule());
  if (!e) exprError();
  return e;
}

Result cmdPrint(int argc, Args) {
  if (argc < 2) {
    err("The history is empty.\n");
    return R_STAY;
  }
  QdbExpr* e = compileForCommand('e', restOfLine(1));
  if (!e) return R_STAY;
  int status = qdb_evalExpr(e);
  if (status != 0) {
    evalError(status);
  } else {
    // The history number rises only on success, so failed expressions leave no gap in the
    // numbering.
    outf("$%d = ", ++st.history);
    printValue(nullptr, mystack_top->field, 0);
    out("\n");
    qbx_pop();
  }
  qdb_freeExpr(e);
  return R_STAY;
}

Result cmdOutput(int argc, Args) {
  if (argc < 2) return R_STAY;
  QdbExpr* e = compileForCommand('e', restOfLine(1));
  if (!e) return R_STAY;
  int status = qdb_evalExpr(e);
  if (status != 0) {
    evalError(status);
  } else {
    printValue(nullptr, mystack_top->field, 0);
    qbx_pop();
  }
  qdb_freeExpr(e);
  return R_STAY;
}

Result cmdCall(int argc, Args) {
  if (!vm_stackFrame) {
    err("You can't do that without a process to debug.\n");
    return R_STAY;
  }
  if (argc < 2) {
    // Nothing to call: answered as print without an expression.
    err("The history is empty.\n");
    return R_STAY;
  }
  QdbExpr* e = compileForCommand('c', restOfLine(1));
  if (!e) return R_STAY;
  // The depth before the call shows how many values it returned: going from 5 to 7 means two.
  const int base = mystack_top->index;
  VmStackFrame* selected = qdb_stackFrame;
  int status = qdb_evalExpr(e);
  if (status != 0) {
    evalError(status);
  } else {
    int n = mystack_top->index - base;
    // A call without results prints nothing, and a pending quit or restart suppresses the output
    // as well.
    if (n > 0 && !st.quit && !st.restart) {
      printValueList(n);
    }
    while (mystack_top->index > base) qbx_pop();
  }
  (void)selected;
  // The selection goes to the program's current frame, even if another one was selected before the
  // call.
  qdb_stackFrame = vm_stackFrame;
  qdb_freeExpr(e);
  return R_STAY;
}

// Runs the expression for its effect and prints only errors; blank text does nothing. Whatever
// remains above the starting depth is popped.
Result setVariable(int, Args, size_t from) {
  std::string text = restOfLine(from);
  if (text.find_first_not_of(" \t") == std::string::npos) return R_STAY;
  QdbExpr* e = compileForCommand('s', text);
  if (!e) return R_STAY;
  const int base = mystack_top->index;
  int status = qdb_evalExpr(e);
  if (status != 0) evalError(status);
  while (mystack_top->index > base) qbx_pop();
  qdb_freeExpr(e);
  return R_STAY;
}

Result cmdDisplay(int argc, Args) {
  int line = frameLine(qdb_stackFrame);
  if (argc < 2) {
    showDisplays(line, true);
    return R_STAY;
  }
  std::string text = restOfLine(1);
  QdbExpr* e = compileForCommand('e', text);
  if (!e) return R_STAY;
  // The list takes over e, so it is not freed here as it is in print. The display stays registered
  // even if its first evaluation fails.
  st.displays.push_back({++st.displayCounter, text, e});
  showDisplay(st.displays.back(), line);
  return R_STAY;
}

Result cmdUndisplay(int argc, Args argv) {
  // Without exactly one argument the whole list goes. The counter is not reset, so later displays
  // still get fresh numbers.
  if (argc != 2) {
    for (AutoDisplay& d : st.displays) qdb_freeExpr(d.expr);
    st.displays.clear();
    return R_STAY;
  }
  const std::string& w = argv[1];
  // Converting to a number and back accepts only plain integers: 3 passes, while 3x and 07 come
  // back as 3 and 7 and are refused.
  bool number = !w.empty() && std::to_string(std::atoi(w.c_str())) == w;
  for (size_t i = 0; number && i < st.displays.size(); i++)
    if (st.displays[i].number == std::atoi(w.c_str())) {
      // Freed before the erase, while the entry still holds the pointer. The return that follows
      // keeps the loop from running on over shifted positions.
      qdb_freeExpr(st.displays[i].expr);
      st.displays.erase(st.displays.begin() + (long)i);
      return R_STAY;
    }
  err("warning: bad display number at or near '%s'.\n", w.c_str());
  return R_STAY;
}

// Compiles without evaluating, so asking for a type runs no program code. Expressions that
// qdb_compileExpr leaves without a type, such as a + 1, are reported as not being a variable.
static Result typeCommand(int argc, bool definition) {
  if (argc < 2) {
    err("The history is empty.\n");
    return R_STAY;
  }
  std::string text = restOfLine(1);
  QdbExpr* e = compileForCommand('e', text);
  if (!e) return R_STAY;
  if (!e->type) {
    outf("The expression '%s' is not a variable.\n", text.c_str());
  } else if (definition) {
    out("type = ");
    printTypeDef(e->type, nullptr, 0);
    out("\n");
  } else {
    outf("type = %s\n", fieldtypeName(deref(e->type)));
  }
  qdb_freeExpr(e);
  return R_STAY;
}

Result cmdWhatis(int argc, Args) { return typeCommand(argc, false); }
Result cmdPtype(int argc, Args) { return typeCommand(argc, true); }

Result infoLocals(int, Args) {
  if (!qdb_stackFrame) {
    err("No frame selected.\n");
    return R_STAY;
  }
  FunctionI* b = qdb_stackFrame->function->functionI;
  int line = frameLine(qdb_stackFrame);
  for (int i = 0; b && i < b->localC; i++) {
    const char* name = b->localVarTypes[i].name;
    if (!name || name[0] == '$' || name[0] == '@' || !qdb_localVarIsActive(b, i, line)) continue;
    printValue(name, &qdb_stackFrame->locals[i], 0);
    out("\n");
  }
  return R_STAY;
}

Result infoVariables(int, Args) {
  out("Globals:\n");
  std::vector<GlobalVar*> globals;
  for (GlobalVar* g = vm_program.globals; g; g = g->next) globals.push_back(g);
  // The list is walked backwards, so the global at its head is printed last.
  for (auto it = globals.rbegin(); it != globals.rend(); ++it)
    outf("%s %s\n", (*it)->name, fieldtypeName((*it)->var.type));
  out("\n");
  for (Module* m = vm_program.modules; m; m = m->next) {
    if (!moduleShown(m)) continue;
    bool any = false;
    for (int i = 0; i < m->variableC; i++) {
      ModuleVar* v = &m->variables[i];
      if (!v->name || v->name[0] == '$' || (v->flags & QBX_MODVAR_TYPE)) continue;
      // The heading waits for the first variable that passes the filter, so a module with none
      // leaves no trace in the listing.
      if (!any) outf("File %s.4gl:\n", m->name->chars);
      any = true;
      outf("%s %s\n", v->name, fieldtypeName(v->var.type));
    }
    if (any) out("\n");
  }
  return R_STAY;
}

}  // namespace qdb
