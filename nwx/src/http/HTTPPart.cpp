// Message parts, part containers and the part factory.
//
// Design. Parts are reference counted (RefCounter): a factory hands the part
// over with the caller's reference, a container takes one more. A part joins
// at most one container in its life, so a part released by one container can
// never reach a second one and be released twice. File parts never delete
// their file themselves: the owner of a received request does.
#include "http/HTTPPart.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "TransportLib.h"
#include "http/HTTPHelper.h"

namespace transport {

unsigned BodyLimits::maximumParts = 100;
// This is 64 * 1024 * 1024 = 67108864 bytes. HTTPPart::readAll accepts a body of exactly this
// length and refuses one byte more.
uint64_t BodyLimits::maximumBodyLength = 64ull * 1024 * 1024;

// A refusal comes before the reference is taken, so a part that already has a container keeps its
// count unchanged.
bool Part::attach(PartContainer* owner) {
  if (container) return false;
  RefCounterTake(this);
  container = owner;
  return true;
}

// ---------------------------------------------------------------- HTTPPart

HTTPPart::HTTPPart() : header(PART_MODE), charset(256) {}

HTTPPart::HTTPPart(const HTTPHeader& received) : header(received), charset(256) {}

// A missing header counts as 7bit, the default of RFC 2045. An unknown value such as
// "quoted-printable" gives 0, so callers can tell it from the default. The whole value is
// compared, ignoring case.
int HTTPPart::ParseEncodingType(const HTTPHeader& h) {
  bool found;
  const char* v = h.getHeader(HTTPHelper::CONTENTTRANSFERENCODING, found);
  // RFC 2045's "7bit" and "8bit" are read like the "7bits" and "8bits" that
  // the creators write.
  if (!found || !v || strcasecmp(v, "7bits") == 0 || strcasecmp(v, "7bit") == 0) return 1;
  if (strcasecmp(v, "8bits") == 0 || strcasecmp(v, "8bit") == 0) return 2;
  if (strcasecmp(v, "base64") == 0) return 3;
  if (strcasecmp(v, "binary") == 0) return 4;
  return 0;
}

void HTTPPart::setDefaultString(const char* cs) {
  header.setContentType(HTTPHelper::TEXTPLAIN, cs);
  header.setHeader(HTTPHelper::CONTENTTRANSFERENCODING, "8bits", nullptr);
}

void HTTPPart::setDefaultDomDocument(const char* cs) {
  header.setContentType(HTTPHelper::TEXTXML, cs);
  header.setHeader(HTTPHelper::CONTENTTRANSFERENCODING, "8bits", nullptr);
}

// Like the other setDefault methods, this only labels the part: no data is encoded here.
void HTTPPart::setDefaultBase64() {
  header.setContentType(HTTPHelper::APPLICATION_OCTET_STREAM, nullptr);
  header.setHeader(HTTPHelper::CONTENTTRANSFERENCODING, "base64", nullptr);
}

void HTTPPart::setDefaultBinary() {
  header.setContentType(HTTPHelper::APPLICATION_OCTET_STREAM, nullptr);
  header.setHeader(HTTPHelper::CONTENTTRANSFERENCODING, "binary", nullptr);
}

// A null contentType falls back to the octet-stream type, and a null filename leaves the
// disposition header unset.
void HTTPPart::setDefaultAttachment(const char* contentType, const char* filename) {
  header.setContentType(contentType ? contentType : HTTPHelper::APPLICATION_OCTET_STREAM, nullptr);
  header.setHeader(HTTPHelper::CONTENTTRANSFERENCODING, "binary", nullptr);
  if (filename) header.setContentDisposition("attachment", nullptr, filename);
}

// The terminating zero is stored and counted: "UTF-8" leaves charset.length at 6, and a null name
// leaves an empty string of length 1.
void HTTPPart::setDataCharset(const char* name) {
  charset.length = 0;
  if (name) charset.append(name, static_cast<uint32_t>(std::strlen(name)));
  charset.append("", 1);
}

// The transfer encoding is refused whatever its letter case, so here it changes only through the
// setDefault methods. A false return leaves the header untouched.
bool HTTPPart::setHeader(const char* name, const char* value) {
  if (!name || !value || strcasecmp(name, HTTPHelper::CONTENTTRANSFERENCODING) == 0) return false;
  if (!HTTPHeader::IsValidField(name, value, nullptr)) return false;
  header.setHeader(name, value, nullptr);
  return true;
}

const char* HTTPPart::getHeader(const char* name) const {
  bool found;
  return header.getHeader(name, found);
}

bool HTTPPart::hasXmlContentType() {
  return header.contains(HTTPHelper::CONTENTTYPE, HTTPHelper::ANY_PLUS_XML, nullptr) != nullptr;
}

// The caller owns the returned buffer. An empty body gives an empty buffer, while null means that
// the part could not be opened, a read failed or the bound was passed. A body of 600 bytes
// typically arrives as 256, 256 and 88 bytes, then the 0 that ends the loop.
VxmBuffer<unsigned char>* HTTPPart::readAll() {
  // A part that is already open also ends here, and it is not closed, because the open stream
  // belongs to another user.
  if (!openForRead()) return nullptr;
  auto* out = new VxmBuffer<unsigned char>(256);
  unsigned char window[256];
  for (;;) {
    int n = read(window, sizeof window);
    if (n == 0) break;
    // A failed read or a body over the bound is no body at all.
    if (n < 0 || out->length + static_cast<uint64_t>(n) > BodyLimits::maximumBodyLength ||
        !out->append(window, static_cast<uint32_t>(n))) {
      close();
      delete out;
      return nullptr;
    }
  }
  close();
  return out;
}

// ---------------------------------------------------------------- file parts

HTTPFilePart::HTTPFilePart(const char* p) : path(strdup(p)) {}

HTTPFilePart::HTTPFilePart(const HTTPHeader& h, const char* p) : HTTPPart(h), path(strdup(p)) {}

// The constructor duplicates the path with strdup, which needs a non-null string, so a null path
// gives no part at all.
HTTPFilePart* HTTPFilePart::Build(const char* p) { return p ? new HTTPFilePart(p) : nullptr; }

HTTPFilePart* HTTPFilePart::Parse(const HTTPHeader& h, const char* p) { return p ? new HTTPFilePart(h, p) : nullptr; }

// Only a file marked as received and not kept is deleted with its part. A file the program named
// itself stays on disk.
HTTPFilePart::~HTTPFilePart() {
  close();
  if (received && !kept) removeFile();
  std::free(path);
}

// One stream serves both directions, so a part open for writing must be closed before it can be
// read.
bool HTTPFilePart::openForRead() {
  if (file) return false;
  file = std::fopen(path, "rb");
  return file != nullptr;
}

bool HTTPFilePart::openForWrite() {
  if (file) return false;
  // Received bodies are written here: a link planted at the path is not
  // followed, and a new file is readable by this user only.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  file = fdopen(fd, "wb");
  // fdopen takes over the descriptor only when it succeeds, so a failure has to close it here. The
  // :: selects the system call instead of this class's close.
  if (!file) ::close(fd);
  return file != nullptr;
}

// Returns 0 at the end of the file and -1 on error. Bytes read just before an error are not
// reported.
int HTTPFilePart::read(unsigned char* buffer, unsigned size) {
  if (!file) return -1;
  size_t n = std::fread(buffer, 1, size, file);
  return std::ferror(file) ? -1 : static_cast<int>(n);
}

int HTTPFilePart::write(const unsigned char* data, unsigned size) {
  if (!file) return -1;
  size_t n = std::fwrite(data, 1, size, file);
  return std::ferror(file) ? -1 : static_cast<int>(n);
}

void HTTPFilePart::close() {
  if (file) std::fclose(file);
  file = nullptr;
}

// The result points into path, so it is valid only until renameFile replaces the path or the part
// is destroyed.
const char* HTTPFilePart::getFilename(bool fullPath) const {
  if (fullPath) return path;
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

int HTTPFilePart::removeFile() {
  // Clearing received after the file is forgotten keeps the destructor from unlinking the same
  // path a second time.
  if (received) HTTPHelper::ForgetReceivedFile(path);
  received = false;
  return unlink(path);
}

// A null target keeps the file where it is. Either way kept becomes true, which stops the
// destructor and RemoveReceivedPartFiles from deleting it.
int HTTPFilePart::renameFile(const char* to) {
  if (!to) {
    kept = true;
    HTTPHelper::ForgetReceivedFile(path);
    return 0;
  }
  int r = std::rename(path, to);
  // When the rename fails, for example across file systems, the path and the received state stay
  // as they were, so the file is still cleaned up with the part.
  if (r != 0) return r;
  // The file was registered under its old path, so it must be forgotten before that string is
  // freed and replaced.
  HTTPHelper::ForgetReceivedFile(path);
  std::free(path);
  path = strdup(to);
  kept = true;
  return 0;
}

void HTTPFilePart::markReceived() {
  received = true;
  HTTPHelper::RegisterReceivedFile(path);
}

// ---------------------------------------------------------------- memory parts

HTTPMemPart* HTTPMemPart::Build(const unsigned char* bytes, unsigned size) {
  auto* p = new HTTPMemPart();
  if (size) p->data.append(bytes, size);
  return p;
}

HTTPMemPart* HTTPMemPart::Build() { return new HTTPMemPart(); }

HTTPMemPart* HTTPMemPart::Parse(const HTTPHeader& h) { return new HTTPMemPart(h); }

bool HTTPMemPart::openForRead() {
  // A position of -1 means closed. Any other value is the read offset and also blocks a second
  // open.
  if (position != -1) return false;
  position = 0;
  return true;
}

bool HTTPMemPart::openForWrite() { return openForRead(); }

// With 10 bytes held and a size of 8, successive calls return 8, 2 and then 0. The offset never
// passes data.length, so the subtraction cannot wrap.
int HTTPMemPart::read(unsigned char* buffer, unsigned size) {
  if (position < 0) return -1;
  unsigned left = data.length - static_cast<unsigned>(position);
  unsigned n = size < left ? size : left;
  if (n) std::memcpy(buffer, data.data + position, n);
  position += static_cast<int>(n);
  return static_cast<int>(n);
}

int HTTPMemPart::write(const unsigned char* bytes, unsigned size) {
  // Keeps the total within INT32_MAX, because position and the return value are ints. With 100
  // bytes held, the largest size accepted is 2147483547.
  if (position < 0 || size > static_cast<unsigned>(INT32_MAX) - data.length) return -1;
  if (!data.append(bytes, size)) return -1;
  position = static_cast<int>(data.length);
  return static_cast<int>(size);
}

// ---------------------------------------------------------------- streamed parts

HTTPStreamedPart* HTTPStreamedPart::Build(void* user, ReadCallback r, CloseCallback c, ReleaseCallback rel) {
  auto* p = new HTTPStreamedPart();
  p->userData = user;
  p->readCallback = r;
  p->closeCallback = c;
  p->releaseCallback = rel;
  return p;
}

// The receiving counterpart of Build: it sets a write callback where Build sets a read callback. A
// call in a direction without a callback returns -1.
HTTPStreamedPart* HTTPStreamedPart::Parse(void* user, WriteCallback w, CloseCallback c, ReleaseCallback rel) {
  auto* p = new HTTPStreamedPart();
  p->userData = user;
  p->writeCallback = w;
  p->closeCallback = c;
  p->releaseCallback = rel;
  return p;
}

// The release callback belongs to the life of the part, not to a transfer: it runs once, when the
// part is destroyed, whereas close may run after each use.
HTTPStreamedPart::~HTTPStreamedPart() {
  if (releaseCallback) releaseCallback(userData);
}

int HTTPStreamedPart::read(unsigned char* buffer, unsigned size) {
  return readCallback ? readCallback(userData, buffer, size) : -1;
}

int HTTPStreamedPart::write(const unsigned char* bytes, unsigned size) {
  return writeCallback ? writeCallback(userData, bytes, size) : -1;
}

void HTTPStreamedPart::close() {
  if (userData && closeCallback) closeCallback(userData);
}

// ---------------------------------------------------------------- containers

PartContainer::PartContainer() : parts(static_cast<Part**>(std::calloc(16, sizeof(Part*)))) {}

PartContainer::~PartContainer() {
  std::free(type);
  // The parts are let go while the array still exists, so this must come before parts is freed.
  clear();
  std::free(parts);
}

void PartContainer::setType(const char* newType) {
  std::free(type);
  type = strdup(newType);
}

bool PartContainer::addPart(Part* part) {
  if (!part) return false;
  if (count == capacity) {
    unsigned grown = capacity + 16;
    // The result goes through a local pointer because a failed realloc leaves the old block valid,
    // and the container goes on using it.
    auto* p = static_cast<Part**>(std::realloc(parts, grown * sizeof(Part*)));
    if (!p) return false;
    parts = p;
    capacity = grown;
  }
  // Attaching comes after the array has grown, so once the container holds its reference nothing
  // can fail. A part refused here is not stored.
  if (!part->attach(this)) return false;
  parts[count++] = part;
  return true;
}

void PartContainer::removePart(Part* part) {
  for (unsigned i = 0; i < count; ++i) {
    if (parts[i] != part) continue;
    // Closes the gap and keeps the order: removing index 1 of 5 moves 3 pointers down.
    std::memmove(parts + i, parts + i + 1, (count - i - 1) * sizeof(Part*));
    --count;
    Part::Detached(part);
    return;
  }
}

void PartContainer::clear() {
  unsigned n = count;
  // The count is zeroed first, so the container already looks empty while its parts are being
  // detached.
  count = 0;
  for (unsigned i = 0; i < n; ++i) Part::Detached(parts[i]);
}

// The index must be below count, as it is not checked here. The caller receives a reference of its
// own and has to release it.
Part* PartContainer::getFromIndex(unsigned index) const {
  Part* p = parts[index];
  RefCounterTake(p);
  return p;
}

// The match is exact and case-sensitive over the whole header value, including any angle brackets.
// With duplicate ids the first part added wins. The result carries a reference for the caller.
Part* PartContainer::RetrievePartFromContentID(PartContainer* c, const char* contentId) {
  if (!c || !contentId) return nullptr;
  for (unsigned i = 0; i < c->count; ++i) {
    auto* part = dynamic_cast<HTTPPart*>(c->parts[i]);
    const char* id = part ? part->getHeader(HTTPHelper::CONTENTID) : nullptr;
    if (id && std::strcmp(id, contentId) == 0) return c->getFromIndex(i);
  }
  return nullptr;
}

// Deletes the file of every file part, including kept files and those the program supplied. The
// parts themselves stay in the container.
void PartContainer::RemoveAllPartFilesOnDisk(PartContainer* c) {
  if (!c) return;
  for (unsigned i = 0; i < c->count; ++i)
    if (auto* f = dynamic_cast<HTTPFilePart*>(c->parts[i])) f->removeFile();
}

// The narrower cleanup: it spares files that were kept or that were never marked as received.
void PartContainer::RemoveReceivedPartFiles(PartContainer* c) {
  if (!c) return;
  for (unsigned i = 0; i < c->count; ++i)
    if (auto* f = dynamic_cast<HTTPFilePart*>(c->parts[i]))
      if (f->received && !f->kept) f->removeFile();
}

// ---------------------------------------------------------------- factory

HTTPFilePart* PartFactory::CreateHTTPFilePart(const char* path, const char* contentType) {
  HTTPFilePart* p = HTTPFilePart::Build(path);
  if (!p) return nullptr;
  // Only the last path segment is announced to the peer: "/tmp/a/report.pdf" is sent as
  // "report.pdf". The file is not opened yet, so a missing one shows up only at openForRead.
  p->setDefaultAttachment(contentType, p->getFilename(false));
  RefCounterTake(p);
  return p;
}

HTTPMemPart* PartFactory::CreateHTTPStringPart(const char* text, unsigned size) {
  HTTPMemPart* p = HTTPMemPart::Build(reinterpret_cast<const unsigned char*>(text), size);
  // The text is labelled with the locale's charset and not converted, so the caller must pass
  // bytes already in that charset.
  const char* cs = TransportLib::GetInstance()->localeCharset;
  p->setDefaultString(cs);
  p->setDataCharset(cs);
  RefCounterTake(p);
  return p;
}

HTTPStreamedPart* PartFactory::CreateHTTPReaderPart(void* user, HTTPStreamedPart::ReadCallback read,
                                                    HTTPStreamedPart::CloseCallback close,
                                                    HTTPStreamedPart::ReleaseCallback release) {
  HTTPStreamedPart* p = HTTPStreamedPart::Build(user, read, close, release);
  p->setDefaultBinary();
  RefCounterTake(p);
  return p;
}

// The part starts with no data. Its content is written afterwards and has to be in the charset
// named here.
HTTPMemPart* PartFactory::CreateHTTPDomPart(const char* cs) {
  HTTPMemPart* p = HTTPMemPart::Build();
  p->setDefaultDomDocument(cs);
  p->setDataCharset(cs);
  RefCounterTake(p);
  return p;
}

}  // namespace transport
