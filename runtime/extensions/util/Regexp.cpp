// util.Regexp: a pattern compiled once into an object, then tested, searched,
// split and replaced with. Positions given to 4GL code are 1-based and count
// characters under character length semantics, bytes otherwise; a match
// spanning [s, e) is reported as (s + 1, e).
#include <cstring>

#include "myAlloc.h"
#include "myArray.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myRegex_internal.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"
#include "util_json.h"
#include "util_table.h"

namespace {

struct Regexp {
  MyObject header;
  qbxregex::Pattern pattern;
};

QBX_ALLOC_POOL(g_regexpPool, "Regexp");

void regexpRelease(void* object) {
  auto* r = static_cast<Regexp*>(object);
  qbxregex::release(r->pattern);
  my_free_x(&g_regexpPool, r);
}

constexpr size_t kUnset = ~static_cast<size_t>(0);

// The object of a method, popped last; null (after raising -8083) for NULL.
Regexp* popSelf() {
  Field* f;
  qbx_popFieldP(&f);
  MyObject* o = fieldToObject(f);
  if (!o) {
    vm_exception(4, -8083);
    return nullptr;
  }
  if (o->myClass != &Regexp__myClass) msgError(-1260);
  return reinterpret_cast<Regexp*>(o);
}

int done(int argc, int results) {
  mystack_release(argc - results);
  return results;
}

// The subject of a method: its text and byte length.
struct Subject {
  const char* text;
  size_t length;
  explicit Subject(const MyString* s)
      : text(s->chars ? s->chars : ""), length(s->chars ? static_cast<size_t>(s->len) : 0) {}
};

// Byte offsets to the positions 4GL code sees. Characters are counted from
// the last offset converted, or from the start of the current match (the
// mark) when a group lies before that offset, so a loop over the matches of
// a long subject counts each character about once.
class Positions {
 public:
  explicit Positions(const char* text) : text_(text), characters_(QBX_LOGICAL_CHARS > 1) {}
  int at(size_t byte) {
    if (!characters_) return static_cast<int>(byte);
    if (byte < byte_) {
      byte_ = byte >= markByte_ ? markByte_ : 0;
      count_ = byte >= markByte_ ? markCount_ : 0;
    }
    count_ += mymbs_charIndex(text_ + byte_, static_cast<int>(byte - byte_));
    byte_ = byte;
    return count_;
  }
  // Converts the start of a match and remembers it.
  int mark(size_t byte) {
    int n = at(byte);
    markByte_ = byte;
    markCount_ = n;
    return n;
  }

 private:
  const char* text_;
  bool characters_;
  size_t byte_ = 0;
  int count_ = 0;
  size_t markByte_ = 0;
  int markCount_ = 0;
};

// A new dynamic array result of one or two dimensions.
class ArrayResult {
 public:
  ArrayResult(int dimensions, int elementCode) { makeDynamicArrayOf(&array_, dimensions, elementCode, &storage_); }
  Field row(int index) { return element(&array_, index); }
  static Field element(Field* array, int index) {
    Field e;
    qbxArray_getElement(array, index, &e);
    return e;
  }
  Field* field() { return &array_; }
  void push() { qbx_retArray(&array_); }

 private:
  void* storage_;
  Field array_;
};

void setText(Field e, const char* text, size_t from, size_t to) {
  s_ass(static_cast<MyString**>(e.data), mystr_createN(text + from, static_cast<int>(to - from)));
}

void setInt(Field e, int v) { std::memcpy(e.data, &v, sizeof v); }

// Elements 1.. of array: the texts of every group of the current match, NULL
// for groups that did not take part.
void fillSubmatch(const Regexp* r, const Subject& s, Field* array) {
  uint32_t n;
  const size_t* ov = qbxregex::ovector(r->pattern, &n);
  for (uint32_t g = 0; g < n; g++) {
    Field e = ArrayResult::element(array, static_cast<int>(g));
    if (ov[2 * g] != kUnset) setText(e, s.text, ov[2 * g], ov[2 * g + 1]);
  }
}

// Elements 1.. of array: the position pair of every group of the current
// match, NULL for groups that did not take part.
void fillSubmatchIndex(const Regexp* r, Positions& pos, Field* array) {
  uint32_t n;
  const size_t* ov = qbxregex::ovector(r->pattern, &n);
  pos.mark(ov[0]);
  for (uint32_t g = 0; g < n; g++) {
    Field start = ArrayResult::element(array, static_cast<int>(2 * g));
    Field end = ArrayResult::element(array, static_cast<int>(2 * g + 1));
    if (ov[2 * g] == kUnset) continue;
    setInt(start, pos.at(ov[2 * g]) + 1);
    setInt(end, pos.at(ov[2 * g + 1]));
  }
}

// Pops subject and object; null (with NULL pushed for each result) when the
// object is NULL.
Regexp* popSearch(MyString** subject, int results) {
  qbx_popMyStringP(subject);
  Regexp* r = popSelf();
  if (!r)
    for (int i = 0; i < results; i++) qbx_pushNull();
  return r;
}

int replaceHandler(int argc, bool all) {
  UTIL_CHECK_ARGC("Regexp", argc, 3);
  MyString* with;
  MyString* subject;
  qbx_popMyStringP(&with);
  Regexp* r = popSearch(&subject, 1);
  if (r) qbx_pushMyStringP(qbxregex::replace(r->pattern, subject, with->chars ? with->chars : "", all));
  return done(argc, 1);
}

}  // namespace

FieldType* Regexp__fieldType = nullptr;

extern "C" {

const MyClass Regexp__myClass = {"util.Regexp", regexpRelease, &Regexp__fieldType, 0};

int util_Regexp_compile(int argc) {
  UTIL_CHECK_ARGC("Regexp", argc, 1);
  MyString* expr;
  qbx_popMyStringP(&expr);
  auto* r = static_cast<Regexp*>(my_malloc_x(&g_regexpPool, sizeof(Regexp)));
  r->header = MyObject{0, &Regexp__myClass, nullptr};
  r->pattern = qbxregex::Pattern{};
  if (!qbxregex::compile(expr->chars ? expr->chars : "", r->pattern)) {
    regexpRelease(r);
    qbx_pushNull();
  } else {
    qbx_pushObj(r);
  }
  return done(argc, 1);
}

int util_Regexp_matches(int argc) {
  UTIL_CHECK_ARGC("Regexp", argc, 2);
  MyString* subject;
  Regexp* r = popSearch(&subject, 1);
  if (r) {
    Subject s(subject);
    qbx_pushBoolean(qbxregex::search(r->pattern, s.text, s.length, 0, 0) > 0 ? 1 : 0);
  }
  return done(argc, 1);
}

int util_Regexp_getMatch(int argc) {
  UTIL_CHECK_ARGC("Regexp", argc, 2);
  MyString* subject;
  Regexp* r = popSearch(&subject, 1);
  if (r) {
    Subject s(subject);
    if (qbxregex::search(r->pattern, s.text, s.length, 0, 0) > 0) {
      uint32_t n;
      const size_t* ov = qbxregex::ovector(r->pattern, &n);
      qbx_pushMyStringP(mystr_createN(s.text + ov[0], static_cast<int>(ov[1] - ov[0])));
    } else {
      qbx_pushNull();
    }
  }
  return done(argc, 1);
}

int util_Regexp_getMatchIndex(int argc) {
  UTIL_CHECK_ARGC("Regexp", argc, 2);
  MyString* subject;
  Regexp* r = popSearch(&subject, 2);
  if (r) {
    Subject s(subject);
    if (qbxregex::search(r->pattern, s.text, s.length, 0, 0) > 0) {
      uint32_t n;
      const size_t* ov = qbxregex::ovector(r->pattern, &n);
      Positions pos(s.text);
      qbx_pushInt(pos.at(ov[0]) + 1);
      qbx_pushInt(pos.at(ov[1]));
    } else {
      qbx_pushNull();
      qbx_pushNull();
    }
  }
  return done(argc, 2);
}

int util_Regexp_getMatchAll(int argc) {
  UTIL_CHECK_ARGC("Regexp", argc, 2);
  MyString* subject;
  Regexp* r = popSearch(&subject, 1);
  if (r) {
    Subject s(subject);
    ArrayResult out(1, T_String);
    int k = 0;
    qbxregex::forEachMatch(r->pattern, s.text, s.length, [&] {
      uint32_t n;
      const size_t* ov = qbxregex::ovector(r->pattern, &n);
      setText(out.row(k++), s.text, ov[0], ov[1]);
    });
    out.push();
  }
  return done(argc, 1);
}

int util_Regexp_getMatchIndexAll(int argc) {
  UTIL_CHECK_ARGC("Regexp", argc, 2);
  MyString* subject;
  Regexp* r = popSearch(&subject, 1);
  if (r) {
    Subject s(subject);
    Positions pos(s.text);
    ArrayResult out(1, T_int);
    int k = 0;
    qbxregex::forEachMatch(r->pattern, s.text, s.length, [&] {
      uint32_t n;
      const size_t* ov = qbxregex::ovector(r->pattern, &n);
      setInt(out.row(k++), pos.at(ov[0]) + 1);
      setInt(out.row(k++), pos.at(ov[1]));
    });
    out.push();
  }
  return done(argc, 1);
}

int util_Regexp_getSubmatch(int argc) {
  UTIL_CHECK_ARGC("Regexp", argc, 2);
  MyString* subject;
  Regexp* r = popSearch(&subject, 1);
  if (r) {
    Subject s(subject);
    ArrayResult out(1, T_String);
    if (qbxregex::search(r->pattern, s.text, s.length, 0, 0) > 0) {
      fillSubmatch(r, s, out.field());
    }
    out.push();
  }
  return done(argc, 1);
}

int util_Regexp_getSubmatchIndex(int argc) {
  UTIL_CHECK_ARGC("Regexp", argc, 2);
  MyString* subject;
  Regexp* r = popSearch(&subject, 1);
  if (r) {
    Subject s(subject);
    ArrayResult out(1, T_int);
    if (qbxregex::search(r->pattern, s.text, s.length, 0, 0) > 0) {
      Positions pos(s.text);
      fillSubmatchIndex(r, pos, out.field());
    }
    out.push();
  }
  return done(argc, 1);
}

int util_Regexp_getSubmatchAll(int argc) {
  UTIL_CHECK_ARGC("Regexp", argc, 2);
  MyString* subject;
  Regexp* r = popSearch(&subject, 1);
  if (r) {
    Subject s(subject);
    ArrayResult out(2, T_String);
    int k = 0;
    qbxregex::forEachMatch(r->pattern, s.text, s.length, [&] {
      Field row = out.row(k++);
      fillSubmatch(r, s, &row);
    });
    out.push();
  }
  return done(argc, 1);
}

int util_Regexp_getSubmatchIndexAll(int argc) {
  UTIL_CHECK_ARGC("Regexp", argc, 2);
  MyString* subject;
  Regexp* r = popSearch(&subject, 1);
  if (r) {
    Subject s(subject);
    Positions pos(s.text);
    ArrayResult out(2, T_int);
    int k = 0;
    qbxregex::forEachMatch(r->pattern, s.text, s.length, [&] {
      Field row = out.row(k++);
      fillSubmatchIndex(r, pos, &row);
    });
    out.push();
  }
  return done(argc, 1);
}

int util_Regexp_replaceFirst(int argc) { return replaceHandler(argc, false); }
int util_Regexp_replaceAll(int argc) { return replaceHandler(argc, true); }

int util_Regexp_split(int argc) {
  UTIL_CHECK_ARGC("Regexp", argc, 2);
  MyString* subject;
  Regexp* r = popSearch(&subject, 1);
  if (r) {
    Subject s(subject);
    ArrayResult out(1, T_String);
    int k = 0;
    size_t pieceStart = 0;
    int rc = qbxregex::forEachMatch(r->pattern, s.text, s.length, [&] {
      uint32_t n;
      const size_t* ov = qbxregex::ovector(r->pattern, &n);
      setText(out.row(k++), s.text, pieceStart, ov[0]);
      pieceStart = ov[1];
    });
    if (rc == 0) setText(out.row(k), s.text, pieceStart, s.length);
    out.push();
  }
  return done(argc, 1);
}

}  // extern "C"
