// The BYTE value mapper writing a 16 MiB BYTE as XML Schema base64Binary and
// reading it back, beside libxml2's xmlTextWriterWriteBase64 writing the same
// bytes into a memory buffer.
//   bench_xml_byte   (compare Mapper_Base64Write16MiB with LibXml2_WriteBase64_16MiB;
//                     Mapper_Base64Read16MiB is the way back)
#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>

#include <cstring>
#include <string>

#include "CoreInterface.h"
#include "PooledString.h"
#include "XMLByte.h"
#include "myBlob.h"

using namespace webservice;

namespace {

// 2^24 = 16777216 bytes, one more than a multiple of 3, so the Base64 text ends in a padded group.
constexpr int kSize = 16 << 20;

// Built once by a xorshift generator with a fixed seed, so the writers encode the same bytes in
// each run. The state must not start at zero, or it would stay zero.
const std::string& bytes() {
  static const std::string b = [] {
    std::string s(kSize, '\0');
    uint32_t x = 2463534242u;
    for (char& c : s) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    return s;
  }();
  return b;
}

// A BYTE variable holding the bytes (located in memory).
FieldInterface byteValue() {
  FieldInterface f = FieldInterface::createField(FieldTypeInterface::TYPE_BYTE, 0);
  // The caller owns the field and must call destroy() on it.
  myloc_putData(*f.getBlob(), 0, bytes().data(), kSize);
  return f;
}

void Mapper_Base64Write16MiB(benchmark::State& state) {
  FieldInterface value = byteValue();
  LocaleString* out = LocaleString::Create();
  for (auto _ : state) {
    if (!XMLByte::ByteToXMLBase64Binary(value, out)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(out->text);
  }
  state.counters["out_MB"] = static_cast<double>(out->length()) / (1 << 20);
  // Counts the raw bytes, not the Base64 characters, so the rates of the three benchmarks compare.
  // The product is 64-bit because 128 iterations already reach 2^31.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
  out->release();
  value.destroy();
}
BENCHMARK(Mapper_Base64Write16MiB)->Unit(benchmark::kMillisecond);

void LibXml2_WriteBase64_16MiB(benchmark::State& state) {
  const std::string& in = bytes();
  size_t written = 0;
  for (auto _ : state) {
    // Starting capacity only: 16777216 / 3 * 4 + 64 = 22369684 bytes. The buffer grows if the text
    // needs more.
    xmlBufferPtr buf = xmlBufferCreateSize(static_cast<size_t>(kSize) / 3 * 4 + 64);
    xmlTextWriterPtr w = xmlNewTextWriterMemory(buf, 0);
    xmlTextWriterStartElement(w, BAD_CAST "b");
    if (xmlTextWriterWriteBase64(w, in.data(), 0, kSize) < 0) state.SkipWithError("write failed");
    xmlTextWriterEndElement(w);
    // Freeing the writer flushes its pending output into buf but leaves buf to the caller, so the
    // length is read only after this.
    xmlFreeTextWriter(w);
    written = static_cast<size_t>(xmlBufferLength(buf));
    benchmark::DoNotOptimize(xmlBufferContent(buf));
    xmlBufferFree(buf);
  }
  state.counters["out_MB"] = static_cast<double>(written) / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(LibXml2_WriteBase64_16MiB)->Unit(benchmark::kMillisecond);

void Mapper_Base64Read16MiB(benchmark::State& state) {
  FieldInterface value = byteValue();
  LocaleString* text = LocaleString::Create();
  // Encoded once outside the loop, so that only the decoding is timed.
  XMLByte::ByteToXMLBase64Binary(value, text);
  FieldInterface back = FieldInterface::createField(FieldTypeInterface::TYPE_BYTE, 0);
  for (auto _ : state) {
    if (!XMLByte::XMLBase64BinaryToByte(text, back)) state.SkipWithError("read failed");
  }
  char* raw = nullptr;
  // Checks what the last iteration left, outside the timing. The size is tested first, so memcmp
  // never runs over a shorter value.
  if (back.getBlob(raw) != kSize || std::memcmp(raw, bytes().data(), kSize) != 0) state.SkipWithError("round trip");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
  text->release();
  back.destroy();
  value.destroy();
}
BENCHMARK(Mapper_Base64Read16MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
