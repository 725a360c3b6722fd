// qbx_private_net COMMAND [ARGS...]: runs the command in a private network
// namespace with its own loopback device (see privatenet.h). Where the
// namespace cannot be made (no privilege), the command runs on the host's
// network and a note on standard error says so: the test still runs, only
// without the shield against other runs on the same machine. Inside the
// namespace QBX_PRIVATE_NET is set to 1.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "privatenet.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qbx_private_net COMMAND [ARGS...]\n");
    return 2;
  }
  std::string why = qbxtest::enterPrivateNetwork();
  if (!why.empty())
    std::fprintf(stderr, "qbx_private_net: %s; running on the host's network\n", why.c_str());
  else
    setenv("QBX_PRIVATE_NET", "1", 1);  // a test may then bind beyond the loopback
  execvp(argv[1], argv + 1);
  std::perror(argv[1]);
  return 127;
}
