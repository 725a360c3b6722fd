// Base64 (standard and bcrypt alphabets) and hexadecimal codings of the
// utility library. Output goes to caller areas and is not NUL-terminated.
#pragma once

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// An upper bound of the Base64 length of n bytes; 0 for n <= 0.
QBX_API int Base64EncodedSize(int n);
// (n / 4) * 3: what Base64Decode may write for n characters; -1 when n < 0.
QBX_API int Base64DecodedSize(int n);
QBX_API int Base64Encode(char* out, const unsigned char* data, int n);
// Strict decoding; the number of bytes written, or -1. out holds
// Base64DecodedSize(n) bytes.
QBX_API int Base64Decode(unsigned char* out, const char* text, int n);

QBX_API int BCryptBase64Encode(char* out, const unsigned char* data, int n);
// What BCryptBase64Decode may write for n characters (a last incomplete
// group counts as a whole one); -1 when n < 0.
QBX_API int BCryptBase64DecodedSize(int n);
// Lenient decoding with the bcrypt alphabet; bytes written, or -1. out holds
// BCryptBase64DecodedSize(n) bytes.
QBX_API int BCryptBase64Decode(unsigned char* out, const char* text, int n);

QBX_API int HexBinaryEncodedSize(int n);
QBX_API int HexBinaryDecodedSize(int n);
QBX_API int HexBinaryEncode(char* out, const unsigned char* data, int n);
QBX_API int HexBinaryLowerEncode(char* out, const unsigned char* data, int n);
// n / 2; 0 when n is odd or <= 0 (nothing written); -1 at the first
// character that is not a hexadecimal digit (the bytes before it are written).
QBX_API int HexBinaryDecode(unsigned char* out, const char* text, int n);

QBX_EXTERN_C_END
