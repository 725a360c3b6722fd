// Key codes, key names and key labels.
#include "myKeyLabel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "myConfig.h"
#include "qbxlib.h"
#include "support.h"

namespace {

// Checks the two-way mapping between key codes and key names, then the label texts that programs
// attach to codes. The first two tests are plain tables run through qbxKeyName and qbxKeyNumber,
// which need no setup. The label test needs an order: the profile path is put in the environment,
// the library is initialised, the profile is loaded, and only then are labels read and changed.
// Its child process reports the outcome through its exit code.
TEST(KeyNames, NamesOfCodes) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {
      {1, "control-a"},   {9, "tab"},        {13, "return"},      {23, "control-w"},  {26, "control-z"},
      {27, "escape"},     {32, "space"},     {2000, "up"},        {2003, "right"},    {2005, "nextpage"},
      {2006, "prevpage"}, {2008, "help"},    {2011, "interrupt"}, {2014, "insert"},   {2015, "delete"},
      {2016, "accept"},   {2017, "backspace"}, {2018, "autonext"}, {2020, "home"},    {2021, "end"},
      {2022, "shift-tab"}, {2023, "idle"},   {2024, "append"},    {3000, "f1"},       {3011, "f12"},
      {3254, "f255"},     {4003, "delchar"},
  };
  for (const Case& c : cases) {
    const char* n = qbxKeyName(c.code);
    ASSERT_NE(n, nullptr) << c.code;
    EXPECT_STREQ(n, c.name) << c.code;
    // Every name reads back as its code.
    EXPECT_EQ(qbxKeyNumber(c.name), c.code) << c.name;
  }
  // These codes have no name: gaps in the 2000 block, the neighbours of the function keys (2999
  // and 3255 around f1 to f255), and plain characters. 120 is nameless here although the name "x"
  // reads as 120.
  for (int code : {0, 28, 65, 120, 2004, 2007, 2009, 2010, 2012, 2013, 2019, 2025, 2999, 3255, 4002, 5000, -1})
    EXPECT_EQ(qbxKeyName(code), nullptr) << code;
}

// Longer names ignore case, while a single character stands for its own code, so "x" is 120 and
// "X" is 88. A control name counts letters from 1, which makes control-i 9, the same code as tab.
// Unknown names give 0.
TEST(KeyNames, CodesOfNames) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"F12", 3011},        {"Control-W", 23},     {"CONTROL-w", 23},      {"ESC", 27},
      {"esc", 27},          {"Escape", 27},        {"x", 120},             {"X", 88},
      {"", 0},              {"f256", 0},           {"f0", 0},              {"f01", 0},
      {"control-i", 9},     {"control-m", 13},     {"Tab", 9},             {"BackSpace", 2017},
      {"BACKSPACE", 2017},  {"Next", 2005},        {"previous", 2006},     {"Prior", 2006},
      {"KEY_help", 2008},   {"key_interrupt", 2011}, {"KEY_insert", 2014}, {"KEY_delete", 2015},
      {"KEY_accept", 2016}, {"KEY_idle", 2023},    {"KEY_append", 2024},   {"Shift-Tab", 2022},
      {"control-1", 0},     {"control-", 0},       {"nosuchkey", 0},       {"interrupt_key", 0},
      {"KEY_interrupts", 0},  // 14 characters: longer than any name
  };
  for (const Case& c : cases) EXPECT_EQ(qbxKeyNumber(c.name), c.code) << c.name;
}

// Labels with defaults from the profile, each run in its own process because
// the profile is read once per process.
TEST(KeyLabels, ProfileDefaultsAndChanges) {
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/profile",
                     "key.f1.text = 'Help me'\nkey.control-i.text = 'tabulate'\nkey.escape.text = 'Out'\n"
                     "key.accept.text = 'Back'\nkey.f255.text = 'last'\nkey.interrupt.text = 'Stop'\n");
  // Exit code 2 means a profile default was wrong, 3 that a later change was, and 0 that both
  // parts passed.
  EXPECT_EXIT(
      {
        setenv("QBXPROFILE", (dir + "/profile").c_str(), 1);
        qbxlib_init(1);
        config_loadQbxprofile("prog");
        auto label = [](int code) {
          // A code without a label gives a null pointer, from which no std::string may be built.
          const char* l = qbxGetKeyLabel(code);
          return std::string(l ? l : "(null)");
        };
        if (label(3000) != "Help me" || label(9) != "tabulate" || label(27) != "Out" || label(2016) != "Back" ||
            label(3254) != "last" || label(2011) != "Stop" || label(13) != "(null)")
          std::exit(2);
        qbxSetKeyLabel(3000, "");  // an empty text removes the label
        qbxSetKeyLabel(2004, "no name, but a slot");
        qbxSetKeyLabel(5000, "ignored");
        qbxSetKeyLabel(0, "ignored");
        qbxSetKeyLabel(13, "Enter");
        qbxSetKeyLabel(13, "Enter again");
        if (label(3000) != "(null)" || label(2004) != "no name, but a slot" || label(5000) != "(null)" ||
            label(0) != "(null)" || label(13) != "Enter again")
          std::exit(3);
        qbxlib_cleanup();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
