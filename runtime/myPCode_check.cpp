// Module file checker: a side-effect-free pass over a module file.
// A module is untrusted input; the reader trusts an image only after this pass,
// so its own decoding can use plain reads of the mapped bytes.
//
// The pass follows the reader's record order exactly: an index must refer to
// an entry read before it (types to earlier types, globals to constants and
// types already read, method references to module references already read),
// because that is what the reader can resolve while it goes.
#include "myPCode_check.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "../vm/vm_opcodes.h"

namespace {

constexpr int kErrMagic = -6202;
constexpr int kErrVersion = -6201;
constexpr int kErrFormat = -6204;

// Type codes that appear in type entries (the value model's numbering).
enum : uint8_t {
  C_STRING = 0, C_CHAR = 2, C_DATETIME = 4, C_INTERVAL = 5, C_BYTE = 6, C_VARCHAR = 7, C_TEXT = 8,
  C_SMALLINT = 9, C_INTEGER = 10, C_DATE = 11, C_SMALLFLOAT = 12, C_FLOAT = 13, C_DECIMAL = 14,
  C_MONEY = 15, C_RECORD = 16, C_ARRAY = 17, C_OBJECT = 18, C_FUNCTION = 22, C_JAVAARRAY = 24,
  C_BOOLEAN = 25, C_TINYINT = 26, C_BIGINT = 27, C_DICTIONARY = 28, C_INTERFACE = 29, C_REFERENCE = 30,
};

// Method-reference flags (the u16 word of the reference row).
constexpr int16_t kRefInterface = 0x04;
constexpr int16_t kRefJava = 0x08;

// An exception row's condition byte selects a bit of a 32-bit mask (0 WARNING
// .. 3 ANY ERROR are the ones in use); its action is 0 CONTINUE .. 5 GOTO
// without error record.
constexpr uint8_t kLastCondition = 31;
constexpr uint8_t kLastAction = 5;
constexpr uint8_t kActionCall = 2, kActionGoto = 3, kActionJump = 5;

struct Fail {};  // unwinds the walk at the first fault

class Checker {
 public:
  Checker(const uint8_t* d, size_t n, bool importListing, PCodeCheck* r)
      : d_(d), n_(n), r_(r), importListing_(importListing) {}

  // Where each function's code lies in the file, as the walk finds them.
  std::vector<std::pair<size_t, size_t>>* spans = nullptr;
  // Where the tables code refers to lie (constants, types, method, field and
  // module references), for the table mutation of the code fuzz target.
  std::vector<std::pair<size_t, size_t>>* tables = nullptr;
  // Where each method reference's row starts (its flags word), for the same.
  std::vector<size_t>* refRows = nullptr;

  void file() {
    if (n_ < 4 || std::memcmp(d_, "JJJJ", 4) != 0) fail(kErrMagic, false, "magic missing");
    p_ = 4;
    bool content = false;  // a module or a function index was read
    while (p_ < n_) {
      size_t at = p_;
      uint8_t tag = u8();
      switch (tag) {
        case 0:
          // A module of another format version is read by no guess: the
          // message says which version it has and what to do about it.
          if (unsigned version = u16(); version != 31)
            fail(kErrVersion, false,
                 "the module has format version %u and this runtime reads version 31: compile it again for "
                 "this runtime",
                 version);
          break;
        case 1:
          module();
          content = true;
          break;
        case 2:
          index(u16());
          content = true;
          break;
        case 3:
          index(u32());
          content = true;
          break;
        case 74:
          p_ = at;
          if (n_ - p_ < 4 || std::memcmp(d_ + p_, "JJJJ", 4) != 0) fail(kErrMagic, false, "magic missing");
          p_ += 4;
          break;
        default:
          fail(kErrFormat, false, "unknown top-level tag %u", tag);
      }
    }
    // A module file holds a module, a program file a function index: a file
    // with neither was cut short, and would otherwise load as an empty module.
    if (!content) fail(kErrFormat, false, "the file ends before its module or function index");
  }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t p_ = 0;
  PCodeCheck* r_;
  bool importListing_;
  bool inModule_ = false;

  // Tables of the module being checked.
  std::vector<uint8_t> typeCode_;  // effective code per type entry
  std::vector<int> refTarget_;     // REFERENCE target per type entry (-1: none)
  std::vector<bool> named_;        // entry carries a name (clones and aliases need a named base)
  std::vector<int> leaves_;        // RECORD: values its expansion pushes; -1 for other types
  std::vector<uint16_t> globalTypes_, modVarTypes_;
  uint32_t constC_ = 0, attrC_ = 0, modRefC_ = 0, methodRefC_ = 0;
  uint32_t globalC_ = 0, modVarC_ = 0, fieldRefC_ = 0, javaFieldRefC_ = 0;
  struct MethodRefRow {
    int16_t flags, nPar, nRet;
  };
  std::vector<MethodRefRow> methodRefRows_;
  // What each module reference serves: a 4GL module (method and field
  // references) or a Java class (Java method and field references). One
  // reference serving both would bind a Java call to a 4GL module.
  enum : uint8_t { kServes4gl = 1, kServesJava = 2 };
  std::vector<uint8_t> modRefUse_;
  // A function's code, verified once the module's tables are all known.
  struct Body {
    const char* name;
    size_t codeAt;
    uint32_t codeLen;
    uint32_t localC;
    bool dynamicBase;  // report or dialog: the stack base is not the prologue's
    size_t excAt;
    uint8_t excTag;
    std::vector<uint16_t> localTypes;
    bool report;  // a REPORT body: the only code a report operation may run in
  };
  std::vector<Body> bodies_;
  uint32_t seen_ = 0;              // table sub-records already read (bit per tag)
  struct CallCheck {
    size_t at;
    int32_t arg;
  };
  std::vector<CallCheck> calls_;   // exception rows that name a method reference

  [[noreturn]] void fail(int code, bool namesModule, const char* fmt, ...) __attribute__((format(printf, 4, 5))) {
    r_->code = code;
    r_->argIsModule = namesModule;
    r_->offset = p_;
    if (code_) {
      std::snprintf(r_->function, sizeof r_->function, "%s", code_->name);
      r_->codeOffset = static_cast<long>(codeAt_);
    }
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(r_->detail, sizeof r_->detail, fmt, ap);
    va_end(ap);
    throw Fail{};
  }
  // A structural fault inside a module: the file is reported as malformed.
  [[noreturn]] void bad(const char* what) { fail(kErrFormat, false, "%s", what); }

  void need(size_t k) {
    if (n_ - p_ < k) fail(kErrFormat, inModule_, "record runs past the end of the file");
  }
  uint8_t u8() {
    need(1);
    return d_[p_++];
  }
  uint16_t u16() {
    need(2);
    uint16_t v = static_cast<uint16_t>(d_[p_] | d_[p_ + 1] << 8);
    p_ += 2;
    return v;
  }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  uint32_t u32() {
    need(4);
    uint32_t v = d_[p_] | d_[p_ + 1] << 8 | d_[p_ + 2] << 16 | static_cast<uint32_t>(d_[p_ + 3]) << 24;
    p_ += 4;
    return v;
  }
  void skip(size_t k) {
    need(k);
    p_ += k;
  }
  // str: u16 length counting a terminating NUL that must be there, since the
  // reader hands these texts out as C strings pointing into the file.
  const char* str() {
    uint16_t len = u16();
    if (len == 0) bad("text without its NUL");
    need(len);
    const char* s = reinterpret_cast<const char*>(d_ + p_);
    if (s[len - 1] != '\0') bad("text not NUL-terminated");
    p_ += len;
    return s;
  }
  void once(unsigned tag) {
    if (seen_ & (1u << tag)) bad("table sub-record repeated");
    seen_ |= 1u << tag;
  }
  void typeIndex(uint32_t i, size_t limit) {
    if (i >= limit) bad("type index out of range");
  }
  void attrList() {
    uint16_t c = u16();
    for (uint16_t k = 0; k < c; k++)
      if (u16() >= attrC_) bad("attribute index out of range");
  }

  void index(uint32_t count) {
    for (uint32_t k = 0; k < count; k++) {
      str();
      str();
      skip(4);
    }
  }

  void module() {
    const char* name = str();
    std::snprintf(r_->module, sizeof r_->module, "%s", name);
    inModule_ = true;
    typeCode_.clear();
    refTarget_.clear();
    named_.clear();
    leaves_.clear();
    globalTypes_.clear();
    modVarTypes_.clear();
    constC_ = attrC_ = modRefC_ = methodRefC_ = 0;
    globalC_ = modVarC_ = fieldRefC_ = javaFieldRefC_ = 0;
    methodRefRows_.clear();
    modRefUse_.clear();
    bodies_.clear();
    seen_ = 0;
    calls_.clear();
    for (;;) {
      uint8_t tag = u8();
      if (tag == 14) break;
      size_t tableAt = p_;
      switch (tag) {
        case 0: constants(); break;
        case 1: types(); break;
        case 2: variables(false); break;
        case 3: variables(true); break;
        case 4: methodRefs(); break;
        case 5: case 11: function(tag == 11); break;
        case 6: case 7: case 8: buildText(); break;
        case 9: {
          uint16_t c = u16();
          for (uint16_t k = 0; k < c; k++) extensionName(str());
          break;
        }
        case 10: {
          once(tag);
          attrC_ = u16();
          for (uint32_t k = 0; k < attrC_; k++) {
            str();
            str();
          }
          break;
        }
        case 12: case 13: {
          once(tag);
          uint16_t c = u16();
          for (uint16_t k = 0; k < c; k++) {
            int16_t m = i16();
            if (m < 0 || static_cast<uint32_t>(m) >= modRefC_) bad("module-reference index out of range");
            uint32_t k2 = tag == 12 ? fieldRefC_ : javaFieldRefC_;
            serve(static_cast<uint32_t>(m), tag == 13, tag == 12 ? "field reference" : "Java field reference", k2);
            (tag == 12 ? fieldRefC_ : javaFieldRefC_)++;
            str();
            if (tag == 13) {
              str();
              skip(2);
            }
          }
          break;
        }
        case 16:
          skip(u16());
          break;
        case 17: {
          once(tag);
          modRefC_ = u16();
          modRefUse_.assign(modRefC_, 0);
          for (uint32_t k = 0; k < modRefC_; k++) {
            u8();
            str();
          }
          break;
        }
        default:
          break;  // 15 and 18-255: the tag byte alone
      }
      if (tables && (tag <= 1 || tag == 4 || tag == 12 || tag == 13 || tag == 17))
        tables->emplace_back(tableAt, p_ - tableAt);
    }
    for (auto& c : calls_) {
      if (c.arg < 0 || static_cast<uint32_t>(c.arg) >= methodRefC_) {
        p_ = c.at;
        bad("exception CALL names no method reference");
      }
      if (methodRefRows_[c.arg].flags & (kRefInterface | kRefJava)) {
        p_ = c.at;
        bad("exception CALL names a Java or interface method");
      }
    }
    size_t end = p_;
    for (const Body& b : bodies_) verifyCode(b);
    p_ = end;
    inModule_ = false;
  }

  // C extensions are loaded by name from the search path: a name that could
  // reach outside it (a path) is refused.
  void extensionName(const char* s) {
    if (*s == '\0' || std::strchr(s, '/') || std::strchr(s, '\\') || std::strcmp(s, "..") == 0 ||
        std::strcmp(s, ".") == 0)
      bad("C extension name is not a plain name");
  }

  void buildText() {
    uint16_t len = u16();
    need(len);
    if (len > 0 && d_[p_ + len - 1] != 0) bad("build text not NUL-terminated");
    p_ += len;
  }

  void constants() {
    once(0);
    constC_ = u16();
    for (uint32_t k = 0; k < constC_; k++) {
      uint8_t kind = u8();
      const char* text = str();
      if (kind == 1 && !integerText(text)) bad("integer constant outside the INTEGER range");
      if (kind > 3) {
        r_->noArgument = 1;
        fail(kErrFormat, false, "unknown constant kind %u", kind);
      }
    }
  }

  // An INTEGER constant: an optional sign and decimal digits (blanks around
  // allowed) whose value an INTEGER holds; its NULL value is no constant.
  static bool integerText(const char* s) {
    while (*s == ' ' || *s == '\t') s++;
    const char* digits = s + (*s == '-' || *s == '+');
    if (*digits < '0' || *digits > '9') return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    while (*end == ' ' || *end == '\t') end++;
    return errno == 0 && *end == '\0' && v >= -2147483647LL && v <= 2147483647LL;
  }

  void types() {
    once(1);
    uint16_t c = u16();
    for (uint16_t k = 0; k < c; k++) typeEntry(k);
  }

  void typeEntry(size_t pos) {
    uint8_t flags = u8();
    uint8_t code;
    int ref = -1;
    bool named = true;
    int leaves = -1;
    if (flags & 0x08) {
      uint16_t base = u16();
      typeIndex(base, pos);
      if (!named_[base]) bad("clone of an unnamed type");
      attrList();
      code = typeCode_[base];
      ref = refTarget_[base];
      leaves = leaves_[base];
    } else if (flags & 0x04) {
      if (*str() == '\0') bad("empty alias name");
      uint16_t base = u16();
      typeIndex(base, pos);
      if (!named_[base]) bad("alias of an unnamed type");
      attrList();
      code = typeCode_[base];
      ref = refTarget_[base];
      leaves = leaves_[base];
    } else {
      named = flags & 0x01;
      if (named && *str() == '\0') bad("empty type name");
      code = u8();
      switch (code) {
        case C_RECORD: {
          uint16_t m = u16();
          leaves = 0;
          for (uint16_t k = 0; k < m; k++) {
            uint16_t t = u16();
            typeIndex(t, pos);
            leaves += leaves_[t] >= 0 ? leaves_[t] : 1;
            str();
          }
          break;
        }
        case C_ARRAY:
          u16();
          typeIndex(u16(), pos);
          break;
        case C_OBJECT:
          if (*str() == '\0') bad("empty class name");
          break;
        case C_FUNCTION: {
          str();
          skip(4);
          for (int list = 0; list < 2; list++) {
            uint16_t m = u16();
            for (uint16_t k = 0; k < m; k++) typeIndex(u16(), pos);
          }
          break;
        }
        case C_JAVAARRAY: {
          if (u16() != 0) bad("Java array with a dimension");
          uint16_t e = u16();
          typeIndex(e, pos);
          switch (typeCode_[e]) {
            case C_CHAR: case C_SMALLINT: case C_INTEGER: case C_SMALLFLOAT: case C_FLOAT:
            case C_BOOLEAN: case C_TINYINT: case C_BIGINT: case C_OBJECT: case C_JAVAARRAY:
              break;
            default:
              bad("Java array of an element type Java has no array of");
          }
          typeCode_.push_back(code);
          refTarget_.push_back(-1);
          named_.push_back(named);
          leaves_.push_back(-1);
          // Import listing reads a named entry's attribute list in place of
          // the two bytes every other mode skips.
          if (importListing_ && named)
            attrList();
          else
            skip(2);
          return;
        }
        case C_DICTIONARY:
          typeIndex(u16(), pos);
          break;
        case C_REFERENCE: {
          uint16_t t = u16();
          typeIndex(t, pos);
          ref = t;
          break;
        }
        case C_INTERFACE: {
          uint16_t m = u16();
          for (uint16_t k = 0; k < m; k++) {
            str();
            str();
          }
          break;
        }
        case C_STRING: case C_CHAR: case C_DATETIME: case C_INTERVAL: case C_BYTE: case C_VARCHAR:
        case C_TEXT: case C_SMALLINT: case C_INTEGER: case C_DATE: case C_SMALLFLOAT: case C_FLOAT:
        case C_DECIMAL: case C_MONEY: case C_BOOLEAN: case C_TINYINT: case C_BIGINT: {
          uint16_t w = u16();
          if ((code == C_CHAR || code == C_VARCHAR) && w == 0) bad("CHAR length word 0");
          break;
        }
        default:
          bad("unknown type code");
      }
      attrList();
    }
    typeCode_.push_back(code);
    refTarget_.push_back(ref);
    named_.push_back(named);
    leaves_.push_back(leaves);
  }

  void variableAttrs(int pairKind, int textKind) {
    uint16_t c = u16();
    for (uint16_t k = 0; k < c; k++) {
      int16_t kind = i16();
      uint32_t len = u32();
      if (len > 0x7fffffff) bad("negative attribute length");
      if (kind == textKind) {
        if (len != 2) bad("constant-text attribute whose length is not 2");
        if (u16() >= constC_) bad("constant index out of range");
      } else if (kind == pairKind) {
        if (len != 4) bad("local attribute whose length is not 4");
        skip(4);
      } else {
        skip(len);
      }
    }
  }

  void variables(bool moduleVars) {
    once(moduleVars ? 3 : 2);
    uint16_t c = u16();
    (moduleVars ? modVarC_ : globalC_) = c;
    for (uint16_t k = 0; k < c; k++) {
      str();
      uint16_t t = u16();
      typeIndex(t, typeCode_.size());
      (moduleVars ? modVarTypes_ : globalTypes_).push_back(t);
      if (moduleVars) u16();
      variableAttrs(-1, moduleVars ? -1 : 1);
    }
  }

  void methodRefs() {
    once(4);
    methodRefC_ = u16();
    for (uint32_t k = 0; k < methodRefC_; k++) {
      if (refRows) refRows->push_back(p_);
      int16_t flags = i16();
      int16_t target = i16();
      if ((flags & kRefInterface) && (flags & kRefJava))
        fail(kErrFormat, false, "method reference %u is flagged both Java and INTERFACE", k);
      if (flags & kRefInterface) {
        if (target < 0 || static_cast<size_t>(target) >= typeCode_.size() || typeCode_[target] != C_INTERFACE)
          bad("interface call through a type that is no INTERFACE");
      } else if (target >= 0 && static_cast<uint32_t>(target) >= modRefC_) {
        bad("module-reference index out of range");
      } else if (target >= 0) {
        serve(static_cast<uint32_t>(target), flags & kRefJava, "method reference", k);
      }
      str();
      str();
      int16_t nPar = i16();
      int16_t nRet = i16();
      methodRefRows_.push_back({flags, nPar, nRet});
    }
  }

  // Records that reference k (of the kind named by what) uses module
  // reference m, for a Java class or a 4GL module; both on one is refused.
  void serve(uint32_t m, bool java, const char* what, uint32_t k) {
    uint8_t use = java ? kServesJava : kServes4gl;
    if (modRefUse_[m] & ~use & (kServesJava | kServes4gl))
      fail(kErrFormat, false, "%s %u is %s but its module reference %u also serves %s references", what, k,
           java ? "flagged Java" : "a 4GL reference", m, java ? "4GL" : "Java");
    modRefUse_[m] |= use;
  }

  void function(bool report) {
    const char* name = str();
    uint16_t functionFlags = 0;
    if (p_ < n_ && d_[p_] == 10) {
      p_++;
      functionFlags = u16();
    }
    size_t codeAt = 0;
    uint32_t localC = 0;
    std::vector<uint16_t> localTypes;
    uint32_t codeLen = 0;
    bool haveCode = false;
    int16_t nPar = 0;
    int firstLocalType = -1;
    unsigned seen = 0;
    size_t linesAt = 0, excAt = 0;
    uint8_t linesTag = 0, excTag = 0;
    for (;;) {
      uint8_t tag = u8();
      if (tag == 6) break;
      switch (tag) {
        case 0: nPar = i16(); break;
        case 1: i16(); break;
        case 2: case 7:
          codeLen = tag == 2 ? u16() : u32();
          codeAt = p_;
          skip(codeLen);
          haveCode = true;
          break;
        case 3: {
          if (seen & 8) bad("locals repeated");
          seen |= 8;
          uint16_t c = u16();
          localC = c;
          for (uint16_t k = 0; k < c; k++) {
            str();
            uint16_t t = u16();
            typeIndex(t, typeCode_.size());
            if (k == 0) firstLocalType = t;
            localTypes.push_back(t);
            variableAttrs(2, -1);
          }
          break;
        }
        case 4: case 8: {
          linesAt = p_;
          linesTag = tag;
          uint16_t c = u16();
          if (c == 0) bad("empty line-number table");
          skip(static_cast<size_t>(c) * (tag == 4 ? 4 : 6));
          break;
        }
        case 5: case 9: {
          if (seen & 32) bad("exception table repeated");
          seen |= 32;
          excAt = p_;
          excTag = tag;
          uint16_t c = u16();
          skip(static_cast<size_t>(c) * (tag == 5 ? 6 : 10));
          break;
        }
        case 11: str(); break;
        case 12: {
          uint16_t c = u16();
          for (uint16_t k = 0; k < c; k++) typeIndex(u16(), typeCode_.size());
          break;
        }
        case 13: attrList(); break;
        case 14: i16(); break;
        default: break;  // 10 and 15-255: the tag byte alone
      }
    }
    size_t end = p_;
    if (haveCode && spans) spans->emplace_back(codeAt, codeLen);
    if (haveCode)
      bodies_.push_back({name, codeAt, codeLen, localC, report || (functionFlags & 0x0200) != 0, excAt, excTag,
                         std::move(localTypes), report});
    if (linesTag) lineTable(linesAt, linesTag, codeLen, haveCode);
    if (excTag) exceptionTable(excAt, excTag, codeLen);
    p_ = end;
    // A method of a RECORD type: its first local is the REFERENCE to the record.
    if (std::strcmp(name, "<initializer>") != 0 && std::strchr(name, '.')) {
      if (nPar < 1 || firstLocalType < 0 || typeCode_[firstLocalType] != C_REFERENCE ||
          refTarget_[firstLocalType] < 0 || typeCode_[refTarget_[firstLocalType]] != C_RECORD)
        bad("method without a REFERENCE to its record as first local");
    }
  }

  // ---- Code verification ----
  // Every instruction of a function is decoded once: the opcode and its
  // operands must lie inside the code, every index inside its table, every
  // jump and exception target at the start of an instruction, a method
  // reference of the kind its opcode calls, and no path may run past the end.
  // The value-stack depth above the frame's base is then followed along every
  // path: it must never drop below the base and must be the same on every
  // path into an instruction. A few instructions leave a depth the code
  // alone does not fix (the results of a native call, a record expanded
  // whose type the code does not show); from there only the least depth is
  // known, and every instruction must find at least the values it takes,
  // until a multiple assignment (load), which takes everything above the
  // base, fixes the depth again. A CASE test and NVL pop a value or not, and
  // the jump that follows them tells which: each way gets its exact depth.
  const Body* code_ = nullptr;  // function being verified (for error reports)
  std::vector<uint8_t> isStart_;  // of its code: 1 where an instruction starts
  uint32_t codeAt_ = 0;         // code offset of the instruction being verified

  static constexpr int kUnvisited = -2;  // depths: exact >= 0, or -(least + 3)

  [[noreturn]] void badCode(uint32_t at, const char* what) {
    codeAt_ = at;
    p_ = code_->codeAt + at;
    r_->argIsModule = 1;
    fail(kErrFormat, true, "%s", what);
  }

  static int operandOf(const uint8_t* c, uint8_t format) {
    switch (format) {
      case VM_FMT_U8: return c[1];
      case VM_FMT_U16: case VM_FMT_U16_U16: case VM_FMT_I16: case VM_FMT_I16_J24: return c[1] | c[2] << 8;
      default: return 0;
    }
  }

  // Signed jump offset of a jump instruction, from the end of the instruction.
  static int jumpOffset(const uint8_t* c, uint8_t format) {
    switch (format) {
      case VM_FMT_J8: return static_cast<int8_t>(c[1]);
      case VM_FMT_I16: return static_cast<int16_t>(c[1] | c[2] << 8);
      case VM_FMT_J24: {
        int v = c[1] | c[2] << 8 | c[3] << 16;
        return v & 0x800000 ? v - 0x1000000 : v;
      }
      case VM_FMT_U16_U16: return static_cast<int16_t>(c[3] | c[4] << 8);
      case VM_FMT_I16_J24: {
        int v = c[3] | c[4] << 8 | c[5] << 16;
        return v & 0x800000 ? v - 0x1000000 : v;
      }
      default: return 0;
    }
  }

  // The method reference an instruction names, checked against its kind.
  // A direct call may name a Java method (the call binds it to the Java bridge);
  // function references, native and report calls may not.
  // A reference's argument count -1 means any number: allowed where the
  // instruction carries its own count (report and native calls) and for a
  // function value, whose count is checked when the reference is bound and
  // when the value is called.
  const MethodRefRow& methodRef(uint32_t at, int index, bool interface, bool javaCall = false,
                                bool anyCount = false) {
    if (index < 0 || static_cast<uint32_t>(index) >= methodRefC_) badCode(at, "method-reference index out of range");
    const MethodRefRow& row = methodRefRows_[index];
    if (interface) {
      if (!(row.flags & kRefInterface)) badCode(at, "interface call through a reference that is no interface method");
    } else if (row.flags & kRefInterface) {
      badCode(at, "p-code call through a Java or interface method reference");
    } else if ((row.flags & kRefJava) && !javaCall) {
      badCode(at, "p-code call through a Java or interface method reference");
    }
    if (row.nPar < -1 || (row.nPar == -1 && !anyCount))
      badCode(at, row.nPar == -1 ? "call without its own argument count through a reference with any number "
                                   "of arguments (-1)"
                                 : "method reference with a negative argument count");
    return row;
  }

  void index(uint32_t at, int i, uint32_t count, const char* what) {
    if (i < 0 || static_cast<uint32_t>(i) >= count) badCode(at, what);
  }

  // Values an operator takes and leaves (leaves -1: not fixed by the code).
  static void operatorEffect(int k, int* takes, int* leaves) {
    static const int operands[] = {
#define VERIFY_OPERANDS(fn, n) n,
        RTS_OPERATOR_LIST(VERIFY_OPERANDS)
#undef VERIFY_OPERANDS
    };
    *takes = operands[k];
    switch (k) {
      case 26: case 27: case 28: case 33: *leaves = 0; break;  // OpFor, OpForStep, OpPop, OpAload
      case 25: case 36: *leaves = -1; break;                   // Op2Test, Op1NVL keep an operand or not
      default: *leaves = 1; break;
    }
  }

  // The leaves of the RECORD variable the instruction ending at `at` pushes
  // (pushLoc, pushMod, pushGlb); -1 for anything else.
  int pushedRecordLeaves(const uint8_t* code, uint32_t at, const Body& b) {
    for (uint32_t size = 2; size <= 3 && size <= at; size++) {
      const uint8_t* c = code + at - size;
      uint8_t op = c[0];
      if (op >= VM_OP_COUNT || 1u + vm_formatSize[vm_opcodes[op].format] != size) continue;
      int i = operandOf(c, vm_opcodes[op].format);
      const std::vector<uint16_t>* types = nullptr;
      if (op == VM_OP_PUSHLOC || op == VM_OP_PUSHLOC_W) types = &b.localTypes;
      if (op == VM_OP_PUSHMOD || op == VM_OP_PUSHMOD_W) types = &modVarTypes_;
      if (op == VM_OP_PUSHGLB || op == VM_OP_PUSHGLB_W) types = &globalTypes_;
      if (!types || i < 0 || static_cast<size_t>(i) >= types->size() || !isStart_[at - size]) return -1;
      return leaves_[(*types)[i]];
    }
    return -1;
  }

  void verifyCode(const Body& b) {
    code_ = &b;
    codeAt_ = 0;
    const uint8_t* code = d_ + b.codeAt;
    const uint32_t len = b.codeLen;
    if (len == 0) badCode(0, "empty code");
    // Pass 1: decode, operands, tables.
    std::vector<uint8_t>& start = isStart_;
    start.assign(len + 1, 0);
    uint32_t prologueEnd = 0;
    bool inPrologue = true;
    for (uint32_t at = 0; at < len;) {
      uint8_t op = code[at];
      uint8_t format = op < VM_OP_COUNT ? vm_opcodes[op].format : static_cast<uint8_t>(VM_FMT_NONE);
      uint32_t size = 1u + vm_formatSize[format];
      if (len - at < size) badCode(at, "instruction runs past the end of the code");
      start[at] = 1;
      const uint8_t* c = code + at;
      int n = operandOf(c, format);
      if (inPrologue && (op == VM_OP_POPARG || op == VM_OP_POPREF)) {
        prologueEnd = at + size;
      } else {
        inPrologue = false;
      }
      switch (op) {
        case VM_OP_PUSHLOC: case VM_OP_PUSHLOC_W: case VM_OP_POPARG: case VM_OP_POPREF:
          index(at, n, b.localC, "local index out of range");
          break;
        case VM_OP_PUSHMOD: case VM_OP_PUSHMOD_W:
          index(at, n, modVarC_, "module-variable index out of range");
          break;
        case VM_OP_PUSHGLB: case VM_OP_PUSHGLB_W:
          index(at, n, globalC_, "global index out of range");
          break;
        case VM_OP_PUSHCON: case VM_OP_PUSHCON_W:
          index(at, n, constC_, "constant index out of range");
          break;
        case VM_OP_PUSHIMP: case VM_OP_PUSHIMP_W:
          index(at, n, fieldRefC_, "imported-variable index out of range");
          break;
        case VM_OP_GETSTATIC: case VM_OP_GETSTATIC_W: case VM_OP_GETFIELD: case VM_OP_GETFIELD_W:
        case VM_OP_SETSTATIC: case VM_OP_SETSTATIC_W: case VM_OP_SETFIELD: case VM_OP_SETFIELD_W:
          index(at, n, javaFieldRefC_, "Java field index out of range");
          break;
        case VM_OP_CALL0: case VM_OP_CALL0_W: case VM_OP_CALL1: case VM_OP_CALL1_W: case VM_OP_CALLN:
        case VM_OP_CALLN_W:
          methodRef(at, n, false, true);
          break;
        case VM_OP_CALLREP: case VM_OP_CALLNATIVE: case VM_OP_PUSHFUREF:
          methodRef(at, n, false, false, true);
          break;
        case VM_OP_CALLIFACE: case VM_OP_CALLIFACE_W: {
          const MethodRefRow& row = methodRef(at, n, true);
          if (row.nPar < 1) badCode(at, "interface call without a receiver");
          break;
        }
        case VM_OP_OPER:
          index(at, n, VM_OPERATOR_COUNT, "operator index out of range");
          break;
        case VM_OP_THRU:
          if ((c[3] | c[4] << 8) > 0x7fff) badCode(at, "member range out of range");
          break;
        default:
          break;
      }
      at += size;
    }
    auto target = [&](uint32_t at, int64_t to) -> uint32_t {
      if (to < 0 || to >= len || !start[to]) badCode(at, "jump target is not an instruction of the function");
      if (to < prologueEnd) badCode(at, "jump into the argument prologue");
      return static_cast<uint32_t>(to);
    };
    // Instructions reached other than from the one before them.
    std::vector<uint8_t> joined(len, 0);
    for (uint32_t at = 0; at < len;) {
      uint8_t op = code[at];
      uint8_t format = op < VM_OP_COUNT ? vm_opcodes[op].format : static_cast<uint8_t>(VM_FMT_NONE);
      uint32_t next = at + 1u + vm_formatSize[format];
      if (vm_isJump(op)) joined[target(at, static_cast<int64_t>(next) + jumpOffset(code + at, format))] = 1;
      at = next;
    }
    // A depth is exact (d >= 0) or known only from below: atLeast(L).
    auto atLeast = [](int low) { return -(low + 3); };
    auto low = [](int v) { return v >= 0 ? v : -v - 3; };
    std::vector<int> depth(len, kUnvisited);
    std::vector<uint32_t> work;
    auto arrive = [&](uint32_t from, uint32_t to, int d) {
      int& have = depth[to];
      if (have == kUnvisited) {
        have = d;
        work.push_back(to);
      } else if (have != d) {
        if (have >= 0 && d >= 0) badCode(from, "stack depth differs between paths into an instruction");
        int merged = atLeast(std::min(low(have), low(d)));
        if (merged != have) {
          have = merged;
          work.push_back(to);
        }
      }
    };
    // Exception rows: GOTO targets, where the stack is back at its base.
    if (b.excTag) {
      size_t save = p_;
      p_ = b.excAt;
      uint16_t rows = u16();
      for (uint16_t k = 0; k < rows; k++) {
        if (b.excTag == 5) u16(); else u32();
        u8();
        uint8_t action = u8();
        int64_t arg = b.excTag == 5 ? u16() : static_cast<int32_t>(u32());
        if (action == kActionGoto || action == kActionJump) {
          uint32_t to = target(0, arg);
          joined[to] = 1;
          arrive(0, to, 0);
        }
      }
      p_ = save;
    }
    // Pass 2: depths along every path.
    if (prologueEnd >= len) badCode(prologueEnd > 0 ? prologueEnd - 1 : 0, "code runs past its end");
    arrive(0, prologueEnd, b.dynamicBase ? atLeast(0) : 0);
    while (!work.empty()) {
      uint32_t at = work.back();
      work.pop_back();
      int d = depth[at];
      uint8_t op = code[at];
      uint8_t format = op < VM_OP_COUNT ? vm_opcodes[op].format : static_cast<uint8_t>(VM_FMT_NONE);
      uint32_t next = at + 1u + vm_formatSize[format];
      const uint8_t* c = code + at;
      int n = operandOf(c, format);
      int takes = 0, leaves = 0;
      bool exact = true;  // false: leaves is only the least number left
      bool falls = true;
      bool jumps = false;
      switch (op) {
        case VM_OP_PUSHLOC: case VM_OP_PUSHLOC_W: case VM_OP_PUSHMOD: case VM_OP_PUSHMOD_W: case VM_OP_PUSHGLB:
        case VM_OP_PUSHGLB_W: case VM_OP_PUSHCON: case VM_OP_PUSHCON_W: case VM_OP_PUSHINT: case VM_OP_PUSHNULL:
        case VM_OP_PUSHIMP: case VM_OP_PUSHIMP_W: case VM_OP_GETSTATIC: case VM_OP_GETSTATIC_W:
        case VM_OP_PUSHFUREF:
          leaves = 1;
          break;
        case VM_OP_POPARG: case VM_OP_POPREF: case VM_OP_POP: case VM_OP_SETSTATIC: case VM_OP_SETSTATIC_W:
          takes = 1;
          break;
        case VM_OP_THRU:
          // Members that are records push their leaves: at least one value each.
          takes = 1;
          leaves = c[3] | c[4] << 8;
          exact = false;
          break;
        case VM_OP_GENLIST: case VM_OP_GENLIST_W:
          // The marker and the n values below it are one argument: the
          // callee takes them all.
          takes = n;
          leaves = 1;
          break;
        case VM_OP_ASSF: case VM_OP_ASSR: takes = 2; break;
        case VM_OP_LOAD: case VM_OP_LOAD_W:
          // Takes n targets and every value below them down to the base.
          if (low(d) < n) badCode(at, "multiple assignment with fewer values than targets");
          takes = low(d);
          break;
        case VM_OP_CALL0: case VM_OP_CALL0_W: takes = methodRefRows_[n].nPar; break;
        case VM_OP_CALL1: case VM_OP_CALL1_W: takes = methodRefRows_[n].nPar; leaves = 1; break;
        case VM_OP_CALLN: case VM_OP_CALLN_W: case VM_OP_CALLIFACE: case VM_OP_CALLIFACE_W:
          takes = methodRefRows_[n].nPar;
          leaves = methodRefRows_[n].nRet >= 0 ? methodRefRows_[n].nRet : 0;
          exact = methodRefRows_[n].nRet >= 0;
          break;
        case VM_OP_CALLREP: case VM_OP_CALLNATIVE: takes = c[3] | c[4] << 8; exact = false; break;
        case VM_OP_CALLREF:
          // The function value; its arguments, below it, are checked by the call.
          takes = 1;
          exact = false;
          break;
        case VM_OP_OPER: {
          int left;
          operatorEffect(n, &takes, &left);
          if (left >= 0) {
            leaves = left;
            break;
          }
          // A CASE test (pops its selector on a match) or NVL (pops a NULL):
          // with the jump that follows, each way has its exact depth.
          uint8_t j = next < len ? code[next] : 0;
          bool test = n == 25;
          bool pairs = test ? (j == VM_OP_JNZ8 || j == VM_OP_JNZ16 || j == VM_OP_JNZ24 || j == VM_OP_JPZ8 ||
                               j == VM_OP_JPZ16 || j == VM_OP_JPZ24)
                            : (j == VM_OP_JNC8 || j == VM_OP_JNC16 || j == VM_OP_JNC24 || j == VM_OP_JPC8 ||
                               j == VM_OP_JPC16 || j == VM_OP_JPC24);
          if (low(d) < takes) badCode(at, "instruction takes more values than the stack holds");
          if (!pairs || joined[next]) {
            takes = test ? 2 : 1;
            leaves = test ? 1 : 0;
            exact = false;
            break;
          }
          uint8_t jf = vm_opcodes[j].format;
          uint32_t jnext = next + 1u + vm_formatSize[jf];
          uint32_t to = target(next, static_cast<int64_t>(jnext) + jumpOffset(code + next, jf));
          // Depth after the jump when the test held (a match, a value not NULL) and when not.
          int held = test ? -2 : 0, failed = -1;
          bool jumpsIfHeld = test ? (j == VM_OP_JNZ8 || j == VM_OP_JNZ16 || j == VM_OP_JNZ24)
                                  : (j == VM_OP_JPC8 || j == VM_OP_JPC16 || j == VM_OP_JPC24);
          auto way = [&](int change) { return d >= 0 ? d + change : atLeast(std::max(0, low(d) + change)); };
          if (test && low(d) < 2) badCode(at, "instruction takes more values than the stack holds");
          if (jnext >= len) badCode(next, "code runs past its end");
          depth[next] = d;  // the jump is reached from here alone
          arrive(next, to, way(jumpsIfHeld ? held : failed));
          arrive(next, jnext, way(jumpsIfHeld ? failed : held));
          falls = false;
          break;
        }
        case VM_OP_RETALL: case VM_OP_RETALL_W:
          if (d >= 0 ? d != n : low(d) < n) badCode(at, "return of another number of values than the stack holds");
          falls = false;
          break;
        case VM_OP_RET:
          if (d > 0) badCode(at, "return with values left on the stack");
          falls = false;
          break;
        case VM_OP_GOTO8: case VM_OP_GOTO16: case VM_OP_GOTO24: falls = false; jumps = true; break;
        case VM_OP_JNZ8: case VM_OP_JNZ16: case VM_OP_JNZ24: case VM_OP_JPZ8: case VM_OP_JPZ16: case VM_OP_JPZ24:
          takes = 1;
          jumps = true;
          break;
        case VM_OP_JNC8: case VM_OP_JNC16: case VM_OP_JNC24: case VM_OP_JPC8: case VM_OP_JPC16: case VM_OP_JPC24:
        case VM_OP_JPE16: case VM_OP_JPE24:
          jumps = true;
          break;
        case VM_OP_EXTEND: {
          // The leaves of the record: known when a variable of a RECORD type
          // was pushed just before (and nothing else leads here).
          takes = 1;
          exact = false;
          int leafCount = at > 0 && !joined[at] ? pushedRecordLeaves(code, at, b) : -1;
          if (leafCount >= 0) {
            leaves = leafCount;
            exact = true;
          }
          break;
        }
        case VM_OP_MEMBER: case VM_OP_MEMBER_W: case VM_OP_GETFIELD: case VM_OP_GETFIELD_W:
          takes = 1;
          leaves = 1;
          break;
        case VM_OP_ARRSUB: case VM_OP_STRSUB: case VM_OP_STRSUBL: takes = 2; leaves = 1; break;
        case VM_OP_STRSUB2: case VM_OP_STRSUBL2: takes = 3; leaves = 1; break;
        case VM_OP_REPSETOP:
          // Takes the report operation and its values (the report's
          // arguments); may return at once.
          if (!b.report) badCode(at, "report operation outside a report");
          takes = 0;
          exact = false;
          d = atLeast(0);
          break;
        case VM_OP_SETFIELD: case VM_OP_SETFIELD_W: takes = 2; break;
        case VM_OP_DUP: takes = 1; leaves = 2; break;
        default: break;  // noOp, breakpoint, bytes beyond the table
      }
      if (op == VM_OP_OPER && !falls) continue;  // the test and its jump, done above
      if (low(d) < takes) badCode(at, "instruction takes more values than the stack holds");
      int after;
      if (op == VM_OP_LOAD || op == VM_OP_LOAD_W)
        after = 0;
      else if (d >= 0 && exact)
        after = d - takes + leaves;
      else
        after = atLeast(low(d) - takes + leaves);
      if (jumps) arrive(at, target(at, static_cast<int64_t>(next) + jumpOffset(c, format)), after);
      if (falls) {
        if (next >= len) badCode(at, "code runs past its end");
        arrive(at, next, after);
      }
    }
    code_ = nullptr;
  }

  void lineTable(size_t at, uint8_t tag, uint32_t codeLen, bool haveCode) {
    p_ = at;
    uint16_t c = u16();
    uint32_t prev = 0;
    for (uint16_t k = 0; k < c; k++) {
      u16();
      uint32_t off = tag == 4 ? u16() : u32();
      if (!haveCode || off > codeLen) bad("line-number entry outside the code");
      if (off < prev) bad("line-number entries out of order");
      prev = off;
    }
  }

  void exceptionTable(size_t at, uint8_t tag, uint32_t codeLen) {
    p_ = at;
    uint16_t c = u16();
    for (uint16_t k = 0; k < c; k++) {
      size_t rowAt = p_;
      int64_t ip = tag == 5 ? u16() : static_cast<int32_t>(u32());
      uint8_t condition = u8();
      uint8_t action = u8();
      int64_t arg = tag == 5 ? u16() : static_cast<int32_t>(u32());
      if (ip < 0 || ip > codeLen) bad("exception row outside the code");
      if (condition > kLastCondition) bad("exception condition out of range");
      if (action > kLastAction) bad("exception action out of range");
      if ((action == kActionGoto || action == kActionJump) && (arg < 0 || arg >= codeLen))
        bad("exception GOTO outside the code");
      if (action == kActionCall) calls_.push_back({rowAt, static_cast<int32_t>(arg)});
    }
  }
};

}  // namespace

std::vector<std::pair<size_t, size_t>> vm_pcodeCodeSpans(const uint8_t* data, size_t size) {
  std::vector<std::pair<size_t, size_t>> spans;
  PCodeCheck result;
  std::memset(&result, 0, sizeof result);
  Checker c(data, size, false, &result);
  c.spans = &spans;
  try {
    c.file();
  } catch (const Fail&) {
  }
  return spans;
}

std::vector<std::pair<size_t, size_t>> vm_pcodeTableSpans(const uint8_t* data, size_t size,
                                                          std::vector<size_t>* refRows) {
  std::vector<std::pair<size_t, size_t>> tables;
  PCodeCheck result;
  std::memset(&result, 0, sizeof result);
  Checker c(data, size, false, &result);
  c.tables = &tables;
  c.refRows = refRows;
  try {
    c.file();
  } catch (const Fail&) {
  }
  return tables;
}

int vm_checkPCode(const uint8_t* data, size_t size, int importListing, PCodeCheck* result) {
  std::memset(result, 0, sizeof *result);
  try {
    Checker(data, size, importListing != 0, result).file();
  } catch (const Fail&) {
  }
  return result->code;
}
