// Module writer: an in-memory model of a p-code module file and its encoder.
// Builds valid (and, on request, deliberately broken) .42m and .42r files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qbxasm {

using Bytes = std::vector<uint8_t>;

// A problem in the text form or the model; line is 0 when not from text.
struct Error : std::runtime_error {
  int line;
  Error(int l, const std::string& what) : std::runtime_error(what), line(l) {}
};

// Type codes of the value model as they appear in type entries.
enum TypeCode : uint8_t {
  TC_STRING = 0, TC_CHAR = 2, TC_DATETIME = 4, TC_INTERVAL = 5, TC_BYTE = 6, TC_VARCHAR = 7,
  TC_TEXT = 8, TC_SMALLINT = 9, TC_INTEGER = 10, TC_DATE = 11, TC_SMALLFLOAT = 12,
  TC_FLOAT = 13, TC_DECIMAL = 14, TC_MONEY = 15, TC_RECORD = 16, TC_ARRAY = 17,
  TC_OBJECT = 18, TC_FUNCTION = 22, TC_JAVAARRAY = 24, TC_BOOLEAN = 25, TC_TINYINT = 26,
  TC_BIGINT = 27, TC_DICTIONARY = 28, TC_INTERFACE = 29, TC_REFERENCE = 30,
};

// Type-entry flag bits.
enum : uint8_t { TF_NAMED = 0x01, TF_DISTINCT = 0x02, TF_ALIAS = 0x04, TF_CLONE = 0x08 };

struct TypeEntry {
  enum Kind { PLAIN, CLONE, ALIAS, RAW } kind = PLAIN;
  uint8_t extraFlags = 0;           // ORed into the flags byte
  std::optional<std::string> name;  // PLAIN: named entry; ALIAS: alias name
  bool distinct = false;
  uint8_t code = TC_INTEGER;
  uint16_t word = 0;                // scalar/char/decimal/datetime body, array dimension
  uint16_t elem = 0;                // element / target / base type index
  std::vector<std::pair<uint16_t, std::string>> members;     // RECORD
  std::string text;                                          // object class, FUNCTION name
  uint16_t w1 = 0, w2 = 0;                                   // FUNCTION words
  std::vector<uint16_t> params, results;                     // FUNCTION
  std::vector<std::pair<std::string, std::string>> methods;  // INTERFACE
  std::vector<uint16_t> attrs;      // attribute-index list
  Bytes raw;                        // RAW: written as is

  static TypeEntry scalar(uint8_t code);
  static TypeEntry charN(uint16_t declaredLength, bool varchar = false);
  static TypeEntry record(std::vector<std::pair<uint16_t, std::string>> members);
  static TypeEntry array(uint16_t dim, uint16_t elem);
  static TypeEntry clone(uint16_t base);
  static TypeEntry alias(std::string name, uint16_t base);
};

// Variable attribute {i16 kind; i32 length; bytes}; length -1 means data.size().
struct VarAttr {
  int16_t kind = 0;
  Bytes data;
  int32_t length = -1;
};

struct Variable {  // global, module variable or local
  std::string name;
  uint16_t type = 0;
  uint16_t flags = 0;  // module variables only
  std::vector<VarAttr> attrs;
};

struct Constant {
  uint8_t kind = 0;  // 0 STRING, 1 INTEGER, 2 DECIMAL, 3 localized STRING
  std::string text;
};

struct ModuleRef {
  uint8_t kind = 'f';
  std::string name;
};

struct MethodRef {
  int16_t flags = 0;
  int16_t target = -1;  // module-ref index, or the INTERFACE type index (flags bit 2)
  std::string name;
  std::string signature;
  int16_t nPar = 0, nRet = 0;
};

struct FieldRef {
  int16_t moduleRef = 0;
  std::string name;
};

struct JavaFieldRef {
  int16_t moduleRef = 0;
  std::string name, signature;
  uint16_t flags = 0;
};

struct LineEntry {
  uint16_t line;
  uint32_t offset;
};

struct ExceptionRow {
  int32_t ip;
  uint8_t cls, action;
  int32_t arg;
};

struct Function {
  std::string name;
  bool report = false;
  std::optional<uint16_t> flags;  // written as sub-record 10 when set
  std::optional<int16_t> nPar, nRet;
  std::vector<Variable> locals;
  std::optional<Bytes> code;
  bool codeWide = false;          // tag 7 instead of 2
  std::optional<std::vector<LineEntry>> lines;
  bool linesWide = false;         // tag 8 instead of 4
  std::vector<ExceptionRow> exceptions;
  bool exceptionsWide = false;    // tag 9 instead of 5
  std::optional<std::string> text;
  std::optional<std::vector<uint16_t>> types;
  std::optional<std::vector<uint16_t>> attrs;
  std::optional<int16_t> value;   // sub-record 14
  Bytes rawTail;                  // before the end tag
  bool noEnd = false;
};

struct Module {
  std::string name;
  std::optional<std::string> buildNo, buildDate, buildSource;
  std::vector<Bytes> opaque;  // sub-record 16
  std::vector<std::string> extensions;
  std::vector<ModuleRef> moduleRefs;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<Constant> constants;
  std::vector<TypeEntry> types;
  std::vector<Variable> globals, moduleVars;
  std::vector<MethodRef> methodRefs;
  std::vector<FieldRef> fieldRefs;
  std::vector<JavaFieldRef> javaFieldRefs;
  std::vector<Function> functions;
  Bytes rawHead;  // right after the module name
  Bytes rawTail;  // before the end tag
  bool noEnd = false;

  // Convenience for tests: append and return the index.
  uint16_t addConstant(uint8_t kind, std::string text);
  uint16_t addType(TypeEntry t);
  int16_t addModuleRef(std::string name, uint8_t kind = 'f');
  uint16_t addMethodRef(std::string name, int16_t nPar, int16_t nRet, int16_t moduleRef = -1);
  Function& addFunction(std::string name);
};

struct IndexEntry {
  std::string function, module;
  int16_t nPar = 0, nRet = 0;
};

// A file is a sequence of parts written in order.
struct Part {
  enum Kind { MODULE, INDEX, RAW, SEPARATOR, VERSION } kind;
  size_t index = 0;  // into File::modules / File::raws
};

struct File {
  Bytes magic{'J', 'J', 'J', 'J'};
  uint16_t version = 31;
  bool autoVersion = true;  // a version record before each module
  std::vector<Module> modules;
  std::vector<IndexEntry> index;
  bool indexWide = false;   // tag 3 even below 65536 entries
  std::vector<Bytes> raws;
  std::vector<Part> order;  // empty: modules, then the index
  std::optional<size_t> truncateTo;

  Module& addModule(std::string name);
  Bytes encode() const;
};

// Code assembly: mnemonics and labels to bytes. Jump widths are chosen by the
// assembler (smallest form that reaches); ".line N" marks a source line.
struct AssembledCode {
  Bytes code;
  std::vector<LineEntry> lines;  // closed at the code length when any
  std::map<std::string, uint32_t> labels;
};
AssembledCode assembleCode(const std::string& text, int firstLine = 1);

// Whole text form to a file model, and to bytes.
File parse(const std::string& text);
Bytes assemble(const std::string& text);

// Little-endian writer used by the encoder (exposed for tests that build odd bytes).
struct Writer {
  Bytes out;
  void u8(unsigned v) { out.push_back(static_cast<uint8_t>(v)); }
  void u16(unsigned v) { u8(v & 0xff); u8((v >> 8) & 0xff); }
  void u24(unsigned v) { u16(v & 0xffff); u8((v >> 16) & 0xff); }
  void u32(uint32_t v) { u16(v & 0xffff); u16(v >> 16); }
  void str(const std::string& s);  // u16 length with the NUL, bytes, NUL
  void bytes(const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }
};

Bytes parseHex(const std::string& hex);  // "4a4A 00" -> bytes; throws Error(0, ...)

}  // namespace qbxasm
