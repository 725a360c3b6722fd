// Module dump: a stable text listing of a registered module, used to compare
// what the reader built with what a module file says.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "myField.h"
#include "myPCode_reader.h"
#include "myString.h"

namespace {

// Builds the listing of one module as a growing string and returns it as a heap copy.
// vm_dumpModule walks the module's tables in a fixed order, hands types to typeText and functions
// to function, and most text goes through add, a printf that appends. Types are written in full in
// the module's type table and by short name where something else uses them. The module is read but
// not changed, and addresses are turned into offsets, so two runs over the same file can be
// compared as text.
void add(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& out, const char* fmt, ...) {
  // One call appends at most 1023 characters and the rest is cut, so lists of open length, such as
  // code bytes, are added item by item.
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  out += buf;
}

std::string typeText(FieldType* t, int depth = 0) {
  if (!t) return "?";
  // Codes past the name table print "?" instead of reading beyond its end.
  std::string s = t->ftType < QBX_TYPE_CODES ? fieldtypeNames[t->ftType].name : "?";
  // Below the top level a named type shrinks to its name. Callers that want this short form, as
  // for locals and globals, pass depth 1.
  if (t->name && depth > 0) return s + " " + t->name;
  char buf[64];
  std::snprintf(buf, sizeof buf, "[size %d align %d dim %d]", t->ftSize, t->ftAlign, t->ftDim);
  s += buf;
  if (t->name) s += std::string(" name ") + t->name;
  if (t->ftClass) s += std::string(" class ") + t->ftClass->name;
  // The depth limit of 3 ends the walk for unnamed types that nest deeply; record members print
  // "..." at the same limit.
  if (t->ftElementType && depth < 3) s += " of " + typeText(t->ftElementType, depth + 1);
  if (t->ftType == T_Struct && t->ftMemberList) {
    s += " {";
    // For a record ftDim is the number of members, not an array dimension.
    for (int i = 0; i < t->ftDim; i++) {
      std::snprintf(buf, sizeof buf, "%s%s@%d:", i ? " " : "", t->ftMemberList[i].name, t->ftMemberList[i].offset);
      s += buf;
      s += depth < 3 ? typeText(t->ftMemberList[i].type, depth + 1) : "...";
    }
    s += "}";
  }
  if (t->ftAttr) {
    s += " attrs";
    // Attribute lists end with a null pointer, so no count is stored; attrList in the reader
    // allocates the extra slot.
    for (QbxAttribute** a = t->ftAttr; *a; a++) s += std::string(" ") + (*a)->name->chars + "=" + (*a)->value->chars;
  }
  return s;
}

void function(std::string& out, QbxFunction* f) {
  FunctionI* b = f->functionI;
  // The temporary string made for the signature lives until the whole add call is done, so its
  // c_str() may be passed here.
  add(out, "  function %s (%d,%d)%s%s%s", f->name, f->nPar, f->nRet, (f->flags & QBX_FUNC_STATIC) ? " static" : "",
      (f->flags2 & QBX_FUNC2_AMBIGUOUS) ? " ambiguous" : "", f->signature ? (" text " + std::string(f->signature)).c_str() : "");
  // A function without p-code has no flags, frame or tables to show, so its line ends here, with
  // "native" when a C handler is set.
  if (!b) {
    out += f->functionC ? " native\n" : "\n";
    return;
  }
  add(out, "%s%s%s code %d frame %d\n", (b->flags & QBX_FUNCI_PRIVATE) ? " private" : "", (b->flags & QBX_FUNCI_REPORT) ? " report" : "",
      (b->flags & QBX_FUNCI_DIALOG) ? " dialog" : "", b->fuSize, b->frameSize);
  if (b->fuSize > 0) {
    out += "    bytes";
    for (int i = 0; i < b->fuSize; i++) add(out, " %02x", b->fuStart[i]);
    out += "\n";
  }
  for (int i = 0; i < b->localC; i++) {
    add(out, "    local %s@%d %s%s", b->localVarTypes[i].name, b->localVarTypes[i].offset, typeText(b->localVarTypes[i].type, 1).c_str(),
        b->localIsRef[i] ? " ref" : "");
    // Two numbers per local, at 2*i and 2*i+1. The table exists once one local carries a pair, and
    // the other locals then print 0 0.
    if (b->localPairs) add(out, " pair %u %u", b->localPairs[2 * i], b->localPairs[2 * i + 1]);
    out += "\n";
  }
  // The count is 0 when there is no line table, so its first byte is read only when the table
  // exists.
  if (int n = functionI_getDebC(b)) {
    add(out, "    lines(%s)", b->lineNumberTable[0] == 8 ? "wide" : "short");
    for (int i = 0; i < n; i++) add(out, " %d:%d", functionI_getDebL(b, i), functionI_getDebP(b, i));
    out += "\n";
  }
  for (int i = 0; i < b->exceptionC; i++)
    add(out, "    exception ip %d class %u action %u arg %d\n", b->exceptions[i].ip, b->exceptions[i].exceptionClass,
        b->exceptions[i].action, b->exceptions[i].arg);
  if (b->typeC) {
    out += "    types";
    for (int i = 0; i < b->typeC; i++) out += " " + typeText(b->typeV[i], 1);
    out += "\n";
  }
  if (b->attrs) {
    out += "    attrs";
    for (QbxAttribute** a = b->attrs; *a; a++) out += std::string(" ") + (*a)->name->chars + "=" + (*a)->value->chars;
    out += "\n";
  }
  // Printed when not 0, so a stored 0 and an absent entry look alike.
  if (b->sub14) add(out, "    value %u\n", b->sub14);
}

}  // namespace

// The caller owns the returned text, which comes from myMalloc.
char* vm_dumpModule(Module* m) {
  std::string out;
  add(out, "module %s%s%s%s\n", m->name->chars, (m->flags & QBX_MODULE_LISTED) ? " listed" : "",
      (m->flags & QBX_MODULE_IMPORTS_PENDING) ? " imports-pending" : "", (m->flags & QBX_MODULE_LINKED) ? " linked" : "");
  if (m->buildNo) add(out, "  buildNo %s\n", m->buildNo);
  if (m->buildDate) add(out, "  buildDate %s\n", m->buildDate);
  if (m->buildSource) add(out, "  buildSource %s\n", m->buildSource);
  for (int i = 0; i < m->moduleRefC; i++) add(out, "  moduleref %d %c %s\n", i, m->moduleRefs[i].kind, m->moduleRefs[i].name);
  for (int i = 0; i < m->attrC; i++) add(out, "  attribute %s=%s\n", m->attrV[i]->name->chars, m->attrV[i]->value->chars);
  for (int i = 0; i < m->coC; i++) {
    Field* c = &m->constants[i];
    if (c->type->ftType == T_String) {
      MyString* s = *static_cast<MyString**>(c->data);
      // The flag tells the language's NULL from a string that is merely empty, which prints as "".
      if (s->flags & MYSTR_QBXNULL)
        add(out, "  constant %d STRING NULL\n", i);
      else
        add(out, "  constant %d STRING \"%s\"\n", i, s->chars);
    } else if (c->type->ftType == T_int) {
      add(out, "  constant %d INTEGER %d\n", i, *static_cast<int32_t*>(c->data));
    } else {
      // Constants of other types, such as decimals, show their type but not their value.
      add(out, "  constant %d %s\n", i, typeText(c->type).c_str());
    }
  }
  for (int i = 0; i < m->_typeC; i++) add(out, "  type %d %s\n", i, typeText(m->_typeV[i]).c_str());
  for (int i = 0; i < m->globalsUsedC; i++) {
    GlobalVar* g = m->globalsUsed[i];
    add(out, "  global %s %s%s%s%s\n", g->name, typeText(g->var.type, 1).c_str(), g->constText ? " text \"" : "",
        g->constText ? g->constText : "", g->constText ? "\"" : "");
  }
  for (int i = 0; i < m->variableC; i++) {
    ModuleVar* v = &m->variables[i];
    // The offset within the module's storage is printed, not the address, which would differ from
    // run to run. A module read outside execute mode has no storage and prints -1.
    long off = v->var.data && m->variableStorage ? static_cast<char*>(v->var.data) - static_cast<char*>(m->variableStorage) : -1;
    add(out, "  modvar %s %s offset %ld flags %u\n", v->name, typeText(v->var.type, 1).c_str(), off, v->flags);
  }
  for (int i = 0; i < m->methodRefC; i++) {
    MethodRef* r = &m->methodRefs[i];
    add(out, "  methodref %d %s (%d,%d) flags %u%s%s%s%s%s\n", i, r->name, r->nPar, r->nRet, r->flags, r->module ? " module " : "",
        r->module ? r->module->name : "", r->signature ? " sig " : "", r->signature ? r->signature : "",
        r->interfaceType ? " interface" : "");
  }
  for (int i = 0; i < m->fieldRefC; i++) add(out, "  fieldref %d %s module %s\n", i, m->fieldRefs[i].name, m->fieldRefs[i].module->name);
  for (int i = 0; i < m->javaFieldRefC; i++)
    add(out, "  javafieldref %d %s %s flags %u module %s\n", i, m->javaFieldRefs[i].name, m->javaFieldRefs[i].signature,
        m->javaFieldRefs[i].flags, m->javaFieldRefs[i].module->name);
  // Functions in file order (the module list holds the newest first).
  std::string fns;
  for (QbxFunction* f = m->functions; f; f = f->next) {
    std::string one;
    function(one, f);
    if (f == m->initializer) one = "  initializer:\n" + one;
    // Putting each text in front reverses the list: functions met as c, b, a come out as a, b, c.
    fns = one + fns;
  }
  out += fns;
  add(out, "  codeSize %d\n", m->codeSize);
  char* text = static_cast<char*>(myMalloc(out.size() + 1));
  std::memcpy(text, out.c_str(), out.size() + 1);
  return text;
}
