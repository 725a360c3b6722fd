// Text terminal refresh: a full 80x25 form whose every field changes, drawn
// alternately as two screens and refreshed over a pseudo-terminal, beside
// ncurses drawing the same two screens on another pseudo-terminal with the
// same terminal description. Prints time per refresh and bytes per refresh;
// the ratios are ours / ncurses.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <ncurses.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "myConsole.h"

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;

// The terminal both sides draw on (xterm's strings, 80x25).
const char* kEntry =
    "qbxbench|xterm-like:am:xn:co#80:li#25:cm=\\E[%i%d;%dH:ce=\\E[K:cl=\\E[H\\E[2J:do=\\n:"
    "so=\\E[7m:se=\\E[27m:md=\\E[1m:ul=\\E[4m:me=\\E[0m:";

struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
    fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Pty() { close(master); }
  // Reads what is there (waiting a little for the last bytes when asked).
  size_t drain(int waitMs = 0) {
    size_t total = 0;
    char buf[65536];
    for (;;) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        total += static_cast<size_t>(n);
        continue;
      }
      struct pollfd p = {master, POLLIN, 0};
      if (waitMs <= 0 || poll(&p, 1, waitMs) <= 0) break;
    }
    return total;
  }
};

// The form: a label and a field per row in two columns; the field values
// differ between the two screens, the labels stay.
struct Cell {
  std::string text;
  int row, col;
  bool field;
};

std::string fieldValue(int screen, int row, int column) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%05d-%s", screen ? 'B' : 'A', row * 7 + column * 131 + screen * 997,
                screen ? "beta" : "alpha");
  return buf;
}

template <class Draw>
void drawForm(int screen, Draw draw) {
  for (int r = 1; r < kRows - 1; r++)
    for (int c = 0; c < 2; c++) {
      char label[16];
      std::snprintf(label, sizeof label, "Field %02d:", r * 2 + c);
      draw(r, c * 40, label, false);
      draw(r, c * 40 + 11, ("[" + fieldValue(screen, r, c) + "]").c_str(), true);
    }
}

void ourDraw(ConsoleScreen* s, int screen) {
  drawForm(screen, [&](int row, int col, const char* text, bool field) {
    for (const char* p = text; *p; p++, col++) {
      char one[2] = {*p, 0};
      console_setCell(s->virt, row, col, one, field ? CELL_REVERSE : 0);
    }
  });
}

void cursesDraw(WINDOW* w, int screen) {
  drawForm(screen, [&](int row, int col, const char* text, bool field) {
    if (field) wattron(w, A_REVERSE);
    mvwaddstr(w, row, col, text);
    if (field) wattroff(w, A_REVERSE);
  });
}

struct Ours {
  Pty pty;
  ConsoleScreen* screen = nullptr;
  Ours() {
    setenv("TERM", "qbxbench", 1);
    setenv("TERMCAP", kEntry, 1);
    ui_setTty(pty.slave.c_str());
    screen = console_open();
    if (!screen) std::abort();
    console_setFormMode(1);
    pty.drain(50);
  }
  ~Ours() {
    console_close(screen);
    Console_cleanup();
    ui_setTty(nullptr);
  }
};

struct Curses {
  Pty pty;
  FILE* out = nullptr;
  FILE* in = nullptr;
  SCREEN* screen = nullptr;
  std::string terminfoDir;
  Curses() {
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    out = std::fopen(pty.slave.c_str(), "w");
    in = std::fopen(pty.slave.c_str(), "r");
    screen = newterm("xterm", out, in);
    if (!screen) std::abort();
    set_term(screen);
    cbreak();
    noecho();
    refresh();
    pty.drain(50);
  }
  ~Curses() {
    endwin();
    delscreen(screen);
    std::fclose(out);
    std::fclose(in);
  }
};

void BM_ConsoleRefresh(benchmark::State& state) {
  Ours ours;
  int screen = 0;
  size_t bytes = 0, refreshes = 0;
  for (auto _ : state) {
    ourDraw(ours.screen, screen);
    console_refresh(ours.screen);
    bytes += ours.pty.drain();
    refreshes++;
    screen ^= 1;
  }
  bytes += ours.pty.drain(50);
  state.counters["bytes_per_refresh"] = static_cast<double>(bytes) / static_cast<double>(refreshes);
}
BENCHMARK(BM_ConsoleRefresh);

void BM_NcursesRefresh(benchmark::State& state) {
  Curses curses;
  int screen = 0;
  size_t bytes = 0, refreshes = 0;
  for (auto _ : state) {
    cursesDraw(stdscr, screen);
    refresh();
    bytes += curses.pty.drain();
    refreshes++;
    screen ^= 1;
  }
  bytes += curses.pty.drain(50);
  state.counters["bytes_per_refresh"] = static_cast<double>(bytes) / static_cast<double>(refreshes);
}
BENCHMARK(BM_NcursesRefresh);

}  // namespace

BENCHMARK_MAIN();
