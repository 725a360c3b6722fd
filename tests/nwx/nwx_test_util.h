// Helpers of the web-services library tests: running reference commands, the
// test PKI, loopback connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace nwxtest {

// Runs a shell command, feeding it input, and returns its standard output.
inline std::string run(const std::string& command, const std::string& input = std::string()) {
  std::string inFile;
  std::string cmd = command;
  if (!input.empty()) {
    char name[] = "/tmp/nwxtestXXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return "";
    FILE* f = fdopen(fd, "wb");
    fwrite(input.data(), 1, input.size(), f);
    fclose(f);
    inFile = name;
    cmd += " < " + inFile;
  }
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  if (!inFile.empty()) remove(inFile.c_str());
  return out;
}

inline std::string hex(const std::string& s) {
  static const char d[] = "0123456789abcdef";
  std::string r;
  for (unsigned char c : s) {
    r += d[c >> 4];
    r += d[c & 15];
  }
  return r;
}

// The TLS test PKI of tests/nwx/fixtures/make_test_pki.sh under
// <build>/tests/nwx-pki, made once under a lock by whichever test process
// needs it first, and again when a week old or older than its script.
// Returns the folder; its file "made" exists once it is complete.
inline std::string testPki(const std::string& binaryDir, const std::string& sourceDir) {
  std::string dir = binaryDir + "/tests/nwx-pki";
  std::string script = sourceDir + "/nwx/fixtures/make_test_pki.sh";
  run("mkdir -p " + dir + " && exec 9>" + dir + ".lock && flock 9 && if [ -z \"$(find " + dir +
      "/made -mmin -10080 -newer " + script + " 2>/dev/null)\" ]; then rm -f " + dir + "/* && bash " + script + " " +
      dir + " && touch " + dir + "/made; fi");
  return dir;
}

// A TCP connection to 127.0.0.1:port, or -1; a receiveBuffer above 0 sets
// the socket's receive buffer before the connect, so the window is small
// from the start.
inline int connectLoopback(int port, int receiveBuffer = 0) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  if (receiveBuffer > 0) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

}  // namespace nwxtest
