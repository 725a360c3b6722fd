// Binary answers of the push-notification service read by com.APNS: the
// input, as the content of a BYTE in memory, goes through DecodeError and
// DecodeFeedback (into a DYNAMIC ARRAY OF RECORD of an INTEGER and a
// STRING); its text, split at the first newline into a device token and a
// message, goes through EncodeMessage. No crash, no overread, no leak,
// nothing left on the value stack; accepted feedback data fills one record
// per 38 bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Converter.h"
#include "myArray.h"
#include "myBlob.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"
#include "typebuilder.h"

using qbxtest::T;

extern "C" {
int APNS_C_EncodeMessage(int);
int APNS_C_DecodeError(int);
int APNS_C_DecodeFeedback(int);
}

namespace {

FieldType* start() {
  if (!ConverterDefaultInitialize("UTF-8")) std::abort();
  myStack_init();
  return T::DynamicArray(T::Record({{"time", T::Int()}, {"token", T::String()}}));
}

void pushText(const std::string& s) { qbx_pushQuote(s.data(), static_cast<int>(s.size())); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FieldType* const recordsType = start();
  MyLocator* blob = nullptr;
  myloc_create(&blob, 0);
  myloc_locateInMemory(&blob, 1);
  myloc_putData(blob, 0, reinterpret_cast<const char*>(data), static_cast<int>(size));

  qbx_pushMyByteP(blob);
  int results = APNS_C_DecodeError(1);
  for (int i = 0; i < results; i++) qbx_pop();
  mystack_release(results);  // the references the result cells hold

  qbxtest::Var records(recordsType);
  qbx_status = 0;
  qbx_pushMyByteP(blob);
  qbx_pushRef(records);
  APNS_C_DecodeFeedback(2);
  int filled = qbxArray_getLength(records);
  if (filled != 0 && filled != static_cast<int>(size / 38)) std::abort();

  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  size_t cut = text.find('\n');
  qbx_pushMyByteP(blob);
  pushText(text.substr(0, cut));
  pushText(cut == std::string::npos ? std::string("m") : text.substr(cut + 1));
  pushText("");
  qbx_pushInt(static_cast<int>(size));
  qbx_pushNull();
  APNS_C_EncodeMessage(6);

  myloc_unref(&blob);
  if (mystack_depth() != 0) std::abort();
  return 0;
}
