// Multipart builder and parser.
#include "http/HTTPMultipart.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "Converter.h"
#include "NWXUtils.h"
#include "TransportExceptions.h"
#include "TransportLib.h"
#include "http/HTTPHelper.h"

namespace transport {

namespace {

// Writes and reads multipart bodies over an HTTPConnection. Sending goes from a checked boundary
// to a Content-Type text, then the root part's delimiter and header, then each part of the
// container, recoded where its charset needs it, and the closing delimiter. Receiving parses the
// Content-Type first, then searches for delimiters through a BufferedConnection that reads from
// the parser itself. The root part's body is left for the caller to pull with readRootPart, while
// other parts are stored and added to the container. Reads must follow stream order, because each
// step expects the reader to stand right behind the previous delimiter.
const char kBuilder[] = "HTTPMultipartBuilder";
const char kParser[] = "HTTPMultipartParser";

// Text in a buffer: length counts the text, a zero follows it.
void setText(VxmBuffer<char>& b, const char* t, size_t n) {
  // The zero is appended and then taken off the length again, so data can be passed on as a C
  // string while length still counts only the text. Later appends overwrite that zero, which is
  // why addText writes a new one.
  b.length = 0;
  b.append(t, static_cast<uint32_t>(n));
  b.append("", 1);
  b.length--;
}
void setText(VxmBuffer<char>& b, const char* t) { setText(b, t, t ? std::strlen(t) : 0); }
void addText(VxmBuffer<char>& b, const char* t, size_t n) {
  b.append(t, static_cast<uint32_t>(n));
  b.append("", 1);
  b.length--;
}
void addText(VxmBuffer<char>& b, const char* t) { addText(b, t, std::strlen(t)); }

// RFC 2046 bchars: what a boundary may hold (a blank, but not at the end).
bool validBoundary(const char* b) {
  size_t n = std::strlen(b);
  // The blank is in the permitted set below, so a boundary ending in one has to be refused here.
  if (n == 0 || n > kMaxBoundaryLength || b[n - 1] == ' ') return false;
  for (const char* p = b; *p; ++p)
    if (!std::isalnum(static_cast<unsigned char>(*p)) && !std::strchr("'()+_,-./:=? ", *p)) return false;
  return true;
}

// These characters would end or break an unquoted parameter value. "MIME_boundary" can go out
// bare, while "a:b" or a start value such as "<root>" needs quotes.
bool needsQuotes(const char* t) {
  for (const char* p = t; *p; ++p)
    if (std::strchr("(),/:;<=>?@[\\] ", *p)) return true;
  return false;
}

// The name brings its own "=", and the value is written as it stands. A value that already carries
// quotes must therefore come with quote set to false.
void addParameter(VxmBuffer<char>& out, const char* name, const char* value, bool quote) {
  addText(out, "; ");
  addText(out, name);
  if (quote) addText(out, "\"");
  addText(out, value);
  if (quote) addText(out, "\"");
}

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  // Text of blanks alone gives an empty string. Past this test a last non-blank is sure to exist,
  // so the length below cannot wrap: for " a b " it is 3 - 1 + 1 = 3.
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The charset parameter of a part's Content-Type, "ISO-8859-1" without one;
// false when the parameter is there but cannot be read.
bool wireCharset(HTTPPart* part, VxmBuffer<char>& out) {
  const char* type = part->getHeader(HTTPHelper::CONTENTTYPE);
  // This is only a quick look for the word. ExtractValue then needs a whole parameter of that
  // name, so a type that merely contains "charset" elsewhere ends in false, which both callers
  // turn into an exception.
  if (!type || !strcasestr(type, "charset")) {
    setText(out, "ISO-8859-1");
    return true;
  }
  out.length = 0;
  if (!HTTPHelper::ExtractValue(type, "charset", out)) return false;
  // ExtractValue leaves no terminating zero, but the callers use the result as a C string.
  out.append("", 1);
  out.length--;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- builder

HTTPMultipartBuilder::HTTPMultipartBuilder(HTTPConnection* c, PartContainer* parts)
    : connection(c),
      header(PART_MODE),
      contentType(256),
      start(80),
      boundary(80),
      firstDelimiter(80),
      delimiter(80),
      container(parts) {
  // A zero length stands for "no start value" in the methods below, which then leave out both the
  // Content-ID and the start parameter.
  setText(start, "");
}

// Returns null for a missing type, a boundary that validBoundary refuses or a start value that is
// no valid field. Otherwise the caller receives the new builder.
HTTPMultipartBuilder* HTTPMultipartBuilder::Create(const char* type, const char* start, const char* boundary,
                                                   HTTPConnection* connection, PartContainer* container) {
  if (!type) return nullptr;
  auto* b = new HTTPMultipartBuilder(connection, container);
  if (!b->setMultipartType(type, start, boundary)) {
    delete b;
    return nullptr;
  }
  return b;
}

bool HTTPMultipartBuilder::setMultipartType(const char* type, const char* startValue, const char* text) {
  if (!text) text = "MIME_boundary";
  // Checked first: a refused boundary changes nothing.
  if (!validBoundary(text) || (startValue && !HTTPHeader::IsValidField("Content-ID", startValue, nullptr)))
    return false;
  container->setType(type);
  // Without a new start value the earlier one stays in force.
  if (startValue) setText(start, startValue);
  setText(boundary, text);
  // For the boundary "abc" the two texts are "--abc\r\n" and "\r\n--abc". The first opens the body
  // and so has no leading line break. The second stops short of its line end, because
  // writeAllParts follows it with "\r\n" before a part and with "--\r\n" at the end.
  setText(firstDelimiter, "--");
  addText(firstDelimiter, text);
  addText(firstDelimiter, "\r\n");
  setText(delimiter, "\r\n--");
  addText(delimiter, text);
  return true;
}

// The returned text lies in the builder's contentType buffer and is overwritten by the next
// buildContentType.
const char* HTTPMultipartBuilder::initRootPart(const char* rootType, const char* cs, const char* disposition) {
  updateRootHeaders(rootType, cs, disposition);
  return buildContentType(rootType, cs);
}

void HTTPMultipartBuilder::updateRootHeaders(const char* rootType, const char* cs, const char* disposition) {
  header.clear(false);
  if (rootType) header.setContentType(rootType, cs);
  if (start.length) header.setHeader(HTTPHelper::CONTENTID, start.data, nullptr);
  if (disposition) header.setContentDisposition(disposition);
}

const char* HTTPMultipartBuilder::buildContentType(const char* rootType, const char* cs) {
  setText(contentType, "multipart/");
  addText(contentType, container->getType() ? container->getType() : HTTPHelper::MIXED);
  addParameter(contentType, "boundary=", boundary.data, needsQuotes(boundary.data));
  if (start.length) addParameter(contentType, "start=", start.data, needsQuotes(start.data));
  std::string parameters;
  if (rootType) {
    // The root type is split at its first ";". For application/xop+xml; type="text/xml" the media
    // type becomes type="application/xop+xml", quoted because of its slash, and the inner type
    // becomes start-info="text/xml".
    std::string all(rootType);
    size_t semi = all.find(';');
    std::string media = trimmed(all.substr(0, semi));
    if (semi != std::string::npos) parameters = all.substr(semi + 1);
    addParameter(contentType, "type=", media.c_str(), media.find('/') != std::string::npos);
  }
  if (cs) addParameter(contentType, "charset=", cs, false);
  size_t t = parameters.find("type=");
  // Everything behind the inner "type=" is taken over, including any quotes it has, so none are
  // added here.
  if (t != std::string::npos) addParameter(contentType, "start-info=", parameters.c_str() + t + 5, false);
  return contentType.data;
}

void HTTPMultipartBuilder::send(const char* bytes, size_t length) {
  connection->writeBody(reinterpret_cast<const unsigned char*>(bytes), static_cast<unsigned>(length));
}

void HTTPMultipartBuilder::writeRootStart() {
  // The root's own bytes must follow this header before writeAllParts runs, since the delimiter
  // written there starts with the line break that closes the root body.
  rootStarted = true;
  send(firstDelimiter.data, firstDelimiter.length);
  VxmBuffer<char> out(256);
  header.writeMultipart(out);
  send(out.data, out.length);
}

void HTTPMultipartBuilder::serializeHeader(HTTPPart* part) {
  VxmBuffer<char> out(256);
  part->header.writeMultipart(out);
  send(out.data, out.length);
}

// Sends one part's header and body. The header goes out before the charset and the part's data are
// checked, so an exception from here leaves a partly written body on the connection.
void HTTPMultipartBuilder::serializePart(HTTPPart* part) {
  serializeHeader(part);
  Converter converter = nullptr;
  if (const char* from = part->getDataCharset()) {
    VxmBuffer<char> to(64);
    if (!wireCharset(part, to)) throw new HTTPMultipartException(kBuilder, "Unable to extract charset from part header");
    // The names are compared with regard to case, so "utf-8" and "UTF-8" still go through a
    // converter. Without a converter the bytes pass unchanged.
    if (std::strcmp(from, to.data) != 0) {
      converter = ConverterCreate(from, to.data);
      if (!converter)
        throw new HTTPMultipartException(kBuilder, "Unable to create charset converter during part sending");
    }
  }
  // Refers to the converter and releases it on every way out, including the exceptions below.
  struct Release {
    Converter& c;
    ~Release() {
      if (c) ConverterRelease(&c);
    }
  } release{converter};
  if (!part->openForRead()) throw new HTTPMultipartException(kBuilder, "Unable to open part for reading");
  unsigned char in[2048];
  size_t held = 0;  // bytes of an incomplete sequence carried to the next read
  int n;
  try {
    // New bytes go behind the held ones. With 2 bytes held, the read starts at in + 2 and may
    // bring at most 2046, which keeps it inside the buffer.
    while ((n = part->read(in + held, static_cast<unsigned>(sizeof in - held))) > 0) {
      if (!converter) {
        send(reinterpret_cast<char*>(in), static_cast<size_t>(n));
        continue;
      }
      const char* p = reinterpret_cast<const char*>(in);
      size_t left = held + static_cast<size_t>(n);
      // The output window is smaller than the input, so one read can take several rounds. Each
      // round sends what was produced. The loop ends when the input is used up or when -2 reports
      // that the rest has to wait for more bytes.
      for (;;) {
        char window[256];
        char* o = window;
        size_t room = sizeof window;
        int r = ConverterTranslate(converter, &p, &left, &o, &room);
        if (o > window) send(window, static_cast<size_t>(o - window));
        if (r == -1) throw new HTTPMultipartException(kBuilder, "Conversion error during part sending");
        if (r == -2 || left == 0) break;
      }
      // The unread tail moves to the front for the next read. Source and target may overlap, hence
      // memmove.
      std::memmove(in, p, left);
      held = left;
    }
    // Bytes still held after the last read are a sequence that was never completed, so the text
    // cannot be converted in full.
    if (held) throw new HTTPMultipartException(kBuilder, "Conversion error during part sending");
  } catch (...) {
    part->close();
    throw;
  }
  part->close();
  // A failed read is reported only after the close, so the part does not stay open on this path
  // either.
  if (n < 0) throw new HTTPMultipartException(kBuilder, "Error during part reading");
}

void HTTPMultipartBuilder::writeAllParts() {
  for (unsigned i = 0; i < container->count; ++i) {
    // With the boundary "abc" each part starts with "\r\n--abc\r\n" and the body ends with
    // "\r\n--abc--\r\n". An empty container gives the closing line alone.
    send(delimiter.data, delimiter.length);
    send("\r\n", 2);
    auto* part = dynamic_cast<HTTPPart*>(container->get(i));
    if (!part) throw new HTTPMultipartException(kBuilder, "Unable to open part for reading");
    serializePart(part);
  }
  send(delimiter.data, delimiter.length);
  send("--\r\n", 4);
}

// ---------------------------------------------------------------- parser

HTTPMultipartParser::HTTPMultipartParser(HTTPConnection* c, PartContainer* parts)
    : connection(c),
      rootType(256),
      startInfo(256),
      charset(256),
      header(PART_MODE),
      start(80),
      boundary(80),
      firstDelimiter(80),
      delimiter(80),
      scratch(256),
      reader(nullptr),
      container(parts) {
  for (VxmBuffer<char>* b : {&rootType, &startInfo, &charset, &start}) setText(*b, "");
  // The reader gets the parser as its connection, so what it reads comes through receive() and is
  // counted against the body limit there.
  reader = new BufferedConnection(this, 2048);
}

HTTPMultipartParser::~HTTPMultipartParser() { delete reader; }

// Answers null when the type is not multipart, and only the two spellings tested here count. A
// multipart type with a missing or bad boundary throws instead, and the unique_ptr then frees the
// half-prepared parser.
HTTPMultipartParser* HTTPMultipartParser::Create(const char* contentType, HTTPConnection* connection,
                                                 PartContainer* container) {
  if (!contentType || (!std::strstr(contentType, "Multipart/") && !std::strstr(contentType, "multipart/")))
    return nullptr;
  std::unique_ptr<HTTPMultipartParser> p(new HTTPMultipartParser(connection, container));
  p->extractMultipartFromContentType(contentType);
  return p.release();
}

void HTTPMultipartParser::extractMultipartFromContentType(const char* contentType) {
  std::string all(contentType);
  bool boundarySeen = false;
  size_t from = 0;
  while (from <= all.size()) {
    size_t semi = all.find(';', from);
    std::string raw = all.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
    // Behind the last segment the position is set past the end, which stops the loop. For
    // multipart/related; boundary="abc" the rounds see "multipart/related" and then
    // boundary="abc".
    from = semi == std::string::npos ? all.size() + 1 : semi + 1;
    if (raw.empty()) continue;
    std::string segment = trimmed(raw);
    auto valueAfter = [&](size_t skip) {
      // The start is capped at the segment's length because substr throws beyond it. The vector
      // provides a writable, zero-terminated copy for the quote removal.
      std::string v = trimmed(segment.substr(std::min(skip, segment.size())));
      std::vector<char> copy(v.begin(), v.end());
      copy.push_back(0);
      return std::string(NWXUtils_RemoveQuotes(copy.data()));
    };
    if (segment.find("Multipart/") != std::string::npos || segment.find("multipart/") != std::string::npos) {
      std::string subtype = segment.size() > 10 ? segment.substr(10) : "";
      container->setType(subtype.c_str());
      // Any subtype other than these two is handled as MIXED, while the container keeps the
      // subtype as it was received.
      kind = strcasecmp(subtype.c_str(), HTTPHelper::RELATED) == 0     ? RELATED
             : strcasecmp(subtype.c_str(), HTTPHelper::FORMDATA) == 0 ? FORM_DATA
                                                                       : MIXED;
    } else if (segment.find("boundary=") != std::string::npos) {
      std::string v = trimmed(segment.size() > 9 ? segment.substr(9) : "");
      if (v.empty()) throw new HTTPException(kParser, "No Multipart boundary found");
      // A value made of quotes alone, such as "", holds no boundary and is refused before the
      // quotes are removed.
      if (v.find_first_not_of('"') == std::string::npos) throw new HTTPException(kParser, "Invalid Multipart boundary");
      std::string b = valueAfter(9);
      // RFC 2046: 1 to 70 characters.
      if (b.empty() || b.size() > 70) throw new HTTPException(kParser, "Invalid Multipart boundary");
      setText(boundary, b.c_str());
      // Unlike the builder's, this first delimiter has no line end: readEOFPart has to read the
      // two bytes behind it to tell a part from the end of the body.
      setText(firstDelimiter, "--");
      addText(firstDelimiter, b.c_str());
      setText(delimiter, "\r\n--");
      addText(delimiter, b.c_str());
      boundarySeen = true;
    } else if (segment.find("start=") != std::string::npos) {
      setText(start, valueAfter(segment.find("start=") + 6).c_str());
    } else if (segment.find("type=") != std::string::npos) {
      std::string v = valueAfter(segment.find("type=") + 5);
      setText(rootType, v.c_str());
      xop = strcasecmp(v.c_str(), HTTPHelper::APPLICATION_XOP_PLUS_XML) == 0;
    } else if (segment.find("start-info=") != std::string::npos) {
      setText(startInfo, valueAfter(segment.find("start-info=") + 11).c_str());
    } else if (segment.find("charset=") != std::string::npos) {
      setText(charset, valueAfter(segment.find("charset=") + 8).c_str());
    }
  }
  // Without a boundary every "--" line would split the body.
  if (!boundarySeen) throw new HTTPException(kParser, "No Multipart boundary found");
}

int HTTPMultipartParser::send(const unsigned char* data, int size) {
  connection->writeBody(data, static_cast<unsigned>(size));
  return size;
}

int HTTPMultipartParser::receive(unsigned char* buffer, int size) {
  unsigned n = connection->readBody(buffer, static_cast<unsigned>(size));
  // The total covers all that is read from the connection, including delimiters, part headers and
  // text around the parts, not just stored data.
  received += n;
  if (received > BodyLimits::maximumBodyLength)
    throw new HTTPPayLoadException(kParser, "Multipart body longer than allowed", 413);
  return static_cast<int>(n);
}

int HTTPMultipartParser::until(const VxmBuffer<char>& pattern, bool fresh, unsigned char* buffer, int size,
                               BufferedConnection::ReceiveState& state) {
  for (;;) {
    // The pattern's length is passed only on the first call of a search, and follow-up calls pass
    // 0 to carry on with it. A caller must therefore set fresh exactly once per delimiter.
    int n = reader->receive_until(reinterpret_cast<const unsigned char*>(pattern.data),
                                  fresh ? static_cast<int>(pattern.length) : 0, buffer, size, state);
    fresh = false;
    // An empty result with PARTIAL is not the end of the data, so it is retried here. Callers can
    // then take 0 without FOUND as the end of the input.
    if (n == 0 && state == BufferedConnection::PARTIAL) continue;
    return n;
  }
}

const char* HTTPMultipartParser::getContentType() const {
  return kind == RELATED ? "multipart/related" : kind == FORM_DATA ? "multipart/form-data" : "multipart/mixed";
}

const char* HTTPMultipartParser::mimeTypeContains(const char* pattern, const char* parameter) {
  if (rootType.length == 0) return nullptr;
  // CheckHeader splits its list in place, so it works on a copy and rootType stays whole. The
  // result points into scratch and lasts until the next call.
  setText(scratch, rootType.data);
  scratch.length++;  // the list test reads a zero-terminated copy
  return HTTPHelper::CheckHeader(scratch, pattern, parameter);
}

void HTTPMultipartParser::setAttachmentPattern(const char* name, const char* pattern) {
  if (!name || !pattern) return;
  // emplace keeps the first pattern set for a name and ignores later ones. The pattern is held as
  // a pointer, so its text must stay alive as long as the parser may use it.
  patterns.emplace(name, pattern);
}

const char* HTTPMultipartParser::getAttachmentPattern(const char* name) const {
  auto it = name ? patterns.find(name) : patterns.end();
  return it == patterns.end() ? nullptr : it->second;
}

// Skips whatever precedes the first delimiter and parses the part behind it. Null means either
// that the body has ended or that this part is the root, whose body is then waiting for
// readRootPart.
HTTPPart* HTTPMultipartParser::readFirstPart() {
  try {
    unsigned char window[255];
    BufferedConnection::ReceiveState state;
    bool fresh = true;
    for (;;) {
      int n = until(firstDelimiter, fresh, window, sizeof window, state);
      fresh = false;
      if (state == BufferedConnection::FOUND) break;
      if (n <= 0) throw new HTTPMultipartException(kParser, "Unable to detect first multipart boundary");
    }
    if (readEOFPart()) return nullptr;
  } catch (ConnectionException* e) {
    // Exceptions are thrown as pointers. This one is held while its message is passed on, and
    // deleted on the way out.
    std::unique_ptr<ConnectionException> hold(e);
    throw new HTTPMultipartException(kParser, e->getMessage());
  }
  return parsePart();
}

// The body of the part before must have been read up to its delimiter, because the next two bytes
// decide whether another part follows. For the root this means calling readRootPart until it is
// done.
HTTPPart* HTTPMultipartParser::readNextPart() {
  if (ended) return nullptr;
  try {
    if (readEOFPart()) return nullptr;
  } catch (ConnectionException* e) {
    std::unique_ptr<ConnectionException> hold(e);
    throw new HTTPMultipartException(kParser, e->getMessage());
  }
  return parsePart();
}

int HTTPMultipartParser::readRootPart(unsigned char* buffer, unsigned size) {
  if (rootDone || ended || size == 0) return 0;
  BufferedConnection::ReceiveState state;
  int n;
  try {
    // Only the first read starts a new search for the delimiter. Later reads continue it, however
    // the caller sizes its buffers.
    n = until(delimiter, !rootReadStarted, buffer, static_cast<int>(size > INT32_MAX ? INT32_MAX : size), state);
  } catch (ConnectionException* e) {
    std::unique_ptr<ConnectionException> hold(e);
    throw new HTTPMultipartException(kParser, e->getMessage());
  }
  rootReadStarted = true;
  // The read that meets the delimiter may still return the last bytes of the root. The calls after
  // it return 0.
  if (state == BufferedConnection::FOUND) {
    rootDone = true;
  } else if (n == 0) {
    // The body ended inside the root part: no silent short root.
    throw new HTTPMultipartException(kParser, "Unexpected end of multipart protocol");
  }
  return n;
}

bool HTTPMultipartParser::readEOFPart() {
  unsigned char two[2];
  int n = reader->receive(two, 2);
  if (n <= 0) throw new HTTPMultipartException(kParser, "Multipart protocol error 1");
  if (n == 1) {
    // The reader may deliver a single byte, so the second is fetched separately before the two are
    // compared.
    if (reader->receive(two + 1, 1) <= 0) throw new HTTPMultipartException(kParser, "Multipart protocol error 2");
  }
  if (two[0] == '\r' && two[1] == '\n') return false;
  if (two[0] == '-' && two[1] == '-') {
    ended = true;
    unsigned char rest[256];
    // Text behind the closing delimiter is read and dropped until the connection's body is used
    // up.
    while (reader->receive(rest, sizeof rest) > 0) {
    }
    return true;
  }
  throw new HTTPMultipartException(kParser, "Mulitpart protocol error 3");
}

// Reads one part header and decides where the body goes. Null leaves it to readRootPart, otherwise
// the result is a new memory or file part.
HTTPPart* HTTPMultipartParser::parseHeader() {
  HTTPHeader h(PART_MODE);
  h.readMultipart(reader);
  bool found;
  const char* id = h.getHeader(HTTPHelper::CONTENTID, found);
  const char* disposition = h.getHeader(HTTPHelper::CONTENTDISPOSITION, found);
  // Only the first part of a related body may lack a Content-ID, as it can still be the root.
  if (kind == RELATED && !id && (rootDone || container->count > 0))
    throw new HTTPMultipartException(kParser, "Content-ID is missing for multipart/related");
  if (kind == FORM_DATA && (!disposition || !strcasestr(disposition, HTTPHelper::FORMDATA)))
    throw new HTTPMultipartException(kParser, "form-data missing multipart/form-data");
  // Once reading of the root has begun, no later part can become the root. Until then, with start
  // "<r>", a related part "<a>" that comes first is stored and "<r>" is taken as the root when it
  // arrives. Without a start value the first related part is the root.
  if (!rootDone && !rootReadStarted) {
    bool isRoot;
    if (kind == RELATED)
      isRoot = !id || start.length == 0 || std::strcmp(id, start.data) == 0;
    else if (kind == FORM_DATA)
      isRoot = true;
    else
      isRoot = !id || (start.length && std::strcmp(id, start.data) == 0);
    if (isRoot) {
      header.assignHeader(h);
      return nullptr;
    }
  }
  // Tested before a part or its file is made. The root does not count, as it never enters the
  // container.
  if (container->count >= BodyLimits::maximumParts)
    throw new HTTPPayLoadException(kParser, "Too many parts in multipart body");
  if (!disposition) {
    int encoding = HTTPPart::ParseEncodingType(h);
    if (encoding >= 1 && encoding <= 3) return HTTPMemPart::Parse(h);
  } else {
    VxmBuffer<char> filename(256);
    h.getContentDisposition(filename);
    VxmBuffer<char> name(64);
    if (filename.length && HTTPHelper::ExtractValue(disposition, "name", name)) {
      // ExtractValue leaves no terminating zero, and the name is looked up as a C string.
      name.append("", 1);
      const char* pattern = getAttachmentPattern(name.data);
      auto check = TransportLib::GetInstance()->regexCheck;
      // The file name is checked only when a pattern was set for this field name and a regexCheck
      // function is installed. Results other than -1 and -2 let the part through.
      if (pattern && check) {
        std::string file(filename.data, filename.length);
        int r = check(file.c_str(), pattern);
        if (r == -1) throw new HTTPRegexException(kParser, "Regex error");
        if (r == -2) throw new HTTPRegexException(kParser, "Filename does not match pattern");
      }
    }
  }
  // Received files take new names in the private folder, whatever name the
  // peer gave (that stays in the part's Content-Disposition).
  const char* path = HTTPHelper::GetTemporaryUUIDFilename();
  if (!path || !*path) throw new HTTPMultipartException(kParser, "Unable to open part in write mode");
  HTTPFilePart* part = HTTPFilePart::Parse(h, path);
  if (part) part->markReceived();
  return part;
}

// Stores one part's body up to the next delimiter. Until addPart has taken it, the part belongs to
// this method, and the failure paths hand it to removeStored.
HTTPPart* HTTPMultipartParser::parsePart() {
  HTTPPart* part = nullptr;
  try {
    part = parseHeader();
    if (!part) return nullptr;
    if (!part->openForWrite()) throw new HTTPMultipartException(kParser, "Unable to open part in write mode");
    const char* type = part->getHeader(HTTPHelper::CONTENTTYPE);
    unsigned char window[2048];
    BufferedConnection::ReceiveState state = BufferedConnection::NOT_FOUND;
    bool first = true;
    int written = 0;
    for (;;) {
      int n = until(delimiter, first, window, sizeof window, state);
      const unsigned char* data = window;
      // A byte order mark can only stand at the very start of the body, so just the first window
      // is tested. The call moves data forward and shortens n to match.
      if (first) HTTPHelper::SkipUTF8BOM(type, &data, &n);
      first = false;
      if (n > 0) {
        written = part->write(data, static_cast<unsigned>(n));
        if (written < 0) break;
      }
      if (state == BufferedConnection::FOUND || n <= 0) break;
    }
    part->close();
    if (part->getEncodingType() == 2) {
      VxmBuffer<char> cs(64);
      if (!wireCharset(part, cs)) throw new HTTPMultipartException(kParser, "Unable to extract charset from part header");
      part->setDataCharset(cs.data);
    }
    if (state == BufferedConnection::FOUND) {
      container->addPart(part);
      return part;
    }
    // No delimiter was found up to here. A write result of -1 is an error, while a lower one drops
    // the part and returns null without an exception.
    if (written == -1) throw new HTTPMultipartException(kParser, "Unable to write part");
    if (written < 0) {
      removeStored(part);
      return nullptr;
    }
    throw new HTTPMultipartException(kParser, "Unexpected end of multipart protocol");
  } catch (ConnectionException* e) {
    std::unique_ptr<ConnectionException> hold(e);
    removeStored(part);
    throw new HTTPMultipartException(kParser, e->getMessage());
  } catch (...) {
    removeStored(part);
    throw;
  }
}

void HTTPMultipartParser::removeStored(HTTPPart* part) {
  // The header may have failed before any part was made, so null is accepted.
  if (!part) return;
  part->close();
  // A part that failed leaves no file behind.
  if (auto* f = dynamic_cast<HTTPFilePart*>(part)) f->removeFile();
  delete part;
}

}  // namespace transport
