// security.Digest: message digests over data fed in pieces, one object per
// running digest, and the salted SHA-1 text of CreateDigestString.
//
// Design. The object owns one digest context of the security library. The Do
// methods finish the digest, encode it and start the context again with the
// same hash, so one object computes digest after digest; a failed finish
// leaves the context as it was. A failed Add leaves the object usable.
#include "SecurityMethod.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "impl/Qbx_Security.h"
#include "myAlloc.h"

using namespace secmethod;
using xmlmethod::isNull;
using xmlmethod::popString;

// Payload of security.Digest.
struct DigestObject {
  MyObject header;
  QbxDigest* context;  // owned; null for an object made without one
};

namespace {

QBX_ALLOC_POOL(g_digestPool, "Digest");

const char* const kEmpty = "Parameter cannot be empty or NULL";
const char* const kAddFailed = "Could not add the data to the digest context";

// The hash names of the security library, compared without regard to case.
bool knownHash(const char* name) {
  static const char* const names[] = {"SHA1", "SHA224", "SHA256", "SHA384", "SHA512", "MD5", "MD4"};
  for (const char* n : names)
    if (!strcasecmp(n, name)) return true;
  return false;
}

DigestObject* popSelf() {
  void* o = nullptr;
  qbx_popDigestP(&o);
  return static_cast<DigestObject*>(o);
}

// The common start of the Add methods: the object and its context. Answers
// -1 when the method may go on, else the method's return value.
int addFrame(int argc, DigestObject* d) {
  if (!d) return xmlmethod::nullObject(argc, false);
  if (!d->context) return fail(argc, false, kInvalidObject, "Invalid object");
  return -1;
}

int feed(int argc, DigestObject* d, const void* data, size_t n) {
  if (!Qbx_UpdateDigest(d->context, data, static_cast<int>(n))) return fail(argc, false, kFailed, kAddFailed);
  return doneNoResult(argc);
}

int finish(int argc, bool hex) {
  QBX_XML_ARGC(argc == 1);
  DigestObject* d = popSelf();
  if (!d) return xmlmethod::nullObject(argc, true);
  if (!d->context) return fail(argc, true, kInvalidObject, "Invalid object");
  unsigned char* value = nullptr;
  int n = 0;
  if (!Qbx_DoDigest(d->context, &value, &n)) return fail(argc, true, kFailed, "Could not process the digest");
  std::string text = hex ? toHex(value, static_cast<size_t>(n)) : toBase64(value, static_cast<size_t>(n));
  std::free(value);
  if (!Qbx_ReinitDigest(d->context)) return fail(argc, true, kFailed, "Could not reinitialize the context");
  return pushText(argc, text);
}

}  // namespace

extern "C" {

QBX_API DigestObject* Digest__New(void) {
  auto* d = static_cast<DigestObject*>(my_malloc_x(&g_digestPool, sizeof(DigestObject)));
  d->header.myClass = &Digest__myClass;
  d->context = nullptr;
  return d;
}

void Digest__Release(void* object) {
  auto* d = static_cast<DigestObject*>(object);
  Qbx_ReleaseDigest(&d->context);
  d->context = nullptr;
  my_free_x(&g_digestPool, d);
}

QBX_API int Digest_C_CreateDigest(int argc) {
  QBX_XML_ARGC(argc == 1);
  MyString* name = popString();
  if (isNull(name)) return fail(argc, true, kBadArgument, kEmpty);
  if (!knownHash(name->chars)) return fail(argc, true, kBadDigest, "Invalid digest algorithm");
  QbxDigest* context = Qbx_CreateDigest(name->chars);
  if (!context) return fail(argc, true, kBadDigest, "Invalid digest algorithm");
  DigestObject* d = Digest__New();
  d->context = context;
  qbx_status = 0;
  qbx_pushDigestP(d);
  return xmlmethod::done(argc, 1);
}

QBX_API int Digest_X_AddData(int argc) {
  QBX_XML_ARGC(argc == 2);
  MyLocator* data = nullptr;
  qbx_popMyByteP(&data);
  DigestObject* d = popSelf();
  if (int r = addFrame(argc, d); r >= 0) return r;
  const unsigned char* bytes = nullptr;
  int size = 0;
  if (const char* refused = byteBuffer(data, &bytes, &size)) return fail(argc, false, kBadArgument, refused);
  return feed(argc, d, bytes, static_cast<size_t>(size));
}

QBX_API int Digest_X_AddBase64Data(int argc) {
  QBX_XML_ARGC(argc == 2);
  MyString* text = popString();
  DigestObject* d = popSelf();
  if (int r = addFrame(argc, d); r >= 0) return r;
  if (isNull(text)) return fail(argc, false, kBadArgument, kEmpty);
  Bytes bytes;
  if (!fromBase64(text->chars, text->len, bytes)) return fail(argc, false, kFailed, "Invalid base64 string");
  return feed(argc, d, bytes.data(), bytes.size());
}

QBX_API int Digest_X_AddHexBinaryData(int argc) {
  QBX_XML_ARGC(argc == 2);
  MyString* text = popString();
  DigestObject* d = popSelf();
  if (int r = addFrame(argc, d); r >= 0) return r;
  if (isNull(text)) return fail(argc, false, kBadArgument, kEmpty);
  Bytes bytes;
  switch (fromHex(text->chars, text->len, bytes)) {
    case HexError::OddLength: return fail(argc, false, kFailed, "Invalid hexadecimal string length");
    case HexError::BadDigit: return fail(argc, false, kFailed, "Invalid hexadecimal string");
    case HexError::None: break;
  }
  return feed(argc, d, bytes.data(), bytes.size());
}

QBX_API int Digest_X_AddStringData(int argc) {
  QBX_XML_ARGC(argc == 2);
  MyString* text = popString();
  DigestObject* d = popSelf();
  if (int r = addFrame(argc, d); r >= 0) return r;
  if (isNull(text)) return fail(argc, false, kBadArgument, kEmpty);
  return feed(argc, d, text->chars, static_cast<size_t>(text->len));
}

QBX_API int Digest_X_AddStringDataWithCharset(int argc) {
  QBX_XML_ARGC(argc == 3);
  MyString* charset = popString();
  MyString* text = popString();
  DigestObject* d = popSelf();
  if (int r = addFrame(argc, d); r >= 0) return r;
  if (isNull(text)) return fail(argc, false, kBadArgument, kEmpty);
  if (isNull(charset)) return fail(argc, false, kBadArgument, "Charset cannot be empty or NULL");
  std::string converted;
  if (!fromLocale(charset->chars, text->chars, static_cast<size_t>(text->len), converted))
    return fail(argc, false, kFailed, "String conversion from the local charset failed");
  return feed(argc, d, converted.data(), converted.size());
}

QBX_API int Digest_X_DoBase64Digest(int argc) { return finish(argc, false); }
QBX_API int Digest_X_DoHexBinaryDigest(int argc) { return finish(argc, true); }

// Base64 of SHA-1 over the decoded salt followed by the data's bytes.
QBX_API int Digest_C_CreateDigestString(int argc) {
  QBX_XML_ARGC(argc == 2);
  MyString* salt = popString();
  MyString* data = popString();
  if (isNull(data)) return fail(argc, true, kBadArgument, kEmpty);
  Bytes input;
  if (!isNull(salt)) {
    if (salt->len < 4) return fail(argc, true, kFailed, "Invalid base64 string length");
    if (!fromBase64(salt->chars, salt->len, input)) return fail(argc, true, kFailed, "Invalid base64 string");
  }
  input.insert(input.end(), data->chars, data->chars + data->len);
  QbxDigest* context = Qbx_CreateDigest("SHA1");
  if (!context || !Qbx_UpdateDigest(context, input.data(), static_cast<int>(input.size()))) {
    Qbx_ReleaseDigest(&context);
    return fail(argc, true, kFailed, kAddFailed);
  }
  unsigned char* value = nullptr;
  int n = 0;
  int ok = Qbx_DoDigest(context, &value, &n);
  Qbx_ReleaseDigest(&context);
  if (!ok) return fail(argc, true, kFailed, "Could not process the digest");
  std::string text = toBase64(value, static_cast<size_t>(n));
  std::free(value);
  return pushText(argc, text);
}

}  // extern "C"
