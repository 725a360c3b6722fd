// BYTE and TEXT locators (myloc_ family) and Base64.
//
// Design. A locator is a counted object holding one MyLocRecord, the record the
// database drivers also read. The record says where the value lives: nowhere
// yet (a variable never LOCATEd), in a memory buffer owned by the locator, or in
// a file, named by the program or a temporary file the runtime made. NULL is
// the indicator, kept apart from the storage, so a located value can be NULL
// and FREE can leave a locator that is neither located nor NULL. BYTE values
// are shown and assigned as hexadecimal text (two lowercase digits a byte);
// TEXT values are their own text. Every file access opens, works and closes:
// no descriptor outlives a call.
#include "myBlob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "myFileName.h"
#include "myLog.h"
#include "myStack.h"
#include "myStringBuffer.h"
#include "myos.h"

namespace {

QBX_ALLOC_POOL(g_locatorPool, "MyLocator");

FieldType g_byteType = {T_Byte, (int32_t)sizeof(void*), 0, nullptr, nullptr, &MyByte__myClass, (int32_t)alignof(void*),
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
FieldType g_textType = {T_Text, (int32_t)sizeof(void*), 0, nullptr, nullptr, &MyText__myClass, (int32_t)alignof(void*),
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

const char kHexDigits[] = "0123456789abcdef";

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes hexadecimal pairs, high digit first; false for an odd length or a non-digit.
bool decodeHex(const char* text, size_t len, std::string& out) {
  if (len % 2) return false;
  out.resize(len / 2);
  for (size_t i = 0; i < len; i += 2) {
    int hi = hexValue((unsigned char)text[i]), lo = hexValue((unsigned char)text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i / 2] = (char)(hi << 4 | lo);
  }
  return true;
}

void appendHex(StringBuffer* sb, const char* bytes, size_t n) {
  char pair[2];
  for (size_t i = 0; i < n; i++) {
    unsigned char b = (unsigned char)bytes[i];
    pair[0] = kHexDigits[b >> 4];
    pair[1] = kHexDigits[b & 15];
    mystrb_appendSN(sb, pair, 2);
  }
}

// The whole content of a file; false when it cannot be opened or read.
bool readWhole(const char* path, std::string& out) {
  out.clear();
  if (!path) return false;
  FILE* f = myos_fopen(path, "rb");
  if (!f) return false;
  char block[8192];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) out.append(block, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Writes bytes to a new file (mode "w"/"wb"); false on any failed step.
bool writeWhole(const char* path, const char* mode, const char* bytes, size_t n) {
  FILE* f = myos_fopen(path, mode);
  if (!f) return false;
  bool ok = n == 0 || std::fwrite(bytes, 1, n, f) == n;
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

// Empties (or creates) the file; false with errno when it cannot be opened.
bool truncateFile(const char* path) {
  if (!path) return true;
  int fd = myos_open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The error detail of a file step that failed: "<path>: <cause>", or
// "<from> to <to>: <cause>" for a copy.
void setFileErr(const char* path, int err, const char* to = nullptr) {
  std::string text = std::string(path ? path : "") + (to ? std::string(" to ") + to : "") + ": " + std::strerror(err);
  qbx_setErrMsg(text.c_str());
}

void freeBuffer(MyLocRecord* r) {
  if (r->u.mem.buffer && r->u.mem.flags == 1) myFree(r->u.mem.buffer);
  r->u.mem.buffer = nullptr;
  r->u.mem.current = nullptr;
  r->u.mem.flags = 0;
}

// Releases what the record's location holds; the indicator stays.
void releaseStorage(MyLocRecord* r) {
  if (r->location == MYLOC_MEMORY) {
    freeBuffer(r);
    r->u.mem.capacity = -1;
    r->size = -1;
    r->status = 0;
  } else if (r->location == MYLOC_FILE) {
    if (r->openFlags & MYLOC_TEMPFILE) fn_unlinkTempFile(r->u.file.name);
    myFree(r->u.file.name);
    r->u.file.name = nullptr;
  }
}

// A new buffer for n bytes replaces the old one (size 0).
void reallocBuffer(MyLocRecord* r, int n) {
  freeBuffer(r);
  if (n > 0) {
    r->u.mem.buffer = static_cast<char*>(myMalloc((size_t)n));
    r->u.mem.current = r->u.mem.buffer;
    r->u.mem.flags = 1;
    r->u.mem.capacity = n;
  } else {
    r->u.mem.capacity = -1;
  }
  r->size = 0;
}

// The value of an empty text: NULL, a file emptied. A file that cannot be
// emptied keeps its text and the locator its value (it reads what the file
// holds): false, with the cause as the error detail.
bool setNullValue(MyLocRecord* r) {
  if (r->location == MYLOC_MEMORY) {
    freeBuffer(r);
    r->u.mem.capacity = -1;
    r->size = -1;
    r->status = -1;
  } else if (r->location == MYLOC_FILE && !truncateFile(r->u.file.name)) {
    setFileErr(r->u.file.name, errno);
    return false;
  }
  r->indicator = -1;
  return true;
}

// Stores decoded bytes (BYTE) or the text itself (TEXT) in memory or in the file.
int storeBytes(MyLocRecord* r, const char* bytes, size_t n) {
  r->indicator = 0;
  r->status = 0;
  if (r->location == MYLOC_MEMORY) {
    reallocBuffer(r, (int)n);
    if (n) std::memcpy(r->u.mem.buffer, bytes, n);
    r->size = (int32_t)n;
  } else if (r->location == MYLOC_FILE) {
    if (!writeWhole(r->u.file.name, r->type == MYLOC_TEXT ? "w" : "wb", bytes, n)) {
      int err = errno;
      setNullValue(r);
      r->indicator = -1;
      setFileErr(r->u.file.name, err);
      return -1358;
    }
  }
  return 0;
}

// Both kinds of assignment: decode turns the text into the BYTE's bytes.
template <class Decode>
int assignText(MyLocator* loc, const char* text, Decode decode) {
  if (!loc) return 0;
  MyLocRecord* r = &loc->loc;
  if (!text || !*text) return setNullValue(r) ? 0 : -1358;
  if (r->location == MYLOC_NONE) return 0;
  size_t len = std::strlen(text);
  if (r->type != MYLOC_BYTE) return storeBytes(r, text, len);
  std::string bytes;
  if (!decode(text, len, bytes)) {
    // A file that cannot be opened is its own error, even for bad text.
    if (r->location == MYLOC_FILE) {
      FILE* f = myos_fopen(r->u.file.name, "wb");
      if (!f) {
        int err = errno;
        setNullValue(r);
        r->indicator = -1;
        setFileErr(r->u.file.name, err);
        return -1358;
      }
      std::fclose(f);
    }
    setNullValue(r);
    return -10098;
  }
  return storeBytes(r, bytes.data(), bytes.size());
}

// The content of a non-NULL value, from memory or the file; false when unreadable.
bool contentOf(MyLocator* loc, std::string& out) {
  out.clear();
  if (myloc_isNull(loc)) return false;
  const MyLocRecord* r = &loc->loc;
  if (r->location == MYLOC_MEMORY) {
    if (r->u.mem.buffer && r->size > 0) out.assign(r->u.mem.buffer, (size_t)r->size);
    return true;
  }
  if (r->location == MYLOC_FILE) return readWhole(r->u.file.name, out);
  return false;
}

// Reads a file whole into the memory buffer: indicator and status 0, or -1 and no buffer.
bool readIntoMemory(MyLocRecord* r, const char* path) {
  std::string bytes;
  if (!readWhole(path, bytes)) {
    freeBuffer(r);
    r->u.mem.capacity = -1;
    r->size = -1;
    r->indicator = r->status = -1;
    return false;
  }
  reallocBuffer(r, (int)bytes.size());
  if (!bytes.empty()) std::memcpy(r->u.mem.buffer, bytes.data(), bytes.size());
  r->size = (int32_t)bytes.size();
  r->indicator = r->status = 0;
  return true;
}

const int8_t* base64Table() {
  static int8_t table[256];
  static bool ready = false;
  if (!ready) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::memset(table, -1, sizeof table);
    for (int i = 0; i < 64; i++) table[(unsigned char)alphabet[i]] = (int8_t)i;
    ready = true;
  }
  return table;
}

bool decodeBase64(const char* text, size_t, std::string& out) {
  int n = 0;
  unsigned char* bytes = mybase64decode(text, &n);
  if (!bytes) return false;
  out.assign(reinterpret_cast<char*>(bytes), (size_t)n);
  myFree(bytes);
  return true;
}

}  // namespace

extern "C" {

const MyClass MyByte__myClass = {"base.Byte", MyLocator_free, &MyByte__fieldType, 0};
const MyClass MyText__myClass = {"base.Text", MyLocator_free, &MyText__fieldType, 0};
FieldType* MyByte__fieldType = &g_byteType;
FieldType* MyText__fieldType = &g_textType;

MyLocator* MyLocator_create(void) {
  MyLocator* l = static_cast<MyLocator*>(my_malloc_x(&g_locatorPool, sizeof(MyLocator)));
  std::memset(l, 0, sizeof *l);
  // Released through the common class even before myloc_create gives it its kind.
  l->hdr.myClass = &MyByte__myClass;
  return l;
}

void MyLocator_free(void* locator) {
  MyLocator* l = static_cast<MyLocator*>(locator);
  if (!l) return;
  releaseStorage(&l->loc);
  my_free_x(&g_locatorPool, l);
}

void myloc_create(MyLocator** slot, int isText) {
  if (*slot) return;
  MyLocator* l = MyLocator_create();
  l->hdr.refCount = 1;
  l->hdr.myClass = isText ? &MyText__myClass : &MyByte__myClass;
  l->loc.type = isText ? MYLOC_TEXT : MYLOC_BYTE;
  *slot = l;
}

void myloc_assignLoc(MyLocator** slot, MyLocator* loc) {
  myobj_assign(reinterpret_cast<void**>(slot), loc);
}

void myloc_unref(MyLocator** slot) {
  MyLocator* old = *slot;
  *slot = nullptr;
  myobj_release(old);
}

void* myloc_getLoc(MyLocator* loc) { return loc ? &loc->loc : nullptr; }

void qbx_pushMyByteP(MyLocator* loc) {
  FieldType* t = MyByte__fieldType ? MyByte__fieldType : &g_byteType;
  mystack_setOwnInline(mystack_pushCellInline(), &loc, sizeof loc, t);
}

void qbx_pushMyTextP(MyLocator* loc) {
  FieldType* t = MyText__fieldType ? MyText__fieldType : &g_textType;
  mystack_setOwnInline(mystack_pushCellInline(), &loc, sizeof loc, t);
}

int myloc_locateInMemory(MyLocator** slot, int isByte) {
  if (*slot)
    releaseStorage(&(*slot)->loc);
  else
    myloc_create(slot, !isByte);
  MyLocRecord* r = &(*slot)->loc;
  r->location = MYLOC_MEMORY;
  r->u.mem.capacity = -1;
  r->u.mem.buffer = r->u.mem.current = nullptr;
  r->u.mem.flags = 0;
  r->size = -1;
  r->openFlags = 0;
  r->indicator = -1;
  return 0;
}

int myloc_locateInFile(MyLocator** slot, int isByte, const char* fileName) {
  if (*slot)
    releaseStorage(&(*slot)->loc);
  else
    myloc_create(slot, !isByte);
  MyLocRecord* r = &(*slot)->loc;
  r->location = MYLOC_FILE;
  r->size = -1;
  r->u.file.mode = r->u.file.fd = r->u.file.position = 0;
  r->indicator = 0;
  r->openFlags = MYLOC_OPENFILE;
  if (fileName && *fileName) {
    r->u.file.name = myStrdup(fileName);
    return 0;
  }
  r->u.file.name = myStrdup(fn_getTempFileName("bb"));
  r->openFlags |= MYLOC_TEMPFILE;
  int fd = myos_open(r->u.file.name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return -1355;
  close(fd);
  return 0;
}

int myloc_isNull(MyLocator* loc) { return !loc || loc->loc.indicator == -1; }

int myloc_isLocated(MyLocator* loc) { return loc && loc->loc.location != MYLOC_NONE; }

void myloc_setNotNull(MyLocator* loc) {
  if (loc) loc->loc.indicator = 0;
}

void myloc_initNull(MyLocator* loc) {
  if (!loc) return;
  loc->loc.indicator = -1;
  if (loc->loc.location == MYLOC_FILE) truncateFile(loc->loc.u.file.name);
}

int myloc_length(MyLocator* loc) {
  if (myloc_isNull(loc)) return 0;
  const MyLocRecord* r = &loc->loc;
  if (r->location == MYLOC_MEMORY) return r->size > 0 ? r->size : 0;
  if (r->location == MYLOC_FILE) {
    struct stat st;
    if (!r->u.file.name || myos_stat(r->u.file.name, &st) != 0) return 0;
    return st.st_size > INT32_MAX ? INT32_MAX : (int)st.st_size;
  }
  return 0;
}

void myloc_getBuffer(MyLocator* loc, char** buffer, int* size) {
  if (!myloc_isNull(loc) && loc->loc.location == MYLOC_MEMORY) {
    *buffer = loc->loc.u.mem.buffer;
    *size = loc->loc.size > 0 ? loc->loc.size : 0;
  } else {
    *buffer = nullptr;
    *size = 0;
  }
}

const char* myloc_getFileName(MyLocator* loc) {
  return loc && loc->loc.location == MYLOC_FILE ? loc->loc.u.file.name : nullptr;
}

int myloc_assignAsc(MyLocator* loc, const char* text) { return assignText(loc, text, decodeHex); }

int myloc_assignBase64(MyLocator* loc, const char* text) { return assignText(loc, text, decodeBase64); }

int myloc_putData(MyLocator* loc, int append, const char* bytes, int length) {
  if (!loc || loc->loc.location != MYLOC_MEMORY) return 0;
  MyLocRecord* r = &loc->loc;
  if (length < 0) length = 0;
  int prefix = append && r->indicator != -1 && r->size > 0 ? r->size : 0;
  int need = prefix + length;
  if (append && r->u.mem.capacity < need) {
    // An owned buffer grows in place where it can (a large block is moved by
    // the kernel's page tables, not copied and touched again).
    char* grown;
    if (r->u.mem.flags == 1 && r->u.mem.buffer) {
      grown = static_cast<char*>(myRealloc(r->u.mem.buffer, (size_t)need * 2));
    } else {
      grown = static_cast<char*>(myMalloc((size_t)need * 2));
      if (prefix) std::memcpy(grown, r->u.mem.buffer, (size_t)prefix);
      freeBuffer(r);
    }
    r->u.mem.buffer = r->u.mem.current = grown;
    r->u.mem.flags = 1;
    r->u.mem.capacity = need * 2;
  } else if (!append && r->u.mem.capacity < length) {
    reallocBuffer(r, length * 2);
  }
  if (length) std::memcpy(r->u.mem.buffer + prefix, bytes, (size_t)length);
  r->indicator = r->status = 0;
  r->size = need;
  return need;
}

int myloc_readFile(MyLocator* loc, const char* path) {
  if (!loc || loc->loc.location == MYLOC_NONE) return 0;
  MyLocRecord* r = &loc->loc;
  bool ok;
  if (r->location == MYLOC_MEMORY) {
    ok = readIntoMemory(r, path);
  } else {
    ok = path && myos_copyfile(path, r->u.file.name) == 0;
    if (ok) r->indicator = r->status = 0;
  }
  if (ok) return 0;
  int err = errno;
  myloc_initNull(loc);
  setFileErr(path, err, r->location == MYLOC_FILE ? r->u.file.name : nullptr);
  return -8087;
}

void myloc_toBuffer(MyLocator* loc, StringBuffer* buffer) {
  mystrb_clear(buffer);
  std::string bytes;
  if (!contentOf(loc, bytes)) return;
  if (loc->loc.type == MYLOC_BYTE) {
    appendHex(buffer, bytes.data(), bytes.size());
  } else {
    // A file's text ends at its first NUL byte.
    size_t n = loc->loc.location == MYLOC_FILE ? strnlen(bytes.data(), bytes.size()) : bytes.size();
    mystrb_appendSN(buffer, bytes.data(), (int)n);
  }
}

int myloc_toAsc(MyLocator* loc, char* buffer, int size) {
  if (size < 1) return 0;
  buffer[0] = 0;
  std::string bytes;
  if (!loc || loc->loc.type != MYLOC_TEXT || !contentOf(loc, bytes)) return 0;
  size_t n = bytes.size() < (size_t)(size - 1) ? bytes.size() : (size_t)(size - 1);
  std::memcpy(buffer, bytes.data(), n);
  buffer[n] = 0;
  return (int)n;
}

char* myloc_toBase64(MyLocator* loc) {
  std::string bytes;
  if (!contentOf(loc, bytes)) return nullptr;
  if (loc->loc.location == MYLOC_FILE && bytes.empty()) return nullptr;
  return mybase64encode(reinterpret_cast<const unsigned char*>(bytes.data()), (int)bytes.size());
}

int myloc_writeFile(MyLocator* loc, const char* path) {
  if (!loc) msgInternalError("myBlob", __LINE__, "l != NULL");
  const MyLocRecord* r = &loc->loc;
  bool ok = true;
  if (r->location == MYLOC_MEMORY) {
    bool null = r->indicator == -1;
    const char* bytes = null ? nullptr : r->u.mem.buffer;
    size_t n = null || !bytes || r->size < 0 ? 0 : (size_t)r->size;
    ok = path && writeWhole(path, "w", bytes, n);
  } else if (r->location == MYLOC_FILE) {
    ok = path && myos_copyfile(r->u.file.name, path) == 0;
  }
  if (ok) return 0;
  if (r->location == MYLOC_FILE)
    setFileErr(r->u.file.name, errno, path);
  else
    setFileErr(path, errno);
  return -8087;
}

void myloc_edit(MyLocator* loc, const char* editor, int (*runner)(const char* command)) {
  if (!loc || loc->loc.location == MYLOC_NONE) return;
  MyLocRecord* r = &loc->loc;
  std::string command = std::string(editor ? editor : "") + " ";
  if (r->location == MYLOC_FILE) {
    runner((command + r->u.file.name).c_str());
    r->indicator = r->status = 0;
    return;
  }
  const char* name = fn_getTempFileName("bb");
  std::string path = name;
  std::string bytes;
  contentOf(loc, bytes);
  if (!writeWhole(path.c_str(), "wb", bytes.data(), bytes.size())) {
    // The editor would show an empty copy and bring it back as the value:
    // without a copy there is nothing to edit, and the value stays.
    fn_unlinkTempFile(path.c_str());
    return;
  }
  runner((command + path).c_str());
  if (!readIntoMemory(r, path.c_str())) myloc_initNull(loc);
  fn_unlinkTempFile(path.c_str());
}

void myloc_free(MyLocator* loc) {
  if (!loc) return;
  MyLocRecord* r = &loc->loc;
  if (r->location == MYLOC_FILE && !(r->openFlags & MYLOC_TEMPFILE) && r->u.file.name) myos_remove(r->u.file.name);
  releaseStorage(r);
  int32_t type = r->type;
  std::memset(r, 0, sizeof *r);
  r->type = type;
}

char* mybase64encode(const unsigned char* bytes, int length) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (length < 0) length = 0;
  size_t b64size = ((size_t)length + 2) / 3 * 4;
  char* out = static_cast<char*>(myMalloc(b64size + 1));
  size_t r = 0;
  for (int i = 0; i < length; i += 3) {
    int left = length - i;
    uint32_t v = (uint32_t)bytes[i] << 16;
    if (left > 1) v |= (uint32_t)bytes[i + 1] << 8;
    if (left > 2) v |= bytes[i + 2];
    out[r++] = alphabet[v >> 18 & 63];
    out[r++] = alphabet[v >> 12 & 63];
    out[r++] = left > 1 ? alphabet[v >> 6 & 63] : '=';
    out[r++] = left > 2 ? alphabet[v & 63] : '=';
  }
  if (r != b64size) msgInternalError("myBlob", __LINE__, "r == b64size");
  out[r] = 0;
  return out;
}

unsigned char* mybase64decode(const char* text, int* length) {
  const int8_t* table = base64Table();
  size_t len = std::strlen(text);
  if (len % 4 == 1) return nullptr;
  // Padding: at most two "=", only at the end.
  size_t pad = 0;
  while (pad < 2 && pad < len && text[len - 1 - pad] == '=') pad++;
  size_t chars = len - pad;
  if (chars % 4 == 1) return nullptr;
  for (size_t i = 0; i < chars; i++)
    if (table[(unsigned char)text[i]] < 0) return nullptr;
  unsigned char* out = static_cast<unsigned char*>(myMalloc((len + 3) / 4 * 3 + 1));
  size_t n = 0;
  for (size_t i = 0; i < chars; i += 4) {
    size_t k = chars - i < 4 ? chars - i : 4;
    uint32_t v = 0;
    for (size_t j = 0; j < 4; j++) v = v << 6 | (uint32_t)(j < k ? table[(unsigned char)text[i + j]] : 0);
    unsigned char group[3] = {(unsigned char)(v >> 16), (unsigned char)(v >> 8), (unsigned char)v};
    for (size_t j = 0; j + 1 < k; j++) out[n++] = group[j];
  }
  *length = (int)n;
  return out;
}

}  // extern "C"
