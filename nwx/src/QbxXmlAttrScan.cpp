// The attribute scan.
//
// Design. libxml2 checks the attributes of a start tag for duplicates pair
// by pair and builds the tree's attribute list by walking it to its end for
// each attribute: an element with 100,000 attributes takes minutes. The scan
// runs over the bytes every input callback hands the parser and counts the
// '=' signs of each start tag outside quoted values; one past the bound
// fails the read, and the parse ends with the refusal's text. The scan knows
// just enough markup to find start tags: comments, CDATA sections,
// processing instructions, end tags and declarations (a DOCTYPE's internal
// subset with its quoted literals, comments and processing instructions)
// are skipped. Documents in UTF-16 or UCS-4 (a NUL byte among the first
// four) are not scanned by the byte feed; the tree builder's own check
// still refuses the element there, later. The StAX reader has no tree
// builder behind it: its inputs (and the file and URL inputs, which serve
// it too) also run the wide feed, which reads UTF-16 code
// units (and UCS-4 as UTF-16 with NUL units) through the same states, and
// scans the literals of declarations as well (an entity's value is markup
// wherever it is referenced): a literal's characters, numeric character
// references expanded, go through a second set of states of their own.
//
// A byte scan reads markup right only in an encoding whose bytes below 0x80
// always stand for their ASCII characters. Any other (a stateful one such
// as UTF-7 or ISO-2022-JP, where "=" may be written "+AD0-" and a name's
// bytes may hold a quote; EBCDIC; UTF-16 and UCS-4) is decoded to UTF-8 by
// iconv before the scan, and the parser is given the UTF-8 text: the
// decoder settles the encoding the way the parser would (the charset the
// sender named, else the first bytes and the XML declaration).
#include "QbxXmlAttrScan.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "QbxXmlHead.h"

namespace {

long gMaxAttributes = QBX_XML_DEFAULT_MAX_ATTRIBUTES;
long gMaxGroupNames = QBX_XML_DEFAULT_MAX_GROUP_NAMES;
char gMessage[128];
// What the last refusal passed: the attribute bound, or the names of a group.
bool gGroupRefused = false;

enum State : unsigned char {
  kText,
  kOpen,     // after '<'
  kTag,      // inside a start tag
  kValue,    // inside a quoted attribute value
  kSkipTag,  // an end tag: up to '>'
  kBang,     // after "<!"
  kBangDash, // after "<!-"
  kComment,  // up to "-->"
  kCdataOpen,// after "<![", up to the second '['
  kCdata,    // up to "]]>"
  kPi,       // up to "?>"
  kDecl,     // a declaration (DOCTYPE) up to its '>' outside brackets and quotes
  kDeclQuote,
  kDeclOpen,     // '<' inside the internal subset
  kDeclBang,     // "<!" inside the internal subset
  kDeclBangDash, // "<!-" inside the internal subset
  kDeclComment,  // a comment inside the internal subset
  kDeclPi,       // a processing instruction inside the internal subset
  kRefused,
};

bool nameStart(unsigned char c) { return c == '_' || c == ':' || c >= 0x80 || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Advances the match of a closing sequence "xx>" (x is '-' or ']'): true
// when it is complete.
bool closes(QbxXmlAttrScanState* s, unsigned char c, unsigned char x) {
  if (s->matched == 2 && c == '>') return true;
  if (c == x) {
    if (s->matched < 2) s->matched++;
  } else {
    s->matched = 0;
  }
  return false;
}

// Moves the scan over one character (a byte, or a UTF-16 code unit brought
// to one): false once a start tag passed the bound, or (with groups) the
// names of a group of the internal subset passed theirs.
bool step(QbxXmlAttrScanState* s, unsigned char c, bool groups) {
  switch (s->state) {
    case kText:
      if (c == '<') s->state = kOpen;
      break;
    case kOpen:
      s->matched = 0;
      if (c == '!') s->state = kBang;
      else if (c == '?') s->state = kPi;
      else if (c == '/') s->state = kSkipTag;
      else if (nameStart(c)) {
        s->state = kTag;
        s->count = 0;
      } else {
        s->state = c == '<' ? kOpen : kText;
      }
      break;
    case kTag:
      if (c == '"' || c == '\'') {
        s->quote = c;
        s->state = kValue;
      } else if (c == '=') {
        if (++s->count > gMaxAttributes) {
          s->state = kRefused;
          gGroupRefused = false;
          return false;
        }
      } else if (c == '>') {
        s->state = kText;
      }
      break;
    case kValue:
      if (c == s->quote) s->state = kTag;
      break;
    case kSkipTag:
      if (c == '>') s->state = kText;
      break;
    case kBang:
      if (c == '-') s->state = kBangDash;
      else if (c == '[') s->state = kCdataOpen;
      else {
        s->state = kDecl;
        s->depth = 0;
        if (c == '>') s->state = kText;
      }
      break;
    case kBangDash:
      s->state = c == '-' ? kComment : kDecl;
      s->matched = 0;
      break;
    case kComment:
      if (closes(s, c, '-')) s->state = kText;
      break;
    case kCdataOpen:
      if (c == '[') {
        s->state = kCdata;
        s->matched = 0;
      }
      break;
    case kCdata:
      if (closes(s, c, ']')) s->state = kText;
      break;
    case kPi:
      if (c == '>' && s->matched) s->state = kText;
      s->matched = c == '?';
      break;
    case kDecl:
      // libxml2 checks each name of an enumerated type against those before
      // it: the names of each group of a declaration in the internal subset
      // (its '|' separators) are bounded. A '(' begins a group; no
      // enumerated type holds one. Outside a literal, a comment or a
      // processing instruction a '|' stands only between the names of a
      // group (an enumerated type, a NOTATION type, a content model): an
      // entity's value or an attribute's default may hold any number, as
      // text. The literal scan of an entity's value reads it as content,
      // where no declaration stands: nothing is counted there.
      if (c == '(' && s->depth > 0) s->count = 0;
      if (c == '|' && s->depth > 0 && groups && ++s->count >= gMaxGroupNames) {
        s->state = kRefused;
        gGroupRefused = true;
        return false;
      }
      if (c == '"' || c == '\'') {
        s->quote = c;
        s->state = kDeclQuote;
      } else if (c == '[') {
        s->depth++;
      } else if (c == ']') {
        if (s->depth > 0) s->depth--;
      } else if (c == '<' && s->depth > 0) {
        s->state = kDeclOpen;
        s->count = 0;
      } else if (c == '>' && s->depth == 0) {
        s->state = kText;
      }
      break;
    case kDeclQuote:
      if (c == s->quote) s->state = kDecl;
      break;
    case kDeclOpen:
      s->matched = 0;
      s->state = c == '!' ? kDeclBang : c == '?' ? kDeclPi : kDecl;
      break;
    case kDeclBang:
      s->state = c == '-' ? kDeclBangDash : kDecl;
      break;
    case kDeclBangDash:
      s->state = c == '-' ? kDeclComment : kDecl;
      s->matched = 0;
      break;
    case kDeclComment:
      if (closes(s, c, '-')) s->state = kDecl;
      break;
    case kDeclPi:
      // Its text is no literal: a quote or bracket in it means nothing.
      if (c == '>' && s->matched) s->state = kDecl;
      s->matched = c == '?';
      break;
    default:
      return false;
  }
  return true;
}

// One character of a literal, to the literal's own scan.
bool literalStep(QbxXmlAttrScan* s, unsigned long c) {
  if (!c || step(&s->literal, c < 0x80 ? static_cast<unsigned char>(c) : 0x80, false)) return true;
  s->markup.state = kRefused;
  return false;
}

// Ends the character reference being read: a complete numeric one stands
// for its character, anything else for its own characters.
bool endReference(QbxXmlAttrScan* s, bool complete) {
  unsigned n = s->referenced;
  s->referenced = 0;
  if (complete && n > 3 && s->reference[1] == '#') {
    bool hex = s->reference[2] == 'x';
    unsigned long value = 0;
    unsigned i = hex ? 3 : 2;
    bool digits = i < n - 1;
    for (; digits && i < n - 1; i++) {
      unsigned char d = s->reference[i];
      if (d >= '0' && d <= '9') value = value * (hex ? 16 : 10) + (d - '0');
      else if (hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f') value = value * 16 + ((d | 0x20) - 'a' + 10);
      else digits = false;
    }
    if (digits) return literalStep(s, value);
  }
  for (unsigned i = 0; i < n; i++)
    if (!literalStep(s, s->reference[i])) return false;
  return true;
}

// One character inside a quoted literal of a declaration.
bool literalChar(QbxXmlAttrScan* s, unsigned char c) {
  if (s->referenced) {
    s->reference[s->referenced++] = c;
    if (c == ';') return endReference(s, true);
    return s->referenced < sizeof s->reference || endReference(s, false);
  }
  if (c == '&') {
    s->reference[0] = c;
    s->referenced = 1;
    return true;
  }
  return literalStep(s, c);
}

// One character of the document.
bool feedChar(QbxXmlAttrScan* s, unsigned char c) {
  QbxXmlAttrScanState* m = &s->markup;
  if (s->literals && m->state == kDeclQuote && c != m->quote) return literalChar(s, c);
  if (!step(m, c, true)) return false;
  if (m->state == kDeclQuote) {  // a literal opens
    s->literal = QbxXmlAttrScanState{};
    s->referenced = 0;
  }
  return true;
}

}  // namespace

extern "C" {

void qbxXmlAttrScanSetLimit(long maxAttributes) {
  gMaxAttributes = maxAttributes > 0 ? maxAttributes : QBX_XML_DEFAULT_MAX_ATTRIBUTES;
}

long qbxXmlAttrScanGetLimit(void) { return gMaxAttributes; }

int qbxXmlAttrScanCheckElement(long attributes) {
  if (attributes <= gMaxAttributes) return 0;
  gGroupRefused = false;
  return -1;
}

int qbxXmlAttrScanCheckGroupSeparators(long separators) {
  if (separators < gMaxGroupNames) return 0;
  gGroupRefused = true;
  return -1;
}

int qbxXmlAttrScanCheckGroupComparisons(unsigned long comparisons, unsigned long bytesRead) {
  unsigned long names = static_cast<unsigned long>(gMaxGroupNames);
  unsigned long floor = names * names;
  unsigned long grown = bytesRead > ULONG_MAX / names ? ULONG_MAX : bytesRead * names / 8;
  if (comparisons <= std::max(floor, grown)) return 0;
  gGroupRefused = true;
  return -1;
}

void qbxXmlAttrScanSetGroupLimit(long maxNames) {
  gMaxGroupNames = maxNames > 0 ? maxNames : QBX_XML_DEFAULT_MAX_GROUP_NAMES;
}

const char* qbxXmlAttrScanMessage(void) {
  if (gGroupRefused)
    std::snprintf(gMessage, sizeof gMessage,
                  "Declaration with more than %ld names in its groups refused (xml.parser.maxgroupnames)",
                  gMaxGroupNames);
  else
    std::snprintf(gMessage, sizeof gMessage, "Element with more than %ld attributes refused (xml.parser.maxattributes)",
                  gMaxAttributes);
  return gMessage;
}

void qbxXmlAttrScanInit(QbxXmlAttrScan* s) { *s = QbxXmlAttrScan{}; }

void qbxXmlAttrScanInitLiterals(QbxXmlAttrScan* s) {
  *s = QbxXmlAttrScan{};
  s->literals = 1;
}

int qbxXmlAttrScanFeed(QbxXmlAttrScan* s, const char* data, int length) {
  if (s->markup.state == kRefused) return -1;
  if (s->off || length <= 0) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  for (int i = 0; i < length; i++) {
    unsigned char c = p[i];
    if (s->seen < 4) {
      s->seen++;
      if (c == 0) {
        s->off = 1;
        return 0;
      }
    }
    if (!feedChar(s, c)) return -1;
  }
  return 0;
}

int qbxXmlAttrScanFeedWide(QbxXmlAttrScan* s, const char* data, int length) {
  if (s->markup.state == kRefused) return -1;
  if (s->off || length <= 0) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  for (int i = 0; i < length; i++) {
    unsigned char c = p[i];
    if (s->seen++ % 2 == 0) {
      s->pending = c;
      continue;
    }
    if (s->seen == 2) {
      // The byte order from the first two bytes: a byte-order mark, or the
      // NUL half of the '<' or '?' that opens the document.
      if ((s->pending == 0xFF && c == 0xFE) || (s->pending && !c)) s->wide = 1;
      else if ((s->pending == 0xFE && c == 0xFF) || !s->pending) s->wide = 2;
      else {
        s->off = 1;
        return 0;
      }
    }
    unsigned unit = s->wide == 1 ? s->pending | c << 8 : s->pending << 8 | c;
    // ASCII markup is all the scan reads: any other unit stands for a
    // character of a name or of text. NUL units are the padding of UCS-4.
    if (unit && !feedChar(s, unit < 0x80 ? static_cast<unsigned char>(unit) : 0x80)) return -1;
  }
  return 0;
}

int qbxXmlAttrScanText(const char* text, size_t length) {
  QbxXmlAttrScan bytes, wide;
  qbxXmlAttrScanInit(&bytes);
  qbxXmlAttrScanInit(&wide);
  for (size_t done = 0; done < length;) {
    int piece = length - done > (1u << 30) ? (1 << 30) : static_cast<int>(length - done);
    if (qbxXmlAttrScanFeed(&bytes, text + done, piece) != 0 || qbxXmlAttrScanFeedWide(&wide, text + done, piece) != 0)
      return -1;
    done += static_cast<size_t>(piece);
  }
  return 0;
}

}  // extern "C"

// ---- Decoding

namespace {

// Whether the parser reads every byte below 0x80 of this encoding as its
// ASCII character, as the byte scan does.
bool asciiTransparent(const std::string& name) {
  auto numbered = [&](const char* family, size_t maxDigits) {
    size_t f = std::strlen(family);
    if (name.size() <= f || name.size() > f + maxDigits || strncasecmp(name.c_str(), family, f) != 0) return false;
    for (size_t i = f; i < name.size(); i++)
      if (name[i] < '0' || name[i] > '9') return false;
    return true;
  };
  for (const char* n : {"UTF-8", "UTF8", "US-ASCII", "ASCII", "LATIN1", "ISO-LATIN-1"})
    if (!strcasecmp(name.c_str(), n)) return true;
  return numbered("ISO-8859-", 2) || numbered("ISO8859-", 2) || numbered("ISO_8859-", 2) ||
         numbered("WINDOWS-125", 1) || numbered("CP125", 1);
}

// UTF-16 named without a byte order: the parser settles it by the bytes
// and passes over the name in a declaration.
bool utf16Name(const std::string& name) {
  return !strcasecmp(name.c_str(), "UTF-16") || !strcasecmp(name.c_str(), "UTF16");
}

// The family of a document's first bytes, as the parser detects it: the
// encoding to read its XML declaration in, and the byte-order mark's length.
const char* family(const unsigned char* p, size_t n, size_t* mark) {
  *mark = 0;
  auto starts = [&](std::initializer_list<int> bytes) {
    if (n < bytes.size()) return false;
    size_t i = 0;
    for (int b : bytes)
      if (p[i++] != b) return false;
    return true;
  };
  if (starts({0x00, 0x00, 0xFE, 0xFF})) return *mark = 4, "UCS-4BE";
  if (starts({0xFF, 0xFE, 0x00, 0x00})) return *mark = 4, "UCS-4LE";
  if (starts({0x00, 0x00, 0x00, 0x3C})) return "UCS-4BE";
  if (starts({0x3C, 0x00, 0x00, 0x00})) return "UCS-4LE";
  if (starts({0xFE, 0xFF})) return *mark = 2, "UTF-16BE";
  if (starts({0xFF, 0xFE})) return *mark = 2, "UTF-16LE";
  if (starts({0x00, 0x3C, 0x00, 0x3F})) return "UTF-16BE";
  if (starts({0x3C, 0x00, 0x3F, 0x00})) return "UTF-16LE";
  if (starts({0x4C, 0x6F, 0xA7, 0x94})) return "IBM037";
  return nullptr;  // ASCII's family
}

// The encoding named by the XML declaration at the start of text (UTF-8 or
// ASCII): empty when there is none.
std::string declaredEncoding(const std::string& text) {
  // Only "<?xml" and a blank opens the declaration: "<?xml-stylesheet" is
  // a processing instruction whose pseudo-attributes name nothing.
  bool opens = text.rfind("<?xml", 0) == 0 && text.size() > 5 &&
               (text[5] == ' ' || text[5] == '\t' || text[5] == '\r' || text[5] == '\n');
  size_t p = opens ? 5 : std::string::npos;
  size_t end = text.find("?>");
  if (p == std::string::npos || end == std::string::npos) return "";
  size_t at = text.find("encoding", p);
  if (at == std::string::npos || at > end) return "";
  at += 8;
  while (at < end && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n' || text[at] == '='))
    at++;
  if (at >= end || (text[at] != '"' && text[at] != '\'')) return "";
  size_t close = text.find(text[at], at + 1);
  if (close == std::string::npos || close > end) return "";
  return text.substr(at + 1, close - at - 1);
}

// The first bytes read in the given encoding (none: as they are), as far
// as they decode.
std::string headText(const char* from, const char* head, size_t n) {
  if (!from) return std::string(head, n);
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string out(n * 4 + 16, '\0');
  char* in = const_cast<char*>(head);
  char* o = out.data();
  size_t inLeft = n, outLeft = out.size();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// The length of a UTF-8 byte-order mark at p (the family of ASCII keeps it).
size_t utf8Mark(const char* p, size_t n) { return n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0; }

// Whether the first bytes open an XML declaration that the look at them
// reads: in EBCDIC (which its family is told by) or after an optional
// UTF-8 mark in ASCII's family.
bool opensDeclaration(const char* bytes, const char* head, size_t n) {
  if (bytes) return std::strcmp(bytes, "IBM037") == 0;
  size_t at = utf8Mark(head, n);
  return n >= at + 6 && std::memcmp(head + at, "<?xml", 5) == 0 &&
         (head[at + 5] == ' ' || head[at + 5] == '\t' || head[at + 5] == '\r' || head[at + 5] == '\n');
}

}  // namespace

bool QbxXmlAttrScanDecoder::headComplete(const char* head, size_t n) {
  if (n >= kHeadBound) return true;
  if (n < 4) return false;
  size_t mark = 0;
  const char* bytes = family(reinterpret_cast<const unsigned char*>(head), n, &mark);
  bool ebcdic = bytes && std::strcmp(bytes, "IBM037") == 0;
  if (std::memchr(head, ebcdic ? '\x6E' : '>', n)) return true;
  return n >= 256 && !opensDeclaration(bytes, head, n);
}

QbxXmlAttrScanDecoder::~QbxXmlAttrScanDecoder() {
  if (converter_) iconv_close(static_cast<iconv_t>(converter_));
}

bool QbxXmlAttrScanDecoder::open(const char* named, const char* head, size_t n, size_t* skip) {
  *skip = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(head);
  size_t mark = 0;
  const char* bytes = family(p, n, &mark);
  size_t utf8 = bytes ? 0 : utf8Mark(head, n);
  std::string text = headText(bytes, head + mark + utf8, n - mark - utf8);
  std::string declared = declaredEncoding(text);
  std::string from;
  if (named) {
    // The charset the sender named rules, as the parser is told it; a
    // declaration naming another one the parser would switch to is passed over.
    size_t namedSkip = 0;
    from = qbxXmlHeadEncoding(named, p, n, &namedSkip);
    label_ = from;
    if (asciiTransparent(from) && (declared.empty() || asciiTransparent(declared) || utf16Name(declared))) {
      passOver_ = true;
      return false;
    }
    *skip = namedSkip;
  } else if (n >= kHeadBound && opensDeclaration(bytes, head, n) && text.find("?>") == std::string::npos) {
    // A declaration longer than the look ahead: its encoding is not known.
    return refuse(bytes ? bytes : "UTF-8", n);
  } else if (bytes) {
    // UTF-16 and UCS-4 are read by their bytes; EBCDIC by its declaration.
    // Without a declaration the document names no encoding, as libxml2
    // leaves it.
    from = std::strcmp(bytes, "IBM037") == 0 && !declared.empty() ? declared : bytes;
    label_ = declared;
    *skip = mark;
  } else if (utf8 && !declared.empty()) {
    // A UTF-8 mark decides over the declaration as over a charset: the
    // parser reads UTF-8 and passes over the encoding declared.
    passOver_ = true;
    return false;
  } else {
    if (declared.empty() || asciiTransparent(declared) || utf16Name(declared)) return false;
    from = label_ = declared;
  }
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // An encoding iconv does not know: the parser refuses it by itself.
    *skip = 0;
    return false;
  }
  converter_ = cd;
  name_ = from;
  offset_ = *skip;
  return true;
}

bool QbxXmlAttrScanDecoder::refuse(const char* from, size_t n) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  converter_ = cd;
  name_ = from;
  char text[160];
  std::snprintf(text, sizeof text, "XML declaration not ended within the first %zu bytes", n);
  failure_ = text;
  failed_ = true;
  return true;
}

void QbxXmlAttrScanDecoder::decode(const char* data, size_t n, bool end, std::string& out) {
  if (!converter_ || failed_) return;
  auto cd = static_cast<iconv_t>(converter_);
  pending_.append(data, n);
  char* in = pending_.data();
  size_t inLeft = pending_.size();
  size_t used = out.size();
  out.resize(used + inLeft * 2 + 16);
  for (;;) {
    char* o = out.data() + used;
    size_t outLeft = out.size() - used;
    size_t r = inLeft ? iconv(cd, &in, &inLeft, &o, &outLeft) : 0;
    if (r != static_cast<size_t>(-1) && end) r = iconv(cd, nullptr, nullptr, &o, &outLeft);  // a stateful encoding's close
    used = static_cast<size_t>(o - out.data());
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 64);
      continue;
    }
    if (errno == EINVAL && !end) break;  // a sequence cut by the read: the rest comes next time
    out.resize(used);
    char text[160];
    std::snprintf(text, sizeof text, "Input is not valid %.64s: invalid byte sequence at offset %zu", name_.c_str(),
                  offset_ + static_cast<size_t>(in - pending_.data()));
    failure_ = text;
    failed_ = true;
    pending_.clear();
    return;
  }
  out.resize(used);
  offset_ += pending_.size() - inLeft;
  pending_.erase(0, pending_.size() - inLeft);
}
