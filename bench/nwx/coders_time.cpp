// Timing driver of bench/nwx/run_coders.sh: Base64-encodes and decodes the
// file given (100 MB) and URL-encodes its first 10 MB; prints
// "encode <s> decode <s> url <s>".
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Encoding.h"
#include "URLCoder.h"

// Reads the whole file into memory, Base64-encodes it, decodes that result and then URL-encodes a
// copy of the start, timing the three steps apart. Buffers are sized and filled outside the timed
// spans. The decoded length must equal the file's size or the program ends with 1; the bytes
// themselves are not compared.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream f(argv[1], std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  using clock = std::chrono::steady_clock;
  auto secs = [](clock::time_point a, clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
  std::vector<char> enc(static_cast<size_t>(Base64EncodedSize(static_cast<int>(data.size()))));
  auto t0 = clock::now();
  int n = Base64Encode(enc.data(), reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  auto t1 = clock::now();
  std::vector<unsigned char> dec(static_cast<size_t>(Base64DecodedSize(n)));
  int m = Base64Decode(dec.data(), enc.data(), n);
  auto t2 = clock::now();
  if (m != static_cast<int>(data.size())) return 1;
  std::string text(data.substr(0, 10u << 20));
  // The URL coder gets a C string without a length, so a zero byte in the file would end the text
  // early.
  for (char& c : text)
    if (!c) c = ' ';
  std::vector<char> area(1 << 16);
  size_t written = 0;
  auto t3 = clock::now();
  const char* cursor = text.c_str();
  // Status starts at 2 to get the first call made, and each further 2 asks for another. The cursor
  // carries the position from call to call, while the 64 KB area is overwritten and only its
  // length added up.
  for (int status = 2; status == 2;) written += static_cast<size_t>(VXM_URLEncode(area.data(), static_cast<int>(area.size()), &cursor, 1, &status));
  auto t4 = clock::now();
  std::printf("encode %.4f decode %.4f url %.4f %zu\n", secs(t0, t1), secs(t1, t2), secs(t3, t4), written);
  return 0;
}
