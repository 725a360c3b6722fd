// Text terminal: a character terminal driven through its termcap entry.
//
// Design. The console driver draws into the virtual panel of a ConsoleScreen;
// refresh compares it row by row with the physical panel (what the terminal
// shows) and sends only the differences. Every motion is the shorter of two
// byte sequences built in scratch buffers from the same saved terminal state:
// the relative one (carriage return, cursor down, rewriting cells already on
// the screen) and the absolute cm sequence. Capability strings are written by
// a terminfo-style parameter interpreter; cm itself by the termcap motion
// encoding. Keys are read byte by byte; bytes that begin a key string are
// collected with a short read timer (the escape delay), and what does not
// complete a key string goes to a push-back buffer for the next calls.
// The terminal settings saved on entering raw mode are put back on every way
// out: leaving form mode, a change of device, exit() (fatal errors included),
// and a hang-up or termination signal.
#include "myConsole.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GuiLayer.h"
#include "myConsole_termcap.h"
#include "myKeyLabel.h"
#include "myFileName.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myString.h"

namespace {

constexpr int kKeyCount = 46;
constexpr size_t kScratch = 4096;

struct KeyDef {
  char cap[3];
  int code;
};

// The key strings in lookup order.
const KeyDef* keyDefs() {
  static KeyDef defs[kKeyCount];
  static bool built = false;
  if (!built) {
    int n = 0;
    defs[n++] = {"kf", 2005};
    defs[n++] = {"kg", 2006};
    for (int i = 0; i < 10; i++) defs[n++] = {{'k', static_cast<char>('0' + i), 0}, 3000 + i};
    for (int i = 0; i < 26; i++) defs[n++] = {{'k', static_cast<char>('A' + i), 0}, 3010 + i};
    const KeyDef rest[] = {{"kl", 2002}, {"kb", 2017}, {"kr", 2003}, {"ku", 2000},
                           {"kd", 2001}, {"ki", 2014}, {"ka", 2024}, {"kj", 2015}};
    for (const KeyDef& k : rest) defs[n++] = k;
    built = true;
  }
  return defs;
}

// Where the terminal is and what it has set: saved and restored around the
// measuring of a motion.
struct TermPos {
  int row = -1;  // -1: not known
  int col = -1;
  int colour = 0;
  uint32_t flags = 0;
  int statics[26] = {};
};

struct Term {
  FILE* out = nullptr;
  int fd = 0;
  std::string device;
  bool haveDevice = false;
  std::string keys[kKeyCount];
  std::string pushback;
  size_t pushbackSize = 0;
  // Capabilities (an empty string is an absent one).
  std::string cm, down, cl, ce, bl, so, se, ul, md, mh, me, za, gs, ge, ti, te, ks, ke;
  bool am = false;
  bool xn = false;
  bool loaded = false;
  std::string pieces[11];  // box pieces: ul, ll, ur, lr, horizontal, vertical, then gt's five
  bool graphics = false;   // gs/ge are used (gb has its six pieces)
  TermPos pos;
  struct termios saved {};
  struct termios raw {};
  bool settingsSaved = false;
  bool rawOn = false;
  bool formOn = false;
  int escDelay = 5;
  ConsoleScreen* current = nullptr;
  std::string* sink = nullptr;  // scratch buffer while a motion is measured
};

Term g;

// Saved settings for the exit and signal paths (plain data: read in a handler).
struct termios g_restoreSettings;
volatile sig_atomic_t g_restoreFd = -1;
bool g_exitHooked = false;
bool g_signalsHooked = false;
struct sigaction g_oldHup;
struct sigaction g_oldTerm;

void put(const char* s, size_t n) {
  if (g.sink) {
    g.sink->append(s, n);
  } else if (g.out) {
    std::fwrite(s, 1, n, g.out);
  }
}
void put(const std::string& s) { put(s.data(), s.size()); }
void putc1(char c) { put(&c, 1); }

void flush() {
  if (g.out) std::fflush(g.out);
}

// ---- Parameter interpreter ------------------------------------------------

struct ParamStack {
  int v[32];
  int n = 0;
  void push(int x) {
    if (n < 32) v[n++] = x;
  }
  int pop() { return n > 0 ? v[--n] : 0; }
};

void putNumber(int value, int width, bool zero) {
  char buf[32];
  std::snprintf(buf, sizeof buf, zero ? "%0*d" : "%*d", width, value);
  put(buf, std::strlen(buf));
}

// Skips to the %e or %; closing the current %? level (elseToo: stop at %e).
size_t skipConditional(const std::string& s, size_t i, bool elseToo) {
  int depth = 0;
  while (i + 1 < s.size()) {
    if (s[i] != '%') {
      i++;
      continue;
    }
    char op = s[i + 1];
    i += 2;
    if (op == '?') {
      depth++;
    } else if (op == ';') {
      if (depth == 0) return i;
      depth--;
    } else if (op == 'e' && elseToo && depth == 0) {
      return i;
    }
  }
  return s.size();
}

void writeCap(const std::string& s, const int* params = nullptr) {
  int p[9] = {};
  if (params) std::memcpy(p, params, sizeof p);
  int vars[26] = {};
  ParamStack st;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i++];
    if (c == '\\' && i < s.size()) {
      char e = s[i];
      switch (e) {
        case 'E': case 'e': putc1('\033'); i++; continue;
        case 'n': putc1('\n'); i++; continue;
        case 'r': putc1('\r'); i++; continue;
        case 't': putc1('\t'); i++; continue;
        case 'b': putc1('\b'); i++; continue;
        case 'f': putc1('\f'); i++; continue;
        case '\\': putc1('\\'); i++; continue;
        case '\'': putc1('\''); i++; continue;
        default:
          if (e >= '0' && e <= '7') {
            int code = 0;
            for (int k = 0; k < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; k++) code = code * 8 + (s[i++] - '0');
            putc1(static_cast<char>(code));
          } else {
            putc1('\\');
          }
          continue;
      }
    }
    if (c == '^' && i < s.size()) {
      char x = s[i++];
      putc1(x == '?' ? 127 : static_cast<char>(x & 0x1F));
      continue;
    }
    if (c != '%' || i >= s.size()) {
      putc1(c);
      continue;
    }
    char op = s[i++];
    switch (op) {
      case '%': putc1('%'); break;
      case 'c': putc1(static_cast<char>(st.pop())); break;
      case 'd': putNumber(st.pop(), 0, false); break;
      case '0': case '2': case '3': {
        bool zero = op == '0';
        int width = zero ? (i < s.size() ? s[i++] - '0' : 0) : op - '0';
        if (i < s.size() && s[i] == 'd') {
          i++;
          putNumber(st.pop(), width, zero);
        }
        break;
      }
      case 'p':
        if (i < s.size() && s[i] >= '1' && s[i] <= '9') st.push(p[s[i++] - '1']);
        break;
      case 'P': case 'g': case 'S': case 'G':
        if (i < s.size()) {
          char v = s[i++];
          bool set = op == 'P' || op == 'S';
          int* slot = nullptr;
          if (v >= 'a' && v <= 'z') slot = (op == 'S' || op == 'G') ? &g.pos.statics[v - 'a'] : &vars[v - 'a'];
          else if (v >= 'A' && v <= 'Z') slot = &g.pos.statics[v - 'A'];
          if (slot) {
            if (set) *slot = st.pop();
            else st.push(*slot);
          }
        }
        break;
      case '\'':
        if (i < s.size()) st.push(static_cast<unsigned char>(s[i++]));
        if (i < s.size() && s[i] == '\'') i++;
        break;
      case '{': {
        int v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
          if (v < 100000000) v = v * 10 + (s[i] - '0');
          i++;
        }
        if (i < s.size() && s[i] == '}') i++;
        st.push(v);
        break;
      }
      case '+': case '-': case '*': case '/': case 'm':
      case '&': case '|': case '^': case '=': case '<': case '>': case 'A': case 'O': {
        int b = st.pop(), a = st.pop();
        int r = 0;
        switch (op) {
          case '+': r = static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)); break;
          case '-': r = static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b)); break;
          case '*': r = static_cast<int>(static_cast<unsigned>(a) * static_cast<unsigned>(b)); break;
          case '/': r = b == 0 || (a == INT32_MIN && b == -1) ? 0 : a / b; break;
          case 'm': r = b == 0 || (a == INT32_MIN && b == -1) ? 0 : a % b; break;
          case '&': r = a & b; break;
          case '|': r = a | b; break;
          case '^': r = a ^ b; break;
          case '=': r = a == b; break;
          case '<': r = a < b; break;
          case '>': r = a > b; break;
          case 'A': r = a && b; break;
          case 'O': r = a || b; break;
        }
        st.push(r);
        break;
      }
      case '!': st.push(!st.pop()); break;
      case '~': st.push(~st.pop()); break;
      case 'i': p[0]++; p[1]++; break;
      case '?': case ';': break;
      case 't':
        if (!st.pop()) i = skipConditional(s, i, true);
        break;
      case 'e': i = skipConditional(s, i, false); break;
      default:
        putc1('%');
        putc1(op);
    }
  }
}

// The termcap cursor-motion encoding of cm, row first.
void writeMotion(int row, int col) {
  const std::string& s = g.cm;
  int p[2] = {row, col};
  int idx = 0;
  auto cur = [&]() -> int& {
    static int none;
    none = 0;
    return idx >= 0 && idx < 2 ? p[idx] : none;
  };
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i++];
    if (c != '%' || i >= s.size()) {
      putc1(c);
      continue;
    }
    char op = s[i++];
    switch (op) {
      case 'd': putNumber(cur(), 0, false); idx++; break;
      case '2': putNumber(cur(), 2, true); idx++; break;
      case '3': putNumber(cur(), 3, true); idx++; break;
      case '.': putc1(static_cast<char>((cur() & 0x7F) | 0x80)); idx++; break;
      case '+':
        if (i < s.size()) putc1(static_cast<char>(cur() + static_cast<unsigned char>(s[i++])));
        idx++;
        break;
      case '>':
        if (i + 1 < s.size()) {
          if (cur() > static_cast<unsigned char>(s[i])) cur() += static_cast<unsigned char>(s[i + 1]);
          i += 2;
        }
        break;
      case 'r': std::swap(p[0], p[1]); break;
      case 'i': p[0]++; p[1]++; break;
      case 'n': p[0] ^= 0x60; p[1] ^= 0x60; break;
      case 'm': p[0] ^= 0x7F; p[1] ^= 0x7F; break;
      case 'B': cur() = (cur() / 10) * 16 + cur() % 10; break;
      case 'D': cur() = cur() - 2 * (cur() % 16); break;
      case 'C':
        if (i < s.size()) {
          int v = cur();
          if (v > 95) {
            putc1(static_cast<char>(v / 96));
            v %= 96;
          }
          putc1(static_cast<char>(v + static_cast<unsigned char>(s[i++])));
        }
        idx++;
        break;
      case 'a':
        if (i + 2 < s.size()) {
          char arith = s[i], type = s[i + 1];
          int operand = static_cast<unsigned char>(s[i + 2]);
          i += 3;
          if (type == 'p') {
            int k = operand - '@' - 1;
            operand = k >= 0 && k < 2 ? p[k] : 0;
          }
          int& v = cur();
          switch (arith) {
            case '=': v = operand; break;
            case '+': v += operand; break;
            case '-': v -= operand; break;
            case '*': v *= operand; break;
            case '/': v = operand ? v / operand : 0; break;
          }
        }
        break;
      case 'b': if (idx > 0) idx--; break;
      case 'f': idx++; break;
      case '%': putc1('%'); break;
      default: putc1('%'); putc1(op);
    }
  }
}

// ---- Attributes and cells -------------------------------------------------

void attributesOff() {
  if (g.pos.colour || g.pos.flags) {
    if (!g.za.empty()) {
      writeCap(g.za);
    } else {
      writeCap(g.se);
      writeCap(g.me);
    }
    if ((g.pos.flags & CELL_LINEDRAW) && g.graphics) writeCap(g.ge);
  }
  g.pos.colour = 0;
  g.pos.flags = 0;
}

void setAttributes(int colour, uint32_t flags) {
  if (g.za.empty()) colour = 0;
  if (colour == g.pos.colour && flags == g.pos.flags) return;
  attributesOff();
  g.pos.colour = colour;
  g.pos.flags = flags;
  if (!colour && !flags) return;
  if (!g.za.empty()) {
    int p[9] = {};
    p[0] = colour ? colour : (flags & CELL_DIM) ? 6 : (flags & CELL_BOLD) ? 3 : 0;
    p[1] = (flags & CELL_REVERSE) ? 1 : 0;
    p[2] = (flags & CELL_BLINK) ? 1 : 0;
    p[3] = (flags & CELL_UNDERLINE) ? 1 : 0;
    writeCap(g.za, p);
  } else {
    if (flags & CELL_REVERSE) writeCap(g.so);
    if (flags & CELL_UNDERLINE) writeCap(g.ul);
    if (flags & CELL_BOLD) writeCap(g.md);
    if (flags & CELL_DIM) writeCap(g.mh);
  }
  if ((flags & CELL_LINEDRAW) && g.graphics) writeCap(g.gs);
}

void writeCharacter(int32_t ch) {
  char buf[8];
  if (mymb_ismb) {
    int n = myuctomb(buf, static_cast<uint32_t>(ch));
    if (n > 0) put(buf, static_cast<size_t>(n));
    else putc1('?');
  } else {
    putc1(static_cast<char>(ch));
  }
}

void writeCell(const ConsoleCell& cell) {
  setAttributes(static_cast<int>((cell.attributes & CELL_COLOR_MASK) >> 8), cell.attributes & CELL_FLAG_MASK);
  if (cell.attributes & CELL_LINEDRAW) {
    int piece = -1;
    switch (cell.character) {
      case 'G': piece = 0; break;
      case 'F': piece = 1; break;
      case 'D': piece = 2; break;
      case 'E': piece = 3; break;
      case '-': case 0: piece = 4; break;
      case 'I': piece = 5; break;
      case '1': case '2': case '3': case '4': case '5': piece = 6 + (cell.character - '1'); break;
    }
    if (piece >= 0) {
      put(g.pieces[piece]);
      return;
    }
  }
  writeCharacter(cell.character ? cell.character : ' ');
}

// The terminal column after writing `width` columns at the current one.
void advance(int width) {
  g.pos.col += width;
  if (g.pos.col >= console_width) {
    if (g.am && !g.xn) {
      g.pos.row++;
      g.pos.col = 0;
    } else if (g.am) {
      // A terminal with the newline glitch stays on the last column until the
      // next character: where it is depends on what comes next.
      g.pos.row = -1;
      g.pos.col = -1;
    } else {
      g.pos.col = console_width - 1;
    }
  }
}

// ---- Cursor motion --------------------------------------------------------

void absoluteMotion(int row, int col) {
  writeMotion(row, col);
  g.pos.row = row;
  g.pos.col = col;
}

void relativeMotion(ConsolePanel* phys, int row, int col) {
  for (;;) {
    if (g.pos.row == row && g.pos.col >= 0 && g.pos.col <= col) break;
    if (g.pos.row == row && g.pos.col > col && col == 0) {
      attributesOff();
      putc1('\r');
      g.pos.col = 0;
    } else if (g.pos.row >= 0 && g.pos.row == row - 1) {
      attributesOff();
      writeCap(g.down.empty() ? std::string("\n") : g.down);
      putc1('\r');
      g.pos.row = row;
      g.pos.col = 0;
    } else {
      absoluteMotion(row, col);
      return;
    }
  }
  while (g.pos.col < col) {
    const ConsoleCell* cell = console_getCell(phys, row, g.pos.col);
    if (cell->continuation) {
      // Only the first half of a character can be written: the motion ends
      // inside it, so the absolute motion is used.
      absoluteMotion(row, col);
      return;
    }
    int w = cell->width > 0 ? cell->width : 1;
    if (g.pos.col + w > col) {
      absoluteMotion(row, col);
      return;
    }
    writeCell(*cell);
    g.pos.col += w;
  }
}

void moveTo(ConsolePanel* phys, int row, int col) {
  if (g.pos.row == row && g.pos.col == col) return;
  std::string* keep = g.sink;
  TermPos start = g.pos;
  std::string rel, abs;
  g.sink = &rel;
  relativeMotion(phys, row, col);
  TermPos afterRel = g.pos;
  g.pos = start;
  g.sink = &abs;
  absoluteMotion(row, col);
  TermPos afterAbs = g.pos;
  g.sink = keep;
  if (rel.size() < abs.size() && rel.size() <= kScratch) {
    put(rel);
    g.pos = afterRel;
  } else {
    put(abs.substr(0, kScratch));
    g.pos = afterAbs;
  }
}

// ---- Refresh --------------------------------------------------------------

bool sameAt(ConsolePanel* v, ConsolePanel* p, int row, int col, int width) {
  for (int k = 0; k < width && col + k < v->dimX; k++) {
    const ConsoleCell* a = console_getCell(v, row, col + k);
    const ConsoleCell* b = console_getCell(p, row, col + k);
    if (a->character != b->character || a->attributes != b->attributes || a->continuation != b->continuation ||
        a->width != b->width)
      return false;
  }
  return true;
}

bool isPlainBlank(const ConsoleCell* c) {
  return c->character == ' ' && c->width == 1 && c->attributes == 0 && !c->continuation;
}

void refreshScreen(ConsoleScreen* screen) {
  ConsolePanel* v = screen->virt;
  ConsolePanel* p = screen->phys;
  int rows = v->dimY < console_height ? v->dimY : console_height;
  int width = v->dimX < console_width ? v->dimX : console_width;
  for (int row = 0; row < rows; row++) {
    int limit = row == console_height - 1 ? width - 1 : width;
    int blank = limit;
    if (!g.ce.empty()) {
      while (blank > 0 && isPlainBlank(console_getCell(v, row, blank - 1))) blank--;
    }
    int col = 0;
    while (col < limit) {
      const ConsoleCell* c = console_getCell(v, row, col);
      int w = c->continuation ? 1 : (c->width > 0 ? c->width : 1);
      if (sameAt(v, p, row, col, w)) {
        col += w;
        continue;
      }
      if (col >= blank) {
        moveTo(p, row, col);
        setAttributes(0, 0);
        writeCap(g.ce);
        for (int k = col; k < p->dimX; k++) *console_getCell(p, row, k) = ConsoleCell{' ', 0, 1, 0};
        break;
      }
      moveTo(p, row, col);
      while (col < limit) {
        c = console_getCell(v, row, col);
        w = c->continuation ? 1 : (c->width > 0 ? c->width : 1);
        if (sameAt(v, p, row, col, w)) break;
        if (col + w > limit) {
          col = limit;
          break;
        }
        if (c->continuation) {
          // An orphaned half is shown as a blank.
          ConsoleCell blankCell{' ', 0, 1, c->attributes};
          writeCell(blankCell);
          *console_getCell(p, row, col) = *c;
        } else {
          writeCell(*c);
          for (int k = 0; k < w; k++) *console_getCell(p, row, col + k) = *console_getCell(v, row, col + k);
        }
        col += w;
        advance(w);
      }
    }
  }
  int cy = v->cursorY, cx = v->cursorX;
  if (cy >= 0 && cy < console_height && cx >= 0 && cx < console_width) moveTo(p, cy, cx);
  flush();
}

// ---- Terminal settings ----------------------------------------------------

void restoreSettingsNow() {
  int fd = g_restoreFd;
  if (fd >= 0) tcsetattr(fd, TCSADRAIN, &g_restoreSettings);
}

void onExit() { console_restoreTty(); }

// A hang-up ends the program without the exit path: the settings go back
// first. A termination handler of the program may go on running (its exit
// path restores them), so only the default action restores them here.
void onSignal(int sig) {
  const struct sigaction& old = sig == SIGHUP ? g_oldHup : g_oldTerm;
  if (old.sa_handler == SIG_IGN) return;
  if (old.sa_handler != SIG_DFL && old.sa_handler != nullptr) {
    if (sig == SIGHUP) console_restoreTty();
    old.sa_handler(sig);
    return;
  }
  console_restoreTty();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Hooks the exit path (once per process) and the hang-up and termination
// signals (until the console's clean-up gives them back), so the settings
// saved below are put back however the program ends.
void hookExits() {
  if (!g_exitHooked) {
    g_exitHooked = true;
    std::atexit(onExit);
  }
  if (g_signalsHooked) return;
  g_signalsHooked = true;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, nullptr, &g_oldHup);
  if (g_oldHup.sa_handler != SIG_IGN) sigaction(SIGHUP, &sa, &g_oldHup);
  sigaction(SIGTERM, &sa, &g_oldTerm);
}

// Gives the hang-up and termination signals back the dispositions they had
// before the hook, unless another handler took them over since.
void unhookSignals() {
  if (!g_signalsHooked) return;
  g_signalsHooked = false;
  for (int sig : {SIGHUP, SIGTERM}) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == onSignal)
      sigaction(sig, sig == SIGHUP ? &g_oldHup : &g_oldTerm, nullptr);
  }
}

void rawModeOn() {
  if (g.rawOn) return;
  if (!g.settingsSaved) {
    if (tcgetattr(g.fd, &g.saved) != 0) return;
    g.settingsSaved = true;
    g_restoreSettings = g.saved;
    g_restoreFd = g.fd;
    hookExits();
  }
  g.raw = g.saved;
  g.raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  g.raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  g.raw.c_cc[VMIN] = 1;
  g.raw.c_cc[VTIME] = 0;
  tcsetattr(g.fd, TCSADRAIN, &g.raw);
  g.rawOn = true;
  writeCap(g.ks);
  flush();
}

void rawModeOff() {
  if (!g.rawOn) return;
  writeCap(g.ke);
  flush();
  restoreSettingsNow();
  g.rawOn = false;
}

void setTimedReads(bool timed) {
  struct termios t = g.raw;
  t.c_cc[VMIN] = timed ? 0 : 1;
  t.c_cc[VTIME] = timed ? static_cast<cc_t>(g.escDelay) : 0;
  tcsetattr(g.fd, TCSANOW, &t);
}

// ---- Loading the capabilities ---------------------------------------------

bool readFile(const char* path, std::string& text) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buf[8192];
  size_t n;
  // A termcap file of more than a few megabytes is not one.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (8u << 20)) text.append(buf, n);
  std::fclose(f);
  return true;
}

bool loadCapabilities() {
  const char* term = std::getenv("TERM");
  const char* delay = std::getenv("ESCDELAY");
  g.escDelay = 5;
  if (delay) {
    long ms = std::atol(delay);
    if (ms >= 0) g.escDelay = ms / 100 > 255 ? 255 : static_cast<int>(ms / 100);
  }
  const char* tc = std::getenv("TERMCAP");
  std::string entry;
  if (tc && *tc && tc[0] != '/') {
    if (std::strstr(tc, ":tc")) return false;
    entry.assign(tc, std::strlen(tc) < termcap::kMaxEntry ? std::strlen(tc) : termcap::kMaxEntry);
  } else {
    std::string file;
    if (tc && *tc) {
      if (!readFile(tc, file)) return false;
    } else if (!readFile("/etc/termcap", file)) {
      // The installation directory, when the runtime has set it up.
      if (!qbx_topDir) return false;
      std::string path = std::string(qbx_topDir) + "/etc/termcap";
      if (!readFile(path.c_str(), file)) return false;
    }
    if (term && *term) termcap::findEntry(file, term, entry);
  }
  if (!termcap::getString(entry, "cm", g.cm) || g.cm.empty()) {
    std::fprintf(stderr, "#console: missing capability=cm TERM=%s\n", term ? term : "");
    return false;
  }
  struct {
    const char* name;
    std::string* value;
  } strings[] = {{"do", &g.down}, {"cl", &g.cl}, {"ce", &g.ce}, {"bl", &g.bl}, {"so", &g.so}, {"se", &g.se},
                 {"ul", &g.ul},   {"md", &g.md}, {"mh", &g.mh}, {"me", &g.me}, {"ZA", &g.za}, {"gs", &g.gs},
                 {"ge", &g.ge},   {"ti", &g.ti}, {"te", &g.te}, {"ks", &g.ks}, {"ke", &g.ke}};
  for (auto& s : strings) {
    s.value->clear();
    termcap::getString(entry, s.name, *s.value);
  }
  if (g.bl.empty()) g.bl = "\a";
  g.am = termcap::getFlag(entry, "am");
  g.xn = termcap::getFlag(entry, "xn");
  int co = termcap::getNumber(entry, "co");
  int li = termcap::getNumber(entry, "li");
  console_width = co < 1 ? 80 : co;
  console_height = li < 1 ? 25 : li;
  size_t longest = 0;
  const KeyDef* defs = keyDefs();
  for (int i = 0; i < kKeyCount; i++) {
    g.keys[i].clear();
    termcap::getString(entry, defs[i].cap, g.keys[i]);
    if (g.keys[i].size() > longest) longest = g.keys[i].size();
  }
  g.pushback.clear();
  g.pushbackSize = longest + 7;
  std::string gb, gt;
  termcap::getString(entry, "gb", gb);
  termcap::getString(entry, "gt", gt);
  static const char* fallback[11] = {"+", "+", "+", "+", "-", "|", "+", "+", "+", "+", "+"};
  g.graphics = gb.size() >= 6;
  for (int i = 0; i < 11; i++) g.pieces[i] = fallback[i];
  if (g.graphics)
    for (int i = 0; i < 6; i++) g.pieces[i] = std::string(1, gb[i]);
  if (gt.size() >= 5)
    for (int i = 0; i < 5; i++) g.pieces[6 + i] = std::string(1, gt[i]);
  g.pos = TermPos{};
  g.loaded = true;
  return true;
}

// ---- The termcap operations ----------------------------------------------

int tcOpen() {
  if (!g.out) {
    if (g.haveDevice) {
      int fd = ::open(g.device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return -1;
      FILE* f = fdopen(fd, "a");
      if (!f) {
        ::close(fd);
        return -1;
      }
      g.fd = fd;
      g.out = f;
    } else {
      g.fd = 0;
      g.out = stdout;
    }
  }
  if (!g.loaded && !loadCapabilities()) return -1;
  return 0;
}

void tcClear(ConsoleScreen* screen) {
  writeCap(g.cl);
  g.pos.row = 0;
  g.pos.col = 0;
  if (screen) console_clearPanel(screen->phys);
}

void tcSetFormMode(int mode) {
  if ((mode != 0) == g.formOn) return;
  if (mode) {
    rawModeOn();
    writeCap(g.ti);
    writeCap(g.ks);
    if (!g.za.empty()) writeCap(g.za);
    g.pos.colour = 0;
    g.pos.flags = 0;
    tcClear(g.current);
    g.formOn = true;
    flush();
  } else {
    rawModeOff();
    writeCap(g.cl);
    attributesOff();
    writeCap(g.ke);
    writeCap(g.te);
    flush();
    g.pos.row = -1;
    g.pos.col = -1;
    g.formOn = false;
  }
}

// Reads one character: 1 with its bytes in `out`, 0 at the end of input (or
// when a timed read elapsed), -1 on an error (message set), 2 interrupted.
int readCharacter(std::string& out, bool timed) {
  out.clear();
  if (!g.pushback.empty()) {
    int n = my_utf8Len(g.pushback.c_str(), static_cast<int>(g.pushback.size()));
    if (!mymb_ismb || n < 1) n = 1;
    out = g.pushback.substr(0, static_cast<size_t>(n));
    g.pushback.erase(0, static_cast<size_t>(n));
    return 1;
  }
  unsigned char b;
  ssize_t r = ::read(g.fd, &b, 1);
  if (r < 0) {
    if (errno == EINTR) return 2;
    qbx_setErrMsg(std::strerror(errno));
    return -1;
  }
  if (r == 0) {
    if (!timed) qbx_setErrMsg("EOF");
    return 0;
  }
  out.push_back(static_cast<char>(b));
  if (!mymb_ismb || b < 0x80) return 1;
  int need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  while (static_cast<int>(out.size()) < need) {
    r = ::read(g.fd, &b, 1);
    if (r <= 0 || (b & 0xC0) != 0x80) {
      out = "?";
      // A byte that starts something else is not lost.
      if (r > 0) g.pushback.push_back(static_cast<char>(b));
      return 1;
    }
    out.push_back(static_cast<char>(b));
  }
  if (my_utf8Len(out.c_str(), static_cast<int>(out.size())) != static_cast<int>(out.size())) out = "?";
  return 1;
}

bool isProperPrefix(const std::string& bytes) {
  for (const std::string& k : g.keys)
    if (k.size() > bytes.size() && k.compare(0, bytes.size(), bytes) == 0) return true;
  return false;
}

int tcUngetkeys(char* buffer) {
  buffer[0] = 0;
  rawModeOn();
  if (g.pushback.empty()) {
    // poll, not select: the terminal opened after many files or sockets has
    // a descriptor past FD_SETSIZE, which an fd_set cannot hold.
    struct pollfd p = {g.fd, POLLIN, 0};
    int ms = console_idleTimeout <= 0              ? -1
             : console_idleTimeout > INT_MAX / 1000 ? INT_MAX
                                                    : console_idleTimeout * 1000;
    int r = poll(&p, 1, ms);
    if (r < 0) {
      if (errno == EINTR) return QBXKEY_INTERRUPT;
      qbx_setErrMsg(std::strerror(errno));
      return -8104;
    }
    if (r == 0) return QBXKEY_IDLE;
  }
  std::string first;
  int r = readCharacter(first, false);
  if (r == 2) return QBXKEY_INTERRUPT;
  if (r <= 0) {
    if (r == 0) qbx_setErrMsg("EOF");
    return -8104;
  }
  std::string collected = first;
  if (isProperPrefix(collected)) {
    setTimedReads(true);
    std::string next;
    while (isProperPrefix(collected) && collected.size() < g.pushbackSize) {
      if (readCharacter(next, true) != 1) break;
      collected += next;
    }
    setTimedReads(false);
  }
  const KeyDef* defs = keyDefs();
  for (int i = 0; i < kKeyCount; i++)
    if (!g.keys[i].empty() && g.keys[i] == collected) return defs[i].code;
  g.pushback.insert(0, collected.substr(first.size()));
  std::memcpy(buffer, first.data(), first.size());
  buffer[first.size()] = 0;
  return 0;
}

void tcBell() {
  writeCap(g.bl);
  flush();
}

// Leaves raw mode and closes the output stream: the next open starts afresh
// on the device set then.
void closeStream() {
  if (g.rawOn) {
    writeCap(g.ke);
    flush();
    restoreSettingsNow();
    g.rawOn = false;
  }
  // The settings of the new device are saved anew when raw mode is entered.
  g.settingsSaved = false;
  g_restoreFd = -1;
  g.formOn = false;
  if (g.out && g.out != stdout) std::fclose(g.out);
  g.out = nullptr;
  g.fd = 0;
  g.pushback.clear();
  g.pos = TermPos{};
}

int tcReopen() {
  closeStream();
  return tcOpen();
}

void tcCleanup() {
  if (!g.loaded) return;
  tcSetFormMode(0);
  rawModeOff();
  unhookSignals();
  for (std::string* s : {&g.cm, &g.down, &g.cl, &g.ce, &g.bl, &g.so, &g.se, &g.ul, &g.md, &g.mh, &g.me, &g.za,
                         &g.gs, &g.ge, &g.ti, &g.te, &g.ks, &g.ke})
    s->clear();
  for (std::string& k : g.keys) k.clear();
  g.pushback.clear();
  g.pushbackSize = 0;
  g.loaded = false;
}

}  // namespace

extern "C" {

int32_t console_width = 80;
int32_t console_height = 25;
int32_t console_idleTimeout = 0;
int32_t console_idleAction = -1;

const TerminalOps termcapApi = {tcOpen, tcClear, refreshScreen, tcSetFormMode, tcUngetkeys, tcBell, tcReopen, tcCleanup};
const TerminalOps* myTerm = nullptr;

ConsoleScreen* console_open(void) {
  myTerm = &termcapApi;
  struct termios t;
  if (isatty(0) && tcgetattr(0, &t) == 0) dialog_cancelKey = t.c_cc[VINTR];
  if (myTerm->open() != 0) return nullptr;
  ConsoleScreen* screen = static_cast<ConsoleScreen*>(std::calloc(1, sizeof(ConsoleScreen)));
  screen->virt = console_openPanel(console_height, console_width);
  screen->phys = console_openPanel(console_height, console_width);
  g.current = screen;
  return screen;
}

void console_close(ConsoleScreen* screen) {
  if (!screen) return;
  console_closePanel(screen->virt);
  console_closePanel(screen->phys);
  if (g.current == screen) g.current = nullptr;
  std::free(screen);
}

void console_clear(ConsoleScreen* screen) {
  if (myTerm) myTerm->clear(screen);
}

void console_refresh(ConsoleScreen* screen) {
  if (myTerm && screen) myTerm->refresh(screen);
}

void console_setCursor(ConsoleScreen* screen, int row, int column) {
  screen->virt->cursorY = row;
  screen->virt->cursorX = column;
}

int console_inkey(char* buffer) { return myTerm ? myTerm->ungetkeys(buffer) : -8104; }

void console_setFormMode(int mode) {
  if (myTerm) myTerm->setFormMode(mode);
}

void Console_exit(void) {
  if (g.formOn) console_setFormMode(0);
}

void console_doBell(void) {
  if (myTerm) myTerm->bell();
}

void Console_cleanup(void) { termcapApi.cleanup(); }

void ui_setTty(const char* path) {
  g.haveDevice = path != nullptr;
  g.device = path ? path : "";
  if (g.loaded) termcapApi.reopen();
  else closeStream();
}

void console_restoreTty(void) { restoreSettingsNow(); }

ConsolePanel* console_openPanel(int height, int width) {
  if (height < 1) height = 1;
  if (width < 1) width = 1;
  ConsolePanel* p = static_cast<ConsolePanel*>(std::calloc(1, sizeof(ConsolePanel)));
  p->dimX = width;
  p->dimY = height;
  p->cells = static_cast<ConsoleCell*>(std::calloc(static_cast<size_t>(width) * height, sizeof(ConsoleCell)));
  console_clearPanel(p);
  return p;
}

void console_clearPanel(ConsolePanel* panel) {
  size_t n = static_cast<size_t>(panel->dimX) * panel->dimY;
  for (size_t i = 0; i < n; i++) panel->cells[i] = ConsoleCell{' ', 0, 1, 0};
}

void console_closePanel(ConsolePanel* panel) {
  if (!panel) return;
  std::free(panel->cells);
  std::free(panel);
}

ConsoleCell* console_getCell(ConsolePanel* panel, int row, int column) {
  if (row < 0 || row >= panel->dimY || column < 0 || column >= panel->dimX)
    msgInternalError("myConsole", __LINE__, "%s", "row < dimY && column < dimX");
  return &panel->cells[static_cast<size_t>(row) * panel->dimX + column];
}

void console_setCell(ConsolePanel* panel, int row, int column, const char* text, CellAttr attributes) {
  ConsoleCell* cell = console_getCell(panel, row, column);
  if (cell->continuation) {
    // Writing over the second half of a character: its first half cannot be
    // shown alone and becomes a blank.
    ConsoleCell* lead = console_getCell(panel, row, column - 1);
    *lead = ConsoleCell{' ', 0, 1, lead->attributes};
    *cell = ConsoleCell{' ', 0, 1, attributes};
  }
  int32_t ch = ' ';
  int width = 1;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text ? text : "");
  if (t[0] >= 0x20) {
    if (!mymb_ismb || t[0] < 0x80) {
      ch = t[0];
    } else {
      uint32_t cp;
      int len = my_utf8ToUc(&cp, text, mymb_cmax > 0 ? mymb_cmax : 6);
      if (len > 0) {
        ch = static_cast<int32_t>(cp);
        width = mymbc_width(text);
        if (width < 1) width = 1;
      }
    }
  }
  if (width >= 2 && column + width > panel->dimX) {
    // A double-width character that does not fit is shown as a blank.
    ch = ' ';
    width = 1;
  }
  // The columns after the first of a wide character are its continuation;
  // a wide character whose second half is overwritten here is blanked below.
  for (int k = 1; k < width; k++) {
    ConsoleCell* next = console_getCell(panel, row, column + k);
    *next = ConsoleCell{0, 1, 1, attributes};
  }
  *cell = ConsoleCell{ch, 0, static_cast<uint16_t>(width), attributes};
  if (column + width < panel->dimX) {
    ConsoleCell* after = console_getCell(panel, row, column + width);
    if (after->continuation) *after = ConsoleCell{' ', 0, 1, attributes};
  }
}

}  // extern "C"
