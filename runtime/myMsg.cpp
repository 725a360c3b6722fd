// Message files: routing of error numbers to .iem files, their reader, and
// the message compiler and decompiler.
//
// A message file is mapped whole and searched in place. Its header, entry
// table and every text handed out are checked against the mapping first: a
// damaged file is refused (no file, or no text for that entry), never read
// outside the mapping.
#include "myMsg.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "myAlloc.h"
#include "myFileName.h"
#include "myos.h"

namespace {

constexpr int kFixedRows = 15;
constexpr int kMaxMessages = 32767;

MessageFileSlot g_slots[] = {
    {"isql.iem", 0, nullptr}, {"sqli.iem", 0, nullptr},   {"sql.iem", 0, nullptr},
    {"rds.iem", 0, nullptr},  {"forms.iem", 0, nullptr},  {"formbld.iem", 0, nullptr},
    {"flm.iem", 0, nullptr},  {"all.iem", 0, nullptr},    {"4glusr.iem", 0, nullptr},
    {"4gl.iem", 0, nullptr},  {nullptr, 0, nullptr},  // the extra file
};
enum { ISQL, SQLI, SQL, RDS, FORMS, FORMBLD, FLM, ALL, GLUSR, GL, EXTRA };

MessageRange g_ranges[kFixedRows + 1] = {
    {&g_slots[SQL], 200, 999},       {&g_slots[FORMS], 1100, 1199}, {&g_slots[RDS], 1200, 1299},
    {&g_slots[GLUSR], 1300, 1399},   {&g_slots[SQLI], 1800, 1899},  {&g_slots[FORMBLD], 2000, 2999},
    {&g_slots[GL], 4000, 4999},      {&g_slots[FLM], 6000, 6199},   {&g_slots[ALL], 6200, 6399},
    {&g_slots[FLM], 6400, 6499},     {&g_slots[ALL], 6500, 6699},   {&g_slots[FLM], 6700, 6799},
    {&g_slots[ALL], 6800, 6999},     {&g_slots[ALL], 8000, 8999},   {&g_slots[ISQL], 10000, 10499},
    {nullptr, 0, 0},
};
int g_rangeCount = kFixedRows;

char g_unknown[64];
std::string g_missing;  // text of the last number whose file is missing
std::string g_origin;   // how the installation directory was found; empty: QBXDIR

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

int entrySize(const MessageFile* f) { return f->wide ? 10 : 8; }

int entryNumber(const MessageFile* f, int i) {
  const unsigned char* e = f->entries + i * entrySize(f);
  return f->wide ? static_cast<int32_t>(be32(e)) : static_cast<int16_t>(be16(e));
}

// The text of entry i, or null when its offset, length or terminator lies
// outside the mapping.
const char* entryText(const MessageFile* f, int i) {
  const unsigned char* e = f->entries + i * entrySize(f);
  uint32_t len = be16(e + (f->wide ? 4 : 2));
  uint32_t off = be32(e + (f->wide ? 6 : 4));
  uint64_t end = static_cast<uint64_t>(off) + len;  // position of the NUL
  if (off >= static_cast<uint32_t>(f->size) || end >= static_cast<uint64_t>(f->size)) return nullptr;
  if (f->data[end] != '\0') return nullptr;
  return reinterpret_cast<const char*>(f->data + off);
}

const char* unknownText(int number) {
  std::snprintf(g_unknown, sizeof g_unknown, "Unknown error message %d.\n", number);
  return g_unknown;
}

// The locale's directory name: first non-empty of LC_ALL, LC_CTYPE, LANG.
const char* localeName() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "";
}

// The installation directory; before the library start has set it, the
// reporter still finds its texts through the environment.
const char* topDir() {
  if (qbx_topDir) return qbx_topDir;
  const char* env = std::getenv("QBXDIR");
  return env ? env : "";
}

MessageFile* openInLocale(const char* name) {
  std::string base = std::string(topDir()) + "/msg/";
  if (MessageFile* f = mf_open((base + localeName() + "/" + name).c_str())) return f;
  return mf_open((base + "en_US/" + name).c_str());
}

// The text of a number whose message file cannot be opened: where the file
// was looked for and how the installation directory was found, since a
// wrong QBXDIR is the usual cause and nothing else would say so.
const char* missingFileText(const char* file) {
  std::string top = topDir();
  std::string fallback = top + "/msg/en_US";
  std::string dirs = *localeName() ? top + "/msg/" + localeName() : fallback;
  if (dirs != fallback) dirs += " or " + fallback;
  std::string how;
  if (!g_origin.empty())
    how = g_origin + "; QBXDIR chooses another";
  else if (const char* env = std::getenv("QBXDIR"); env && *env)
    how = "from QBXDIR";
  else
    how = "QBXDIR is not set";
  g_missing = std::string("The message file ") + file + " is not in " + dirs + " (installation directory '" + top +
              "', " + how + ").\n";
  return g_missing.c_str();
}

}  // namespace

extern "C" {

MessageFile* mf_open(const char* path) {
  int32_t size = 0;
  void* map = myos_mmap(path, &size);
  if (!map) return nullptr;
  if (size < 4) {
    if (size > 0) munmap(map, static_cast<size_t>(size));  // an empty file has no mapping
    return nullptr;
  }
  const unsigned char* d = static_cast<const unsigned char*>(map);
  MessageFile* f = static_cast<MessageFile*>(myMallocZero(sizeof(MessageFile)));
  f->size = size;
  f->data = d;
  f->entries = d + 4;
  if (d[0] != 0xFE || (d[1] != 'h' && d[1] != 'i')) return f;  // not a message file: no entries
  f->wide = d[1] == 'i';
  f->count = be16(d + 2);
  // The entry table must lie inside the file.
  if (4 + static_cast<int64_t>(f->count) * entrySize(f) > size) {
    myFree(f);
    munmap(map, static_cast<size_t>(size));  // nothing was handed out from a refused file
    return nullptr;
  }
  return f;
}

const char* mf_read(MessageFile* f, int number) {
  if (!f) return nullptr;
  int lo = 0, hi = f->count - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int n = entryNumber(f, mid);
    if (n == number) return entryText(f, mid);
    if (n < number)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

void mf_close(MessageFile* f) {
  // The mapping itself stays for the life of the process (texts handed out
  // earlier may still be referenced); only the record goes.
  if (f) myFree(f);
}

void _mf_getRange(MessageFile* f, int* lowest, int* highest) {
  int lo = 2147483647, hi = 0;
  for (int i = 0; f && i < f->count; ++i) {
    int64_t a = std::llabs(static_cast<int64_t>(entryNumber(f, i)));
    int v = static_cast<int>(std::min<int64_t>(a, 2147483647));
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  *lowest = lo;
  *highest = hi;
}

const char* mymsg_getEntS(int number) {
  int64_t a = std::llabs(static_cast<int64_t>(number));
  MessageFileSlot* slot = nullptr;
  for (int i = 0; i < g_rangeCount; ++i) {
    if (a >= g_ranges[i].lowest && a <= g_ranges[i].highest) {
      slot = g_ranges[i].slot;
      break;
    }
  }
  if (!slot) return unknownText(number);
  if (!slot->opened && slot->name) {
    slot->file = openInLocale(slot->name);
    slot->opened = slot->file != nullptr;
  }
  if (!slot->opened && slot->name) return missingFileText(slot->name);
  const char* text = slot->opened ? mf_read(slot->file, number) : nullptr;
  return text ? text : unknownText(number);
}

void mymsg_setInstallationOrigin(const char* how) { g_origin = how ? how : ""; }

int mf_openExtraMessageFile(const char* name) {
  MessageFileSlot* extra = &g_slots[EXTRA];
  if (g_rangeCount > kFixedRows) {
    mf_close(extra->file);
    extra->file = nullptr;
    extra->opened = 0;
    g_rangeCount = kFixedRows;
  }
  if (!name) return 0;
  MessageFile* f = openInLocale(name);
  if (!f) return 0;
  extra->file = f;
  extra->opened = 1;
  int lo, hi;
  _mf_getRange(f, &lo, &hi);
  g_ranges[kFixedRows] = {extra, lo, hi};
  g_rangeCount = kFixedRows + 1;
  return 1;
}

void _myMessage_cleanup(void) {
  for (MessageFileSlot& s : g_slots) {
    if (s.opened) mf_close(s.file);
    s.file = nullptr;
    s.opened = 0;
  }
}

}  // extern "C"

// ---------------------------------------------------------------------------
// Compiler and decompiler.

namespace {

struct SourceMessage {
  int number;
  std::string text;
};

[[noreturn]] void compileFail(const char* text) {
  std::fputs(text, stderr);
  std::exit(1);
}

[[noreturn]] void cannotOpen(const char* path) {
  std::fprintf(stderr, "Could not open input file '%s'.\n", path);
  std::exit(1);
}

// A fault at a line of a source: "file:line: what", status 1.
[[noreturn]] void sourceFail(const char* path, long lineNo, const std::string& what) {
  std::fprintf(stderr, "%s:%ld: %s\n", path, lineNo, what.c_str());
  std::exit(1);
}

// The files being read, outermost first, by their real paths: an include of
// one of them is a cycle.
struct IncludeStack {
  std::vector<std::string> paths;
};

// Reads a source (and its includes) into msgs; current is the index of the
// message the following lines belong to (-1: none). from/fromLine name the
// .include line that asked for it (null for the top-level source).
void readSource(const char* path, std::vector<SourceMessage>& msgs, long& current, IncludeStack& stack,
                const char* from, long fromLine) {
  struct stat st;
  if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    std::string what = S_ISDIR(st.st_mode) ? "a directory, not a regular file" : "not a regular file";
    if (from) sourceFail(from, fromLine, std::string("cannot include '") + path + "': " + what);
    std::fprintf(stderr, "Could not open input file '%s': %s.\n", path, what.c_str());
    std::exit(1);
  }
  char* real = realpath(path, nullptr);
  std::string id = real ? real : path;
  std::free(real);
  for (const std::string& open : stack.paths)
    if (open == id) sourceFail(from, fromLine, std::string("include cycle: '") + path + "' is already being read");
  FILE* in = std::fopen(path, "r");
  if (!in) cannotOpen(path);
  stack.paths.push_back(id);
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  long lineNo = 0;
  while ((n = getline(&line, &cap, in)) > 0) {
    lineNo++;
    if (line[0] == '#') continue;
    if (line[0] == '.') {
      if (std::strncmp(line, ".include", 8) == 0 && (line[8] == ' ' || line[8] == '\t')) {
        std::string name(line + 9);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ' || name.back() == '\t'))
          name.pop_back();
        size_t s = name.find_first_not_of(" \t");
        name = s == std::string::npos ? "" : name.substr(s);
        readSource(name.c_str(), msgs, current, stack, path, lineNo);
        continue;
      }
      // The number as C's atoi reads it, but a number that does not fit the
      // 32 bits of a message number is refused instead of wrapping.
      errno = 0;
      long long wide = std::strtoll(line + 1, nullptr, 10);
      if (errno == ERANGE || wide < INT32_MIN || wide > INT32_MAX) {
        std::string shown(line + 1);
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
        sourceFail(path, lineNo, "message number " + shown + " is outside the range -2147483648 to 2147483647");
      }
      int number = static_cast<int>(wide);
      if (number == 0) {
        current = -1;
        continue;
      }
      if (msgs.size() >= static_cast<size_t>(kMaxMessages))
        compileFail("The number of messages exceeds maximum of 32767.\n");
      msgs.push_back({number, std::string()});
      msgs.back().text.reserve(4096);
      current = static_cast<long>(msgs.size()) - 1;
      continue;
    }
    if (current >= 0) msgs[static_cast<size_t>(current)].text.append(line, static_cast<size_t>(n));
  }
  std::free(line);
  std::fclose(in);
  stack.paths.pop_back();
}

void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v >> 8 & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

void put32(std::string& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

}  // namespace

extern "C" int mf_compile(const char* source, const char* output) {
  std::vector<SourceMessage> msgs;
  long current = -1;
  IncludeStack stack;
  readSource(source, msgs, current, stack, nullptr, 0);

  // Offsets follow the source order; entries are sorted by number.
  std::vector<size_t> order(msgs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return msgs[a].number < msgs[b].number; });
  for (size_t i = 1; i < order.size(); ++i)
    if (msgs[order[i]].number == msgs[order[i - 1]].number)
      std::fprintf(stderr, "Duplicate message number : %d\n", msgs[order[i]].number);

  bool wide = false;
  for (const SourceMessage& m : msgs) {
    if (m.number < -32768 || m.number > 32767) wide = true;
    // The length field has 16 bits: a longer text could not be read back.
    if (m.text.size() > 0xFFFF) {
      std::fprintf(stderr, "Message %d is longer than 65535 bytes.\n", m.number);
      std::exit(1);
    }
  }
  size_t entSize = wide ? 10 : 8;
  std::vector<uint32_t> offset(msgs.size());
  uint64_t pos = 4 + entSize * msgs.size();
  for (size_t i = 0; i < msgs.size(); ++i) {
    offset[i] = static_cast<uint32_t>(pos);
    pos += msgs[i].text.size() + 1;
  }

  std::string out;
  out += static_cast<char>(0xFE);
  out += wide ? 'i' : 'h';
  put16(out, static_cast<uint32_t>(msgs.size()));
  for (size_t i : order) {
    if (wide)
      put32(out, static_cast<uint32_t>(msgs[i].number));
    else
      put16(out, static_cast<uint16_t>(msgs[i].number));
    put16(out, static_cast<uint32_t>(msgs[i].text.size()));
    put32(out, offset[i]);
  }
  for (const SourceMessage& m : msgs) {
    out += m.text;
    out += '\0';
  }
  FILE* f = std::fopen(output, "wb");
  if (!f) compileFail("Output file could not be opened.\n");
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) compileFail("Output file could not be opened.\n");
  return 0;
}

extern "C" int mf_decompile(const char* path) {
  MessageFile* f = mf_open(path);
  if (!f) {
    std::fprintf(stderr, "Could not open input file '%s'.\n", path);
    return 1;
  }
  for (int i = 0; i < f->count; ++i) {
    std::printf(".%d\n", entryNumber(f, i));
    if (const char* t = entryText(f, i)) std::fputs(t, stdout);
  }
  std::fflush(stdout);
  mf_close(f);
  return 0;
}
