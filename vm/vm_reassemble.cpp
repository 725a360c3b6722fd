// Readable module dump (qbxrun -r) and code and type size statistics
// (qbxrun -s) of a loaded module or program, on standard output.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "myConv.h"
#include "myLog.h"
#include "myPCode_reader.h"
#include "myString.h"
#include "vm.h"
#include "vm_opcodes.h"
#include "vm_pending.h"

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // The result is cut at 4095 characters. Text that may be longer has to be joined as strings
  // outside this function.
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// The program's modules in load order (the program keeps the newest first).
std::vector<Module*> modulesInOrder() {
  std::vector<Module*> ms;
  for (Module* m = vm_program.modules; m; m = m->next) ms.insert(ms.begin(), m);
  return ms;
}

// A module's functions in file order (the module keeps the newest first).
std::vector<QbxFunction*> functionsInOrder(Module* m) {
  std::vector<QbxFunction*> fs;
  for (QbxFunction* f = m->functions; f; f = f->next) fs.insert(fs.begin(), f);
  return fs;
}

// Compares pointers, not contents: two equal types at different addresses have different indexes.
// The result is -1 when the type is not in this module's table, which the dump prints as it is.
int typeIndex(Module* m, FieldType* t) {
  for (int i = 0; i < m->_typeC; i++)
    if (m->_typeV[i] == t) return i;
  return -1;
}

// Each reference level adds a star before the type it leads to. A name is preferred to the clone
// origin, and the plain type name is the last resort. A null type gives an empty text, or just the
// stars, so callers need not test for it.
std::string description(Module* m, FieldType* t) {
  std::string s;
  while (t && t->ftType == T_Reference) {
    s += "*";
    t = t->ftElementType;
  }
  if (!t) return s;
  if (t->name)
    s += format("typeName:%s (%s)", t->name, fieldtypeName(t));
  else if (t->cloneOf)
    s += format("cloneOf:%d (%s)", typeIndex(m, t->cloneOf), fieldtypeName(t));
  else
    s += fieldtypeName(t);
  return s;
}

void typeLine(Module* m, const char* label, FieldType* t) {
  std::printf("\t%s", label);
  std::printf("\t%d", typeIndex(m, t));
  std::printf("\t%s\n", description(m, t).c_str());
}

// The array ends with a null pointer. The first entry opens the bracket and later ones start with
// a comma, giving for example [ a = "1", b ]. An empty list prints nothing, not even a line end.
void attributeList(QbxAttribute** attrs) {
  if (!attrs || !*attrs) return;
  std::printf("\t\t");
  for (QbxAttribute** a = attrs; *a; a++) {
    char c = a == attrs ? '[' : ',';
    const char* name = (*a)->name ? (*a)->name->chars : "";
    if ((*a)->value)
      std::printf("%c %s = \"%s\"", c, name, (*a)->value->chars);
    else
      std::printf("%c %s", c, name);
  }
  std::printf(" ]\n");
}

void typeEntry(Module* m, int i, FieldType* t) {
  std::printf("\t%d", i);
  std::printf("\t%s", fieldtypeName(t));
  std::printf("\tsize:%d", t->ftSize);
  if (t->name) std::printf("\ttypeName:%s", t->name);
  if (t->cloneOf) std::printf("\tcloneOf:%d", typeIndex(m, t->cloneOf));
  std::printf("\n");
  attributeList(t->ftAttr);
  // What ftX points to depends on ftType: a FunctionDescr for functions, RecordMethods for
  // records, an array of InterfaceMethod for interfaces. Each cast must therefore stay behind the
  // test of its type.
  if (t->ftType == T_Function && t->ftX) {
    auto* d = static_cast<FunctionDescr*>(t->ftX);
    for (int k = 0; k < d->paramC; k++) {
      std::printf("\t");
      typeLine(m, format("paramType[%d]", k).c_str(), d->params[k]);
    }
    for (int k = 0; k < d->returnC; k++) {
      std::printf("\t");
      typeLine(m, format("returnType[%d]", k).c_str(), d->results[k]);
    }
  }
  if (t->ftType == T_Struct) {
    for (int k = 0; t->ftMemberList && k < t->ftDim; k++) {
      FieldMember* mem = &t->ftMemberList[k];
      typeLine(m, mem->name ? mem->name : "", mem->type);
      if (mem->type) attributeList(mem->type->ftAttr);
    }
    if (auto* rm = static_cast<RecordMethods*>(t->ftX))
      for (int k = 0; k < rm->count; k++)
        std::printf("\t\t%s%s\n", rm->methods[k]->name, rm->methods[k]->signature ? rm->methods[k]->signature : "");
  }
  if (t->ftType == T_Interface && t->ftX) {
    auto* im = static_cast<InterfaceMethod*>(t->ftX);
    // For an interface, ftDim is the number of methods, whereas for a record it is the number of
    // members.
    for (int k = 0; k < t->ftDim; k++) std::printf("\t\t%s%s\n", im[k].name, im[k].signature ? im[k].signature : "");
  }
  if (t->ftElementType) {
    std::printf("\t");
    typeLine(m, "elementType", t->ftElementType);
    attributeList(t->ftElementType->ftAttr);
  }
}

std::string valueText(Field* v) {
  char buf[4096];
  buf[0] = '\0';
  return field_to_a(v, buf, sizeof buf);
}

// An interface name takes precedence over a module name. The star marks a reference that names
// neither.
const char* refQualifier(const MethodRef* r) {
  if (r->interfaceType && r->interfaceType->name) return r->interfaceType->name;
  if (r->module && r->module->name) return r->module->name;
  return "*";
}

std::string sourceLine(Module* m, int line) {
  // Line n is at index n, from 1.
  if (!m->sourceLines || line < 1 || line > m->sourceLineC || !m->sourceLines[line]) return "";
  // Line ends are removed because callers print their own. This covers both "\n" and "\r\n".
  std::string s = m->sourceLines[line];
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// One decoded instruction.
struct Insn {
  // Counted from the start of the function's code; the same number forms the label l_N of a jump
  // target.
  int offset;
  // Includes the opcode byte, so offset plus size is where the next instruction starts.
  int size;
  uint8_t op;
  int a = 0, b = 0;        // operands as the format gives them
  int target = -1;         // jump target
};

int s8(const uint8_t* p) { return (int8_t)p[0]; }
int u16(const uint8_t* p) { return p[0] | (p[1] << 8); }
int s16(const uint8_t* p) { return (int16_t)u16(p); }
int u24(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
// Flipping the sign bit and subtracting its weight extends 24 bits to a full int. The bytes FE FF
// FF give 0xFFFFFE, then 0x7FFFFE after the flip, and -2 after the subtraction.
int s24(const uint8_t* p) { return (u24(p) ^ 0x800000) - 0x800000; }

// Decodes the code of b; prints the error and ends the process on an opcode
// outside the table or a jump leaving the code.
std::vector<Insn> decode(const FunctionI* b, std::vector<bool>& targets) {
  std::vector<Insn> out;
  const uint8_t* code = b->fuStart;
  int n = b->fuSize;
  // Clears all marks of an earlier use, so marks from other sources must be added after decoding.
  targets.assign((size_t)n + 1, false);
  for (int pc = 0; pc < n;) {
    Insn in{pc, 1, code[pc]};
    if (in.op >= VM_OP_COUNT) {
      std::fflush(stdout);
      std::fprintf(stderr, "unkown opcode %2.2x\n", in.op);
      std::exit(1);
    }
    int fmt = vm_opcodes[in.op].format;
    int size = 1 + vm_formatSize[fmt];
    // The length is read only if its two bytes lie within the code. Otherwise the size stays 3 and
    // the test below ends the run.
    if (fmt == VM_FMT_DATA && pc + 3 <= n) size += u16(code + pc + 1);
    // Must come before the operands are read, since the switch below fetches them without further
    // tests. Standard output is flushed first so that the listing so far appears ahead of the
    // error.
    if (pc + size > n) {
      std::fflush(stdout);
      std::fprintf(stderr, "Error: the instruction at %d runs past the end of the code\n", pc);
      std::exit(1);
    }
    const uint8_t* p = code + pc + 1;
    switch (fmt) {
      case 1: in.a = p[0]; break;
      case 2: in.a = u16(p); break;
      case 3: in.a = u24(p); break;
      case 4: in.a = s8(p); break;
      case 5: in.a = s16(p); break;
      case 6: in.a = s24(p); break;
      // Both halves are read unsigned because this format also serves thru, callRep and
      // callNative. For jpe the second half is a signed offset and is converted below.
      case 7: in.a = u16(p); in.b = u16(p + 2); break;
      case 8: in.a = s16(p); in.b = s24(p + 2); break;
      case 9: in.a = u16(p); break;
      default: break;
    }
    in.size = size;
    int next = pc + size;
    // These jumps carry their offset in the first operand. The two jpe forms, 40 and 55, compare
    // with a value in the first operand and keep the offset in the second.
    bool mainJump = (in.op >= 30 && in.op <= 39) || (in.op >= 50 && in.op <= 54);
    bool secondJump = in.op == 40 || in.op == 55;
    if (mainJump || secondJump) {
      int offset = mainJump ? in.a : (in.op == 40 ? (int16_t)in.b : in.b);
      // Offsets count from the end of the instruction. A two-byte goto at 10 with offset -4 has
      // next = 12 and so leads to 8.
      in.target = next + offset;
      // A target equal to n is refused too: it would point just behind the last instruction, where
      // there is nothing to label.
      if (in.target < 0 || in.target >= n) {
        std::fflush(stdout);
        std::fprintf(stderr, mainJump ? "Error building JT:%8.8x\n" : "Error building JT2:%8.8x\n",
                     (unsigned)in.target);
        std::exit(1);
      }
      targets[(size_t)in.target] = true;
    }
    out.push_back(in);
    pc = next;
  }
  return out;
}

// Turns operand numbers into names where the module's tables allow it. An index beyond its table,
// or an entry without a name, is printed as the bare number, so the listing goes on.
std::string operandText(Module* m, const FunctionI* b, const Insn& in) {
  auto methodRef = [&](int i) -> const MethodRef* { return i < m->methodRefC ? &m->methodRefs[i] : nullptr; };
  switch (in.op) {
    case 1: case 2:
      return in.a < b->localC && b->localVarTypes[in.a].name ? b->localVarTypes[in.a].name : format("%d", in.a);
    case 3: case 4:
      return in.a < m->variableC && m->variables[in.a].name ? m->variables[in.a].name : format("%d", in.a);
    case 5: case 6:
      return in.a < m->globalsUsedC && m->globalsUsed[in.a] ? m->globalsUsed[in.a]->name : format("%d", in.a);
    case 7: case 8:
      return in.a < m->coC ? format("`%s'", valueText(&m->constants[in.a]).c_str()) : format("%d", in.a);
    case 9:
      return format("%d", in.a);
    case 13: case 14:
      return format("(%d)", in.a);
    case 19: case 20: case 21: case 22: case 23: case 24: case 72: case 73: {
      const MethodRef* r = methodRef(in.a);
      if (!r) return format("%d", in.a);
      return format("%s.%s%s", refQualifier(r), r->name, r->signature ? r->signature : "") + format("(%d)", r->nPar);
    }
    case 25: case 56: {
      // The number in brackets is the instruction's own second operand, not the parameter count
      // stored in the reference as in the calls above.
      const MethodRef* r = methodRef(in.a);
      if (!r) return format("%4.4d %4.4d", in.a, in.b);
      return format("%s.%s(%d)", refQualifier(r), r->name, in.b);
    }
    case 26:
      return in.a < VM_OPERATOR_COUNT ? format("%s(%d)", vm_operators[in.a].name, vm_operators[in.a].operands)
                                      : format("%2.2d", in.a);
    case 40: case 55:
      return format("%d l_%d:", in.a, in.target);
    case 59: case 60:
      if (in.a < m->fieldRefC)
        return format("%s.%s", m->fieldRefs[in.a].module ? m->fieldRefs[in.a].module->name : "",
                      m->fieldRefs[in.a].name);
      return format("%d", in.a);
    case 61: case 62: case 63: case 64: case 65: case 66: case 67: case 68:
      if (in.a < m->javaFieldRefC)
        return format("%s.%s", m->javaFieldRefs[in.a].module ? m->javaFieldRefs[in.a].module->name : "",
                      m->javaFieldRefs[in.a].name);
      return format("%d", in.a);
    default:
      break;
  }
  // Reached by the jumps without a compare value; jpe was handled above, where its value is
  // printed too. All other instructions keep target at -1 and go on to the plain numbers.
  if (in.target >= 0) return format("l_%d", in.target);
  switch (vm_opcodes[in.op].format) {
    case 1: case 4: return format("%2.2d", in.a);
    case 2: case 5: return format("%4.4d", in.a);
    case 3: case 6: return format("%6.6d", in.a);
    case 7: return format("%4.4d %4.4d", in.a, in.b);
    case 9: {
      // The data begins after the opcode byte and the two length bytes. decode() has already
      // checked that all of it lies within the code.
      const uint8_t* p = b->fuStart + in.offset + 3;
      return std::string(reinterpret_cast<const char*>(p), (size_t)in.a);
    }
    default: return "";
  }
}

void functionListing(Module* m, QbxFunction* f) {
  FunctionI* b = f->functionI;
  const char* mod = m->name ? m->name->chars : "";
  if (!b->fuStart || b->fuSize <= 0) {
    std::printf("Function %s.%s - not implemented.\n", mod, f->name);
    return;
  }
  std::printf("Function %s.%s%s (%d,%d)\n", mod, f->name, f->signature ? f->signature : "", f->nPar, f->nRet);
  std::fflush(stdout);
  attributeList(b->attrs);
  // Entry 0 of the line table is printed here, ahead of the tables. The later entries appear in
  // the listing, before the instruction at their offset.
  int lines = b->lineNumberTable ? functionI_getDebC(b) : 0;
  if (lines > 0) {
    int l = functionI_getDebL(b, 0);
    std::printf("line %d:%s\n", l, sourceLine(m, l).c_str());
  }

  std::vector<bool> targets;
  std::printf("  -ExceptionTable: %d\n", b->exceptionC);
  for (int i = 0; i < b->exceptionC; i++) {
    const QbxExceptionRow& e = b->exceptions[i];
    std::printf("\tip from:%4.4d cl:%d arg:%d ", e.ip, e.exceptionClass, e.arg);
    // The action decides what arg means: for 2 it is an index into the method references, for 3 an
    // offset in this function's code. Actions 1 and 4 make no use of it in the dump.
    switch (e.action) {
      case 1: std::printf("STOP\n"); break;
      case 2: {
        const MethodRef* r = e.arg >= 0 && e.arg < m->methodRefC ? &m->methodRefs[e.arg] : nullptr;
        std::printf("CALL %s.%s\n", r ? refQualifier(r) : "*", r ? r->name : "?");
        break;
      }
      case 3: std::printf("GOTO l_%d\n", e.arg); break;
      case 4: std::printf("RAISE\n"); break;
      default: std::printf("default\n");
    }
  }
  if (b->localC) {
    std::printf("Local variables:\n");
    for (int i = 0; i < b->localC; i++) {
      const LocalVarType& l = b->localVarTypes[i];
      const char* name = l.name ? l.name : "";
      // localPairs holds two numbers for each variable, at 2 * i and 2 * i + 1. They are shown
      // only when the first is not zero; otherwise the row has the usual type layout.
      if (b->localPairs && b->localPairs[2 * i]) {
        std::printf("\t%s:%d:%d", name, b->localPairs[2 * i], b->localPairs[2 * i + 1]);
        std::printf("\t%d", typeIndex(m, l.type));
        std::printf("\t%s\n", description(m, l.type).c_str());
      } else {
        typeLine(m, name, l.type);
      }
    }
  }

  std::vector<Insn> code = decode(b, targets);
  // Handlers that jump also need a label at their destination. This has to follow decode(), which
  // resets the marks, and the range test keeps a bad offset from writing outside the vector.
  for (int i = 0; i < b->exceptionC; i++)
    if (b->exceptions[i].action == 3 && b->exceptions[i].arg >= 0 && b->exceptions[i].arg < b->fuSize)
      targets[(size_t)b->exceptions[i].arg] = true;
  for (const Insn& in : code) {
    // The whole table is searched for each instruction, so several source lines that start at the
    // same offset are all printed, in table order.
    for (int k = 1; k < lines; k++)
      if (functionI_getDebP(b, k) == in.offset) {
        int l = functionI_getDebL(b, k);
        std::printf("line %d:%s\n", l, sourceLine(m, l).c_str());
      }
    // Both forms are seven characters wide for offsets up to 9999, which keeps the mnemonics in
    // one column with or without a label.
    std::string text = targets[(size_t)in.offset] ? format("l_%-4d ", in.offset) : format("%7s", "");
    text += format("%-10s", vm_opcodes[in.op].name);
    text += operandText(m, b, in);
    // The readable part is padded to 60 columns so that the raw bytes line up behind it.
    std::printf("%-60s", text.c_str());
    for (int k = 0; k < in.size; k++) std::printf(" %2.2x", b->fuStart[in.offset + k]);
    std::printf("\n");
  }
}

// Prints the tables before the code because the listings refer to them by index. The build number
// is printed without a null test: vm_reassemble skips modules that have none.
void reassembleModule(Module* m) {
  std::printf("Module %s\n", m->name->chars);
  if (m->buildDate) std::printf("\tbuildDate=%s\n", m->buildDate);
  std::printf("\tbuildNo=%s\n", m->buildNo);
  if (m->buildSource) std::printf("\tbuildSource=%s\n", m->buildSource);

  std::printf("Number of types:\t%d\n", m->_typeC);
  for (int i = 0; i < m->_typeC; i++) typeEntry(m, i, m->_typeV[i]);

  std::printf("Number of constants:\t%d\n", m->coC);
  for (int i = 0; i < m->coC; i++)
    std::printf("\t%d\t%s\t`%s'\n", i, fieldtypeName(m->constants[i].type), valueText(&m->constants[i]).c_str());

  if (m->globalsUsedC) {
    std::printf("Global variables:\n");
    for (int i = 0; i < m->globalsUsedC; i++) typeLine(m, m->globalsUsed[i]->name, m->globalsUsed[i]->var.type);
  }
  std::printf("Module variables/types:\n");
  for (int i = 0; i < m->variableC; i++) {
    ModuleVar* v = &m->variables[i];
    std::printf("\t%s", (v->flags & QBX_MODVAR_PRIVATE) ? "PRIVATE" : "PUBLIC");
    std::printf(" %s", (v->flags & QBX_MODVAR_TYPE) ? "TYPE" : "DEFINE");
    typeLine(m, v->name ? v->name : "", v->var.type);
  }

  std::printf("Number of method-references:\t%d\n", m->methodRefC);
  for (int i = 0; i < m->methodRefC; i++) {
    const MethodRef* r = &m->methodRefs[i];
    std::printf("\t%s.%s%s\tp:%d\tr:%d\n", refQualifier(r), r->name, r->signature ? r->signature : "", r->nPar,
                r->nRet);
  }
  std::printf("Number of field-references:\t%d\n", m->fieldRefC);
  for (int i = 0; i < m->fieldRefC; i++)
    std::printf("\t%s.%s\t\n", m->fieldRefs[i].module ? m->fieldRefs[i].module->name : "", m->fieldRefs[i].name);
  std::printf("Number of java-field-references:\t%d\n", m->javaFieldRefC);
  for (int i = 0; i < m->javaFieldRefC; i++) {
    const JavaFieldRef& r = m->javaFieldRefs[i];
    std::printf("\t%s.%s %s\t\n", r.module ? r.module->name : "", r.name, r.signature ? r.signature : "");
  }
  // Functions implemented in Java or C have no p-code and are passed over.
  for (QbxFunction* f : functionsInOrder(m))
    if (f->functionI) functionListing(m, f);
}

std::vector<GlobalVar*> globalsInOrder() {
  std::vector<GlobalVar*> gs;
  for (GlobalVar* g = vm_program.globals; g; g = g->next) gs.insert(gs.begin(), g);
  return gs;
}

// An estimate from fixed amounts, not from sizeof: 52 for each type and 12 more for each record
// member. A record with three members counts as 52 + 36 = 88.
long typeSize(Module* m) {
  long n = 0;
  for (int i = 0; i < m->_typeC; i++) {
    n += 52;
    if (m->_typeV[i]->ftType == T_Struct) n += 12L * m->_typeV[i]->ftDim;
  }
  return n;
}

}  // namespace

extern "C" void vm_reassemble(void*) {
  // Setting this environment variable to any value, even an empty one, leaves out the list of
  // globals.
  if (!std::getenv("QBXOMMITSIZE")) {
    std::printf("Globals\n");
    for (GlobalVar* g : globalsInOrder()) std::printf("\t%s\t%s\n", g->name, fieldtypeName(g->var.type));
  }
  for (Module* m : modulesInOrder()) {
    vm_openSource(m);
    if (!m->buildNo) continue;
    reassembleModule(m);
  }
  std::fflush(stdout);
}

extern "C" void vm_printModuleDump(const char* file) {
  void* loaded = vm_loadProgramFile(file);
  // A program file only names its modules: load each one it indexes.
  bool missing = false;
  if (vm_haveFunctionIndex())
    for (int i = 0; i < vm_indexEntryCount(); i++) {
      const char* name = vm_indexEntry(i)->moduleName;
      if (vm_importModule(name, nullptr)) continue;
      // Reports a module once for a run of neighbouring entries, as programFile() writes a
      // module's functions together. The first failure skips the comparison, so i - 1 is used only
      // when an earlier entry exists.
      if (!missing || std::strcmp(name, vm_indexEntry(i - 1)->moduleName) != 0)
        std::fprintf(stderr, "ERROR: can not load module %s\n", name);
      missing = true;
    }
  vm_reassemble(loaded);
  // The modules that could be loaded are dumped first; only then does the exit status tell of the
  // missing ones.
  if (missing) std::exit(1);
}

extern "C" void vm_sizeStatistics(const char* file) {
  vm_loadProgramFile(file);
  qbxFunction_lookup("main");
  vm_loadDeep();
  long codeSum = 0, typeSum = 0;
  for (Module* m : modulesInOrder()) {
    // Modules without code are left out entirely, so their types do not enter the sums either.
    if (m->codeSize <= 0) continue;
    std::printf("== Module:  %s ==\n", m->name->chars);
    std::printf("%32s %8s\n", "function", "local");
    long code = 0;
    for (QbxFunction* f : functionsInOrder(m)) {
      if (!f->functionI) continue;
      std::printf("%32s %8d\n", f->name, f->functionI->frameSize);
      code += f->functionI->fuSize;
    }
    std::printf("\n");
    long types = typeSize(m);
    std::printf("%24s %8s %8s %8s %8s\n", "module", "global", "module", "code", "types");
    std::printf("%24s %8d %8d %8ld %8ld\n", m->name->chars, 0, 0, code, types);
    std::printf("\n");
    codeSum += code;
    typeSum += types;
  }
  long globalSum = 0;
  std::printf("== Program globals ==\n");
  std::printf("%32s %8s\n", "GLOBALS", "size");
  for (GlobalVar* g : globalsInOrder()) {
    // A global without a type counts as zero bytes but still gets its row.
    int size = g->var.type ? g->var.type->ftSize : 0;
    std::printf("%32s %8d\n", g->name, size);
    globalSum += size;
  }
  std::printf("\n");
  std::printf("%32s %8s\n", "TOTAL", "size");
  // The width 41 is the 32 of the name column, a space and the 8 of the size column, which puts
  // the sum under the sizes.
  std::printf("%41ld\n", globalSum);
  std::printf("\n");
  std::printf("== Program totals ==\n");
  std::printf("%24s %8s %8s %8s %8s\n", "name", "global", "module", "code", "types");
  std::printf("%24s %8ld %8d %8ld %8ld\n", file, globalSum, 0, codeSum, typeSum);
  std::printf("\n");
  std::printf("== Program types ==\n");
  long unique = vm_getUniqueTypesSize();
  std::printf("%14s %44s %8ld\n", "PROGRAM TYPES", "  (types)", typeSum);
  std::printf("- %12s %44s %8ld\n", "UNIQUE TYPES", "- (size)", unique);
  // The difference is the part of the type sizes that is repeated across modules: with 1000 in all
  // and 600 unique, it shows 400.
  std::printf("%59s %8ld\n", "=", typeSum - unique);
  std::fflush(stdout);
}
