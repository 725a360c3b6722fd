// XML pull reader: turns an XML file or string into a flat sequence of events.
//
// Design. The reader never recurses and keeps no stack of open elements, so
// no input can exhaust the machine stack here; nesting is the loader's
// business. It knows no document type: a <!DOCTYPE ...> is skipped like a
// comment, nothing is ever fetched, and the only references it expands are
// character references and the five predefined entities, each into at most
// one character. Any other entity is reported as SkippedEntity, so no
// document can make the reader's output larger than its input.
//
// Characters come one at a time from the source with line ends folded (CR LF
// becomes LF). Two pushed-back characters are kept, plus one raw byte read
// ahead after a lone carriage return, so a lone CR ending a name inside
// markup is neither lost nor counted twice.
#include <cstdio>
#include <cstring>
#include <string>

#include "myLog.h"
#include "myMultiByte.h"
#include "mySax.h"
#include "myStrUtil.h"

namespace {

QBX_ALLOC_POOL(readerPool, "XmlReader");

// Event names shared by all readers; made with the first, dropped with the last.
const char* const kEventNames[] = {nullptr,     "StartDocument", "StartElement",          "EndElement", "Characters",
                                   "EndDocument", "Comment",     "ProcessingInstruction", "Error",      "SkippedEntity"};
MyString* g_events[10] = {};
int g_liveReaders = 0;

// The token inside markup besides single characters: a name.
constexpr int TOK_NAME = 256;

// Flag of the reader: the source is exhausted (the end is sticky).
constexpr uint8_t XR_INPUT_END = 0x40;

// Result of decoding a reference.
enum RefResult { REF_CHAR, REF_UNKNOWN, REF_ERROR };

struct Reader {
  XmlReader* x;

  explicit Reader(XmlReader* r) : x(r) {}

  __attribute__((always_inline)) int rawByte() {
    if (x->rawPeek >= 0) {
      int c = x->rawPeek;
      x->rawPeek = -1;
      return c;
    }
    if (x->flags & XR_INPUT_END) return 0;
    int c;
    if (x->file) {
      c = getc_unlocked(x->file);
      if (c == EOF) c = 0;
    } else {
      c = x->pos < x->source->len ? static_cast<unsigned char>(x->source->chars[x->pos++]) : 0;
    }
    if (c == 0) x->flags |= XR_INPUT_END;
    return c;
  }

  __attribute__((always_inline)) int next() {
    if (x->lookAhead) {
      int c = x->lookAhead;
      x->lookAhead = x->lookAhead2;
      x->lookAhead2 = 0;
      return c;
    }
    int c = rawByte();
    if (c == '\r') {
      int d = rawByte();
      if (d == '\n') {
        x->line++;
        return '\n';
      }
      if (d) x->rawPeek = d;
      return '\r';
    }
    if (c == '\n') x->line++;
    return c;
  }

  void unget(int c) {
    if (!c) return;
    x->lookAhead2 = x->lookAhead;
    x->lookAhead = c;
  }
};

// Appends one byte: the common case, room in the buffer, stays inline.
inline void put(StringBuffer* b, int c) {
  if (b->len < b->capacity) {
    b->str[b->len++] = static_cast<char>(c);
    b->str[b->len] = '\0';
  } else {
    mystrb_appendChar(b, c);
  }
}

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool nameStart(int c) { return isAsciiLetter(c) || isDigit(c) || c == '_' || c == ':'; }
bool nameChar(int c) { return nameStart(c) || c == '-' || c == '.'; }

void printPrefixed(XmlReader* x, const std::string& msg) {
  std::fprintf(stderr, "XML parse exception %s(%d):%s\n", x->fileName ? x->fileName->chars : "", x->line, msg.c_str());
}

std::string fmt1(const char* f, const char* a) {
  char buf[512];
  std::snprintf(buf, sizeof buf, f, a);
  return buf;
}

// Names and short values repeat throughout a document: a small table of the
// strings made lately spares most look-ups in the intern table.
constexpr int kRecent = 1024;
constexpr int kRecentMaxLen = 24;

MyString* recentString(XmlReader* x, const StringBuffer* b) {
  if (b->len == 0 || b->len > kRecentMaxLen) return mystrb_toString(b);
  const unsigned char* t = reinterpret_cast<const unsigned char*>(b->str);
  unsigned h = static_cast<unsigned>(b->len);
  for (int i = 0; i < b->len; i++) h = h * 31 + t[i];
  MyString** slot = &x->recent[h & (kRecent - 1)];
  MyString* s = *slot;
  if (s && s->len == b->len && std::memcmp(s->chars, b->str, static_cast<size_t>(b->len)) == 0) return s;
  s = mystrb_toString(b);
  s_ass(slot, s);
  return s;
}

void setEvent(XmlReader* x, int code) { s_ass(&x->event, code ? g_events[code] : nullptr); }

class Parser {
 public:
  explicit Parser(XmlReader* x) : x_(x), src_(x) {}

  int read();

 private:
  XmlReader* x_;
  Reader src_;

  int event(int code) {
    setEvent(x_, code);
    return code;
  }
  int error(const std::string& msg) {
    printPrefixed(x_, msg);
    return event(XR_ERROR);
  }

  int readName(int first);
  int declaration();
  int token();
  RefResult reference(StringBuffer* out, int* status);
  int quoted(int quote, int* status);
  int characters();
  int markup(int tok);
  int startTag();
  int endTag();
  int bang();
  int pi();
  bool skipTo(const char* terminator, StringBuffer* keep);
};

// A name beginning with first, into the name buffer.
int Parser::readName(int first) {
  mystrb_clear(x_->name);
  put(x_->name, first);
  for (;;) {
    int c = src_.next();
    if (!nameChar(c)) {
      src_.unget(c);
      break;
    }
    put(x_->name, c);
  }
  return TOK_NAME;
}

// The next markup token; blanks between tokens are skipped. Quoted values are
// read by the caller (the quote character is returned).
int Parser::token() {
  int c;
  do c = src_.next();
  while (isBlank(c));
  if (c && nameStart(c)) return readName(c);
  mystrb_clear(x_->name);
  if (c) put(x_->name, c);
  return c;
}

// After "&": appends the referenced character to out (REF_CHAR), leaves the
// entity name in the name buffer (REF_UNKNOWN), or reports an error.
RefResult Parser::reference(StringBuffer* out, int* status) {
  int c = src_.next();
  if (c == '#') {
    c = src_.next();
    uint32_t cp = 0;
    bool tooBig = false;
    if (c == 'x') {
      for (c = src_.next(); c && c != ';'; c = src_.next()) {
        int v;
        if (isDigit(c))
          v = c - '0';
        else if (c >= 'a' && c <= 'f')
          v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
          v = c - 'A' + 10;
        else {
          src_.unget(c);
          *status = error("Illegal hexadecimal character reference.");
          return REF_ERROR;
        }
        if (cp > 0x10FFFF) tooBig = true;
        else cp = cp * 16 + static_cast<uint32_t>(v);
      }
    } else {
      for (; c && c != ';'; c = src_.next()) {
        if (!isDigit(c)) {
          src_.unget(c);
          *status = error("Illegal decimal character reference.");
          return REF_ERROR;
        }
        if (cp > 0x10FFFF) tooBig = true;
        else cp = cp * 10 + static_cast<uint32_t>(c - '0');
      }
    }
    char buf[8];
    int n = (cp == 0 || tooBig || cp > 0x10FFFF) ? -1 : myuctomb(buf, cp);
    if (n <= 0)
      put(out, '?');
    else
      mystrb_appendSN(out, buf, n);
    return REF_CHAR;
  }
  if (!isAsciiLetter(c)) {
    src_.unget(c);
    *status = error("Illegal character or entity reference syntax.");
    return REF_ERROR;
  }
  mystrb_clear(x_->name);
  while (isAsciiLetter(c)) {
    put(x_->name, c);
    c = src_.next();
  }
  if (c != ';') {
    src_.unget(c);
    std::fprintf(stderr, "XML parse exception %s(%d):", x_->fileName ? x_->fileName->chars : "", x_->line);
    std::fprintf(stderr, "XML parse exception (%d):", x_->line);
    std::fprintf(stderr, "Next character must be \";\" terminating reference to entity \"%s\".\n", x_->name->str);
    *status = event(XR_ERROR);
    return REF_ERROR;
  }
  static const struct {
    const char* name;
    char c;
  } predefined[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"apos", '\''}, {"quot", '"'}};
  for (const auto& p : predefined)
    if (std::strcmp(x_->name->str, p.name) == 0) {
      put(out, p.c);
      return REF_CHAR;
    }
  return REF_UNKNOWN;
}

// A quoted attribute value (the quote already read) into the text buffer:
// 0, or an event code (Error) after a message.
int Parser::quoted(int quote, int* status) {
  mystrb_clear(x_->text);
  for (;;) {
    int c = src_.next();
    if (c == quote) return 0;
    if (c == 0) return *status = error("End of input exception.");
    if (c == '<') return *status = error("Use \"&lt;\" for \"<\" in attribute values.");
    if (c == '&') {
      RefResult r = reference(x_->text, status);
      if (r == REF_ERROR) return *status;
      if (r == REF_UNKNOWN) return *status = event(XR_ERROR);
      continue;
    }
    put(x_->text, c);
  }
}

// Skips up to and including terminator (or the end of input): true when found.
// The bytes before it are kept in keep when given.
bool Parser::skipTo(const char* terminator, StringBuffer* keep) {
  const int n = static_cast<int>(std::strlen(terminator));
  std::string window;
  for (;;) {
    int c = src_.next();
    if (!c) {
      if (keep) mystrb_appendSN(keep, window.data(), static_cast<int>(window.size()));
      return false;
    }
    window.push_back(static_cast<char>(c));
    if (static_cast<int>(window.size()) >= n && window.compare(window.size() - n, n, terminator) == 0) {
      if (keep) mystrb_appendSN(keep, window.data(), static_cast<int>(window.size()) - n);
      return true;
    }
    // Keep only what may still begin the terminator; the rest is settled.
    if (static_cast<int>(window.size()) > n) {
      size_t drop = window.size() - n;
      if (keep) mystrb_appendSN(keep, window.data(), static_cast<int>(drop));
      window.erase(0, drop);
    }
  }
}

int Parser::startTag() {
  s_ass(&x_->tagName, recentString(x_, x_->name));
  sa_clear(x_->attributes);
  x_->flags &= ~XR_LASTSTART;
  for (;;) {
    int t = token();
    if (t == TOK_NAME) {
      MyString* attr = nullptr;
      s_ass(&attr, recentString(x_, x_->name));
      int eq = token();
      if (eq != '=') {
        int r = error(fmt1("Next character must be \"=\" after attribute name \"%s\".", attr->chars));
        s_free(&attr);
        return r;
      }
      int q;
      do q = src_.next();
      while (isBlank(q));
      if (q != '"' && q != '\'') {
        src_.unget(q);
        s_free(&attr);
        return error("Value must be quoted.");
      }
      int status = 0;
      if (quoted(q, &status)) {
        mystrb_clear(x_->text);
        s_free(&attr);
        return status;
      }
      MyString* value = nullptr;
      s_ass(&value, recentString(x_, x_->text));
      sa_addAttribute(x_->attributes, attr, value);
      mystrb_clear(x_->text);  // the text buffer collects character data again
      s_free(&value);
      s_free(&attr);
      continue;
    }
    if (t == '>') {
      x_->flags |= XR_LASTSTART;
      return event(XR_START_ELEMENT);
    }
    if (t == '/') {
      int e = token();
      if (e == '>') {
        x_->flags |= XR_EMPTYEND;
        return event(XR_START_ELEMENT);
      }
      return error(fmt1("Next character must be \">\" terminating element \"%s\".", x_->tagName->chars));
    }
    if (t == 0) return error(fmt1("Next character must be \">\" terminating element \"%s\".", x_->tagName->chars));
    return error(fmt1("Attribute names must not start with \"%s\" characters.", x_->name->str));
  }
}

int Parser::endTag() {
  int t = token();
  if (t != TOK_NAME) {
    std::fprintf(stderr, "XML parse exception (%d):%s\n", x_->line, x_->name->str);
    return event(XR_ERROR);
  }
  s_ass(&x_->tagName, recentString(x_, x_->name));
  token();  // normally ">", taken without a check
  return event(XR_END_ELEMENT);
}

// After "<!": a comment, a CDATA section or a declaration (skipped).
int Parser::bang() {
  int c = src_.next();
  if (c == '-') {
    int d = src_.next();
    if (d == '-') {
      skipTo("-->", nullptr);
      return event(XR_COMMENT);
    }
    src_.unget(d);
  } else if (c == '[') {
    static const char kCdata[] = "CDATA[";
    int i = 0;
    int d = 0;
    while (kCdata[i] && (d = src_.next()) == kCdata[i]) i++;
    if (!kCdata[i]) {
      mystrb_clear(x_->text);
      if (!skipTo("]]>", x_->text)) return error("End of input exception.");
      s_ass(&x_->chars, mystrb_toString(x_->text));
      mystrb_clear(x_->text);
      return event(XR_CHARACTERS);
    }
    src_.unget(d);
  } else {
    src_.unget(c);
  }
  return declaration();
}

// The rest of a declaration such as <!DOCTYPE ...>, skipped like a comment.
// A document type's internal subset, in brackets, may hold '>' inside its
// own declarations and quoted texts: the declaration ends at the first '>'
// outside both. A subset that declares entities is refused: they are never
// expanded here, and a document that needs them cannot be read as meant.
int Parser::declaration() {
  std::string subset;
  int depth = 0, quote = 0;
  for (int c; (c = src_.next()) != 0;) {
    if (depth > 0) subset.push_back(static_cast<char>(c));
    if (!quote && depth > 0 && subset.size() >= 4 && subset.compare(subset.size() - 4, 4, "<!--") == 0) {
      if (!skipTo("-->", nullptr)) break;  // a comment may hold quotes and brackets
      continue;
    }
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      depth++;
    } else if (c == ']' && depth > 0) {
      depth--;
    } else if (c == '>' && depth == 0) {
      if (subset.find("<!ENTITY") != std::string::npos)
        return error("The document type declares entities, which are not processed: the document is refused.");
      return event(XR_COMMENT);
    }
  }
  return error("End of input inside a declaration.");
}

// After "<?": a processing instruction; the XML declaration gives no event (-1).
int Parser::pi() {
  int c = src_.next();
  if (!nameStart(c)) {
    src_.unget(c);
    return error("Processing instruction target is missing.");
  }
  readName(c);
  MyString* target = nullptr;
  s_ass(&target, mystrb_toString(x_->name));
  int b = src_.next();
  if (!isBlank(b)) src_.unget(b);
  mystrb_clear(x_->text);
  bool closed = skipTo("?>", x_->text);
  if (!closed) {
    s_free(&target);
    mystrb_clear(x_->text);
    return error("End of input inside processing instruction.");
  }
  if (mystrcasecmp(target->chars, "xml") == 0) {
    s_free(&target);
    mystrb_clear(x_->text);
    return -1;
  }
  s_ass(&x_->tagName, target);
  s_free(&target);
  s_ass(&x_->chars, mystrb_toString(x_->text));
  mystrb_clear(x_->text);
  return event(XR_PROCESSING_INSTRUCTION);
}

// After "<" (tok is the token that followed it, or 0 when none was read yet).
int Parser::markup(int tok) {
  if (!tok) tok = token();
  if (tok != TOK_NAME) x_->flags &= ~XR_LASTSTART;
  switch (tok) {
    case TOK_NAME: return startTag();
    case '/': return endTag();
    case '!': return bang();
    case '?': return pi();
    default:
      std::fprintf(stderr, "XML parse exception (%d):%s\n", x_->line, x_->name->str);
      return event(XR_ERROR);
  }
}

// Collects character data up to the next event.
int Parser::characters() {
  StringBuffer* t = x_->text;
  for (;;) {
    int c = src_.next();
    if (c == 0) {
      x_->flags |= XR_FINISHED;
      x_->flags &= ~XR_TEXT;
      mystrb_clear(t);
      if (x_->file) {
        std::fclose(x_->file);
        x_->file = nullptr;
      }
      return event(XR_END_DOCUMENT);
    }
    if (c == '<') {
      if (x_->flags & XR_TEXT) {
        x_->pendingChar = '<';
        x_->flags &= ~XR_TEXT;
        s_ass(&x_->chars, mystrb_toString(t));
        mystrb_clear(t);
        return event(XR_CHARACTERS);
      }
      int tok = 0;
      if (t->len > 0 && (x_->flags & XR_LASTSTART)) {
        tok = token();
        if (tok == '/') {
          x_->pendingChar = '<';
          x_->pendingToken = '/';
          s_ass(&x_->chars, mystrb_toString(t));
          mystrb_clear(t);
          return event(XR_CHARACTERS);
        }
      }
      mystrb_clear(t);
      return markup(tok);
    }
    if (c == '&') {
      int status = 0;
      RefResult r = reference(t, &status);
      if (r == REF_ERROR) return status;
      if (r == REF_CHAR) {
        x_->flags |= XR_TEXT;
        continue;
      }
      s_ass(&x_->entityName, mystrb_toString(x_->name));
      if (x_->flags & XR_TEXT) {
        x_->flags |= XR_SKIPPED;
        x_->flags &= ~XR_TEXT;
        s_ass(&x_->chars, mystrb_toString(t));
        mystrb_clear(t);
        return event(XR_CHARACTERS);
      }
      return event(XR_SKIPPED_ENTITY);
    }
    if (isBlank(c)) {
      put(t, c);
      continue;
    }
    if (c >= 32) {
      put(t, c);
      x_->flags |= XR_TEXT;
      continue;
    }
    char msg[64];
    std::snprintf(msg, sizeof msg, "PCDATA invalid Char value %d.", c);
    return error(msg);
  }
}

int Parser::read() {
  XmlReader* x = x_;
  if (!(x->flags & XR_STARTED)) {
    x->flags |= XR_STARTED;
    x->line = 1;
    return event(XR_START_DOCUMENT);
  }
  if (x->flags & XR_FINISHED) return event(XR_NONE);
  if (x->flags & XR_EMPTYEND) {
    x->flags &= ~XR_EMPTYEND;
    return event(XR_END_ELEMENT);
  }
  if (x->flags & XR_SKIPPED) {
    x->flags &= ~XR_SKIPPED;
    return event(XR_SKIPPED_ENTITY);
  }
  for (;;) {
    int r;
    if (x->pendingChar) {
      int tok = x->pendingToken;
      x->pendingChar = 0;
      x->pendingToken = 0;
      r = markup(tok);
    } else {
      r = characters();
    }
    if (r >= 0) return r;  // -1: the XML declaration, no event
  }
}

XmlReader* newReader() {
  auto* x = static_cast<XmlReader*>(my_malloc_x(&readerPool, sizeof(XmlReader)));
  std::memset(x, 0, sizeof *x);
  x->hdr.myClass = &XmlReader__myClass;
  x->name = StringBuffer_create();
  myobj_retain(x->name);
  x->text = StringBuffer_create();
  myobj_retain(x->text);
  x->attributes = SaxAttributes_create();
  myobj_retain(x->attributes);
  x->rawPeek = -1;
  x->recent = static_cast<MyString**>(myMallocZero(sizeof(MyString*) * kRecent));
  if (g_liveReaders++ == 0)
    for (int i = 1; i < 10; i++) s_ass(&g_events[i], mystr_create(kEventNames[i]));
  return x;
}

}  // namespace

extern "C" {

FieldType* XmlReader__fieldType = nullptr;
const MyClass XmlReader__myClass = {"om.XmlReader", [](void* o) { XmlReader_free(static_cast<XmlReader*>(o)); },
                                    &XmlReader__fieldType, 0};

XmlReader* XmlReader_createFileReader(MyString* fileName) {
  if (!fileName) return nullptr;
  FILE* f = std::fopen(fileName->chars, "r");
  if (!f) return nullptr;
  XmlReader* x = newReader();
  x->file = f;
  s_ass(&x->fileName, fileName);
  return x;
}

XmlReader* XmlReader_createStringReader(MyString* text) {
  XmlReader* x = newReader();
  s_ass(&x->source, text ? text : mystr_getBlank());
  s_ass(&x->fileName, mystr_getBlank());
  return x;
}

int xr_read(XmlReader* x) {
  Parser p(x);
  return p.read();
}

int xr_getLineNumber(XmlReader* x) { return x->line; }

void XmlReader_free(XmlReader* x) {
  if (!x) return;
  if (x->file) std::fclose(x->file);
  myobj_release(x->name);
  myobj_release(x->text);
  myobj_release(x->attributes);
  s_free(&x->event);
  s_free(&x->tagName);
  s_free(&x->chars);
  s_free(&x->fileName);
  s_free(&x->entityName);
  s_free(&x->source);
  for (int i = 0; i < kRecent; i++) s_free(&x->recent[i]);
  myFree(x->recent);
  my_free_x(&readerPool, x);
  if (--g_liveReaders == 0)
    for (int i = 1; i < 10; i++) s_free(&g_events[i]);
}

}  // extern "C"
