// base.MessageServer: programs on the same device send each other key events as
// UDP datagrams to the group 224.0.1.1, port 6600. A connected program's event
// wait reads the socket msgsrv_sock and takes each datagram as a key press.
// The socket listens on every address, so anyone may send to it: a datagram is
// one whole event line on its own, taken only when it is exactly a key event
// line and comes from this host (unless the profile allows others); anything
// else is dropped whole and never holds up the front end's own events.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "myConfig.h"
#include "myStack.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "vm_builtins.h"

extern "C" {
int msgsrv_sock = 0;
}

namespace {

constexpr const char* kGroup = "224.0.1.1";
constexpr int kPort = 6600;
constexpr const char* kHead = "event _om 0 {} {{KeyEvent 0 {{ keyName '";
constexpr const char* kTail = "' }} }}\n";
constexpr int kArea = 256;

int g_socket = 0;      // shared by connect and send
int g_sendSocket = 0;  // the shared socket once configured for output
struct sockaddr_in g_destination;

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

int sharedSocket() {
  if (g_socket == 0) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) fail("socket");
    g_socket = s;
  }
  return g_socket;
}

// A key name fits the datagram area and cannot change the event line around it.
bool sendableKeyName(const char* name) {
  size_t n = std::strlen(name);
  if (n > (size_t)(kArea - 1) - std::strlen(kHead) - std::strlen(kTail)) return false;
  for (const char* p = name; *p; p++)
    if (*p == '\'' || static_cast<unsigned char>(*p) < 32) return false;
  return true;
}

bool isThisHost(const struct in_addr& a) {
  if ((ntohl(a.s_addr) >> 24) == 127) return true;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (struct ifaddrs* i = list; i && !found; i = i->ifa_next)
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
      found = reinterpret_cast<struct sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == a.s_addr;
  freeifaddrs(list);
  return found;
}

// One datagram waiting on the socket, whole: its length, or -1 when none was
// waiting; a datagram longer than the area is no key event (length kArea + 1).
int receiveDatagram(char* buf, struct sockaddr_in* from) {
  socklen_t len = sizeof *from;
  std::memset(from, 0, sizeof *from);
  ssize_t n = recvfrom(msgsrv_sock, buf, kArea, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<struct sockaddr*>(from),
                       &len);
  if (n < 0) return -1;
  return n > kArea ? kArea + 1 : (int)n;
}

}  // namespace

extern "C" {

int msgsrv_senderAllowed(const struct sockaddr_in* from) {
  if (config_getValueInt("qbxrun.messageServer.acceptRemote") != 0) return 1;
  return from && from->sin_family == AF_INET && isThisHost(from->sin_addr);
}

int msgsrv_parseEvent(const char* datagram, int length, char* keyName, int size) {
  std::string d(datagram, (size_t)(length > 0 ? length : 0));
  size_t head = std::strlen(kHead), tail = std::strlen(kTail);
  if (d.size() < head + tail || d.compare(0, head, kHead) != 0 || d.compare(d.size() - tail, tail, kTail) != 0)
    return 0;
  std::string name = d.substr(head, d.size() - head - tail);
  // The name is read back as a quoted string of the event line: a quote, a
  // backslash (an escape) or a control character would make it another line.
  if (name.empty() || (int)name.size() >= size) return 0;
  for (char c : name)
    if (c == '\'' || c == '\\' || static_cast<unsigned char>(c) < 32) return 0;
  std::memcpy(keyName, name.c_str(), name.size() + 1);
  return 1;
}

int msgsrv_eventLine(const char* datagram, int length, const struct sockaddr_in* from, char* line, int size) {
  char key[kArea];
  if (!msgsrv_senderAllowed(from) || !msgsrv_parseEvent(datagram, length, key, sizeof key)) return 0;
  int n = length - 1;  // the line without its line feed
  if (n >= size) return 0;
  std::memcpy(line, datagram, (size_t)n);
  line[n] = '\0';
  return 1;
}

int msgsrv_readEventLine(char* line, int size) {
  if (msgsrv_sock == 0) return 0;
  char buf[kArea];
  struct sockaddr_in from;
  int n = receiveDatagram(buf, &from);
  return n >= 0 && n <= kArea && msgsrv_eventLine(buf, n, &from, line, size);
}

int msgsrv_waitKey(int timeoutMs, char* keyName, int size) {
  if (msgsrv_sock == 0) return 0;
  struct pollfd p = {msgsrv_sock, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return 0;
  char buf[kArea];
  struct sockaddr_in from;
  int n = receiveDatagram(buf, &from);
  if (n <= 0) return 0;
  if (n > kArea || !msgsrv_senderAllowed(&from)) return -1;
  return msgsrv_parseEvent(buf, n, keyName, size) ? 1 : -1;
}

void msgsrv_reset(void) {
  if (g_socket) close(g_socket);
  g_socket = 0;
  g_sendSocket = 0;
  msgsrv_sock = 0;
}

int MessageServer_C_connect(int argc) {
  VM_CHECK_ARGC(argc, 0);
  if (msgsrv_sock) return 0;
  int s = sharedSocket();
  int on = 1;
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) fail("setsockopt: SO_REUSEPORT");
  struct sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kPort);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) fail("bind");
  struct ip_mreq group;
  group.imr_multiaddr.s_addr = inet_addr(kGroup);
  group.imr_interface.s_addr = inet_addr("127.0.0.1");
  if (setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) fail("setsockopt");
  msgsrv_sock = s;
  return 0;
}

int MessageServer_C_send(int argc) {
  VM_CHECK_ARGC(argc, 1);
  MyString* text;
  qbx_popMyStringP(&text);
  if (text->flags & MYSTR_QBXNULL) return 0;
  std::string name(text->chars, (size_t)text->len);
  if (!sendableKeyName(name.c_str())) {
    std::fprintf(stderr, "base.MessageServer.send(): key name not sent: too long or holding a quote or control character\n");
    return 0;
  }
  int s = sharedSocket();
  if (!g_sendSocket) {
    struct in_addr local;
    local.s_addr = inet_addr("127.0.0.1");
    if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0) fail("setsockopt IF_MUTICAST_IF");
    std::memset(&g_destination, 0, sizeof g_destination);
    g_destination.sin_family = AF_INET;
    g_destination.sin_port = htons(kPort);
    g_destination.sin_addr.s_addr = inet_addr(kGroup);
    g_sendSocket = s;
  }
  std::string datagram = std::string(kHead) + name + kTail;
  ssize_t n = sendto(s, datagram.data(), datagram.size(), 0, reinterpret_cast<struct sockaddr*>(&g_destination),
                     sizeof g_destination);
  if (n != (ssize_t)datagram.size()) std::perror("send_event");
  return 0;
}

int MessageServer_C_listen(int argc) {
  VM_CHECK_ARGC(argc, 0);
  std::fputs("base.MessageServer.listen(): Can be removed.\n", stderr);
  qbx_pushInt(1);
  return 1;
}

int MessageServer_C_create(int argc) {
  VM_CHECK_ARGC(argc, 0);
  std::fputs("base.MessageServer.create(): Can be removed.\n", stderr);
  return 0;
}

}  // extern "C"
