// Buffered reader and writer on plain descriptors.
// Readers return text lines without line ends, byte-order mark or invalid
// multi-byte sequences; byte reads return the bytes as they came. Writers
// buffer 4096 bytes and write on flush, when full, or per line with auto-flush.
#include "myIo.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "myAlloc.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myString.h"
#include "myWait.h"
#include "myStringBuffer.h"
#include "myos.h"
#include "qbxlib.h"

namespace {

QBX_ALLOC_POOL(readerPool, "BufferedReader");
QBX_ALLOC_POOL(writerPool, "BufferedWriter");

// Stores "<path>: <reason>" as the error detail, keeping errno.
void setPathErr(const char* path, const char* reason) {
  int saved = errno;
  std::string text = std::string(path ? path : "") + ": " + reason;
  qbx_setErrMsg(text.c_str());
  errno = saved;
}

BufferedReader* newReader(int fd, FILE* pipe) {
  auto* r = static_cast<BufferedReader*>(my_malloc_x(&readerPool, sizeof(BufferedReader)));
  std::memset(r, 0, sizeof *r);
  r->fd = fd;
  r->pipe = pipe;
  if (myUTF8) r->flags |= BR_FLAG_BOM;
  return r;
}

// The writers on descriptors, newest first: what they hold goes out at the
// end of the process (bw_finishAll), whoever still holds them. Only the
// program's thread makes, frees and finishes writers (the web-service
// listener's thread and the launcher's threads use none), so the list takes
// no lock.
BufferedWriter* g_openWriters = nullptr;

// The cause of the first last flush that failed where no caller could hear
// it (a writer freed without a close that reports): said at the end.
int g_lostAtFree = 0;

// The commands the program writes into that no bw_popen writer holds, newest
// first (bw_watchCommand): ended with the others at a normal end.
struct WatchedCommand {
  void* handle;
  int (*end)(void*);
  WatchedCommand* next;
};
WatchedCommand* g_watched = nullptr;
// The wait status of the first command that failed where no error could
// carry it (bw_noteCommandLost): said at the end.
int g_lostCommand = 0;

void unlinkWriter(BufferedWriter* w) {
  if (w->prevOpen)
    w->prevOpen->nextOpen = w->nextOpen;
  else if (g_openWriters == w)
    g_openWriters = w->nextOpen;
  if (w->nextOpen) w->nextOpen->prevOpen = w->prevOpen;
  w->nextOpen = w->prevOpen = nullptr;
}

BufferedWriter* newWriter(int fd, FILE* pipe) {
  auto* w = static_cast<BufferedWriter*>(my_malloc_x(&writerPool, sizeof(BufferedWriter)));
  std::memset(w, 0, sizeof *w);
  w->fd = fd;
  w->pipe = pipe;
  if (fd >= 0 || pipe) {
    w->nextOpen = g_openWriters;
    if (g_openWriters) g_openWriters->prevOpen = w;
    g_openWriters = w;
  }
  return w;
}

// A write at the end of the process: all of it, or at an end a signal asked
// for only what the descriptor takes without waiting (a socket's send that
// does not wait; a pipe, file or terminal polled, then at most PIPE_BUF bytes,
// which a pipe that polled writable takes whole). 0, or -1 with errno.
int writeAtEnd(int fd, const char* bytes, size_t n) {
  const bool noWait = qbx_signalEnd != 0;
  bool socket = noWait;
  while (n > 0) {
    ssize_t put;
    if (socket) {
      put = send(fd, bytes, n, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (put < 0 && errno == ENOTSOCK) {
        socket = false;
        continue;
      }
    } else if (noWait) {
      struct pollfd p = {fd, POLLOUT, 0};
      if (poll(&p, 1, 0) <= 0) {
        errno = EAGAIN;
        return -1;
      }
      put = write(fd, bytes, n < PIPE_BUF ? n : PIPE_BUF);
    } else {
      put = write(fd, bytes, n);
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A descriptor made non-blocking by whoever shares it: wait for it.
        struct pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, -1) >= 0 || errno == EINTR) {
          if (qbx_signalEnd) return -1;
          continue;
        }
      }
    }
    if (put > 0) {
      bytes += put;
      n -= static_cast<size_t>(put);
    } else if (put == 0) {
      errno = EIO;
      return -1;
    } else if (errno != EINTR || noWait || qbx_signalEnd) {
      // A signal that asks for the end in this wait ends the wait.
      return -1;
    }
  }
  return 0;
}

int32_t buffered(const BufferedReader* r) { return r->len > r->pos ? r->len - r->pos : 0; }

// A read or write under way. The terminate function may run in its wait
// (myWait.h) and free, read or write the same stream: a free only closes it
// and marks it (the memory goes when the last use ends, the use fails), a
// read takes what the stream holds, a write goes after the current line.
struct ReaderUse {
  BufferedReader* r;
  explicit ReaderUse(BufferedReader* reader) : r(reader) { r->uses++; }
  ~ReaderUse() {
    if (--r->uses == 0 && (r->flags & BR_FLAG_CLOSED)) my_free_x(&readerPool, r);
  }
  ReaderUse(const ReaderUse&) = delete;
  ReaderUse& operator=(const ReaderUse&) = delete;
};

// Refills the reader's buffer with at most max bytes: bytes read, 0 at the end
// of input, -1 on a read error, when the end cut the read or when 4GL code
// that ran in the wait closed the reader (len then stays -1). The standard
// input is waited for with poll, which a signal always interrupts; other
// reads wait in read, which SIGTERM and an interrupt that is not deferred cut
// (myWait.h). With hold (the caller keeps part of a line or of a block) the
// terminate function does not run here but after the read.
int fill(BufferedReader* r, size_t max, bool hold) {
  QbxWaitHold held(hold);
  r->pos = 0;
  r->len = 0;
  unsigned turns = qbxwait_turns();
  qbxwait_check();
  for (;;) {
    if (turns != qbxwait_turns()) {
      // The function ran: it may have closed this reader, or read from it.
      if (r->flags & BR_FLAG_CLOSED) {
        r->len = -1;
        errno = EBADF;
        qbx_setErrMsg(std::strerror(EBADF));
        return -1;
      }
      if (buffered(r) > 0) return buffered(r);
      r->pos = 0;
      r->len = 0;
      turns = qbxwait_turns();
    }
    if (r->fd == 0) {
      int ready = qbxwait_pollTurn(0, POLLIN, -1);
      if (ready == 2) continue;
      if (ready < 0 && errno == EINTR) {
        r->len = -1;
        return -1;
      }
    }
    ssize_t n = read(r->fd, r->buf, max);
    if (n >= 0) {
      r->len = static_cast<int32_t>(n);
      return static_cast<int>(n);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor that whoever shares it made non-blocking: no error and
      // no end of input, the read waits until there is more.
      const int ready = qbxwait_pollTurn(r->fd, POLLIN, -1);
      if (ready > 0 || ready == 2) continue;
      if (ready < 0 && errno == EINTR) {
        r->len = -1;
        return -1;
      }
      if (ready == 0) errno = EAGAIN;
    }
    if (errno != EINTR || !qbxwait_retry()) {
      // A read cut by an end is no read error of the stream.
      if (errno != EINTR) r->status = errno;
      r->len = -1;
      return -1;
    }
  }
}

// A write into a writer that 4GL code closed in a wait of its flush.
int failClosed(BufferedWriter* w) {
  w->status = EBADF;
  qbx_setErrMsg(std::strerror(EBADF));
  errno = EBADF;
  return -1;
}

// Writes what 4GL code wrote during a wait of the writer's flush, once the
// line under way is whole.
int writeLater(BufferedWriter* w) {
  StringBuffer* later = w->later;
  w->later = nullptr;
  int r = bw_writeSN(w, later->str, later->len);
  StringBuffer_free(later);
  if (r == 0 && (w->flags & BW_FLAG_AUTOFLUSH)) r = bw_flush(w);
  return r;
}

// Opens path, waiting as a FIFO's open waits for its other end.
int openWaiting(const char* path, int flags, mode_t mode) {
  int fd;
  qbxwait_check();
  while ((fd = open(path, flags, mode)) < 0 && errno == EINTR && qbxwait_retry()) {
  }
  return fd;
}

}  // namespace

extern "C" {

BufferedReader* runtime_in = nullptr;
BufferedWriter* runtime_out = nullptr;

BufferedReader* br_fopen(const char* path) {
  int fd = openWaiting(path, O_RDONLY, 0);
  if (fd < 0) {
    setPathErr(path, std::strerror(errno));
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    setPathErr(path, "Is a directory");
    return nullptr;
  }
  return newReader(fd, nullptr);
}

BufferedReader* br_popen(const char* command) {
  FILE* f = myos_popen(command, "r");
  if (!f) return nullptr;
  return newReader(fileno(f), f);
}

BufferedReader* br_stdin(void) { return newReader(0, nullptr); }

BufferedReader* br_fdopen(int fd) { return newReader(fd, nullptr); }

int br_readln(BufferedReader* r, StringBuffer* line) {
  ReaderUse use(r);
  r->status = 0;
  mystrb_clear(line);
  r->flags &= ~BR_FLAG_LF;
  bool moved = false;
  for (;;) {
    int32_t avail = buffered(r);
    if (avail > 0) {
      const char* start = r->buf + r->pos;
      const char* lf = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(avail)));
      if (lf) {
        mystrb_appendSN(line, start, static_cast<int>(lf - start));
        r->pos += static_cast<int32_t>(lf - start) + 1;
        r->flags |= BR_FLAG_LF;
        break;
      }
      mystrb_appendSN(line, start, avail);
      moved = true;
    }
    int n = fill(r, QBX_IO_BUFSIZE, moved);
    if (n < 0) return -2;
    // The terminate function may have read a line into the same buffer.
    if (!moved) mystrb_clear(line);
    if (n == 0) {
      if (!moved) return -1;
      break;
    }
  }
  // CR LF line ends lose the CR; an unterminated last line keeps it.
  if ((r->flags & BR_FLAG_LF) && line->len > 0 && line->str[line->len - 1] == '\r') mystrb_truncate(line, line->len - 1);
  mymbs_discardIllegalBytes(line->str);
  if (r->flags & BR_FLAG_BOM) {
    r->flags &= ~BR_FLAG_BOM;
    if (line->len >= 3 && std::memcmp(line->str, "\xEF\xBB\xBF", 3) == 0) mystrb_replaceAt(line, 0, 3, nullptr);
  }
  return 0;
}

int br_readOctets(BufferedReader* r, StringBuffer* out, int n) {
  ReaderUse use(r);
  r->status = 0;
  if (n < 0) n = 0;
  mystrb_ensureCapacity(out, n);
  mystrb_clear(out);
  int missing = n;
  while (missing > 0) {
    int32_t avail = buffered(r);
    if (avail == 0) {
      size_t want = missing < QBX_IO_BUFSIZE ? static_cast<size_t>(missing) : QBX_IO_BUFSIZE;
      int got = fill(r, want, missing < n);
      if (got < 0) return -2;
      if (got == 0) return -1;
      if (missing == n) mystrb_clear(out);
      continue;
    }
    int take = avail < missing ? avail : missing;
    mystrb_appendSN(out, r->buf + r->pos, take);
    r->pos += take;
    missing -= take;
  }
  // Bytes are data: they are returned as read, never re-encoded.
  r->flags &= ~BR_FLAG_BOM;
  return 0;
}

int br_getStatus(BufferedReader* r) { return r->status; }

void BufferedReader_free(BufferedReader* r) {
  if (!r || (r->flags & BR_FLAG_CLOSED)) return;
  if (r->pipe)
    pclose(r->pipe);
  else if (r->fd > 0)
    close(r->fd);
  if (r->uses > 0) {
    // Freed by 4GL code in the wait of a read of this reader: the read
    // fails and frees it.
    r->flags |= BR_FLAG_CLOSED;
    r->pipe = nullptr;
    r->fd = -1;
    r->len = r->pos = 0;
    return;
  }
  my_free_x(&readerPool, r);
}

BufferedWriter* bw_fopen(const char* path, const char* mode) {
  int flags = (mode && std::strcmp(mode, "a") == 0) ? (O_WRONLY | O_CREAT | O_APPEND) : (O_WRONLY | O_CREAT | O_TRUNC);
  int fd = openWaiting(path, flags, 0666);
  if (fd < 0) {
    setPathErr(path, std::strerror(errno));
    return nullptr;
  }
  return newWriter(fd, nullptr);
}

BufferedWriter* bw_popen(const char* command, const char* mode) {
  char m[2] = {mode && *mode ? mode[0] : 'w', '\0'};
  FILE* f = myos_popen(command, m);
  if (!f) return nullptr;
  return newWriter(fileno(f), f);
}

BufferedWriter* bw_stdout(void) {
  BufferedWriter* w = newWriter(1, nullptr);
  w->flags |= BW_FLAG_AUTOFLUSH;
  return w;
}

BufferedWriter* bw_stderr(void) { return newWriter(2, nullptr); }

BufferedWriter* bw_fdopen(int fd) { return newWriter(fd, nullptr); }

BufferedWriter* bw_stringWriter(StringBuffer* buffer) {
  BufferedWriter* w = newWriter(-1, nullptr);
  myobj_retain(buffer);
  w->sb = buffer;
  return w;
}

int bw_flush(BufferedWriter* w) {
  if (w->flags & BW_FLAG_CLOSED) return failClosed(w);
  if (w->fd < 0 && !w->pipe) return 0;  // a string writer has nothing pending
  // 4GL code in the wait of this flush: the flush under way writes the buffer.
  if (w->uses > 0) return 0;
  w->uses++;
  // The progress is the writer's: an end that 4GL code asks for in the wait
  // below passes on the rest from there (bw_finish).
  w->sent = 0;
  while (w->sent < w->count) {
    ssize_t n = write(w->fd, w->buf + w->sent, static_cast<size_t>(w->count - w->sent));
    if (n > 0) {
      w->sent += static_cast<int32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR && qbxwait_retry()) {
      if (w->flags & BW_FLAG_CLOSED) break;  // the terminate function closed it
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor that whoever shares it made non-blocking (a terminal,
      // an inherited pipe): no error, the flush waits until it takes more.
      const int ready = qbxwait_pollTurn(w->fd, POLLOUT, -1);
      if (w->flags & BW_FLAG_CLOSED) break;  // the terminate function closed it
      if (ready > 0) continue;
      if (ready == 0) errno = EAGAIN;
    }
    if (n == 0) errno = EIO;
    w->status = errno;
    qbx_setErrMsg(std::strerror(w->status));
    w->count = 0;  // the pending data is lost; later writes start afresh
    w->sent = 0;
    w->uses--;
    errno = w->status;
    return -1;
  }
  if (--w->uses == 0 && (w->flags & BW_FLAG_CLOSED)) {
    my_free_x(&writerPool, w);
    errno = EBADF;
    qbx_setErrMsg(std::strerror(EBADF));
    return -1;
  }
  w->count = 0;
  w->sent = 0;
  if (w->later && !(w->flags & BW_FLAG_MIDLINE)) return writeLater(w);
  return 0;
}

int bw_finish(BufferedWriter* w) {
  if (!w || (w->flags & BW_FLAG_CLOSED) || (w->fd < 0 && !w->pipe)) return 0;
  // The rest of the flush under way (it never returns when 4GL code in its
  // wait ended the program), or all that is held; then what the code wrote,
  // after the cut line's end.
  const int32_t from = w->uses > 0 ? w->sent : 0;
  std::string rest(w->buf + from, static_cast<size_t>(w->count - from));
  if (w->later) {
    if (w->uses > 0 && (w->flags & BW_FLAG_MIDLINE)) rest += '\n';
    rest.append(w->later->str, static_cast<size_t>(w->later->len));
    StringBuffer_free(w->later);
    w->later = nullptr;
  }
  w->sent = w->count = 0;
  w->flags &= static_cast<uint8_t>(~BW_FLAG_MIDLINE);
  if (rest.empty() || writeAtEnd(w->pipe ? fileno(w->pipe) : w->fd, rest.data(), rest.size()) == 0) return 0;
  w->status = errno;
  return -1;
}

int bw_finishAll(BufferedWriter* skip, void (*report)(int err)) {
  int failed = 0;
  if (g_lostAtFree) {
    failed++;
    if (report) report(g_lostAtFree);
    g_lostAtFree = 0;
  }
  for (BufferedWriter* w = g_openWriters; w; w = w->nextOpen) {
    if (w == skip || bw_finish(w) == 0) continue;
    failed++;
    if (report) report(w->status);
  }
  return failed;
}

void bw_noteCommandLost(int status) {
  g_lostCommand = status;
}

int bw_endCommands(void (*report)(int status)) {
  // A command that never ends holds these waits: a termination request in
  // them ends the program through the signal's last resort.
  struct Marked {
    Marked() { qbx_endWaitsForCommands = 1; }
    ~Marked() { qbx_endWaitsForCommands = 0; }
  } marked;
  int failed = 0;
  if (g_lostCommand) {
    failed++;
    if (report) report(g_lostCommand);
    g_lostCommand = 0;
  }
  for (BufferedWriter* w = g_openWriters; w; w = w->nextOpen) {
    if (!w->pipe || (w->flags & BW_FLAG_CLOSED) || w->uses > 0) continue;
    int status = pclose(w->pipe);
    w->pipe = nullptr;
    w->fd = -1;
    if (status == 0) continue;
    failed++;
    if (report) report(status);
  }
  // Each watched command is taken off the list before it is ended, so an
  // owner that unwatches it in its end finds nothing left to do.
  while (g_watched) {
    WatchedCommand* c = g_watched;
    g_watched = c->next;
    int status = c->end(c->handle);
    delete c;
    if (status == 0) continue;
    failed++;
    if (report) report(status);
  }
  return failed;
}

void bw_watchCommand(void* handle, int (*end)(void* handle)) {
  if (!handle || !end) return;
  bw_unwatchCommand(handle);
  g_watched = new WatchedCommand{handle, end, g_watched};
}

void bw_unwatchCommand(void* handle) {
  for (WatchedCommand** p = &g_watched; *p; p = &(*p)->next) {
    if ((*p)->handle != handle) continue;
    WatchedCommand* c = *p;
    *p = c->next;
    delete c;
    return;
  }
}

void bw_commandStatusText(int status, char* out, size_t size) {
  if (!out || size == 0) return;
  if (status != -1 && WIFSIGNALED(status)) {
    const char* name = strsignal(WTERMSIG(status));
    std::snprintf(out, size, "killed by signal %d (%s)", WTERMSIG(status), name ? name : "unknown");
  } else if (status == -1) {
    std::snprintf(out, size, "exit status unknown: %s", std::strerror(errno));
  } else {
    std::snprintf(out, size, "exit status: %d", (status >> 8) & 0xff);
  }
}

int bw_writeSN(BufferedWriter* w, const char* bytes, int n) {
  if (n <= 0) return 0;
  if (w->flags & BW_FLAG_CLOSED) return failClosed(w);
  if (w->fd < 0 && !w->pipe) {
    if (!w->sb) msgInternalError(__FILE__, __LINE__, "%s", "w->buf != NULL");
    mystrb_appendSN(w->sb, bytes, n);
    return 0;
  }
  if (w->uses > 0) {
    // 4GL code in the wait of a flush of this writer: its bytes follow the
    // line under way.
    if (!w->later) w->later = StringBuffer_create();
    mystrb_appendSN(w->later, bytes, n);
    return 0;
  }
  // Until all of these bytes are in the buffer, a flush is inside a line.
  const bool endsLine = bytes[n - 1] == '\n';
  w->flags |= BW_FLAG_MIDLINE;
  while (n > 0) {
    int room = QBX_IO_BUFSIZE - w->count;
    int take = n < room ? n : room;
    std::memcpy(w->buf + w->count, bytes, static_cast<size_t>(take));
    w->count += take;
    bytes += take;
    n -= take;
    if (w->count == QBX_IO_BUFSIZE && bw_flush(w) != 0) return -1;
  }
  if (endsLine) w->flags &= static_cast<uint8_t>(~BW_FLAG_MIDLINE);
  if (w->later && endsLine) return writeLater(w);
  return 0;
}

int bw_write(BufferedWriter* w, const MyString* s) { return s ? bw_writeSN(w, s->chars, s->len) : 0; }

int bw_writeS(BufferedWriter* w, const char* text) {
  return text ? bw_writeSN(w, text, static_cast<int>(std::strlen(text))) : 0;
}

int bw_writeB(BufferedWriter* w, const StringBuffer* b) { return b ? bw_writeSN(w, b->str, b->len) : 0; }

int bw_writeI(BufferedWriter* w, int n) {
  char text[16];
  int len = std::snprintf(text, sizeof text, "%d", n);
  return bw_writeSN(w, text, len);
}

int bw_writeln(BufferedWriter* w) {
  if (bw_writeSN(w, "\n", 1) != 0) return -1;
  if (w->flags & BW_FLAG_AUTOFLUSH) return bw_flush(w);
  return 0;
}

void bw_setAutoFlush(BufferedWriter* w) { w->flags |= BW_FLAG_AUTOFLUSH; }

int bw_isatty(BufferedWriter* w) {
  if (w->sb || w->fd < 0) return 0;
  return isatty(w->fd);
}

int bw_getStatus(BufferedWriter* w) { return w->status; }

int bw_close(BufferedWriter* w) {
  if (!w || (w->flags & BW_FLAG_CLOSED)) return 0;
  unlinkWriter(w);
  if (w->uses > 0) {
    // Freed by 4GL code in the wait of a flush of this writer: what it holds
    // is lost, the flush fails and frees it.
    if (w->pipe)
      pclose(w->pipe);
    else if (w->fd > 2)
      close(w->fd);
    w->flags |= BW_FLAG_CLOSED;
    w->pipe = nullptr;
    w->fd = -1;
    w->count = 0;
    if (w->later) StringBuffer_free(w->later);
    w->later = nullptr;
    return 0;
  }
  // The last flush: its first failure is the close's (the bytes it held did
  // not arrive); the writer goes all the same.
  int err = 0;
  w->flags &= static_cast<uint8_t>(~BW_FLAG_MIDLINE);
  if (bw_flush(w) != 0) err = errno;
  if (w->later && writeLater(w) != 0 && !err) err = errno;
  if (w->count && bw_flush(w) != 0 && !err) err = errno;
  if (w->later) StringBuffer_free(w->later);
  if (w->pipe)
    pclose(w->pipe);
  else if (w->sb)
    myobj_release(w->sb);
  else if (w->fd > 2)
    close(w->fd);
  my_free_x(&writerPool, w);
  if (!err) return 0;
  qbx_setErrMsg(std::strerror(err));
  errno = err;
  return -1;
}

void bw_noteLost(int err) {
  if (!g_lostAtFree) g_lostAtFree = err ? err : EIO;
}

void BufferedWriter_free(BufferedWriter* w) {
  if (bw_close(w) != 0) bw_noteLost(errno);
}

}  // extern "C"
