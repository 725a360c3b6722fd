// Module writer: text form parser and p-code assembler.
// One statement per line; blocks (module, function, code) close with "end".
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "qbxasm.h"
#include "vm/vm_opcodes.h"

namespace qbxasm {

namespace {

// One word of a source line. The quoted flag is kept because a keyword and a string with the same
// letters must stay apart: "end" in quotes is data, while a bare end closes a block.
struct Token {
  std::string text;
  bool quoted = false;
};

// Matches a bare word only, with exact case. Names that happen to equal a keyword can therefore be
// written in quotes.
bool is(const Token& t, const char* kw) { return !t.quoted && t.text == kw; }

// Splits one line into tokens: bare words, "quoted strings" with C escapes;
// '#' outside quotes starts a comment.
std::vector<Token> tokenize(const std::string& line, int lineNo) {
  // A line of blanks or one that starts with '#' gives an empty result, which the callers drop. A
  // bare word also ends at '#', so mov#x yields just mov, while a '#' inside quotes is kept as
  // text.
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // The cast matters: isspace is undefined for negative values, which a plain char can hold for
    // bytes above 0x7f.
    if (std::isspace(static_cast<unsigned char>(c))) {
      i++;
      continue;
    }
    if (c == '#') break;
    Token t;
    if (c == '"') {
      t.quoted = true;
      i++;
      for (;;) {
        if (i >= line.size()) throw Error(lineNo, "unterminated string");
        c = line[i++];
        if (c == '"') break;
        if (c != '\\') {
          t.text += c;
          continue;
        }
        // A backslash as the last character of the line has nothing to escape, and a string cannot
        // continue on the next line, so this is the same error as a missing closing quote.
        if (i >= line.size()) throw Error(lineNo, "unterminated string");
        c = line[i++];
        switch (c) {
          case 'n': t.text += '\n'; break;
          case 't': t.text += '\t'; break;
          case 'r': t.text += '\r'; break;
          case '0': t.text += '\0'; break;
          case 'x': {
            // At this point i is already past the 'x', and two more characters must remain on the
            // line. For \x41 the substring is "41", which gives 0x41, the letter A, and i then
            // moves past both digits.
            if (i + 2 > line.size()) throw Error(lineNo, "bad \\x escape");
            t.text += static_cast<char>(std::strtol(line.substr(i, 2).c_str(), nullptr, 16));
            i += 2;
            break;
          }
          default: t.text += c; break;
        }
      }
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != '#') t.text += line[i++];
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Parses a bare token as an integer within lo..hi, both included. Base 0 lets strtoll choose the
// radix from the prefix: 16, 0x10 and 020 all give sixteen. A quoted token is refused even when it
// holds digits.
long long number(const Token& t, int lineNo, long long lo, long long hi) {
  if (t.quoted || t.text.empty()) throw Error(lineNo, "number expected, got '" + t.text + "'");
  // strtoll sets errno on overflow but does not reset it on success, so a stale value from an
  // earlier call would be taken for an overflow here.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(t.text.c_str(), &end, 0);
  if (*end != '\0' || errno != 0) throw Error(lineNo, "bad number '" + t.text + "'");
  if (v < lo || v > hi) throw Error(lineNo, "number out of range: " + t.text);
  return v;
}

uint16_t u16(const Token& t, int l) { return static_cast<uint16_t>(number(t, l, 0, 0xffff)); }
// The upper bound is 0xffff, not 32767, so a 16-bit value can be written signed or unsigned: 65535
// and -1 both end up as -1. Callers that treat negative values specially see them for inputs from
// 32768 up as well.
int16_t i16(const Token& t, int l) { return static_cast<int16_t>(number(t, l, -32768, 0xffff)); }

// ---- code assembly -------------------------------------------------------

struct Operand {
  bool isLabel = false;
  long long value = 0;
  std::string label;
};

// One item of the code stream: an instruction, a hex run, a .line mark or a bare position for
// labels. An empty candidates list means there is no opcode, and then raw holds the bytes,
// possibly none. For instructions, chosen selects the form in use and is raised by layout().
struct Insn {
  int lineNo = 0;
  std::vector<uint8_t> candidates;  // opcode bytes, smallest form first
  size_t chosen = 0;
  std::vector<Operand> operands;
  Bytes raw;        // hex data when candidates is empty
  bool byHand = false;  // "op N": written as given, operands unchecked
  bool isLine = false;
  uint16_t line = 0;
  std::vector<std::string> labels;  // labels bound to this position
};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Opcodes whose mnemonic (without the jump star) matches, in table order:
// the narrow form always precedes the wide one.
std::vector<uint8_t> opcodesNamed(const std::string& mnemonic) {
  // The star is ignored on both sides and case does not matter, so a jump can be written with or
  // without it. An empty result means the mnemonic is unknown. The order of the result counts:
  // layout() starts with the first entry and moves towards the last.
  std::vector<uint8_t> out;
  std::string want = lower(mnemonic[0] == '*' ? mnemonic.substr(1) : mnemonic);
  for (int op = 0; op < VM_OP_COUNT; op++) {
    const char* n = vm_opcodes[op].name;
    if (*n == '*') n++;
    if (lower(n) == want) out.push_back(static_cast<uint8_t>(op));
  }
  return out;
}

// An opcode byte beyond the table has no known format, so it takes no operands. Its operand bytes
// can be supplied by a hex line after it.
int operandCount(uint8_t op) {
  if (op >= VM_OP_COUNT) return 0;
  switch (vm_opcodes[op].format) {
    case VM_FMT_NONE: return 0;
    case VM_FMT_U16_U16: case VM_FMT_I16_J24: return 2;
    case VM_FMT_DATA: return 1;
    default: return 1;
  }
}

// The number of bytes the item takes in its current form. The passes in layout() place labels with
// this value and the encoding step measures jumps from it, so it must agree with what that step
// writes. A .line mark has size 0 and shares the position of whatever follows it.
size_t insnSize(const Insn& in) {
  if (in.isLine) return 0;
  if (in.candidates.empty()) return in.raw.size();
  uint8_t op = in.candidates[in.chosen];
  if (op >= VM_OP_COUNT) return 1;
  if (vm_opcodes[op].format == VM_FMT_DATA) return 3 + in.raw.size();
  return 1 + vm_formatSize[vm_opcodes[op].format];
}

// For 8 bits the signed range is -128..127 and the unsigned range is 0..255. The shifts are done
// on long long, so the 24-bit limits do not overflow.
bool fits(long long v, int bits, bool isSigned) {
  if (isSigned) return v >= -(1LL << (bits - 1)) && v < (1LL << (bits - 1));
  return v >= 0 && v < (1LL << bits);
}

// Which operand of an opcode is a jump offset, and its width in bits (0: none).
int jumpBits(uint8_t op, int operand) {
  // VM_FMT_I16 and VM_FMT_U16_U16 also serve opcodes that are not jumps, so the format alone
  // cannot tell whether an operand is an offset. For the two-operand formats the offset comes
  // second.
  if (!vm_isJump(op)) return 0;
  switch (vm_opcodes[op].format) {
    case VM_FMT_J8: return operand == 0 ? 8 : 0;
    case VM_FMT_I16: return operand == 0 ? 16 : 0;
    case VM_FMT_J24: return operand == 0 ? 24 : 0;
    case VM_FMT_U16_U16: return operand == 1 ? 16 : 0;
    case VM_FMT_I16_J24: return operand == 1 ? 24 : 0;
  }
  return 0;
}

// Whether every operand fits the chosen form; labels resolved as given.
bool formFits(const Insn& in, uint8_t op, const std::map<std::string, uint32_t>& labels, uint32_t end) {
  // An opcode outside the table has no operands to check and no wider form to move to, so it
  // counts as fitting.
  if (op >= VM_OP_COUNT) return true;
  int fmt = vm_opcodes[op].format;
  for (size_t k = 0; k < in.operands.size(); k++) {
    const Operand& o = in.operands[k];
    int jb = jumpBits(op, static_cast<int>(k));
    long long v = o.value;
    if (o.isLabel) {
      auto it = labels.find(o.label);
      // An unknown label must not make the instruction grow or fail with a misleading range error.
      // The encoding step in layout() looks the label up again and reports it as undefined.
      if (it == labels.end()) return true;  // reported later
      // Jumps are measured from the end of the instruction. With the label at 10 and the
      // instruction ending at 14, the offset is -4. A label used as an ordinary operand gives its
      // absolute position in the code.
      v = jb ? static_cast<long long>(it->second) - end : it->second;
    }
    if (jb) {
      if (!fits(v, jb, true)) return false;
      continue;
    }
    switch (fmt) {
      case VM_FMT_U8: if (!fits(v, 8, false)) return false; break;
      case VM_FMT_U16: if (!fits(v, 16, false)) return false; break;
      case VM_FMT_U24: if (!fits(v, 24, false)) return false; break;
      case VM_FMT_I16: case VM_FMT_U16_U16: case VM_FMT_I16_J24:
        // Sixteen-bit operands may be written either way, so -1 and 65535 both pass and encode to
        // the same two bytes.
        if (!(fits(v, 16, true) || fits(v, 16, false))) return false;
        break;
    }
  }
  return true;
}

// Operator names may be written with or without this prefix. operatorNumber() skips it by length
// alone, so each name in vm_operators has to be at least this long.
const char* kOperPrefix = "rts_";

long long operatorNumber(const Token& t, int lineNo) {
  // A number is taken as the operator's byte without a look at the table, so values from 0 to 255
  // pass even when no operator has that number.
  if (!t.quoted && !t.text.empty() && (std::isdigit(static_cast<unsigned char>(t.text[0])) || t.text[0] == '-'))
    return number(t, lineNo, 0, 255);
  for (int i = 0; i < VM_OPERATOR_COUNT; i++) {
    const char* n = vm_operators[i].name;
    if (t.text == n || t.text == n + std::strlen(kOperPrefix)) return i;
  }
  throw Error(lineNo, "unknown operator '" + t.text + "'");
}

Operand operand(const Token& t, int lineNo) {
  Operand o;
  // A digit or a sign starts a number, and anything else is a label name. A label that begins with
  // a digit therefore cannot be referred to unless it is quoted here. The range joins signed and
  // unsigned 32-bit values; formFits() applies the narrower limits of the chosen form.
  if (!t.quoted && !t.text.empty() && (std::isdigit(static_cast<unsigned char>(t.text[0])) || t.text[0] == '-' || t.text[0] == '+')) {
    o.value = number(t, lineNo, -(1LL << 31), (1LL << 32) - 1);
  } else {
    o.isLabel = true;
    o.label = t.text;
  }
  return o;
}

// Parses the code lines of one block into instructions.
std::vector<Insn> parseCode(const std::vector<std::pair<int, std::vector<Token>>>& lines) {
  std::vector<Insn> out;
  std::vector<std::string> pendingLabels;
  for (auto& [lineNo, toks0] : lines) {
    // A copy, because leading labels are erased from it. The reference m below is taken after the
    // erasing, since erase shifts the tokens and would leave it naming another word.
    std::vector<Token> toks = toks0;
    // Several labels may stand on one line, with or without an instruction after them. They stay
    // pending across lines until the next item, so a label alone on its line binds to what
    // follows. A lone ":" is not a label because the name would be empty.
    while (!toks.empty() && !toks[0].quoted && toks[0].text.size() > 1 && toks[0].text.back() == ':') {
      pendingLabels.push_back(toks[0].text.substr(0, toks[0].text.size() - 1));
      toks.erase(toks.begin());
    }
    if (toks.empty()) continue;
    Insn in;
    in.lineNo = lineNo;
    const std::string& m = toks[0].text;
    if (is(toks[0], ".line")) {
      if (toks.size() != 2) throw Error(lineNo, ".line takes one line number");
      in.isLine = true;
      in.line = u16(toks[1], lineNo);
    } else if (is(toks[0], "hex")) {
      std::string all;
      for (size_t k = 1; k < toks.size(); k++) all += toks[k].text;
      try {
        in.raw = parseHex(all);
      } catch (Error& e) {
        throw Error(lineNo, e.what());
      }
    } else {
      size_t first = 1;
      if (is(toks[0], "op")) {
        if (toks.size() < 2) throw Error(lineNo, "op needs an opcode byte");
        // A hand-written opcode has exactly one candidate, so layout() cannot replace it with a
        // wider form. A jump offset that does not fit is then an error instead of a growth step.
        in.candidates = {static_cast<uint8_t>(number(toks[1], lineNo, 0, 255))};
        in.byHand = true;
        first = 2;
      } else {
        in.candidates = opcodesNamed(m);
        if (in.candidates.empty()) throw Error(lineNo, "unknown mnemonic '" + m + "'");
      }
      for (size_t k = first; k < toks.size(); k++) {
        if (in.candidates[0] == VM_OP_OPER)
          in.operands.push_back(Operand{false, operatorNumber(toks[k], lineNo), {}});
        else
          in.operands.push_back(operand(toks[k], lineNo));
      }
      // The count comes from the narrowest form, so the forms that share a mnemonic must take the
      // same number of operands.
      int want = operandCount(in.candidates[0]);
      if (static_cast<int>(in.operands.size()) != want)
        throw Error(lineNo, m + " takes " + std::to_string(want) + " operand(s)");
    }
    in.labels = std::move(pendingLabels);
    pendingLabels.clear();
    out.push_back(std::move(in));
  }
  if (!pendingLabels.empty()) {
    // Labels after the last instruction still need a position, for example as the end of a jump.
    // This item has no candidates and no raw bytes, so it adds nothing to the code and its labels
    // land on the code length.
    Insn end;
    end.isLine = false;
    end.labels = std::move(pendingLabels);
    out.push_back(std::move(end));  // empty raw: a label at the code's end
  }
  return out;
}

void put(Bytes& b, long long v, int bytes) {
  // Writes the low bytes, least significant first. The cast to unsigned gives negative values
  // their two's complement form: -4 in two bytes becomes fc ff.
  for (int k = 0; k < bytes; k++) b.push_back(static_cast<uint8_t>((static_cast<unsigned long long>(v) >> (8 * k)) & 0xff));
}

// Turns parsed items into bytes in two stages: passes that settle the form of each instruction,
// then one encoding run. It changes chosen in the caller's vector, and Parser::function() reads
// that afterwards to learn which opcode was really written.
AssembledCode layout(std::vector<Insn>& insns, int /*firstLine*/) {
  AssembledCode r;
  // Grow jump forms until every offset fits; forms only grow, so this ends.
  for (int pass = 0;; pass++) {
    // Positions depend on the forms chosen so far, so labels are rebuilt from nothing in each
    // pass. Without the clear, the duplicate check below would reject every label in the second
    // pass.
    r.labels.clear();
    uint32_t pos = 0;
    std::vector<uint32_t> ends;
    for (auto& in : insns) {
      for (auto& l : in.labels) {
        if (r.labels.count(l)) throw Error(in.lineNo, "label defined twice: " + l);
        r.labels[l] = pos;
      }
      pos += static_cast<uint32_t>(insnSize(in));
      // Keeps the end of each item because jump offsets are relative to it. Labels and ends come
      // from the same pass, so the distances in the check below are consistent with each other.
      ends.push_back(pos);
    }
    bool changed = false;
    for (size_t k = 0; k < insns.size(); k++) {
      Insn& in = insns[k];
      if (in.candidates.empty()) continue;
      uint8_t op = in.candidates[in.chosen];
      if (formFits(in, op, r.labels, ends[k])) continue;
      // Suppose an 8-bit jump must reach 200 bytes ahead: 200 is above 127, so the next form is
      // taken. That moves the code behind it and can push another jump out of range, which is why
      // one change calls for another full pass. A form is not made smaller again, even if that
      // would later fit.
      if (in.chosen + 1 < in.candidates.size()) {
        in.chosen++;
        changed = true;
      } else {
        throw Error(in.lineNo, std::string("operand out of range for ") + (op < VM_OP_COUNT ? vm_opcodes[op].name : "op"));
      }
    }
    // A pass without a change has checked every operand against the labels of that same pass, so
    // r.labels is final here and the encoding below can use it directly.
    if (!changed) break;
  }
  // Encode.
  uint32_t lastLine = 0;
  bool anyLine = false;
  for (auto& in : insns) {
    if (in.isLine) {
      // The mark takes the offset of the next byte to be written. Two marks in a row give two
      // entries with the same offset.
      r.lines.push_back({in.line, static_cast<uint32_t>(r.code.size())});
      lastLine = in.line;
      anyLine = true;
      continue;
    }
    if (in.candidates.empty()) {
      r.code.insert(r.code.end(), in.raw.begin(), in.raw.end());
      continue;
    }
    uint8_t op = in.candidates[in.chosen];
    size_t start = r.code.size();
    // Must be the same end that the passes used, because the label offsets below are taken from
    // it. It is computed before the opcode byte is appended, from start and the size of the chosen
    // form.
    uint32_t end = static_cast<uint32_t>(start + insnSize(in));
    r.code.push_back(op);
    if (op >= VM_OP_COUNT) continue;
    int fmt = vm_opcodes[op].format;
    std::vector<long long> vals;
    for (size_t k = 0; k < in.operands.size(); k++) {
      auto& o = in.operands[k];
      long long v = o.value;
      if (o.isLabel) {
        auto it = r.labels.find(o.label);
        if (it == r.labels.end()) throw Error(in.lineNo, "undefined label: " + o.label);
        v = jumpBits(op, static_cast<int>(k)) ? static_cast<long long>(it->second) - end : it->second;
      }
      vals.push_back(v);
    }
    switch (fmt) {
      case VM_FMT_U8: case VM_FMT_J8: put(r.code, vals[0], 1); break;
      case VM_FMT_U16: case VM_FMT_I16: put(r.code, vals[0], 2); break;
      case VM_FMT_U24: case VM_FMT_J24: put(r.code, vals[0], 3); break;
      case VM_FMT_U16_U16: put(r.code, vals[0], 2); put(r.code, vals[1], 2); break;
      case VM_FMT_I16_J24: put(r.code, vals[0], 2); put(r.code, vals[1], 3); break;
      case VM_FMT_DATA:
        put(r.code, static_cast<long long>(in.raw.size()), 2);
        r.code.insert(r.code.end(), in.raw.begin(), in.raw.end());
        break;
    }
  }
  // The last entry closes the final range at the code length.
  if (anyLine) r.lines.push_back({static_cast<uint16_t>(lastLine), static_cast<uint32_t>(r.code.size())});
  return r;
}

// ---- index checks --------------------------------------------------------

// A table a number in the text refers to; every such number is checked
// against its table once the module is read, with the line it came from, so
// a wrong index is an assembly error rather than a module the runtime
// refuses (or worse, misreads). The statement "unchecked" turns this off for
// files that are meant to be broken.
enum class Table { TYPE, CONST, MODREF, METHODREF, FIELDREF, JAVAFIELDREF, ATTR, GLOBAL, MODVAR, LOCAL };

// A number from the text waiting to be checked. A limit of 0 or more takes precedence over both
// sizes. The sentinel is -1 and not 0, because 0 is a real bound: type entry 0 has no earlier type
// to name, and a function may have no locals.
struct IndexUse {
  int line;
  Table table;
  long long value;
  long long limit = -1;  // a type entry's own position (earlier types only); -1: the table's size
  long long size = -1;   // a function's locals: their count, known at the function's end
};

const char* tableName(Table t) {
  switch (t) {
    case Table::TYPE: return "type";
    case Table::CONST: return "constant";
    case Table::MODREF: return "module-reference";
    case Table::METHODREF: return "method-reference";
    case Table::FIELDREF: return "field-reference";
    case Table::JAVAFIELDREF: return "Java field-reference";
    case Table::ATTR: return "attribute";
    case Table::GLOBAL: return "global";
    case Table::MODVAR: return "module-variable";
    case Table::LOCAL: return "local";
  }
  return "?";
}

// Gives the size at the time of the call, so it is meaningful for checks only once the module has
// been read to its end.
size_t tableSize(const Module& m, Table t) {
  switch (t) {
    case Table::TYPE: return m.types.size();
    case Table::CONST: return m.constants.size();
    case Table::MODREF: return m.moduleRefs.size();
    case Table::METHODREF: return m.methodRefs.size();
    case Table::FIELDREF: return m.fieldRefs.size();
    case Table::JAVAFIELDREF: return m.javaFieldRefs.size();
    case Table::ATTR: return m.attributes.size();
    case Table::GLOBAL: return m.globals.size();
    case Table::MODVAR: return m.moduleVars.size();
    case Table::LOCAL: return 0;  // checked per function
  }
  return 0;
}

void checkUse(const IndexUse& u, size_t moduleTable) {
  // A size stored in the use wins over the module's table. Locals depend on this, since
  // tableSize() has no count for them.
  size_t size = u.size >= 0 ? static_cast<size_t>(u.size) : moduleTable;
  const char* owner = u.table == Table::LOCAL ? "function" : "module";
  if (u.limit >= 0) {
    // Entry 3 may name types 0 to 2. Index 3 would be the entry itself and 4 a later one, and both
    // are refused even if the module does have that many types.
    if (u.value < 0 || u.value >= u.limit)
      throw Error(u.line, "type index " + std::to_string(u.value) + " does not name an earlier type (this entry is type " +
                              std::to_string(u.limit) + ")");
    return;
  }
  if (u.value >= 0 && static_cast<size_t>(u.value) < size) return;
  // Chooses the wording of the message: "1 type" or "2 types" for the plain names, "1
  // method-reference entry" or "2 method-reference entries" for the others.
  bool plainPlural = u.table == Table::TYPE || u.table == Table::CONST || u.table == Table::ATTR ||
                     u.table == Table::GLOBAL || u.table == Table::LOCAL;
  std::string things = std::string(tableName(u.table)) + (plainPlural ? (size == 1 ? "" : "s")
                                                                      : (size == 1 ? " entry" : " entries"));
  throw Error(u.line, std::string(tableName(u.table)) + " index " + std::to_string(u.value) + " out of range: the " +
                          owner + " has " + std::to_string(size) + " " + things);
}

// The table an instruction's first operand indexes, when it is an index.
std::optional<Table> operandTable(uint8_t op) {
  switch (op) {
    case VM_OP_PUSHLOC: case VM_OP_PUSHLOC_W: case VM_OP_POPARG: case VM_OP_POPREF: return Table::LOCAL;
    case VM_OP_PUSHMOD: case VM_OP_PUSHMOD_W: return Table::MODVAR;
    case VM_OP_PUSHGLB: case VM_OP_PUSHGLB_W: return Table::GLOBAL;
    case VM_OP_PUSHCON: case VM_OP_PUSHCON_W: return Table::CONST;
    case VM_OP_CALL0: case VM_OP_CALL0_W: case VM_OP_CALL1: case VM_OP_CALL1_W: case VM_OP_CALLN:
    case VM_OP_CALLN_W: case VM_OP_CALLREP: case VM_OP_CALLNATIVE: case VM_OP_PUSHFUREF: case VM_OP_CALLIFACE:
    case VM_OP_CALLIFACE_W:
      return Table::METHODREF;
    case VM_OP_PUSHIMP: case VM_OP_PUSHIMP_W: return Table::FIELDREF;
    case VM_OP_GETSTATIC: case VM_OP_GETSTATIC_W: case VM_OP_GETFIELD: case VM_OP_GETFIELD_W: case VM_OP_SETSTATIC:
    case VM_OP_SETSTATIC_W: case VM_OP_SETFIELD: case VM_OP_SETFIELD_W:
      return Table::JAVAFIELDREF;
  }
  // Opcodes not listed here get no index check. A new opcode whose first operand indexes a table
  // has to be added above, in its narrow and its wide form, or wrong indexes pass unnoticed.
  return std::nullopt;
}

// ---- statements ----------------------------------------------------------

struct Line {
  int no;
  std::vector<Token> toks;
};

class Parser {
 public:
  // The whole text is split into tokens before any statement is read, so an unterminated string
  // near the end is reported ahead of an unknown statement at the top. Blank and comment lines are
  // dropped but still counted, which keeps line numbers right and lets the parser use toks[0]
  // without a test.
  explicit Parser(const std::string& text) {
    std::istringstream in(text);
    std::string s;
    int no = 0;
    while (std::getline(in, s)) {
      no++;
      auto t = tokenize(s, no);
      if (!t.empty()) lines_.push_back({no, std::move(t)});
    }
  }

  File file() {
    File f;
    bool explicitOrder = false;
    bool indexPlaced = false;
    bool unchecked = false;
    // Each module's uses are kept apart because the same index may be valid in one module and not
    // in another. Entry k belongs to f.modules[k].
    std::vector<std::vector<IndexUse>> moduleUses;  // per module, checked at the end
    while (pos_ < lines_.size()) {
      Line& l = lines_[pos_++];
      auto& t = l.toks;
      if (is(t[0], "magic")) {
        need(l, 2);
        f.magic = bytesArg(t[1], l.no);
      } else if (is(t[0], "version")) {
        need(l, 2);
        f.version = u16(t[1], l.no);
      } else if (is(t[0], "noversion")) {
        f.autoVersion = false;
      } else if (is(t[0], "versionrecord")) {
        f.order.push_back({Part::VERSION, 0});
      } else if (is(t[0], "separator")) {
        f.order.push_back({Part::SEPARATOR, 0});
      } else if (is(t[0], "unchecked")) {
        need(l, 1);
        // Works from any place in the text and for the whole file, because the checks run after
        // the last statement.
        unchecked = true;
      } else if (is(t[0], "module")) {
        need(l, 2);
        f.modules.push_back(module(t[1].text));
        f.order.push_back({Part::MODULE, f.modules.size() - 1});
        moduleUses.push_back(std::move(*uses_));
        // A moved-from vector has an unspecified content, so it is cleared explicitly before the
        // next module adds its own uses.
        uses_->clear();
      } else if (is(t[0], "index")) {
        need(l, 5);
        f.index.push_back({t[1].text, t[2].text, i16(t[3], l.no), i16(t[4], l.no)});
        // Index statements may be scattered, but they share one part, placed where the first of
        // them stands. With the order index, module, index, the file gets the index with both
        // entries and then the module.
        if (!indexPlaced) f.order.push_back({Part::INDEX, 0});
        indexPlaced = true;
      } else if (is(t[0], "indexwide")) {
        f.indexWide = true;
      } else if (is(t[0], "raw")) {
        f.raws.push_back(hexArgs(l, 1));
        f.order.push_back({Part::RAW, f.raws.size() - 1});
        explicitOrder = true;
      } else if (is(t[0], "truncate")) {
        need(l, 2);
        f.truncateTo = static_cast<size_t>(number(t[1], l.no, 0, LLONG_MAX));
      } else {
        throw Error(l.no, "unknown statement '" + t[0].text + "'");
      }
    }
    (void)explicitOrder;
    // Checking this late lets a statement refer to a constant, method reference or global that is
    // defined further down in its module. The first bad index in module order is the one reported.
    for (size_t k = 0; k < moduleUses.size() && !unchecked; k++)
      for (const IndexUse& u : moduleUses[k]) checkUse(u, tableSize(f.modules[k], u.table));
    return f;
  }

 private:
  std::vector<Line> lines_;
  size_t pos_ = 0;
  std::vector<IndexUse> ownUses_;
  // Points into this object by default, so a copied Parser would go on recording into the
  // original. module() redirects it for the parser of a function body, which lets those uses reach
  // the module's list.
  std::vector<IndexUse>* uses_ = &ownUses_;  // a function's parser adds to its module's

  // The size stays at its default of -1. For locals it is filled in at the end of function(),
  // because local statements may follow the code that uses them.
  void use(int line, Table t, long long v, long long limit = -1) { uses_->push_back({line, t, v, limit}); }

  // The count n includes the keyword itself: need(l, 2) asks for one argument, and need(l, 1) for
  // none.
  static void need(const Line& l, size_t n) {
    if (l.toks.size() != n) throw Error(l.no, "'" + l.toks[0].text + "' takes " + std::to_string(n - 1) + " argument(s)");
  }

  static Bytes hexArgs(const Line& l, size_t from) {
    std::string all;
    for (size_t k = from; k < l.toks.size(); k++) all += l.toks[k].text;
    try {
      return parseHex(all);
    } catch (Error& e) {
      throw Error(l.no, e.what());
    }
  }

  static Bytes bytesArg(const Token& t, int no) {
    // Quoted text is taken character by character and a bare word as hex digits, so "JJJJ" in
    // quotes and 4a4a4a4a give the same four bytes.
    if (t.quoted) return Bytes(t.text.begin(), t.text.end());
    try {
      return parseHex(t.text);
    } catch (Error& e) {
      throw Error(no, e.what());
    }
  }

  // Reads the lines of a block up to its "end".
  std::vector<Line> block() {
    std::vector<Line> out;
    // Counts blocks opened inside this one. Their lines, with their own "end", stay in the result
    // so that they can be parsed later, while the "end" that closes this block is consumed and
    // left out.
    int depth = 0;
    while (pos_ < lines_.size()) {
      Line& l = lines_[pos_++];
      // Only a bare end alone on its line closes a block. Any other line that starts with that
      // word is passed on as content.
      if (is(l.toks[0], "end") && l.toks.size() == 1) {
        if (depth == 0) return out;
        depth--;
      } else if (is(l.toks[0], "function") || is(l.toks[0], "report") || is(l.toks[0], "code")) {
        depth++;
      }
      out.push_back(l);
    }
    throw Error(lines_.empty() ? 0 : lines_.back().no, "missing 'end'");
  }

  std::vector<VarAttr> varOptions(const Line& l, size_t k, uint16_t* flags) {
    std::vector<VarAttr> attrs;
    auto& t = l.toks;
    while (k < t.size()) {
      // A null flags pointer means the variable has no flags field, as for globals and locals, and
      // the word is then refused as unexpected. An option whose value is missing also falls
      // through to that error, since each branch first tests that enough tokens remain.
      if (is(t[k], "flags") && flags && k + 1 < t.size()) {
        *flags = u16(t[k + 1], l.no);
        k += 2;
      } else if (is(t[k], "text") && k + 1 < t.size()) {  // kind 1: constant index
        uint16_t c = u16(t[k + 1], l.no);
        use(l.no, Table::CONST, c);
        // The index is stored as two bytes, low byte first: constant 258 gives 02 01. A length of
        // -1 leaves the declared length equal to the data.
        attrs.push_back({1, Bytes{static_cast<uint8_t>(c & 0xff), static_cast<uint8_t>(c >> 8)}, -1});
        k += 2;
      } else if (is(t[k], "pair") && k + 2 < t.size()) {  // kind 2: two u16 values
        uint16_t a = u16(t[k + 1], l.no), b = u16(t[k + 2], l.no);
        attrs.push_back({2, Bytes{static_cast<uint8_t>(a & 0xff), static_cast<uint8_t>(a >> 8),
                                  static_cast<uint8_t>(b & 0xff), static_cast<uint8_t>(b >> 8)}, -1});
        k += 3;
      } else if (is(t[k], "attr") && k + 2 < t.size()) {  // any kind, hex data
        VarAttr a;
        a.kind = i16(t[k + 1], l.no);
        a.data = bytesArg(t[k + 2], l.no);
        attrs.push_back(a);
        k += 3;
      } else if (is(t[k], "attrlen") && k + 3 < t.size()) {  // declared length differs
        VarAttr a;
        a.kind = i16(t[k + 1], l.no);
        // The declared length is stored as given and not compared with the data, so the two can
        // differ on purpose.
        a.length = static_cast<int32_t>(number(t[k + 2], l.no, INT32_MIN, INT32_MAX));
        a.data = bytesArg(t[k + 3], l.no);
        attrs.push_back(a);
        k += 4;
      } else {
        throw Error(l.no, "unexpected '" + t[k].text + "'");
      }
    }
    return attrs;
  }

  // Reads the tokens from "from" up to but not including "to". The caller records the uses, since
  // the table differs between callers.
  static std::vector<uint16_t> indexList(const Line& l, size_t from, size_t to) {
    std::vector<uint16_t> v;
    for (size_t k = from; k < to; k++) v.push_back(u16(l.toks[k], l.no));
    return v;
  }

  // A type entry at position pos: the types it names must come before it.
  TypeEntry type(const Line& l, size_t pos) {
    auto& t = l.toks;
    TypeEntry e;
    const long long here = static_cast<long long>(pos);
    // Records the check and hands the value straight back, so it can wrap an argument in place.
    // Nothing is refused here; the comparison with this entry's position happens when file() is
    // done reading.
    auto earlier = [&](uint16_t v) {
      use(l.no, Table::TYPE, v, here);
      return v;
    };
    size_t k = 1;
    // Trailing "attrs i j ..." applies to every form.
    size_t endBody = t.size();
    // The first bare attrs ends the body, and what follows must be numbers. A record member of
    // that name has to be quoted, or the entry would be cut short there.
    for (size_t a = 1; a < t.size(); a++)
      if (is(t[a], "attrs")) {
        e.attrs = indexList(l, a + 1, t.size());
        for (uint16_t v : e.attrs) use(l.no, Table::ATTR, v);
        endBody = a;
        break;
      }
    // Hides the static need() inside this function. It counts from the current position k and
    // stops at endBody, so the words of an attrs list cannot stand in for missing arguments.
    auto need = [&](size_t n) {
      if (k + n > endBody) throw Error(l.no, "type entry too short");
    };
    need(1);
    if (is(t[k], "raw")) {
      e.kind = TypeEntry::RAW;
      e.raw = hexArgs(l, 2);
      return e;
    }
    if (is(t[k], "clone")) {
      need(2);
      e.kind = TypeEntry::CLONE;
      e.elem = earlier(u16(t[k + 1], l.no));
      return e;
    }
    if (is(t[k], "alias")) {
      need(3);
      e.kind = TypeEntry::ALIAS;
      e.name = t[k + 1].text;
      e.elem = earlier(u16(t[k + 2], l.no));
      return e;
    }
    // The prefixes may come in any order before the kind word. The test at the top of each turn
    // makes sure that a word remains, so the kind can be read after the loop and argc below cannot
    // wrap below zero.
    for (;;) {
      need(1);
      if (is(t[k], "named")) {
        need(2);
        e.name = t[k + 1].text;
        k += 2;
      } else if (is(t[k], "distinct")) {
        e.distinct = true;
        k++;
      } else if (is(t[k], "flags")) {
        need(2);
        e.extraFlags = static_cast<uint8_t>(number(t[k + 1], l.no, 0, 255));
        k += 2;
      } else {
        break;
      }
    }
    std::string kind = t[k].text;
    k++;
    size_t argc = endBody - k;
    auto arg = [&](size_t i) -> const Token& {
      if (i >= argc) throw Error(l.no, "type '" + kind + "' needs more arguments");
      return t[k + i];
    };
    static const std::map<std::string, uint8_t> scalars = {
        {"string", TC_STRING}, {"byte", TC_BYTE}, {"text", TC_TEXT}, {"smallint", TC_SMALLINT},
        {"integer", TC_INTEGER}, {"date", TC_DATE}, {"smallfloat", TC_SMALLFLOAT}, {"float", TC_FLOAT},
        {"boolean", TC_BOOLEAN}, {"tinyint", TC_TINYINT}, {"bigint", TC_BIGINT}};
    if (auto it = scalars.find(kind); it != scalars.end()) {
      e.code = it->second;
    } else if (kind == "char" || kind == "varchar") {
      e.code = kind == "char" ? TC_CHAR : TC_VARCHAR;
      // The stored word is the declared length plus one: char 20 is written as 21. The limit of
      // 0xfffe leaves room for that addition, so the largest result is 65535.
      e.word = static_cast<uint16_t>(number(arg(0), l.no, 0, 0xfffe) + 1);
    } else if (kind == "datetime" || kind == "interval") {
      e.code = kind == "datetime" ? TC_DATETIME : TC_INTERVAL;
      e.word = u16(arg(0), l.no);
    } else if (kind == "decimal" || kind == "money") {
      e.code = kind == "decimal" ? TC_DECIMAL : TC_MONEY;
      // The first number goes into the high byte and the second into the low byte: decimal 16 2
      // gives 16 * 256 + 2 = 4098. Both are limited to 255 so that neither spills into the other.
      e.word = static_cast<uint16_t>(number(arg(0), l.no, 0, 255) << 8 | number(arg(1), l.no, 0, 255));
    } else if (kind == "record") {
      e.code = TC_RECORD;
      if (argc % 2) throw Error(l.no, "record members come as pairs: type index, name");
      for (size_t i = 0; i < argc; i += 2) e.members.push_back({earlier(u16(arg(i), l.no)), arg(i + 1).text});
    } else if (kind == "array") {
      e.code = TC_ARRAY;
      e.word = u16(arg(0), l.no);
      e.elem = earlier(u16(arg(1), l.no));
    } else if (kind == "object") {
      e.code = TC_OBJECT;
      e.text = arg(0).text;
    } else if (kind == "function") {
      e.code = TC_FUNCTION;
      e.text = arg(0).text;
      e.w1 = u16(arg(1), l.no);
      e.w2 = u16(arg(2), l.no);
      // Remembers which list the following numbers belong to. The keywords may appear in either
      // order and more than once, and a number before the first of them is an error.
      std::vector<uint16_t>* into = nullptr;
      for (size_t i = 3; i < argc; i++) {
        if (is(arg(i), "params")) into = &e.params;
        else if (is(arg(i), "results")) into = &e.results;
        else if (into) into->push_back(earlier(u16(arg(i), l.no)));
        else throw Error(l.no, "function type: 'params' or 'results' expected");
      }
    } else if (kind == "javaarray") {
      e.code = TC_JAVAARRAY;
      e.elem = earlier(u16(arg(0), l.no));
      if (argc > 1) e.word = u16(arg(1), l.no);  // dimension, 0 in valid files
    } else if (kind == "dictionary" || kind == "reference") {
      e.code = kind == "dictionary" ? TC_DICTIONARY : TC_REFERENCE;
      e.elem = earlier(u16(arg(0), l.no));
    } else if (kind == "interface") {
      e.code = TC_INTERFACE;
      if (argc % 2) throw Error(l.no, "interface methods come as pairs: name, signature");
      for (size_t i = 0; i < argc; i += 2) e.methods.push_back({arg(i).text, arg(i + 1).text});
    } else if (kind == "code") {
      // Takes the type code as a number, so an entry can carry a code that has no keyword here.
      e.code = static_cast<uint8_t>(number(arg(0), l.no, 0, 255));
      if (argc > 1) e.word = u16(arg(1), l.no);
    } else {
      throw Error(l.no, "unknown type '" + kind + "'");
    }
    return e;
  }

  Function function(const Line& head, bool report) {
    Function f;
    f.report = report;
    auto& ht = head.toks;
    if (ht.size() < 2) throw Error(head.no, "function needs a name");
    f.name = ht[1].text;
    // The options apply from left to right, and flags replaces what was set before it while
    // private and dialog add a bit. So "flags 4 private" gives 6, but "private flags 4" gives 4.
    // With no option the value stays unset, which is different from 0.
    for (size_t k = 2; k < ht.size(); k++) {
      if (is(ht[k], "flags") && k + 1 < ht.size()) {
        f.flags = u16(ht[++k], head.no);
      } else if (is(ht[k], "private")) {
        f.flags = static_cast<uint16_t>(f.flags.value_or(0) | 0x0002);
      } else if (is(ht[k], "dialog")) {
        f.flags = static_cast<uint16_t>(f.flags.value_or(0) | 0x0200);
      } else {
        throw Error(head.no, "unexpected '" + ht[k].text + "'");
      }
    }
    std::vector<Line> body = block();
    // The list already holds the uses of the module and its earlier functions. Entries from this
    // position on belong to this function, and the loop at the end must not give its local count
    // to the others.
    const size_t firstUse = uses_->size();
    std::optional<AssembledCode> code;
    // Catch rows are held back as tokens because they may name labels of a code block that comes
    // later in the body.
    std::vector<std::tuple<int, Token, int, int, Token>> catches;
    bool explicitLines = false;
    for (size_t i = 0; i < body.size(); i++) {
      Line& l = body[i];
      auto& t = l.toks;
      if (is(t[0], "npar")) {
        need(l, 2);
        f.nPar = i16(t[1], l.no);
      } else if (is(t[0], "nret")) {
        need(l, 2);
        f.nRet = i16(t[1], l.no);
      } else if (is(t[0], "local")) {
        if (t.size() < 3) throw Error(l.no, "local NAME TYPE");
        Variable v;
        v.name = t[1].text;
        v.type = u16(t[2], l.no);
        use(l.no, Table::TYPE, v.type);
        v.attrs = varOptions(l, 3, nullptr);
        f.locals.push_back(std::move(v));
      } else if (is(t[0], "code")) {
        if (t.size() > 1 && is(t[1], "wide")) f.codeWide = true;
        std::vector<std::pair<int, std::vector<Token>>> codeLines;
        // Moves the outer index along, so that the outer loop continues after the block's "end"
        // and does not read instructions as function statements.
        for (i++; i < body.size(); i++) {
          if (is(body[i].toks[0], "end") && body[i].toks.size() == 1) break;
          codeLines.push_back({body[i].no, body[i].toks});
        }
        if (i >= body.size()) throw Error(l.no, "code block without 'end'");
        auto insns = parseCode(codeLines);
        code = layout(insns, 1);
        for (const Insn& in : insns) {
          // Skips what has no table index to check: opcodes given by number, hex runs and marks,
          // instructions without operands, and labels. It must run after layout(), because the
          // chosen form decides which opcode is looked up.
          if (in.byHand || in.candidates.empty() || in.operands.empty() || in.operands[0].isLabel) continue;
          if (auto table = operandTable(in.candidates[in.chosen])) use(in.lineNo, *table, in.operands[0].value);
        }
        f.code = code->code;
        // A lines or nolines statement wins over the .line marks wherever it stands: if it came
        // earlier, the flag blocks this assignment, and if it comes later, it overwrites the
        // result.
        if (!explicitLines && !code->lines.empty()) f.lines = code->lines;
      } else if (is(t[0], "hexcode")) {
        // Sets the bytes without assembling anything, so it defines no labels. Catch rows of a
        // function with hexcode alone must give their positions as numbers.
        f.code = hexArgs(l, 1);
      } else if (is(t[0], "lines")) {
        explicitLines = true;
        f.lines = std::vector<LineEntry>{};
        for (size_t k = 1; k < t.size(); k++) {
          if (is(t[k], "wide")) {
            f.linesWide = true;
            continue;
          }
          auto colon = t[k].text.find(':');
          if (colon == std::string::npos) throw Error(l.no, "line entries are LINE:OFFSET");
          Token a{t[k].text.substr(0, colon)}, b{t[k].text.substr(colon + 1)};
          f.lines->push_back({u16(a, l.no), static_cast<uint32_t>(number(b, l.no, 0, UINT32_MAX))});
        }
      } else if (is(t[0], "nolines")) {
        explicitLines = true;
        f.lines.reset();
      } else if (is(t[0], "catch")) {
        need(l, 5);
        catches.push_back({l.no, t[1], static_cast<int>(number(t[2], l.no, 0, 255)),
                           static_cast<int>(number(t[3], l.no, 0, 255)), t[4]});
      } else if (is(t[0], "excwide")) {
        f.exceptionsWide = true;
      } else if (is(t[0], "text")) {
        need(l, 2);
        f.text = t[1].text;
      } else if (is(t[0], "types")) {
        f.types = indexList(l, 1, t.size());
        for (uint16_t v : *f.types) use(l.no, Table::TYPE, v);
      } else if (is(t[0], "attrs")) {
        f.attrs = indexList(l, 1, t.size());
        for (uint16_t v : *f.attrs) use(l.no, Table::ATTR, v);
      } else if (is(t[0], "value")) {
        need(l, 2);
        f.value = i16(t[1], l.no);
      } else if (is(t[0], "raw")) {
        Bytes b = hexArgs(l, 1);
        f.rawTail.insert(f.rawTail.end(), b.begin(), b.end());
      } else if (is(t[0], "noend")) {
        f.noEnd = true;
      } else {
        throw Error(l.no, "unknown function statement '" + t[0].text + "'");
      }
    }
    // Exception rows may name code labels for their ip and GOTO target.
    for (auto& [no, ipTok, cls, action, argTok] : catches) {
      // The line number is copied by an explicit initializer because C++17 does not allow a lambda
      // to capture a structured binding. A token that starts with a digit or '-' is used as a
      // number, and others are looked up among the labels of the assembled code.
      auto resolve = [&, no = no](const Token& tk) -> int32_t {
        if (!tk.quoted && !tk.text.empty() && (std::isdigit(static_cast<unsigned char>(tk.text[0])) || tk.text[0] == '-'))
          return static_cast<int32_t>(number(tk, no, INT32_MIN, INT32_MAX));
        if (!code || !code->labels.count(tk.text)) throw Error(no, "undefined label: " + tk.text);
        return static_cast<int32_t>(code->labels.at(tk.text));
      };
      f.exceptions.push_back({resolve(ipTok), static_cast<uint8_t>(cls), static_cast<uint8_t>(action), resolve(argTok)});
      if (action == 2) use(no, Table::METHODREF, f.exceptions.back().arg);  // CALL names a method reference
    }
    // Local indexes are checked against this function's locals.
    for (size_t k = firstUse; k < uses_->size(); k++)
      if ((*uses_)[k].table == Table::LOCAL) (*uses_)[k].size = static_cast<long long>(f.locals.size());
    return f;
  }

  Module module(const std::string& name) {
    Module m;
    m.name = name;
    std::vector<Line> body = block();
    for (size_t i = 0; i < body.size(); i++) {
      Line& l = body[i];
      auto& t = l.toks;
      const std::string& kw = t[0].text;
      if (is(t[0], "buildno") || is(t[0], "builddate") || is(t[0], "buildsource")) {
        need(l, 2);
        (kw == "buildno" ? m.buildNo : kw == "builddate" ? m.buildDate : m.buildSource) = t[1].text;
      } else if (is(t[0], "opaque")) {
        m.opaque.push_back(hexArgs(l, 1));
      } else if (is(t[0], "extension")) {
        need(l, 2);
        m.extensions.push_back(t[1].text);
      } else if (is(t[0], "modref")) {
        if (t.size() != 2 && t.size() != 4) throw Error(l.no, "modref NAME [kind C]");
        ModuleRef r;
        r.name = t[1].text;
        if (t.size() == 4) {
          if (!is(t[2], "kind") || t[3].text.size() != 1) throw Error(l.no, "modref NAME [kind C]");
          r.kind = static_cast<uint8_t>(t[3].text[0]);
        }
        m.moduleRefs.push_back(r);
      } else if (is(t[0], "attribute")) {
        need(l, 3);
        m.attributes.push_back({t[1].text, t[2].text});
      } else if (is(t[0], "const")) {
        if (t.size() < 2) throw Error(l.no, "const KIND TEXT");
        static const std::map<std::string, uint8_t> kinds = {{"string", 0}, {"int", 1}, {"decimal", 2}, {"lstring", 3}};
        if (is(t[1], "null")) {
          need(l, 2);
          m.constants.push_back({0, ""});
        } else if (is(t[1], "kind")) {
          need(l, 4);
          m.constants.push_back({static_cast<uint8_t>(number(t[2], l.no, 0, 255)), t[3].text});
        } else if (auto it = kinds.find(t[1].text); it != kinds.end() && !t[1].quoted) {
          need(l, 3);
          m.constants.push_back({it->second, t[2].text});
        } else {
          throw Error(l.no, "unknown constant kind '" + t[1].text + "'");
        }
      } else if (is(t[0], "type")) {
        // The size before the append is the index this entry will get, and type() uses it as the
        // bound for the types it may name.
        m.types.push_back(type(l, m.types.size()));
      } else if (is(t[0], "global")) {
        if (t.size() < 3) throw Error(l.no, "global NAME TYPE ...");
        Variable v;
        v.name = t[1].text;
        v.type = u16(t[2], l.no);
        use(l.no, Table::TYPE, v.type);
        v.attrs = varOptions(l, 3, nullptr);
        m.globals.push_back(std::move(v));
      } else if (is(t[0], "modvar")) {
        if (t.size() < 3) throw Error(l.no, "modvar NAME TYPE ...");
        Variable v;
        v.name = t[1].text;
        v.type = u16(t[2], l.no);
        use(l.no, Table::TYPE, v.type);
        v.attrs = varOptions(l, 3, &v.flags);
        m.moduleVars.push_back(std::move(v));
      } else if (is(t[0], "methodref")) {
        if (t.size() < 4) throw Error(l.no, "methodref NAME NPAR NRET ...");
        MethodRef r;
        r.name = t[1].text;
        r.nPar = i16(t[2], l.no);
        r.nRet = i16(t[3], l.no);
        for (size_t k = 4; k < t.size(); k++) {
          // All options except static and java take a value. This test runs before the branches,
          // so their ++k cannot step past the last token.
          if (k + 1 >= t.size() && !is(t[k], "static") && !is(t[k], "java"))
            throw Error(l.no, "'" + t[k].text + "' needs a value");
          if (is(t[k], "module")) {
            r.target = i16(t[++k], l.no);
            if (r.target >= 0) use(l.no, Table::MODREF, r.target);  // below 0: no module
          } else if (is(t[k], "iface")) {
            r.target = i16(t[++k], l.no);
            // Marks the target as a type index instead of a module reference. A flags option later
            // on the line replaces the whole value, this bit included, so flags belongs before
            // iface, static and java.
            r.flags |= 0x4;
            use(l.no, Table::TYPE, r.target);
          }
          else if (is(t[k], "flags")) r.flags = i16(t[++k], l.no);
          else if (is(t[k], "sig")) r.signature = t[++k].text;
          else if (is(t[k], "static")) r.flags |= 0x1;
          else if (is(t[k], "java")) r.flags |= 0x8;
          else throw Error(l.no, "unexpected '" + t[k].text + "'");
        }
        m.methodRefs.push_back(std::move(r));
      } else if (is(t[0], "fieldref")) {
        need(l, 3);
        m.fieldRefs.push_back({i16(t[1], l.no), t[2].text});
        use(l.no, Table::MODREF, m.fieldRefs.back().moduleRef);
      } else if (is(t[0], "javafieldref")) {
        if (t.size() != 4 && t.size() != 5) throw Error(l.no, "javafieldref MODREF NAME SIG [static]");
        JavaFieldRef r{i16(t[1], l.no), t[2].text, t[3].text, 0};
        use(l.no, Table::MODREF, r.moduleRef);
        if (t.size() == 5) {
          if (!is(t[4], "static")) throw Error(l.no, "unexpected '" + t[4].text + "'");
          r.flags = 1;
        }
        m.javaFieldRefs.push_back(std::move(r));
      } else if (is(t[0], "function") || is(t[0], "report")) {
        // The body lines were already collected by block(); replay them.
        size_t depth = 0, j = i + 1;
        // Finds the "end" of this function. Only code blocks are counted as nested, because a
        // function body does not contain another function.
        for (; j < body.size(); j++) {
          auto& bt = body[j].toks;
          if (is(bt[0], "end") && bt.size() == 1) {
            if (depth == 0) break;
            depth--;
          } else if (is(bt[0], "code")) {
            depth++;
          }
        }
        if (j >= body.size()) throw Error(l.no, "function without 'end'");
        // The slice starts after the header and includes the closing "end", since function() calls
        // block(), which fails without one. The lines keep their original numbers, so errors
        // inside the body still point into the source text.
        Parser sub(std::vector<Line>(body.begin() + static_cast<long>(i) + 1, body.begin() + static_cast<long>(j) + 1));
        // Must be set before function() runs. Otherwise the uses would go into the temporary
        // parser's own list and be lost with it, unchecked.
        sub.uses_ = uses_;
        m.functions.push_back(sub.function(l, is(t[0], "report")));
        // Leaves i on the function's "end", and the loop's own increment then steps past it.
        i = j;
      } else if (is(t[0], "rawhead")) {
        m.rawHead = hexArgs(l, 1);
      } else if (is(t[0], "raw")) {
        Bytes b = hexArgs(l, 1);
        m.rawTail.insert(m.rawTail.end(), b.begin(), b.end());
      } else if (is(t[0], "noend")) {
        m.noEnd = true;
      } else if (is(t[0], "nomodrefs")) {
        m.noModuleRefs = true;
      } else {
        throw Error(l.no, "unknown module statement '" + kw + "'");
      }
    }
    return m;
  }

  // For lines that are already split into tokens and numbered, as module() has them for a function
  // body.
  explicit Parser(std::vector<Line> lines) : lines_(std::move(lines)) {}
};

}  // namespace

// Assembles bare code without a module around it. There are no tables to compare with, so indexes
// in operands are not checked here; labels, operand counts and operand ranges still are. Lines in
// errors are counted from 1 within the given text.
AssembledCode assembleCode(const std::string& text, int firstLine) {
  std::vector<std::pair<int, std::vector<Token>>> lines;
  std::istringstream in(text);
  std::string s;
  int no = 0;
  while (std::getline(in, s)) {
    no++;
    auto t = tokenize(s, no);
    if (!t.empty()) lines.push_back({no, std::move(t)});
  }
  auto insns = parseCode(lines);
  return layout(insns, firstLine);
}

File parse(const std::string& text) { return Parser(text).file(); }

Bytes assemble(const std::string& text) { return parse(text).encode(); }

}  // namespace qbxasm
