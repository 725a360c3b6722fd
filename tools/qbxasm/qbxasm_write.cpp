// Module writer: encodes the in-memory model into the module file format.
// Sub-records go out in one fixed order so every reader sees references first.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "qbxasm.h"

namespace qbxasm {

// ---- model helpers -------------------------------------------------------

TypeEntry TypeEntry::scalar(uint8_t code) {
  TypeEntry t;
  t.code = code;
  return t;
}

TypeEntry TypeEntry::charN(uint16_t declaredLength, bool varchar) {
  TypeEntry t;
  t.code = varchar ? TC_VARCHAR : TC_CHAR;
  // A declared length of 20 is kept as 21, and typeEntry writes that word unchanged, so the
  // adjustment must happen only here.
  t.word = static_cast<uint16_t>(declaredLength + 1);  // the format stores length + 1
  return t;
}

TypeEntry TypeEntry::record(std::vector<std::pair<uint16_t, std::string>> members) {
  TypeEntry t;
  t.code = TC_RECORD;
  t.members = std::move(members);
  return t;
}

TypeEntry TypeEntry::array(uint16_t dim, uint16_t elem) {
  TypeEntry t;
  t.code = TC_ARRAY;
  t.word = dim;
  t.elem = elem;
  return t;
}

// Clones and aliases keep the index of their base type in elem, the same field arrays use for
// their element type; kind decides how typeEntry reads it.
TypeEntry TypeEntry::clone(uint16_t base) {
  TypeEntry t;
  t.kind = CLONE;
  t.elem = base;
  return t;
}

TypeEntry TypeEntry::alias(std::string name, uint16_t base) {
  TypeEntry t;
  t.kind = ALIAS;
  t.name = std::move(name);
  t.elem = base;
  return t;
}

// The result is the new entry's position, which is how other records refer to it. Equal texts are
// not merged, so adding the same constant twice gives two indexes.
uint16_t Module::addConstant(uint8_t kind, std::string text) {
  constants.push_back({kind, std::move(text)});
  return static_cast<uint16_t>(constants.size() - 1);
}

uint16_t Module::addType(TypeEntry t) {
  types.push_back(std::move(t));
  return static_cast<uint16_t>(types.size() - 1);
}

int16_t Module::addModuleRef(std::string n, uint8_t kind) {
  moduleRefs.push_back({kind, std::move(n)});
  return static_cast<int16_t>(moduleRefs.size() - 1);
}

// The moduleRef argument is an index such as addModuleRef returns; it is stored as the target.
// Flags and signature keep their defaults unless the caller sets them on the stored entry.
uint16_t Module::addMethodRef(std::string n, int16_t nPar, int16_t nRet, int16_t moduleRef) {
  MethodRef r;
  r.name = std::move(n);
  r.nPar = nPar;
  r.nRet = nRet;
  r.target = moduleRef;
  methodRefs.push_back(std::move(r));
  return static_cast<uint16_t>(methodRefs.size() - 1);
}

// Returns the element already stored in the module, so the caller fills in the function in place.
Function& Module::addFunction(std::string n) {
  functions.emplace_back();
  functions.back().name = std::move(n);
  return functions.back();
}

Module& File::addModule(std::string n) {
  modules.emplace_back();
  modules.back().name = std::move(n);
  return modules.back();
}

// The length prefix counts the closing NUL: "abc" goes out as 4, the three letters and a zero, and
// an empty text as 1 and a zero. The longest text that fits is therefore 65534 bytes; a longer one
// throws before anything is written.
void Writer::str(const std::string& s) {
  if (s.size() + 1 > 0xffff) throw Error(0, "text too long for a module string");
  u16(static_cast<unsigned>(s.size() + 1));
  out.insert(out.end(), s.begin(), s.end());
  u8(0);
}

Bytes parseHex(const std::string& hex) {
  Bytes b;
  // Holds the pending high digit, or -1 between bytes. Since separators are skipped without
  // touching it, "4_A" and "4A" both give 4 * 16 + 10 = 74.
  int hi = -1;
  for (char c : hex) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '_') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) throw Error(0, "bad hex digit in '" + hex + "'");
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    if (hi < 0) {
      hi = v;
    } else {
      b.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  if (hi >= 0) throw Error(0, "odd number of hex digits in '" + hex + "'");
  return b;
}

// ---- encoder -------------------------------------------------------------

namespace {

// An empty list still writes its zero count, because the records that carry a list have no flag to
// say it is absent.
void attrIndexList(Writer& w, const std::vector<uint16_t>& list) {
  w.u16(static_cast<unsigned>(list.size()));
  for (uint16_t a : list) w.u16(a);
}

void typeEntry(Writer& w, const TypeEntry& t) {
  // Raw entries are copied as they are, with no flags, code or attribute list added, so raw must
  // hold the complete encoded entry.
  if (t.kind == TypeEntry::RAW) {
    w.bytes(t.raw);
    return;
  }
  // Clones and aliases have no type code byte; the flag bit alone tells a reader which layout
  // follows, so both must return before the general path below.
  if (t.kind == TypeEntry::CLONE) {
    w.u8(TF_CLONE | t.extraFlags);
    w.u16(t.elem);
    attrIndexList(w, t.attrs);
    return;
  }
  if (t.kind == TypeEntry::ALIAS) {
    w.u8(TF_ALIAS | t.extraFlags);
    w.str(t.name.value_or(""));
    w.u16(t.elem);
    attrIndexList(w, t.attrs);
    return;
  }
  uint8_t flags = t.extraFlags;
  // Presence decides, not content: a name that is set but empty still raises the flag and is
  // written. Flag and name must go together, since the flag announces the extra string before the
  // code.
  if (t.name) flags |= TF_NAMED;
  if (t.distinct) flags |= TF_DISTINCT;
  w.u8(flags);
  if (t.name) w.str(*t.name);
  w.u8(t.code);
  switch (t.code) {
    case TC_RECORD:
      w.u16(static_cast<unsigned>(t.members.size()));
      for (auto& [type, name] : t.members) {
        w.u16(type);
        w.str(name);
      }
      break;
    case TC_ARRAY:
      w.u16(t.word);
      w.u16(t.elem);
      break;
    case TC_OBJECT:
      w.str(t.text);
      break;
    case TC_FUNCTION:
      w.str(t.text);
      w.u16(t.w1);
      w.u16(t.w2);
      w.u16(static_cast<unsigned>(t.params.size()));
      for (uint16_t p : t.params) w.u16(p);
      w.u16(static_cast<unsigned>(t.results.size()));
      for (uint16_t r : t.results) w.u16(r);
      break;
    case TC_JAVAARRAY:
      // Dimension, element, two bytes the reader skips; no attribute list.
      w.u16(t.word);
      w.u16(t.elem);
      w.u16(0);
      // Returning here skips the attribute list that the other coded types end with.
      return;
    case TC_DICTIONARY:
    case TC_REFERENCE:
      w.u16(t.elem);
      break;
    case TC_INTERFACE:
      w.u16(static_cast<unsigned>(t.methods.size()));
      for (auto& [name, sig] : t.methods) {
        w.str(name);
        w.str(sig);
      }
      break;
    default:  // scalars, CHAR/VARCHAR, DATETIME/INTERVAL, DECIMAL/MONEY
      w.u16(t.word);
      break;
  }
  attrIndexList(w, t.attrs);
}

void varAttrs(Writer& w, const std::vector<VarAttr>& attrs) {
  w.u16(static_cast<unsigned>(attrs.size()));
  for (auto& a : attrs) {
    w.u16(static_cast<uint16_t>(a.kind));
    // A length of zero or more is written as given, even if it differs from the data size; a
    // negative one means the real size is used. The data bytes are written in full either way.
    w.u32(static_cast<uint32_t>(a.length >= 0 ? a.length : static_cast<int32_t>(a.data.size())));
    w.bytes(a.data);
  }
}

void buildText(Writer& w, uint8_t tag, const std::optional<std::string>& s) {
  // An absent text leaves no record at all, whereas an empty one writes the tag, a length of 1 and
  // the NUL.
  if (!s) return;
  w.u8(tag);
  w.u16(static_cast<unsigned>(s->size() + 1));  // texts keep their NUL
  w.out.insert(w.out.end(), s->begin(), s->end());
  w.u8(0);
}

// Tags have their own numbering inside a function: 5 opens a function at module level but marks a
// narrow exception table here, and 6 ends the function although it is the build number in a
// module. Optional fields are left out when unset, so an explicit zero stays distinct from a
// missing value.
void function(Writer& w, const Function& f) {
  w.u8(f.report ? 11 : 5);
  w.str(f.name);
  if (f.flags) {
    w.u8(10);
    w.u16(*f.flags);
  }
  if (f.nPar) {
    w.u8(0);
    w.u16(static_cast<uint16_t>(*f.nPar));
  }
  if (f.nRet) {
    w.u8(1);
    w.u16(static_cast<uint16_t>(*f.nRet));
  }
  if (!f.locals.empty()) {
    w.u8(3);
    w.u16(static_cast<unsigned>(f.locals.size()));
    for (auto& l : f.locals) {
      w.str(l.name);
      w.u16(l.type);
      varAttrs(w, l.attrs);
    }
  }
  if (f.code) {
    // The tag tells the reader how wide the size field is. Code of 65535 bytes still fits the
    // narrow form and 65536 needs the wide one; codeWide forces the wide form for smaller code.
    bool wide = f.codeWide || f.code->size() > 0xffff;
    w.u8(wide ? 7 : 2);
    if (wide)
      w.u32(static_cast<uint32_t>(f.code->size()));
    else
      w.u16(static_cast<unsigned>(f.code->size()));
    w.bytes(*f.code);
  }
  if (f.lines) {
    // One width holds for the whole table, so a single offset of 65536 widens each entry. Only the
    // offset grows; the line number stays at 16 bits.
    bool wide = f.linesWide ||
                std::any_of(f.lines->begin(), f.lines->end(), [](auto& e) { return e.offset > 0xffff; });
    w.u8(wide ? 8 : 4);
    w.u16(static_cast<unsigned>(f.lines->size()));
    for (auto& e : *f.lines) {
      w.u16(e.line);
      if (wide)
        w.u32(e.offset);
      else
        w.u16(e.offset);
    }
  }
  if (!f.exceptions.empty()) {
    // A negative ip or arg also forces the wide form, because the narrow one would turn -1 into
    // 65535 and lose the sign.
    bool wide = f.exceptionsWide ||
                std::any_of(f.exceptions.begin(), f.exceptions.end(), [](auto& r) {
                  return r.ip < 0 || r.ip > 0xffff || r.arg < 0 || r.arg > 0xffff;
                });
    w.u8(wide ? 9 : 5);
    w.u16(static_cast<unsigned>(f.exceptions.size()));
    for (auto& r : f.exceptions) {
      if (wide) w.u32(static_cast<uint32_t>(r.ip)); else w.u16(static_cast<unsigned>(r.ip));
      w.u8(r.cls);
      w.u8(r.action);
      if (wide) w.u32(static_cast<uint32_t>(r.arg)); else w.u16(static_cast<unsigned>(r.arg));
    }
  }
  if (f.text) {
    w.u8(11);
    w.str(*f.text);
  }
  if (f.types) {
    w.u8(12);
    attrIndexList(w, *f.types);
  }
  if (f.attrs) {
    w.u8(13);
    attrIndexList(w, *f.attrs);
  }
  if (f.value) {
    w.u8(14);
    w.u16(static_cast<uint16_t>(*f.value));
  }
  // Raw bytes go before the end tag, so they are still part of this function's record. With noEnd
  // set the record is left open.
  w.bytes(f.rawTail);
  if (!f.noEnd) w.u8(6);
}

void module(Writer& w, const Module& m) {
  w.u8(1);
  w.str(m.name);
  // Raw head bytes follow the name directly, ahead of the tagged records.
  w.bytes(m.rawHead);
  // Only build number, build source, opaque records and C extensions may come
  // before the module references: the light reference lister relies on it.
  buildText(w, 6, m.buildNo);
  buildText(w, 8, m.buildSource);
  for (auto& o : m.opaque) {
    w.u8(16);
    w.u16(static_cast<unsigned>(o.size()));
    w.bytes(o);
  }
  if (!m.extensions.empty()) {
    w.u8(9);
    w.u16(static_cast<unsigned>(m.extensions.size()));
    for (auto& e : m.extensions) w.str(e);
  }
  if (!m.moduleRefs.empty()) {
    w.u8(17);
    w.u16(static_cast<unsigned>(m.moduleRefs.size()));
    for (auto& r : m.moduleRefs) {
      w.u8(r.kind);
      w.str(r.name);
    }
  }
  buildText(w, 7, m.buildDate);
  if (!m.attributes.empty()) {
    w.u8(10);
    w.u16(static_cast<unsigned>(m.attributes.size()));
    for (auto& [n, v] : m.attributes) {
      w.str(n);
      w.str(v);
    }
  }
  if (!m.constants.empty()) {
    w.u8(0);
    w.u16(static_cast<unsigned>(m.constants.size()));
    for (auto& c : m.constants) {
      w.u8(c.kind);
      w.str(c.text);
    }
  }
  // Entries go out in vector order, which keeps the indexes handed out by addType valid in the
  // file. The same holds for constants, module references and method references.
  if (!m.types.empty()) {
    w.u8(1);
    w.u16(static_cast<unsigned>(m.types.size()));
    for (auto& t : m.types) typeEntry(w, t);
  }
  if (!m.globals.empty()) {
    w.u8(2);
    w.u16(static_cast<unsigned>(m.globals.size()));
    for (auto& g : m.globals) {
      w.str(g.name);
      w.u16(g.type);
      varAttrs(w, g.attrs);
    }
  }
  if (!m.moduleVars.empty()) {
    w.u8(3);
    w.u16(static_cast<unsigned>(m.moduleVars.size()));
    for (auto& v : m.moduleVars) {
      w.str(v.name);
      w.u16(v.type);
      w.u16(v.flags);
      varAttrs(w, v.attrs);
    }
  }
  if (!m.methodRefs.empty()) {
    w.u8(4);
    w.u16(static_cast<unsigned>(m.methodRefs.size()));
    for (auto& r : m.methodRefs) {
      w.u16(static_cast<uint16_t>(r.flags));
      // Signed fields are written as their 16-bit pattern, so a target of -1 becomes 65535.
      w.u16(static_cast<uint16_t>(r.target));
      w.str(r.name);
      w.str(r.signature);
      w.u16(static_cast<uint16_t>(r.nPar));
      w.u16(static_cast<uint16_t>(r.nRet));
    }
  }
  if (!m.fieldRefs.empty()) {
    w.u8(12);
    w.u16(static_cast<unsigned>(m.fieldRefs.size()));
    for (auto& r : m.fieldRefs) {
      w.u16(static_cast<uint16_t>(r.moduleRef));
      w.str(r.name);
    }
  }
  if (!m.javaFieldRefs.empty()) {
    w.u8(13);
    w.u16(static_cast<unsigned>(m.javaFieldRefs.size()));
    for (auto& r : m.javaFieldRefs) {
      w.u16(static_cast<uint16_t>(r.moduleRef));
      w.str(r.name);
      w.str(r.signature);
      w.u16(r.flags);
    }
  }
  // Functions have no count in front of them; each opens with its own tag, and the module's end
  // tag 14 closes the sequence.
  for (auto& f : m.functions) function(w, f);
  w.bytes(m.rawTail);
  if (!m.noEnd) w.u8(14);
}

void indexRecord(Writer& w, const std::vector<IndexEntry>& index, bool forceWide) {
  // Only the count changes width; the entries look the same in both forms. 65535 entries still use
  // tag 2, and 65536 switch to tag 3.
  bool wide = forceWide || index.size() >= 65536;
  w.u8(wide ? 3 : 2);
  if (wide)
    w.u32(static_cast<uint32_t>(index.size()));
  else
    w.u16(static_cast<unsigned>(index.size()));
  for (auto& e : index) {
    w.str(e.function);
    w.str(e.module);
    w.u16(static_cast<uint16_t>(e.nPar));
    w.u16(static_cast<uint16_t>(e.nRet));
  }
}

}  // namespace

// Writes the magic, then the parts in the requested order. When no order is given, the modules go
// out in sequence, followed by the index if it has entries.
Bytes File::encode() const {
  Writer w;
  w.bytes(magic);
  std::vector<Part> parts = order;
  if (parts.empty()) {
    for (size_t i = 0; i < modules.size(); i++) parts.push_back({Part::MODULE, i});
    if (!index.empty()) parts.push_back({Part::INDEX, 0});
  }
  // Tracks modules only: an index, raw, separator or version part leaves it set, so the first
  // module never gets an automatic separator, whatever precedes it.
  bool first = true;
  for (auto& p : parts) {
    switch (p.kind) {
      case Part::MODULE:
        // Further modules start a new part of the file, as a concatenation does.
        if (!first) w.bytes({'J', 'J', 'J', 'J'});
        // The version record comes after the separator and before the module's opening tag, and is
        // repeated for each module. Without autoVersion, it appears only where the order lists a
        // VERSION part.
        if (autoVersion) {
          w.u8(0);
          w.u16(version);
        }
        module(w, modules.at(p.index));
        first = false;
        break;
      case Part::INDEX:
        indexRecord(w, index, indexWide);
        break;
      case Part::RAW:
        w.bytes(raws.at(p.index));
        break;
      case Part::SEPARATOR:
        w.bytes({'J', 'J', 'J', 'J'});
        break;
      case Part::VERSION:
        w.u8(0);
        w.u16(version);
        break;
    }
  }
  // Cuts the finished output, magic included, and can only shorten it: a limit at or above the
  // size changes nothing.
  if (truncateTo && *truncateTo < w.out.size()) w.out.resize(*truncateTo);
  return w.out;
}

}  // namespace qbxasm
