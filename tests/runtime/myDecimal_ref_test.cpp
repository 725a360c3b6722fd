// DECIMAL arithmetic against the reference model: 100000 random operations compared bit for bit.
// The Python model (tests/ref/decimal_ref.py) writes the cases and its expected results; fixed seed.
#include "myDecimal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "support.h"

namespace {

// "pos,exp,d0.d1..." ("-" for no digits) or "N" for NULL.
bool parseValue(const std::string& text, dec_t* d) {
  memset(d, 0, sizeof *d);
  if (text == "N") {
    d->pos = -1;
    return true;
  }
  int pos = 0, exp = 0;
  char digits[128] = {0};
  if (sscanf(text.c_str(), "%d,%d,%127s", &pos, &exp, digits) != 3) return false;
  d->pos = static_cast<int16_t>(pos);
  d->exp = static_cast<int16_t>(exp);
  if (strcmp(digits, "-") == 0) return true;
  std::stringstream in(digits);
  std::string one;
  while (std::getline(in, one, '.')) {
    if (d->ndgts >= DECMAXDGTS) return false;
    d->dgts[d->ndgts++] = static_cast<unsigned char>(std::stoi(one));
  }
  return true;
}

std::string show(const dec_t& d) {
  if (d.pos < 0) return "N";
  std::string s = std::to_string(d.pos) + "," + std::to_string(d.exp) + ",";
  for (int i = 0; i < d.ndgts && i < DECMAXDGTS; ++i) s += (i ? "." : "") + std::to_string(d.dgts[i]);
  return d.ndgts ? s : s + "-";
}

// Bit for bit: the whole record, except that a NULL result is judged by its
// sign word alone (its other fields carry no meaning).
bool sameRecord(const dec_t& got, const dec_t& want) {
  if (want.pos < 0) return got.pos < 0;
  return memcmp(&got, &want, sizeof got) == 0;
}

TEST(MyDecimalReference, HundredThousandRandomOperationsMatchTheModel) {
  const std::string file = qbxtest::tempDir() + "/decimal_cases.txt";
  const std::string cmd = std::string("python3 ") + QBX_TEST_SOURCE_DIR + "/ref/decimal_ref.py 100000 20240611 " + file;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "reference model failed: " << cmd;

  std::ifstream in(file);
  std::string line;
  int cases = 0, failures = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string op, ta, tb, tr;
    int n = 0, wantStatus = 0;
    fields >> op >> ta >> tb >> n >> wantStatus >> tr;
    dec_t a, b, want, got;
    ASSERT_TRUE(parseValue(ta, &a)) << line;
    if (tb != "-") {
      ASSERT_TRUE(parseValue(tb, &b)) << line;
    }
    ++cases;
    memset(&got, 0x5A, sizeof got);  // nothing may leak through from before
    int status = 0;
    bool ok;
    if (op == "cmp") {
      int c = pdeccmp(&a, &b);
      ok = c == std::stoi(tr);
      if (!ok && failures < 20) ADD_FAILURE() << line << " -> " << c;
      failures += !ok;
      continue;
    }
    if (op == "add") status = pdecadd(&a, &b, &got);
    else if (op == "sub") status = pdecsub(&a, &b, &got);
    else if (op == "mul") status = pdecmul(&a, &b, &got);
    else if (op == "div") status = pdecdiv(&a, &b, &got);
    else if (op == "pow") status = pdecpow(&a, n, &got);
    else if (op == "neg") pdecneg(&a, &got);
    else if (op == "round") status = pdecround(&a, &got, n);
    else if (op == "trunc") got = a, status = pdectrunc(&got, n);
    else if (op == "post") got = a, status = decPostAssign(&got, n);
    else FAIL() << "unknown operation in " << line;
    ASSERT_TRUE(parseValue(tr, &want)) << line;
    ok = status == wantStatus && sameRecord(got, want);
    if (!ok && failures < 20) ADD_FAILURE() << line << " -> " << status << " " << show(got);
    failures += !ok;
  }
  std::remove(file.c_str());
  EXPECT_EQ(cases, 100000);
  EXPECT_EQ(failures, 0);
}

}  // namespace
