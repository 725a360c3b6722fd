// Base64, hexadecimal, MD5 and the URL and form coders, checked against
// Python (base64, binascii, hashlib, urllib.parse) and coreutils.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Encoding.h"
#include "MD5.h"
#include "URLCoder.h"
#include "nwx_test_util.h"

namespace {

// Lengths 0 to 6 cover each remainder modulo 3, which decides the Base64 padding. The fixed seed
// keeps the random blobs the same on each run. The 1000-byte blob must stay last, since the
// callers use back() with that length written out.
std::vector<std::string> sampleBlobs() {
  // The explicit length is needed for the last sample, which starts with a NUL byte and would
  // otherwise become an empty string.
  std::vector<std::string> v = {"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x80", 3)};
  std::mt19937 rng(7);
  for (int len : {16, 23, 57, 1000}) {
    std::string s;
    for (int i = 0; i < len; i++) s += static_cast<char>(rng());
    v.push_back(s);
  }
  return v;
}

// Runs a Python snippet once per blob (hex on standard input, one per line)
// and returns its output lines. The snippet reads `b` and prints one line.
std::vector<std::string> python(const std::string& body, const std::vector<std::string>& blobs) {
  std::string in;
  for (const auto& b : blobs) in += nwxtest::hex(b) + "\n";
  // The snippet stands inside single quotes in the shell, so it must use only double quotes. It is
  // also the one indented line of the loop body, so several statements have to be joined with
  // semicolons. An empty blob arrives as an empty line and becomes b"".
  std::string out = nwxtest::run("python3 -c 'import sys,base64,binascii,hashlib,urllib.parse\n"
                                 "for line in sys.stdin:\n"
                                 "  b=bytes.fromhex(line.strip())\n"
                                 "  " + body + "'",
                                 in);
  std::vector<std::string> lines;
  std::istringstream s(out);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

std::string b64(const std::string& s) {
  // The size function gives an upper bound, not the exact length: for 2 bytes it returns 6, while
  // the encoded text has 4 symbols. The buffer is therefore cut to the count the encoder returns.
  std::string out(static_cast<size_t>(Base64EncodedSize(static_cast<int>(s.size()))), '\0');
  int n = Base64Encode(out.data(), reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  return out.substr(0, static_cast<size_t>(n));
}

TEST(Coders, Base64AndHexAgreeWithPythonAndCoreutils) {
  auto blobs = sampleBlobs();
  // Prints three columns per blob: Base64, upper-case hex, and bcrypt's variant, which has the
  // same 6-bit groups but an alphabet starting with "./" and no padding. A "-" stands for an empty
  // column, because the columns are later split at white space.
  auto want = python(
      "print(base64.b64encode(b).decode(), binascii.hexlify(b).decode().upper() or \"-\", "
      "base64.b64encode(b).decode().rstrip(\"=\").translate(str.maketrans("
      "\"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/\","
      "\"./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789\")) or \"-\")",
      blobs);
  ASSERT_EQ(want.size(), blobs.size());
  for (size_t i = 0; i < blobs.size(); i++) {
    const auto& b = blobs[i];
    auto data = reinterpret_cast<const unsigned char*>(b.data());
    int n = static_cast<int>(b.size());
    std::string e = b64(b);
    std::string hex(static_cast<size_t>(HexBinaryEncodedSize(n)), '\0');
    hex.resize(static_cast<size_t>(HexBinaryEncode(hex.data(), data, n)));
    std::string bc(static_cast<size_t>(Base64EncodedSize(n)), '\0');
    bc.resize(static_cast<size_t>(BCryptBase64Encode(bc.data(), data, n)));
    std::istringstream w(want[i]);
    std::string we, wh, wb;
    // For the empty blob the line is " - -". Extraction skips the leading space, so we and wh
    // become "-" and wb stays empty, and the three comparisons below still expect empty strings.
    w >> we >> wh >> wb;
    EXPECT_EQ(e, we == "-" ? "" : we);
    EXPECT_EQ(hex, wh == "-" ? "" : wh);
    EXPECT_EQ(bc, wb == "-" ? "" : wb);
    // And back.
    std::string d(static_cast<size_t>(Base64DecodedSize(static_cast<int>(e.size()))), '\0');
    int dn = Base64Decode(reinterpret_cast<unsigned char*>(d.data()), e.data(), static_cast<int>(e.size()));
    EXPECT_EQ(d.substr(0, static_cast<size_t>(dn)), b);
    std::string db(static_cast<size_t>(BCryptBase64DecodedSize(static_cast<int>(bc.size()))), '\0');
    int bn = BCryptBase64Decode(reinterpret_cast<unsigned char*>(db.data()), bc.data(), static_cast<int>(bc.size()));
    EXPECT_EQ(db.substr(0, static_cast<size_t>(bn)), b);
    // Copied only to get a buffer of the right length; the next call overwrites it with lower-case
    // digits, so the decoder is tested on the case that the upper-case encoder does not produce.
    std::string lower = hex;
    HexBinaryLowerEncode(lower.data(), data, n);
    std::string dh(b.size(), '\0');
    EXPECT_EQ(HexBinaryDecode(reinterpret_cast<unsigned char*>(dh.data()), lower.data(), static_cast<int>(lower.size())),
              hex.empty() ? 0 : n);
    EXPECT_EQ(dh, b);
  }
  EXPECT_EQ(b64(blobs.back()) + "\n", nwxtest::run("(base64 -w0; echo)", blobs.back()));
  std::string lower(2000, '\0');
  HexBinaryLowerEncode(lower.data(), reinterpret_cast<const unsigned char*>(blobs.back().data()), 1000);
  std::string xxd = nwxtest::run("xxd -p", blobs.back());
  // xxd breaks its output into lines, while the encoder writes one unbroken run of digits.
  xxd.erase(std::remove(xxd.begin(), xxd.end(), '\n'), xxd.end());
  EXPECT_EQ(lower, xxd);
  // The buffer now serves only as scratch space. Without padding the length is the bit count
  // divided by 6, rounded up: 16 bytes are 128 bits and give 22 symbols, 23 bytes are 184 bits and
  // give 31.
  EXPECT_EQ(BCryptBase64Encode(lower.data(), reinterpret_cast<const unsigned char*>(blobs.back().data()), 16), 22);
  EXPECT_EQ(BCryptBase64Encode(lower.data(), reinterpret_cast<const unsigned char*>(blobs.back().data()), 23), 31);
}

// White space is skipped between symbols and after padding, yet a line feed after a complete
// unpadded group is refused. A single symbol before the padding still counts: Q has the value 16,
// and 16 shifted left by 2 is 64, the character @.
TEST(Coders, Base64DecodingEdges) {
  struct Case {
    const char* text;
    int strict;        // bytes, or -1
    const char* bytes; // what the strict decoder writes
  } cases[] = {
      {"QUJD", 3, "ABC"},     {"QU JD", 3, "ABC"},  {"QUI=", 2, "AB"},    {"QQ==", 1, "A"},
      {"Q===", 1, "@"},       {"A===", 0, ""},      {"QUJD\n", -1, ""},   {"QUJ", -1, ""},
      {"QQ==x", -1, ""},      {"QQ== \n", 1, "A"},  {"Q!==", -1, ""},     {"", 0, ""},
      {"====", 0, ""},
      // Padding too short for its group: the bytes would pass (n / 4) * 3.
      {"QUJDQQ=", -1, ""},   {"QUJDQ=", -1, ""},  {"QQ=", -1, ""},
  };
  for (const auto& c : cases) {
    unsigned char out[16] = {};
    int n = static_cast<int>(std::strlen(c.text));
    // Checks that a buffer of Base64DecodedSize bytes is enough for each accepted text. For
    // "QUJDQQ=" that size is 7 / 4 * 3 = 3, while ABC plus one more byte would need 4, which is
    // why such a text has to be refused.
    ASSERT_LE(std::max(c.strict, 0), Base64DecodedSize(n) + 0) << c.text;
    EXPECT_EQ(Base64Decode(out, c.text, n), c.strict) << c.text;
    if (c.strict > 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(c.strict)), c.bytes);
    }
  }
  // The lenient decoder takes what the strict one refuses at the end.
  unsigned char out[8];
  EXPECT_EQ(BCryptBase64Decode(out, "QUJD\n", 5), 3);
  EXPECT_GT(BCryptBase64Decode(out, "QUJ", 3), 0);
  EXPECT_EQ(BCryptBase64Decode(out, "QQ==", 4), -1);  // "=" is no bcrypt symbol
  // The decoded size counts whole groups of four, so 5 characters still give 3. A negative length
  // gives 0 for encoding but -1 for decoding.
  struct Size {
    int n, encoded, decoded;
  } sizes[] = {{0, 0, 0}, {1, 4, 0}, {2, 6, 0}, {4, 8, 3}, {5, 10, 3}, {-1, 0, -1}};
  for (const auto& s : sizes) {
    EXPECT_EQ(Base64EncodedSize(s.n), s.encoded) << s.n;
    EXPECT_EQ(Base64DecodedSize(s.n), s.decoded) << s.n;
  }
  // The 9s reveal what was written. An odd length returns 0 and leaves the buffer alone, whereas a
  // bad digit returns -1 after the pairs before it have been stored, so a failed call can leave
  // partial output.
  unsigned char hex[4] = {9, 9, 9, 9};
  EXPECT_EQ(HexBinaryDecode(hex, "ABC", 3), 0);
  EXPECT_EQ(hex[0], 9);
  EXPECT_EQ(HexBinaryDecode(hex, "abZZ", 4), -1);
  EXPECT_EQ(hex[0], 0xab);
  EXPECT_EQ(HexBinaryDecodedSize(3), -1);
}

TEST(Coders, Md5AgreesWithHashlibAndMd5sum) {
  std::vector<std::string> blobs;
  // The lengths sit around MD5's limits: in a 64-byte block, 55 bytes still leave room for the
  // padding byte and the 8-byte length, and 56 force another block.
  for (size_t len : {0, 1, 55, 56, 63, 64, 65, 1000, 300000}) {
    std::string s;
    for (size_t i = 0; i < len; i++) s += static_cast<char>(i * 131 + len);
    blobs.push_back(s);
  }
  auto want = python("print(hashlib.md5(b).hexdigest())", blobs);
  ASSERT_EQ(want.size(), blobs.size());
  for (size_t i = 0; i < blobs.size(); i++) {
    // The first slice feeds the blob in one call, and its + 1 keeps the loop step above zero for
    // the empty blob. Single bytes and 63-byte slices make the context carry partly filled blocks
    // from call to call.
    for (size_t slice : {blobs[i].size() + 1, size_t{1}, size_t{63}}) {
      MD5Context ctx;
      MD5Init(&ctx);
      for (size_t o = 0; o < blobs[i].size(); o += slice)
        MD5Update(&ctx, blobs[i].data() + o, static_cast<unsigned>(std::min(slice, blobs[i].size() - o)));
      unsigned char d[16];
      MD5Final(d, &ctx);
      EXPECT_EQ(nwxtest::hex(std::string(reinterpret_cast<char*>(d), 16)), want[i]) << blobs[i].size();
      // Finishing wipes the state, so a context needs MD5Init again before it can be reused.
      EXPECT_EQ(ctx.state[0], 0u);  // cleared
    }
  }
  MD5Context ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, blobs.back().data(), static_cast<unsigned>(blobs.back().size()));
  unsigned char d[16];
  MD5Final(d, &ctx);
  // md5sum prints two spaces and a dash as the file name when it reads standard input.
  EXPECT_EQ(nwxtest::hex(std::string(reinterpret_cast<char*>(d), 16)) + "  -\n",
            nwxtest::run("md5sum", blobs.back()));
}

// Runs a resumable coder over the whole text with areas of `room` bytes.
template <class Step>
std::string resumed(const std::string& text, int room, Step step, int* finalStatus) {
  std::string out;
  const char* cursor = text.c_str();
  std::vector<char> area(static_cast<size_t>(room));
  // The limit ends the loop when a coder keeps returning status 2 without advancing; the caller
  // then sees -1 as the final status.
  for (int guard = 0; guard < 1000000; guard++) {
    int status = -1;
    int n = step(area.data(), room, &cursor, &status);
    out.append(area.data(), static_cast<size_t>(n));
    // Status 2 means that input is left and the step must be called again with the moved cursor.
    // Other values end the run: 1 for finished, 0 for a malformed escape.
    if (status != 2) {
      *finalStatus = status;
      return out;
    }
  }
  *finalStatus = -1;
  return out;
}

TEST(Coders, UrlCodersEdgesAndResumption) {
  // Both modes escape the space and use lower-case hex digits; strict mode also escapes separators
  // such as / ? = and &.
  struct Case {
    const char* in;
    int strict;
    const char* out;
  } cases[] = {
      {"a b", 0, "a%20b"},      {"a b", 1, "a%20b"},     {"/p?q=1&r", 0, "/p?q=1&r"},
      {"/p?q=1&r", 1, "%2fp%3fq%3d1%26r"},  {"\xc3\xa9~", 0, "%c3%a9%7e"}, {"A-z_0.9*", 1, "A-z_0.9*"},
  };
  for (const auto& c : cases) {
    for (int room : {1, 3, 4, 255, 4096}) {
      int status;
      std::string got = resumed(c.in, room,
                                [&](char* o, int r, const char** cur, int* st) { return VXM_URLEncode(o, r, cur, c.strict, st); },
                                &status);
      // Input equal to output means that no escape is needed, and such text gets through even with
      // one byte of room. The others stall at their first escape when the room is 1 or 3.
      if (room < 4 && std::strcmp(c.in, c.out) != 0) {
        EXPECT_EQ(status, -1);  // never makes progress on an escape: the caller must offer 4 bytes
        continue;
      }
      EXPECT_EQ(status, 1);
      EXPECT_EQ(got, c.out) << c.in << " room " << room;
    }
  }
  // Three bytes for an escape: nothing written, status 2, cursor unmoved.
  char area[3];
  const char* in = " x";
  int status = 0;
  EXPECT_EQ(VXM_URLEncode(area, 3, &in, 0, &status), 0);
  EXPECT_EQ(status, 2);
  EXPECT_STREQ(in, " x");

  // Python decodes what we encode, and we decode what Python quotes.
  std::string text;
  // Zero is left out because the coders read a NUL-terminated string.
  for (int c = 1; c < 256; c++) text += static_cast<char>(c);
  int st;
  std::string enc = resumed(text, 255, [](char* o, int r, const char** cur, int* s) { return VXM_URLEncode(o, r, cur, 1, s); }, &st);
  // The snippet prints two lines per blob, so the four lines are: enc unquoted, enc quoted, text
  // unquoted, text quoted. Only the first and the last are used.
  auto back = python("print(urllib.parse.unquote_to_bytes(b).hex()); print(urllib.parse.quote(b, safe=\"\"))",
                     {enc, text});
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0], nwxtest::hex(text));
  // Python writes upper-case escapes, so this also covers the digits our encoder does not emit.
  // Unlike encoding, decoding advances with a single byte of room, since an escape shrinks to one
  // byte.
  for (int room : {1, 255}) {
    std::string dec = resumed(back[3], room, [](char* o, int r, const char** cur, int* s) { return VXM_URLDecode(o, r, cur, s); }, &st);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(dec, text);
  }
  // The second and third arguments are put around the decoded text. A plus stays a plus here; only
  // the form decoder turns it into a space. The result is allocated for the caller, who frees it.
  char* all = VXM_URLDecodeAll("a%2Fb+c", "<", ">");
  EXPECT_STREQ(all, "<a/b+c>");
  std::free(all);
  EXPECT_EQ(VXM_URLDecodeAll("bad%2", nullptr, nullptr), nullptr);
  EXPECT_EQ(VXM_URLDecodeAll(nullptr, nullptr, nullptr), nullptr);
  const char* bad = "ok%zz";
  char out[16];
  // The two characters before the bad escape are delivered and counted, and the cursor stops at
  // the percent sign, so the caller can tell where decoding failed.
  EXPECT_EQ(VXM_URLDecode(out, 16, &bad, &status), 2);
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(bad, "%zz");
}

TEST(Coders, FormCodersEdgesAndResumption) {
  // A line feed is sent as CR LF, and a space as a plus. With pairs set, a doubled = or & stands
  // for the character itself: k=a==b&&c is the field k with the value a=b&c. Without pairs, both
  // characters pass through unchanged.
  struct Case {
    const char* in;
    int pairs;
    const char* out;
  } cases[] = {
      {"a b\nc", 0, "a+b%0D%0Ac"},  {"k=v&x=y", 0, "k=v&x=y"},   {"k=a==b&&c", 1, "k=a%3db%26c"},
      {"k=a==b", 0, "k=a==b"},      {"\xe9/", 0, "%e9%2f"},
  };
  for (const auto& c : cases) {
    // Seven bytes is a tight area that still holds the six characters %0D%0A written for one line
    // feed.
    for (int room : {7, 255}) {
      int status;
      std::string got = resumed(
          c.in, room, [&](char* o, int r, const char** cur, int* st) { return VXM_XFormsURLEncode(o, r, cur, st, c.pairs); },
          &status);
      EXPECT_EQ(status, 1);
      EXPECT_EQ(got, c.out) << c.in << " room " << room;
    }
    char* all = VXM_XFormsURLEncodeAll(c.in, c.pairs);
    EXPECT_STREQ(all, c.out);
    std::free(all);
  }
  // Python reads our form body as the fields we meant.
  char* body = VXM_XFormsURLEncodeAll("name=J\xc3\xa9r\xc3\xb4me O'Neil&note=a&&b==c\nend", 1);
  auto parsed = python("print(urllib.parse.parse_qsl(b.decode(), encoding=\"utf-8\"))", {body});
  std::free(body);
  ASSERT_EQ(parsed.size(), 1u);
  // The doubled signs arrive as single characters inside the value, and the line feed as CR LF.
  // Python puts the name in double quotes because it contains an apostrophe.
  EXPECT_EQ(parsed[0], "[('name', \"J\xc3\xa9r\xc3\xb4me O'Neil\"), ('note', 'a&b=c\\r\\nend')]");

  // The reverse mapping. With pairs set, only the first = of a field separates name and value;
  // later ones are data and come out doubled, so x=1=2 becomes x=1==2. CR LF shrinks to a line
  // feed, while a lone CR is kept.
  struct Dec {
    const char* in;
    int pairs;
    const char* out;
  } decs[] = {
      {"a+b%0D%0Ac", 0, "a b\nc"}, {"a\r\nb\rc", 0, "a\nb\rc"}, {"k=a%3Db%26c&x=1=2", 1, "k=a==b&&c&x=1==2"},
      {"k=a%3Db", 0, "k=a=b"},     {"%0d%0a", 0, "\n"},
      {"a=1=2&b=x%3Dy&c=3=4", 1, "a=1==2&b=x==y&c=3==4"},  // several fields across steps
  };
  for (const auto& d : decs) {
    // With pairs a step keeps whole fields (an area of 11 bytes holds the
    // longest decoded field here); without, any area works.
    for (int room : {d.pairs ? 11 : 3, 255}) {
      int status;
      std::string got = resumed(
          d.in, room, [&](char* o, int r, const char** cur, int* st) { return VXM_XFormsURLDecode(o, r, cur, st, d.pairs); },
          &status);
      EXPECT_EQ(status, 1);
      EXPECT_EQ(got, d.out) << d.in << " room " << room;
    }
  }
  const char* bad = "a%G1";
  char out[8];
  // Starts at 1, the value for success, so that the 0 checked below can only come from the call.
  int status = 1;
  VXM_XFormsURLDecode(out, 8, &bad, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(bad, "%G1");
}

}  // namespace
