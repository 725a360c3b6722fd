// BYTE and TEXT locators and Base64, checked against coreutils base64 and xxd.
#include "myBlob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "myAlloc.h"
#include "myAssign.h"
#include "myConv.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "support.h"

namespace {

// Standard output of a shell command.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  // A failed popen gives an empty text, and the exit status from pclose is dropped, so a command
  // that fails shows up in the tests only through its missing output.
  if (!p) return out;
  char block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, p)) > 0) out.append(block, n);
  pclose(p);
  return out;
}

// xxd -p breaks its hex into lines, while hexOf gives one unbroken run of digits; without this
// step longer samples would differ in line feeds alone.
std::string withoutNewlines(std::string s) {
  std::string r;
  for (char c : s)
    if (c != '\n') r += c;
  return r;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string hexOf(MyLocator* l) {
  StringBuffer* sb = StringBuffer_create();
  myloc_toBuffer(l, sb);
  // The length comes from the buffer rather than from a search for the NUL. A NULL locator gives
  // an empty text here.
  std::string s(sb->str, (size_t)sb->len);
  StringBuffer_free(sb);
  return s;
}

// The stored bytes of a located value.
std::string contentOf(MyLocator* l) {
  // A locator with a file name keeps its value in that file; otherwise the bytes are in memory.
  // The length n goes along with the pointer, so NULs inside the value survive the copy.
  if (const char* name = myloc_getFileName(l)) return qbxtest::readFile(name);
  char* b = nullptr;
  int n = 0;
  myloc_getBuffer(l, &b, &n);
  return std::string(b ? b : "", (size_t)n);
}

// A locator slot released at the end of the test.
struct Slot {
  MyLocator* l = nullptr;
  ~Slot() {
    // Each slot owns one reference. Two slots may hold the same locator, and each then drops its
    // own; a slot that was never filled is skipped.
    if (l) myloc_unref(&l);
  }
};

// Byte strings covering every byte value, NULs, and each Base64 padding length.
std::vector<std::string> samples() {
  // The sample with a leading NUL needs its explicit length, or it would end up empty. Lengths 1,
  // 2 and 3 leave remainders 1, 2 and 0 when divided by 3, which gives two, one and no padding
  // characters.
  std::vector<std::string> v = {"", "A", "ab", "abc", "abcd", std::string("\0\xff\n", 3), "\x80"};
  std::string all;
  for (int i = 0; i < 256; i++) all += (char)i;
  v.push_back(all);
  // The fixed seed makes the bytes the same in every run, so a failure can be repeated.
  std::mt19937 gen(12345);
  for (int len : {1000, 4097}) {
    std::string s;
    for (int i = 0; i < len; i++) s += (char)(gen() & 0xff);
    v.push_back(s);
  }
  return v;
}

// The command line tools supply the expected hex and Base64 of every sample. The locator loads the
// same file, must produce equal texts, and then must get the original bytes back from those texts,
// once in memory and once in a file of its own.
TEST(Locator, HexAndBase64MatchCoreutilsInMemoryAndInFiles) {
  std::string dir = qbxtest::tempDir();
  int serial = 0;
  for (const std::string& bytes : samples()) {
    std::string src = dir + "/src" + std::to_string(serial++);
    qbxtest::writeFile(src, bytes);
    std::string hex = withoutNewlines(run("xxd -p " + src));
    std::string b64 = withoutNewlines(run("base64 -w0 " + src));
    for (bool inFile : {false, true}) {
      SCOPED_TRACE("length " + std::to_string(bytes.size()) + (inFile ? " in a file" : " in memory"));
      Slot s;
      if (inFile)
        ASSERT_EQ(myloc_locateInFile(&s.l, 1, (src + ".loc").c_str()), 0);
      else
        ASSERT_EQ(myloc_locateInMemory(&s.l, 1), 0);
      // The file locator stores its value under the ".loc" name, so loading and later assignments
      // leave the source file intact for the cmp below.
      ASSERT_EQ(myloc_readFile(s.l, src.c_str()), 0);
      EXPECT_EQ(myloc_length(s.l), (int)bytes.size());
      EXPECT_EQ(hexOf(s.l), hex);
      char* enc = myloc_toBase64(s.l);
      if (inFile && bytes.empty()) {
        EXPECT_EQ(enc, nullptr);  // an empty file has no Base64 text
      } else {
        // In memory an empty value does have a Base64 text, the empty one, unlike the same value
        // in a file.
        ASSERT_NE(enc, nullptr);
        EXPECT_EQ(std::string(enc), b64);
      }
      myFree(enc);
      // Back from coreutils' texts into the locator.
      if (!bytes.empty()) {
        ASSERT_EQ(myloc_assignBase64(s.l, b64.c_str()), 0);
        EXPECT_EQ(contentOf(s.l), bytes);
        // Overwriting with a single zero byte keeps the next check from passing on the value left
        // by the Base64 assignment.
        ASSERT_EQ(myloc_assignAsc(s.l, "00"), 0);
        ASSERT_EQ(myloc_assignAsc(s.l, hex.c_str()), 0);
        EXPECT_EQ(contentOf(s.l), bytes);
        std::string out = src + ".out";
        ASSERT_EQ(myloc_writeFile(s.l, out.c_str()), 0);
        // cmp -s prints nothing and reports through its exit status, which run does not return;
        // the echo turns equality into output that can be compared.
        EXPECT_EQ(run("cmp -s " + src + " " + out + " && echo same"), "same\n");
      }
    }
    // mybase64decode reads what coreutils wrote.
    int n = -1;
    unsigned char* dec = mybase64decode(b64.c_str(), &n);
    // Null means that decoding failed, so even the empty sample must give a pointer, with length
    // 0.
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dec), (size_t)n), bytes);
    myFree(dec);
  }
}

TEST(Locator, Base64Decoding) {
  // Padding may be left out: "QQ" is 16 and 16, and 16 * 4 + 16 / 16 = 65, the letter A. A lone
  // fifth character carries only 6 bits and is refused, as are blanks, line feeds, characters
  // after the padding and a third "=".
  struct Case {
    const char* text;
    bool ok;
    const char* bytes;
  } cases[] = {
      {"YWJj", true, "abc"},  {"QQ", true, "A"},     {"QQ==", true, "A"},   {"QUI=", true, "AB"},
      {"QUI", true, "AB"},    {"", true, ""},        {"YWJjZ", false, ""},  // length 5
      {"QQ!=", false, ""},    {"YW Jj", false, ""},  {"YWJj\n", false, ""}, {"QQ=A", false, ""},
      {"Y\xc3\xa9Jj", false, ""}, {"QQ===", false, ""},
  };
  for (const Case& c : cases) {
    int n = -1;
    unsigned char* d = mybase64decode(c.text, &n);
    EXPECT_EQ(d != nullptr, c.ok) << c.text;
    // The bytes are compared only when success was both expected and reached. They are compared as
    // C strings, so an expected value in the table cannot contain a NUL.
    if (d && c.ok) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(d), (size_t)n), c.bytes) << c.text;
    }
    myFree(d);
  }
  char* e = mybase64encode(reinterpret_cast<const unsigned char*>("abc"), 3);
  EXPECT_STREQ(e, "YWJj");
  myFree(e);
}

// Text that does not decode makes a BYTE NULL with -10098; TEXT keeps its text.
TEST(Locator, AssignmentOfTexts) {
  // Hex digits are accepted in either case and read back in lower case. An odd count or a non-hex
  // character fails, whereas an empty hex text makes the value NULL with status 0.
  struct Case {
    bool base64;
    const char* text;
    int status;
    const char* hex;  // null: the value is NULL
  } cases[] = {
      {false, "4a4B", 0, "4a4b"},  {false, "4a4", -10098, nullptr}, {false, "4g", -10098, nullptr},
      {false, "", 0, nullptr},     {true, "Sks=", 0, "4a4b"},        {true, "S!s=", -10098, nullptr},
      {true, "SksxM", -10098, nullptr},
  };
  for (bool inFile : {false, true}) {
    std::string dir = qbxtest::tempDir();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + (inFile ? " in a file" : " in memory"));
      Slot s;
      if (inFile)
        myloc_locateInFile(&s.l, 1, (dir + "/byte").c_str());
      else
        myloc_locateInMemory(&s.l, 1);
      // Starting from a real value proves that a NULL seen afterwards comes from the assignment
      // under test.
      ASSERT_EQ(myloc_assignAsc(s.l, "ffff"), 0);
      EXPECT_EQ(c.base64 ? myloc_assignBase64(s.l, c.text) : myloc_assignAsc(s.l, c.text), c.status);
      EXPECT_EQ(myloc_isNull(s.l) != 0, c.hex == nullptr);
      EXPECT_EQ(hexOf(s.l), c.hex ? c.hex : "");
      // Two hex digits stand for one byte, so "4a4b" has length 4 / 2 = 2; a NULL value has length
      // 0.
      EXPECT_EQ(myloc_length(s.l), c.hex ? (int)std::strlen(c.hex) / 2 : 0);
    }
  }
  Slot t;
  myloc_locateInMemory(&t.l, 0);
  EXPECT_EQ(myloc_assignBase64(t.l, "not base64!"), 0);
  char buf[64];
  // The result is the number of characters written, without the closing NUL.
  EXPECT_EQ(myloc_toAsc(t.l, buf, sizeof buf), 11);
  EXPECT_STREQ(buf, "not base64!");
  EXPECT_EQ(myloc_toAsc(t.l, buf, 4), 3);  // size - 1 bytes
  EXPECT_STREQ(buf, "not");
  // A file that cannot be written: -1358 and NULL.
  Slot bad;
  myloc_locateInFile(&bad.l, 0, "/nonexistent-dir/x");
  EXPECT_EQ(myloc_assignAsc(bad.l, "text"), -1358);
  EXPECT_NE(myloc_isNull(bad.l), 0);
}

// BYTE and TEXT variables through assignment and the conversions to text.
TEST(Locator, VariablesShowBytesAsHex) {
  Slot b, t;
  myloc_locateInMemory(&b.l, 1);
  myloc_locateInMemory(&t.l, 0);
  FieldType byteType = *MyByte__fieldType, textType = *MyText__fieldType;
  // A Field holds the address of the slot, not the locator itself, which lets an assignment put a
  // different locator into the slot.
  Field fb = {&b.l, &byteType}, ft = {&t.l, &textType};
  // Giving a locator a place in memory does not give it a value: it stays NULL until something is
  // assigned.
  EXPECT_NE(field_is_null(&fb), 0);
  EXPECT_EQ(field_assign_str(&fb, "00FF10"), 0);
  EXPECT_EQ(field_assign_str(&ft, "some text"), 0);
  char buf[16];
  EXPECT_EQ(field_to_asc(&fb, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "00ff10");
  // Five bytes of room hold four digits and the NUL, so two of the three bytes are shown, and the
  // cut is not reported as an error.
  EXPECT_EQ(field_to_asc(&fb, buf, 5), 0);
  EXPECT_STREQ(buf, "00ff");
  EXPECT_EQ(field_format_len(&fb), 6);
  MyString* s = field_to_string(&fb);
  EXPECT_STREQ(s->chars, "00ff10");
  s = field_to_string(&ft);
  EXPECT_STREQ(s->chars, "some text");
  EXPECT_EQ(field_assign_str(&fb, "xyz"), -10098);
  EXPECT_NE(field_is_null(&fb), 0);
  // A TEXT assigned from a TEXT shares its locator.
  Slot t2;
  // This locator has no location and the other type flag; the assignment replaces it in the slot
  // instead of copying text into it.
  myloc_create(&t2.l, 1);
  Field ft2 = {&t2.l, &textType};
  EXPECT_EQ(field_assign_field(&ft2, &ft), 0);
  EXPECT_EQ(t2.l, t.l);
  EXPECT_EQ(t.l->hdr.refCount, 2);
}

// The second argument chooses between appending (1) and replacing (0), and the result is the new
// size. A buffer that is too small grows to twice the size needed: 2 * (0 + 2) = 4 here, and 2 *
// (2 + 3) = 10 below.
TEST(Locator, PutDataGrowsTwiceTheNeed) {
  Slot s;
  myloc_locateInMemory(&s.l, 1);
  EXPECT_EQ(myloc_putData(s.l, 1, "ab", 2), 2);  // appending to NULL starts at 0
  EXPECT_EQ(s.l->loc.u.mem.capacity, 4);
  EXPECT_EQ(myloc_putData(s.l, 0, "xy", 2), 2);  // fits: same buffer
  EXPECT_EQ(s.l->loc.u.mem.capacity, 4);
  // A 2-byte value of capacity 2 takes 3 more: capacity 10, size 5.
  myloc_locateInMemory(&s.l, 1);
  EXPECT_EQ(myloc_putData(s.l, 0, "ab", 1), 1);
  // The fields are set by hand to get a full buffer. Storing one byte reserved two, so writing
  // buffer[1] stays inside the allocation.
  s.l->loc.u.mem.capacity = 2;
  s.l->loc.size = 2;
  s.l->loc.u.mem.buffer[1] = 'b';
  EXPECT_EQ(myloc_putData(s.l, 1, "cde", 3), 5);
  EXPECT_EQ(s.l->loc.u.mem.capacity, 10);
  EXPECT_EQ(contentOf(s.l), "abcde");
  Slot f;
  myloc_locateInFile(&f.l, 1, (qbxtest::tempDir() + "/x").c_str());
  // A value kept in a file takes no data this way: the result is 0.
  EXPECT_EQ(myloc_putData(f.l, 0, "ab", 2), 0);
}

TEST(Locator, FilesTemporaryAndNamedAndFree) {
  std::string dir = qbxtest::tempDir();
  // The variable has to be set before the locator is placed, because a null file name creates the
  // temporary file at once in that folder.
  setenv("DBTEMP", dir.c_str(), 1);
  Slot tmp;
  ASSERT_EQ(myloc_locateInFile(&tmp.l, 0, nullptr), 0);
  // The name is copied because it is still needed after myloc_free has removed the file.
  std::string name = myloc_getFileName(tmp.l);
  unsetenv("DBTEMP");
  EXPECT_EQ(name.rfind(dir + "/bb", 0), 0u) << name;
  EXPECT_TRUE(exists(name));
  EXPECT_EQ(qbxtest::readFile(name), "");
  EXPECT_EQ(tmp.l->loc.openFlags, MYLOC_OPENFILE | MYLOC_TEMPFILE);
  EXPECT_EQ(myloc_assignAsc(tmp.l, "hello"), 0);
  EXPECT_EQ(myloc_length(tmp.l), 5);
  myloc_free(tmp.l);
  EXPECT_FALSE(exists(name));
  // After the release the locator object still exists and keeps its type, but it has no location
  // and does not count as NULL.
  EXPECT_EQ(myloc_isNull(tmp.l), 0);
  EXPECT_EQ(myloc_isLocated(tmp.l), 0);
  EXPECT_EQ(tmp.l->loc.type, MYLOC_TEXT);

  // A named file is the value; FREE deletes it.
  std::string named = dir + "/named.txt";
  Slot n;
  myloc_locateInFile(&n.l, 0, named.c_str());
  EXPECT_EQ(n.l->loc.openFlags, MYLOC_OPENFILE);
  EXPECT_EQ(myloc_assignAsc(n.l, "line one\n"), 0);
  EXPECT_EQ(qbxtest::readFile(named), "line one\n");
  // Setting NULL empties the named file but leaves it in place; only myloc_free removes it.
  myloc_initNull(n.l);
  EXPECT_EQ(qbxtest::readFile(named), "");
  EXPECT_NE(myloc_isNull(n.l), 0);
  myloc_free(n.l);
  EXPECT_FALSE(exists(named));

  // Reading a missing file: -8087 and NULL; a locator without location is left alone.
  Slot m;
  myloc_locateInMemory(&m.l, 1);
  myloc_assignAsc(m.l, "01");
  EXPECT_EQ(myloc_readFile(m.l, (dir + "/missing").c_str()), -8087);
  EXPECT_NE(myloc_isNull(m.l), 0);
  EXPECT_EQ(myloc_writeFile(m.l, (dir + "/empty").c_str()), 0);  // NULL writes an empty file
  EXPECT_EQ(qbxtest::readFile(dir + "/empty"), "");
  // The target is opened even for a NULL value, so a path that cannot be created is still an
  // error.
  EXPECT_EQ(myloc_writeFile(m.l, "/nonexistent-dir/x"), -8087);
  Slot none;
  myloc_create(&none.l, 0);
  EXPECT_EQ(myloc_readFile(none.l, (dir + "/missing").c_str()), 0);
  EXPECT_EQ(myloc_writeFile(none.l, (dir + "/none").c_str()), 0);
  EXPECT_FALSE(exists(dir + "/none"));
}

TEST(Locator, EditRunsTheEditorOnAFile) {
  Slot m;
  myloc_locateInMemory(&m.l, 0);
  myloc_assignAsc(m.l, "before");
  // The callback is a lambda without captures, so it can reach this variable only because it is
  // static.
  static std::string seen;
  myloc_edit(m.l, "ed", [](const char* command) {
    seen = command;
    // The command is the editor, a blank and the file path; dropping the 3 characters of "ed "
    // leaves the path.
    std::string path = seen.substr(3);
    std::string old = qbxtest::readFile(path);
    qbxtest::writeFile(path, old + " after");
    return 0;
  });
  EXPECT_EQ(seen.rfind("ed ", 0), 0u);
  EXPECT_FALSE(exists(seen.substr(3)));  // the temporary file is gone
  EXPECT_EQ(contentOf(m.l), "before after");
  // No copy can be made (the temporary folder is missing): the editor does
  // not run, and the value stays.
  qbxtest::ScopedEnv env("DBTEMP", "/nonexistent-dir");
  // Clearing the text of the first run makes an empty value prove that the second callback was not
  // called.
  seen.clear();
  myloc_edit(m.l, "ed", [](const char* command) {
    seen = command;
    return 0;
  });
  EXPECT_EQ(seen, "");
  EXPECT_EQ(contentOf(m.l), "before after");
}

// Locators are released with their last reference, whatever they hold.
TEST(Locator, ReferencesFreeTheObject) {
  int before = 0;
  // Counts the locators allocated and not yet freed, or 0 while no pool of that name exists.
  // Comparing with the count taken at the start keeps other live locators out of the result.
  auto live = [] {
    for (AllocPool* p = my_allocPools(); p; p = p->next)
      if (std::string(p->name) == "MyLocator") return p->allocCount - p->freeCount;
    return 0;
  };
  before = live();
  MyLocator* a = nullptr;
  MyLocator* b = nullptr;
  myloc_locateInMemory(&a, 1);
  myloc_assignAsc(a, "0102");
  myloc_assignLoc(&b, a);
  EXPECT_EQ(a->hdr.refCount, 2);
  // Dropping a reference clears the caller's pointer, but the object lives on through b, so the
  // live count falls back only after the second release.
  myloc_unref(&a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(live(), before + 1);
  myloc_unref(&b);
  EXPECT_EQ(live(), before);
}

}  // namespace
