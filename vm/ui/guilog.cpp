// Protocol log and replay.
//
// Design. The log is one text file: the line "guilog v2", then one record
// "<pid> <ms> <d>:<text>" per protocol line, d being 'o' for sent and 'i' for
// received. A program and the programs it starts share the file and the start
// time through _QBX_GUILOG2; each record is written under an exclusive fcntl
// lock and flushed before the lock is released, so records never interleave.
// The file is created with mode 0600 and the values of password fields are
// masked in both directions before they are written. The replay plays the
// recorded tree updates of every process over a connection of its own, in
// the recorded order, step by step unless "c" is typed.
#include "guilog.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Gui.h"
#include "GuiLayer.h"
#include "aui.h"
#include "myLog.h"
#include "myAlloc.h"
#include "myRuntime.h"
#include "myos.h"
#include "qbxlib.h"

Uic* (*ui_logconnectImpl)(const char* firstLine) = ui_logconnect;

namespace {

FILE* g_log = nullptr;
double g_start = 0;  // seconds

double now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// ---- password masking

struct Tok {
  size_t b, e;  // [b, e) in the text; strings include their quotes
  char kind;    // '"' string, 'w' word, else the punctuation character
};

std::vector<Tok> tokenize(const std::string& s) {
  std::vector<Tok> out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      i++;
    } else if (c == '"') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, s.size());
      out.push_back({i, j, '"'});
      i = j;
    } else if (std::strchr("{}[],:", c)) {
      out.push_back({i, i + 1, c});
      i++;
    } else {
      size_t j = i;
      while (j < s.size() && !std::strchr(" \t\n\r{}[],:\"", s[j])) j++;
      out.push_back({i, j, 'w'});
      i = j;
    }
  }
  return out;
}

std::string text(const std::string& s, const Tok& t) {
  if (t.kind == '"') return t.e - t.b >= 2 ? s.substr(t.b + 1, t.e - t.b - 2) : "";
  return s.substr(t.b, t.e - t.b);
}

bool isNumber(const std::string& t) {
  if (t.empty() || t.size() > 9) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

bool hasPasswordAttr(DomNode* n) {
  const char* v = mydom_getAttrSS(n, "isPassword");
  return v && std::atoi(v) != 0;
}

bool isFieldNode(DomNode* n) {
  return n->tagName == N_FormField || n->tagName == N_Matrix || n->tagName == N_TableColumn ||
         n->tagName == N_PhantomFormField;
}

// A node whose value is secret: it, or the field it belongs to, or that
// field's widget, is marked isPassword (the invisible display attribute).
bool isPasswordNode(int id) {
  if (!ui_document || id < 0) return false;
  DomNode* node = mydom_getElementById(ui_document, id);
  for (DomNode* n = node; n; n = n->parent) {
    if (hasPasswordAttr(n)) return true;
    if (isFieldNode(n)) {
      for (DomNode* c = n->firstChild; c; c = c->next)
        if (hasPasswordAttr(c)) return true;
      return false;
    }
  }
  return false;
}

void maskString(std::string& s, const Tok& t, std::string& out, size_t& copied) {
  out.append(s, copied, t.b - copied);
  out += "\"********\"";
  copied = t.e;
}

}  // namespace

void guilog_maskPasswords(std::string& s, char direction) {
  if (!ui_document || s.find("value") == std::string::npos) return;
  std::vector<Tok> toks = tokenize(s);
  auto valueAt = [&](size_t i) -> const Tok* {
    // "value" followed by a string, directly or after a colon (JSON).
    if (text(s, toks[i]) != "value" || i + 1 >= toks.size()) return nullptr;
    size_t j = i + 1;
    if (toks[j].kind == ':' && j + 1 < toks.size()) j++;
    return toks[j].kind == '"' && toks[i].kind != ':' ? &toks[j] : nullptr;
  };
  std::string out;
  size_t copied = 0;
  if (direction == 'i') {
    // An event line: every value is masked when the line names a password node.
    bool secret = false;
    for (size_t i = 0; i + 1 < toks.size() && !secret; i++) {
      std::string name = text(s, toks[i]);
      if (name != "idRef" && name != "focus") continue;
      size_t j = i + 1;
      if (toks[j].kind == ':' && j + 1 < toks.size()) j++;
      std::string v = text(s, toks[j]);
      secret = isNumber(v) && isPasswordNode(std::atoi(v.c_str()));
    }
    if (!secret) return;
    for (size_t i = 0; i < toks.size(); i++)
      if (const Tok* v = valueAt(i)) maskString(s, *v, out, copied);
  } else {
    // A tree update: attributes follow the node they belong to ("Tag id {" or
    // "un id {" in the plain syntax, "Tag",id,{ or "u",id,{ in JSON).
    int current = -1;
    for (size_t i = 0; i < toks.size(); i++) {
      size_t j = i + 1;
      if (j < toks.size() && toks[j].kind == ',') j++;
      if ((toks[i].kind == 'w' || toks[i].kind == '"') && j < toks.size() && toks[j].kind == 'w') {
        std::string tag = text(s, toks[i]), id = text(s, toks[j]);
        bool nodeHead = !tag.empty() && ((tag[0] >= 'A' && tag[0] <= 'Z') || tag == "un" || tag == "u");
        if (nodeHead && isNumber(id)) current = std::atoi(id.c_str());
      }
      if (const Tok* v = valueAt(i))
        if (isPasswordNode(current)) maskString(s, *v, out, copied);
    }
  }
  if (copied == 0) return;
  out.append(s, copied, std::string::npos);
  s = std::move(out);
}

// ---- records

bool guilog_parseRecord(const std::string& line, GuilogRecord& r) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  const char* p = line.c_str();
  auto number = [&](long& out) {
    while (*p == ' ' || *p == '\t') p++;
    bool neg = *p == '-';
    if (*p == '-' || *p == '+') p++;
    if (*p < '0' || *p > '9') return false;
    long v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      if (++digits > 10) return false;
      v = v * 10 + (*p++ - '0');
    }
    out = neg ? -v : v;
    return true;
  };
  if (!number(r.pid) || !number(r.ms)) return false;
  while (*p == ' ' || *p == '\t') p++;
  if (!*p) return false;
  r.direction = *p;
  r.text = line.substr(colon + 1);
  return true;
}

void ui_initlog(const char* file) {
  if (file) {
    int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (fd < 0) msgError1(-4448, file);
    fchmod(fd, 0600);  // an existing file keeps no wider mode
    g_log = fdopen(fd, "a");
    std::fputs("guilog v2\n", g_log);
    std::fflush(g_log);
    g_start = now();
    char full[4096];
    myos_fullpath(full, file, sizeof full);
    char value[4200];
    std::snprintf(value, sizeof value, "%s:%.f", full, g_start * 1000);
    setenv(GUILOG_ENV, value, 1);
    return;
  }
  const char* inherited = std::getenv(GUILOG_ENV);
  if (!inherited) return;
  std::string v = inherited;
  size_t colon = v.rfind(':');
  if (colon == std::string::npos) return;
  g_start = std::atof(v.c_str() + colon + 1) / 1000;
  int fd = open(v.substr(0, colon).c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) return;
  g_log = fdopen(fd, "a");
}

void ui_log(const char* text, char direction) {
  if (!g_log) return;
  std::string line = text;
  guilog_maskPasswords(line, direction);
  int fd = fileno(g_log);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  // Another process may hold the log for long: a due end cuts the wait and
  // the line is not written (the end runs at the next instruction). Nothing
  // runs from here: the line may be logged in the middle of a message to the
  // front end. A lock the file system refuses leaves the line unlocked.
  for (;;) {
    if (fcntl(fd, F_SETLKW, &lk) == 0 || errno != EINTR) break;
    if (qbx_signalEnd) return;
  }
  std::fprintf(g_log, "%d %d %c:", static_cast<int>(getpid()), static_cast<int>((now() - g_start) * 1000), direction);
  std::fputs(line.c_str(), g_log);
  if (direction == 'i') std::fputc('\n', g_log);
  std::fflush(g_log);
  lk.l_type = F_UNLCK;
  fcntl(fd, F_SETLK, &lk);
}

void ui_closelog(void) {
  if (g_log) std::fclose(g_log);
  g_log = nullptr;
}

// ---- replay

namespace {

struct Replayed {
  long pid;
  Uic* c;
};

[[noreturn]] void formatError(const char* file, int line) {
  std::fprintf(stderr, "ERROR: %s:%d: log format error\n", file, line);
  std::exit(1);
}

void show(const char* mark, std::string line, size_t width) {
  while (!line.empty() && line.back() == '\n') line.pop_back();
  if (line.size() > width)
    std::printf("%s %s ...\n", mark, line.substr(0, width).c_str());
  else
    std::printf("%s %s\n", mark, line.c_str());
}

// Whether an om line is exactly the removal of the root: the process ended.
bool removesRoot(const std::string& t) {
  if (t.compare(0, 3, "om ") == 0) {
    size_t sp = t.find(' ', 3);
    return sp != std::string::npos && t.compare(sp + 1, 8, "{{rn 0}}") == 0;
  }
  size_t comma = t.find(',', 6);
  return comma != std::string::npos && t.compare(comma + 1, 9, "[[\"r\",0]]") == 0;
}

// Drops what the front end sent on a replay connection: the replay never
// reads events; interrupt and close requests are handled by the pump.
void drain(Uic* c) {
  if (c->socket < 0) return;
  if (c->flags & UIC_FRAMED) {
    uic_pumpMessages(c);
    c->body.clear();
    c->bodyPos = 0;
    c->reading = false;
  }
}

}  // namespace

void ui_runlog(const char* file) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) {
    size_t len = std::strlen(cwd);
    myFree(runtime_appDir);
    myFree(runtime_appDir2);
    runtime_appDir = myStrdup(cwd);
    runtime_appDir2 = static_cast<char*>(myMalloc(len + 2));
    std::memcpy(runtime_appDir2, cwd, len + 1);
    if (len == 0 || cwd[len - 1] != '/') std::strcat(runtime_appDir2, "/");
  }
  ui_type = 1;
  FILE* f = std::fopen(file, "r");
  if (!f) msgError1(-4448, file);
  std::string line;
  auto readLine = [&]() {
    line.clear();
    int ch;
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') line += static_cast<char>(ch);
    return ch != EOF || !line.empty();
  };
  if (!readLine() || line != "guilog v2") formatError(file, 1);
  const char* cols = std::getenv("COLUMNS");
  size_t width = cols && std::atoi(cols) > 0 ? static_cast<size_t>(std::atoi(cols) - 7) : 73;
  std::printf("enter: one step; c: continue\n");
  bool step = true;
  std::vector<Replayed> procs;
  long current = -1;
  Uic* conn = nullptr;
  for (int lineNo = 2;; lineNo++) {
    std::fflush(stdout);
    if (!readLine()) break;
    GuilogRecord r;
    if (!guilog_parseRecord(line, r)) formatError(file, lineNo);
    if (r.pid != current || !conn) {
      Replayed* known = nullptr;
      for (Replayed& p : procs)
        if (p.pid == r.pid) known = &p;
      if (known) {
        std::printf("*** process changed\n");
        current = r.pid;
        conn = known->c;
      } else {
        std::printf("*** new process\n");
        std::string first = r.text + "\n";
        Uic* c = ui_logconnectImpl(first.c_str());
        if (!c) msgError(ui_status ? ui_status : -6302);
        std::printf(">> %s\n", r.text.c_str());
        procs.push_back({r.pid, c});
        current = r.pid;
        conn = c;
        continue;
      }
    }
    if (r.direction != 'o') {
      show("<<", r.text, width);
    } else if (r.text.compare(0, 3, "om ") == 0 || r.text.compare(0, 5, "[\"om\"") == 0) {
      std::string out = r.text + "\n";
      if (uic_write(conn, out.c_str(), static_cast<int>(out.size())) < 0)
        msgInternalError("guilog", __LINE__, "replay write failed: %s", uic_errorText());
      show(">>", r.text, width);
      if (removesRoot(r.text)) {
        std::printf("*** process terminated\n");
        for (size_t i = 0; i < procs.size(); i++)
          if (procs[i].c == conn) procs.erase(procs.begin() + static_cast<long>(i));
        uic_free(conn);
        conn = nullptr;
        current = -1;
      }
    }
    for (Replayed& p : procs) drain(p.c);
    if (step) {
      std::printf("$");
      std::fflush(stdout);
      int ch = std::getchar();
      if (ch == 'c' || ch == EOF) step = false;
    }
  }
  std::printf("bye!\n");
  std::fflush(stdout);
  std::fclose(f);
  for (Replayed& p : procs) uic_free(p.c);
}

void ui_replayGuilog(const char* file) { ui_runlog(file); }
