// Key codes, key names and key labels.
// Names map to codes through one table of named keys (each code's own name first,
// then its other spellings); labels live in a table created on first use and
// filled from the profile's key.<name>.text entries.
#include "myKeyLabel.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "myAlloc.h"
#include "myConfig.h"

namespace {

struct NamedKey {
  const char* name;
  int code;
};

// Every name of a special key. The first row of each code is its own name, the
// one qbxKeyName gives; the rows after it are accepted spellings.
const NamedKey kNamedKeys[] = {
    {"tab", 9},           {"return", 13},          {"escape", 27},         {"esc", 27},
    {"space", 32},        {"up", 2000},            {"down", 2001},         {"left", 2002},
    {"right", 2003},      {"nextpage", 2005},      {"next", 2005},         {"prevpage", 2006},
    {"previous", 2006},   {"prior", 2006},         {"help", 2008},         {"key_help", 2008},
    {"interrupt", 2011},  {"key_interrupt", 2011}, {"insert", 2014},       {"key_insert", 2014},
    {"delete", 2015},     {"key_delete", 2015},    {"accept", 2016},       {"key_accept", 2016},
    {"backspace", 2017},  {"autonext", 2018},      {"home", 2020},         {"end", 2021},
    {"shift-tab", 2022},  {"idle", 2023},          {"key_idle", 2023},     {"append", 2024},
    {"key_append", 2024}, {"delchar", 4003},
};

constexpr int kFirstFunctionKey = 3000;
constexpr int kFunctionKeys = 255;
constexpr int kLabelSlots = 307;

char g_nameBuffer[16];
char** g_labels = nullptr;

const char* ownName(int code) {
  for (const NamedKey& k : kNamedKeys)
    if (k.code == code) return k.name;
  return nullptr;
}

// Slot of a key's label: codes 1-27, 2000-2024 and 3000-3254; -1 for other codes.
int labelSlot(int code) {
  if (code >= 1 && code <= 27) return code - 1;
  if (code >= 2000 && code <= 2024) return 27 + code - 2000;
  if (code >= kFirstFunctionKey && code < kFirstFunctionKey + kFunctionKeys) return 52 + code - kFirstFunctionKey;
  return -1;
}

void defaultLabel(int code, const char* name) {
  char key[64];
  std::snprintf(key, sizeof key, "key.%s.text", name);
  const char* value = config_getValue(key);
  if (value) g_labels[labelSlot(code)] = myStrdup(value);
}

char** labels() {
  if (g_labels) return g_labels;
  g_labels = static_cast<char**>(myMallocZero(sizeof(char*) * kLabelSlots));
  char name[16];
  for (int c = 'a'; c <= 'z'; c++) {
    std::snprintf(name, sizeof name, "control-%c", c);
    defaultLabel(c - 'a' + 1, name);
  }
  defaultLabel(27, "escape");
  for (int code = 2000; code <= 2024; code++) {
    const char* n = ownName(code);
    if (n) defaultLabel(code, n);
  }
  for (int n = 1; n <= kFunctionKeys; n++) {
    std::snprintf(name, sizeof name, "f%d", n);
    defaultLabel(kFirstFunctionKey + n - 1, name);
  }
  return g_labels;
}

}  // namespace

extern "C" {

const char* qbxKeyName(int code) {
  if (code >= 1 && code <= 26 && code != 9 && code != 13) {
    std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "control-%c", 'a' + code - 1);
    return g_nameBuffer;
  }
  if (code >= kFirstFunctionKey && code < kFirstFunctionKey + kFunctionKeys) {
    std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "f%d", code - kFirstFunctionKey + 1);
    return g_nameBuffer;
  }
  return ownName(code);
}

int qbxKeyNumber(const char* name) {
  if (!name) return 0;
  size_t len = std::strlen(name);
  if (len == 0) return 0;
  if (len == 1) return (unsigned char)name[0];
  if (len > 13) return 0;
  if (strncasecmp(name, "control-", 8) == 0 && len == 9) {
    char c = name[8];
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return c >= 'a' && c <= 'z' ? c - 'a' + 1 : 0;
  }
  if ((name[0] == 'f' || name[0] == 'F') && len <= 4) {
    int n = 0;
    for (size_t i = 1; i < len; i++) {
      if (name[i] < '0' || name[i] > '9') return 0;
      n = n * 10 + (name[i] - '0');
    }
    // Written without leading zeros, as the names are.
    if (name[1] == '0' || n < 1 || n > kFunctionKeys) return 0;
    return kFirstFunctionKey + n - 1;
  }
  for (const NamedKey& k : kNamedKeys)
    if (strcasecmp(k.name, name) == 0) return k.code;
  return 0;
}

void qbxSetKeyLabel(int code, const char* text) {
  int slot = labelSlot(code);
  if (slot < 0) return;
  char** table = labels();
  myFree(table[slot]);
  table[slot] = text && *text ? myStrdup(text) : nullptr;
}

const char* qbxGetKeyLabel(int code) {
  int slot = labelSlot(code);
  return slot < 0 ? nullptr : labels()[slot];
}

void _myKeyLabel_cleanup(void) {
  if (!g_labels) return;
  for (int i = 0; i < kLabelSlots; i++) myFree(g_labels[i]);
  myFree(g_labels);
  g_labels = nullptr;
}

}  // extern "C"
