// Remote debugging: the debugger's server channel, the wait for the client,
// attaching from a signal, the launcher or a built-in, and the functions that
// send the debugger's signals to a process.
//
// Signal handlers and other threads only set bits of the control byte and
// the attach flag; the socket is opened, accepted and read on the
// interpreter's thread, from the command loop.
#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "myChannel.h"
#include "myLog.h"
#include "myRuntime.h"
#include "mySocket.h"
#include "qdb.h"
#include "vm_interp.h"
#include "vm_pending.h"

namespace qdb {

namespace {

constexpr int kPort = 4711;

MyChannel* io = nullptr;  // the server channel while remote mode lasts
bool g_connected = false;  // the client's greeting was read

// The interface to listen on: QBXDBIF, the loopback address when unset or empty.
const char* listenInterface() {
  const char* v = std::getenv("QBXDBIF");
  return v && *v ? v : "127.0.0.1";
}

bool isLoopback(const char* host) {
  in_addr a{};
  return inet_aton(host, &a) != 0 && (ntohl(a.s_addr) >> 24) == 127;
}

// Trace lines written from a signal handler: write(2) only.
void signalTrace(const char* line) {
  if (std::getenv("QBXDBDEBUG")) {
    ssize_t r = write(2, line, std::strlen(line));
    (void)r;
  }
}

}  // namespace

void startRemote() {
  const char* host = listenInterface();
  char text[300];
  std::snprintf(text, sizeof text, "debug mode started, port:%d interface:%s", kPort, host);
  writeTrace("enableRemoteDebugging", 3122, text);
  QBX_ASSERT(io == NULL);
  io = MyChannel_create();
  myobj_retain(io);
  g_connected = false;
  // Whoever reaches the port can run code in the program: say so when the
  // port is open beyond this machine.
  if (!isLoopback(host))
    std::fprintf(stderr, "qbxdb: warning: the debugger listens on %s port %d and is reachable from the network\n",
                 host, kPort);
  if (mychnl_openServerSocket(io, host, kPort, "u") != 0) {
    const char* why = qbx_getErrMsg();
    std::fprintf(stderr, "qbxdb: cannot listen on %s port %d%s%s\n", host, kPort, why && *why ? ": " : "",
                 why ? why : "");
  }
  runtime_intCount = runtime_intCount + 1;
}

bool remoteWaiting() { return io && !g_connected; }

void waitForAttach() {
  g_connected = true;
  writeTrace("waitForAttach", 3136, "wait for attach..");
  // The client's first line is a greeting, never a command.
  mychnl_readLine(io);
  writeTrace("waitForAttach", 3139, "wait for attach: done");
  // One client at a time, and no other after it: the listener closes.
  if (io->sock) {
    mysocket_close(io->sock);
    io->sock = 0;
  }
  io->acceptPending = 0;
  if (io->writer) {
    setStreams(io->writer, io->reader);
  } else {
    // No client could be accepted: the output goes nowhere and the input is
    // at its end, so the debugger detaches (or quits) at its first read.
    setStreams(bw_fopen("/dev/null", "w"), nullptr);
  }
}

void releaseRemote() {
  releaseStreams();
  if (io) {
    myobj_release(io);
    io = nullptr;
  }
  g_connected = false;
}

}  // namespace qdb

extern "C" {

void vm_attachDebugger(int) {
  if (qdb_attached) return;
  qdb::signalTrace("*** vm_attachDebugger.3187: ..\n");
  qdb_attached = 1;
  // The debugger is set up in remote mode by the interpreter when it takes
  // the interrupt (qdb_vm_interrupt), not here in the signal handler.
  vm_setInterrupted(1);
  qdb::signalTrace("*** vm_attachDebugger.3191:  \n");
}

int qdb_signalProcess(int pid, int attach, int exitOnFailure) {
  // kill(0) and kill(-n) reach whole process groups: only a process is a target.
  int r = pid > 0 ? kill(pid, attach ? SIGTRAP : SIGINT) : (errno = EINVAL, -1);
  if (r == 0) return 0;
  if (attach)
    std::fprintf(stderr, "ERROR: kill(): %s\n", std::strerror(errno));
  else
    std::fprintf(stderr, "ERROR: kill:%s", std::strerror(errno));
  std::fflush(stderr);
  if (exitOnFailure) std::exit(1);
  return -1;
}

int sendSIGINT(int pid) { return qdb_signalProcess(pid, 0, 1); }

int sendSIGTRAP(int pid) { return qdb_signalProcess(pid, 1, 1); }

void qdb_sendSignal(int pid, int attach) { qdb_signalProcess(pid, attach, 1); }

}  // extern "C"
