// Module file checker: a side-effect-free pass over a module file.
// A module is untrusted input; the reader trusts an image only after this pass,
// so its own decoding can use plain reads of the mapped bytes.
//
// The pass follows the reader's record order exactly: an index must refer to
// an entry read before it (types to earlier types, globals to constants and
// types already read, method references to module references already read),
// because that is what the reader can resolve while it goes.
#include "myPCode_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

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

struct Fail {};  // unwinds the walk at the first fault

class Checker {
 public:
  Checker(const uint8_t* d, size_t n, bool importListing, PCodeCheck* r)
      : d_(d), n_(n), r_(r), importListing_(importListing) {}

  void file() {
    if (n_ < 4 || std::memcmp(d_, "JJJJ", 4) != 0) fail(kErrMagic, false, "magic missing");
    p_ = 4;
    while (p_ < n_) {
      size_t at = p_;
      uint8_t tag = u8();
      switch (tag) {
        case 0:
          if (u16() != 31) fail(kErrVersion, false, "version is not 31");
          break;
        case 1:
          module();
          break;
        case 2:
          index(u16());
          break;
        case 3:
          index(u32());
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
  uint32_t constC_ = 0, attrC_ = 0, modRefC_ = 0, methodRefC_ = 0;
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
    constC_ = attrC_ = modRefC_ = methodRefC_ = 0;
    seen_ = 0;
    calls_.clear();
    for (;;) {
      uint8_t tag = u8();
      if (tag == 14) break;
      switch (tag) {
        case 0: constants(); break;
        case 1: types(); break;
        case 2: variables(false); break;
        case 3: variables(true); break;
        case 4: methodRefs(); break;
        case 5: case 11: function(); break;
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
          for (uint32_t k = 0; k < modRefC_; k++) {
            u8();
            str();
          }
          break;
        }
        default:
          break;  // 15 and 18-255: the tag byte alone
      }
    }
    for (auto& c : calls_)
      if (c.arg < 0 || static_cast<uint32_t>(c.arg) >= methodRefC_) {
        p_ = c.at;
        bad("exception CALL names no method reference");
      }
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
      str();
      if (kind > 3) {
        r_->noArgument = 1;
        fail(kErrFormat, false, "unknown constant kind %u", kind);
      }
    }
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
    if (flags & 0x08) {
      uint16_t base = u16();
      typeIndex(base, pos);
      if (!named_[base]) bad("clone of an unnamed type");
      attrList();
      code = typeCode_[base];
      ref = refTarget_[base];
    } else if (flags & 0x04) {
      if (*str() == '\0') bad("empty alias name");
      uint16_t base = u16();
      typeIndex(base, pos);
      if (!named_[base]) bad("alias of an unnamed type");
      attrList();
      code = typeCode_[base];
      ref = refTarget_[base];
    } else {
      named = flags & 0x01;
      if (named && *str() == '\0') bad("empty type name");
      code = u8();
      switch (code) {
        case C_RECORD: {
          uint16_t m = u16();
          for (uint16_t k = 0; k < m; k++) {
            typeIndex(u16(), pos);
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
    for (uint16_t k = 0; k < c; k++) {
      str();
      typeIndex(u16(), typeCode_.size());
      if (moduleVars) u16();
      variableAttrs(-1, moduleVars ? -1 : 1);
    }
  }

  void methodRefs() {
    once(4);
    methodRefC_ = u16();
    for (uint32_t k = 0; k < methodRefC_; k++) {
      int16_t flags = i16();
      int16_t target = i16();
      if (flags & 0x04) {
        if (target < 0 || static_cast<size_t>(target) >= typeCode_.size() || typeCode_[target] != C_INTERFACE)
          bad("interface call through a type that is no INTERFACE");
      } else if (target >= 0 && static_cast<uint32_t>(target) >= modRefC_) {
        bad("module-reference index out of range");
      }
      str();
      str();
      skip(4);
    }
  }

  void function() {
    const char* name = str();
    if (p_ < n_ && d_[p_] == 10) {
      p_++;
      u16();
    }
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
          skip(codeLen);
          haveCode = true;
          break;
        case 3: {
          if (seen & 8) bad("locals repeated");
          seen |= 8;
          uint16_t c = u16();
          for (uint16_t k = 0; k < c; k++) {
            str();
            uint16_t t = u16();
            typeIndex(t, typeCode_.size());
            if (k == 0) firstLocalType = t;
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
      u8();
      uint8_t action = u8();
      int64_t arg = tag == 5 ? u16() : static_cast<int32_t>(u32());
      if (ip < 0 || ip > codeLen) bad("exception row outside the code");
      if (action == 3 && (arg < 0 || arg >= codeLen)) bad("exception GOTO outside the code");
      if (action == 2) calls_.push_back({rowAt, static_cast<int32_t>(arg)});
    }
  }
};

}  // namespace

int vm_checkPCode(const uint8_t* data, size_t size, int importListing, PCodeCheck* result) {
  std::memset(result, 0, sizeof *result);
  try {
    Checker(data, size, importListing != 0, result).file();
  } catch (const Fail&) {
  }
  return result->code;
}
