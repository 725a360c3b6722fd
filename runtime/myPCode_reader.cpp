// Module file reader: maps a .42m/.42r file and registers its modules.
// The whole image is proved sound by the checker first, so decoding below
// reads the mapped bytes directly and a bad file registers nothing.
//
// Names, code and texts stay in the mapping (mappings live as long as the
// process); only the record tables are allocated. A module's initializer runs
// in execute mode before the read returns and may itself load modules, so all
// reader state lives in the Reader of each call.
#include "myPCode_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "myDecimal.h"
#include "myField.h"
#include "myLocalStr.h"
#include "myJava.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myNumConv.h"
#include "myPCode_check.h"
#include "myString.h"
#include "myos.h"

// Turns a mapped module file into the tables of a Module. vm_loadPCode maps and checks the file,
// then reads its top-level records; readModule handles each module's sub-records by tag, and the
// read functions each take exactly their own bytes from the shared cursor. Later records refer by
// index to types, attributes, constants and module references read earlier, so record order
// matters. This pointer to the interpreter must be set before a module with an initializer is
// loaded in execute mode. Index entries and storage of globals outlive a read and are dropped by
// vm_readerCleanup.
int (*vm_interprete)(QbxFunction* f, int argc) = nullptr;

namespace {

constexpr int kPtr = static_cast<int>(sizeof(void*));

// Storage alignment by type code. Pointer-holding types take the pointer's
// alignment and 8-byte numbers their natural one, so every value is aligned
// for direct access.
int alignOf(uint32_t code) {
  switch (code) {
    case T_Char: case T_Varchar: case T_boolean: case T_tinyint: return 1;
    case T_Datetime: case T_Interval: case T_short: case T_decimal: case T_money: return 2;
    case T_int: case T_Date: case T_float: return 4;
    case T_double: case T_bigint: return 8;
    default: return kPtr;
  }
}

int scalarSize(uint32_t code) {
  switch (code) {
    case T_short: return 2;
    case T_int: case T_Date: case T_float: return 4;
    case T_double: case T_bigint: return 8;
    case T_boolean: case T_tinyint: return 1;
    default: return kPtr;  // STRING, BYTE, TEXT
  }
}

// A cursor over the checked image. The reads have no bounds tests, so each caller must take fields
// in file order and step over those it does not use; one missed word would shift everything after
// it.
struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  const char* path;
  // Bit 0 marks the modules of this file as listed.
  int listed;

  uint8_t u8() { return *p++; }
  uint8_t peek() const { return *p; }
  uint16_t u16() {
    // Low byte first: the bytes 34 12 give 0x1234.
    uint16_t v = static_cast<uint16_t>(p[0] | p[1] << 8);
    p += 2;
    return v;
  }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  uint32_t u32() {
    // The top byte is widened to unsigned before the shift, since a set high bit would not fit an
    // int.
    uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    p += 4;
    return v;
  }
  // The stored length counts the closing null byte, so the pointer into the mapping serves as a C
  // string without a copy: "main" has length 5.
  const char* str() {
    uint16_t len = u16();
    const char* s = reinterpret_cast<const char*>(p);
    p += len;
    return s;
  }
  void skip(size_t n) { p += n; }
};

bool execMode() { return vm_program.flags & QBX_PROG_EXECUTE; }

// A size that a crafted file could push past what one variable may hold.
[[noreturn]] void tooLarge(const Reader& r) { msgError1(-6204, r.path); }

// Callers add and multiply in 64 bits and pass the result here: 65535 elements of 40000 bytes make
// 2621400000, above the 2147483647 limit, and end with -6204.
int32_t checkedSize(const Reader& r, int64_t size) {
  if (size > INT32_MAX) tooLarge(r);
  return static_cast<int32_t>(size);
}

// Null when there are no attributes, else a list with one zeroed slot more than the count, which
// marks its end.
QbxAttribute** attrList(Reader& r, Module* m) {
  uint16_t c = r.u16();
  if (c == 0) return nullptr;
  auto** list = static_cast<QbxAttribute**>(myMallocZero((c + 1) * sizeof(QbxAttribute*)));
  for (uint16_t k = 0; k < c; k++) list[k] = m->attrV[r.u16()];
  return list;
}

// The Java array class named after its element type.
FieldType* javaArrayType(Reader& r, FieldType* elem) {
  // An INTEGER element gives "java:[I". Element types without a Java form, and objects without a
  // class, end with the error for a bad file.
  std::string name = "java:[";
  switch (elem->ftType) {
    case T_Char: name += 'C'; break;
    case T_short: name += 'S'; break;
    case T_int: name += 'I'; break;
    case T_float: name += 'F'; break;
    case T_double: name += 'D'; break;
    case T_boolean: name += 'Z'; break;
    case T_tinyint: name += 'B'; break;
    case T_bigint: name += 'J'; break;
    case T_ObjectP:
      if (!elem->ftClass) tooLarge(r);
      name += std::string("L") + elem->ftClass->name + ";";
      break;
    default:
      tooLarge(r);
  }
  return vm_typeForClassName(name.c_str());
}

// Reads one entry of the type table. Element and member types are indexes into the part already
// read. Flag 0x08 makes a clone and 0x04 an alias of an earlier type; otherwise 0x01 says that a
// name comes first, and 0x02 is passed on to getNamedType.
FieldType* readType(Reader& r, Module* m) {
  uint8_t flags = r.u8();
  FieldType** tv = m->_typeV;
  if (flags & 0x08) {
    // Read in its own statement: C++ does not fix the order of call arguments, and attrList also
    // moves the cursor.
    FieldType* base = tv[r.u16()];
    return getClonedType(base, attrList(r, m));
  }
  if (flags & 0x04) {
    const char* name = r.str();
    FieldType* base = tv[r.u16()];
    return getAliasFor(name, base, attrList(r, m));
  }
  const char* name = (flags & 0x01) ? r.str() : nullptr;
  FieldType x{};
  FieldType* classType = nullptr;  // the object type of a class entry
  x.ftType = r.u8();
  switch (x.ftType) {
    case T_Char: case T_Varchar: {
      int n = r.u16();
      int lc = QBX_LOGICAL_CHARS > 0 ? QBX_LOGICAL_CHARS : 1;
      // One character may take lc bytes, and the last byte is for the terminator: n = 11 with lc =
      // 4 gives 10 * 4 + 1 = 41.
      x.ftSize = checkedSize(r, static_cast<int64_t>(n - 1) * lc + 1);
      break;
    }
    case T_Datetime: case T_Interval:
      x.ftSize = 24;
      x.ftDim = r.u16();
      break;
    case T_decimal:
      x.ftSize = 22;
      x.ftDim = r.u16();
      break;
    case T_money: {
      int w = r.u16();
      // The high byte is kept and the low one replaced: 0x10ff becomes 0x1002.
      if ((w & 0xff) == 0xff) w = (w & 0xff00) | 2;  // floating MONEY keeps 2 decimals
      x.ftSize = 22;
      x.ftDim = w;
      break;
    }
    case T_Struct: {
      uint16_t c = r.u16();
      auto* members = static_cast<FieldMember*>(myMallocZero((c ? c : 1) * sizeof(FieldMember)));
      int64_t off = kPtr;  // the record's weak-reference slot comes first
      int align = kPtr;
      for (uint16_t k = 0; k < c; k++) {
        FieldType* t = tv[r.u16()];
        members[k].name = const_cast<char*>(r.str());
        members[k].type = t;
        // An alignment of 0 would divide by zero in the next line.
        if (t->ftAlign <= 0) msgError(-6205);
        // Rounds up to the member's alignment. With 8-byte pointers a SMALLINT lands at 8, an
        // INTEGER after it moves from 10 to 12, and the record ends at 16.
        off = (off + t->ftAlign - 1) / t->ftAlign * t->ftAlign;
        members[k].offset = checkedSize(r, off);
        off += t->ftSize;
        align = std::max(align, static_cast<int>(t->ftAlign));
      }
      x.ftDim = c;
      x.ftMemberList = members;
      x.ftAlign = align;
      // The size is rounded to the record's alignment, so that in an array the following elements
      // are aligned too.
      x.ftSize = checkedSize(r, (off + align - 1) / align * align);
      break;
    }
    case T_DArray: {
      uint16_t dim = r.u16();
      FieldType* e = tv[r.u16()];
      x.ftElementType = e;
      // Dimension 0 is a dynamic array, whose variable holds one pointer. Any other dimension
      // makes it a static array with its elements in place.
      if (dim == 0) {
        x.ftSize = kPtr;
      } else {
        x.ftType = T_Array;
        x.ftDim = dim;
        x.ftSize = checkedSize(r, static_cast<int64_t>(dim) * e->ftSize);
        x.ftAlign = e->ftAlign;
      }
      break;
    }
    case T_ObjectP: {
      classType = vm_typeForClassName(r.str());
      x.ftType = classType->ftType;  // base.Byte and base.Text name BYTE and TEXT
      x.ftSize = classType->ftSize;
      x.ftAlign = classType->ftAlign;
      x.ftClass = classType->ftClass;
      x.ftElementType = classType->ftElementType;
      break;
    }
    case T_Function: {
      auto* d = static_cast<FunctionDescr*>(myMallocZero(sizeof(FunctionDescr)));
      d->name = r.str();
      d->word1 = r.u16();
      d->word2 = r.u16();
      d->paramC = r.u16();
      d->params = static_cast<FieldType**>(myMallocZero((d->paramC + 1) * sizeof(FieldType*)));
      // Parameter and result arrays have one slot more than their count, which stays null.
      for (int k = 0; k < d->paramC; k++) d->params[k] = tv[r.u16()];
      d->returnC = r.u16();
      d->results = static_cast<FieldType**>(myMallocZero((d->returnC + 1) * sizeof(FieldType*)));
      for (int k = 0; k < d->returnC; k++) d->results[k] = tv[r.u16()];
      x.ftSize = kPtr;
      x.ftX = d;
      break;
    }
    case T_Array: {  // a Java array in a module
      r.u16();       // dimension, always 0
      FieldType* e = tv[r.u16()];
      FieldType* t = javaArrayType(r, e);
      if ((vm_program.flags & QBX_PROG_IMPORTLIST) && name) {
        FieldType y = *t;
        // The copy gets its own attributes and must not keep the chain and compatibility links of
        // the type it was copied from.
        y.ftNext = nullptr;
        y.ftAttr = attrList(r, m);
        y.compatipleWith = nullptr;
        return getNamedType(name, &y, 0);
      }
      r.skip(2);
      return t;
    }
    case T_Dictionary:
      x.ftElementType = tv[r.u16()];
      x.ftSize = kPtr;
      break;
    case T_Interface: {
      uint16_t c = r.u16();
      auto* ms = static_cast<InterfaceMethod*>(myMallocZero((c ? c : 1) * sizeof(InterfaceMethod)));
      for (uint16_t k = 0; k < c; k++) {
        ms[k].name = r.str();
        ms[k].signature = r.str();
      }
      x.ftDim = c;
      x.ftX = ms;
      x.ftSize = kPtr;
      break;
    }
    case T_Reference:
      x.ftElementType = tv[r.u16()];
      x.ftSize = kPtr;
      break;
    default:  // the scalar codes the checker admits
      // The word is not used but must be read, or the attribute list would start at the wrong
      // place.
      r.u16();
      x.ftSize = scalarSize(x.ftType);
      break;
  }
  // Records, static arrays and classes have set their alignment already; the others take the one
  // of their type code.
  if (!x.ftAlign) x.ftAlign = alignOf(x.ftType);
  x.ftAttr = attrList(r, m);
  // A class type with neither name nor attributes needs no copy. The test comes after attrList,
  // since the attribute count must be read in any case.
  if (classType && !name && !x.ftAttr) return classType;
  return name ? getNamedType(name, &x, flags & 0x02) : getUniqueType(&x);
}

void readConstants(Reader& r, Module* m) {
  uint16_t c = r.u16();
  m->coC = c;
  m->constants = static_cast<Field*>(myMallocZero((c ? c : 1) * sizeof(Field)));
  m->constantTexts = static_cast<char**>(myMallocZero((c ? c : 1) * sizeof(char*)));
  for (uint16_t k = 0; k < c; k++) {
    uint8_t kind = r.u8();
    const char* text = r.str();
    // The texts stay reachable by constant index until the module is read, because variableText
    // looks up the text of constant globals here.
    m->constantTexts[k] = const_cast<char*>(text);
    Field* f = &m->constants[k];
    switch (kind) {
      case 0: case 3: {
        // An empty STRING constant is the language's NULL; a localized one
        // holds its translation, or the key itself.
        const char* value = kind == 3 ? kvf_getValue(text, text) : text;
        // Only kind 0 turns an empty text into NULL; a localized string with an empty key stays an
        // ordinary string.
        MyString* s = (kind == 0 && *text == '\0') ? mystr_createQbxNull() : mystr_createConst(value);
        f->data = myMallocZero(sizeof(MyString*));
        s_ass(static_cast<MyString**>(f->data), s);
        f->type = vm_constStringType();
        break;
      }
      case 1: {
        int32_t v = std::atoi(text);
        f->data = myMalloc(sizeof v);
        std::memcpy(f->data, &v, sizeof v);
        f->type = vm_constIntType();
        break;
      }
      case 2: {
        f->data = myMallocZero(sizeof(dec_t));
        int word = strToDecimalT(text, static_cast<dec_t*>(f->data));
        FieldType x{};
        x.ftType = T_decimal;
        x.ftSize = 22;
        // A result of 0 or less is no usable size word, so a fixed one is used instead.
        x.ftDim = word > 0 ? word : 0x10FF;
        x.ftAlign = alignOf(T_decimal);
        f->type = getUniqueType(&x);
        break;
      }
    }
  }
}

// Variable attributes: kind textKind carries a constant index (globals);
// other kinds are skipped by their length.
const char* variableText(Reader& r, Module* m, int textKind) {
  // Returns null when no attribute of the wanted kind is present. readModuleVars passes -1 and
  // drops the result, as it just needs to get past the list.
  const char* text = nullptr;
  uint16_t c = r.u16();
  for (uint16_t k = 0; k < c; k++) {
    int16_t kind = r.i16();
    uint32_t len = r.u32();
    if (kind == textKind) {
      // Reads two bytes whatever len says, so an attribute of this kind must have length 2.
      text = m->constantTexts[r.u16()];
    } else {
      r.skip(len);
    }
  }
  return text;
}

// Storage of the globals this reader created (native globals keep their own):
// released at the library clean-up.
std::vector<Field> g_globalStorage;

void* newStorage(FieldType* t) {
  // At least one byte is allocated, so that a type of size 0 still gets an address of its own.
  void* data = myMallocZero(t->ftSize > 0 ? static_cast<size_t>(t->ftSize) : 1);
  Field f{data, t};
  field_init_zero(&f);
  return data;
}

const char* moduleDeclaring(GlobalVar* g) {
  // Used for the type conflict message. It names the first module in the list that uses the
  // global, which need not be the one that created it.
  for (Module* m = vm_program.modules; m; m = m->next)
    for (int32_t i = 0; i < m->globalsUsedC; i++)
      if (m->globalsUsed[i] == g) return m->name->chars;
  return "<unknown>";
}

void readGlobals(Reader& r, Module* m) {
  uint16_t c = r.u16();
  m->globalsUsed = static_cast<GlobalVar**>(myMallocZero((c ? c : 1) * sizeof(GlobalVar*)));
  bool listing = vm_program.flags & QBX_PROG_IMPORTLIST;
  for (uint16_t k = 0; k < c; k++) {
    const char* name = r.str();
    FieldType* type = m->_typeV[r.u16()];
    const char* text = variableText(r, m, 1);
    // An import listing does not look for an existing global, so modules that disagree can still
    // be listed.
    GlobalVar* g = listing ? nullptr : vm_lookupGlobal(name);
    if (!g) {
      // The first module to name a global creates it, and later ones share it after the checks
      // below. Outside execute mode it has a type but no storage.
      g = vm_createGlobal(name, type, execMode() ? newStorage(type) : nullptr);
      if (g->var.data) g_globalStorage.push_back(g->var);
      g->constText = text;
    } else {
      if (!typeEquals(g->var.type, type, 0, 0)) msgError3(-1337, name, moduleDeclaring(g), m->name->chars);
      // The two negations compare presence: the constant text must be given by both modules or by
      // neither, and the next line then requires equal texts.
      if (!g->constText != !text) msgError1(-6217, name);
      if (text && std::strcmp(text, g->constText) != 0) msgError1(-6216, name);
    }
    m->globalsUsed[k] = g;
    // Raised entry by entry, so moduleDeclaring sees just the filled part when a later global
    // fails.
    m->globalsUsedC = k + 1;
  }
}

void readModuleVars(Reader& r, Module* m) {
  uint16_t c = r.u16();
  m->variables = static_cast<ModuleVar*>(myMallocZero((c ? c : 1) * sizeof(ModuleVar)));
  // Offsets are kept aside because the block can be allocated only when its total size is known.
  std::vector<int64_t> offsets(c);
  int64_t off = 0;
  for (uint16_t k = 0; k < c; k++) {
    ModuleVar* v = &m->variables[k];
    v->name = r.str();
    v->var.type = m->_typeV[r.u16()];
    uint16_t flags = r.u16();
    v->flags = static_cast<uint8_t>(((flags & 0x0002) ? QBX_MODVAR_PRIVATE : 0) | ((flags & 0x0010) ? QBX_MODVAR_KEPT : 0) |
                                    ((flags & 0x0100) ? QBX_MODVAR_TYPE : 0));
    variableText(r, m, -1);
    int a = v->var.type->ftAlign;
    if (a <= 0) msgError(-6205);
    // Rounds up to the variable's alignment: after one CHAR(1) of 2 bytes, an INTEGER goes to 4.
    off = (off + a - 1) / a * a;
    offsets[k] = off;
    off += v->var.type->ftSize;
    checkedSize(r, off);
  }
  m->variableC = c;
  // Without execute mode the variables keep a null data pointer; the dump then prints offset -1.
  if (!execMode()) return;
  // One block holds all variables of the module. They are set to their start values after data
  // points into it.
  m->variableStorage = myMallocZero(off > 0 ? static_cast<size_t>(off) : 1);
  for (uint16_t k = 0; k < c; k++) {
    Field* f = &m->variables[k].var;
    f->data = static_cast<char*>(m->variableStorage) + offsets[k];
    field_init_zero(f);
  }
}

void readMethodRefs(Reader& r, Module* m) {
  uint16_t c = r.u16();
  m->methodRefs = static_cast<MethodRef*>(myMallocZero((c ? c : 1) * sizeof(MethodRef)));
  for (uint16_t k = 0; k < c; k++) {
    MethodRef* ref = &m->methodRefs[k];
    int16_t flags = r.i16();
    int16_t target = r.i16();
    ref->flags = static_cast<uint8_t>(((flags & 0x1) ? QBX_METHODREF_STATIC : 0) | ((flags & 0x4) ? QBX_METHODREF_INTERFACE : 0) |
                                      ((flags & 0x8) ? QBX_METHODREF_JAVA : 0));
    // The target index has two meanings: a type for an interface call, otherwise a module
    // reference. A negative one names no module, and the function is then looked up program-wide.
    if (flags & 0x4)
      ref->interfaceType = m->_typeV[target];
    else if (target >= 0)
      ref->module = &m->moduleRefs[target];
    ref->name = r.str();
    const char* sig = r.str();
    // An empty signature is stored as null, which is what users of the field test for.
    ref->signature = *sig ? sig : nullptr;
    ref->nPar = r.i16();
    ref->nRet = r.i16();
  }
  m->methodRefC = c;
}

// Returns an owned copy, unlike names, which stay in the mapping. That is why readModule frees the
// old value before it stores a new one.
char* buildText(Reader& r) {
  uint16_t len = r.u16();
  const char* s = reinterpret_cast<const char*>(r.p);
  r.skip(len);
  return len ? myStrdup(s) : nullptr;
}

void addMethod(Reader& r, QbxFunction* f) {
  // A method's first local is its receiver, a reference whose element type is the record that gets
  // the method.
  FieldType* target = f->functionI->localVarTypes[0].type->ftElementType;
  auto* rm = static_cast<RecordMethods*>(target ? target->ftX : nullptr);
  if (!rm || target->ftType != T_Struct) msgError1(-6204, r.path);  // a record without a method table
  if (rm->count == rm->capacity) {
    // Grows 4, 8, 16 and so on, so adding many methods seldom moves the table.
    rm->capacity = rm->capacity ? rm->capacity * 2 : 4;
    rm->methods = static_cast<QbxFunction**>(myRealloc(rm->methods, rm->capacity * sizeof(QbxFunction*)));
  }
  rm->methods[rm->count++] = f;
}

// Collects the function's parts by tag until tag 6. The function is created and made known to
// others after that, when its code, locals and counts are complete.
void readFunction(Reader& r, Module* m, bool isReport) {
  const char* name = r.str();
  uint16_t flags = 0;
  // The flags word is optional and announced by a 10; without it the flags are 0 and the byte seen
  // belongs to the loop below.
  if (r.peek() == 10) {
    r.skip(1);
    flags = r.u16();
  }
  FunctionI* b = vm_createFunctionI();
  int16_t nPar = 0, nRet = 0;
  const char* text = nullptr;
  for (;;) {
    uint8_t tag = r.u8();
    if (tag == 6) break;
    switch (tag) {
      case 0: nPar = r.i16(); break;
      case 1: nRet = r.i16(); break;
      case 2: case 7: {
        // Tag 7 is the wide form of tag 2, with a 32-bit length for larger functions.
        uint32_t len = tag == 2 ? r.u16() : r.u32();
        // The code runs from the mapping itself and is not copied.
        b->fuStart = r.p;
        b->fuSize = static_cast<int32_t>(len);
        m->codeSize += static_cast<int32_t>(len);
        r.skip(len);
        break;
      }
      case 3: {
        uint16_t c = r.u16();
        b->localC = c;
        b->localVarTypes = static_cast<LocalVarType*>(myMallocZero((c ? c : 1) * sizeof(LocalVarType)));
        b->localIsRef = static_cast<uint8_t*>(myMallocZero(c ? c : 1));
        // Locals are laid out like module variables, with offsets relative to the start of the
        // frame.
        int64_t off = 0;
        for (uint16_t k = 0; k < c; k++) {
          LocalVarType* l = &b->localVarTypes[k];
          l->name = r.str();
          l->type = m->_typeV[r.u16()];
          // Lets users of the table tell references from values without looking at the type.
          b->localIsRef[k] = l->type->ftType == T_Reference;
          uint16_t ac = r.u16();
          for (uint16_t a = 0; a < ac; a++) {
            int16_t kind = r.i16();
            uint32_t len = r.u32();
            if (kind == 2) {  // the checker proved len == 4
              // Allocated when the first pair turns up, with two numbers for every local, so
              // locals without a pair read as 0 0.
              if (!b->localPairs) b->localPairs = static_cast<uint16_t*>(myMallocZero(2 * (c ? c : 1) * sizeof(uint16_t)));
              b->localPairs[2 * k] = r.u16();
              b->localPairs[2 * k + 1] = r.u16();
            } else {
              r.skip(len);
            }
          }
          int al = l->type->ftAlign;
          if (al <= 0) msgError(-6205);
          off = (off + al - 1) / al * al;
          l->offset = checkedSize(r, off);
          off += l->type->ftSize;
        }
        b->frameSize = checkedSize(r, off);
        break;
      }
      case 4: case 8: {
        b->lineNumberTable = r.p - 1;  // the tag byte tells the entry form
        uint16_t c = r.u16();
        // An entry is a 16-bit line and a code offset of 16 bits (tag 4) or 32 bits (tag 8).
        r.skip(static_cast<size_t>(c) * (tag == 4 ? 4 : 6));
        break;
      }
      case 5: case 9: {
        uint16_t c = r.u16();
        b->exceptionC = c;
        b->exceptions = static_cast<QbxExceptionRow*>(myMallocZero((c ? c : 1) * sizeof(QbxExceptionRow)));
        for (uint16_t k = 0; k < c; k++) {
          QbxExceptionRow* row = &b->exceptions[k];
          // The wide form, tag 9, has 32-bit fields for the code position and the argument; class
          // and action are one byte in both.
          row->ip = tag == 5 ? r.u16() : static_cast<int32_t>(r.u32());
          row->exceptionClass = r.u8();
          row->action = r.u8();
          row->arg = tag == 5 ? r.u16() : static_cast<int32_t>(r.u32());
        }
        break;
      }
      case 11: text = r.str(); break;
      case 12: {
        uint16_t c = r.u16();
        b->typeC = c;
        // A repeated record replaces the earlier list, so that one is freed first.
        myFree(b->typeV);
        b->typeV = static_cast<FieldType**>(myMallocZero((c ? c : 1) * sizeof(FieldType*)));
        for (uint16_t k = 0; k < c; k++) b->typeV[k] = m->_typeV[r.u16()];
        break;
      }
      case 13: {
        uint16_t c = r.u16();
        myFree(b->attrs);
        b->attrs = static_cast<QbxAttribute**>(myMallocZero((c + 1) * sizeof(QbxAttribute*)));
        for (uint16_t k = 0; k < c; k++) b->attrs[k] = m->attrV[r.u16()];
        break;
      }
      case 14: b->sub14 = r.u16(); break;
      default: break;
    }
  }
  b->flags = static_cast<uint8_t>(((flags & 0x0002) ? QBX_FUNCI_PRIVATE : 0) | (isReport ? QBX_FUNCI_REPORT : 0) |
                                  ((flags & 0x0200) ? QBX_FUNCI_DIALOG : 0));
  QbxFunction* f = vm_createFunction(m, name, nPar, nRet);
  f->functionI = b;
  f->signature = text;
  if (std::strcmp(name, "<initializer>") == 0) {
    // The initializer is kept on the module and not entered program-wide, so other modules cannot
    // find it by name there.
    m->initializer = f;
  } else if (!std::strchr(name, '.')) {
    f->flags |= QBX_FUNC_STATIC;
    // Private functions stay reachable through a lookup in their module only.
    if (!(b->flags & QBX_FUNCI_PRIVATE)) vm_enterFunction(f);
  } else {
    // A dot in the name marks a method, which goes to its record type instead of the program-wide
    // table.
    addMethod(r, f);
  }
}

// Coverage: a source line per code byte and a counter pair per source line.
void buildCoverage(Module* m) {
  int maxLine = 0;
  for (QbxFunction* f = m->functions; f; f = f->next) {
    FunctionI* b = f->functionI;
    if (f == m->initializer || !b || !b->lineNumberTable) continue;
    int n = functionI_getDebC(b);
    b->coverage = static_cast<uint16_t*>(myMallocZero((b->fuSize > 0 ? b->fuSize : 1) * sizeof(uint16_t)));
    b->firstLine = static_cast<uint16_t>(functionI_getDebL(b, 0));
    maxLine = std::max(maxLine, static_cast<int>(b->firstLine));
    // Entry 0 has given firstLine above, and the last entry is left out.
    for (int i = 1; i < n - 1; i++) {
      int off = functionI_getDebP(b, i);
      if (off >= b->fuSize) continue;  // a closing entry at the code length
      b->coverage[off] = static_cast<uint16_t>(functionI_getDebL(b, i));
      maxLine = std::max(maxLine, functionI_getDebL(b, i));
    }
  }
  // One more than the highest line, so a line number is a direct index.
  m->covC = maxLine + 1;
  m->cov = static_cast<int32_t(*)[2]>(myMalloc(static_cast<size_t>(m->covC) * sizeof(int32_t[2])));
  // -1 marks a line without code. Lines that have code are set to 0 below, which keeps "not run"
  // apart from "nothing to run".
  for (int i = 0; i < m->covC; i++) m->cov[i][0] = m->cov[i][1] = -1;
  for (QbxFunction* f = m->functions; f; f = f->next) {
    FunctionI* b = f->functionI;
    if (!b || !b->coverage) continue;
    m->cov[b->firstLine][0] = m->cov[b->firstLine][1] = 0;
    // Most code bytes start no line and hold 0; they are passed over.
    for (int32_t i = 0; i < b->fuSize; i++)
      if (int l = b->coverage[i]) m->cov[l][0] = m->cov[l][1] = 0;
  }
}

Module* readModule(Reader& r) {
  const char* name = r.str();
  // Module names are unique in the program, so loading a second one with the same name is an error
  // and not a replacement.
  if (vm_moduleByName(name)) msgError1(-6208, name);
  Module* m = vm_createModule(name);
  m->flags |= QBX_MODULE_IMPORTS_PENDING | ((r.listed & 1) ? QBX_MODULE_LISTED : 0);
  // Saved because the initializer may load modules, which would set vm_loadingModule to their own.
  Module* outer = vm_loadingModule;
  vm_loadingModule = m;
  for (;;) {
    uint8_t tag = r.u8();
    if (tag == 14) break;
    switch (tag) {
      case 0: readConstants(r, m); break;
      case 1: {
        uint16_t c = r.u16();
        m->_typeV = static_cast<FieldType**>(myMallocZero((c ? c : 1) * sizeof(FieldType*)));
        for (uint16_t k = 0; k < c; k++) {
          // The count grows with each entry, since an entry may refer to the ones before it.
          m->_typeV[k] = readType(r, m);
          m->_typeC = k + 1;
        }
        break;
      }
      case 2: readGlobals(r, m); break;
      case 3: readModuleVars(r, m); break;
      case 4: readMethodRefs(r, m); break;
      case 5: case 11: readFunction(r, m, tag == 11); break;
      case 6: myFree(m->buildNo); m->buildNo = buildText(r); break;
      case 7: myFree(m->buildDate); m->buildDate = buildText(r); break;
      case 8: myFree(m->buildSource); m->buildSource = buildText(r); break;
      case 9: {
        uint16_t c = r.u16();
        // Extensions are loaded in the middle of the read, so their functions and globals exist
        // before the records that follow.
        for (uint16_t k = 0; k < c; k++) vm_loadExtension(r.str());
        break;
      }
      case 10: {
        uint16_t c = r.u16();
        m->attrV = static_cast<QbxAttribute**>(myMallocZero((c ? c : 1) * sizeof(QbxAttribute*)));
        for (uint16_t k = 0; k < c; k++) {
          MyString* an = mystr_createConst(r.str());
          MyString* av = mystr_createConst(r.str());
          // Types, locals and functions refer to attributes by index, so this table has to come
          // before them.
          m->attrV[k] = vm_getAttribute(an, av);
        }
        m->attrC = c;
        break;
      }
      case 12: {
        uint16_t c = r.u16();
        m->fieldRefs = static_cast<FieldRef*>(myMallocZero((c ? c : 1) * sizeof(FieldRef)));
        for (uint16_t k = 0; k < c; k++) {
          // A pointer into the reference table, so record 17 must have been read. Resolving the
          // module once then serves all references that share it.
          m->fieldRefs[k].module = &m->moduleRefs[r.i16()];
          m->fieldRefs[k].name = r.str();
        }
        m->fieldRefC = c;
        break;
      }
      case 13: {
        uint16_t c = r.u16();
        m->javaFieldRefs = static_cast<JavaFieldRef*>(myMallocZero((c ? c : 1) * sizeof(JavaFieldRef)));
        for (uint16_t k = 0; k < c; k++) {
          JavaFieldRef* j = &m->javaFieldRefs[k];
          j->module = &m->moduleRefs[r.i16()];
          j->name = r.str();
          j->signature = r.str();
          j->flags = static_cast<uint8_t>(r.u16() & 1);
        }
        m->javaFieldRefC = c;
        break;
      }
      case 16: r.skip(r.u16()); break;
      case 17: {
        uint16_t c = r.u16();
        m->moduleRefs = static_cast<ModuleRef*>(myMallocZero((c ? c : 1) * sizeof(ModuleRef)));
        for (uint16_t k = 0; k < c; k++) {
          m->moduleRefs[k].kind = static_cast<char>(r.u8());
          m->moduleRefs[k].name = r.str();
        }
        m->moduleRefC = c;
        break;
      }
      default: break;  // 15 and 18-255: the tag alone
    }
  }
  if (execMode() && m->initializer) {
    // Runs when all tables are filled, since the initializer may use any of them.
    if (!vm_interprete) msgInternalError("myPCode", __LINE__, "%s", "vm_interprete != NULL");
    vm_interprete(m->initializer, 0);
  }
  // Frees the array alone; the texts are part of the mapping, and globals go on using them.
  myFree(m->constantTexts);
  m->constantTexts = nullptr;
  // Needs the complete function list and the initializer, which it leaves out.
  if (vm_program.flags & QBX_PROG_COVERAGE) buildCoverage(m);
  struct stat st;
  if (myos_stat(r.path, &st) == 0) m->mtime = st.st_mtime;
  if (vm_program.flags & QBX_PROG_COVERAGE) {
    char full[4096];
    m->fullPath = myStrdup(myos_fullpath(full, r.path, sizeof full) ? full : r.path);
  }
  // An outer load that is still running gets its module back as the current one.
  vm_loadingModule = outer;
  return m;
}

bool g_haveIndex = false;
std::vector<ExternFunction*> g_indexEntries;  // in file order, for vm_loadLibraries

void readIndex(Reader& r, uint32_t count) {
  g_haveIndex = true;
  for (uint32_t k = 0; k < count; k++) {
    const char* fn = r.str();
    const char* mod = r.str();
    int16_t nPar = r.i16();
    int16_t nRet = r.i16();
    // A name already indexed is not added to the list either, so vm_loadLibraries visits each
    // function once.
    if (!vm_lookupExternFunction(fn)) g_indexEntries.push_back(vm_addExternFunction(mod, fn, nPar, nRet));  // the first entry wins
  }
}

// A file the checker refused: the error's own text, then a line naming the
// file, where in it and what is wrong, so the user can tell a truncated copy
// from a file that is no module at all.
[[noreturn]] void refuseFile(const char* path, const PCodeCheck& check) {
  char where[512];
  std::snprintf(where, sizeof where, "\nFile '%s', offset %zu: %s.", path, check.offset, check.detail);
  if (check.function[0]) {
    // A fault inside a function's code: the module, the function and the
    // instruction's code offset.
    char fault[300];
    std::snprintf(fault, sizeof fault, "%s (function %s, code offset %ld)", check.module, check.function,
                  check.codeOffset);
    msgError2(check.code, fault, where);
  }
  // The message argument is nothing, the module's name or the file path, as the checker asks.
  msgError2(check.code, check.noArgument ? nullptr : check.argIsModule ? check.module : path, where);
}

}  // namespace

Module* vm_loadPCode(const char* path, int listed) {
  // Set before anything is registered, so the clean-up knows about whatever this load creates.
  vm_extensionCleanup = vm_moduleLayerCleanup;
  int32_t size = 0;
  const uint8_t* data = static_cast<const uint8_t*>(myos_mmap(path, &size));
  if (!data) msgSysError(-4448, path);
  PCodeCheck check;
  // Must pass before a Reader is made, as its reads rely on these checks alone.
  if (vm_checkPCode(data, static_cast<size_t>(size), vm_program.flags & QBX_PROG_IMPORTLIST, &check) != 0)
    refuseFile(path, check);
  // Starts behind the four bytes "JJJJ" at the head of the file.
  Reader r{data + 4, data + size, path, listed};
  Module* last = nullptr;
  // A file may hold several modules and an index in a row. The last module read is returned, or
  // null if there was none.
  while (r.p < r.end) {
    switch (r.u8()) {
      case 0: r.skip(2); break;
      case 1: last = readModule(r); break;
      // The two index records differ in the width of their count, 16 or 32 bits.
      case 2: readIndex(r, r.u16()); break;
      case 3: readIndex(r, r.u32()); break;
      default: r.skip(3); break;  // the rest of a further "JJJJ"
    }
  }
  return last;
}

// Light listing of the 4GL modules a module refers to, without loading it.
char** vm_readModuleRefs(const char* path) {
  FILE* f = myos_fopen(path, "rb");
  if (!f) msgSysError(-4448, path);
  std::string data;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  std::fclose(f);
  size_t p = 0;
  // The checker is not used here, so each read first tests what is left. As p does not pass the
  // end, the subtraction cannot wrap.
  auto need = [&](size_t k) {
    if (data.size() - p < k) msgError1(-6204, path);
  };
  auto u8 = [&]() {
    need(1);
    return static_cast<uint8_t>(data[p++]);
  };
  auto u16 = [&]() {
    need(2);
    unsigned v = static_cast<uint8_t>(data[p]) | static_cast<uint8_t>(data[p + 1]) << 8;
    p += 2;
    return v;
  };
  auto str = [&]() {
    unsigned len = u16();
    need(len);
    // The length includes the closing null byte, which is left out of the string; length 0 gives
    // an empty one.
    std::string s(data, p, len ? len - 1 : 0);
    p += len;
    return s;
  };
  if (data.size() < 4 || data.compare(0, 4, "JJJJ") != 0) msgError1(-6202, path);
  p = 4;
  if (u8() != 0) msgInternalError("myPCode", __LINE__, "%s", "tag == 0");
  if (u16() != 31) msgError1(-6201, path);
  if (u8() != 1) msgInternalError("myPCode", __LINE__, "%s", "tag == 1");
  str();
  while (p < data.size()) {
    uint8_t tag = u8();
    // These records carry a 16-bit length and can be stepped over. Any other record ahead of the
    // references, apart from the extension list, is an internal error.
    if (tag == 6 || tag == 8 || tag == 16) {
      unsigned len = u16();
      need(len);
      p += len;
    } else if (tag == 9) {
      unsigned c = u16();
      for (unsigned k = 0; k < c; k++) str();
    } else if (tag == 17) {
      unsigned c = u16();
      std::vector<std::string> names;
      for (unsigned k = 0; k < c; k++) {
        uint8_t kind = u8();
        std::string s = str();
        // Kind 'f' marks the 4GL modules; other kinds are read to move on but not listed.
        if (kind == 'f') names.push_back(s);
      }
      // The extra null pointer ends the list. The caller owns both the list and its strings.
      char** list = static_cast<char**>(myMallocZero((names.size() + 1) * sizeof(char*)));
      for (size_t k = 0; k < names.size(); k++) list[k] = myStrdup(names[k].c_str());
      return list;
    } else if (tag == 14) {
      return nullptr;  // a module without references
    } else {
      msgInternalError("myPCode", __LINE__, "unexpected sub-record %u before the module references", tag);
    }
  }
  return nullptr;
}

int vm_haveFunctionIndex(void) { return g_haveIndex; }

int vm_indexEntryCount(void) { return static_cast<int>(g_indexEntries.size()); }
ExternFunction* vm_indexEntry(int i) { return g_indexEntries[static_cast<size_t>(i)]; }

// Runs at clean-up step 4, after the finish functions, which may still use globals. Entries of
// native globals are not in this list and keep their storage.
void vm_readerCleanup(void) {
  g_haveIndex = false;
  g_indexEntries.clear();
  for (Field& f : g_globalStorage) {
    // What the value holds is freed before the memory it lies in.
    field_auto_free(&f);
    myFree(f.data);
  }
  g_globalStorage.clear();
}

int functionI_getDebC(FunctionI* f) {
  // The table starts with its tag byte, then a 16-bit count, then the entries. A null function or
  // a function without a table counts as 0 entries.
  const uint8_t* t = f ? f->lineNumberTable : nullptr;
  return t ? (t[1] | t[2] << 8) : 0;
}

int functionI_getDebL(FunctionI* f, int i) {
  const uint8_t* t = f->lineNumberTable;
  // Entry 2 starts at 3 + 2 * 4 = 11 in the short form and at 3 + 2 * 6 = 15 in the wide one. The
  // caller must keep i below functionI_getDebC.
  const uint8_t* e = t + 3 + static_cast<size_t>(i) * (t[0] == 8 ? 6 : 4);
  return e[0] | e[1] << 8;
}

int functionI_getDebP(FunctionI* f, int i) {
  const uint8_t* t = f->lineNumberTable;
  // Lines take 16 bits in both forms; just the code offset behind them grows to 32 bits in the
  // wide one.
  if (t[0] == 8) {
    const uint8_t* e = t + 3 + static_cast<size_t>(i) * 6;
    return static_cast<int>(e[2] | e[3] << 8 | e[4] << 16 | static_cast<uint32_t>(e[5]) << 24);
  }
  const uint8_t* e = t + 3 + static_cast<size_t>(i) * 4;
  return e[2] | e[3] << 8;
}
