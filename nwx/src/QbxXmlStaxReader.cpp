// The StAX reader.
//
// The libxml2 text reader is kept one node ahead of the current event, so
// that a start tag directly followed by its end tag can be reported as an
// empty element (no END_ELEMENT for empty elements). Each event is captured
// into the reader's own record (names, attributes, declarations, text), so
// nothing depends on nodes the text reader frees as it streams.
//
// Untrusted input (web-service requests reach this reader): libxml2's size
// and amplification limits stay on (no XML_PARSE_HUGE), and while the text
// reader runs no external entity or external DTD subset is loaded, so a
// DOCTYPE cannot make the reader read local files or the network. The text
// reader's parser keeps the tree builder's bounds on each element: the
// attribute bound counts defaulted attributes, the namespace declarations
// in scope are bounded, and since the reader keeps no element it passed,
// the bound on what attribute defaults add holds for each element (the
// whole stream only by the time they take); the copies entity expansion
// makes count over the whole stream. A read in which an allocation failed
// ends with that reason.
//
// A stream bounded elsewhere (a request body under the server's bound, told
// by qbxXmlStaxReaderSetLargeText) is complete before the program reads it,
// and it is not streamed through the text reader: the text reader hands its
// parser 512-byte chunks, and each chunk that holds a '>' makes the parser
// look again from the start of the token it is in, so one long attribute
// value or comment costs time in the square of its length. Such a body is
// parsed in one pass by the tree builder, as the tree road parses it (the
// same bounds: text nodes past libxml2's 10,000,000 bytes, names, attribute
// values, comments, CDATA sections and depth under libxml2's own), and the
// reader walks the document it built. The walk reports what the text
// reader reports for the same text: the builder marks the elements written
// "<e/>", so "<e></e>" keeps its written form apart (both are empty, with
// no END_ELEMENT), and a report the text reader takes for a failure (one
// of well-formedness, not only a fatal one, such as an undeclared entity
// under an external document type that is not loaded) refuses the body.
#include "QbxXmlStaxReader.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QbxXmlAttrScan.h"
#include "QbxXmlBuilder.h"
#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlHead.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "QbxXmlWriter.h"

namespace {

constexpr int kDefaultOptions = 4720652;  // DTDLOAD | DTDATTR | NONET | HUGE | BIG_LINES
// The bytes a stream is read ahead to settle its encoding, at most.
constexpr size_t kHeadMax = QbxXmlAttrScanDecoder::kHeadBound;

// A captured text: its bytes in a buffer that the text keeps, since events
// are captured into the same two records over and over, so after the first
// few nodes no capture allocates (and none pays a string's general assign).
struct Text {
  bool set = false;
  std::unique_ptr<char[]> buffer;
  size_t length = 0, capacity = 0;

  Text() = default;
  Text(const Text& o) { *this = o; }
  Text& operator=(const Text& o) {
    if (this != &o) {
      if (o.set)
        assign(reinterpret_cast<const xmlChar*>(o.data()), o.length);
      else
        clear();
    }
    return *this;
  }
  void assign(const xmlChar* v, size_t n) {
    if (n + 1 > capacity) {
      size_t c = n + 1 < 32 ? 32 : n + 1;
      buffer.reset(new char[c]);
      capacity = c;
    }
    std::memcpy(buffer.get(), v, n);
    buffer[n] = '\0';
    length = n;
    set = true;
  }
  void assign(const xmlChar* v) {
    if (v)
      assign(v, std::strlen(reinterpret_cast<const char*>(v)));
    else
      clear();
  }
  const char* data() const { return buffer ? buffer.get() : ""; }
  bool empty() const { return length == 0; }
  const xmlChar* get() const { return set ? reinterpret_cast<const xmlChar*>(data()) : nullptr; }
  void clear() {
    set = false;
    length = 0;
  }
};

struct Attr {
  Text local, prefix, uri, value;
};
struct Decl {
  Text prefix, uri;
};

struct Event {
  int type = 0;
  int depth = 0;
  bool emptyTag = false;  // written as an empty-element tag
  bool childless = false;  // walker mode: an element without children, which the walk does not end
  bool undeclared = false;  // an entity reference the document type does not declare
  Text local, prefix, uri, value, qname;
  std::vector<Attr> attrs;
  std::vector<Decl> decls;
  xmlNodePtr node = nullptr;  // walker mode: the document's own node
  // Empties the event in place: the texts keep their buffers for the next capture.
  void clear() {
    type = depth = 0;
    emptyTag = childless = undeclared = false;
    local.clear();
    prefix.clear();
    uri.clear();
    value.clear();
    qname.clear();
    attrs.clear();
    decls.clear();
    node = nullptr;
  }
};

const char* const kOwnErrors[] = {"Reader is not initialized", "Unable to read from URL", "Unable to read from stream",
                                  "Unable to read from document", "Invalid XML document", "Invalid XML node",
                                  "Reader not started", "Not a processing instruction node",
                                  "Not a start element node", "End of stream", "Invalid reader state",
                                  "Empty document"};

// The namespace declarations in scope: those of every open element, in one
// flat list, and where each element's own begin. Entries past the count
// keep their buffers for the next elements, so opening an element copies
// its declarations (usually none) without allocating.
struct Scopes {
  std::vector<Decl> decls;
  size_t count = 0;
  std::vector<size_t> starts;

  size_t depth() const { return starts.size(); }
  void clear() {
    count = 0;
    starts.clear();
  }
  void push(const std::vector<Decl>& own) {
    starts.push_back(count);
    for (const Decl& d : own) {
      if (count < decls.size())
        decls[count] = d;
      else
        decls.push_back(d);
      count++;
    }
  }
  void pop() {
    if (starts.empty()) return;
    count = starts.back();
    starts.pop_back();
  }
  // The first declaration that matches, the innermost element first and
  // each element's own in the order written.
  template <class Match>
  const Decl* find(Match match) const {
    size_t end = count;
    for (size_t k = starts.size(); k-- > 0;) {
      for (size_t i = starts[k]; i < end; i++)
        if (match(decls[i])) return &decls[i];
      end = starts[k];
    }
    return nullptr;
  }
};

}  // namespace

struct QbxXmlStaxReader {
  xmlTextReaderPtr reader = nullptr;
  xmlParserInputBufferPtr input = nullptr;
  Scopes scopes;
  int errorCode = 0;
  int parserError = 0;
  std::string parserMessage;
  std::string description;  // the text GetErrorDescription composed
  int state = 0;
  int options = kDefaultOptions;
  int walker = 0;
  // The current event and the one read ahead: two records whose roles swap
  // at each step, so an event is captured once and never copied.
  Event events[2];
  Event* current = &events[0];
  Event* ahead = &events[1];
  bool aheadValid = false;  // false: the input ended
  bool emptyByAhead = false;
  // Whether reads run with external entities refused: until the root
  // element has been read, and after it as long as the document has a
  // document type. Only a DTD declares what a loader could fetch (the
  // external subset, external entities), and no DOCTYPE may follow the
  // root element, so a document without one loads nothing past its root.
  bool refusing = true;
  // The caller's stream and the bytes it delivered so far.
  QbxXmlStaxRead streamRead = nullptr;
  QbxXmlStaxClose streamClose = nullptr;
  void* streamContext = nullptr;
  long long streamBytes = 0;
  QbxXmlAttrScan scan{};     // of the caller's stream
  QbxXmlAttrScan wideScan{}; // of the same, read as UTF-16 (no tree builder checks behind the reader)
  // The builder's element bounds on the text reader's parser (attributes
  // counted with their defaults, the bounds on attribute defaults).
  QbxXmlElementGuard* guard = nullptr;
  bool attributesRefused = false;
  std::exception_ptr streamFailure;  // thrown by the caller's stream, held across libxml2
  // A stream bounded elsewhere: read whole by the tree builder (largeText),
  // and the document it built, walked by the reader (body).
  bool largeText = false;
  bool refuseDoctype = false;  // such a stream takes no DOCTYPE
  xmlDocPtr body = nullptr;
  // The stream's first bytes, read before the parser starts; it takes them from headOffset on.
  std::string head;
  size_t headOffset = 0;
  // The stream decoded to UTF-8 (see QbxXmlAttrScanDecoder): the decoder,
  // and decoded text not yet handed to the parser, from decodedAt on.
  std::unique_ptr<QbxXmlAttrScanDecoder> decoder;
  std::string decoded;
  size_t decodedAt = 0;
  bool decodedEnd = false;
  // A file or URL the reader opened itself, read as a stream, and its name.
  QbxXmlSource location{nullptr, nullptr, nullptr};
  std::string url;
  // The caller's function ended the stream (sourceEnd 0) or failed (-1).
  bool sourceEnded = false;
  int sourceEnd = 0;
};

namespace {

const xmlChar* U(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

void setOwn(QbxXmlStaxReader* r, int code) {
  if (r->errorCode == 0 || r->errorCode > 10000) r->errorCode = code;
}

void refusedByBound(void* data, int code, const char* text);
constexpr const char* kNoMemoryText = "Memory allocation failed: the document is not read";

void captureError(void* arg, xmlErrorPtr e) {
  auto* r = static_cast<QbxXmlStaxReader*>(arg);
  _qbxXmlLibStopEntityLoop(e);
  // In the document type the bounds refuse after libxml2's own report, and
  // the refusal is the text kept: the parser reads on there.
  if (e && e->ctxt && static_cast<xmlParserCtxtPtr>(e->ctxt)->instate != XML_PARSER_DTD) _qbxXmlLibStopAtFatal(e);
  if (e && e->code == XML_ERR_NO_MEMORY && !r->attributesRefused) {
    refusedByBound(r, XML_ERR_NO_MEMORY, kNoMemoryText);
    return;
  }
  // The read error that follows a refused element keeps the refusal's text.
  if (!e || !_qbxXmlLibReportEndsRead(e->level, e->code) || r->attributesRefused) return;
  r->parserError = e->code;
  try {  // called back by libxml2: no exception may leave
    r->parserMessage = e->message ? e->message : "";
  } catch (...) {
    r->parserMessage.clear();
  }
}

// A stream callback may throw (a body that fails while it is read): the
// read callback holds the exception (libxml2's C frames see a failed read)
// and it goes on from here once libxml2 has returned.
void rethrowStreamFailure(QbxXmlStaxReader* r) {
  if (!r->streamFailure) return;
  std::exception_ptr f = r->streamFailure;
  r->streamFailure = nullptr;
  std::rethrow_exception(f);
}

// Runs one read of the text reader with external entities refused; the
// loader is restored on an exception's way out too.
// A failed allocation that libxml2 reported outside the parser (copying a
// node of the tree) ends the read as one inside it does.
int readChecked(QbxXmlStaxReader* r) {
  int n = xmlTextReaderRead(r->reader);
  if (_qbxXmlLibTakeMemoryFailure() && !r->walker) {
    if (!r->attributesRefused) refusedByBound(r, XML_ERR_NO_MEMORY, kNoMemoryText);
    n = -1;
  }
  rethrowStreamFailure(r);
  return n;
}

int readOne(QbxXmlStaxReader* r) {
  if (!r->refusing) return readChecked(r);
  struct Refusing {
    void* saved = _qbxXmlLibRefuseExternalEntities(nullptr);
    ~Refusing() { _qbxXmlLibRestoreExternalEntities(saved); }
  } refusing;
  return readChecked(r);
}

// At the root element the prolog has been parsed: the refusal ends there
// for a document without a document type (a walked document is not parsed
// and keeps it, at no cost that matters).
void checkRefusal(QbxXmlStaxReader* r, const Event& e) {
  if (!r->refusing || r->walker || e.type != XML_READER_TYPE_ELEMENT || e.depth != 0) return;
  xmlNodePtr n = xmlTextReaderCurrentNode(r->reader);
  xmlDocPtr doc = n ? n->doc : nullptr;
  r->refusing = !doc || doc->intSubset || doc->extSubset;
}

void capture(QbxXmlStaxReader* r, Event& e) {
  xmlTextReaderPtr t = r->reader;
  e.clear();
  e.type = xmlTextReaderNodeType(t);
  e.depth = xmlTextReaderDepth(t);
  if (r->walker) e.node = xmlTextReaderCurrentNode(t);
  switch (e.type) {
    case XML_READER_TYPE_ELEMENT:
      // A walk reports every element without children as an empty tag; a
      // walked body tells the written form by the builder's mark.
      e.emptyTag = xmlTextReaderIsEmptyElement(t) == 1;
      e.childless = r->walker && e.node && !e.node->children;
      if (r->body && e.childless) e.emptyTag = (e.node->extra & QBX_XML_EMPTY_TAG) != 0;
      [[fallthrough]];
    case XML_READER_TYPE_END_ELEMENT: {
      // The element's names straight from its node, which is what the
      // text reader's name accessors read (one call instead of three).
      xmlNodePtr n = xmlTextReaderCurrentNode(t);
      if (n && n->type == XML_ELEMENT_NODE) {
        e.local.assign(n->name);
        e.prefix.assign(n->ns ? n->ns->prefix : nullptr);
        e.uri.assign(n->ns ? n->ns->href : nullptr);
      } else {
        e.local.assign(xmlTextReaderConstLocalName(t));
        e.prefix.assign(xmlTextReaderConstPrefix(t));
        e.uri.assign(xmlTextReaderConstNamespaceUri(t));
      }
      if (e.type == XML_READER_TYPE_ELEMENT && xmlTextReaderHasAttributes(t) == 1) {
        while (xmlTextReaderMoveToNextAttribute(t) == 1) {
          if (xmlTextReaderIsNamespaceDecl(t) == 1) {
            Decl& d = e.decls.emplace_back();
            const xmlChar* p = xmlTextReaderConstPrefix(t);
            if (p) d.prefix.assign(xmlTextReaderConstLocalName(t));
            d.uri.assign(xmlTextReaderConstValue(t) ? xmlTextReaderConstValue(t) : U(""));
          } else {
            Attr& a = e.attrs.emplace_back();
            a.local.assign(xmlTextReaderConstLocalName(t));
            a.prefix.assign(xmlTextReaderConstPrefix(t));
            a.uri.assign(xmlTextReaderConstNamespaceUri(t));
            a.value.assign(xmlTextReaderConstValue(t) ? xmlTextReaderConstValue(t) : U(""));
          }
        }
        xmlTextReaderMoveToElement(t);
      }
      break;
    }
    case XML_READER_TYPE_PROCESSING_INSTRUCTION:
      e.local.assign(xmlTextReaderConstName(t));
      e.value.assign(xmlTextReaderConstValue(t) ? xmlTextReaderConstValue(t) : U(""));
      break;
    case XML_READER_TYPE_ENTITY_REFERENCE: {
      e.local.assign(xmlTextReaderConstName(t));
      xmlNodePtr n = xmlTextReaderCurrentNode(t);
      e.undeclared = n && n->type == XML_ENTITY_REF_NODE && !n->children;  // a declared one points to its declaration
      xmlChar* content = n ? xmlNodeGetContent(n) : nullptr;
      e.value.assign(content ? content : U(""));
      xmlFree(content);
      break;
    }
    case XML_READER_TYPE_DOCUMENT_TYPE: {
      // The declarations, each serialized, one after the other.
      xmlNodePtr n = xmlTextReaderCurrentNode(t);
      QbxXmlWriter* w = qbxXmlWriterCreate();
      std::string text;
      bool ok = w != nullptr;
      for (xmlNodePtr c = n ? n->children : nullptr; c && ok; c = c->next) {
        const xmlChar* one = qbxXmlWriterWriteNode(w, c, nullptr);
        if (one)
          text += reinterpret_cast<const char*>(one);
        else
          ok = false;
      }
      qbxXmlWriterRelease(&w);
      if (ok) e.value.assign(U(text.c_str()));
      break;
    }
    default:
      // Text, CDATA, white space and comments are named as DOM names them
      // ("#text", "#comment"); the common names are written here rather
      // than looked up in the text reader's dictionary at every node.
      switch (e.type) {
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: e.local.assign(U("#text"), 5); break;
        case XML_READER_TYPE_CDATA: e.local.assign(U("#cdata-section"), 14); break;
        case XML_READER_TYPE_COMMENT: e.local.assign(U("#comment"), 8); break;
        default: e.local.assign(xmlTextReaderConstLocalName(t)); break;
      }
      e.value.assign(xmlTextReaderConstValue(t));
      break;
  }
}

// Reads the next node ahead: 1 a node, 0 end of input, -1 failure.
int readAhead(QbxXmlStaxReader* r) {
  int n = readOne(r);
  if (n == 1) {
    capture(r, *r->ahead);
    checkRefusal(r, *r->ahead);
    r->aheadValid = true;
    return 1;
  }
  r->aheadValid = false;
  if (n == 0 && !r->parserError) return 0;
  if (r->parserError) r->errorCode = r->parserError;
  return -1;
}

// Makes the node read ahead current: 1, 0 at the end of input, -1 failure.
int step(QbxXmlStaxReader* r) {
  // A parse error captured since the last step (libxml2 parses ahead by chunks).
  if (r->parserError) {
    r->errorCode = r->parserError;
    return -1;
  }
  if (!r->aheadValid) return 0;
  std::swap(r->current, r->ahead);  // the old current is overwritten by the next capture
  r->emptyByAhead = false;
  int n = readAhead(r);
  if (n < 0) return -1;
  if (r->current->type == XML_READER_TYPE_ELEMENT && !r->current->emptyTag && n == 1 &&
      r->ahead->type == XML_READER_TYPE_END_ELEMENT && r->ahead->depth == r->current->depth)
    r->emptyByAhead = true;
  return 1;
}

bool isEmpty(QbxXmlStaxReader* r) {
  return r->current->type == XML_READER_TYPE_ELEMENT &&
         (r->current->emptyTag || r->current->childless || r->emptyByAhead);
}

void resetFields(QbxXmlStaxReader* r) {
  r->scopes.clear();
  r->errorCode = r->parserError = 0;
  r->parserMessage.clear();
  r->attributesRefused = false;
  r->state = 0;
  r->walker = 0;
  *r->current = Event();
  *r->ahead = Event();
  r->aheadValid = false;
  r->emptyByAhead = false;
  r->refusing = true;
  r->head.clear();
  r->headOffset = 0;
  r->decoder.reset();
  r->decoded.clear();
}

// A refusal by one of the reader's bounds: the parse ends with its text,
// which the parser's later reports do not replace.
void refusedByBound(void* data, int code, const char* text) {
  auto* r = static_cast<QbxXmlStaxReader*>(data);
  r->attributesRefused = true;
  r->parserError = code;
  try {
    r->parserMessage = text;
  } catch (...) {
    r->parserMessage.clear();
  }
}

// libxml2 gives no handle on the parser behind its text reader, and the
// builder's element bounds must be on that parser before it reads. The
// reader's record begins with its mode, document, validation and
// allocation words, its state and its parser (so since libxml2 2.6); that
// place is checked once against the parser libxml2 names in an error
// report of a small document, so a library laid out otherwise gives no
// parser, and streams are refused rather than read without the bounds.
struct ReaderHead {
  int mode;
  xmlDocPtr doc;
  int validate;
  int allocs;
  int state;
  xmlParserCtxtPtr ctxt;
};

void noteParser(void* arg, xmlErrorPtr e) {
  if (e && e->ctxt && !*static_cast<void**>(arg)) *static_cast<void**>(arg) = e->ctxt;
}

xmlParserCtxtPtr parserAt(xmlTextReaderPtr t) {
  ReaderHead head;
  std::memcpy(&head, t, sizeof head);
  return head.ctxt;
}

bool parserPlaceChecked() {
  static const bool checked = [] {
    const char text[] = "<r><a></r>";
    xmlTextReaderPtr t = xmlReaderForMemory(text, sizeof text - 1, nullptr, nullptr, XML_PARSE_NONET);
    if (!t) return false;
    void* reported = nullptr;
    xmlTextReaderSetStructuredErrorHandler(t, noteParser, &reported);
    while (xmlTextReaderRead(t) == 1) {
    }
    bool same = reported && parserAt(t) == reported;
    xmlFreeTextReader(t);
    xmlResetLastError();  // the check's error is no one's
    return same;
  }();
  return checked;
}

// Puts the element bounds on the text reader's parser: false when they
// cannot be put there.
bool guardParser(QbxXmlStaxReader* r) {
  xmlParserCtxtPtr ctxt = parserPlaceChecked() ? parserAt(r->reader) : nullptr;
  if (!ctxt || ctxt->_private != r->reader) return false;
  r->guard = _qbxXmlLibGuardElements(ctxt, refusedByBound, r);
  return r->guard != nullptr;
}

// The first read of an opened source.
int start(QbxXmlStaxReader* r) {
  if (!r->walker) xmlTextReaderSetStructuredErrorHandler(r->reader, captureError, r);
  int n = readAhead(r);
  if (n < 0) {
    r->state = 4;
    // The parser's own code and message stay in parserError/parserMessage;
    // a refusal by the attribute bound names itself wherever it is met.
    r->errorCode = r->attributesRefused ? r->parserError : 10004;
    return 0;
  }
  r->state = n == 1 ? 1 : 3;
  if (n == 0) {
    r->state = 4;
    setOwn(r, 10004);  // no root element
    return 0;
  }
  return 1;
}

// The caller's bytes as they come, counted. Once the caller's function has
// ended the stream (0) or failed (-1), it is not called again: the first
// bytes are read ahead, and a stream that timed out there keeps its error.
int sourceRead(QbxXmlStaxReader* r, char* buffer, int length) {
  if (!r->streamRead || r->streamFailure) return r->streamRead ? -1 : 0;
  if (r->sourceEnded) return r->sourceEnd;
  int n;
  try {
    n = r->streamRead(r->streamContext, buffer, length);
  } catch (...) {
    r->streamFailure = std::current_exception();
    return -1;
  }
  if (n > 0) r->streamBytes += n;
  if (n <= 0) {
    r->sourceEnded = true;
    r->sourceEnd = n < 0 ? -1 : 0;
  }
  return n;
}

// Passes text to the attribute scans: false, with the refusal recorded,
// once an element passed the bound.
bool scanned(QbxXmlStaxReader* r, const char* data, size_t n) {
  for (size_t done = 0; done < n;) {
    int piece = n - done > (1u << 30) ? (1 << 30) : static_cast<int>(n - done);
    if (qbxXmlAttrScanFeed(&r->scan, data + done, piece) != 0 ||
        qbxXmlAttrScanFeedWide(&r->wideScan, data + done, piece) != 0) {
      refusedByBound(r, XML_ERR_USER_STOP, qbxXmlAttrScanMessage());
      return false;
    }
    done += static_cast<size_t>(piece);
  }
  return true;
}

// libxml2 reads the stream here: the first bytes read ahead come first,
// then the caller's bytes, decoded to UTF-8 when the document asks for it;
// all of them pass the attribute scans as they go to the parser.
int countingRead(void* c, char* buffer, int length) {
  auto* r = static_cast<QbxXmlStaxReader*>(c);
  if (r->attributesRefused) return -1;
  if (r->headOffset < r->head.size()) {
    size_t n = std::min(static_cast<size_t>(length), r->head.size() - r->headOffset);
    std::memcpy(buffer, r->head.data() + r->headOffset, n);
    r->headOffset += n;
    return scanned(r, buffer, n) ? static_cast<int>(n) : -1;
  }
  if (!r->decoder || !r->decoder->decoding()) {
    int n = sourceRead(r, buffer, length);
    return n > 0 && !scanned(r, buffer, static_cast<size_t>(n)) ? -1 : n;
  }
  while (r->decodedAt == r->decoded.size() && !r->decodedEnd && !r->decoder->failure()) {
    char raw[16384];
    int n = sourceRead(r, raw, sizeof raw);
    if (n < 0) return -1;
    r->decoded.clear();
    r->decodedAt = 0;
    r->decodedEnd = n == 0;
    r->decoder->decode(raw, static_cast<size_t>(n), r->decodedEnd, r->decoded);
    if (!scanned(r, r->decoded.data(), r->decoded.size())) return -1;
  }
  if (r->decodedAt == r->decoded.size() && r->decoder->failure()) {
    // The text before the undecodable sequence was read: the read ends
    // with the decoder's text, as a refusal of the reader's own.
    r->attributesRefused = true;
    r->parserError = XML_I18N_CONV_FAILED;
    try {
      r->parserMessage = r->decoder->failure();
    } catch (...) {
      r->parserMessage.clear();
    }
    return -1;
  }
  size_t n = std::min(static_cast<size_t>(length), r->decoded.size() - r->decodedAt);
  std::memcpy(buffer, r->decoded.data() + r->decodedAt, n);
  r->decodedAt += n;
  return static_cast<int>(n);
}

// Reads the stream's first bytes ahead of the parser. They settle whether
// the document is decoded to UTF-8 before the scans and the parse (then
// the parser is told UTF-8 and passes over the declaration's encoding),
// and in a charset its sender named, the byte order of UTF-16 and a
// byte-order mark the parser must not see. Returns the encoding to parse
// with.
const char* readHead(QbxXmlStaxReader* r, const char* encoding) {
  r->head.clear();
  r->headOffset = 0;
  r->decoded.clear();
  r->decodedAt = 0;
  r->decodedEnd = false;
  r->decoder.reset(new (std::nothrow) QbxXmlAttrScanDecoder());
  char chunk[kHeadMax];
  while (!QbxXmlAttrScanDecoder::headComplete(r->head.data(), r->head.size())) {
    int n = sourceRead(r, chunk, static_cast<int>(kHeadMax - r->head.size()));
    if (n <= 0) break;
    r->head.append(chunk, static_cast<size_t>(n));
  }
  size_t skip = 0;
  if (r->decoder && r->decoder->open(encoding, r->head.data(), r->head.size(), &skip)) {
    std::string decoded;
    r->decoder->decode(r->head.data() + skip, r->head.size() - skip, false, decoded);
    r->head.swap(decoded);
    return "UTF-8";
  }
  const char* effective = encoding;
  if (encoding)
    effective =
        qbxXmlHeadEncoding(encoding, reinterpret_cast<const unsigned char*>(r->head.data()), r->head.size(), &skip);
  r->headOffset = skip;
  return effective;
}

int forwardClose(void* c) {
  auto* r = static_cast<QbxXmlStaxReader*>(c);
  int n = 0;
  try {
    n = r->streamClose ? r->streamClose(r->streamContext) : 0;
  } catch (...) {  // libxml2 closes from its C frames: held, as a failed read
    if (!r->streamFailure) r->streamFailure = std::current_exception();
    n = -1;
  }
  r->streamRead = nullptr;
  r->streamClose = nullptr;
  return n;
}

int effectiveOptions(QbxXmlStaxReader* r) {
  bool ignore = r->decoder && (r->decoder->decoding() || r->decoder->passOver());
  return (r->options & ~XML_PARSE_HUGE) | (ignore ? XML_PARSE_IGNORE_ENC : 0);
}

// The body's bytes pass through here on their way to the tree builder,
// which holds what the caller's functions throw until its parse is over.
int bodyRead(void* c, char* buffer, int length) {
  auto* r = static_cast<QbxXmlStaxReader*>(c);
  int n = r->streamRead(r->streamContext, buffer, length);
  if (n > 0) r->streamBytes += n;
  return n;
}

int bodyClose(void* c) {
  auto* r = static_cast<QbxXmlStaxReader*>(c);
  QbxXmlStaxClose close = r->streamClose;
  r->streamRead = nullptr;
  r->streamClose = nullptr;
  return close ? close(r->streamContext) : 0;
}

// The first report of a body's parse that the text reader takes for a
// failure, or that would lose a value's text (see _qbxXmlLibReportEndsBody).
void noteBodyError(void* data, int level, int code, const char* message) {
  auto* r = static_cast<QbxXmlStaxReader*>(data);
  if (!_qbxXmlLibReportEndsBody(level, code) || r->parserError) return;
  r->parserError = code;
  try {  // called back by libxml2: no exception may leave
    r->parserMessage = message ? message : "";
  } catch (...) {
    r->parserMessage.clear();
  }
}

// Opens a stream bounded elsewhere: the tree builder parses it whole, as
// the tree road does (text nodes of any length, every other bound kept),
// and the reader walks the document. The caller's close function runs once
// the body has been read.
int openBody(QbxXmlStaxReader* r, const char* encoding) {
  QbxXmlBuilder* b = qbxXmlBuilderCreate();
  if (!b) {
    setOwn(r, 10002);
    return 0;
  }
  qbxXmlBuilderSetLargeText(b, 1);
  qbxXmlBuilderSetMarkEmptyTags(b, 1);
  qbxXmlBuilderSetRefuseDoctype(b, r->refuseDoctype ? 1 : 0);
  qbxXmlBuilderSetErrorHandler(b, noteBodyError, r);
  qbxXmlBuilderSetExpandEntityRef(b, (r->options & XML_PARSE_NOENT) != 0);
  qbxXmlBuilderSetNoCDATA(b, (r->options & XML_PARSE_NOCDATA) != 0);
  xmlDocPtr doc;
  try {
    doc = qbxXmlBuilderParseFromStream(b, r, encoding, bodyRead, r->streamClose ? bodyClose : nullptr);
  } catch (...) {
    qbxXmlBuilderRelease(&b);
    throw;
  }
  if (!doc) {
    r->state = 4;
    if (r->streamBytes == 0) {
      setOwn(r, 10011);
    } else {
      // The builder's fatal error, else the report that ended the parse
      // (the builder stops at an unbound prefix, an error of namespaces).
      int fatal = qbxXmlBuilderGetFatalErrorCode(b);
      if (fatal || !r->parserError) {
        r->parserError = fatal ? fatal : XML_ERR_DOCUMENT_END;
        const char* message = qbxXmlBuilderGetFatalError(b);
        r->parserMessage = message ? message : "";
      }
      // A refusal of the reader's own (bytes the encoding does not hold, an
      // element past the attribute bound) keeps its code, as the text
      // reader's does; the parser's failures are 10004 with its message.
      bool own = r->parserError == XML_I18N_CONV_FAILED || r->parserError == XML_ERR_USER_STOP;
      r->errorCode = own ? r->parserError : 10004;
    }
    qbxXmlBuilderRelease(&b);
    return 0;
  }
  qbxXmlBuilderRelease(&b);
  if (r->parserError) {  // built, but the text reader would have stopped at the report
    qbxXmlDocRelease(doc);
    r->state = 4;
    r->errorCode = 10004;
    return 0;
  }
  r->reader = xmlReaderWalker(doc);
  if (!r->reader) {
    qbxXmlDocRelease(doc);
    setOwn(r, 10002);
    return 0;
  }
  r->body = doc;
  r->walker = 1;
  if (start(r)) return 1;
  setOwn(r, 10005);
  return 0;
}

bool started(QbxXmlStaxReader* r) {
  if (r->state == 0) {
    setOwn(r, 10006);
    return false;
  }
  if (r->state == 4) {
    setOwn(r, 10010);
    return false;
  }
  if (r->errorCode >= 10000) r->errorCode = 0;
  return true;
}

bool onStartElement(QbxXmlStaxReader* r) {
  if (!started(r)) return false;
  if (r->state != 2 || r->current->type != XML_READER_TYPE_ELEMENT) {
    setOwn(r, 10008);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

QbxXmlStaxReader* qbxXmlStaxReaderCreate(void) { return new (std::nothrow) QbxXmlStaxReader(); }

int qbxXmlStaxReaderExpandEntityRef(QbxXmlStaxReader* r, int on) {
  r->options = on ? (r->options | XML_PARSE_NOENT) : (r->options & ~XML_PARSE_NOENT);
  return r->options;
}

int qbxXmlStaxReaderSetNoCDATA(QbxXmlStaxReader* r, int on) {
  r->options = on ? (r->options | XML_PARSE_NOCDATA) : (r->options & ~XML_PARSE_NOCDATA);
  return r->options;
}

int qbxXmlStaxReaderSetLargeText(QbxXmlStaxReader* r, int on) {
  bool previous = r->largeText;
  r->largeText = on != 0;
  return previous ? 1 : 0;
}

int qbxXmlStaxReaderSetRefuseDoctype(QbxXmlStaxReader* r, int on) {
  bool previous = r->refuseDoctype;
  r->refuseDoctype = on != 0;
  return previous ? 1 : 0;
}

int qbxXmlStaxReaderDoctypeRefused(QbxXmlStaxReader* r) {
  return r && r->state == 4 && r->parserError == QBX_XML_STOP_DOCTYPE ? 1 : 0;
}

int qbxXmlStaxReaderFromURL(QbxXmlStaxReader* r, const char* url, const char* encoding) {
  if (!r || r->state != 0) {
    if (r) setOwn(r, 10000);
    return 0;
  }
  // The location is opened by the input callbacks, as libxml2 opens it,
  // and read as a stream is: decoded and bounded alike, whatever its
  // encoding. The reader closes it.
  xmlParserInputBufferPtr buffer = url ? xmlParserInputBufferCreateFilename(url, XML_CHAR_ENCODING_NONE) : nullptr;
  if (!_qbxXmlLibTakeSource(buffer, &r->location)) {
    setOwn(r, 10001);
    return 0;
  }
  r->url = url;
  int opened = qbxXmlStaxReaderFromStream(r, &r->location, encoding, _qbxXmlLibSourceRead, _qbxXmlLibSourceClose);
  r->url.clear();
  if (!opened) _qbxXmlLibSourceClose(&r->location);
  if (!opened && r->errorCode == 10011) r->errorCode = 10004;  // a file with no bytes: no root element
  if (!opened && r->errorCode == 10002) r->errorCode = 10001;
  return opened;
}

int qbxXmlStaxReaderFromStream(QbxXmlStaxReader* r, void* context, const char* encoding, QbxXmlStaxRead read,
                               QbxXmlStaxClose close) {
  if (!r || r->state != 0) {
    if (r) setOwn(r, 10000);
    return 0;
  }
  r->streamRead = read;
  r->streamClose = close;
  r->streamContext = context;
  r->streamBytes = 0;
  r->sourceEnded = false;
  if (read && r->largeText) return openBody(r, encoding);
  qbxXmlAttrScanInitLiterals(&r->scan);
  qbxXmlAttrScanInitLiterals(&r->wideScan);
  r->attributesRefused = false;
  _qbxXmlLibTakeMemoryFailure();  // a failure of an earlier read is not this one's
  const char* effective = read ? readHead(r, encoding) : encoding;
  const char* url = r->url.empty() ? nullptr : r->url.c_str();
  r->reader = read ? xmlReaderForIO(countingRead, forwardClose, r, url, effective, effectiveOptions(r)) : nullptr;
  rethrowStreamFailure(r);
  if (r->reader && !guardParser(r)) {
    xmlFreeTextReader(r->reader);  // never read unbounded; not left for a later open to overwrite
    r->reader = nullptr;
  }
  if (!r->reader) {
    setOwn(r, 10002);
    return 0;
  }
  if (r->streamBytes == 0) {
    r->state = 4;
    setOwn(r, 10011);
    return 0;
  }
  return start(r);
}

int qbxXmlStaxReaderFromDocument(QbxXmlStaxReader* r, xmlDocPtr doc) {
  if (!r || r->state != 0) {
    if (r) setOwn(r, 10000);
    return 0;
  }
  r->reader = doc ? xmlReaderWalker(doc) : nullptr;
  if (!r->reader) {
    setOwn(r, 10003);
    return 0;
  }
  r->walker = 1;
  int ok = start(r);
  if (!ok) setOwn(r, 10005);
  return ok;
}

void qbxXmlStaxReaderClose(QbxXmlStaxReader* r) {
  if (!r) return;
  if (r->reader) xmlFreeTextReader(r->reader);  // frees the input, calling its close function
  r->reader = nullptr;
  _qbxXmlLibReleaseElementGuard(r->guard);  // after the parser that held it
  r->guard = nullptr;
  if (r->body) qbxXmlDocRelease(r->body);
  r->body = nullptr;
  _qbxXmlLibSourceClose(&r->location);  // a location the reader opened, also when the parser never read it
  r->input = nullptr;
  resetFields(r);
}

void qbxXmlStaxReaderRelease(QbxXmlStaxReader** r) {
  if (!r || !*r) return;
  // The caller's close function is not called at release.
  (*r)->streamRead = nullptr;
  (*r)->streamClose = nullptr;
  qbxXmlStaxReaderClose(*r);
  delete *r;
  *r = nullptr;
}

int qbxXmlStaxReaderNext(QbxXmlStaxReader* r) {
  if (!r) return -1;
  if (r->errorCode >= 10000) r->errorCode = 0;
  if (r->state == 0 || r->state == 4) {
    setOwn(r, 10010);
    return -1;
  }
  if (r->state == 3) {
    r->state = 4;
    setOwn(r, 10009);
    return -1;
  }
  if (r->state == 2 && isEmpty(r)) {
    // An empty element is closed at once: no END_ELEMENT event for it.
    r->scopes.pop();
    if (r->emptyByAhead && step(r) < 0) {
      r->state = 4;
      setOwn(r, 10009);
      return -1;
    }
  }
  int n = step(r);
  if (n < 0) {
    r->state = 4;
    setOwn(r, 10009);
    return -1;
  }
  if (n == 0) {
    r->state = 3;
    return 18;
  }
  r->state = 2;
  if (r->current->type == XML_READER_TYPE_ELEMENT)
    r->scopes.push(r->current->decls);
  else if (r->current->type == XML_READER_TYPE_END_ELEMENT)
    r->scopes.pop();
  return r->current->type;
}

int qbxXmlStaxReaderNextTag(QbxXmlStaxReader* r) {
  for (;;) {
    int e = qbxXmlStaxReaderNext(r);
    if (e == 1 || e == 15 || e == 18 || e == -1) return e;
    if (e == 0) return -1;
  }
}

int qbxXmlStaxReaderHasNext(QbxXmlStaxReader* r) {
  if (r->errorCode >= 10000) r->errorCode = 0;
  return r->state == 1 || r->state == 2;
}

int qbxXmlStaxReaderGetEventType(QbxXmlStaxReader* r) {
  if (r->errorCode >= 10000) r->errorCode = 0;
  return r->state == 1 ? 9 : r->state == 2 ? r->current->type : r->state == 3 ? 18 : -1;
}

const xmlChar* qbxXmlStaxReaderGetPrefix(QbxXmlStaxReader* r) {
  return started(r) && r->state == 2 ? r->current->prefix.get() : nullptr;
}
const xmlChar* qbxXmlStaxReaderGetLocalName(QbxXmlStaxReader* r) {
  return started(r) && r->state == 2 ? r->current->local.get() : nullptr;
}
const xmlChar* qbxXmlStaxReaderGetNamespace(QbxXmlStaxReader* r) {
  return started(r) && r->state == 2 ? r->current->uri.get() : nullptr;
}

int qbxXmlStaxReaderIsUndeclaredEntity(QbxXmlStaxReader* r) {
  return started(r) && r->state == 2 && r->current->type == XML_READER_TYPE_ENTITY_REFERENCE && r->current->undeclared;
}

const xmlChar* qbxXmlStaxReaderGetName(QbxXmlStaxReader* r) {
  if (!started(r) || r->state != 2) return nullptr;
  Event& e = *r->current;
  if (!e.prefix.set) return e.local.get();
  if (!e.qname.set) {
    std::string q = std::string(e.prefix.data(), e.prefix.length) + ":" + std::string(e.local.data(), e.local.length);
    e.qname.assign(U(q.c_str()), q.size());
  }
  return e.qname.get();
}

int qbxXmlStaxReaderHasName(QbxXmlStaxReader* r) {
  return started(r) && r->state == 2 && (r->current->type == 1 || r->current->type == 15);
}

const xmlChar* qbxXmlStaxReaderGetText(QbxXmlStaxReader* r) {
  if (!started(r) || r->state != 2) return nullptr;
  switch (r->current->type) {
    case 3:
    case 4:
    case 5:
    case 8:
    case 10:
    case 13:
    case 14:
      return r->current->value.get();
    default:
      return nullptr;
  }
}

int qbxXmlStaxReaderHasText(QbxXmlStaxReader* r) {
  if (!started(r) || r->state != 2) return 0;
  int t = r->current->type;
  return t == 3 || t == 4 || t == 5 || t == 8 || t == 10 || t == 13 || t == 14;
}

const xmlChar* qbxXmlStaxReaderGetPITarget(QbxXmlStaxReader* r) {
  if (!started(r)) return nullptr;
  if (r->state != 2 || r->current->type != 7) {
    setOwn(r, 10007);
    return nullptr;
  }
  return r->current->local.get();
}

const xmlChar* qbxXmlStaxReaderGetPIData(QbxXmlStaxReader* r) {
  if (!started(r)) return nullptr;
  if (r->state != 2 || r->current->type != 7) {
    setOwn(r, 10007);
    return nullptr;
  }
  return r->current->value.get();
}

int qbxXmlStaxReaderIsStartElement(QbxXmlStaxReader* r) { return started(r) && r->state == 2 && r->current->type == 1; }
int qbxXmlStaxReaderIsEndElement(QbxXmlStaxReader* r) { return started(r) && r->state == 2 && r->current->type == 15; }
int qbxXmlStaxReaderIsCharacters(QbxXmlStaxReader* r) {
  return started(r) && r->state == 2 && (r->current->type == 3 || r->current->type == 4);
}

int qbxXmlStaxReaderIsEmptyElement(QbxXmlStaxReader* r, int16_t* written) {
  if (!started(r) || r->state != 2 || r->current->type != 1) return 0;
  if (!isEmpty(r)) return 0;
  if (written) *written = r->current->emptyTag ? 1 : 0;
  return 1;
}

int qbxXmlStaxReaderGetAttributeCount(QbxXmlStaxReader* r) {
  return onStartElement(r) ? static_cast<int>(r->current->attrs.size()) : 0;
}

static const Attr* attributeAt(QbxXmlStaxReader* r, int i) {
  if (!onStartElement(r) || i < 0 || i >= static_cast<int>(r->current->attrs.size())) return nullptr;
  return &r->current->attrs[static_cast<size_t>(i)];
}

const xmlChar* qbxXmlStaxReaderGetAttributeValue(QbxXmlStaxReader* r, int i) {
  const Attr* a = attributeAt(r, i);
  return a ? a->value.get() : nullptr;
}
const xmlChar* qbxXmlStaxReaderGetAttributeLocalName(QbxXmlStaxReader* r, int i) {
  const Attr* a = attributeAt(r, i);
  return a ? a->local.get() : nullptr;
}
const xmlChar* qbxXmlStaxReaderGetAttributeNamespace(QbxXmlStaxReader* r, int i) {
  const Attr* a = attributeAt(r, i);
  return a ? a->uri.get() : nullptr;
}
const xmlChar* qbxXmlStaxReaderGetAttributePrefix(QbxXmlStaxReader* r, int i) {
  const Attr* a = attributeAt(r, i);
  return a ? a->prefix.get() : nullptr;
}

const xmlChar* qbxXmlStaxReaderFindAttributeValue(QbxXmlStaxReader* r, const xmlChar* uri, const xmlChar* localName) {
  if (!onStartElement(r)) return nullptr;
  for (const Attr& a : r->current->attrs)
    if (xmlStrEqual(a.local.get(), localName) && xmlStrEqual(a.uri.get(), uri)) return a.value.get();
  return nullptr;
}

int qbxXmlStaxReaderGetNamespaceCount(QbxXmlStaxReader* r) {
  return onStartElement(r) ? static_cast<int>(r->current->decls.size()) : 0;
}

const xmlChar* qbxXmlStaxReaderGetNamespacePrefix(QbxXmlStaxReader* r, int i) {
  if (!onStartElement(r) || i < 0 || i >= static_cast<int>(r->current->decls.size())) return nullptr;
  return r->current->decls[static_cast<size_t>(i)].prefix.get();
}

const xmlChar* qbxXmlStaxReaderGetNamespaceURI(QbxXmlStaxReader* r, int i) {
  if (!onStartElement(r) || i < 0 || i >= static_cast<int>(r->current->decls.size())) return nullptr;
  return r->current->decls[static_cast<size_t>(i)].uri.get();
}

const xmlChar* qbxXmlStaxReaderLookupPrefix(QbxXmlStaxReader* r, const xmlChar* uri) {
  if (!started(r) || !uri) return nullptr;
  const Decl* d = r->scopes.find([uri](const Decl& x) { return xmlStrEqual(x.uri.get(), uri); });
  return d ? d->prefix.get() : nullptr;
}

const xmlChar* qbxXmlStaxReaderLookupNamespace(QbxXmlStaxReader* r, const xmlChar* prefix) {
  if (!started(r)) return nullptr;
  const Decl* d = r->scopes.find([prefix](const Decl& x) { return xmlStrEqual(x.prefix.get(), prefix); });
  return d ? d->uri.get() : nullptr;
}

int qbxXmlStaxReaderFromNode(QbxXmlStaxReader* r, xmlNodePtr node) {
  if (!r || r->state != 0) {
    if (r) setOwn(r, 10000);
    return 0;
  }
  if (!node || !qbxXmlStaxReaderFromDocument(r, node->doc)) {
    setOwn(r, 10003);
    return 0;
  }
  for (;;) {
    int e = qbxXmlStaxReaderNextTag(r);
    if (e == 1 && r->current->node == node) return 1;
    if (e == 18 || e == -1) {
      r->state = 4;
      r->errorCode = 10005;
      return 0;
    }
  }
}

int qbxXmlStaxReaderNextSibling(QbxXmlStaxReader* r) {
  if (!r) return -1;
  if (r->state == 2 && r->current->type == 1 && !isEmpty(r)) {
    size_t depth = r->scopes.depth();
    while (r->scopes.depth() >= depth) {
      int e = qbxXmlStaxReaderNextTag(r);
      if (e == -1 || e == 18) return -1;
    }
  }
  return qbxXmlStaxReaderNextTag(r);
}

static bool documentOpen(QbxXmlStaxReader* r) {
  if (r->state == 1 || r->state == 2) {
    if (r->errorCode >= 10000) r->errorCode = 0;  // an earlier call's own error is not this one's
    return true;
  }
  setOwn(r, 10006);
  return false;
}

const xmlChar* qbxXmlStaxReaderGetEncoding(QbxXmlStaxReader* r) {
  if (!documentOpen(r)) return nullptr;
  // A document decoded before the parse: the encoding it was written in.
  if (r->decoder && r->decoder->decoding() && *r->decoder->label()) return U(r->decoder->label());
  return xmlTextReaderConstEncoding(r->reader);
}
const xmlChar* qbxXmlStaxReaderGetVersion(QbxXmlStaxReader* r) {
  return documentOpen(r) ? xmlTextReaderConstXmlVersion(r->reader) : nullptr;
}
int qbxXmlStaxReaderIsStandalone(QbxXmlStaxReader* r) {
  return documentOpen(r) && xmlTextReaderStandalone(r->reader) == 1 ? 1 : 0;
}
int qbxXmlStaxReaderStandaloneSet(QbxXmlStaxReader* r) {
  return documentOpen(r) && xmlTextReaderStandalone(r->reader) >= 0 ? 1 : 0;
}

long qbxXmlStaxReaderGetBytesRead(QbxXmlStaxReader* r) {
  if (r->errorCode >= 10000) r->errorCode = 0;
  if (r->body) return static_cast<long>(r->streamBytes);
  return r->reader ? xmlTextReaderByteConsumed(r->reader) : 0;
}

int qbxXmlStaxReaderIsIgnorableWhitespace(QbxXmlStaxReader* r) {
  if (!started(r) || r->state != 2) return 0;
  int t = r->current->type;
  if (t != 3 && t != 4 && t != 13 && t != 14) return 0;
  const Text& v = r->current->value;
  for (const char* c = v.data(); c < v.data() + v.length; c++)
    if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return 0;
  return 1;
}

int qbxXmlStaxReaderGetErrorCode(QbxXmlStaxReader* r) { return r ? r->errorCode : 0; }

// A document refused at its open (10004) names the parser's reason after
// the reader's own text, as a later read's error gives the parser's message.
const char* qbxXmlStaxReaderGetErrorDescription(QbxXmlStaxReader* r) {
  if (!r || r->errorCode == 0) return nullptr;
  if (r->errorCode == 10004 && !r->parserMessage.empty()) {
    try {
      std::string reason = r->parserMessage;
      while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
      r->description = std::string(kOwnErrors[4]) + ": " + reason;
      return r->description.c_str();
    } catch (...) {
      return kOwnErrors[4];
    }
  }
  if (r->errorCode >= 10000 && r->errorCode <= 10011) return kOwnErrors[r->errorCode - 10000];
  return r->parserMessage.c_str();
}

const char* qbxXmlStaxReaderHelperEventToString(int type) {
  switch (type) {
    case 0: return "NONE";
    case 1: return "START_ELEMENT";
    case 3: return "CHARACTERS";
    case 4: return "CDATA";
    case 5: return "ENTITY_REFERENCE";
    case 7: return "PROCESSING_INSTRUCTION";
    case 8: return "COMMENT";
    case 9: return "START_DOCUMENT";
    case 10: return "DTD";
    case 13:
    case 14: return "SPACE";
    case 15: return "END_ELEMENT";
    case 18: return "END_DOCUMENT";
    case -1: return "ERROR";
    default: return "UNKNOWN";
  }
}

int qbxXmlStaxReaderHelperConvertToDOMNode(QbxXmlStaxReader* r, xmlNodePtr parent, xmlDocPtr doc) {
  if (!r || !doc) return 0;
  auto attach = [&](xmlNodePtr n) -> bool {
    if (!n) return false;
    if (parent) return qbxXmlNodeAppendChild(parent, n) != nullptr;
    return qbxXmlDocAppendNode(doc, n) != nullptr;
  };
  size_t startDepth = r->scopes.depth();
  int e = qbxXmlStaxReaderGetEventType(r);
  for (;;) {
    switch (e) {
      case 9:
        qbxXmlDocSetVersion(doc, qbxXmlStaxReaderGetVersion(r));
        if (const xmlChar* enc = qbxXmlStaxReaderGetEncoding(r)) qbxXmlDocSetEncoding(doc, enc);
        qbxXmlDocSetStandalone(doc, qbxXmlStaxReaderIsStandalone(r));
        break;
      case 1: {
        Event& c = *r->current;
        xmlNodePtr el = c.uri.set && !c.uri.empty()
                            ? qbxXmlNewDocElementNS(doc, c.prefix.get(), c.uri.get(), c.local.get())
                            : qbxXmlNewDocElement(doc, c.local.get());
        if (!el) return 0;
        for (const Decl& d : c.decls) qbxXmlDocDeclareNamespace(doc, el, d.prefix.get(), d.uri.get());
        for (const Attr& a : c.attrs) {
          if (a.uri.set && !a.uri.empty())
            qbxXmlNodeSetAttributeNS(el, a.prefix.get(), a.uri.get(), a.local.get(), a.value.get());
          else
            qbxXmlNodeSetAttribute(el, a.local.get(), a.value.get());
        }
        if (!attach(el)) {
          qbxXmlNodeRelease(el);
          return 0;
        }
        if (isEmpty(r)) {
          if (r->scopes.depth() == startDepth) return 1;
        } else {
          parent = el;
        }
        break;
      }
      case 3:
      case 13:
      case 14:
        if (!attach(qbxXmlNewDocText(doc, r->current->value.get()))) return 0;
        break;
      case 4:
        if (!attach(qbxXmlNewDocCData(doc, r->current->value.get()))) return 0;
        break;
      case 5:
        // The replacement text, as text: the event does not carry the entity's declaration.
        if (!attach(qbxXmlNewDocText(doc, r->current->value.get()))) return 0;
        break;
      case 8:
        if (!attach(qbxXmlNewDocComment(doc, r->current->value.get()))) return 0;
        break;
      case 7:
        if (!attach(qbxXmlNewDocPI(doc, r->current->local.get(), r->current->value.get()))) return 0;
        break;
      case 10:
        break;
      case 15:
        parent = parent ? parent->parent : nullptr;
        if (parent && parent->type != XML_ELEMENT_NODE && parent->type != XML_DOCUMENT_FRAG_NODE) parent = nullptr;
        if (r->scopes.depth() < startDepth) return 1;  // the end of the element the conversion started on
        break;
      case 18:
        return 1;
      default:
        return 0;
    }
    e = qbxXmlStaxReaderNext(r);
  }
}

int qbxXmlStaxReaderHelperConvertToDOM(QbxXmlStaxReader* r, xmlDocPtr doc) {
  return qbxXmlStaxReaderHelperConvertToDOMNode(r, nullptr, doc);
}

}  // extern "C"
