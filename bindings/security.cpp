// Binding module of the security package: the extension library
// security.so that a program importing "security" loads. It lists the six
// class descriptors of the package and one row per method, and starts and
// ends the web-services library. Signature texts are ours (see README).
#include "NWXLibClass.h"
#include "bindingStart.h"
#include "builtin/xml/XMLLibrary.h"
#include "myPCode_reader.h"

extern "C" {

// Builds the tables through which the security package is exposed: a list of C functions with
// their signature text, parameter and result counts and access number, and a list of class
// descriptors. One macro list, SECURITY_METHODS, is expanded twice, first with SEC_METHOD into
// prototypes and then with SEC_ROW into table rows, so a declaration and its row cannot drift
// apart. The start and finish entry points only pass control on to the binding namespace.
#define SEC_ACCESS_C 2
// The access names are built by pasting the kind letter onto SEC_ACCESS_, so they must keep this
// spelling; a row with another letter would not compile until a matching constant exists.
#define SEC_ACCESS_X 1
// The kind letter is part of the function name, so changing a row from C to X also changes which
// function it needs: Digest, AddData, X declares Digest_X_AddData.
#define SEC_METHOD(cls, name, params, result, npar, nret, kind) QBX_API int cls##_##kind##_##name(int argc);
// Adjacent string literals join into one signature. The AddData row becomes
// "security.Digest.AddData(data:BYTE)", Digest_X_AddData, 2, 0, 1: one named parameter plus the
// object gives 2. The counts are plain numbers that the compiler does not compare with the text,
// so change both together.
#define SEC_ROW(cls, name, params, result, npar, nret, kind) \
  {"security." #cls "." #name "(" params ")" result, cls##_##kind##_##name, npar, nret, SEC_ACCESS_##kind},

// class, name, parameters, result, parameter count (the object of an instance
// method included), result count, C class / X instance method.
#define SECURITY_METHODS(M)                                                                   \
  M(RandomGenerator, CreateRandomNumber, "", "BIGINT", 0, 1, C)                               \
  M(RandomGenerator, CreateRandomString, "size:INTEGER", "STRING", 1, 1, C)                   \
  M(RandomGenerator, CreateUUIDString, "", "STRING", 0, 1, C)                                 \
  M(Base64, FromByte, "data:BYTE", "STRING", 1, 1, C)                                         \
  M(Base64, ToByte, "text:STRING,data:BYTE", "", 2, 0, C)                                     \
  M(Base64, ToString, "text:STRING", "STRING", 1, 1, C)                                       \
  M(Base64, ToStringWithCharset, "text:STRING,charset:STRING", "STRING", 2, 1, C)             \
  M(Base64, FromString, "text:STRING", "STRING", 1, 1, C)                                     \
  M(Base64, FromStringWithCharset, "text:STRING,charset:STRING", "STRING", 2, 1, C)           \
  M(Base64, FromHexBinary, "hex:STRING", "STRING", 1, 1, C)                                   \
  M(Base64, ToHexBinary, "text:STRING", "STRING", 1, 1, C)                                    \
  M(Base64, Xor, "a:STRING,b:STRING", "STRING", 2, 1, C)                                      \
  M(Base64, LoadBinary, "file:STRING", "STRING", 1, 1, C)                                     \
  M(Base64, SaveBinary, "file:STRING,text:STRING", "", 2, 0, C)                               \
  M(HexBinary, FromByte, "data:BYTE", "STRING", 1, 1, C)                                      \
  M(HexBinary, ToByte, "hex:STRING,data:BYTE", "", 2, 0, C)                                   \
  M(HexBinary, ToString, "hex:STRING", "STRING", 1, 1, C)                                     \
  M(HexBinary, ToStringWithCharset, "hex:STRING,charset:STRING", "STRING", 2, 1, C)           \
  M(HexBinary, FromString, "text:STRING", "STRING", 1, 1, C)                                  \
  M(HexBinary, FromStringWithCharset, "text:STRING,charset:STRING", "STRING", 2, 1, C)        \
  M(HexBinary, FromBase64, "text:STRING", "STRING", 1, 1, C)                                  \
  M(HexBinary, ToBase64, "hex:STRING", "STRING", 1, 1, C)                                     \
  M(HexBinary, Xor, "a:STRING,b:STRING", "STRING", 2, 1, C)                                   \
  M(HexBinary, LoadBinary, "file:STRING", "STRING", 1, 1, C)                                  \
  M(HexBinary, SaveBinary, "file:STRING,hex:STRING", "", 2, 0, C)                             \
  M(Digest, CreateDigest, "algorithm:STRING", "security.Digest", 1, 1, C)                     \
  M(Digest, CreateDigestString, "data:STRING,salt:STRING", "STRING", 2, 1, C)                 \
  M(Digest, AddData, "data:BYTE", "", 2, 0, X)                                                \
  M(Digest, AddBase64Data, "text:STRING", "", 2, 0, X)                                        \
  M(Digest, AddHexBinaryData, "hex:STRING", "", 2, 0, X)                                      \
  M(Digest, AddStringData, "text:STRING", "", 2, 0, X)                                        \
  M(Digest, AddStringDataWithCharset, "text:STRING,charset:STRING", "", 3, 0, X)              \
  M(Digest, DoBase64Digest, "", "STRING", 1, 1, X)                                            \
  M(Digest, DoHexBinaryDigest, "", "STRING", 1, 1, X)                                         \
  M(PBKDF2, GenerateKey, "password:STRING,salt:STRING,hash:STRING,iterations:INTEGER,size:INTEGER", "STRING", 5, 1, C) \
  M(PBKDF2, CheckKey, "password:STRING,salt:STRING,hash:STRING,iterations:INTEGER,key:STRING", "INTEGER", 5, 1, C)     \
  M(BCrypt, GenerateSalt, "cost:INTEGER", "STRING", 1, 1, C)                                  \
  M(BCrypt, HashPassword, "password:STRING,salt:STRING", "STRING", 2, 1, C)                   \
  M(BCrypt, CheckPassword, "password:STRING,hash:STRING", "INTEGER", 2, 1, C)

// The prototypes must come before usrFunctions, which takes the address of each function.
// SEC_METHOD supplies its own semicolon, so none follows here.
SECURITY_METHODS(SEC_METHOD)

QBX_API extern const UsrFunction usrFunctions[];
// A const array at namespace scope has internal linkage unless it was declared extern first, even
// inside an extern "C" block. Without these two declarations the tables would not be visible
// outside the library.
QBX_API extern const MyClass* const usrClasses[];

// SEC_ROW ends in a comma, so the closing row can follow directly. That row of null pointers marks
// the end, as the extern declaration carries no length.
const UsrFunction usrFunctions[] = {SECURITY_METHODS(SEC_ROW){nullptr, nullptr, 0, 0, 0}};

// Holds addresses, not copies, and ends with a null pointer. A class added to SECURITY_METHODS
// does not appear here by itself; its descriptor has to be entered by hand.
const MyClass* const usrClasses[] = {&RandomGenerator__myClass, &Base64__myClass, &HexBinary__myClass,
                                     &Digest__myClass, &PBKDF2__myClass, &BCrypt__myClass, nullptr};

// The argument is unnamed and ignored, and the result of binding::start is handed back unchanged.
QBX_API int qbxextinit(int) { return binding::start(true); }

// Counterpart of qbxextinit; it returns nothing, so the caller learns no outcome of the shutdown.
QBX_API void qbxextfini(int) { binding::finish(); }

}  // extern "C"
