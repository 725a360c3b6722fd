// The remote user-interface driver: opens the connection to the front end on
// first need, introduces the runtime and checks the front end's answer, writes
// each refresh as one om line, reads event lines (from the front end or the
// message server), converts text to and from the front end's character set,
// and removes the root when the program ends.
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GuiDriver.h"
#include "GuiLayer.h"
#include "RemoteUi.h"
#include "myCharset.h"
#include "myConfig.h"
#include "myIo.h"
#include "myLex.h"
#include "myLog.h"
#include "myPCode_reader.h"
#include "myRuntime.h"
#include "myStringBuffer.h"
#include "myWait.h"
#include "myString.h"
#include "myos.h"
#include "qbx_builtins.h"
#include "uic.h"
#include "vm_pending.h"

extern "C" {
int32_t ui_isMobile = 0;
int32_t ui_v3 = 0;
}

namespace {

enum class Chinese { None, TradToSimp, SimpToTrad };

struct RemoteState {
  bool connected = false;
  int disconnecting = 0;
  Uic* uic = nullptr;
  bool stdio = false;  // standard input and output instead of a socket
  int listenPort = 0;
  bool json = false;
  bool webComponent = false;
  bool exitSent = false;  // the root's removal went out: nothing more is written
  RemoteLine line;
  std::string pending;  // bytes of a plain receive behind the line handed out
  // Translation tables of gui.chartable.
  bool tables = false;
  unsigned char inTable[256];
  unsigned char outTable[256];
  // Character-set conversion towards the front end.
  std::string encoding;
  bool utf8 = false;
  Chinese out = Chinese::None, in = Chinese::None;
  // Event state.
  DomNode* lastOm = nullptr;
  int omNumber = 0;
  std::vector<DomNode*> refs;
};

RemoteState g;

DomDocument* driverDocument();

bool socketMode() { return ui_type == 1; }

void releaseString(MyString** s) { s_free(s); }

// ---- character sets

// The Chinese converters work in place on one result; an unconvertible
// character becomes "?" (its two bytes skipped) instead of ending the process.
std::string convertChinese(const std::string& text, bool toSimplified) {
  std::string result;
  result.resize(text.size() + 1000);
  const char* in = text.data();
  size_t inLeft = text.size();
  size_t used = 0;
  while (inLeft > 0) {
    char* out = result.data() + used;
    size_t outLeft = result.size() - used;
    int r = toSimplified ? myChineseTrad2Simp(&in, &inLeft, &out, &outLeft)
                         : myChineseSimp2Trad(&in, &inLeft, &out, &outLeft);
    used = static_cast<size_t>(out - result.data());
    if (r == 0) break;
    if (r == MYCONV_E2BIG) {
      result.resize(result.size() + text.size() + 1000);
      continue;
    }
    if (result.size() - used < 1) result.resize(result.size() + 1000);
    result[used++] = '?';
    size_t skip = r == MYCONV_EILSEQ ? 2 : 1;
    if (r == MYCONV_INCOMPLETE) skip = inLeft;
    skip = std::min(skip, inLeft);
    in += skip;
    inLeft -= skip;
  }
  result.resize(used);
  return result;
}

std::string convert(const std::string& text, bool outgoing) {
  if (g.utf8) {
    const char* r = outgoing ? myconvLocalToUtf8(text.c_str()) : myconvUtf8ToLocal(text.c_str());
    return r ? std::string(r) : std::string("?");
  }
  Chinese c = outgoing ? g.out : g.in;
  if (c == Chinese::None) return text;
  return convertChinese(text, c == Chinese::TradToSimp);
}

// Applied to every quoted value written: translation table, then the character set.
void outFilter(std::string& out, size_t from) {
  if (g.tables)
    for (size_t i = from; i < out.size(); i++)
      out[i] = static_cast<char>(g.outTable[static_cast<unsigned char>(out[i])]);
  if (g.utf8 || g.out != Chinese::None) {
    std::string converted = convert(out.substr(from), true);
    out.resize(from);
    out += converted;
  }
}

void loadChartable(const char* name) {
  const char* dir = std::getenv("QBXDIR");
  std::string path = std::string(dir ? dir : ".") + "/etc/" + name + ".ct";
  FILE* f = std::fopen(path.c_str(), "rb");
  unsigned char buf[512];
  size_t n = f ? std::fread(buf, 1, sizeof buf, f) : 0;
  if (f) std::fclose(f);
  if (n < sizeof buf) msgSysError(-6326, path.c_str());
  std::memcpy(g.inTable, buf, 256);
  std::memcpy(g.outTable, buf + 256, 256);
  g.tables = true;
  remoteUi_inTable = g.inTable;
}

// ---- output

void escapeInto(std::string& out, const char* value) {
  for (const char* p = value; *p; p++) {
    if (*p == '\n') {
      out += "\\n";
      continue;
    }
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
}

void pair(std::string& out, const char* key, const char* value) {
  if (out.back() != '{') out += ' ';
  out += '{';
  out += key;
  out += " \"";
  escapeInto(out, value ? value : "");
  out += "\"}";
}

const char* localEncoding() { return g.encoding.empty() ? mycodesetname() : g.encoding.c_str(); }

// The line that introduces the runtime. Values are escaped as attribute
// values are, so that a program or profile value holding a double quote
// cannot change the line's structure.
std::string connectionLine() {
  DomDocument* doc = driverDocument();
  DomNode* root = doc ? doc->root : nullptr;
  bool noEncapsulation = std::getenv("QBX_NO_ENCAPSULATION") != nullptr;
  std::string s = "meta Connection {";
  pair(s, "encoding", localEncoding());
  pair(s, "protocolVersion", "102");
  pair(s, "interfaceVersion", "110");
  pair(s, "runtimeVersion", "4.01.01-2525");
  if (socketMode()) {
    pair(s, "compression", noEncapsulation ? "0" : (uic_canCompress(g.uic) ? "zlib" : "none"));
    pair(s, "encapsulation", noEncapsulation ? "0" : "1");
    pair(s, "filetransfer", noEncapsulation ? "0" : "1");
    pair(s, "filetransferVersion", "2");
    pair(s, "filetransferFC", noEncapsulation ? "0" : "1");
  }
  if (root) {
    if (MyString* v = mydom_getAttr(root, A_procIdParent)) pair(s, "procIdParent", v->chars);
    if (MyString* v = mydom_getAttr(root, A_procIdWaiting)) pair(s, "procIdWaiting", v->chars);
  }
  if (const char* fe = std::getenv("_QBXFEID")) pair(s, "frontEndID", fe);
  MyString* procId = root ? mydom_getAttr(root, A_procId) : nullptr;
  if (!procId) msgInternalError("RemoteUi", __LINE__, "%s", "procId != NULL");
  pair(s, "procId", procId->chars);
  if (const char* r = config_getValue("gui.rendering")) pair(s, "rendering", r);
  pair(s, "programName", runtime_programName ? runtime_programName->chars : "");
  s += '}';
  return s;
}

// Writes the line (with its line feed) to the front end; false on failure.
bool writeLine(const std::string& text) {
  ui_log(text.c_str(), 'o');
  if (g.stdio) {
    if (bw_writeSN(runtime_out, text.data(), static_cast<int>(text.size())) < 0) return false;
    return bw_flush(runtime_out) >= 0;
  }
  if (!g.uic) return false;
  return uic_write(g.uic, text.data(), static_cast<int>(text.size())) >= 0;
}

// ---- input

// One protocol line from the socket connection. Several lines arriving in one
// plain receive are handed out one by one, in order. A line is at most as
// long as the largest framed message, in plain and framed mode alike: the
// front end is not trusted to end its lines, and a longer one is refused as a
// protocol error instead of being held whole.
int readSocketLine(std::string& line, bool handshake) {
  line.clear();
  for (;;) {
    size_t lf = g.pending.find('\n');
    if (lf != std::string::npos) {
      line += g.pending.substr(0, lf);
      g.pending.erase(0, lf + 1);
      break;
    }
    line += g.pending;
    g.pending.clear();
    if (line.size() > UIC_MAX_MESSAGE) {
      line.clear();
      line.shrink_to_fit();
      uic_refuseInput(g.uic, "event line too long");
      return -1;
    }
    char chunk[2048];
    // With part of the line read, the terminate function waits for the rest.
    QbxWaitHold hold(!line.empty());
    int n = uic_read(g.uic, chunk, sizeof chunk);
    if (n < 1) return n;
    const char* end = static_cast<const char*>(std::memchr(chunk, '\n', static_cast<size_t>(n)));
    if (end && end < chunk + n - 1 && handshake && g.listenPort) {
      // Something other than a front end connected to the listening port.
      const char* what = std::strncmp(chunk, "GET", 3) == 0 ? "http"
                         : static_cast<unsigned char>(chunk[0]) == 22 ? "https"
                                                                     : "an unknown protocol";
      std::fprintf(stderr, "ERROR: A front-end has connected using %s. Use qbx://<host>:<port>\n", what);
      std::exit(1);
    }
    g.pending.append(chunk, static_cast<size_t>(n));
  }
  if (line.empty()) return -1;
  if (line == "close") {
    runtime_handleCloseApplication(0);
    return -1;
  }
  return 0;
}

// One line of the front end: 0 and the line, or -1.
int readFrontEndLine(std::string& line, bool handshake) {
  if (!g.stdio) return readSocketLine(line, handshake);
  StringBuffer* sb = StringBuffer_create();
  int r = br_readln(runtime_in, sb);
  if (r >= 0) line.assign(sb->str, static_cast<size_t>(sb->len));
  StringBuffer_free(sb);
  if (r < 0) {
    ui_status = -6302;
    qbx_setErrMsg("Connection closed by peer");  // the detail of the error raised from ui_status
    return -1;
  }
  return 0;
}

// ---- the answer

struct Answer {
  bool valid = true;
  bool error = false;
  std::string number, message;
  bool haveNumber = false, haveMessage = false;
  int mode = 0;
};

void keep(MyString** slot, const std::string& value) {
  s_free(slot);
  *slot = mystr_create(value.c_str());
}

Answer parseAnswer(GuiDriver* d, const std::string& text) {
  Answer a;
  std::string copy = text;
  char* cursor = copy.data();
  char* token = nullptr;
  char saved = 0;
  if (mystrlex(&cursor, &token, &saved) != MYLEX_WORD || std::strcmp(token, "meta") != 0) {
    a.valid = false;
    return a;
  }
  if (mystrlex(&cursor, &token, &saved) != MYLEX_WORD ||
      (std::strcmp(token, "Client") != 0 && std::strcmp(token, "Error") != 0)) {
    a.valid = false;
    return a;
  }
  a.error = std::strcmp(token, "Error") == 0;
  for (;;) {
    int code = mystrlex(&cursor, &token, &saved);
    if (code == MYLEX_END) break;
    if (code == '{' || code == '}') continue;
    if (code != MYLEX_WORD) {
      a.valid = false;
      break;
    }
    std::string key = token;
    if (mystrlex(&cursor, &token, &saved) != MYLEX_STRING) {
      a.valid = false;
      break;
    }
    std::string value = token;
    if (a.error) {
      if (key == "number") {
        a.number = value;
        a.haveNumber = true;
      } else if (key == "message") {
        a.message = value;
        a.haveMessage = true;
      } else {
        a.valid = false;
        break;
      }
      continue;
    }
    bool on = value != "0";
    if (key == "name") {
      keep(&d->name, value);
    } else if (key == "version") {
      keep(&d->version, value);
    } else if (key == "UCVersion") {
      if (!value.empty()) keep(&d->UCVersion, value);
    } else if (key == "UCName") {
      keep(&d->UCName, value);
    } else if (key == "frontEndID2") {
      const char* expected = std::getenv("_QBXFEID2");
      if (!expected || value != expected) a.valid = false;
    } else if (key == "compression") {
      if (value == "zlib") a.mode |= 4;
    } else if (key == "encapsulation") {
      if (on) a.mode |= 1;
    } else if (key == "filetransfer") {
      if (on) a.mode |= 2;
      if (value == "2") g.webComponent = remoteUi_webComponents = true;
    } else if (key == "filetransferFC") {
      if (on) a.mode |= 16;
    } else if (key == "json") {
      if (on) g.json = true;
    } else if (key == "mobileUI") {
      if (on) ui_isMobile = 1;
    } else if (key == "encoding") {
      if (value == "UTF-8") {
        myconvSetRemoteEncoding("UTF-8");
      } else if (value != localEncoding()) {
        std::fprintf(stderr, "Connect to qbxserver: invalid encoding.\n");
        a.valid = false;
      }
    } else if (key == "media") {
      s_ass(&ui_media, mystr_create(value.c_str()));
    }
    if (!a.valid) break;
  }
  return a;
}

void disconnectSlot();

int refuse() {
  disconnectSlot();
  return -6314;
}

int openConnection() {
  if (!socketMode()) {
    if (!runtime_in || !runtime_out) msgInternalError("RemoteUi", __LINE__, "%s", "runtime_in && runtime_out");
    g.stdio = true;
    return 0;
  }
  int fd = -1;
  int r = g.listenPort ? uic_listenFrontEnd(g.listenPort, &fd) : uic_connectQbxserver(&fd);
  if (r != 0) {
    qbx_setErrMsg(uic_errorText());
    return -6300;
  }
  g.uic = uic_createConfigured(fd);
  if (!g.uic) {
    close(fd);
    qbx_setErrMsg("the zlib library cannot be loaded");
    return -6317;
  }
  return 0;
}

int realConnect2(const char* first) {
  if (g.connected) return 0;
  GuiDriver* d = guiDriver;
  bool replay = first != nullptr;
  int r = openConnection();
  if (r != 0) return r;
  g.connected = true;
  g.exitSent = false;
  g.pending.clear();
  std::string line = first ? std::string(first) : connectionLine();
  if (!writeLine(line + "\n")) {
    disconnectSlot();
    return -6300;
  }
  std::string answer;
  if (readFrontEndLine(answer, true) != 0) {
    disconnectSlot();
    return -6300;
  }
  if (answer == "filetransfer" && g.uic) {
    // The front end serves files before it answers: framed from here on.
    if (uic_write(g.uic, "filetransfer\n", 13) < 0) {
      disconnectSlot();
      return -6300;
    }
    uic_setConnectedMode(g.uic, 11, true);
    g.uic->flags &= static_cast<uint8_t>(~UIC_REPLAY);
    do {
      if (readFrontEndLine(answer, true) < 0) {
        disconnectSlot();
        return -6300;
      }
    } while (answer.empty());
  }
  ui_log(answer.c_str(), 'i');
  Answer a = parseAnswer(d, answer);
  if (!a.valid) return refuse();
  if (a.error) {
    if (a.haveNumber && a.haveMessage) msgError2(-6316, a.number.c_str(), a.message.c_str());
    return refuse();
  }
  if (!d->name || !d->version) return refuse();
  if (g.uic) {
    int mode = a.mode;
    if (std::strcmp(d->name->chars, "PTV") != 0 && std::strcmp(d->name->chars, "PTQ") != 0) mode |= 8;
    if ((mode & (2 | 4)) && !(mode & 1)) return refuse();
    if ((mode & 1) && std::getenv("QBX_NO_ENCAPSULATION")) return refuse();
    uic_setConnectedMode(g.uic, mode, replay);
  }
  if (!replay) fileToURL_init(0, 1, g.webComponent ? 1 : 0);
  // ui_media holds its string: the document's attribute takes its own hold,
  // and the disconnection releases this one.
  if (!ui_media) s_ass(&ui_media, mystr_create("large"));
  if (DomDocument* doc = driverDocument(); doc && doc->root) mydom_setAttr(doc->root, A_media, ui_media);
  if (g.json) myconvSetRemoteEncoding("UTF-8");
  const char* name = d->name->chars;
  if ((std::strcmp(name, "RWY") == 0 && !d->UCName) ||
      (std::strcmp(name, "PTV") == 0 && !d->UCName && std::strcmp(d->version->chars, "0.00") == 0)) {
    ui_v3 = 1;
    return 0;
  }
  // A test client skips the version check only where no real front end can
  // be: on standard input and output.
  if (std::strcmp(name, "TEST") == 0 && g.stdio) return 0;
  const char* seen = d->UCVersion ? d->UCVersion->chars : d->version->chars;
  if (std::strncmp(seen, "4.01", 4) != 0) {
    char text[512];
    std::snprintf(text, sizeof text, "version seen:%s, version required:%s", seen, "4.01");
    qbx_setErrMsg(text);
    return -8141;
  }
  return 0;
}

// ---- the slots

void beginRefresh() {
  int r = realConnect2(nullptr);
  if (r != 0) msgError1(r, qbx_getErrMsg() ? qbx_getErrMsg() : "");
  if (!g.stdio && !g.uic) msgInternalError("RemoteUi", __LINE__, "%s", "output != NULL");
  uic_setAsync(g.uic, false);
  remoteUi_beginLine(g.line, ui_refreshId++, g.json);
}

void nodeAdded(DomNode* node) { remoteUi_addNode(g.line, node); }
void nodeUpdated(DomNode* node) { remoteUi_updateNode(g.line, node); }
void nodeRemoved(DomNode* node) { remoteUi_removeNode(g.line, node); }

int endRefresh() {
  remoteUi_endLine(g.line);
  bool ok = writeLine(g.line.text);
  g.line.text.clear();
  if (g.uic && g.uic->socket >= 0) uic_setAsync(g.uic, true);
  return ok ? 0 : -6301;
}

void releaseEvents() {
  GuiDriver* d = guiDriver;
  if (g.lastOm) {
    mydom_nodeRelease(g.lastOm);
    g.lastOm = nullptr;
  }
  if (d && d->currentEvent) {
    mydom_nodeRelease(d->currentEvent);
    d->currentEvent = nullptr;
  }
  for (DomNode* n : g.refs) mydom_nodeRelease(n);
  g.refs.clear();
}

// Hands out the first queued event of the last line: detached, held as the current event.
DomNode* takeQueued() {
  DomNode* e = g.lastOm ? g.lastOm->firstChild : nullptr;
  if (!e) return nullptr;
  GuiDriver* d = guiDriver;
  mydom_nodeRetain(e);
  mydom_removeChild(g.lastOm, e);
  if (d->currentEvent) mydom_nodeRelease(d->currentEvent);
  d->currentEvent = e;
  return e;
}

DomNode* waitForEvent() {
  if (DomNode* e = takeQueued()) return e;
  releaseEvents();
  uic_setAsync(g.uic, false);
  GuiDriver* d = guiDriver;
  DomNode* event = nullptr;
  while (!event) {
    lastEventIsMessage = 0;
    std::string line;
    if (msgsrv_sock > 0) {
      int fe = g.stdio ? 0 : uic_getSocket(g.uic);
      pollfd p[2] = {{fe, POLLIN, 0}, {msgsrv_sock, POLLIN, 0}};
      int r = poll(p, 2, -1);
      // The terminate function may run here: it may use or close the front
      // end, so the wait begins again from its descriptors.
      if (r < 0 && errno == EINTR && qbxwait_retry()) continue;
      if (r < 0) break;
      if (p[1].revents) {
        // One datagram is one whole line: a key event from this host is
        // taken, anything else is dropped and the wait goes on.
        char text[256];
        if (!msgsrv_readEventLine(text, sizeof text)) continue;
        lastEventIsMessage = 1;
        line = text;
      } else if (readFrontEndLine(line, false) != 0) {
        break;
      }
    } else if (readFrontEndLine(line, false) != 0) {
      break;
    }
    if (line.empty()) continue;
    std::string local = convert(line, false);
    ui_log(line.c_str(), 'i');
    std::string error;
    DomNode* om = remoteUi_parseEventLine(driverDocument(), local.c_str(), &g.refs, &error);
    if (!om) {
      // Front-end input is untrusted: a refused line is reported and skipped.
      if (!error.empty()) std::fprintf(stderr, "ERROR: event line refused (%s): %.200s\n", error.c_str(), line.c_str());
      continue;
    }
    g.lastOm = om;
    event = takeQueued();
    if (!event) {
      mydom_nodeRetain(om);
      d->currentEvent = om;
      event = om;
    }
  }
  if (g.uic && g.uic->socket >= 0) uic_setAsync(g.uic, true);
  return event;
}

DomNode* pendingEvent() { return g.lastOm ? g.lastOm->firstChild : nullptr; }

int setLineMode(int mode) { return mode; }

int connectSlot() { return realConnect2(nullptr); }

void disconnectSlot() {
  if (g.disconnecting || !g.connected) return;
  g.disconnecting++;
  g.line.text.clear();
  g.pending.clear();
  g.stdio = false;
  if (g.uic) {
    uic_free(g.uic);
    g.uic = nullptr;
  }
  fileToURL_exit();
  g.connected = false;
  g.json = false;
  if (GuiDriver* d = guiDriver) {
    releaseString(&d->name);
    releaseString(&d->version);
    releaseString(&d->UCVersion);
    releaseString(&d->UCName);
  }
  releaseEvents();
  g.tables = false;
  remoteUi_inTable = nullptr;
  ui_closelog();
  s_free(&ui_media);
  g.disconnecting--;
}

void exitSlot(DomNode* root, int) {
  if (!g.connected || g.exitSent || !root || gui_nodeState(root) == GUI_STATE_NEW || ui_status != 0) return;
  g.exitSent = true;
  if (g.uic && g.uic->socket < 0) return;
  uic_setAsync(g.uic, false);
  RemoteLine line;
  remoteUi_beginLine(line, ui_refreshId++, g.json);
  remoteUi_removeNode(line, root);
  remoteUi_endLine(line);
  writeLine(line.text);
  if (g.uic) uic_close(g.uic);
}

GuiDriver g_driver = {beginRefresh, nodeAdded,    nodeUpdated,   nodeRemoved, endRefresh, waitForEvent,
                      pendingEvent, setLineMode,  connectSlot,   disconnectSlot, exitSlot, nullptr,
                      nullptr,      nullptr,      nullptr,       nullptr,     nullptr,    80,
                      25};

DomDocument* driverDocument() { return g_driver.document; }

}  // namespace

extern "C" {

GuiDriver* remoteUi_getDriver(DomDocument* document) {
  if (const char* table = config_getValue("gui.chartable")) loadChartable(table);
  remoteUi_outFilter = outFilter;
  if (document) document->hdr.refCount++;
  if (g_driver.document) mydom_docRelease(g_driver.document);
  g_driver.document = document;
  return &g_driver;
}

void ui_listen(int port) { g.listenPort = port; }

int remoteUi_connected(void) { return g.connected ? 1 : 0; }

void ui_consumeAsyncEvents(void) { uic_consumeAsyncEvents(g.uic); }

void myconvSetRemoteEncoding(const char* name) {
  if (!name) return;
  if (std::strcmp(name, "gb2312") == 0 || std::strcmp(name, "gbk") == 0) {
    g.encoding = name;
    g.out = Chinese::TradToSimp;
    g.in = Chinese::SimpToTrad;
  } else if (std::strcmp(name, "big5") == 0) {
    g.encoding = name;
    g.out = Chinese::SimpToTrad;
    g.in = Chinese::TradToSimp;
  } else if (std::strcmp(name, "UTF-8") == 0) {
    const char* local = mycodesetname();
    if (local && (strcasecmp(local, "UTF-8") == 0 || strcasecmp(local, "utf8") == 0)) return;
    g.encoding = name;
    g.utf8 = true;
  }
}

}  // extern "C"

std::string myconvLocalToRemote(const std::string& text) { return convert(text, true); }
std::string myconvRemoteToLocal(const std::string& text) { return convert(text, false); }

int remoteUi_realConnect2(const char* line) { return realConnect2(line); }

Uic* ui_logconnect(const char* line) {
  int r = realConnect2(line);
  if (r != 0) msgError1(r, qbx_getErrMsg() ? qbx_getErrMsg() : "");
  Uic* c = g.uic;
  g.uic = nullptr;
  g.connected = false;
  g.json = false;
  return c;
}
