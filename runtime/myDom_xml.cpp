// DOM selection by tag name or path, XML loading through the pull reader, and
// writing a subtree as document-handler events (XML file or string).
//
// Walks over trees use explicit stacks or the parent links, never recursion,
// so no tree depth can exhaust the machine stack. The loader refuses input
// nested deeper than MYDOM_MAX_DEPTH with a message of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "myDom.h"
#include "myLocalStr.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "mySax.h"

namespace {

// Next node of a pre-order walk of the subtree of top, or null at its end.
DomNode* preorderNext(DomNode* n, DomNode* top) {
  if (n->firstChild) return n->firstChild;
  while (n != top) {
    if (n->next) return n->next;
    n = n->parent;
  }
  return nullptr;
}

// ---- path selection

enum PathToken {
  PT_END = -1,
  PT_SLASH = 1,
  PT_SLASH2 = 2,
  PT_NAME = 3,
  PT_LBRACKET = 4,
  PT_RBRACKET = 5,
  PT_AT = 6,
  PT_EQ = 7,
  PT_STRING = 8,
  PT_STAR = 9,
  PT_NUMBER = 10,
  PT_UNTERMINATED = -2,
  PT_BADCHAR = -3
};

struct PathStep {
  int kind;              // PT_SLASH or PT_SLASH2
  MyString* name;        // tag or "*"
  MyString* attr;        // predicate attribute, or null
  MyString* value;       // predicate string or index digits, or null
  PathStep* next;
};

class PathTokenizer {
 public:
  explicit PathTokenizer(const char* text) : t_(text ? text : "") {}

  int next() {
    text_.clear();
    while (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\r' || t_[pos_] == '\n') pos_++;
    unsigned char c = static_cast<unsigned char>(t_[pos_]);
    if (!c) return tok_ = PT_END;
    switch (c) {
      case '/':
        pos_++;
        if (t_[pos_] == '/') {
          pos_++;
          text_ = "//";
          return tok_ = PT_SLASH2;
        }
        text_ = "/";
        return tok_ = PT_SLASH;
      case '[': return single(PT_LBRACKET);
      case ']': return single(PT_RBRACKET);
      case '@': return single(PT_AT);
      case '=': return single(PT_EQ);
      case '*': return single(PT_STAR);
      case '\'':
      case '"': {
        size_t start = ++pos_;
        while (t_[pos_] && static_cast<unsigned char>(t_[pos_]) != c) pos_++;
        text_.assign(t_ + start, pos_ - start);
        if (!t_[pos_]) return tok_ = PT_UNTERMINATED;
        pos_++;
        return tok_ = PT_STRING;
      }
      default: break;
    }
    if (isLetter(t_ + pos_) || c == '_') {
      size_t start = pos_;
      while (isLetter(t_ + pos_) || t_[pos_] == '_' || (t_[pos_] >= '0' && t_[pos_] <= '9')) pos_ += charLen();
      text_.assign(t_ + start, pos_ - start);
      return tok_ = PT_NAME;
    }
    if (c >= '0' && c <= '9') {
      size_t start = pos_;
      while (t_[pos_] >= '0' && t_[pos_] <= '9') pos_++;
      text_.assign(t_ + start, pos_ - start);
      return tok_ = PT_NUMBER;
    }
    size_t n = charLen();
    text_.assign(t_ + pos_, n);
    pos_ += n;
    return tok_ = PT_BADCHAR;
  }

  const std::string& text() const { return text_; }
  int tok() const { return tok_; }

  // Reports the current token as out of place, per its kind.
  void warn() const {
    long p = static_cast<long>(pos_) - static_cast<long>(text_.size()) + 1;
    if (tok_ == PT_STRING || tok_ == PT_UNTERMINATED) p -= 2;
    std::string ps = std::to_string(p);
    if (tok_ == PT_BADCHAR)
      mymsg_printWarning(-8057, text_.c_str(), ps.c_str(), nullptr);
    else if (tok_ == PT_UNTERMINATED)
      mymsg_printWarning(-8056, ps.c_str(), nullptr, nullptr);
    else
      mymsg_printWarning(-8058, tok_ == PT_STRING ? "string" : "token", text_.c_str(), ps.c_str());
  }

 private:
  const char* t_;
  size_t pos_ = 0;
  int tok_ = PT_END;
  std::string text_;

  int single(int code) {
    text_.assign(t_ + pos_, 1);
    pos_++;
    return tok_ = code;
  }
  static bool isLetter(const char* p) {
    unsigned char c = static_cast<unsigned char>(*p);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
  }
  size_t charLen() const {
    int l = my_utf8Len(t_ + pos_, 6);
    return l > 0 ? static_cast<size_t>(l) : 1;
  }
};

void freeSteps(PathStep* s) {
  while (s) {
    PathStep* next = s->next;
    s_free(&s->name);
    s_free(&s->attr);
    s_free(&s->value);
    delete s;
    s = next;
  }
}

MyString* held(const std::string& text) {
  MyString* s = nullptr;
  s_ass(&s, mystr_create(text.c_str()));
  return s;
}

// Parses a path; null after a warning on a syntax error.
PathStep* parsePath(const char* path) {
  PathTokenizer tz(path);
  PathStep* first = nullptr;
  PathStep** tail = &first;
  int t = tz.next();
  if (t != PT_SLASH && t != PT_SLASH2) goto fail;
  for (;;) {
    auto* s = new PathStep{t, nullptr, nullptr, nullptr, nullptr};
    *tail = s;
    tail = &s->next;
    t = tz.next();
    if (t != PT_NAME && t != PT_STAR) goto fail;
    s->name = held(tz.text());
    t = tz.next();
    if (t == PT_LBRACKET) {
      t = tz.next();
      if (t == PT_NUMBER) {
        s->value = held(tz.text());
      } else if (t == PT_AT) {
        if (tz.next() != PT_NAME) goto fail;
        s->attr = held(tz.text());
        if (tz.next() != PT_EQ) goto fail;
        if (tz.next() != PT_STRING) goto fail;
        s->value = held(tz.text());
      } else {
        goto fail;
      }
      if (tz.next() != PT_RBRACKET) goto fail;
      t = tz.next();
    }
    if (t == PT_END) return first;
    if (t != PT_SLASH && t != PT_SLASH2) goto fail;
  }
fail:
  tz.warn();
  freeSteps(first);
  return nullptr;
}

bool matches(const PathStep* s, DomNode* n) {
  if (!(s->name->len == 1 && s->name->chars[0] == '*') && s->name != n->tagName) return false;
  if (!s->value) return true;
  if (s->attr) {
    MyString* v = mydom_getAttr(n, s->attr);
    return v == s->value;
  }
  int want = std::atoi(s->value->chars);
  // A node without a parent is the only one of its kind.
  if (!n->parent) return want == 1;
  int count = 0;
  for (DomNode* c = n->parent->firstChild; c; c = c->next) {
    if (c->tagName == n->tagName) count++;
    if (c == n) break;
  }
  return count == want;
}

void select(DomNode* start, const PathStep* first, myvector* out) {
  std::unordered_set<DomNode*> seen;
  std::vector<std::pair<const PathStep*, DomNode*>> work;
  work.emplace_back(first, start);
  std::vector<DomNode*> kids;
  while (!work.empty()) {
    auto [s, n] = work.back();
    work.pop_back();
    kids.clear();
    for (DomNode* c = n->firstChild; c; c = c->next) kids.push_back(c);
    // Pushed in reverse so they come off in document order: the next step
    // over the children first, then (for "//") this step again over them.
    if (s->kind == PT_SLASH2)
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) work.emplace_back(s, *it);
    if (matches(s, n)) {
      if (!s->next) {
        if (seen.insert(n).second) {
          mydom_nodeRetain(n);
          myvector_addElement(out, n);
        }
      } else {
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) work.emplace_back(s->next, *it);
      }
    }
  }
}

// ---- loading

MyString* g_lstr = nullptr;

MyString* lstrName() {
  if (!g_lstr) g_lstr = mystr_createConst("LStr");
  return g_lstr;
}

class Loader {
 public:
  Loader(DomDocument* doc, DomNode* parent) : doc_(doc), base_(parent), p_(parent) {}

  DomNode* run(XmlReader* r) {
    DomNode* result = load(r);
    XmlReader_free(r);
    return result;
  }

 private:
  DomDocument* doc_;
  DomNode* base_;          // the parent given, or null
  DomNode* p_;             // current parent
  DomNode* q_ = nullptr;   // current element
  DomNode* first_ = nullptr;
  int depth_ = 0;
  int open_ = 0;           // elements opened and not yet closed

  static void say(const char* text) { std::fputs(text, stderr); }

  bool localized(MyString* tag) const { return tag == lstrName() && doc_->ops->hasLocalizedStrings(doc_); }

  void setAttributes(DomNode* e, SaxAttributes* attrs) {
    for (SaxAttribute* a = attrs->first; a; a = a->next) mydom_setAttr(e, a->name, a->value);
  }

  bool startElement(XmlReader* r) {
    if (localized(r->tagName)) {
      for (SaxAttribute* a = r->attributes->first; a; a = a->next) {
        if (!p_) continue;
        MyString* current = mydom_getAttr(p_, a->name);
        if (current) mydom_setAttrS(p_, a->name, kvf_getValue(a->value->chars, current->chars));
      }
      return true;
    }
    if (open_ >= MYDOM_MAX_DEPTH) {
      std::fprintf(stderr, "XML:parse 'The xml document is nested too deeply.' line=%d\n", xr_getLineNumber(r));
      return false;
    }
    DomNode* e = mydom_createNode(doc_, r->tagName);
    if (!e) return false;
    if (p_) {
      int status = mydom_appendChild(p_, e);
      if (status != 0) {
        std::fprintf(stderr, "XML:parse error=%d line=%d parent/child %s/%s\n", status, xr_getLineNumber(r),
                     p_->tagName->chars, r->tagName->chars);
        // The refused element belongs to no one: it goes now.
        DomNode_free(e);
        return false;
      }
    } else {
      if (doc_->root) {
        say("XML:parse 'An xml document can not have more than one root node.'\n");
        DomNode_free(e);
        return false;
      }
      doc_->root = e;
      e->refCount = 1;
    }
    if (!first_) first_ = e;
    setAttributes(e, r->attributes);
    p_ = q_ = e;
    open_++;
    return true;
  }

  bool endElement(XmlReader* r) {
    if (localized(r->tagName)) return true;
    // Only elements opened by this load can be closed: an extra end tag
    // never walks out of the parent given.
    if (!q_ || open_ == 0) {
      say("XML:parse 'Found ending tag without starting tag.'\n");
      return false;
    }
    p_ = p_->parent;
    open_--;
    if (r->tagName == q_->tagName) {
      q_ = open_ > 0 ? p_ : nullptr;
      if (open_ == 0) p_ = base_;
      return true;
    }
    std::fprintf(stderr, "XML:parse 'wrong close tag.' line=%d tagSeen=%s tagExpecting=%s\n", xr_getLineNumber(r),
                 r->tagName->chars, q_->tagName->chars);
    return false;
  }

  bool leaf(XmlReader* r, bool entity) {
    if (!p_) {
      say("XML:parse 'The xml document has no root node.'\n");
      return false;
    }
    DomNode* n = entity ? mydom_createEntity(doc_, r->entityName) : mydom_createChars(doc_, r->chars);
    if (!n) return true;  // the document's table wants no node for this text
    int status = mydom_appendChild(p_, n);
    if (status != 0) {
      std::fprintf(stderr, "XML:parse error=%d line=%d parent/child %s/%s\n", status, xr_getLineNumber(r),
                   p_->tagName->chars, n->tagName->chars);
      DomNode_free(n);
      return false;
    }
    return true;
  }

  DomNode* load(XmlReader* r) {
    bool ok = true;
    for (int ev; ok && (ev = xr_read(r)) != XR_NONE;) {
      switch (ev) {
        case XR_START_DOCUMENT: depth_++; break;
        case XR_END_DOCUMENT: depth_--; break;
        case XR_START_ELEMENT:
          depth_++;
          ok = startElement(r);
          break;
        case XR_END_ELEMENT:
          depth_--;
          ok = endElement(r);
          break;
        case XR_CHARACTERS: ok = leaf(r, false); break;
        case XR_SKIPPED_ENTITY: ok = leaf(r, true); break;
        case XR_ERROR: ok = false; break;
        default: break;
      }
    }
    if (ok && depth_ == 0) return first_;
    if (depth_ != 0) say("XML:parse 'The xml document is malformed.'\n");
    if (first_) mydom_removeElement(doc_, first_);
    return nullptr;
  }
};

// ---- writing

// Makes attrs hold the node's attributes in order. The list is filled anew
// (a node's names are unique, so no entry needs a search): constant time per
// attribute however many the node has.
void fillAttributes(SaxAttributes* attrs, DomNode* n) {
  sa_clear(attrs);
  for (DomAttribute* a = n->firstAttr; a; a = a->next) sa_appendNew(attrs, a->name, a->value);
}

// Sends the subtree as events; the walk stops at the first event the handler
// refuses (a writer whose output failed) and returns its status, else 0.
int writeTree(DomNode* top, SaxDocumentHandler* h) {
  void* u = h->userData;
  SaxAttributes* attrs = SaxAttributes_create();
  myobj_retain(attrs);
  MyString* chars = nullptr;
  MyString* entity = nullptr;
  s_ass(&chars, mystr_create("@chars"));
  s_ass(&entity, mystr_create("@entity"));
  int status = h->startDocument ? h->startDocument(u) : 0;
  DomNode* n = status ? nullptr : top;
  while (n) {
    if (n->tagName == chars) {
      MyString* v = mydom_getAttr(n, chars);
      if (v && h->characters) status = h->characters(u, v);
    } else if (n->tagName == entity) {
      MyString* v = mydom_getAttr(n, entity);
      if (v && h->skippedEntity) status = h->skippedEntity(u, v);
    } else {
      fillAttributes(attrs, n);
      if (h->startElement) status = h->startElement(u, n->tagName, attrs);
      if (status) break;
      if (n->firstChild) {
        n = n->firstChild;
        continue;
      }
      if (h->endElement) status = h->endElement(u, n->tagName);
    }
    // Up and on: close every element whose children are done.
    while (status == 0 && n != top && !n->next) {
      n = n->parent;
      if (h->endElement) status = h->endElement(u, n->tagName);
    }
    if (status) break;
    n = n == top ? nullptr : n->next;
  }
  if (status == 0 && h->endDocument) status = h->endDocument(u);
  s_free(&chars);
  s_free(&entity);
  myobj_release(attrs);
  return status;
}

}  // namespace

extern "C" {

myvector* mydom_selectByTagName(DomNode* node, MyString* tag) {
  myvector* v = myvector_create();
  for (DomNode* n = node; n; n = preorderNext(n, node))
    if (n->tagName == tag) {
      mydom_nodeRetain(n);
      myvector_addElement(v, n);
    }
  return v;
}

myvector* mydom_selectByPath(DomNode* node, const char* path) {
  myvector* v = myvector_create();
  PathStep* steps = parsePath(path);
  if (steps && node) select(node, steps, v);
  freeSteps(steps);
  return v;
}

DomNode* mydom_loadXML(DomDocument* doc, DomNode* parent, MyString* fileName) {
  if (!parent && doc->root) msgInternalError("myDom", __LINE__, "%s", "parent != NULL || d->root == NULL");
  XmlReader* r = XmlReader_createFileReader(fileName);
  if (!r) return nullptr;
  return Loader(doc, parent).run(r);
}

DomNode* mydom_parse(DomDocument* doc, DomNode* parent, MyString* text) {
  if (!parent && doc->root) msgInternalError("myDom", __LINE__, "%s", "parent != NULL || d->root == NULL");
  return Loader(doc, parent).run(XmlReader_createStringReader(text));
}

int mydom_write(DomNode* node, SaxDocumentHandler* handler) {
  return node && handler ? writeTree(node, handler) : 0;
}

int mydom_writeXml(DomNode* node, MyString* fileName) {
  XmlWriter* w = XmlWriter_createFileWriter(fileName ? fileName->chars : nullptr);
  if (!w) return -1;
  int r = mydom_write(node, &w->handler);
  SaxDocumentHandler_free(&w->handler);
  return r;
}

MyString* mydom_toString(DomNode* node) {
  StringBuffer* b = StringBuffer_create();
  myobj_retain(b);
  XmlWriter* w = XmlWriter_createStringBufferWriter(b);
  mydom_write(node, &w->handler);
  SaxDocumentHandler_free(&w->handler);
  MyString* s = mystrb_toString(b);
  myobj_release(b);
  return s;
}

}  // extern "C"
