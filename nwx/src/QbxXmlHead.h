// The first bytes of an XML stream, looked at before the parser starts:
// the encoding a byte-order mark settles, and whether the prolog holds a
// document type declaration.
#pragma once

#include <cstddef>

#include "qbx_export.h"

// The encoding to parse a stream with, given the charset its sender named
// (null: none) and its first bytes; *skip receives the length of the
// byte-order mark the parser must not see. A UTF-16 label without byte
// order is read by the mark (big- or little-endian), big-endian without one
// (RFC 2781). A mark of UTF-8, UTF-16 or UCS-4 wins over a charset naming
// another encoding (RFC 7303): that encoding is returned, the mark skipped;
// another mark under a named charset is dropped.
// Without a named charset the parser detects the encoding itself and
// nothing is skipped.
QBX_API const char* qbxXmlHeadEncoding(const char* declared, const unsigned char* head, size_t n, size_t* skip);

// Whether a stream parsed in the given encoding (null: none named, the
// parser finds it from the bytes) shows in its first bytes where the root
// element starts: 1 it starts with no document type before it (only
// blanks, the XML declaration, processing instructions and comments), 0
// something else comes first (a DOCTYPE), -1 not decided within these
// bytes. The bytes are read as ASCII, which the parser reads alike only in
// an encoding whose bytes below 0x80 always stand for their ASCII
// characters (UTF-8, US-ASCII, the ISO 8859 and Windows code pages): any
// other named encoding, or an XML declaration naming one, gives 0, since a
// stateful or multi-byte encoding (UTF-7, ISO-2022-JP) can hide a document
// type inside what reads here as a comment or processing instruction.
// Bytes of another encoding (UTF-16, EBCDIC) give 0 too.
QBX_API int qbxXmlHeadRootWithoutDoctype(const char* encoding, const char* head, size_t n);
