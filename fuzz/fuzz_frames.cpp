// Fuzz target of what a front end sends over a framed connection: the first
// byte chooses plain or zlib-compressed frames, the rest arrives on a socket
// pair and is read message by message, FILE_TRANSFER bodies included, until
// the connection ends. Any bytes must give lines, answers or a protocol error,
// never a crash, a hang or an exit.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "GuiLayer.h"
#include "aui.h"
#include "uic.h"
#include "uic_ft.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool started = [] {
    aui_init();
    return true;
  }();
  (void)started;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  const bool compressed = (data[0] & 1) != 0;
  Uic* c = uic_create(fds[0], compressed);
  if (!c) {
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  c->pingTimeout = -1;
  uic_setFramed(c, true, compressed);
  uic_FT_setConnectedMode(c, 1 | 2 | (compressed ? 4 : 0));
  // A CLOSEAPP message ends the program on purpose: such frames become PINGs
  // (headers walked as the reader walks them, the rest left as it is).
  std::vector<uint8_t> wire(data + 1, data + size);
  for (size_t pos = 0; pos + 9 <= wire.size();) {
    if (wire[pos + 8] == UIC_CLOSEAPP) wire[pos + 8] = UIC_PING;
    size_t length = (size_t{wire[pos]} << 24) | (size_t{wire[pos + 1]} << 16) | (size_t{wire[pos + 2]} << 8) | wire[pos + 3];
    pos += 9 + length;
  }
  // The whole input is written before reading; the runtime's answers stay in the buffer.
  if (write(fds[1], wire.data(), wire.size()) != static_cast<ssize_t>(wire.size())) size = 1;
  shutdown(fds[1], SHUT_WR);
  char line[8192];
  for (int i = 0; i < 1000; i++) {
    ui_status = 0;
    if (uic_read(c, line, sizeof line) < 0) break;
  }
  ui_status = 0;
  uic_free(c);
  uic_ftConnection = nullptr;
  close(fds[1]);
  return 0;
}
