// File transfer over the framed front-end connection.
//
// Design. Every transfer is a record in the connection's list, in creation
// order; FILE_TRANSFER messages carry a subtype and the transfer id. The
// program's put (PUSH_REQ -> ACKFT_REQ -> BODY... EOF -> STATUS) and get
// (GET_REQ -> ACKFT_REQ -> BODY... EOF -> STATUS OK) block in the message pump
// until the list is empty; files the front end asks for (its GET_REQ) are
// looked up securely and streamed in the background of ordinary reading.
// Only the first transfer of the list sends, one 32000-byte chunk at a time,
// and only while nothing waits to be read. A get receives into a new
// temporary file beside its target and renames it over the target only once
// the whole file has arrived, so a failed get never destroys the old file,
// and no name the front end sends ever chooses a local path to write.
#include "uic_ft.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "GuiLayer.h"
#include "fileToURL.h"
#include "myLog.h"

Uic* uic_ftConnection = nullptr;
int (*getFileImpl)(const char* local, const char* remote) = nullptr;
int (*putFileImpl)(const char* local, const char* remote) = nullptr;

namespace {

int32_t g_nextId = 0;

UicTransfers* ftOf(Uic* c) {
  if (!c->ft) {
    c->ft = new UicTransfers;
    const char* ip = std::getenv("QBXIMAGEPATH");
    if (ip && *ip) c->ft->imagePath = ip;
  }
  return c->ft;
}

void put32(std::string& out, uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

uint32_t get32(const std::string& b, size_t at) {
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

std::string header(int subtype, int32_t id) {
  std::string m(1, static_cast<char>(subtype));
  put32(m, static_cast<uint32_t>(id));
  return m;
}

void putName(std::string& m, const std::string& name) {
  put32(m, static_cast<uint32_t>(name.size() + 1));
  m += name;
  m += '\0';
}

int send(Uic* c, const std::string& m) {
  return uic_writeMessage(c, UIC_FILE_TRANSFER, m.data(), static_cast<int>(m.size()));
}

// Reads a counted, NUL-terminated name at *at; false when it does not fit.
bool getName(const std::string& b, size_t& at, std::string& name) {
  if (at + 4 > b.size()) return false;
  uint32_t n = get32(b, at);
  at += 4;
  if (n > b.size() - at) return false;
  name.assign(b, at, n);
  at += n;
  if (!name.empty() && name.back() == '\0') name.pop_back();
  return name.find('\0') == std::string::npos;
}

void cleanup(Uic* c, UicTransfer* t) {
  if (t->file) std::fclose(t->file);
  if (!t->tempName.empty()) unlink(t->tempName.c_str());  // a get that did not finish
  UicTransfer** p = &ftOf(c)->first;
  while (*p && *p != t) p = &(*p)->next;
  if (*p) *p = t->next;
  delete t;
}

void append(Uic* c, UicTransfer* t) {
  UicTransfer** p = &ftOf(c)->first;
  while (*p) p = &(*p)->next;
  *p = t;
}

UicTransfer* find(Uic* c, int32_t id) {
  for (UicTransfer* t = ftOf(c)->first; t; t = t->next)
    if (t->id == id) return t;
  return nullptr;
}

void sendStatus(Uic* c, UicTransfer* t, int code) {
  std::string m = header(UI_FT_STATUS, t->id);
  put32(m, static_cast<uint32_t>(code));
  send(c, m);
  if (t->id > 0) ftOf(c)->lastStatus = code;
  cleanup(c, t);
}

void sendStatusFor(Uic* c, int32_t id, int code) {
  std::string m = header(UI_FT_STATUS, id);
  put32(m, static_cast<uint32_t>(code));
  send(c, m);
}

void sendBody(Uic* c, UicTransfer* t) {
  static char buf[UI_FT_CHUNK];
  size_t n = std::fread(buf, 1, sizeof buf, t->file);
  if (n > 0) {
    std::string m = header(UI_FT_BODY, t->id);
    m.append(buf, n);
    if (send(c, m) != 0) sendStatus(c, t, UI_FT_SOCK);
  } else if (std::feof(t->file)) {
    t->state = UI_FT_S_EOF;
    send(c, header(UI_FT_EOF, t->id));
  } else {
    sendStatus(c, t, UI_FT_SOURCE);
  }
}

// The whole file arrived: it replaces the target, keeping the target's mode
// (or the mode a new file would get).
bool commitGet(UicTransfer* t) {
  if (std::fflush(t->file) != 0 || std::ferror(t->file)) return false;
  struct stat st;
  mode_t mode;
  if (stat(t->localName.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fileno(t->file), mode);
  std::fclose(t->file);
  t->file = nullptr;
  if (rename(t->tempName.c_str(), t->localName.c_str()) != 0) return false;
  t->tempName.clear();
  return true;
}

// A GET_REQ the front end started: the file it asks for, looked up securely.
void processGet(Uic* c, int32_t id, const std::string& b) {
  size_t at = 5;
  std::string name, exts;
  if (!getName(b, at, name)) return;
  if (at < b.size() && !getName(b, at, exts)) return;
  unsigned size = 0;
  int time = -1;
  bool given = false;
  size_t q = name.find("?s=");
  if (q != std::string::npos) {
    char tail;
    if (std::sscanf(name.c_str() + q, "?s=%u&t=%d%c", &size, &time, &tail) == 2) {
      given = true;
      name.erase(q);
    }
  }
  std::string file;
  bool found = false;
  static const std::string prefix = UIC_FT2_PREFIX;
  if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
    found = fileToURL_u2f(name.substr(prefix.size()), file);
    if (!found) name.erase(0, prefix.size());
  }
  UicTransfers* ft = ftOf(c);
  if (!found)
    found = secureFindImage(file, name, ft->imagePath.empty() ? nullptr : ft->imagePath.c_str(), exts.c_str());
  if (!found) {
    sendStatusFor(c, id, UI_FT_SOURCE);
    return;
  }
  struct stat st;
  if (stat(file.c_str(), &st) != 0) {
    sendStatusFor(c, id, UI_FT_SOURCE);
    return;
  }
  unsigned fsize = static_cast<unsigned>(st.st_size);
  int ftime = static_cast<int>(st.st_mtime);
  bool withTime = given && time >= 0;
  if (withTime && fsize == size && ftime == time) {
    std::string m = header(UI_FT_ACKFT_REQ, id);
    putName(m, UI_FT_CACHED);
    send(c, m);
    return;
  }
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) {
    sendStatusFor(c, id, UI_FT_SOURCE);
    return;
  }
  std::string answer = file;
  if (withTime) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "?s=%u&t=%d", fsize, ftime);
    answer += tail;
  }
  std::string m = header(UI_FT_ACKFT_REQ, id);
  putName(m, answer);
  auto* t = new UicTransfer;
  t->file = f;
  t->size = fsize;
  t->id = id;
  t->state = UI_FT_S_SEND;
  append(c, t);
  if (send(c, m) != 0) cleanup(c, t);
}

// Waits in the pump until the transfers are done; a connection lost on the
// way ends the remaining ones with SOCK.
int finish(Uic* c) {
  uic_pumpMessages(c);
  UicTransfers* ft = ftOf(c);
  if (ft->first) {
    while (ft->first) cleanup(c, ft->first);
    ft->lastStatus = UI_FT_SOCK;
  }
  return uic_FT_statusResult(ft->lastStatus);
}

bool transferAllowed(Uic* c) { return c && c->socket >= 0 && (c->flags & UIC_FRAMED) && (c->flags & UIC_FILETRANSFER); }

// The file a local name leads to: the name itself, or, through symbolic
// links followed one by one (a relative one from its link's folder), the
// path the last link names, which need not exist yet (a dangling link is
// written as an open would write it: the file it names is made). "" for a
// loop of links, or for a link an open would not follow either: one in a
// sticky folder every user may write, owned neither by this user nor by the
// folder's owner (another user's link planted in /tmp).
std::string linkedFile(std::string path) {
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat ds;
    if (stat(dir.c_str(), &ds) != 0) return "";
    if ((ds.st_mode & S_ISVTX) && (ds.st_mode & S_IWOTH) && st.st_uid != geteuid() && st.st_uid != ds.st_uid) return "";
    char to[PATH_MAX];
    ssize_t n = readlink(path.c_str(), to, sizeof to - 1);
    if (n <= 0) return "";
    std::string next(to, static_cast<size_t>(n));
    path = next[0] == '/' || slash == std::string::npos ? next : path.substr(0, slash + 1) + next;
  }
  return "";
}

}  // namespace

int uic_FT_statusResult(int status) {
  switch (status) {
    case UI_FT_OK:
    case UI_FT_ABORTED: return 0;
    case UI_FT_INTR: return -8064;
    case UI_FT_SOCK: return -8065;
    case UI_FT_SOURCE: return -8067;
    case UI_FT_DEST: return -8066;
    case UI_FT_NOTAVAIL: return -8069;
    default: return -8068;
  }
}

void uic_FT_processMessage(Uic* c, const std::string& b) {
  if (b.size() < 5) return;  // too short to name a transfer
  int subtype = static_cast<unsigned char>(b[0]);
  int32_t id = static_cast<int32_t>(get32(b, 1));
  UicTransfer* t = find(c, id);
  if (!t) {
    if (subtype == UI_FT_GET_REQ) processGet(c, id, b);
    return;
  }
  switch (subtype) {
    case UI_FT_BODY:
      if (t->state != UI_FT_S_RECEIVE) break;
      if (b.size() > 5 && std::fwrite(b.data() + 5, 1, b.size() - 5, t->file) != b.size() - 5)
        sendStatus(c, t, UI_FT_DEST);
      return;
    case UI_FT_EOF:
      if (t->state != UI_FT_S_RECEIVE) break;
      t->state = UI_FT_S_DONE;
      sendStatus(c, t, commitGet(t) ? UI_FT_OK : UI_FT_DEST);
      return;
    case UI_FT_STATUS: {
      int code = b.size() >= 9 ? static_cast<int>(get32(b, 5)) : UI_FT_INVSTATE;
      if (code == UI_FT_OK && t->state == UI_FT_S_EOF) t->state = UI_FT_S_DONE;
      if (t->id > 0) ftOf(c)->lastStatus = code;
      cleanup(c, t);
      return;
    }
    case UI_FT_ACKFT_REQ:
      if (t->state != UI_FT_S_INIT) break;
      t->state = t->localName.empty() ? UI_FT_S_SEND : UI_FT_S_RECEIVE;
      return;
    default:  // PUSH_REQ, GET_REQ for a running transfer, or an unknown subtype
      break;
  }
  sendStatus(c, t, UI_FT_INVSTATE);
}

void uic_FT_sendPending(Uic* c) {
  if (!c->ft) return;
  while (c->ft->first && c->ft->first->state == UI_FT_S_SEND && c->socket >= 0) {
    pollfd p{c->socket, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) return;  // input first
    sendBody(c, c->ft->first);
  }
}

bool uic_FT_pending(Uic* c) { return c && c->ft && c->ft->first; }

void uic_FT_free(Uic* c) {
  if (uic_ftConnection == c) uic_ftConnection = nullptr;
  if (!c->ft) return;
  while (c->ft->first) cleanup(c, c->ft->first);
  delete c->ft;
  c->ft = nullptr;
}

void uic_FT_setConnectedMode(Uic* c, int mode) {
  uic_ftConnection = c;
  ftOf(c);
  if (mode & 16) {
    getFileImpl = uic_getFileFC;
    putFileImpl = uic_putFileFC;
  } else {
    getFileImpl = uic_getFile;
    putFileImpl = uic_putFile;
  }
  if ((mode & 1) && (mode & 2))
    c->flags |= UIC_FILETRANSFER;
  else
    c->flags &= static_cast<uint8_t>(~UIC_FILETRANSFER);
}

int uic_putFile(const char* local, const char* remote) {
  Uic* c = uic_ftConnection;
  if (!transferAllowed(c)) return -8069;
  auto* t = new UicTransfer;
  t->id = ++g_nextId;
  t->file = std::fopen(local, "rb");
  struct stat st;
  if (!t->file || fstat(fileno(t->file), &st) != 0 || !S_ISREG(st.st_mode)) {
    ftOf(c)->lastStatus = UI_FT_SOURCE;
    append(c, t);
    cleanup(c, t);
    return uic_FT_statusResult(UI_FT_SOURCE);
  }
  t->size = static_cast<uint32_t>(st.st_size);
  std::string m = header(UI_FT_PUSH_REQ, t->id);
  put32(m, t->size);
  putName(m, remote);
  t->state = UI_FT_S_INIT;
  append(c, t);
  send(c, m);
  return finish(c);
}

int uic_getFile(const char* local, const char* remote) {
  Uic* c = uic_ftConnection;
  if (!transferAllowed(c)) return -8069;
  auto* t = new UicTransfer;
  // The data goes where the name leads, as a write of the file would: through
  // a symbolic link to the file it names (the link stays). A target the user
  // may not write is refused: replacing it needs only the folder's rights.
  t->localName = linkedFile(local);
  const bool refused = t->localName.empty() ||
                       (access(t->localName.c_str(), F_OK) == 0 && access(t->localName.c_str(), W_OK) != 0);
  // The data goes to a new file beside the target (created exclusively), which
  // replaces the target only when the whole file has arrived.
  size_t slash = t->localName.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : t->localName.substr(0, slash);
  std::string base = slash == std::string::npos ? t->localName : t->localName.substr(slash + 1);
  std::string temp = dir + "/." + base + ".XXXXXX";
  int fd = base.empty() || refused ? -1 : mkstemp(temp.data());
  if (fd >= 0) {
    t->tempName = temp;
    t->file = fdopen(fd, "wb");
    if (!t->file) close(fd);
  }
  t->id = ++g_nextId;
  append(c, t);
  if (!t->file) {
    ftOf(c)->lastStatus = UI_FT_DEST;
    cleanup(c, t);
    return uic_FT_statusResult(UI_FT_DEST);
  }
  std::string m = header(UI_FT_GET_REQ, t->id);
  putName(m, remote);
  putName(m, "");
  t->state = UI_FT_S_INIT;
  send(c, m);
  return finish(c);
}

int uic_putFileFC(const char* local, const char* remote) {
  int r = uic_putFile(local, remote);
  if (r != 0) return r;
  return fileToURL_putOrGetFile(1, remote, remote) != 0 ? -8066 : 0;
}

int uic_getFileFC(const char* local, const char* remote) {
  if (fileToURL_putOrGetFile(0, remote, "../tmp_getfile.upload") != 0) return -8067;
  return uic_getFile(local, "tmp_getfile.upload");
}

int qbxGetFile(const char* remote, const char* local) {
  if (ui_type != 1) return -8069;  // text console, or standard input and output: no connection
  if (guiDriver && gui_connect() != 0) msgError(ui_status ? ui_status : -6302);
  return getFileImpl ? getFileImpl(local, remote) : -8069;
}

int qbxPutFile(const char* local, const char* remote) {
  if (ui_type != 1) return -8069;
  if (guiDriver && gui_connect() != 0) msgError(ui_status ? ui_status : -6302);
  return putFileImpl ? putFileImpl(local, remote) : -8069;
}
