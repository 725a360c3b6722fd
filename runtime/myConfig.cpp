// Profile store: loads the installation profile, the files of QBXPROFILE and
// the per-program defaults once, and answers lookups by lower-cased key.
// Keys of the family mobile.environment.* also become environment variables.
#include "myConfig.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "myAlloc.h"
#include "myFileName.h"
#include "myHash.h"
#include "myIo.h"
#include "myLex.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "myos.h"


// Number conversion re-reads its own settings after the profile is loaded;
// it is called when that family is linked into the library.
extern "C" int myNumConv_reinit(void) __attribute__((weak));

namespace {

QBX_ALLOC_POOL(entryPool, "ProfileEntry");

MyHash* store = nullptr;
// Keys in the order they were first set: walks follow it, since the
// table's slot order differs from one process to the next.
std::vector<char*> order;
bool loaded = false;

const char kMobileEnv[] = "mobile.environment.";

std::string lowerCase(const char* text) {
  // A lower-case form may need more bytes than the original in UTF-8.
  size_t n = std::strlen(text);
  std::string out(2 * n + 8, '\0');
  mymbs_tolower(out.data(), text);
  out.resize(std::strlen(out.c_str()));
  return out;
}

void storeSetting(const std::string& key, const std::string& value) {
  if (!store) store = MyHash_create();
  auto* entry = static_cast<ProfileEntry*>(myhash_get(store, key.c_str()));
  if (entry) {
    myFree(entry->value);
    entry->value = myStrdup(value.c_str());
    return;
  }
  entry = static_cast<ProfileEntry*>(my_malloc_x(&entryPool, sizeof(ProfileEntry)));
  entry->key = myStrdup(key.c_str());
  entry->value = myStrdup(value.c_str());
  myhash_set(store, entry->key, entry);
  order.push_back(entry->key);
}

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// Replaces every $NAME by the variable's value (nothing when unset).
std::string expandVariables(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size();) {
    if (value[i] == '$' && i + 1 < value.size() && isNameStart(value[i + 1])) {
      size_t j = i + 1;
      while (j < value.size() && isNameChar(value[j])) j++;
      const char* v = myos_getenv(value.substr(i + 1, j - i - 1).c_str());
      if (v) out += v;
      i = j;
    } else {
      out += value[i++];
    }
  }
  return out;
}

[[noreturn]] void syntaxError(const char* path, int lineNo, const char* token) {
  std::string line = std::to_string(lineNo);
  msgError3(-6330, path, line.c_str(), token);
}

// Parses the settings of one line; stops the program on a syntax error.
void parseLine(const char* path, int lineNo, char* text) {
  char* cursor = text;
  char* token = nullptr;
  char saved = 0;
  auto next = [&]() { return mystrlex(&cursor, &token, &saved); };
  for (;;) {
    int code = next();
    if (code == MYLEX_END || code == '#') return;
    if (code != MYLEX_WORD) syntaxError(path, lineNo, token);
    std::string key = token;
    for (;;) {
      code = next();
      if (code == '.') {
        code = next();
        if (code != MYLEX_WORD) syntaxError(path, lineNo, token);
        key += '.';
        key += token;
        if (std::strcmp(token, "control") == 0) {  // key.control-x.text
          code = next();
          if (code != '-') syntaxError(path, lineNo, token);
          code = next();
          if (code != MYLEX_WORD) syntaxError(path, lineNo, token);
          key += '-';
          key += token;
        }
      } else if (code == MYLEX_NUMBER) {
        key += token;
      } else if (code == '=') {
        break;
      } else {
        syntaxError(path, lineNo, token);
      }
    }
    std::string value;
    code = next();
    if (code == '-') {
      next();
      value = std::string("-") + token;
    } else if (code == MYLEX_WORD) {
      value = lowerCase(token);
      if (value == "true")
        value = "1";
      else if (value == "false")
        value = "0";
    } else if (code != MYLEX_END && code != MYLEX_ERROR) {
      value = token;
    }
    if (key.compare(0, sizeof kMobileEnv - 1, kMobileEnv) == 0) {
      std::string name = key.substr(sizeof kMobileEnv - 1);
      std::string v = value.find('$') != std::string::npos ? expandVariables(value) : value;
      mysetenv(name.c_str(), v.c_str(), 1);
    }
    storeSetting(lowerCase(key.c_str()), value);
  }
}

// Parses one file; false when it cannot be opened (errno tells why).
bool parseFile(const char* path) {
  BufferedReader* reader = br_fopen(path);
  if (!reader) return false;
  StringBuffer* line = StringBuffer_create();
  int lineNo = 0;
  while (br_readln(reader, line) == 0) parseLine(path, ++lineNo, line->str);
  StringBuffer_free(line);
  int saved = errno;
  BufferedReader_free(reader);
  errno = saved;
  return true;
}

// The directory named by qbxrun.defaults: "$VAR/rest" takes VAR from the
// environment; an unset VAR leaves the text as written.
std::string defaultsDirectory(const char* setting) {
  if (setting[0] != '$') return setting;
  const char* slash = std::strchr(setting, '/');
  std::string name = slash ? std::string(setting + 1, slash) : std::string(setting + 1);
  const char* v = myos_getenv(name.c_str());
  if (!v) return setting;
  std::string dir = v;
  if (slash) {
    dir += '/';
    dir += slash + 1;
  }
  return dir;
}

void loadProgramDefaults(const char* programName) {
  const char* setting = config_getValue("qbxrun.defaults");
  if (!setting) return;
  std::string dir = defaultsDirectory(setting);
  if (!myos_file_isReadable(dir.c_str())) msgSysError(-6325, dir.c_str());
  if (!programName) return;
  // Root name: the base name without its extension.
  const char* base = std::strrchr(programName, '/');
  std::string root = base ? base + 1 : programName;
  size_t dot = root.rfind('.');
  if (dot != std::string::npos) root.resize(dot);
  parseFile((dir + "/" + root).c_str());  // a missing per-program file is no error
}

}  // namespace

extern "C" {

int qbxArray_ignoreRangeError = 0;
int qbxrun_decToCharScale2 = 0;
int qbxrun_floatToCharScale2 = 0;

int config_loadQbxprofile(const char* programName) {
  if (loaded) return 0;
  loaded = true;

  // Hold the borrowed name only while copying it, so it leaves the intern table.
  MyString* system = nullptr;
  s_ass(&system, fn_localName("etc/qbxprofile"));
  std::string systemPath = system->chars;
  s_free(&system);
  if (!parseFile(systemPath.c_str())) msgSysError(-6323, systemPath.c_str());

  const char* list = myos_getenv("QBXPROFILE");
  if (list && *list) {
    std::string all = list;
    size_t start = 0;
    while (start <= all.size()) {
      size_t colon = all.find(':', start);
      if (colon == std::string::npos) colon = all.size();
      std::string file = all.substr(start, colon - start);
      if (!file.empty() && !parseFile(file.c_str())) msgSysError(-6324, file.c_str());
      start = colon + 1;
    }
  }

  loadProgramDefaults(programName);

  qbxArray_ignoreRangeError = config_getValueInt("qbxrun.arrayIgnoreRangeError");
  qbxrun_decToCharScale2 = config_getValueInt("qbxrun.decToCharScale2");
  qbxrun_floatToCharScale2 = config_getValueInt("qbxrun.floatToCharScale2");
  return myNumConv_reinit ? myNumConv_reinit() : 0;
}

const char* config_getValue(const char* key) {
  if (!store || !key) return nullptr;
  auto* entry = static_cast<ProfileEntry*>(myhash_get(store, lowerCase(key).c_str()));
  return entry ? entry->value : nullptr;
}

int config_getValueInt(const char* key) {
  const char* v = config_getValue(key);
  return v ? std::atoi(v) : 0;
}

char** config_getFirst(void) { return order.empty() ? nullptr : order.data(); }

char** config_getNext(char** slot) {
  if (!slot || order.empty()) return nullptr;
  QBX_ASSERT(slot >= order.data() && slot < order.data() + order.size());
  return slot + 1 < order.data() + order.size() ? slot + 1 : nullptr;
}

void _myProfile_cleanup(void) {
  if (store) {
    // Collect first: a lookup compares the keys of other slots, which must
    // still be alive.
    std::vector<ProfileEntry*> entries;
    for (char* key : order)
      if (auto* entry = static_cast<ProfileEntry*>(myhash_get(store, key))) entries.push_back(entry);
    std::vector<char*>().swap(order);
    for (ProfileEntry* entry : entries) {
      myFree(entry->value);
      myFree(entry->key);
      my_free_x(&entryPool, entry);
    }
    MyHash_free(store);
    store = nullptr;
  }
  // A library started again after clean-up reads its profile again.
  loaded = false;
}

}  // extern "C"

