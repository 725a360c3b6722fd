// Channels: files, pipes, sockets and string buffers read and written as
// lines or as records of fields.
//
// Design. A channel is a pair of buffered streams of the I/O layer plus
// a line buffer that holds the current input record. Field reads cut the line
// buffer in place: the field cursor walks it, and an unload-style field is
// unescaped where it lies (mystrtok2). CSV fields are built in a scratch buffer
// because a quoted field may run over several physical lines, each of which
// replaces the line buffer. The reader and writer are counted: the standard
// streams of the virtual machine are shared with it, every other stream is
// held by the channel alone. File names go straight to open(2); only the pipe
// functions hand their text to the shell, which is their job.
#include "myChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "myAssign.h"
#include "myBlob.h"
#include "myConv.h"
#include "myDecimal.h"
#include "myLog.h"
#include "myNumConv.h"
#include "mySocket.h"
#include "myStrUtil.h"
#include "myWait.h"
#include "myos.h"

namespace {

QBX_ALLOC_POOL(channelPool, "MyChannel");

char g_defaultDelimiter = 0;  // read once from DBDELIMITER

char defaultDelimiter() {
  if (!g_defaultDelimiter) {
    const char* env = myos_getenv("DBDELIMITER");
    g_defaultDelimiter = (env && *env) ? *env : '|';
  }
  return g_defaultDelimiter;
}

bool validDelimiter(char d) {
  unsigned char c = static_cast<unsigned char>(d);
  if (c == '\\') return false;
  if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) return false;
  if (c >= '0' && c <= '9') return false;
  return true;
}

void releaseReader(BufferedReader** slot) {
  BufferedReader* r = *slot;
  *slot = nullptr;
  if (r && --r->refCount <= 0) BufferedReader_free(r);
}

// 0, or -1 when the flush of what the writer held failed.
int releaseWriter(BufferedWriter** slot) {
  BufferedWriter* w = *slot;
  *slot = nullptr;
  if (!w) return 0;
  if (--w->refCount > 0) return bw_flush(w);
  return bw_close(w);
}

// A new reader (an open, the next client of a server) has not failed: the
// end a failed read put on the input was that of the old one.
void holdReader(MyChannel* c, BufferedReader* r) {
  r->refCount++;
  c->reader = r;
  c->flags &= ~MYCHNL_READ_FAILED;
}

void holdWriter(MyChannel* c, BufferedWriter* w) {
  w->refCount++;
  c->writer = w;
}

bool modeIs(const char* mode, const char* want) { return mode && std::strcmp(mode, want) == 0; }

// After an open that waited (a FIFO's other end, a connect): the terminate
// function that ran in the wait opened the channel anew. Its open stays; the
// one it interrupted fails.
bool openedMeanwhile(const MyChannel* c) {
  if (!c->kind && !c->reader && !c->writer && !c->sock) return false;
  qbx_setErrMsg("the channel was opened again while this open waited");
  return true;
}

// Every open: check the delimiter, close, and start at "not at the end".
int beginOpen(MyChannel* c) {
  if (c->delimiter && !validDelimiter(c->delimiter)) return MYCHNL_E_DELIMITER;
  // The open is for the new stream: a last flush of the old one that fails
  // is said at the end of the program.
  if (mychnl_close(c) != 0) bw_noteLost(errno);
  c->isEof = 0;
  return 0;
}

int writeStatus(int r) { return r == 0 ? 0 : MYCHNL_E_WRITE; }

// Reader and writer on one connected socket; the writer gets its own
// descriptor so each stream closes what it owns.
void attachSocket(MyChannel* c, int fd, bool read, bool write) {
  if (read && write) {
    holdReader(c, br_fdopen(fd));
    holdWriter(c, bw_fdopen(dup(fd)));
  } else if (read) {
    holdReader(c, br_fdopen(fd));
  } else {
    holdWriter(c, bw_fdopen(fd));
  }
}

// Waits for the client of a server channel: false when accepting failed (the
// channel stays waiting, the caller sees the end of input).
bool acceptClient(MyChannel* c) {
  int fd = -1;
  const int sock = c->sock;
  for (;;) {
    int ready = qbxwait_pollTurn(sock, POLLIN, -1);
    // The terminate function ran: the channel may be closed or opened anew.
    if (ready == 2 && (!c->acceptPending || c->sock != sock)) return false;
    if (ready == 2) continue;
    if (ready <= 0) break;
    fd = accept(sock, nullptr, nullptr);
    if (fd >= 0 || errno != EINTR || !qbxwait_retry()) break;
  }
  if (fd < 0) {
    qbx_setErrMsg(myos_socketError(errno));
    return false;
  }
  attachSocket(c, fd, true, true);
  c->acceptPending = 0;
  return true;
}

// A read of reader r found the end of input or failed: the channel is at its
// end, unless the terminate function that ran in the read's wait closed the
// channel or opened it anew.
void endOfInput(MyChannel* c, const BufferedReader* r) {
  if (c->reader != r) return;
  c->isEof = 1;
  c->cursor = nullptr;
}

// A read of reader r failed. When its read(2) failed (not a read cut by the
// end, nor one whose reader the terminate function closed, which is gone from
// the channel) the read gives null, as at the end of input, and the error
// with its cause, once: nothing more will come from a stream whose read
// failed (a device that answers EIO, a connection the peer reset), so the
// channel is at its end and a later read finds nothing, without reading
// again. Both loops of programs end: until a NULL line, until isEof().
void noteReadError(MyChannel* c, const BufferedReader* r) {
  if (c->reader != r || r->status == 0) return;
  c->readError = c->kind == 's' ? MYCHNL_E_CONNECT : c->kind == 'p' ? MYCHNL_E_PROCESS : MYCHNL_E_OPEN;
  c->isEof = 1;
  c->flags |= MYCHNL_READ_FAILED;
  qbx_setErrMsg(std::strerror(r->status));
}

bool readFailed(const MyChannel* c) { return (c->flags & MYCHNL_READ_FAILED) != 0; }

// Reads one physical line into buf: true when a line was read.
bool readPhysical(MyChannel* c, StringBuffer* buf) {
  BufferedReader* r = c->reader;
  if (!r || readFailed(c)) return false;
  int rc = br_readln(r, buf);
  if (rc == -2) noteReadError(c, r);
  return rc == 0;
}

// The last character of a line is "\". Lines are UTF-8 with invalid bytes
// already replaced, and no byte of a multi-byte character is below 0x80, so
// the last byte tells.
bool endsWithBackslash(const StringBuffer* b) { return b->len > 0 && b->str[b->len - 1] == '\\'; }

// Cuts the next unload field at the cursor in place, as mystrtok2 does: a
// backslash makes the next byte literal, the field ends at the delimiter or
// at the end of the line; null when no text is left. The delimiter is ASCII
// here, so whole UTF-8 characters pass byte by byte.
char* cutField(char** cursor, char d) {
  char* p = *cursor;
  if (!p || !*p) return nullptr;
  // Bytes that end a plain run: the delimiter, a backslash and the NUL.
  static bool stop[256];
  static char stopFor = 0;
  if (stopFor != d) {
    std::memset(stop, 0, sizeof stop);
    stop[0] = stop[static_cast<unsigned char>('\\')] = stop[static_cast<unsigned char>(d)] = true;
    stopFor = d;
  }
  char* token = p;
  char* w = p;
  for (;;) {
    char* q = p;
    while (!stop[static_cast<unsigned char>(*q)]) q++;
    if (w != p) std::memmove(w, p, static_cast<size_t>(q - p));
    w += q - p;
    p = q;
    char c = *p;
    if (c == d) {
      *w = '\0';
      *cursor = p + 1;
      return token;
    }
    if (c == '\\') c = *++p;  // a trailing backslash is dropped
    if (c == '\0') {
      *w = '\0';
      *cursor = w;
      return token;
    }
    *w++ = c;
    p++;
  }
}

// The CSV field at the cursor, into out; false when there is none.
bool csvField(MyChannel* c, StringBuffer* out) {
  mystrb_clear(out);
  if (!c->cursor) return false;
  const char d = c->delimiter;
  char* p = c->cursor;
  if (*p != '"') {
    char* end = std::strchr(p, d);
    if (end) {
      mystrb_appendSN(out, p, static_cast<int>(end - p));
      c->cursor = end + 1;
    } else {
      mystrb_appendS(out, p);
      c->cursor = nullptr;
    }
    return true;
  }
  p++;
  for (;;) {
    if (!*p) {
      // The line ends inside the quotes: the field goes on on the next line
      // (a record half read: the terminate function waits for its end).
      QbxWaitHold hold;
      if (!readPhysical(c, c->line)) {
        c->isEof = 1;
        c->cursor = nullptr;
        return true;
      }
      mystrb_appendChar(out, '\n');
      p = c->line->str;
      continue;
    }
    if (*p == '"') {
      if (p[1] == '"') {
        mystrb_appendChar(out, '"');
        p += 2;
        continue;
      }
      if (p[1] == d) {
        c->cursor = p + 2;
        return true;
      }
      if (!p[1]) {
        c->cursor = nullptr;
        return true;
      }
    }
    mystrb_appendChar(out, *p);
    p++;
  }
}

// Formats of numbers written as fields: general conversion, no width.
const AscFormat kFieldNumberFormat = {'g', 0, 0, 0};

// Writes one field text with the channel's quoting or escaping rules.
int writeFieldText(MyChannel* c, const char* t, int n) {
  const char d = c->delimiter;
  int r = 0;
  // A write whose flush ran the terminate function may find the writer
  // closed by it (and gone): the field stops at the first failure.
  BufferedWriter* w = c->writer;
  auto put = [&](const char* bytes, int len) {
    if (r == 0) r = w == c->writer ? bw_writeSN(w, bytes, len) : MYCHNL_E_WRITE;
    return r;
  };
  if (c->flags & MYCHNL_CSV) {
    if (c->flags & MYCHNL_FIELD_WRITTEN) put(&d, 1);
    c->flags |= MYCHNL_FIELD_WRITTEN;
    bool quote = false;
    for (int i = 0; i < n && !quote; i++) {
      unsigned char ch = static_cast<unsigned char>(t[i]);
      quote = ch == '"' || ch == static_cast<unsigned char>(d) || ch < 32;
    }
    if (!quote) return put(t, n);
    put("\"", 1);
    int from = 0;
    for (int i = 0; i < n; i++)
      if (t[i] == '"') {
        put(t + from, i + 1 - from);
        from = i;  // the quote is written again: doubled
      }
    put(t + from, n - from);
    return put("\"", 1);
  }
  if (!d) return put(t, n);
  int from = 0;
  for (int i = 0; i < n; i++) {
    char ch = t[i];
    if (ch == d || ch == '\\' || ch == '\n') {
      put(t + from, i - from);
      put("\\", 1);
      from = i;
    }
  }
  put(t + from, n - from);
  return put(&d, 1);
}

int writeScalarField(MyChannel* c, Field* f) {
  int code = static_cast<int>(f->type->ftType);
  if (code == T_Byte || code == T_Text) {
    StringBuffer* b = StringBuffer_create();
    myobj_retain(b);
    MyLocator* loc = *static_cast<MyLocator**>(f->data);
    if (loc) myloc_toBuffer(loc, b);
    int r = writeFieldText(c, b->str, b->len);
    myobj_release(b);
    return r;
  }
  char buf[161];
  const char* t = "";
  if (!field_is_null(f)) {
    switch (code) {
      case T_float: floatToAsc(buf, sizeof buf, *static_cast<float*>(f->data), &kFieldNumberFormat); t = buf; break;
      case T_double: doubleToAsc(buf, sizeof buf, *static_cast<double*>(f->data), &kFieldNumberFormat); t = buf; break;
      case T_decimal:
      case T_money:
        decimalToAsc(buf, sizeof buf, static_cast<const dec_t*>(f->data), f->type->ftDim, &kFieldNumberFormat);
        t = buf;
        break;
      default: t = field_to_a(f, buf, sizeof buf); break;
    }
    if (!t) t = "";
  }
  int n = static_cast<int>(std::strlen(t));
  if (code == T_Char)
    while (n > 0 && t[n - 1] == ' ') n--;
  // A value that is not NULL but empty is one blank, so it reads back differently from NULL.
  if (n == 0 && !field_is_null(f)) return writeFieldText(c, " ", 1);
  return writeFieldText(c, t, n);
}

}  // namespace

extern "C" {

const MyClass MyChannel__myClass = {"base.Channel", [](void* o) { MyChannel_free(static_cast<MyChannel*>(o)); },
                                    &MyChannel__fieldType, 0};
FieldType* MyChannel__fieldType = nullptr;

MyChannel* MyChannel_create(void) {
  auto* c = static_cast<MyChannel*>(my_malloc_x(&channelPool, sizeof(MyChannel)));
  std::memset(c, 0, sizeof *c);
  c->hdr.myClass = &MyChannel__myClass;
  c->delimiter = defaultDelimiter();
  c->line = StringBuffer_create();
  myobj_retain(c->line);
  c->cont = StringBuffer_create();
  myobj_retain(c->cont);
  return c;
}

// The end of the program no signal asked for, with a two-way pipe channel
// still open (bw_endCommands): what its writer held went out before
// (bw_finishAll); its input is closed, what the command still writes is read
// and dropped (so that it is never stopped by a pipe nobody reads), and its
// status is the wait's. Waits as the close of a pipe does: a signal's end
// comes through the last resort.
static int endTwoWayCommand(void* handle) {
  auto* c = static_cast<MyChannel*>(handle);
  const int pid = c->pid;
  c->pid = 0;
  BufferedWriter* writer = c->writer;
  BufferedReader* reader = c->reader;
  c->writer = nullptr;
  c->reader = nullptr;
  c->kind = 0;
  releaseWriter(&writer);
  // Read until the command ends, not until the end of its output: a child it
  // left in the background may hold that open for as long as it lives.
  const int fd = reader && reader->refCount == 1 ? reader->fd : -1;
  bool draining = fd >= 0 && pid > 0;
  int status = 0;
  while (pid > 0) {
    pid_t done = waitpid(pid, &status, draining ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0) {
      if (errno == EINTR) continue;
      status = 0;  // not our child any more: nothing to hear
      break;
    }
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char scratch[4096];
    ssize_t n = read(fd, scratch, sizeof scratch);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) draining = false;
  }
  releaseReader(&reader);
  return status;
}

int mychnl_close(MyChannel* c) {
  // The channel is closed before anything is waited for (the writer's
  // flush, the command's end): 4GL code that the terminate function runs
  // in those waits finds it closed, and may open it anew: what it opens
  // stays (the reader and writer released here are the ones taken here).
  int pid = c->pid;
  int sock = c->sock;
  BufferedWriter* writer = c->writer;
  BufferedReader* reader = c->reader;
  c->pid = 0;
  c->sock = 0;
  c->writer = nullptr;
  c->reader = nullptr;
  c->acceptPending = 0;
  c->cursor = nullptr;
  c->kind = 0;
  c->readError = 0;
  c->flags &= ~MYCHNL_READ_FAILED;
  // The channel is released also when its last flush fails; the close
  // reports that failure as a failed write (what it held did not arrive).
  const int flushed = releaseWriter(&writer);
  const int cause = errno;
  releaseReader(&reader);
  if (pid) {
    bw_unwatchCommand(c);
    myos_waitProcess(pid);
  }
  if (sock) mysocket_close(sock);
  if (flushed != 0) qbx_setErrMsg(std::strerror(cause));
  errno = cause;
  return writeStatus(flushed);
}

void MyChannel_free(MyChannel* c) {
  if (!c) return;
  // A channel the program dropped without closing it: a last flush that
  // fails is said at the end of the program.
  if (mychnl_close(c) != 0) bw_noteLost(errno);
  myobj_release(c->line);
  myobj_release(c->cont);
  my_free_x(&channelPool, c);
}

int mychnl_openFile(MyChannel* c, const char* path, const char* mode, int allowStandard) {
  if (int r = beginOpen(c)) return r;
  if (path && *path) {
    if (modeIs(mode, "r")) {
      BufferedReader* r = br_fopen(path);
      if (!r) return MYCHNL_E_OPEN;
      if (openedMeanwhile(c)) {
        BufferedReader_free(r);
        return MYCHNL_E_OPEN;
      }
      holdReader(c, r);
    } else if (modeIs(mode, "w") || modeIs(mode, "a")) {
      BufferedWriter* w = std::strcmp(path, "<stderr>") == 0 ? bw_stderr() : bw_fopen(path, mode);
      if (!w) return MYCHNL_E_OPEN;
      if (openedMeanwhile(c)) {
        BufferedWriter_free(w);
        return MYCHNL_E_OPEN;
      }
      holdWriter(c, w);
      c->isEof = 1;
    } else {
      return MYCHNL_E_MODE;
    }
  } else {
    if (!allowStandard) {
      qbx_setErrMsg(": no file name");
      return MYCHNL_E_OPEN;
    }
    bool read = modeIs(mode, "r") || modeIs(mode, "u");
    bool write = modeIs(mode, "w") || modeIs(mode, "a") || modeIs(mode, "u");
    if (!read && !write) return MYCHNL_E_MODE;
    if (read) holdReader(c, runtime_in ? runtime_in : br_stdin());
    if (write) holdWriter(c, runtime_out ? runtime_out : bw_stdout());
    if (!read) c->isEof = 1;
  }
  c->kind = 'f';
  return 0;
}

int mychnl_openPipe(MyChannel* c, const char* command, const char* mode) {
  if (int r = beginOpen(c)) return r;
  if (!command) command = "";
  if (modeIs(mode, "r")) {
    BufferedReader* r = br_popen(command);
    if (!r) return MYCHNL_E_PROCESS;
    holdReader(c, r);
  } else if (modeIs(mode, "w")) {
    BufferedWriter* w = bw_popen(command, "w");
    if (!w) return MYCHNL_E_PROCESS;
    holdWriter(c, w);
    c->isEof = 1;
  } else if (modeIs(mode, "u")) {
    int from = -1, to = -1;
    int pid = myos_startProcess(command, &from, &to, 0);
    if (pid < 0) {
      qbx_setErrMsg(std::strerror(errno));
      return MYCHNL_E_PROCESS;
    }
    holdReader(c, br_fdopen(from));
    holdWriter(c, bw_fdopen(to));
    c->pid = pid;
    bw_watchCommand(c, endTwoWayCommand);
  } else {
    return MYCHNL_E_PIPEMODE;
  }
  c->kind = 'p';
  return 0;
}

int mychnl_openClientSocket(MyChannel* c, const char* host, int port, const char* mode, int timeout) {
  if (int r = beginOpen(c)) return r;
  bool read = modeIs(mode, "r") || modeIs(mode, "u");
  bool write = modeIs(mode, "w") || modeIs(mode, "u");
  if (!read && !write) return MYCHNL_E_SOCKMODE;
  int fd = -1;
  int r = mysocket_connect(&fd, host, port, timeout);
  if (r == -2) return MYCHNL_E_TIMEOUT;
  if (r != 0) return MYCHNL_E_CONNECT;
  if (openedMeanwhile(c)) {
    mysocket_close(fd);
    return MYCHNL_E_CONNECT;
  }
  attachSocket(c, fd, read, write);
  if (!read) c->isEof = 1;
  c->kind = 's';
  return 0;
}

int mychnl_openServerSocket(MyChannel* c, const char* host, int port, const char* mode) {
  if (int r = beginOpen(c)) return r;
  if (!modeIs(mode, "u")) return MYCHNL_E_SOCKMODE;
  int fd = -1;
  if (mysocket_listen(&fd, host, port) != 0) return MYCHNL_E_CONNECT;
  c->sock = fd;
  c->acceptPending = 1;
  c->kind = 's';
  return 0;
}

int mychnl_openString(MyChannel* c, StringBuffer* buffer, const char* mode) {
  if (int r = beginOpen(c)) return r;
  if (!modeIs(mode, "w") && !modeIs(mode, "a")) return MYCHNL_E_MODE;
  if (!buffer) return MYCHNL_E_OPEN;
  holdWriter(c, bw_stringWriter(buffer));
  c->isEof = 1;
  return 0;
}

int mychnl_setDelimiter(MyChannel* c, const char* text) {
  if (!text || !*text) {
    c->delimiter = defaultDelimiter();
    c->flags &= ~MYCHNL_CSV;
  } else if (mystrcasecmp(text, "CSV") == 0) {
    c->delimiter = ',';
    c->flags |= MYCHNL_CSV;
  } else if (mystrcasecmp(text, "TSV") == 0) {
    c->delimiter = '\t';
    c->flags |= MYCHNL_CSV;
  } else {
    c->delimiter = *text;
    c->flags &= ~MYCHNL_CSV;
  }
  return validDelimiter(c->delimiter) ? 0 : MYCHNL_E_DELIMITER;
}

void mychnl_noDelimiter(MyChannel* c) { c->delimiter = 0; }

MyString* mychnl_readLine(MyChannel* c) {
  c->readError = 0;
  if (c->acceptPending && !acceptClient(c)) {
    // Unless the terminate function closed or opened the channel meanwhile.
    if (c->acceptPending) {
      c->isEof = 1;
      c->cursor = nullptr;
    }
    return nullptr;
  }
  if (c->writer) bw_flush(c->writer);
  BufferedReader* r = c->reader;
  if (!r || readFailed(c)) return nullptr;
  if (int rc = br_readln(r, c->line)) {
    endOfInput(c, r);
    if (rc == -2) noteReadError(c, r);
    return nullptr;
  }
  return mystrb_toString(c->line);
}

MyString* mychnl_readOctets(MyChannel* c, int n) {
  if (c->writer) bw_flush(c->writer);
  c->readError = 0;
  BufferedReader* r = c->reader;
  if (!r || readFailed(c)) return nullptr;
  if (int rc = br_readOctets(r, c->line, n)) {
    endOfInput(c, r);
    if (rc == -2) noteReadError(c, r);
    return nullptr;
  }
  return mystrb_toString(c->line);
}

int mychnl_writeNoNL(MyChannel* c, const MyString* text) {
  if (!c->writer) return MYCHNL_E_NOWRITE;
  int r = bw_write(c->writer, text);
  if (r == 0 && !c->reader) r = bw_flush(c->writer);
  return writeStatus(r);
}

int mychnl_writeLine(MyChannel* c, const MyString* text) {
  if (!c->writer) return MYCHNL_E_NOWRITE;
  if (c->sock && text && text->len > 0 && text->chars[0] == 26) {
    // Control-Z ends the conversation with this client; the next read waits
    // for another. The client's reader and writer leave the channel before
    // the flush waits, as in a close: 4GL code run in that wait finds the
    // channel between clients, and what it opens or closes there stays.
    BufferedWriter* writer = c->writer;
    BufferedReader* reader = c->reader;
    c->writer = nullptr;
    c->reader = nullptr;
    c->acceptPending = 1;
    int r = bw_flush(writer);
    releaseWriter(&writer);
    releaseReader(&reader);
    return writeStatus(r);
  }
  int r = bw_write(c->writer, text);
  if (r == 0) r = bw_writeln(c->writer);
  if (r == 0 && !c->reader) r = bw_flush(c->writer);
  return writeStatus(r);
}

int mychnl_writeS(MyChannel* c, const char* text) {
  if (!c->writer) return MYCHNL_E_NOWRITE;
  return writeStatus(bw_writeS(c->writer, text));
}

int mychnl_writeC(MyChannel* c, int character) {
  if (!c->writer) return MYCHNL_E_NOWRITE;
  char ch = static_cast<char>(character);
  return writeStatus(bw_writeSN(c->writer, &ch, 1));
}

int mychnl_flush(MyChannel* c) {
  if (!c->writer) return 0;
  return writeStatus(bw_flush(c->writer));
}

int mychnl_readLn(MyChannel* c) {
  c->readError = 0;
  BufferedReader* r = c->reader;
  if (!r) return MYCHNL_E_NOREAD;
  if (!readPhysical(c, c->line)) {
    if (c->readError) return c->readError;
    endOfInput(c, r);
    return 1;
  }
  // A record half read: the terminate function waits for its end.
  QbxWaitHold hold;
  while (endsWithBackslash(c->line)) {
    if (!readPhysical(c, c->cont)) break;
    mystrb_appendChar(c->line, '\n');
    mystrb_appendB(c->line, c->cont);
  }
  if (c->readError) return c->readError;
  c->cursor = c->delimiter ? c->line->str : nullptr;
  return 0;
}

int mychnl_readField(MyChannel* c, Field* f) {
  if (f->type->ftType == T_Struct) {
    for (int i = 0; i < f->type->ftDim; i++) {
      const FieldMember& m = f->type->ftMemberList[i];
      Field member = {static_cast<char*>(f->data) + m.offset, m.type};
      if (int r = mychnl_readField(c, &member)) return r;
    }
    return 0;
  }
  if (!c->delimiter) {
    int r = field_assign_str(f, c->line->str);
    mystrb_clear(c->line);
    return r;
  }
  if (c->flags & MYCHNL_CSV) {
    if (!csvField(c, c->cont)) {
      field_init_null(f);
      return 0;
    }
    return field_assign_str(f, c->cont->str);
  }
  unsigned char d = static_cast<unsigned char>(c->delimiter);
  char* token = d < 0x80 ? cutField(&c->cursor, c->delimiter) : mystrtok2(&c->cursor, d);
  if (!token) {
    field_init_null(f);
    return 0;
  }
  return field_assign_str(f, token);
}

int mychnl_hasMoreTokens(MyChannel* c) { return c->cursor && *c->cursor ? 1 : 0; }

int mychnl_writeField(MyChannel* c, Field* f) {
  if (!c->writer) return MYCHNL_E_NOWRITE;
  if (f->type->ftType == T_Struct) {
    for (int i = 0; i < f->type->ftDim; i++) {
      const FieldMember& m = f->type->ftMemberList[i];
      Field member = {static_cast<char*>(f->data) + m.offset, m.type};
      mychnl_writeField(c, &member);
    }
    return 0;
  }
  writeScalarField(c, f);
  return 0;
}

int mychnl_writeLn(MyChannel* c) {
  if (!c->writer) return MYCHNL_E_NOWRITE;
  c->flags &= ~MYCHNL_FIELD_WRITTEN;
  return writeStatus(bw_writeln(c->writer));
}

int mychnl_isEof(MyChannel* c) { return c->isEof; }

int mychnl_readError(MyChannel* c) { return c->readError; }

int mychnl_dataAvailable(MyChannel* c) {
  if (!c->reader || !c->kind) return 0;
  if (c->isEof) return 0;
  if (c->kind == 'f') return 1;
  BufferedReader* r = c->reader;
  if (r->len > r->pos) return 1;
  struct pollfd p = {r->fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 ? 1 : 0;
}

}  // extern "C"
