// The attribute scan: counts the attributes of every start tag in the bytes
// of a document before the parser reads them, so that an element with more
// attributes than the bound is refused before libxml2 meets it; and the
// decoding that brings a document in another encoding to UTF-8 first.
#pragma once

#include <stddef.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Bound of attributes in one start tag (xml.parser.maxattributes).
#define QBX_XML_DEFAULT_MAX_ATTRIBUTES 500L
QBX_API void qbxXmlAttrScanSetLimit(long maxAttributes);
QBX_API long qbxXmlAttrScanGetLimit(void);
// Bound of the names in the groups of one declaration of an internal
// subset, an enumerated attribute type's among them (xml.parser.maxgroupnames):
// counted by their '|' separators. A value of 0 or less restores the default.
#define QBX_XML_DEFAULT_MAX_GROUP_NAMES 1000L
QBX_API void qbxXmlAttrScanSetGroupLimit(long maxNames);
// Whether this many '|' separators, met in one declaration however its text
// came (parameter entities joined into one group), pass the bound: 0, else
// -1 with the refusal's text made the last one.
QBX_API int qbxXmlAttrScanCheckGroupSeparators(long separators);
// Whether the names parameter entities brought into groups over a whole
// document pass the bound on the work libxml2 does with them: each name is
// compared with those before it in its group, and the comparisons may not
// pass the square of the group bound, or an eighth of the bound for each
// byte of the document read so far when that is more (what distinct names
// written in the text itself cost: a group of the bound's names, four bytes
// each, makes half its square). 0, else -1 with the refusal's text made
// the last one.
QBX_API int qbxXmlAttrScanCheckGroupComparisons(unsigned long comparisons, unsigned long bytesRead);
// Whether an element with this many attributes and namespace declarations
// (as a parser counted them) passes the bound: 0, else -1 with the refusal's
// text made the last one.
QBX_API int qbxXmlAttrScanCheckElement(long attributes);

typedef struct QbxXmlAttrScanState {
  unsigned char state;
  unsigned char quote;     // the quote that opened the value being skipped
  unsigned char matched;   // characters of the awaited closing sequence seen
  int depth;               // brackets open in a DOCTYPE's internal subset
  long count;              // attributes of the start tag being read
} QbxXmlAttrScanState;

typedef struct QbxXmlAttrScan {
  QbxXmlAttrScanState markup;   // of the document
  QbxXmlAttrScanState literal;  // of a quoted literal in a declaration (literals scan only)
  unsigned char literals;  // the literals of declarations are scanned too
  unsigned char reference[12];  // a character reference being read in a literal
  unsigned char referenced;     // its length so far
  unsigned char off;       // not the encoding the feed reads: nothing counted
  unsigned char wide;      // the wide feed's byte order: 1 little-endian, 2 big-endian
  unsigned char pending;   // the wide feed's first byte of a code unit
  long seen;               // bytes seen (the encoding is judged on the first ones)
} QbxXmlAttrScan;

QBX_API void qbxXmlAttrScanInit(QbxXmlAttrScan* s);
// The same, for a reader with no parser hooks behind it: the start tags in
// the quoted literals of declarations (an entity's value, its character
// references expanded) count too, since the parser reads them as markup
// wherever the entity is referenced.
QBX_API void qbxXmlAttrScanInitLiterals(QbxXmlAttrScan* s);
// Feeds the next bytes: 0 while no start tag passed the bound, -1 once one
// did (the scan stays refused).
QBX_API int qbxXmlAttrScanFeed(QbxXmlAttrScan* s, const char* data, int length);
// The same for a document in UTF-16 (or UCS-4), which the feed above leaves
// alone: its code units are scanned as the characters they stand for. A
// document whose first two bytes show no such encoding is not counted.
QBX_API int qbxXmlAttrScanFeedWide(QbxXmlAttrScan* s, const char* data, int length);
// Scans a whole text held in memory with both feeds: 0, or -1 when an
// element passed the bound.
QBX_API int qbxXmlAttrScanText(const char* text, size_t length);
// The text of the last refusal (an element's attributes, a declaration's
// names), for an error handler.
QBX_API const char* qbxXmlAttrScanMessage(void);

QBX_EXTERN_C_END

#ifdef __cplusplus
#include <string>

// A document's bytes on their way to the scan and the parser. In an
// encoding whose bytes below 0x80 do not always stand for their ASCII
// characters (UTF-16, UCS-4, EBCDIC, UTF-7, ISO-2022-JP, ...) the byte scan
// cannot see the markup: such a document is decoded to UTF-8 here, and the
// scan and the parser (told the text is UTF-8 and to pass over the
// encoding its declaration names) read the same characters.
class QbxXmlAttrScanDecoder {
 public:
  QbxXmlAttrScanDecoder() = default;
  QbxXmlAttrScanDecoder(const QbxXmlAttrScanDecoder&) = delete;
  QbxXmlAttrScanDecoder& operator=(const QbxXmlAttrScanDecoder&) = delete;
  ~QbxXmlAttrScanDecoder();
  // The most first bytes read ahead: an XML declaration must end within them.
  static constexpr size_t kHeadBound = 4096;
  // Decides from the charset the sender named (null: none) and the first
  // bytes of the document (those headComplete asked for): true when the
  // document is to be decoded, *skip then receiving the length of a
  // byte-order mark that the decoding does not take. Without a charset, a
  // declaration that does not end within kHeadBound bytes names an
  // encoding no one can tell: the decoding fails at once (failure()), and
  // the document is refused rather than read in the default of its family.
  bool open(const char* named, const char* head, size_t n, size_t* skip);
  // Whether the first bytes read so far are enough to open on: 4 and the
  // first '>' (which ends an XML declaration), so that a short document on
  // a stream that stays open is not waited on; else 256 of them, or
  // kHeadBound when they open a declaration (its encoding decides how
  // everything after it reads).
  static bool headComplete(const char* head, size_t n);
  bool decoding() const { return converter_ != nullptr; }
  // The document's encoding as its parse would have named it: the charset
  // named, else the one its declaration names, else the one its first bytes
  // show.
  const char* label() const { return label_.c_str(); }
  // Whether a charset was named that the parser reads as it is: the parser
  // passes over an encoding the declaration names (the sender's charset
  // wins, whether the body came whole or in pieces).
  bool passOver() const { return passOver_; }
  // Decodes the next bytes onto out (end: no more come). A sequence that is
  // not of the encoding ends the decoding: out holds the text before it,
  // and failure() names the encoding and the sequence's offset in the
  // document, for the reader to end the parse with.
  void decode(const char* data, size_t n, bool end, std::string& out);
  const char* failure() const { return failed_ ? failure_.c_str() : nullptr; }

 private:
  // Opens in the failed state: a declaration ends past the first n bytes.
  bool refuse(const char* from, size_t n);
  void* converter_ = nullptr;
  std::string label_, pending_, name_, failure_;
  size_t offset_ = 0;  // of the first byte of pending_ in the document
  bool failed_ = false;
  bool passOver_ = false;
};
#endif
