// XML library start and end, error routing, URI mapping and the libxml2
// input and output callbacks.
//
// Design. All of libxml2's I/O goes through the callbacks registered here,
// under one URI policy decided in the match step: local paths and file: URLs
// are files; http and https URLs go to the network hooks the web-services
// library installs, and only while the current operation allows the network;
// every other scheme is refused by every callback. Paths are percent-decoded
// into a bounded buffer. Files are opened without changing the working
// directory: output directories are created with mkdirat relative to a
// directory descriptor (mode 0777 less the umask), and file: URLs are opened
// as absolute paths. Errors of libxml2 go to the current operation's handler,
// or, with QBXXMLDEBUG set, to the device log.
#include "QbxXmlLib.h"

#include <fcntl.h>
#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxslt/xslt.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/errors.h>
#include <xmlsec/io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QbxXmlAttrScan.h"
#include "QbxXmlChar.h"
#include "QbxXmlSecApi.h"
#include "QbxXmlWriter.h"
#include "URLCoder.h"
#include "android_log.h"
#include "qbxlib.h"

extern "C" {
xmlNsPtr xml = nullptr;
xmlNsPtr xmlns = nullptr;
xmlNsPtr xmlns_unset = nullptr;
}

namespace {

struct LibState {
  int count = 0;
  int debugLevel = 0;
  QbxXmlErrorHandler handler = nullptr;
  void* handlerData = nullptr;
  QbxXmlURIMappingCallback mapping = nullptr;
  void* mappingData = nullptr;
  QbxXmlNetOpen readOpen = nullptr;
  QbxXmlNetRead read = nullptr;
  QbxXmlNetClose readClose = nullptr;
  QbxXmlNetOpen writeOpen = nullptr;
  QbxXmlNetWrite write = nullptr;
  QbxXmlNetClose writeClose = nullptr;
  int allowNetwork = 0;
  char path[4096];
  xmlNodePtr currentNode = nullptr;
  char secMessage[1024] = {};
  bool secRecorded = false;
  bool scanRefused = false;  // an input's attribute scan refused a start tag
  bool entityInAttribute = false;  // the report handled is of an undeclared entity in an attribute value
  int refusalCode = 0;       // a bound of the parser front stopped the parse
  const char* refusalText = nullptr;
  bool memoryFailed = false;  // libxml2 reported a failed allocation
};
LibState g;

void logError(int line, const char* text) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "QBX:WS:QbxXmlLib.cpp:%d", line);
  __android_log_write(ANDROID_LOG_ERROR, tag, text);
}

xmlNsPtr sharedNs(const char* href, const char* prefix) {
  // xmlNewNs refuses the prefix "xml": the record is made by hand.
  auto* ns = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
  if (!ns) return nullptr;
  std::memset(ns, 0, sizeof(xmlNs));
  ns->type = XML_LOCAL_NAMESPACE;
  ns->href = xmlStrdup(reinterpret_cast<const xmlChar*>(href));
  ns->prefix = prefix ? xmlStrdup(reinterpret_cast<const xmlChar*>(prefix)) : nullptr;
  return ns;
}

void freeShared() {
  for (xmlNsPtr* ns : {&xml, &xmlns, &xmlns_unset}) {
    if (*ns) xmlFreeNs(*ns);
    *ns = nullptr;
  }
}

// ---- Errors

const char* const kLevelFormats[] = {"XML ERROR (NONE)\n\tCode:%i\n\tMsg:%s\n", "XML ERROR (WARNING)\n\tCode:%i\n\tMsg:%s\n",
                                     "XML ERROR (ERROR)\n\tCode:%i\n\tMsg:%s\n", "XML ERROR (FATAL)\n\tCode:%i\n\tMsg:%s\n"};

// libxml2 reports a failed allocation and goes on with what it has (a
// tree missing the nodes it could not copy): every report passes here so
// that the read it belongs to is refused.
void noteMemory(xmlErrorPtr e) {
  if (e && e->code == XML_ERR_NO_MEMORY) g.memoryFailed = true;
}

}  // namespace (reopened below)

// A fatal error of well-formedness ends a read that does not recover: the
// parser stops at the first. libxml2 otherwise reads on and raises the next
// one, copying into each report what it has gathered (a comment of
// hyphens raises one per hyphen, each with the comment read so far: time
// the square of the comment's length). Stopping keeps the refusal and its
// first report. An XML read in recovery mode (the tree builder's, which
// refuses a document with a fatal error but lists its errors) stops at the
// 101st: the 100 texts a document keeps and one counted beyond them. HTML
// reads go on as before. The count belongs to the parse the front started
// (_qbxXmlLibStartFatalCount): every recovering context that reports while
// it runs (libxml2's own contexts for entity content among them) counts
// against it, from zero, whatever address the context or its input has; a
// recovering read that no front started stops at its first.
namespace {
constexpr int kRecoveredFatalErrors = 101;
thread_local int tFatalErrors = -1;  // -1: no recovering read started on this thread
}  // namespace

int _qbxXmlLibStartFatalCount(void) {
  int saved = tFatalErrors;
  tFatalErrors = 0;
  return saved;
}

void _qbxXmlLibEndFatalCount(int saved) { tFatalErrors = saved; }

// A requested stop waits in the context's look-ahead token, a field only the
// HTML parser uses (no stop waits there: an HTML parse opens no entity). A
// stop is recorded only into a parse no longer well-formed, and libxml2
// resets that for each parse of the context: a token left by an earlier
// parse of a reused context waits for nothing.
// The report a waiting stop was made at, given back to the context after
// each later report (libxml2 writes every report there first): a front
// reads the stop's report, as if the parser had stopped at once. One per
// thread; a parse inside a callback that stops too takes it over.
namespace {
struct StopReport {
  xmlParserCtxtPtr ctxt = nullptr;
  xmlError report{};
};
thread_local StopReport tStopReport;

int pendingStop(xmlParserCtxtPtr ctxt) {
  if (ctxt->html || ctxt->token == 0) return 0;
  if (ctxt->wellFormed) {
    ctxt->token = 0;
    return 0;
  }
  return ctxt->token;
}
}  // namespace

void _qbxXmlLibRequestStop(xmlParserCtxt* ctxt, int code) {
  if (!ctxt) return;
  if (ctxt->html || ctxt->inputNr <= 1) {
    if (!ctxt->html) ctxt->token = 0;
    xmlStopParser(ctxt);
  } else if (!pendingStop(ctxt)) {
    ctxt->token = code ? code : XML_ERR_USER_STOP;
    ctxt->disableSAX = 1;
    tStopReport.ctxt = ctxt;
    xmlCopyError(&ctxt->lastError, &tStopReport.report);
  }
  ctxt->errNo = code;
  ctxt->wellFormed = 0;
}

int _qbxXmlLibFinishStop(xmlParserCtxt* ctxt) {
  int code = ctxt ? pendingStop(ctxt) : 0;
  if (!code) return 0;
  if (tStopReport.ctxt == ctxt) {
    xmlCopyError(&tStopReport.report, &ctxt->lastError);
    ctxt->errNo = code;
  }
  if (ctxt->inputNr <= 1) {
    _qbxXmlLibRequestStop(ctxt, code);
    if (tStopReport.ctxt == ctxt) {
      tStopReport.ctxt = nullptr;
      xmlResetError(&tStopReport.report);
    }
  }
  return 1;
}

int _qbxXmlLibStopAtFatal(xmlErrorPtr e) {
  if (!e || e->domain != XML_FROM_PARSER || !e->ctxt) return 0;
  auto* ctxt = static_cast<xmlParserCtxtPtr>(e->ctxt);
  if (_qbxXmlLibFinishStop(ctxt)) return 1;
  if (e->level != XML_ERR_FATAL || ctxt->html || ctxt->instate == XML_PARSER_EOF) return 0;
  if (ctxt->recovery && tFatalErrors >= 0 && ++tFatalErrors < kRecoveredFatalErrors) return 0;
  _qbxXmlLibRequestStop(ctxt, ctxt->errNo);
  return 0;
}

namespace {

void debugError(void*, xmlErrorPtr e) {
  noteMemory(e);
  if (_qbxXmlLibStopAtFatal(e)) return;
  if (!e || e->code == 0) return;
  int level = static_cast<int>(e->level);
  if (level < 0 || level > 3) return;
  if (level == 2 && (e->code == 5030 || e->code == 5031)) return;
  char text[2048];
  std::snprintf(text, sizeof text, kLevelFormats[level], e->code, e->message ? e->message : "");
  logError(__LINE__, text);
}

void dropError(void*, xmlErrorPtr e) {
  noteMemory(e);
  _qbxXmlLibStopAtFatal(e);
}
void dropGeneric(void*, const char*, ...) {}

// Whether the parser stands inside an attribute value of a start tag: the
// tag is whole in its input while the parser reads it, no '<' may come in
// an attribute value, and from the tag's '<' a quote is still open.
bool inAttributeValue(const xmlParserCtxt* ctxt) {
  const xmlParserInput* in = ctxt ? ctxt->input : nullptr;
  if (!in || !in->base || !in->cur || in->cur <= in->base) return false;
  const xmlChar* p = in->cur - 1;
  while (p > in->base && *p != '<') p--;
  if (*p != '<') return false;
  xmlChar quote = 0;
  for (; p < in->cur; p++) {
    if (quote) {
      if (*p == quote) quote = 0;
    } else if (*p == '"' || *p == '\'') {
      quote = *p;
    } else if (*p == '>') {
      return false;
    }
  }
  return quote != 0;
}

void routeError(void*, xmlErrorPtr e) {
  noteMemory(e);
  if (_qbxXmlLibStopAtFatal(e)) return;
  if (!e || !g.handler) return;
  g.entityInAttribute =
      e->code == XML_WAR_UNDECLARED_ENTITY && inAttributeValue(static_cast<const xmlParserCtxt*>(e->ctxt));
  g.handler(g.handlerData, static_cast<int>(e->level), e->code, e->message ? e->message : "");
  g.entityInAttribute = false;
}

// ---- URIs

const char* mapped(const char* uri) {
  if (g.mapping && uri) {
    if (const char* m = g.mapping(g.mappingData, uri)) return m;
  }
  return uri;
}

// The percent-decoded path in g.path, or null (a bad escape, or too long).
const char* decodedPath(const char* uri) {
  const char* cursor = uri;
  int status = 0;
  int n = VXM_URLDecode(g.path, sizeof g.path - 1, &cursor, &status);
  if (status != 1) return nullptr;
  g.path[n] = '\0';
  if (std::strlen(g.path) != static_cast<size_t>(n)) return nullptr;  // an escaped NUL
  return g.path;
}

// A file: URL's path without "file:" and the slashes after it; the caller
// opens it from the root.
const char* fileUrlPath(const char* path) {
  if (strncasecmp(path, "file:", 5) != 0) return nullptr;
  const char* p = path + 5;
  while (*p == '/') p++;
  return p;
}

// ---- File input

int fileMatch(const char* uri) { return _qbxXmlLibClassifyURI(mapped(uri)) == 1; }

// An input the parser reads: the source and the attribute scans of its
// bytes (documents in UTF-16 and entity values are scanned too). The parser
// fronts take the documents a program names out of their inputs and scan
// what they decode instead (_qbxXmlLibTakeSource).
struct ScannedInput {
  void* source;
  QbxXmlAttrScan scan;
  QbxXmlAttrScan wide;
};

void* scanned(void* source) {
  if (!source) return nullptr;
  auto* in = static_cast<ScannedInput*>(std::malloc(sizeof(ScannedInput)));
  if (!in) return nullptr;
  in->source = source;
  qbxXmlAttrScanInitLiterals(&in->scan);
  qbxXmlAttrScanInitLiterals(&in->wide);
  return in;
}

// n bytes read into buffer pass the scan, or the read fails with its text.
int checkScan(ScannedInput* in, const char* buffer, int n) {
  if (n <= 0 || (qbxXmlAttrScanFeed(&in->scan, buffer, n) == 0 && qbxXmlAttrScanFeedWide(&in->wide, buffer, n) == 0))
    return n;
  _qbxXmlLibReportAttributeRefusal();
  return -1;
}

void* openFile(const char* uri) {
  uri = mapped(uri);
  if (_qbxXmlLibClassifyURI(uri) != 1) return nullptr;
  const char* path = decodedPath(uri);
  if (!path) return nullptr;
  if (const char* rest = fileUrlPath(path)) {
    char abs[sizeof g.path + 1];
    if (std::snprintf(abs, sizeof abs, "/%s", rest) >= static_cast<int>(sizeof abs)) return nullptr;
    return std::fopen(abs, "rb");
  }
  if (std::strstr(path, "://")) return nullptr;
  return std::fopen(path, "rb");
}

void* fileOpenRead(const char* uri) {
  FILE* f = static_cast<FILE*>(openFile(uri));
  void* in = scanned(f);
  if (f && !in) std::fclose(f);
  return in;
}

// A read without the scans, for a parser front that scans the text it
// decodes (_qbxXmlLibTakeSource).
int fileReadUnscanned(void* h, char* buffer, int len) {
  if (!h || !buffer || len < 0) return -1;
  auto* in = static_cast<ScannedInput*>(h);
  return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(len), static_cast<FILE*>(in->source)));
}

int fileRead(void* h, char* buffer, int len) {
  return checkScan(static_cast<ScannedInput*>(h), buffer, fileReadUnscanned(h, buffer, len));
}

int fileCloseRead(void* h) {
  if (!h) return -1;
  auto* in = static_cast<ScannedInput*>(h);
  int r = std::fclose(static_cast<FILE*>(in->source)) == 0 ? 0 : -1;
  std::free(in);
  return r;
}

// A write that failed earlier (the stream's error flag) fails the close too:
// the file is not whole.
int fileClose(void* h) {
  if (!h) return -1;
  auto* f = static_cast<FILE*>(h);
  bool failed = std::ferror(f) != 0;
  return std::fclose(f) == 0 && !failed ? 0 : -1;
}

// ---- File output

// Creates the directories of path (every component before the last) and
// opens the last for writing, relative to the working directory or, for an
// absolute path, to the root; the working directory never changes.
FILE* createAndOpen(const char* path) {
  if (path[0] == '.' && path[1] == '/') path += 2;
  int dir = AT_FDCWD;
  if (path[0] == '/') {
    dir = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return nullptr;
  }
  std::string rest(path);
  size_t pos = 0;
  FILE* f = nullptr;
  for (;;) {
    size_t slash = rest.find('/', pos);
    if (slash == std::string::npos) {
      std::string last = rest.substr(pos);
      if (!last.empty()) {
        // A FIFO's open waits for its reader; a signal that does not end
        // the program (the terminate function's, a deferred interrupt) lets
        // it wait on.
        int fd;
        while ((fd = openat(dir, last.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) < 0 &&
               errno == EINTR && !qbx_signalEnd) {
        }
        if (fd >= 0) {
          f = fdopen(fd, "wb");
          if (!f) close(fd);
          // libxml2 buffers the output itself: the stream passes each block
          // on at once, so that a write a signal cuts keeps what it had not
          // yet written (fileWrite).
          if (f) setvbuf(f, nullptr, _IONBF, 0);
        }
      }
      break;
    }
    std::string comp = rest.substr(pos, slash - pos);
    pos = slash + 1;
    if (comp.empty()) continue;
    if (mkdirat(dir, comp.c_str(), 0777) != 0 && errno != EEXIST) break;
    int next = openat(dir, comp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir != AT_FDCWD) close(dir);
    dir = next;
    if (dir < 0) return nullptr;
  }
  if (dir >= 0 && dir != AT_FDCWD) close(dir);
  return f;
}

int fileMatchWrite(const char* uri) { return _qbxXmlLibClassifyURI(mapped(uri)) == 1; }

void* openForWrite(const char* uri) {
  uri = mapped(uri);
  if (_qbxXmlLibClassifyURI(uri) != 1) return nullptr;
  const char* path = decodedPath(uri);
  if (!path) return nullptr;
  if (const char* rest = fileUrlPath(path)) {
    std::string abs = "/" + std::string(rest);
    return createAndOpen(abs.c_str());
  }
  if (std::strstr(path, "://")) return nullptr;
  return createAndOpen(path);
}

void* fileOpenWrite(const char* uri) {
  // Called back by libxml2: no exception (no memory for a path) may leave.
  try {
    return openForWrite(uri);
  } catch (...) {
    return nullptr;
  }
}

// Writes the whole block: a write that a signal cut which does not end the
// program (the terminate function's SIGTERM) goes on with the rest, so a
// FIFO or pipe read late gets every byte. A failed write(2) shows in a short
// count or in the stream's error flag, either of which fails this write and
// every later one, so libxml2's output buffer records the error whatever the
// document's size; an end a signal asks for fails it too.
int fileWrite(void* h, const char* data, int len) {
  if (!h || !data || len < 0) return -1;
  FILE* f = static_cast<FILE*>(h);
  if (std::ferror(f)) return -1;
  size_t done = 0, want = static_cast<size_t>(len);
  while (done < want) {
    size_t n = std::fwrite(data + done, 1, want - done, f);
    done += n;
    if (done == want) break;
    if (!std::ferror(f) || errno != EINTR || qbx_signalEnd) return -1;
    std::clearerr(f);
  }
  return len;
}

// ---- Network input and output through the installed hooks

int netMatchRead(const char* uri) {
  return g.allowNetwork && g.readOpen && _qbxXmlLibClassifyURI(mapped(uri)) == 2;
}
void* netOpenRead(const char* uri) {
  uri = mapped(uri);
  if (!g.allowNetwork || !g.readOpen || _qbxXmlLibClassifyURI(uri) != 2) return nullptr;
  void* source = g.readOpen(uri);
  void* in = scanned(source);
  if (source && !in && g.readClose) g.readClose(source);
  return in;
}
int netReadUnscanned(void* h, char* buffer, int len) {
  if (!h || !g.read) return -1;
  return g.read(static_cast<ScannedInput*>(h)->source, buffer, len);
}
int netRead(void* h, char* buffer, int len) {
  return checkScan(static_cast<ScannedInput*>(h), buffer, netReadUnscanned(h, buffer, len));
}
int netCloseRead(void* h) {
  if (!h) return -1;
  auto* in = static_cast<ScannedInput*>(h);
  int r = g.readClose ? g.readClose(in->source) : -1;
  std::free(in);
  return r;
}

int netMatchWrite(const char* uri) {
  return g.allowNetwork && g.writeOpen && _qbxXmlLibClassifyURI(mapped(uri)) == 2;
}
void* netOpenWrite(const char* uri) {
  uri = mapped(uri);
  if (!g.allowNetwork || !g.writeOpen || _qbxXmlLibClassifyURI(uri) != 2) return nullptr;
  return g.writeOpen(uri);
}
int netWrite(void* h, const char* data, int len) { return h && g.write ? g.write(h, data, len) : -1; }
int netCloseWrite(void* h) { return h && g.writeClose ? g.writeClose(h) : -1; }

// ---- Current-node input (xmlsec): the serialized current node

// One opened input: the serializer that holds the text, and the read state.
// Each input keeps its own state, so an input closed while another is open
// never leaves a reader with the text of a released serializer.
struct NodeInput {
  QbxXmlWriter* writer;
  const char* text;
  size_t position;
  size_t remaining;
};

int secNodeMatch(const char* uri) { return _qbxXmlSecNodeInputMatch(uri); }
void* secNodeOpen(const char* uri) { return _qbxXmlSecNodeInputOpen(uri); }
int secNodeRead(void* h, char* buffer, int len) { return _qbxXmlSecNodeInputRead(h, buffer, len); }
int secNodeClose(void* h) { return _qbxXmlSecNodeInputClose(h); }

// xmlsec's inputs: network, files, then the current node (asked first).
void registerXmlSecIO() {
  xmlSecSetExternalEntityLoader(nullptr);
  xmlSecIOCleanupCallbacks();
  xmlSecIORegisterCallbacks(netMatchRead, netOpenRead, netRead, netCloseRead);
  xmlSecIORegisterCallbacks(fileMatch, fileOpenRead, fileRead, fileCloseRead);
  xmlSecIORegisterCallbacks(secNodeMatch, secNodeOpen, secNodeRead, secNodeClose);
}

}  // namespace


extern "C" {

int qbxXmlLibInitialize(const char* codeset, const char* caList, const char* x509List, const char* signaturePrefix,
                        const char* encryptionPrefix, QbxXmlPasswordCallback passwordCallback) {
  if (g.count > 0) {
    g.count++;
    return 1;
  }
  const char* level = std::getenv("QBXXMLDEBUG");
  g.debugLevel = level ? std::atoi(level) : 0;
  _qbxXmlDOMInitialize();
  xml = sharedNs(reinterpret_cast<const char*>(XML_XML_NAMESPACE), "xml");
  xmlns = sharedNs(reinterpret_cast<const char*>(XML_XML_NAMESPACE), "xmlns");
  xmlns_unset = sharedNs("", nullptr);
  if (!_qbxXmlStringInitialize(codeset)) {
    // Reported instead of ending the process: the caller's start fails.
    logError(__LINE__, _qbxXmlStringLastError());
    freeShared();
    return 0;
  }
  _qbxXmlLibResetErrorFunction();
  xmlSetGenericErrorFunc(nullptr, dropGeneric);
  xmlCatalogSetDefaults(XML_CATA_ALLOW_NONE);
  xmlCleanupInputCallbacks();
  xmlCleanupOutputCallbacks();
  xmlRegisterInputCallbacks(netMatchRead, netOpenRead, netRead, netCloseRead);
  xmlRegisterInputCallbacks(fileMatch, fileOpenRead, fileRead, fileCloseRead);
  xmlRegisterOutputCallbacks(netMatchWrite, netOpenWrite, netWrite, netCloseWrite);
  xmlRegisterOutputCallbacks(fileMatchWrite, fileOpenWrite, fileWrite, fileClose);
  xsltInit();
  // A security layer that does not start (a key-store file missing) leaves
  // the rest of the library working; the xml classes then refuse security.
  if (_qbxXmlSecInitialize(_qbxXmlSecErrorsCallback, caList, x509List, signaturePrefix, encryptionPrefix,
                           passwordCallback))
    registerXmlSecIO();
  else if (g.debugLevel > 0)
    logError(__LINE__, "XML-SEC (ERROR): unable to initialize xmlsecurity library.\n");
  g.count = 1;
  return 1;
}

void qbxXmlLibTerminate(void) {
  if (g.count == 0 || --g.count > 0) return;
  if (qbxXmlSecIsDynamicCryptoLibLoaded()) _qbxXmlSecTerminate();
  xsltCleanupGlobals();
  xmlCleanupEncodingAliases();
  xmlCleanupInputCallbacks();
  xmlCleanupOutputCallbacks();
  _qbxXmlStringTerminate();
  freeShared();
  g.handler = nullptr;
  g.mapping = nullptr;
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xmlSetGenericErrorFunc(nullptr, nullptr);
  _qbxXmlDOMTerminate();
}

int _qbxXmlLibIsStarted(void) { return g.count > 0; }
int _qbxXmlLibGetDebugLevel(void) { return g.debugLevel; }

int qbxXmlLibSetNetworkReader(QbxXmlNetOpen open, QbxXmlNetRead read, QbxXmlNetClose close) {
  if (open && read && close) {
    g.readOpen = open;
    g.read = read;
    g.readClose = close;
  }
  return read != nullptr;
}

int qbxXmlLibSetNetworkWriter(QbxXmlNetOpen open, QbxXmlNetWrite write, QbxXmlNetClose close) {
  if (open && write && close) {
    g.writeOpen = open;
    g.write = write;
    g.writeClose = close;
  }
  return write != nullptr;
}

int _qbxXmlLibAllowNetwork(int allow) {
  int old = g.allowNetwork;
  g.allowNetwork = allow ? 1 : 0;
  return old;
}

int _qbxXmlLibClassifyURI(const char* uri) {
  if (!uri) return 0;
  if (strncasecmp(uri, "file:", 5) == 0) return 1;
  const char* sep = std::strstr(uri, "://");
  if (!sep) return 1;
  size_t n = static_cast<size_t>(sep - uri);
  if ((n == 4 && strncasecmp(uri, "http", 4) == 0) || (n == 5 && strncasecmp(uri, "https", 5) == 0)) return 2;
  return 0;
}

int _qbxXmlLibTakeSource(xmlParserInputBufferPtr buffer, QbxXmlSource* source) {
  *source = QbxXmlSource{nullptr, nullptr, nullptr};
  if (!buffer) return 0;
  if (buffer->readcallback && buffer->context) {
    // The taker scans what it decodes: the input's own scans of raw bytes go.
    xmlInputReadCallback read = buffer->readcallback;
    if (read == fileRead) read = fileReadUnscanned;
    if (read == netRead) read = netReadUnscanned;
    *source = QbxXmlSource{read, buffer->closecallback, buffer->context};
    buffer->readcallback = nullptr;
    buffer->closecallback = nullptr;
    buffer->context = nullptr;
  }
  xmlFreeParserInputBuffer(buffer);
  return source->read != nullptr;
}

int _qbxXmlLibSourceRead(void* source, char* buffer, int length) {
  auto* s = static_cast<QbxXmlSource*>(source);
  return s->context ? s->read(s->context, buffer, length) : -1;
}

int _qbxXmlLibSourceClose(void* source) {
  auto* s = static_cast<QbxXmlSource*>(source);
  void* context = s->context;
  s->context = nullptr;
  return context && s->close ? s->close(context) : 0;
}

void _qbxXmlLibReportAttributeRefusal(void) {
  g.scanRefused = true;
  if (g.handler) g.handler(g.handlerData, XML_ERR_FATAL, XML_ERR_USER_STOP, qbxXmlAttrScanMessage());
}

int _qbxXmlLibTakeAttributeRefusal(void) {
  bool refused = g.scanRefused;
  g.scanRefused = false;
  return refused ? 1 : 0;
}

void _qbxXmlLibReportParseRefusal(int code, const char* text) {
  g.refusalCode = code;
  g.refusalText = text;
  if (g.handler) g.handler(g.handlerData, XML_ERR_FATAL, code, text);
}

void _qbxXmlLibReportMemoryFailure(void) { g.memoryFailed = true; }

int _qbxXmlLibTakeMemoryFailure(void) {
  bool failed = g.memoryFailed;
  g.memoryFailed = false;
  return failed ? 1 : 0;
}

int _qbxXmlLibTakeParseRefusal(const char** text) {
  int code = g.refusalCode;
  if (text) *text = g.refusalText;
  g.refusalCode = 0;
  g.refusalText = nullptr;
  return code;
}

// A fatal error; an error of the parser or of namespace well-formedness (an
// unbound prefix, the xml namespace rebound). Not an entity referenced but
// not declared under an external subset that is not read (XML 1.0, 4.1:
// the declaration may be there; the parser keeps the reference and reads
// on, as the tree roads and xmllint read it), nor a report of the validity domain (an ID given twice, an xml:id that
// is no name: the parser raises them at error level and reads on, as it
// does without validation) nor a namespace name that libxml2's URI parser
// does not take (an IRI, a blank in a URN): a namespace name is compared as
// a string, never resolved.
int _qbxXmlLibReportEndsRead(int level, int code) {
  if (level == XML_ERR_FATAL) return 1;
  if (level != XML_ERR_ERROR) return 0;
  if (code >= XML_DTD_ATTRIBUTE_DEFAULT && code <= XML_DTD_DUP_TOKEN) return 0;
  return code != XML_WAR_UNDECLARED_ENTITY && code != XML_WAR_NS_URI && code != XML_WAR_NS_URI_RELATIVE && code != XML_WAR_NS_COLUMN;
}

int _qbxXmlLibReportEndsBody(int level, int code) {
  if (_qbxXmlLibReportEndsRead(level, code)) return 1;
  return code == XML_WAR_UNDECLARED_ENTITY && g.entityInAttribute ? 1 : 0;
}

void _qbxXmlLibSetErrorFunction(QbxXmlErrorHandler handler, void* userData) {
  g.handler = handler;
  g.handlerData = userData;
  xmlSetStructuredErrorFunc(nullptr, routeError);
}

void _qbxXmlLibResetErrorFunction(void) {
  g.handler = nullptr;
  g.handlerData = nullptr;
  xmlSetStructuredErrorFunc(nullptr, g.debugLevel ? debugError : dropError);
}

void _qbxXmlLibPushErrorFunction(void* context, xmlStructuredErrorFunc function) {
  xmlSetStructuredErrorFunc(context, function);
}

void _qbxXmlLibPopErrorFunction(void) {
  if (g.handler)
    xmlSetStructuredErrorFunc(nullptr, routeError);
  else
    xmlSetStructuredErrorFunc(nullptr, g.debugLevel ? debugError : dropError);
}

void _qbxXmlLibSetURIRecovery(QbxXmlURIMappingCallback mapping, void* userData) {
  g.mapping = mapping;
  g.mappingData = userData;
}

void _qbxXmlLibResetURIRecovery(void) {
  g.mapping = nullptr;
  g.mappingData = nullptr;
}

// ---- XML-security error capture

void _qbxXmlSecSetDOM(xmlNodePtr node) { g.currentNode = node; }

int _qbxXmlSecNodeInputMatch(const char* uri) { return mapped(uri) == nullptr; }

void* _qbxXmlSecNodeInputOpen(const char* uri) {
  if (mapped(uri) || !g.currentNode) return nullptr;
  auto* in = static_cast<NodeInput*>(std::calloc(1, sizeof(NodeInput)));
  if (!in) return nullptr;
  in->writer = qbxXmlWriterCreate();
  // UTF-8 whatever the document's encoding: a node alone has no declaration.
  const xmlChar* text = in->writer ? qbxXmlWriterWriteNode(in->writer, g.currentNode, "UTF-8") : nullptr;
  if (!text) {
    qbxXmlWriterRelease(&in->writer);
    std::free(in);
    return nullptr;
  }
  in->text = reinterpret_cast<const char*>(text);
  in->remaining = std::strlen(in->text);
  return in;
}

int _qbxXmlSecNodeInputRead(void* h, char* buffer, int len) {
  auto* in = static_cast<NodeInput*>(h);
  if (!in || !buffer || len < 0) return -1;
  if (in->remaining == 0) return 0;
  size_t n = static_cast<size_t>(len);
  if (in->remaining < n) {
    // The rest, with its terminator; the count is that of the text bytes.
    n = in->remaining;
    std::memcpy(buffer, in->text + in->position, n + 1);
  } else {
    std::memcpy(buffer, in->text + in->position, n);
  }
  in->position += n;
  in->remaining -= n;
  return static_cast<int>(n);
}

int _qbxXmlSecNodeInputClose(void* h) {
  auto* in = static_cast<NodeInput*>(h);
  if (!in) return -1;
  qbxXmlWriterRelease(&in->writer);
  std::free(in);
  return 0;
}

void _qbxXmlSecErrorsCallback(const char* file, int, const char* function, const char*, const char* errorSubject,
                              int reason, const char* message) {
  if (!g.secRecorded) {
    const char* text = "";
    for (std::size_t i = 0; i < 256; i++) {
      const char* m = xmlSecErrorsGetMsg(i);
      if (!m) break;
      if (xmlSecErrorsGetCode(i) == reason) {
        text = m;
        break;
      }
    }
    bool detail = message && std::strcmp(message, " ") != 0;
    _qbxXmlSecLibSetLastErrorMsg(text, detail ? message : nullptr);
    g.secRecorded = true;
  }
  if (g.debugLevel > 0) {
    char buf[2048];
    if (errorSubject)
      std::snprintf(buf, sizeof buf, "XML-SEC ERROR\n\tCode:%i\n\tMsg:%s\n\tFile:%s\n\tFunc:%s\n\tSubject:%s\n", reason,
                    message ? message : "", file ? file : "", function ? function : "", errorSubject);
    else
      std::snprintf(buf, sizeof buf, "XML-SEC ERROR\n\tCode:%i\n\tMsg:%s\n\tFile:%s\n\tFunc:%s\n", reason,
                    message ? message : "", file ? file : "", function ? function : "");
    logError(__LINE__, buf);
  }
}

void _qbxXmlSecLibResetErrorCallback(void) { g.secRecorded = false; }
const char* _qbxXmlSecLibGetLastErrorMsg(void) { return g.secMessage; }

void _qbxXmlSecLibSetLastErrorMsg(const char* text, const char* detail) {
  if (!text) text = "";
  size_t n = std::strlen(text);
  if (n > 1023) n = 1023;
  std::memcpy(g.secMessage, text, n);
  g.secMessage[n] = '\0';
  if (n <= 1018 && detail) {
    size_t room = 1023 - n - 3;
    size_t d = std::strlen(detail);
    if (d > room) d = room;
    std::memcpy(g.secMessage + n, " : ", 3);
    std::memcpy(g.secMessage + n + 3, detail, d);
    g.secMessage[n + 3 + d] = '\0';
  }
}

const char* qbxxml_version(void) { return "qbxxml 1.0 (libxml2 " LIBXML_DOTTED_VERSION ", " __DATE__ ")"; }
const char* qbxxml_copyright(void) { return "qbx XML library over libxml2, libxslt and xmlsec1."; }

// ---- Document layer start and last error

void _qbxXmlDOMInitialize(void) { xmlInitParser(); }
void _qbxXmlDOMTerminate(void) { xmlCleanupParser(); }

int qbxXmlGetLastErrorLine(void) {
  xmlErrorPtr e = xmlGetLastError();
  return e ? e->line : 0;
}
int qbxXmlGetLastErrorCol(void) {
  xmlErrorPtr e = xmlGetLastError();
  return e ? e->int2 : 0;
}
const char* qbxXmlGetLastErrorFile(void) {
  xmlErrorPtr e = xmlGetLastError();
  return e ? e->file : nullptr;
}
void qbxXmlResetLastError(void) { xmlResetLastError(); }

}  // extern "C"
