// REST request texts from the network: the request path cut into pieces and
// captured into the path-template resolver with its value check, the Accept
// header negotiated against media-type lists, media-type patterns, and the
// parameter text codec reading into a record, dynamic arrays and scalars.
// Whatever a text reads into is written back and must read again into a
// fresh variable and write the same text. No crash, no overread, no leak,
// nothing left on the value stack.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CoreInterface.h"
#include "myMultiByte.h"
#include "myStack.h"
#include "typebuilder.h"
#include "http/HTTPHelper.h"
#include "webservice/WSRestCodec.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRestPathResolver.h"

using qbxtest::T;
using qbxtest::Var;
using namespace webservice;

namespace {

std::vector<FieldType*> start() {
  mymb_ismb = 1;
  mymb_cmax = 6;
  myUTF8 = 1;
  myStack_init();
  RunnerInterface::CreateAttributes();
  return {T::Record({{"id", T::Int()}, {"name", T::String()}, {"ok", T::Boolean()}, {"day", T::Date()},
                     {"amount", T::Decimal(10, 2)}}),
          T::DynamicArray(T::String()), T::DynamicArray(T::Int()), T::String(), T::Boolean(), T::Bigint()};
}

// Up to four lines: a request path, an Accept text, a media-type list and a
// parameter text.
std::vector<std::string> fields(const uint8_t* data, size_t size) {
  std::vector<std::string> out(4);
  size_t k = 0;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\n' && k < 3) {
      k++;
      continue;
    }
    if (data[i]) out[k] += static_cast<char>(data[i]);
  }
  return out;
}

std::string written(FieldInterface& f, bool inside, bool& ok) {
  VxmBuffer<char> b(16);
  ok = WSRestFieldCodec::SerializeRestField(f, f.getTypeInterface(), b, inside);
  return std::string(b.data, b.length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<FieldType*> types = start();
  std::vector<std::string> f = fields(data, size);

  // Path pieces as every template would capture them.
  static const char* const kKeys[] = {"{a}", "{b}", "{c}", "{d}"};
  WSRestMatchRequest request(transport::HTTPHelper::GET, f[0].c_str(), f[1].c_str(), f[2].c_str());
  WSRestPathResolver resolver;
  for (size_t i = 0; i < request.pieces.size(); i++) {
    std::string piece(request.pieces[i]);
    if (WSRestPathResolver::IsSafeValue(piece.c_str())) resolver.add(kKeys[i % 4], strdup(piece.c_str()));
  }
  if (resolver.get("a") && std::strchr(resolver.get("a"), '/')) std::abort();
  resolver.clear();

  VxmBuffer<char> media(16);
  if (WSRestOperation::ComputeAcceptTypeMedia(*request.accept, f[2].c_str(), media) &&
      media.data[media.length] != '\0')
    std::abort();
  WSRestOperation::CheckMime(f[2].c_str(), f[1].c_str());
  WSRestOperation::CheckMime(f[1].c_str(), f[2].c_str());

  // Top-level values are not decoded when written alone, so they read back
  // without decoding; records and arrays always decode.
  for (FieldType* t : types) {
    Var v(t);
    FieldInterface first(v.field(), false);
    FieldTypeInterface type = first.getTypeInterface();
    bool container = type.getType() == FieldTypeInterface::TYPE_RECORD ||
                     type.getType() == FieldTypeInterface::TYPE_DYNAMIC_ARRAY;
    if (!WSRestFieldCodec::DeserializeRestField(first, type, f[3].c_str(), container)) continue;
    bool ok;
    std::string text = written(first, false, ok);
    if (!ok) continue;
    Var w(t);
    FieldInterface second(w.field(), false);
    if (!WSRestFieldCodec::DeserializeRestField(second, type, text.c_str(), container)) std::abort();
    std::string again = written(second, false, ok);
    if (!ok || again != text) std::abort();
  }
  if (mystack_depth() != 0) std::abort();
  return 0;
}
