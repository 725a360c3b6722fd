// The security package classes called as the interpreter calls them
// (tests/support/handlercall.h): Base64 and hexadecimal rows against Python's
// base64 and binascii, BYTE and file conversions (an EACCES refusal in a child
// running as an unprivileged user), random values against Python's uuid,
// digests against openssl dgst, PBKDF2 against RFC 6070 and openssl kdf, and
// bcrypt against Python's crypt and htpasswd.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Converter.h"
#include "builtin/xml/XMLLibrary.h"
#include "handlercall.h"
#include "impl/Qbx_Security.h"
#include "myBlob.h"
#include "myFileName.h"
#include "myPCode_reader.h"
#include "../nwx_test_util.h"
#include "recorders.h"
#include "support.h"

using qbxtest::Arg;
using qbxtest::callOutcome;
using qbxtest::Handler;

extern "C" {
// One use declares two handlers with the same suffix, one for each text form: B(Xor) gives
// Base64_C_Xor and HexBinary_C_Xor. A new method belongs in this list only if both classes have
// it; otherwise the unmatched declaration names a function that fails at link time once a row uses
// it.
#define B(name) int Base64_C_##name(int); int HexBinary_C_##name(int);
B(FromByte) B(ToByte) B(ToString) B(ToStringWithCharset) B(FromString) B(FromStringWithCharset) B(Xor)
B(LoadBinary) B(SaveBinary)
#undef B
int Base64_C_FromHexBinary(int);
// The conversions between the two forms carry the other form's name, so the two classes share no
// suffix here and the pairing macro cannot declare them.
int Base64_C_ToHexBinary(int);
int HexBinary_C_FromBase64(int);
int HexBinary_C_ToBase64(int);
int RandomGenerator_C_CreateRandomNumber(int);
int RandomGenerator_C_CreateRandomString(int);
int RandomGenerator_C_CreateUUIDString(int);
// The _X_ handlers are called on an object, which the tests pass as the first argument, as in {d,
// "abc"}. The _C_ handlers take their plain arguments straight away.
#define D(name) int Digest_X_##name(int);
D(AddData) D(AddBase64Data) D(AddHexBinaryData) D(AddStringData) D(AddStringDataWithCharset) D(DoBase64Digest)
D(DoHexBinaryDigest)
#undef D
int Digest_C_CreateDigest(int);
int Digest_C_CreateDigestString(int);
int PBKDF2_C_GenerateKey(int);
int PBKDF2_C_CheckKey(int);
int BCrypt_C_GenerateSalt(int);
int BCrypt_C_HashPassword(int);
int BCrypt_C_CheckPassword(int);
}

namespace security_classes_test {

// The code is placed between single quotes on the shell command line, so it must contain none
// itself; Python strings in it use double quotes. The quotes also keep the shell from expanding
// the $ signs of bcrypt salts. Trailing newlines go, so the output can be compared directly with a
// handler's result.
std::string py(const std::string& code) {
  std::string out = nwxtest::run("python3 -W ignore -c '" + code + "'");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Takes the command as it stands, so a caller quotes its own paths, and drops the trailing
// newlines that command line tools add to their output.
std::string shell(const std::string& command) {
  std::string out = nwxtest::run(command);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Reads in binary mode and returns the whole content, zero bytes included. A file that cannot be
// opened gives an empty string, which a comparison with real content then reports as a mismatch.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// next handler opens the file. An existing file is truncated first.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A BYTE value held in memory (or in a file, or nowhere), pushed as an argument.
struct Byte {
  // Holds the reference that the constructor obtains and the destructor gives back.
  MyLocator* loc = nullptr;
  // Gives three kinds of value: bytes in memory by default, a BYTE located in a file when a name
  // is passed (content is then ignored), and, with located false, one that is created but has no
  // location at all, for the missing-value checks.
  explicit Byte(const std::string& content, const char* file = nullptr, bool located = true) {
    myloc_create(&loc, 0);
    if (!located) return;
    if (file) {
      myloc_locateInFile(&loc, 1, file);
    } else {
      myloc_locateInMemory(&loc, 1);
      // The length is passed explicitly, so a zero byte inside the content does not end it:
      // "a\0\xff" is stored as three bytes.
      myloc_putData(loc, 0, content.data(), static_cast<int>(content.size()));
    }
  }
  ~Byte() { myloc_unref(&loc); }
  // Builds the string from pointer and length. A decoded value may start with a zero byte, as 00
  // ff 10 does, and would look empty if it were read as a C string.
  std::string content() const {
    char* b = nullptr;
    int n = 0;
    myloc_getBuffer(loc, &b, &n);
    return std::string(b ? b : "", static_cast<size_t>(n));
  }
  // The lambda captures the bare locator and pushes it when it runs, so the Byte must outlive the
  // call that uses the argument. Because the handler works on that same locator, content() shows
  // what a ToByte call wrote.
  Arg arg() const {
    MyLocator* l = loc;
    return Arg(std::function<void()>([l] { qbx_pushMyByteP(l); }));
  }
};

class SecurityClasses : public ::testing::Test {
 public:
  std::string dir;
  // Objects that tests made through digest(); TearDown releases them, so a test must not release
  // them itself.
  std::vector<MyObject*> held;
  void SetUp() override {
    myStack_init();
    _fn_setTopDir(0);  // the locale's character set is looked up under QBXDIR
    // SetUp runs before every test while the class registration lasts for the whole process, so
    // the flag lets the registration happen once.
    static bool registered = false;
    if (!registered) {
      registered = true;
// QBX_XML_CLASSES applies the macro to the classes of its list; each use passes the address of
// that class's __myClass description to the registration.
#define REGISTER(C) vm_registerClass(&C##__myClass);
      QBX_XML_CLASSES(REGISTER)
#undef REGISTER
    }
    // A failed assertion in SetUp skips the test body, but GoogleTest still calls TearDown, so the
    // cleanup there has to cope with a partly finished setup, such as an empty dir.
    ASSERT_EQ(Qbx_CryptoInitialize(), 1);
    ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    dir = qbxtest::tempDir();
  }
  void TearDown() override {
    // The held objects go first, while the crypto library they were created under is still
    // initialised; Qbx_CryptoTerminate follows further down.
    for (MyObject* o : held) myobj_release(o);
    held.clear();
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
    ConverterDefaultFinalize();
    Qbx_CryptoTerminate();
    nwxtest::run("rm -rf '" + dir + "'");
  }
  // Creates a digest object and hands its reference to the fixture. A refused name gives nullptr,
  // which is returned without being held, so the caller has to assert on it before use.
  MyObject* digest(const char* name) {
    MyObject* d = qbxtest::callObject(Digest_C_CreateDigest, {name});
    if (d) held.push_back(d);
    return d;
  }
};

struct Row {
  const char* what;
  Handler h;
  std::vector<Arg> args;
  // Expected result as text: "NULL" stands for a NULL return, and "" for a handler that returns
  // nothing, such as SaveBinary.
  const char* result;
  // Expected error code as text, such as "-15700". Empty means that no exception is expected, and
  // checkRows then looks at STATUS too.
  const char* raised;
  const char* detail;
};

// Runs the rows in table order with non-fatal checks, so one wrong row does not hide those after
// it. Rows that share an object also share its state, and some tables depend on this order.
void checkRows(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    qbxtest::Outcome o = callOutcome(r.h, r.args);
    EXPECT_EQ(o.result, r.result) << r.what;
    EXPECT_EQ(o.raised, r.raised) << r.what;
    EXPECT_EQ(o.detail, r.detail) << r.what;
    // STATUS must be 0 after a call that raised nothing. A handler that leaves STATUS alone shows
    // 1 in the outcome, so it does not fit in these tables.
    if (!*r.raised) {
      EXPECT_EQ(o.status, 0) << r.what;
    }
  }
}

// ---- Base64 and hexadecimal text forms.

TEST_F(SecurityClasses, TextConversionRows) {
  // Some rows in numbers: "YQBi" decodes to 61 00 62, and the text stops at the zero byte, leaving
  // "a". The hex Xor works byte by byte: 0f with f0 gives ff, 0f with ff gives f0. "YQ==" and
  // "YWJj" are both four characters long but decode to 1 and 3 bytes, so the length check must
  // look at the decoded sizes. "006100" is one whole UTF-16 unit and half of the next, which the
  // conversion refuses. Empty parameters give -15701, malformed ones -15700.
  checkRows({
      {"Base64 of abc", Base64_C_FromString, {"abc"}, "YWJj", "", ""},
      {"hex of abc, lower case", HexBinary_C_FromString, {"abc"}, "616263", "", ""},
      {"Base64 to hex, lower case", Base64_C_ToHexBinary, {"/w=="}, "ff", "", ""},
      {"hex to Base64", HexBinary_C_ToBase64, {"00fF"}, "AP8=", "", ""},
      {"hex from Base64", HexBinary_C_FromBase64, {"YWJj"}, "616263", "", ""},
      {"Base64 from hex", Base64_C_FromHexBinary, {"616263"}, "YWJj", "", ""},
      {"hex digits of both cases", HexBinary_C_ToString, {"6A6b"}, "jk", "", ""},
      {"line breaks inside Base64", Base64_C_ToString, {"YW\r\nJ j"}, "abc", "", ""},
      {"decoded text ends at a zero byte", Base64_C_ToString, {"YQBi"}, "a", "", ""},
      {"Xor with itself", Base64_C_Xor, {"YWJj", "YWJj"}, "AAAA", "", ""},
      {"hex Xor", HexBinary_C_Xor, {"0f0F", "f0ff"}, "fff0", "", ""},
      {"to UTF-16LE", Base64_C_FromStringWithCharset, {"abc", "UTF-16LE"}, "YQBiAGMA", "", ""},
      {"to UTF-16BE, zero bytes kept", HexBinary_C_FromStringWithCharset, {"abc", "UTF-16BE"}, "006100620063", "", ""},
      {"from UTF-16BE", HexBinary_C_ToStringWithCharset, {"006100620063", "UTF-16BE"}, "abc", "", ""},
      {"empty charset passes bytes", Base64_C_ToStringWithCharset, {"YWJj", ""}, "abc", "", ""},
      {"empty text", Base64_C_FromString, {""}, "NULL", "-15701", "Parameter cannot be empty or NULL"},
      {"NULL text", HexBinary_C_ToBase64, {Arg::null()}, "NULL", "-15701", "Parameter cannot be empty or NULL"},
      {"odd hex length", HexBinary_C_ToString, {"616"}, "NULL", "-15700", "Invalid hex binary string length"},
      {"bad hex digit", Base64_C_FromHexBinary, {"6g"}, "NULL", "-15700", "Invalid hex binary string"},
      {"incomplete Base64 group", Base64_C_ToString, {"YWJ"}, "NULL", "-15700", "Invalid base64 string"},
      {"character outside the alphabet", HexBinary_C_FromBase64, {"YW*j"}, "NULL", "-15700", "Invalid base64 string"},
      {"data after padding", Base64_C_ToHexBinary, {"YQ==YQ=="}, "NULL", "-15700", "Invalid base64 string"},
      {"Xor of 1 and 3 bytes", Base64_C_Xor, {"YQ==", "YWJj"}, "NULL", "-15700", "Parameters do not have same length"},
      {"Xor of different buffer sizes", Base64_C_Xor, {"YWJj", "YWJjYWJj"}, "NULL", "-15700",
       "Parameters do not have same length"},
      {"Xor with an empty text", Base64_C_Xor, {"YWJj", ""}, "NULL", "-15701", "Parameters cannot be empty or NULL"},
      {"hex Xor of odd length", HexBinary_C_Xor, {"0f", "0"}, "NULL", "-15700", "Invalid hexBinary string length"},
      {"hex Xor of two lengths", HexBinary_C_Xor, {"0f", "0f0f"}, "NULL", "-15700", "Parameters do not have same length"},
      {"hex Xor bad digit", HexBinary_C_Xor, {"zz", "00"}, "NULL", "-15700", "Invalid hexBinary string"},
      {"unknown charset, From", Base64_C_FromStringWithCharset, {"abc", "NO-SUCH-SET"}, "NULL", "-15700",
       "String conversion from the local charset failed"},
      {"unknown charset, To", HexBinary_C_ToStringWithCharset, {"0061", "NO-SUCH-SET"}, "NULL", "-15700",
       "String conversion to the local charset failed"},
      {"UTF-16 cut inside a character", HexBinary_C_ToStringWithCharset, {"006100", "UTF-16BE"}, "NULL", "-15700",
       "String conversion to the local charset failed"},
  });
}

// Arbitrary bytes (zero bytes and every high byte included) through hex ->
// Base64 -> hex, against Python's base64 and binascii.
TEST_F(SecurityClasses, ArbitraryBytesMatchPython) {
  std::string hexes, expected;
  // The sizes leave remainders 1, 2 and 0 when divided by 3, so Base64 ends with two, one or no
  // padding characters. Since 37 is odd, i * 37 runs through all 256 byte values in 256 steps, and
  // the 257-byte row therefore contains each of them.
  for (int n : {1, 2, 3, 4, 5, 31, 64, 257}) {
    std::string h;
    for (int i = 0; i < n; i++) {
      char two[3];
      // The mask keeps the value within two hex digits, so the text and its terminator fit the
      // three-character buffer. For n = 2 the bytes are 22 and 59, written 163b.
      std::snprintf(two, sizeof two, "%02x", (i * 37 + n * 11) & 0xFF);
      h += two;
    }
    hexes += h + " ";
  }
  // The \n becomes a real line break inside the quoted script; Python needs it because a for
  // statement cannot follow an import after a semicolon. The hex words stay unquoted so that the
  // shell passes them as separate arguments, answered by one line apiece in the same order.
  std::string out = nwxtest::run("python3 -c 'import base64,binascii,sys\nfor h in sys.argv[1:]: print(base64.b64encode(binascii.unhexlify(h)).decode())' " + hexes);
  std::istringstream lines(out), words(hexes);
  std::string line, h;
  int count = 0;
  // The loop stops at the shorter of the two lists, so it would pass without comparing anything if
  // Python printed nothing. The count of 8 after it rules that out.
  while (words >> h && std::getline(lines, line)) {
    EXPECT_EQ(qbxtest::call1(HexBinary_C_ToBase64, {h}), line) << h;
    EXPECT_EQ(qbxtest::call1(Base64_C_ToHexBinary, {line}), h);
    count++;
  }
  EXPECT_EQ(count, 8) << out;
}

// ---- BYTE values.

TEST_F(SecurityClasses, ByteConversions) {
  // The length is given because the literal contains a zero byte. The bytes 61 00 ff split into
  // the 6-bit values 24, 16, 3 and 63, which are Y, Q, D and / in Base64.
  std::string raw("a\0\xff", 3);
  Byte b(raw);
  EXPECT_EQ(qbxtest::call1(Base64_C_FromByte, {b.arg()}), "YQD/");
  EXPECT_EQ(qbxtest::call1(HexBinary_C_FromByte, {b.arg()}), "6100FF") << "FromByte writes upper case";

  // Starts with other content, so the comparison below proves that ToByte replaced the old bytes
  // and did not merely leave a matching value.
  Byte target("old");
  EXPECT_EQ(callOutcome(HexBinary_C_ToByte, {"00ff10", target.arg()}).raised, "");
  EXPECT_EQ(target.content(), std::string("\0\xff\x10", 3));
  // The text has to be decoded before the BYTE is touched, or the earlier content would be lost.
  // The message is spelled "Invalid Base64 string" here, while ToString says "Invalid base64
  // string"; the exact spelling is part of what is checked.
  qbxtest::Outcome o = callOutcome(Base64_C_ToByte, {"YW*j", target.arg()});
  EXPECT_EQ(o.raised, "-15700");
  EXPECT_EQ(o.detail, "Invalid Base64 string");
  EXPECT_EQ(target.content(), std::string("\0\xff\x10", 3)) << "a bad text leaves the BYTE as it was";
  o = callOutcome(HexBinary_C_ToByte, {"0", target.arg()});
  EXPECT_EQ(o.detail, "Invalid HexBinary string length");
  // "0x" has an even length, so it passes the length check and fails on the digit x; no prefix is
  // accepted.
  o = callOutcome(HexBinary_C_ToByte, {"0x", target.arg()});
  EXPECT_EQ(o.detail, "Invalid HexBinary string");

  // Missing and misplaced BYTEs.
  Byte nowhere("", nullptr, false);
  // Both arguments are unusable here, and the plural message shows that the empty text is
  // reported. With a good text, the next call gets the singular message about the BYTE.
  o = callOutcome(Base64_C_ToByte, {"", nowhere.arg()});
  EXPECT_EQ(o.raised + " " + o.detail, "-15701 Parameters cannot be empty or NULL");
  o = callOutcome(Base64_C_ToByte, {"YWJj", nowhere.arg()});
  EXPECT_EQ(o.raised + " " + o.detail, "-15701 Parameter cannot be empty");
  o = callOutcome(Base64_C_FromByte, {nowhere.arg()});
  EXPECT_EQ(o.result + " " + o.raised + " " + o.detail, "NULL -15701 Parameter cannot be empty or NULL");
  std::string path = dir + "/byte.bin";
  writeFile(path, "abc");
  Byte inFile("", path.c_str());
  // Marked as not NULL, so what the calls below refuse is the value's place in a file and not a
  // missing value.
  myloc_setNotNull(inFile.loc);
  o = callOutcome(HexBinary_C_FromByte, {inFile.arg()});
  EXPECT_EQ(o.raised + " " + o.detail, "-15701 Byte should be located in memory");
  o = callOutcome(Base64_C_ToByte, {"YWJj", inFile.arg()});
  EXPECT_EQ(o.raised + " " + o.detail, "-15701 Byte should be located in memory");
  EXPECT_EQ(readFile(path), "abc");
}

// ---- Files.

TEST_F(SecurityClasses, LoadAndSaveBinary) {
  std::string bin = dir + "/data.bin";
  // "AP8Q" is 00 ff 10. The file is written from Base64 and read back through both classes, so the
  // loaders are checked against the raw bytes and against each other.
  EXPECT_EQ(callOutcome(Base64_C_SaveBinary, {bin, "AP8Q"}).raised, "");
  EXPECT_EQ(readFile(bin), std::string("\0\xff\x10", 3));
  EXPECT_EQ(qbxtest::call1(HexBinary_C_LoadBinary, {bin}), "00ff10");
  EXPECT_EQ(qbxtest::call1(Base64_C_LoadBinary, {bin}), "AP8Q");

  // Undecodable text: the existing file keeps its content.
  checkRows({
      {"bad Base64", Base64_C_SaveBinary, {bin, "AP8"}, "", "-15700", "could not decode base64 data"},
      {"odd hex", HexBinary_C_SaveBinary, {bin, "0"}, "", "-15700", "Invalid hexBinary string length"},
      {"bad hex digit", HexBinary_C_SaveBinary, {bin, "zz"}, "", "-15700", "Could not decode hexBinarydata"},
      {"empty name", HexBinary_C_SaveBinary, {"", "00"}, "", "-15701", "Parameters cannot be empty or NULL"},
      {"no folder", Base64_C_SaveBinary, {dir + "/none/x.bin", "AA=="}, "", "-15701", "Could not open or create the file"},
      {"missing file", Base64_C_LoadBinary, {dir + "/missing"}, "NULL", "-15701", "File does not exist"},
      {"empty name", HexBinary_C_LoadBinary, {""}, "NULL", "-15701", "Parameter cannot be empty or NULL"},
  });
  // The failed saves above must not have emptied the file: the text is decoded before the file is
  // opened for writing.
  EXPECT_EQ(readFile(bin), std::string("\0\xff\x10", 3));

  std::string empty = dir + "/empty.bin";
  writeFile(empty, "");
  // An empty file is a valid value: the result is the empty text with STATUS 0, whereas an empty
  // text parameter raises -15701.
  qbxtest::Outcome o = callOutcome(Base64_C_LoadBinary, {empty});
  EXPECT_EQ(o.raised, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.result, "") << "the empty text";
}

// Access denied (EACCES) gives -15702: checked in a child that drops to an
// unprivileged user, since root opens any file.
TEST_F(SecurityClasses, AccessDeniedInAnUnprivilegedChild) {
  std::string secret = dir + "/secret.bin";
  writeFile(secret, "x");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  // The child must be able to enter the folder, so that the refusal comes from the mode of the
  // file itself.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  int pipeFd[2];
  ASSERT_EQ(pipe(pipeFd), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipeFd[0]);
    // The group is changed first, because after setuid the process no longer has the right to
    // change it. If dropping the rights fails, exit code 2 makes the parent's status check fail,
    // and the file calls are not tried with root's rights.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    std::string report;
    qbxtest::Outcome load = callOutcome(Base64_C_LoadBinary, {secret});
    report += load.raised + " " + load.detail + "\n";
    qbxtest::Outcome save = callOutcome(Base64_C_SaveBinary, {secret, "AA=="});
    report += save.raised + " " + save.detail + "\n";
    qbxtest::Outcome hexSave = callOutcome(HexBinary_C_SaveBinary, {secret, "00"});
    report += hexSave.raised + " " + hexSave.detail + "\n";
    (void)!write(pipeFd[1], report.data(), report.size());
    // Leaves without returning into GoogleTest, so the child does not run the fixture's TearDown
    // or the exit handlers and does not flush output buffers copied from the parent.
    _exit(0);
  }
  // The parent's copy of the write end has to be closed, or the read loop below would wait for an
  // end of file that never comes.
  close(pipeFd[1]);
  std::string report;
  char buf[512];
  ssize_t n;
  while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
  close(pipeFd[0]);
  int status = 0;
  // Waits after the pipe has been read to its end, so the child cannot be stuck writing while the
  // parent waits for it.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The lines are the Base64 load, the Base64 save and the hex save, in this order. The code is
  // the same for the three, but the Base64 save has a longer message.
  EXPECT_EQ(report,
            "-15702 Access denied\n-15702 Could not open the file, access denied\n-15702 Access denied\n");
  EXPECT_EQ(readFile(secret), "x");
}

// ---- Random values.

TEST_F(SecurityClasses, RandomValues) {
  // The argument counts random bytes and not characters: 1 byte becomes four Base64 characters
  // ending in "==", and converts to two hex digits.
  qbxtest::Outcome o = callOutcome(RandomGenerator_C_CreateRandomString, {1});
  ASSERT_EQ(o.result.size(), 4u);
  EXPECT_EQ(o.result.substr(2), "==");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(qbxtest::call1(Base64_C_ToHexBinary, {o.result}).size(), 2u);
  o = callOutcome(RandomGenerator_C_CreateRandomString, {0});
  EXPECT_EQ(o.result + " " + o.raised + " " + o.detail, "NULL -15701 Size must be greater than 0");

  std::string a = qbxtest::call1(RandomGenerator_C_CreateUUIDString, {});
  std::string b = qbxtest::call1(RandomGenerator_C_CreateUUIDString, {});
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 36u);
  // Python prints the parsed value in upper case if it is version 4 with the RFC variant, and "no"
  // otherwise. Equality therefore checks the version, the variant, the hyphens and the upper case
  // together.
  EXPECT_EQ(a, py("import uuid; u = uuid.UUID(\"" + a + "\"); print(str(u).upper() if u.version == 4 and u.variant == uuid.RFC_4122 else \"no\")"));

  o = callOutcome(RandomGenerator_C_CreateRandomNumber, {});
  EXPECT_EQ(o.raised, "");
  EXPECT_EQ(o.status, 1) << "CreateRandomNumber leaves STATUS alone";
  EXPECT_NE(o.result, qbxtest::call1(RandomGenerator_C_CreateRandomNumber, {}));
}

// ---- Digests.

TEST_F(SecurityClasses, DigestOfAbcInPiecesAndRestart) {
  const std::string abcHex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  MyObject* d = digest("sha256");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(callOutcome(Digest_X_AddStringData, {d, "abc"}).status, 0);
  EXPECT_EQ(qbxtest::call1(Digest_X_DoHexBinaryDigest, {d}), abcHex);
  // Feeding the text in three calls must give the digest of "abc" as a whole; the object
  // accumulates its input until a Do method finishes it.
  for (const char* piece : {"a", "b", "c"}) callOutcome(Digest_X_AddStringData, {d, piece});
  EXPECT_EQ(qbxtest::call1(Digest_X_DoBase64Digest, {d}), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  // With no data added since the last Do call, the result is the SHA-256 of empty input.
  EXPECT_EQ(qbxtest::call1(Digest_X_DoBase64Digest, {d}), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=")
      << "the finished digest restarts from nothing";

  // The same bytes through the other Add methods, and failures that leave
  // the object usable.
  Byte byte("ab"), nowhere("", nullptr, false);
  EXPECT_EQ(callOutcome(Digest_X_AddData, {d, byte.arg()}).raised, "");
  qbxtest::Outcome o = callOutcome(Digest_X_AddData, {d, nowhere.arg()});
  EXPECT_EQ(o.raised + " " + o.detail, "-15701 Parameter cannot be empty or NULL");
  // The object already holds "ab" from AddData. The failing rows must add nothing, and the last
  // row adds 63, the letter c, so the digest after the table is that of "abc". Moving or removing
  // a row that adds data changes that result.
  checkRows({
      {"bad Base64", Digest_X_AddBase64Data, {d, "Y*=="}, "", "-15700", "Invalid base64 string"},
      {"odd hex", Digest_X_AddHexBinaryData, {d, "6"}, "", "-15700", "Invalid hexadecimal string length"},
      {"bad hex", Digest_X_AddHexBinaryData, {d, "6x"}, "", "-15700", "Invalid hexadecimal string"},
      {"empty text", Digest_X_AddStringData, {d, ""}, "", "-15701", "Parameter cannot be empty or NULL"},
      {"empty charset", Digest_X_AddStringDataWithCharset, {d, "c", ""}, "", "-15701", "Charset cannot be empty or NULL"},
      {"unknown charset", Digest_X_AddStringDataWithCharset, {d, "c", "NO-SUCH-SET"}, "", "-15700",
       "String conversion from the local charset failed"},
      {"one more byte", Digest_X_AddHexBinaryData, {d, "63"}, "", "", ""},
  });
  EXPECT_EQ(qbxtest::call1(Digest_X_DoHexBinaryDigest, {d}), abcHex);
  // "YWJj" is "abc" again, on the object that the digest above has just restarted.
  EXPECT_EQ(callOutcome(Digest_X_AddBase64Data, {d, "YWJj"}).raised, "");
  EXPECT_EQ(qbxtest::call1(Digest_X_DoHexBinaryDigest, {d}), abcHex);

  // A digest name that is refused gives a NULL object, and a call on a NULL object raises -8083
  // with no detail text.
  checkRows({
      {"SHA3 is no hash of the list", Digest_C_CreateDigest, {"SHA3"}, "NULL", "-15704", "Invalid digest algorithm"},
      {"empty name", Digest_C_CreateDigest, {""}, "NULL", "-15701", "Parameter cannot be empty or NULL"},
      {"NULL object", Digest_X_DoBase64Digest, {Arg::null()}, "NULL", "-8083", ""},
      {"NULL object, Add", Digest_X_AddStringData, {Arg::null(), "x"}, "", "-8083", ""},
  });
}

// Every hash of the list against openssl dgst (MD4 through the legacy
// provider), over text converted to UTF-16LE.
TEST_F(SecurityClasses, DigestsMatchOpenssl) {
  std::string file = dir + "/in.txt";
  // "hi" in UTF-16LE, with the length given because of the zero bytes. This is the form the
  // handler must produce from the text before hashing.
  std::string utf16("h\0i\0", 4);
  writeFile(file, utf16);
  // The names come in upper, lower and mixed case because the handler takes them without regard to
  // case; the openssl option is built from a lower-case copy.
  for (const char* name : {"md4", "MD5", "sha1", "SHA224", "sha256", "SHA384", "sha512"}) {
    MyObject* d = digest(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(callOutcome(Digest_X_AddStringDataWithCharset, {d, "hi", "UTF-16LE"}).raised, "");
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    // The default provider is named as well, since openssl stops loading it by itself once another
    // provider is requested. The -r output starts with the hash and a blank, and cut keeps that
    // first field.
    std::string expected = shell("openssl dgst -" + lower + " -provider legacy -provider default -r '" + file +
                                 "' | cut -d' ' -f1");
    EXPECT_EQ(qbxtest::call1(Digest_X_DoHexBinaryDigest, {d}), expected) << name;
  }
}

TEST_F(SecurityClasses, CreateDigestString) {
  EXPECT_EQ(qbxtest::call1(Digest_C_CreateDigestString, {"abc", ""}), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=")
      << "an empty salt: SHA-1 of the data alone";
  // The decoded salt goes in front of the data: "AP8Q" and "abc" are hashed as 00 ff 10 61 62 63.
  // The doubled backslashes reach Python as its own \x escapes.
  EXPECT_EQ(qbxtest::call1(Digest_C_CreateDigestString, {"abc", "AP8Q"}),
            py("import base64,hashlib; print(base64.b64encode(hashlib.sha1(b\"\\x00\\xff\\x10abc\").digest()).decode())"));
  // "AP8" fails on its length, which is no multiple of four. "A*8Q" has a proper length and fails
  // on the character outside the alphabet.
  checkRows({
      {"salt of three characters", Digest_C_CreateDigestString, {"abc", "AP8"}, "NULL", "-15700",
       "Invalid base64 string length"},
      {"undecodable salt", Digest_C_CreateDigestString, {"abc", "A*8Q"}, "NULL", "-15700", "Invalid base64 string"},
      {"empty data", Digest_C_CreateDigestString, {"", "AP8Q"}, "NULL", "-15701", "Parameter cannot be empty or NULL"},
  });
}

// ---- PBKDF2.

std::string b64ToHex(const std::string& b64) { return qbxtest::call1(Base64_C_ToHexBinary, {b64}); }

TEST_F(SecurityClasses, PBKDF2VectorsAndChecks) {
  // RFC 6070 (HMAC-SHA-1), with the empty hash text standing for SHA-1.
  struct Vector {
    const char* password;
    const char* salt;
    int iterations;
    // Key length in bytes, half the number of hex digits expected. The last vector asks for 25
    // bytes, more than the 20 of one SHA-1 block, so a second block has to be computed and cut.
    int size;
    const char* hex;
  } vectors[] = {
      {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
  };
  for (const Vector& v : vectors) {
    // The vectors give the salt as plain text while the handlers expect Base64, so "salt" is
    // passed as "c2FsdA==".
    std::string salt = qbxtest::call1(Base64_C_FromString, {v.salt});
    std::string key = qbxtest::call1(PBKDF2_C_GenerateKey, {v.password, salt, "", v.iterations, v.size});
    EXPECT_EQ(b64ToHex(key), v.hex) << v.password << " " << v.iterations;
    // The key was generated with an empty hash text and is checked with "SHA1", so a match proves
    // that both select the same hash.
    EXPECT_EQ(qbxtest::call1(PBKDF2_C_CheckKey, {v.password, salt, "SHA1", v.iterations, key}), "1");
  }
  // SHA-256 against openssl kdf, and an empty salt.
  std::string key = qbxtest::call1(PBKDF2_C_GenerateKey, {"pässword", "c2FsdA==", "sha256", 1000, 32});
  // openssl prints the key as upper-case byte pairs separated by colons; the two tr commands turn
  // that into the plain lower-case form that b64ToHex returns.
  EXPECT_EQ(b64ToHex(key), shell("openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:pässword "
                                 "-kdfopt salt:salt -kdfopt iter:1000 PBKDF2 | tr -d : | tr A-F a-f"));
  EXPECT_EQ(qbxtest::call1(PBKDF2_C_CheckKey, {"pässword", "c2FsdA==", "sha256", 1000, key}), "1");
  EXPECT_EQ(qbxtest::call1(PBKDF2_C_CheckKey, {"pässwore", "c2FsdA==", "sha256", 1000, key}), "0");
  // One iteration fewer gives another key, so the check must answer 0.
  EXPECT_EQ(qbxtest::call1(PBKDF2_C_CheckKey, {"pässword", "c2FsdA==", "sha256", 999, key}), "0");
  // A NULL salt is accepted and counts as a salt of no bytes, which is what the Python call
  // passes.
  std::string unsalted = qbxtest::call1(PBKDF2_C_GenerateKey, {"pw", Arg::null(), "SHA512", 3, 16});
  EXPECT_EQ(b64ToHex(unsalted), py("import hashlib; print(hashlib.pbkdf2_hmac(\"sha512\", b\"pw\", b\"\", 3, 16).hex())"));

  // When several arguments are wrong, the order of the checks decides which message comes out: the
  // row with empty password, 0 iterations and empty key reports the password. A key of blanks is
  // not empty text but decodes to no byte, and is refused rather than compared. Failed checks
  // return 0, so a caller that ignores the error does not take it for a match.
  checkRows({
      {"empty password", PBKDF2_C_GenerateKey, {"", "", "", 1, 8}, "NULL", "-15701", "Password cannot be empty or NULL"},
      {"iterations 0", PBKDF2_C_GenerateKey, {"pw", "", "", 0, 8}, "NULL", "-15701", "Iteration cannot be 0 or negative"},
      {"size 0", PBKDF2_C_GenerateKey, {"pw", "", "", 1, 0}, "NULL", "-15701", "Key size cannot be negative"},
      {"salt of three characters", PBKDF2_C_GenerateKey, {"pw", "c2F", "", 1, 8}, "NULL", "-15701",
       "Invalid base64 salt value"},
      {"unknown hash", PBKDF2_C_GenerateKey, {"pw", "", "SHA3", 1, 8}, "NULL", "-15700", "Unsupported hash"},
      {"check: empty key", PBKDF2_C_CheckKey, {"pw", "", "", 1, ""}, "0", "-15701", "Hashed key cannot be empty"},
      {"check: empty password first", PBKDF2_C_CheckKey, {"", "", "", 0, ""}, "0", "-15701",
       "Password cannot be empty or NULL"},
      {"check: iterations", PBKDF2_C_CheckKey, {"pw", "", "", -1, "AA=="}, "0", "-15701",
       "Iteration cannot be 0 or negative"},
      {"check: bad salt", PBKDF2_C_CheckKey, {"pw", "c*Fs", "", 1, "AA=="}, "0", "-15701", "Invalid base64 salt value"},
      {"check: undecodable key", PBKDF2_C_CheckKey, {"pw", "", "", 1, "A*=="}, "0", "-15701", "Invalid base64 hashed key"},
      {"check: key of no byte", PBKDF2_C_CheckKey, {"pw", "", "", 1, " \n"}, "0", "-15701", "Invalid base64 hashed key"},
      {"check: unknown hash", PBKDF2_C_CheckKey, {"pw", "", "MD2", 1, "AA=="}, "0", "-15700", "Unsupported hash"},
  });
}

// ---- bcrypt.

TEST_F(SecurityClasses, BCryptSaltsHashesAndChecks) {
  // The salt is the 7-character prefix with revision and cost, followed by 22 characters of salt:
  // 29 in all.
  qbxtest::Outcome salt = callOutcome(BCrypt_C_GenerateSalt, {10});
  ASSERT_EQ(salt.result.size(), 29u);
  EXPECT_EQ(salt.result.substr(0, 7), "$2b$10$") << "new salts carry revision 2b";
  EXPECT_EQ(salt.status, 0);

  // With a NULL salt the handler makes its own, at cost 10. The 60 characters are the 29 of the
  // salt followed by 31 of hash.
  qbxtest::Outcome hash = callOutcome(BCrypt_C_HashPassword, {"correct horse", Arg::null()});
  ASSERT_EQ(hash.result.size(), 60u);
  EXPECT_EQ(hash.result.substr(0, 7), "$2b$10$");
  EXPECT_EQ(qbxtest::call1(BCrypt_C_CheckPassword, {"correct horse", hash.result}), "1");
  EXPECT_EQ(qbxtest::call1(BCrypt_C_CheckPassword, {"correct horsf", hash.result}), "0");

  // Revisions 2a and 2b against Python's crypt (libxcrypt), with a whole hash
  // used as salt.
  for (const char* s : {"$2a$04$abcdefghijklmnopqrstuu", "$2b$05$0123456789./ABCDEFGHIO"}) {
    std::string expected = py("import crypt; print(crypt.crypt(\"pässword\", \"" + std::string(s) + "\"))");
    // Stops here if Python gave no bcrypt hash, before its output is used as the expected value.
    ASSERT_EQ(expected.size(), 60u) << expected;
    EXPECT_EQ(qbxtest::call1(BCrypt_C_HashPassword, {"pässword", s}), expected);
    // A full hash begins with its own salt, so hashing the same password with the hash as salt
    // must reproduce it exactly.
    EXPECT_EQ(qbxtest::call1(BCrypt_C_HashPassword, {"pässword", expected}), expected);
    EXPECT_EQ(qbxtest::call1(BCrypt_C_CheckPassword, {"pässword", expected}), "1");
  }
  // Revision 2y from htpasswd.
  std::string line = shell("htpasswd -nbBC 6 user 'open sesame'");
  // htpasswd prints "user:" before the hash, so the text after the first colon is taken. Without a
  // colon this is the whole line, and the prefix assertion shows it.
  std::string y = line.substr(line.find(':') + 1);
  ASSERT_EQ(y.substr(0, 4), "$2y$") << line;
  EXPECT_EQ(qbxtest::call1(BCrypt_C_CheckPassword, {"open sesame", y}), "1");
  EXPECT_EQ(qbxtest::call1(BCrypt_C_CheckPassword, {"open sesamE", y}), "0");

  // bcrypt uses at most 72 bytes of a password. Exactly 72 must still work, and the row with one
  // more byte is refused instead of being cut silently.
  std::string max(72, 'p');
  EXPECT_EQ(qbxtest::call1(BCrypt_C_HashPassword, {max, "$2b$04$abcdefghijklmnopqrstuu"}),
            py("import crypt; print(crypt.crypt(\"" + max + "\", \"$2b$04$abcdefghijklmnopqrstuu\"))"));
  // The costs 3 and 32 lie just outside the range from 4 to 31. In the last row "$3" replaces the
  // first two characters of a valid hash, which keeps its length at 60, so the call gets past the
  // length check that stops the 59-character hash and fails on the revision.
  checkRows({
      {"cost 3", BCrypt_C_GenerateSalt, {3}, "NULL", "-15700", "Cost must be between 4 and 31"},
      {"cost 32", BCrypt_C_GenerateSalt, {32}, "NULL", "-15700", "Cost must be between 4 and 31"},
      {"73 bytes", BCrypt_C_HashPassword, {max + "p", ""}, "NULL", "-15700", "Password length exceeds 72 bytes"},
      {"short salt", BCrypt_C_HashPassword, {"pw", "$2b$04$abc"}, "NULL", "-15700", "Invalid salt"},
      {"revision", BCrypt_C_HashPassword, {"pw", "$1b$04$abcdefghijklmnopqrstuu"}, "NULL", "-15700",
       "Invalid salt revision"},
      {"cost", BCrypt_C_HashPassword, {"pw", "$2b$40$abcdefghijklmnopqrstuu"}, "NULL", "-15700",
       "Invalid salt cost value"},
      {"hash of 59", BCrypt_C_CheckPassword, {"pw", hash.result.substr(0, 59)}, "0", "-15701", "Invalid hashed password"},
      {"check: bad revision", BCrypt_C_CheckPassword, {"pw", "$3" + hash.result.substr(2)}, "0", "-15700",
       "Invalid salt revision"},
  });
}

}  // namespace security_classes_test
