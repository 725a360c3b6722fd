// HTTP helpers: shared texts of the HTTP layer and its small static
// functions (dates, quoting, header parameters, media types, Digest hashes,
// temporary names, byte-order marks).
//
// Design. Header parameters are read by one scanner (findParameter) that
// walks a value as the header grammar builds it: words, name=token and
// name="quoted string" items separated by ";", "," and blanks. A name
// matches only a whole parameter name, so looking for "name" never lands
// inside "filename", and a quote that belongs to another parameter is never
// taken for the value asked for. Temporary files are made inside one private
// folder per process, each name reserved by an exclusive creation that does
// not follow links.
#include "http/HTTPHelper.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>

#include "MD5.h"
#include "NWXUtils.h"
#include "impl/Qbx_Security.h"

namespace transport {

#define NWX_HTTP_TEXT(name, value) const char HTTPHelper::name[] = value;
NWX_HTTP_TEXT(CRLF, "\r\n")
NWX_HTTP_TEXT(HTTP10, "HTTP/1.0")
NWX_HTTP_TEXT(HTTP11, "HTTP/1.1")
NWX_HTTP_TEXT(HTTP20, "HTTP/2.0")
NWX_HTTP_TEXT(GET, "GET")
NWX_HTTP_TEXT(POST, "POST")
NWX_HTTP_TEXT(HEAD, "HEAD")
NWX_HTTP_TEXT(PUT, "PUT")
NWX_HTTP_TEXT(LINK, "LINK")
NWX_HTTP_TEXT(UNLINK, "UNLINK")
NWX_HTTP_TEXT(_DELETE, "DELETE")
NWX_HTTP_TEXT(OPTIONS, "OPTIONS")
NWX_HTTP_TEXT(TRACE, "TRACE")
NWX_HTTP_TEXT(PATCH, "PATCH")
NWX_HTTP_TEXT(CONNECT, "CONNECT")
NWX_HTTP_TEXT(HOST, "Host")
NWX_HTTP_TEXT(DATE, "Date")
NWX_HTTP_TEXT(CONNECTION, "Connection")
NWX_HTTP_TEXT(KEEPALIVE, "keep-alive")
NWX_HTTP_TEXT(MYCLOSE, "close")
NWX_HTTP_TEXT(CONTENTTYPE, "Content-Type")
NWX_HTTP_TEXT(CONTENTLENGTH, "Content-Length")
NWX_HTTP_TEXT(CONTENTENCODING, "Content-Encoding")
NWX_HTTP_TEXT(CONTENTTRANSFERENCODING, "Content-Transfer-Encoding")
NWX_HTTP_TEXT(CONTENTDISPOSITION, "Content-Disposition")
NWX_HTTP_TEXT(CONTENTID, "Content-ID")
NWX_HTTP_TEXT(TRANSFERENCODING, "Transfer-Encoding")
NWX_HTTP_TEXT(CHUNKED, "chunked")
NWX_HTTP_TEXT(ACCEPT, "Accept")
NWX_HTTP_TEXT(ACCEPTENCODING, "Accept-Encoding")
NWX_HTTP_TEXT(VARY, "Vary")
NWX_HTTP_TEXT(USERAGENT, "User-Agent")
NWX_HTTP_TEXT(VEXMOORAGENT, "NWX Agent (Build qbxtransport 1.0)")
NWX_HTTP_TEXT(LOCATION, "Location")
NWX_HTTP_TEXT(PRAGMA, "Pragma")
NWX_HTTP_TEXT(NOCACHE, "no-cache")
NWX_HTTP_TEXT(SOAPACTION, "SOAPAction")
NWX_HTTP_TEXT(WWWAUTHENTICATE, "WWW-Authenticate")
NWX_HTTP_TEXT(PROXYAUTHENTICATE, "Proxy-Authenticate")
NWX_HTTP_TEXT(AUTHENTICATION, "Authorization")
NWX_HTTP_TEXT(PROXYAUTHORIZATION, "Proxy-Authorization")
NWX_HTTP_TEXT(COOKIE, "Cookie")
NWX_HTTP_TEXT(SET_COOKIE, "Set-Cookie")
NWX_HTTP_TEXT(COOKIE_PATH, "Path")
NWX_HTTP_TEXT(COOKIE_SESSIONID, "VSESSIONID")
NWX_HTTP_TEXT(CHARSET, "charset")
NWX_HTTP_TEXT(TYPE, "type")
NWX_HTTP_TEXT(START_INFO, "start-info")
NWX_HTTP_TEXT(FORMDATA, "form-data")
NWX_HTTP_TEXT(ALTERNATIVE, "alternative")
NWX_HTTP_TEXT(RELATED, "related")
NWX_HTTP_TEXT(MIXED, "mixed")
NWX_HTTP_TEXT(MULTIPART_RELATED, "multipart/related")
NWX_HTTP_TEXT(APPLICATION_JSON, "application/json")
NWX_HTTP_TEXT(APPLICATIONXML, "application/xml")
NWX_HTTP_TEXT(APPLICATION_XHTML, "application/xhtml+xml")
NWX_HTTP_TEXT(APPLICATION_SOAP_XML, "application/soap+xml")
NWX_HTTP_TEXT(APPLICATION_XOP_PLUS_XML, "application/xop+xml")
NWX_HTTP_TEXT(APPLICATION_OCTET_STREAM, "application/octet-stream")
NWX_HTTP_TEXT(APPLICATION_X_WWW_FORM_URLENCODED, "application/x-www-form-urlencoded")
NWX_HTTP_TEXT(TEXTPLAIN, "text/plain")
NWX_HTTP_TEXT(TEXTXML, "text/xml")
NWX_HTTP_TEXT(TEXT_HTML, "text/html")
NWX_HTTP_TEXT(TEXT_ANY, "text/*")
NWX_HTTP_TEXT(TEXT_PLUS_HTML, "text/+html")
NWX_HTTP_TEXT(ANY_ANY, "*/*")
NWX_HTTP_TEXT(ANY_XML, "*/xml")
NWX_HTTP_TEXT(ANY_PLUS_XML, "*/+xml")
#undef NWX_HTTP_TEXT

namespace {

// The result buffer of GetQuoteString and GetHeaderRValue: one per function,
// overwritten by each call, freed at exit.
VxmBuffer<char>& quoteBuffer() {
  static VxmBuffer<char> buffer(256);
  return buffer;
}
VxmBuffer<char>& rvalueBuffer() {
  static VxmBuffer<char> buffer(256);
  return buffer;
}

const char* setText(VxmBuffer<char>& b, const char* a, size_t an, const char* c, size_t cn, const char* d, size_t dn) {
  b.length = 0;
  if (!b.append(a, static_cast<uint32_t>(an)) || !b.append(c, static_cast<uint32_t>(cn)) ||
      !b.append(d, static_cast<uint32_t>(dn)) || !b.append("", 1))
    return nullptr;
  b.length--;
  return b.data;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool endsToken(char c) { return c == '\0' || c == ';' || c == ',' || isBlank(c); }

// Scans a quoted string starting at its opening quote. The content (with \"
// and \\ taken as the character they escape; any other backslash stays, so
// Windows paths survive) goes to out when out is given. Answers the position
// after the closing quote, or null when the string is not closed.
const char* scanQuoted(const char* p, VxmBuffer<char>* out) {
  if (out) out->length = 0;
  for (p++; *p; p++) {
    if (*p == '"') return p + 1;
    if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) p++;
    if (out && !out->append(p, 1)) return nullptr;
  }
  return nullptr;
}

// Finds the parameter named name (nameLength bytes, compared without regard
// to case) in a header value and copies its value to out. With quotedOnly a
// token value does not count. out is untouched when the answer is false.
bool findParameter(const char* text, const char* name, size_t nameLength, bool quotedOnly, VxmBuffer<char>& out) {
  if (!text || !name || nameLength == 0) return false;
  const char* p = text;
  while (*p) {
    while (*p && (*p == ';' || *p == ',' || isBlank(*p))) p++;
    if (!*p) break;
    if (*p == '"') {  // a stray quoted string: skipped whole
      p = scanQuoted(p, nullptr);
      if (!p) return false;
      continue;
    }
    const char* start = p;
    while (*p && *p != '=' && *p != '"' && !endsToken(*p)) p++;
    size_t length = static_cast<size_t>(p - start);
    const char* q = p;
    while (isBlank(*q)) q++;
    if (*q != '=') continue;  // a bare word (a scheme, a media type)
    q++;
    while (isBlank(*q)) q++;
    bool match = length == nameLength && strncasecmp(start, name, nameLength) == 0;
    if (*q == '"') {
      if (match) {
        VxmBuffer<char> value(64);
        if (!scanQuoted(q, &value)) return false;
        out.length = 0;
        return out.append(value.data, value.length);
      }
      p = scanQuoted(q, nullptr);
      if (!p) return false;
      continue;
    }
    const char* end = q;
    while (!endsToken(*end)) end++;
    if (match) {
      if (quotedOnly) return false;
      out.length = 0;
      return out.append(q, static_cast<uint32_t>(end - q));
    }
    p = end;
  }
  return false;
}

// The name of an argument that carries its "=" ("realm=").
size_t nameLengthOf(const char* name) {
  size_t n = std::strlen(name);
  while (n > 0 && (name[n - 1] == '=' || isBlank(name[n - 1]))) n--;
  return n;
}

char* trimInPlace(char* s) {
  while (isBlank(*s)) s++;
  char* e = s + std::strlen(s);
  while (e > s && isBlank(e[-1])) e--;
  *e = '\0';
  return s;
}

void toHex(const unsigned char digest[16], char* out) {
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < 16; i++) {
    out[2 * i] = digits[digest[i] >> 4];
    out[2 * i + 1] = digits[digest[i] & 15];
  }
}

void md5Add(MD5Context* c, const void* data, size_t n) { MD5Update(c, data, static_cast<unsigned>(n)); }
void md5AddText(MD5Context* c, const char* text) {
  if (text) md5Add(c, text, std::strlen(text));
}
void md5AddBuffer(MD5Context* c, const VxmBuffer<char>& b) { md5Add(c, b.data, b.length); }

// The private temporary folder of this process. Made again when it has gone
// (or was replaced by something that is not our own 0700 folder). The
// program's thread and a listener's thread both make and read it, under
// privateDirLock; only the program's thread reads TMPDIR (the environment
// is the program's), and the other makes the folder under the base the
// program's thread read last.
char g_privateDir[4096];
char g_privateBase[4096];
char g_tmpName[8192];
pid_t g_privateDirOwner = 0;

std::mutex& privateDirLock() {
  static auto* m = new std::mutex;  // outlives every static object
  return *m;
}

// The files of received parts not yet removed nor taken over, with the
// process that stored them.
struct ReceivedFiles {
  std::mutex lock;
  std::set<std::string> paths;
  pid_t owner = 0;
};
ReceivedFiles& receivedFiles() {
  static ReceivedFiles* files = new ReceivedFiles;  // outlives every static object
  return *files;
}

// The folder goes with the process that made it, after the received files
// still listed, when nothing else is left in it (rmdir removes only an empty
// folder; a child that exits keeps it, and the files the program took over).
struct PrivateDirRemoval {
  ~PrivateDirRemoval() {
    ReceivedFiles& r = receivedFiles();
    {
      std::lock_guard<std::mutex> hold(r.lock);
      if (r.owner == getpid())
        for (const std::string& path : r.paths) unlink(path.c_str());
      r.paths.clear();
    }
    std::lock_guard<std::mutex> hold(privateDirLock());
    if (g_privateDir[0] && g_privateDirOwner == getpid()) rmdir(g_privateDir);
  }
} g_privateDirRemoval;

bool privateDirUsable() {
  if (!g_privateDir[0]) return false;
  struct stat st {};
  return lstat(g_privateDir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 0777) == 0700;
}

// The folder's path, made if need be ("" when it cannot be made). Only the
// program's thread passes readEnvironment.
std::string privateDir(bool readEnvironment = true) {
  std::lock_guard<std::mutex> hold(privateDirLock());
  if (privateDirUsable()) return g_privateDir;
  if (readEnvironment)
    NWXUtils_GetTempPath(g_privateBase, sizeof g_privateBase);
  else if (!g_privateBase[0])
    std::snprintf(g_privateBase, sizeof g_privateBase, "/tmp/");
  int n = std::snprintf(g_privateDir, sizeof g_privateDir, "%sqbxnwx-XXXXXX", g_privateBase);
  if (n < 0 || static_cast<size_t>(n) >= sizeof g_privateDir || !mkdtemp(g_privateDir)) {
    g_privateDir[0] = '\0';
    return std::string();
  }
  g_privateDirOwner = getpid();
  return g_privateDir;
}

// Reserves g_tmpName by creating it: exclusive, no link followed, 0600.
// 1 made, 0 name taken, -1 another failure.
int reserve() {
  int fd = open(g_tmpName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    close(fd);
    return 1;
  }
  return errno == EEXIST ? 0 : -1;
}

}  // namespace

const char* HTTPHelper::GetCurrentDate() { return NWXUtils_DateToRFC822(std::time(nullptr)); }

const char* HTTPHelper::GetQuoteString(const char* text) {
  return setText(quoteBuffer(), "\"", 1, text ? text : "", text ? std::strlen(text) : 0, "\"", 1);
}

const char* HTTPHelper::GetHeaderRValue(const char* text) {
  if (!text) return nullptr;
  const char* eq = std::strchr(text, '=');
  if (!eq) return nullptr;
  const char* v = eq + 1;
  for (char quote : {'"', '\''}) {
    const char* open = std::strchr(v, quote);
    if (!open) continue;
    const char* close = std::strchr(open + 1, quote);
    if (!close) return nullptr;
    return setText(rvalueBuffer(), open + 1, static_cast<size_t>(close - open - 1), "", 0, "", 0);
  }
  return setText(rvalueBuffer(), v, std::strlen(v), "", 0, "", 0);
}

bool HTTPHelper::ExtractQuotedValue(const char* text, const char* name, VxmBuffer<char>& out) {
  return name && findParameter(text, name, nameLengthOf(name), true, out);
}

bool HTTPHelper::ExtractValue(const char* text, const char* name, VxmBuffer<char>& out) {
  return name && findParameter(text, name, nameLengthOf(name), false, out);
}

bool HTTPHelper::ExtractUnQuotedValue(const char* text, const char* name, VxmBuffer<char>& out) {
  return name && findParameter(text, name, nameLengthOf(name), false, out);
}

bool HTTPHelper::MatchMediaType(const char* e, const char* p) {
  if (!e || !p) return false;
  if (p[0] == '*') {
    if (p[1] == '\0' || std::strncmp(p, "*/*", 3) == 0) return true;
    const char* slash = std::strchr(e, '/');
    if (!slash) return false;
    const char* s = slash + 1;
    if (std::strcmp(s, "*") == 0) return true;
    if (p[1] != '\0' && strcasecmp(s, p + 2) == 0) return true;
    if (p[1] != '\0' && p[2] == '+') {
      const char* x = p + 3;
      size_t xn = std::strlen(x);
      for (const char* seg = s;;) {
        const char* plus = std::strchr(seg, '+');
        size_t n = plus ? static_cast<size_t>(plus - seg) : std::strlen(seg);
        if (n == xn && strncasecmp(seg, x, n) == 0) return true;
        if (!plus) break;
        seg = plus + 1;
      }
    }
    return false;
  }
  if (strcasecmp(e, p) == 0) return true;
  const char* star = std::strstr(p, "/*");
  const char* slash = std::strchr(e, '/');
  if (star && slash) {
    size_t n = static_cast<size_t>(star - p);
    return static_cast<size_t>(slash - e) == n && strncasecmp(e, p, n) == 0;
  }
  return false;
}

char* HTTPHelper::CheckHeader(VxmBuffer<char>& list, const char* pattern, const char* parameter) {
  if (!list.data || !pattern) return nullptr;
  char* state = nullptr;
  for (char* entry = strtok_r(list.data, ",", &state); entry; entry = strtok_r(nullptr, ",", &state)) {
    char* params = std::strchr(entry, ';');
    if (params) *params++ = '\0';
    entry = trimInPlace(entry);
    if (!MatchMediaType(entry, pattern)) continue;
    if (!parameter) return entry;
    if (!params) return nullptr;
    char* pieceState = nullptr;
    for (char* piece = strtok_r(trimInPlace(params), ";", &pieceState); piece;
         piece = strtok_r(nullptr, ";", &pieceState)) {
      piece = trimInPlace(piece);
      const char* eq = std::strchr(piece, '=');
      size_t n = eq ? static_cast<size_t>(eq - piece) : std::strlen(piece);
      while (n > 0 && isBlank(piece[n - 1])) n--;
      if (n == std::strlen(parameter) && strncasecmp(piece, parameter, n) == 0) return piece;
    }
    return nullptr;
  }
  return nullptr;
}

bool HTTPHelper::CalcDigestHA1(const VxmBuffer<char>& algorithm, const char* user, const VxmBuffer<char>& realm,
                               const VxmBuffer<char>& password, const VxmBuffer<char>& nonce, const char* cnonce,
                               char* out) {
  unsigned char h[16];
  MD5Context c;
  MD5Init(&c);
  md5AddText(&c, user);
  md5Add(&c, ":", 1);
  md5AddBuffer(&c, realm);
  md5Add(&c, ":", 1);
  md5AddBuffer(&c, password);
  MD5Final(h, &c);
  if (algorithm.length >= 8 && strncasecmp(algorithm.data, "MD5-sess", 8) == 0) {
    MD5Init(&c);
    md5Add(&c, h, 16);
    md5Add(&c, ":", 1);
    md5AddBuffer(&c, nonce);
    md5Add(&c, ":", 1);
    md5AddText(&c, cnonce);
    MD5Final(h, &c);
  }
  toHex(h, out);
  return true;
}

bool HTTPHelper::CalcDigestResponse(char* ha1Text, const VxmBuffer<char>& nonce, const char* nonceCount,
                                    const char* cnonce, const VxmBuffer<char>& qop, const char* method,
                                    const VxmBuffer<char>& digestUri, char* out) {
  unsigned char h[16];
  char ha2[32];
  MD5Context c;
  MD5Init(&c);
  md5AddText(&c, method);
  md5Add(&c, ":", 1);
  md5AddBuffer(&c, digestUri);
  MD5Final(h, &c);
  toHex(h, ha2);
  MD5Init(&c);
  md5Add(&c, ha1Text, 32);
  md5Add(&c, ":", 1);
  md5AddBuffer(&c, nonce);
  md5Add(&c, ":", 1);
  if (qop.length > 0) {
    md5AddText(&c, nonceCount);
    md5Add(&c, ":", 1);
    md5AddText(&c, cnonce);
    md5Add(&c, ":", 1);
    md5AddBuffer(&c, qop);
    md5Add(&c, ":", 1);
  }
  md5Add(&c, ha2, 32);
  MD5Final(h, &c);
  toHex(h, out);
  return true;
}

const char* HTTPHelper::GetPrivateTemporaryDirectory() {
  // The program's own copy: another thread may make the folder again
  // meanwhile.
  static char copy[sizeof g_privateDir];
  std::snprintf(copy, sizeof copy, "%s", privateDir().c_str());
  return copy;
}

std::string HTTPHelper::GetPrivateTemporaryDirectoryBeside() { return privateDir(false); }

void HTTPHelper::ReadTemporaryBase() {
  std::lock_guard<std::mutex> hold(privateDirLock());
  NWXUtils_GetTempPath(g_privateBase, sizeof g_privateBase);
}

void HTTPHelper::RegisterReceivedFile(const char* path) {
  if (!path || !*path) return;
  ReceivedFiles& r = receivedFiles();
  std::lock_guard<std::mutex> hold(r.lock);
  if (r.owner != getpid()) {
    r.paths.clear();  // a child's list starts empty
    r.owner = getpid();
  }
  r.paths.insert(path);
}

void HTTPHelper::ForgetReceivedFile(const char* path) {
  if (!path) return;
  ReceivedFiles& r = receivedFiles();
  std::lock_guard<std::mutex> hold(r.lock);
  r.paths.erase(path);
}

const char* HTTPHelper::GetTemporaryUniqueFilename(const VxmBuffer<char>& name) {
  if (name.length == 0 || !name.data) return nullptr;
  const char* begin = name.data;
  const char* end = name.data + name.length;
  for (const char* p = end; p > name.data; p--) {
    if (p[-1] == '\\' || p[-1] == '/') {
      begin = p;
      break;
    }
  }
  // Names longer than the working copy, empty base names and names holding
  // a zero byte are refused rather than cut.
  char base[4096];
  size_t n = static_cast<size_t>(end - begin);
  if (n == 0 || n >= sizeof base || std::memchr(begin, '\0', n)) return nullptr;
  std::memcpy(base, begin, n);
  base[n] = '\0';
  char* dot = std::strrchr(base, '.');
  const char* extension = nullptr;
  if (dot) {
    *dot = '\0';
    extension = dot + 1;
  }
  std::string folder = privateDir();
  if (folder.empty()) return nullptr;
  const char* dir = folder.c_str();
  for (int i = 0; i < 100000; i++) {
    int w;
    if (i == 0)
      w = extension ? std::snprintf(g_tmpName, sizeof g_tmpName, "%s/%s.%s", dir, base, extension)
                    : std::snprintf(g_tmpName, sizeof g_tmpName, "%s/%s", dir, base);
    else
      w = extension ? std::snprintf(g_tmpName, sizeof g_tmpName, "%s/%s_%d.%s", dir, base, i, extension)
                    : std::snprintf(g_tmpName, sizeof g_tmpName, "%s/%s_%d", dir, base, i);
    if (w < 0 || static_cast<size_t>(w) >= sizeof g_tmpName) return nullptr;
    int r = reserve();
    if (r == 1) return g_tmpName;
    if (r < 0) return nullptr;
  }
  return nullptr;
}

const char* HTTPHelper::GetTemporaryUUIDFilename() {
  std::string folder = privateDir();
  const char* dir = folder.c_str();
  g_tmpName[0] = '\0';
  if (folder.empty()) return g_tmpName;
  for (int tries = 0; tries < 8; tries++) {
    char uuid[64];
    if (!Qbx_GenerateUUID(uuid, nullptr)) break;
    std::snprintf(g_tmpName, sizeof g_tmpName, "%s/%s", dir, uuid);
    if (reserve() != 0) break;
  }
  return g_tmpName;
}

bool HTTPHelper::MayBodyHaveBOMBasedOnContentType(const char* contentType) {
  return contentType && std::strstr(contentType, APPLICATION_JSON) != nullptr;
}

const char* HTTPHelper::GetBodyDefaultCharsetBasedOnContentType(const char* contentType) {
  return MayBodyHaveBOMBasedOnContentType(contentType) ? "UTF-8" : nullptr;
}

bool HTTPHelper::SkipUTF8BOM(const char* contentType, const unsigned char** data, int* length) {
  if (!data || !*data || !length || *length <= 3 || !MayBodyHaveBOMBasedOnContentType(contentType)) return false;
  const unsigned char* d = *data;
  if (d[0] != 0xEF || d[1] != 0xBB || d[2] != 0xBF) return false;
  *data += 3;
  *length -= 3;
  return true;
}

}  // namespace transport
