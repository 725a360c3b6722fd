// Sockets on the loopback interface: a client and a server talking through
// the buffered reader and writer, refused and timed-out connections, busy
// ports, and abstract Unix-domain names.
#include "mySocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "ioTestSupport.h"
#include "myIo.h"
#include "myStringBuffer.h"
#include "support.h"

namespace {

int boundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A port on which nothing listens right now.
int freePort() {
  int fd = -1;
  EXPECT_EQ(mysocket_listen(&fd, "127.0.0.1", 0), 0);
  int port = boundPort(fd);
  mysocket_close(fd);
  return port;
}

TEST(MySocket, LoopbackClientAndServerExchangeLines) {
  qbxtest::startText();
  int server = -1;
  ASSERT_EQ(mysocket_listen(&server, "127.0.0.1", 0), 0);
  EXPECT_EQ(fcntl(server, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(fcntl(server, F_GETOWN), getpid());
  int port = boundPort(server);

  int client = -1;
  ASSERT_EQ(mysocket_connect(&client, "127.0.0.1", port, 5), 0);
  EXPECT_EQ(fcntl(client, F_GETFL) & O_NONBLOCK, 0);  // blocking again after set-up
  EXPECT_EQ(fcntl(client, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(fcntl(client, F_GETOWN), getpid());
  int peer = accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  // A fault must fail the test, never hang it: reads give up after 5 seconds.
  timeval limit{5, 0};
  for (int fd : {client, peer}) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  BufferedWriter* toServer = bw_fdopen(client);
  BufferedReader* fromClient = br_fdopen(peer);
  BufferedWriter* toClient = bw_fdopen(dup(peer));
  BufferedReader* fromServer = br_fdopen(dup(client));
  StringBuffer* line = StringBuffer_create();

  bw_writeS(toServer, "hello\r\n");
  bw_writeS(toServer, "bytes:");
  ASSERT_EQ(bw_flush(toServer), 0);
  ASSERT_EQ(br_readln(fromClient, line), 0);
  EXPECT_STREQ(line->str, "hello");
  ASSERT_EQ(br_readOctets(fromClient, line, 6), 0);  // exactly what was sent, no waiting for more
  EXPECT_STREQ(line->str, "bytes:");

  bw_setAutoFlush(toClient);
  bw_writeS(toClient, "welcome");
  bw_writeln(toClient);
  ASSERT_EQ(br_readln(fromServer, line), 0);
  EXPECT_STREQ(line->str, "welcome");

  BufferedReader_free(fromServer);
  BufferedWriter_free(toServer);  // the last descriptor of the client side: the server sees the end
  EXPECT_EQ(br_readln(fromClient, line), -1);
  StringBuffer_free(line);
  BufferedReader_free(fromClient);
  BufferedWriter_free(toClient);
  mysocket_close(server);
}

TEST(MySocket, HostNamesGoThroughTheResolver) {
  int server = -1;
  ASSERT_EQ(mysocket_listen(&server, "127.0.0.1", 0), 0);
  int client = -1;
  ASSERT_EQ(mysocket_connect(&client, "localhost", boundPort(server), 0), 0);
  mysocket_close(client);
  mysocket_close(server);
}

TEST(MySocket, RefusedConnectionFailsAtOnce) {
  // The free port stays free: no other process on the machine sees this network.
  qbxtest::PrivateNetwork net;
  qbxtest::DetailRecorder rec;
  int port = freePort();
  int fd = 123;
  EXPECT_EQ(mysocket_connect(&fd, "127.0.0.1", port, 5), -1);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(rec.last(), "'127.0.0.1:" + std::to_string(port) + "': Connection refused");
}

TEST(MySocket, ConnectionTimesOutWhenTheServerDoesNotAnswer) {
  qbxtest::DetailRecorder rec;
  // A listener whose accept queue is full drops further connection requests.
  int raw = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(raw, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(raw, 0), 0);
  int port = boundPort(raw);
  int held[8];
  int n = 0, rc = 0, fd = -1;
  while (n < 8 && (rc = mysocket_connect(&fd, "127.0.0.1", port, 1)) == 0) held[n++] = fd;
  EXPECT_EQ(rc, -2);
  EXPECT_EQ(rec.last(), "'127.0.0.1:" + std::to_string(port) + "': The socket connection timed out");
  for (int i = 0; i < n; i++) mysocket_close(held[i]);
  close(raw);
}

TEST(MySocket, BusyPortNamesAllAddresses) {
  qbxtest::DetailRecorder rec;
  int first = -1;
  ASSERT_EQ(mysocket_listen(&first, nullptr, 0), 0);
  int second = 5;
  EXPECT_EQ(mysocket_listen(&second, "", boundPort(first)), -1);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(rec.last(), "'0.0.0.0': Address already in use");
  mysocket_close(first);
}

TEST(MySocket, AbstractUnixNames) {
  qbxtest::DetailRecorder rec;
  std::string name = "qbxtest-socket-" + std::to_string(getpid());
  int raw = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path + 1, name.data(), name.size());
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ASSERT_EQ(bind(raw, reinterpret_cast<sockaddr*>(&a), len), 0);
  ASSERT_EQ(listen(raw, 4), 0);

  std::string abstractName = std::string(1, '\0') + name;
  int fd = -1;
  // The C text after the leading 0 byte names the socket.
  std::string arg = abstractName + '\0';
  ASSERT_EQ(mysocket_connectUnix(&fd, arg.data()), 0);
  EXPECT_EQ(fcntl(fd, F_GETOWN), getpid());
  mysocket_close(fd);

  std::string other = std::string(1, '\0') + name + "-none" + '\0';
  EXPECT_EQ(mysocket_connectUnix(&fd, other.data()), -1);
  EXPECT_EQ(rec.last(), "'" + name + "-none': Connection refused");
  EXPECT_EQ(mysocket_connectUnix(&fd, "/nonexistent/qbx.sock"), -1);
  EXPECT_EQ(rec.last(), "'/nonexistent/qbx.sock': No such file or directory");
  close(raw);
}

}  // namespace
