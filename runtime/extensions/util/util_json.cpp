// JSON text engine of the util package: tokenizer, recursive-descent parser
// reporting events to a consumer, the string quoting and number trimming
// writers, and the two consumers behind util.JSON.format and proposeType.
//
// Design. A parse keeps all its state in one JSONParser: the token buffer is
// sized once from the input length, so no token can outgrow it. The grammar
// calls the consumer with (event, depth, index); a consumer keeps its own path
// stack by depth. Nesting is bounded by JSON_MAX_DEPTH so that hostile input
// cannot exhaust the machine stack. Decoded strings never carry a NUL byte and
// escapes never give an unpaired surrogate: the escape \u0000 is refused (a NUL
// would end the text for every later use), and a lone surrogate escape decodes
// to U+FFFD. The quote writer emits only valid UTF-8 in multi-byte mode.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "myHash.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "util_json.h"
#include "util_json_internal.h"

namespace {

void jp_error(JSONParser* p, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reports at the start of the current token, in 1-based line and byte column: a token 4 bytes into
// the second line gives at(2,5). The second buffer is larger so that the prefix fits around a full
// message. Setting kind as well as error lets the token readers return p->kind right after the
// call.
void jp_error(JSONParser* p, const char* format, ...) {
  char msg[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(msg, sizeof msg, format, ap);
  va_end(ap);
  char text[320];
  std::snprintf(text, sizeof text, "at(%d,%d): %s", p->line + 1, (int)(p->tokStart - p->lineStart) + 1, msg);
  qbx_setErrMsg(text);
  p->kind = JP_ERROR;
  p->error = -1;
}

// The terminating NUL takes the default branch, so the scan stops at the end of the text. The line
// count and lineStart move together, as jp_error derives the column from lineStart.
void skipWhite(JSONParser* p) {
  const char* c = p->cur;
  for (;;) {
    switch (*c) {
      case ' ': case '\t': case '\r': c++; continue;
      case '\n': c++; p->line++; p->lineStart = c; continue;
      default: p->cur = c; return;
    }
  }
}

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at s, or -1.
int hex4(const char* s) {
  // The loop stops at the first byte that is not a hex digit, the terminating NUL included, so a
  // text cut off inside an escape is not read past its end.
  int v = 0;
  for (int i = 0; i < 4; i++) {
    int h = hexValue((unsigned char)s[i]);
    if (h < 0) return -1;
    v = v << 4 | h;
  }
  return v;
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int readNumber(JSONParser* p) {
  // nextToken comes here only on a sign or a digit, so the first byte is copied untested. The
  // spelling is kept as text and no numeric conversion takes place, so no value can overflow.
  const char* c = p->cur;
  char* o = p->tok;
  *o++ = *c++;
  while (isDigit(*c)) *o++ = *c++;
  if (*c == '.') {
    *o++ = *c++;
    if (!isDigit(*c)) {
      p->tokEnd = c;
      jp_error(p, "Invalid digits after decimal point");
      return p->kind;
    }
    while (isDigit(*c)) *o++ = *c++;
  }
  // An f opens an exponent just as an e does. At least one digit has to follow the optional sign.
  if (*c == 'e' || *c == 'E' || *c == 'f' || *c == 'F') {
    *o++ = *c++;
    if (*c == '+' || *c == '-') *o++ = *c++;
    if (!isDigit(*c)) {
      p->tokEnd = c;
      jp_error(p, "Invalid digits after exponent");
      return p->kind;
    }
    while (isDigit(*c)) *o++ = *c++;
  }
  *o = 0;
  p->tokLen = (int)(o - p->tok);
  p->tokEnd = p->cur = c;
  return p->kind = JP_NUMBER;
}

int readString(JSONParser* p) {
  const char* c = p->cur + 1;
  char* o = p->tok;
  bool mb = mymb_ismb != 0;
  for (;;) {
    unsigned char b = (unsigned char)*c;
    if (b == '"') break;
    if (b == 0) {
      p->tokEnd = c;
      jp_error(p, "Unterminated string");
      return p->kind;
    }
    if (b == '\\') {
      char e = c[1];
      switch (e) {
        case 'b': *o++ = 0x08; c += 2; continue;
        case 'f': *o++ = 0x0C; c += 2; continue;
        case 'n': *o++ = 0x0A; c += 2; continue;
        case 'r': *o++ = 0x0D; c += 2; continue;
        case 't': *o++ = 0x09; c += 2; continue;
        // A backslash right before the terminator needs its own case: the default branch would
        // copy the NUL and step past the end of the text.
        case 0:
          p->tokEnd = c + 1;
          jp_error(p, "Unterminated string");
          return p->kind;
        case 'u': {
          int code = hex4(c + 2);
          if (code < 0) {
            p->tokEnd = c;
            jp_error(p, "\\u must be followed by 4 hex digits");
            return p->kind;
          }
          c += 6;
          uint32_t cp = (uint32_t)code;
          // A high surrogate joins the low one after it: D83D gives 0x3D, DE00 gives 0x200, and
          // (0x3D << 10 | 0x200) + 0x10000 is 0x1F600. If the next escape is not a low surrogate,
          // c stays before it and the next turn decodes it by itself.
          if (code >= 0xD800 && code <= 0xDBFF) {
            cp = 0xFFFD;  // unpaired unless a low surrogate follows
            if (c[0] == '\\' && c[1] == 'u') {
              int low = hex4(c + 2);
              if (low < 0) {
                p->tokEnd = c;
                jp_error(p, "\\u must be followed by 4 hex digits");
                return p->kind;
              }
              if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = ((((uint32_t)code & 0x3FF) << 10) | ((uint32_t)low & 0x3FF)) + 0x10000;
                c += 6;
              }
            }
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            cp = 0xFFFD;
          } else if (code == 0) {
            p->tokEnd = c;
            jp_error(p, "\\u0000 is not allowed in a string");
            return p->kind;
          }
          // Only a code below 0x80 in single-byte mode is stored directly; the rest goes through
          // myuctomb, which may write several bytes.
          if (mb || cp >= 0x80) {
            o += myuctomb(o, cp);
          } else {
            *o++ = (char)cp;
          }
          continue;
        }
        // Drops the backslash and keeps the character after it, which serves the quote, the
        // backslash and the slash, but also accepts letters with no meaning of their own: \q gives
        // q.
        default:
          *o++ = e;
          c += 2;
          continue;
      }
    }
    if (b < 0x80 || !mb) {
      *o++ = (char)b;
      c++;
      continue;
    }
    int n = my_utf8Len(c, 6);
    if (n <= 0) {
      p->tokEnd = c;
      jp_error(p, "Illegal character");
      return p->kind;
    }
    std::memcpy(o, c, (size_t)n);
    o += n;
    c += n;
  }
  *o = 0;
  p->tokLen = (int)(o - p->tok);
  // c stands on the closing quote, so tokEnd lies just after it. The span from tokStart to tokEnd
  // therefore includes both quotes, and formatConsumer copies it as it is.
  p->tokEnd = p->cur = c + 1;
  return p->kind = JP_STRING;
}

int readWord(JSONParser* p) {
  // The whole word is collected before it is compared, so nullx is one unexpected identifier and
  // not null followed by x.
  const char* c = p->cur;
  char* o = p->tok;
  for (;;) {
    unsigned char b = (unsigned char)*c;
    if (b == '_' || isDigit(b) || isAsciiLetter(b)) {
      *o++ = (char)b;
      c++;
      continue;
    }
    if (b >= 0x80 && mymb_ismb) {
      int n = my_utf8Len(c, 6);
      if (n <= 0) {
        p->tokEnd = c;
        jp_error(p, "Illegal character");
        return p->kind;
      }
      // A multi-byte character that is not alphanumeric ends the word and is left for the next
      // token.
      if (!mymbc_isalnum(c)) break;
      std::memcpy(o, c, (size_t)n);
      o += n;
      c += n;
      continue;
    }
    break;
  }
  *o = 0;
  p->tokLen = (int)(o - p->tok);
  p->tokEnd = p->cur = c;
  // The comparison is exact, so True or NULL is rejected as an identifier.
  if (std::strcmp(p->tok, "null") == 0) return p->kind = JP_NULL;
  if (std::strcmp(p->tok, "true") == 0) return p->kind = JP_TRUE;
  if (std::strcmp(p->tok, "false") == 0) return p->kind = JP_FALSE;
  jp_error(p, "Unexpected identifier");
  return p->kind;
}

// Returns a JP_ kind or, for punctuation, the byte itself. Both share p->kind, so a JP_ value must
// not equal a byte the grammar compares with. At the end of the text cur does not move, and
// further calls give JP_EOF again.
int nextToken(JSONParser* p) {
  skipWhite(p);
  p->tokStart = p->cur;
  unsigned char b = (unsigned char)*p->cur;
  if (b == 0) {
    p->tokEnd = p->cur;
    return p->kind = JP_EOF;
  }
  if (b == '+' || b == '-' || isDigit(b)) return readNumber(p);
  if (b == '"') return readString(p);
  if (isAsciiLetter(b)) return readWord(p);
  // Any other byte becomes a token unchecked; the grammar rejects those it does not expect.
  p->cur++;
  p->tokEnd = p->cur;
  return p->kind = b;
}

// "Expected 'c'" or, for the end of text, "Expected EOF".
void expectError(JSONParser* p, int c) {
  if (c == JP_EOF)
    jp_error(p, "Expected EOF");
  else
    jp_error(p, "Expected '%c'", c);
}

// A nonzero return from the consumer stops the parse. No message is set here, so a consumer that
// refuses input has to set its own. Without a consumer the parse only checks the syntax.
int event(JSONParser* p, int kind, int depth, int index) {
  if (!p->consumer) return 0;
  if (p->consumer(p, kind, depth, index)) {
    p->error = -1;
    return -1;
  }
  return 0;
}

// Parses one value and stops on its last token; the caller fetches the token after it. Depth d
// starts at 0 for the outermost value, and the result is 0 or -1.
int parseValue(JSONParser* p, int d) {
  int k = nextToken(p);
  // Tested before the begin event, so consumers see no container beyond the limit. A scalar at
  // that depth is still accepted.
  if ((k == '[' || k == '{') && d + p->depthBase >= JSON_MAX_DEPTH) {
    jp_error(p, "Nesting deeper than %d levels", JSON_MAX_DEPTH);
    return -1;
  }
  switch (k) {
    case JP_EOF:
      jp_error(p, "Unexpected EOF");
      return -1;
    case '[': {
      if (event(p, JE_ARRAY_BEGIN, d, 0)) return -1;
      skipWhite(p);
      int count = 0;
      // Looking at the next byte without consuming it keeps an empty array from sending an element
      // event. At the end of the text, nextToken gives JP_EOF and the test for the closing bracket
      // fails.
      if (*p->cur == ']') {
        nextToken(p);
      } else if (*p->cur != 0) {
        do {
          // Sent before the element is read, so the token is still the previous one. [7,8] gives
          // begin, element 0, scalar, element 1, scalar and an end event with count 2, the scalars
          // one level deeper. After a trailing comma parseValue meets the bracket and reports an
          // unexpected token.
          if (event(p, JE_ELEMENT, d, count)) return -1;
          if (parseValue(p, d + 1)) return -1;
          nextToken(p);
          count++;
        } while (p->kind == ',');
      } else {
        nextToken(p);
      }
      if (p->kind != ']') {
        expectError(p, ']');
        return -1;
      }
      return event(p, JE_ARRAY_END, d, count);
    }
    case '{': {
      if (event(p, JE_OBJECT_BEGIN, d, 0)) return -1;
      skipWhite(p);
      int count = 0;
      if (*p->cur == '}') {
        nextToken(p);
      } else if (*p->cur != 0) {
        do {
          if (nextToken(p) != JP_STRING) {
            jp_error(p, "Property name must be a string literal");
            return -1;
          }
          // The token holds the decoded name only during this event; reading the colon moves on,
          // so a consumer must copy what it wants to keep.
          if (event(p, JE_MEMBER, d, count)) return -1;
          if (nextToken(p) != ':') {
            expectError(p, ':');
            return -1;
          }
          if (parseValue(p, d + 1)) return -1;
          nextToken(p);
          count++;
        } while (p->kind == ',');
      } else {
        nextToken(p);
      }
      if (p->kind != '}') {
        expectError(p, '}');
        return -1;
      }
      return event(p, JE_OBJECT_END, d, count);
    }
    // The token reader has already set the message.
    case JP_ERROR:
      return -1;
    case JP_STRING: case JP_NUMBER: case JP_TRUE: case JP_FALSE: case JP_NULL:
      return event(p, JE_SCALAR, d, 0);
    default:
      jp_error(p, "Unexpected token '%c'", k);
      return -1;
  }
}

}  // namespace

int json_parseWith(JSONParser* p, const char* text, JSONConsumer consumer, void* ctx, JSONParser* outer,
                   const char* start) {
  size_t n = std::strlen(text);
  // A decoded token is no longer than its source, so the text length plus a terminator is enough.
  // The start position has to lie within text for this to hold.
  std::vector<char> tok(n + 1 < 80 ? 80 : n + 1);
  *p = JSONParser{};
  p->text = text;
  p->cur = start ? start : text;
  p->tok = tok.data();
  p->consumer = consumer;
  p->ctx = ctx;
  p->pathCap = 0;
  p->outer = outer;
  p->lineStart = text;
  // A nested parse continues the line numbering of the outer one. Since lineStart is subtracted
  // from token positions, text must then point into the same buffer as the outer text.
  if (outer) {
    p->line = outer->line;
    p->lineStart = outer->lineStart;
    p->depthBase = outer->depthBase + 1;
  }
  int rc = parseValue(p, 0);
  // Only the outermost parse demands the end of the text; after a nested value the rest belongs to
  // the outer parser.
  if (rc == 0 && !outer && nextToken(p) != JP_EOF) {
    expectError(p, JP_EOF);
    rc = -1;
  }
  if (outer) {
    outer->line = p->line;
    outer->lineStart = p->lineStart;
    // The outer parser resumes on the last byte of the nested value, not after it. If it had just
    // opened an array and the nested parse read that whole array, it now finds the closing bracket
    // and ends the array with count 0.
    if (rc == 0) outer->cur = p->tokEnd - 1;
  }
  // The buffer dies with this function, while the caller still holds the parser.
  p->tok = nullptr;
  // Testing error as well catches a consumer that sets it but returns 0.
  return rc == 0 && p->error == 0 ? 0 : -1;
}

int json_parse(const char* text, JSONConsumer consumer, void* ctx, JSONParser* outer) {
  JSONParser p;
  return json_parseWith(&p, text, consumer, ctx, outer, nullptr);
}

// ---- Writers -----------------------------------------------------------------

void json_quoteTo(std::string& out, const char* text, size_t len) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = s + len;
  bool mb = mymb_ismb != 0;
  while (s < end) {
    // Runs of plain characters are copied in one step.
    const unsigned char* run = s;
    while (s < end && *s >= 0x20 && *s != '"' && *s != '\\' && *s < 0x80) s++;
    if (s > run) out.append(reinterpret_cast<const char*>(run), (size_t)(s - run));
    if (s >= end) break;
    unsigned char b = *s;
    if (b >= 0x80) {
      if (!mb) {
        out.push_back((char)b);
        s++;
        continue;
      }
      // The length offered is capped by the bytes left, so a character cut off at the end is not
      // read past it.
      int n = my_utf8Len(reinterpret_cast<const char*>(s), (int)(end - s) < 6 ? (int)(end - s) : 6);
      uint32_t cp = 0;
      // The smallest code point that needs each length. It rejects overlong forms such as C0 AF,
      // two bytes for 0x2F.
      static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (n > 1 && n <= 4 && my_utf8ToUc(&cp, reinterpret_cast<const char*>(s), n) == n && cp >= least[n] &&
          cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        out.append(reinterpret_cast<const char*>(s), (size_t)n);
        s += n;
      } else {
        // A byte that starts no valid character stands for U+FFFD: the text
        // goes on, and the output stays valid UTF-8.
        out.append("\xEF\xBF\xBD");
        s++;
      }
      continue;
    }
    switch (b) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case 0x08: out.append("\\b"); break;
      case 0x09: out.append("\\t"); break;
      case 0x0A: out.append("\\n"); break;
      case 0x0C: out.append("\\f"); break;
      case 0x0D: out.append("\\r"); break;
      default: {
        char e[6] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 15]};
        out.append(e, 6);
        break;
      }
    }
    s++;
  }
  out.push_back('"');
}

void json_quote(StringBuffer* out, const char* text) {
  std::string s;
  // A null pointer is written as an empty quoted string, not as the word null.
  json_quoteTo(s, text ? text : "", text ? std::strlen(text) : 0);
  mystrb_appendSN(out, s.data(), (int)s.size());
}

// Works in place: 1.500 becomes 1.5 and 2.000 becomes 2, while 100 has no point and keeps its
// zeros. Text with an exponent is left alone, since its last zeros may belong to the exponent, as
// in 1.5e10.
void json_trimNumber(char* text) {
  if (std::strchr(text, 'e') || std::strchr(text, 'E')) return;
  char* dot = std::strchr(text, '.');
  if (!dot) return;
  char* end = text + std::strlen(text);
  while (end > dot + 1 && end[-1] == '0') end--;
  if (end == dot + 1) end = dot;
  *end = 0;
}

// ---- util.JSON.format --------------------------------------------------------

namespace {

void indent(std::string& out, int n) {
  out.push_back('\n');
  out.append((size_t)n * 4, ' ');
}

// Copies tokens from the source text and not from the decoded buffer, so escapes and number
// spellings come out as written. In the end events i is the count, so an empty container stays on
// one line as {} or [].
int formatConsumer(JSONParser* p, int ev, int d, int i) {
  std::string& out = *static_cast<std::string*>(p->ctx);
  switch (ev) {
    case JE_OBJECT_BEGIN: out.push_back('{'); break;
    case JE_ARRAY_BEGIN: out.push_back('['); break;
    case JE_MEMBER:
      if (i > 0) out.push_back(',');
      indent(out, d + 1);
      out.append(p->tokStart, (size_t)(p->tokEnd - p->tokStart));
      out.append(": ");
      break;
    case JE_ELEMENT:
      if (i > 0) out.push_back(',');
      indent(out, d + 1);
      break;
    case JE_OBJECT_END:
      if (i > 0) indent(out, d);
      out.push_back('}');
      break;
    case JE_ARRAY_END:
      if (i > 0) indent(out, d);
      out.push_back(']');
      break;
    case JE_SCALAR: out.append(p->tokStart, (size_t)(p->tokEnd - p->tokStart)); break;
  }
  return 0;
}

// Members from which a node finds its children's names through an index.
constexpr size_t kNameIndexFrom = 16;

// A node of the proposed type tree. Children keep the order in which their
// names first appeared; a record with many members files them by name too,
// so a text with thousands of members is not quadratic.
struct TypeNode {
  int kind = 0;  // 0 none, 1 BOOLEAN, 2 FLOAT, 3 STRING, 4 RECORD
  bool array = false;
  std::string name;
  std::vector<TypeNode*> children;
  // The keys point into the children's names, so a name must not change once its node is adopted.
  MyHash* index = nullptr;  // name (each child's own text) -> child
  ~TypeNode() { MyHash_free(index); }

  TypeNode* child(const char* childName) {
    if (index) return static_cast<TypeNode*>(myhash_get(index, childName));
    for (TypeNode* x : children)
      if (x->name == childName) return x;
    return nullptr;
  }
  // Does not look for duplicates; the caller asks child first. The sixteenth child builds the
  // index from all children so far, itself included, and later ones are added singly.
  void adopt(TypeNode* c) {
    children.push_back(c);
    if (index) {
      myhash_insert(index, c->name.c_str(), c);
    } else if (children.size() >= kNameIndexFrom) {
      index = MyHash_create();
      for (TypeNode* x : children) myhash_insert(index, x->name.c_str(), x);
    }
  }
};

// Nodes are allocated one by one, so pointers to them stay valid while the vectors grow. The stack
// holds, by depth, the node that the value at that depth describes.
struct TypeTree {
  std::vector<TypeNode*> all;  // owns every node
  std::vector<TypeNode*> stack;
  TypeNode* make() {
    all.push_back(new TypeNode);
    return all.back();
  }
  ~TypeTree() {
    for (TypeNode* n : all) delete n;
  }
};

int proposeConsumer(JSONParser* p, int ev, int d, int) {
  TypeTree& t = *static_cast<TypeTree*>(p->ctx);
  // Slot d + 1 must exist, as members and arrays fill it for the value one level down. The extra
  // slots avoid a resize at each level.
  if ((size_t)d + 2 > t.stack.size()) t.stack.resize((size_t)d + 10, nullptr);
  TypeNode* n = t.stack[(size_t)d];
  switch (ev) {
    case JE_OBJECT_BEGIN: n->kind = 4; break;
    case JE_MEMBER: {
      TypeNode* c = n->child(p->tok);
      if (!c) {
        c = t.make();
        // STRING is the default for a new member, so one whose value is only ever null is proposed
        // as STRING.
        c->kind = 3;
        c->name = p->tok;
        n->adopt(c);
      }
      t.stack[(size_t)d + 1] = c;
      break;
    }
    case JE_ARRAY_BEGIN:
      n->array = true;
      // The elements describe the array's own node, so records in an array merge:
      // [{"a":1},{"b":true}] yields one record with both a and b.
      t.stack[(size_t)d + 1] = n;
      break;
    // A later scalar replaces the kind of an earlier one, so [1,"x"] is proposed as an array of
    // STRING; null changes nothing.
    case JE_SCALAR:
      if (p->kind == JP_STRING) n->kind = 3;
      else if (p->kind == JP_NUMBER) n->kind = 2;
      else if (p->kind == JP_TRUE || p->kind == JP_FALSE) n->kind = 1;
      break;
    default: break;
  }
  return 0;
}

// Each piece begins with a space so that it can follow a name directly: {"a":[1]} gives the member
// line "a DYNAMIC ARRAY OF FLOAT". Children are tested before kind, so a node that ever had
// members prints as a record.
void printType(std::string& out, const TypeNode* n, int d, bool more) {
  if (n->array) out.append(" DYNAMIC ARRAY OF");
  if (!n->children.empty()) {
    out.append(" RECORD");
    for (size_t i = 0; i < n->children.size(); i++) {
      indent(out, d + 1);
      out.append(n->children[i]->name);
      printType(out, n->children[i], d + 1, i + 1 < n->children.size());
    }
    indent(out, d);
    out.append("END RECORD");
  } else if (n->kind == 3) {
    out.append(" STRING");
  } else if (n->kind == 1) {
    out.append(" BOOLEAN");
  } else if (n->kind == 2) {
    out.append(" FLOAT");
  }
  if (more) out.push_back(',');
}

}  // namespace

MyString* json_format(const char* text) {
  std::string out;
  // Output gathered before an error is dropped and null is returned; for a syntax error the
  // message is already set.
  if (json_parse(text, formatConsumer, &out, nullptr)) return nullptr;
  return mystr_createN(out.data(), (int)out.size());
}

MyString* json_proposeType(const char* text) {
  TypeTree t;
  t.stack.resize(10, nullptr);
  // The root has to be in place before the parse, because the first event reads slot 0.
  t.stack[0] = t.make();
  if (json_parse(text, proposeConsumer, &t, nullptr)) return nullptr;
  std::string out;
  printType(out, t.stack[0], 0, false);
  return mystr_createN(out.data(), (int)out.size());
}
