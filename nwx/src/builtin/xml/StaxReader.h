// xml.StaxReader: the object record of the language's pull parser, for the
// classes that read through a program's reader (xml.Serializer).
#pragma once

#include "XMLLibrary.h"

struct QbxXmlStaxReader;
namespace webservice {
class QBXDictionnary;
}

// Payload of xml.StaxReader. `document` is the document a readFromDocument
// walks: the reader counts as one holder of it (in its record's
// nodeListCount) until close, so releasing the xml.DomDocument object or
// loading another document into it never frees the tree under the reader, and
// nodes a DomNode edit releases meanwhile are freed only when it closes.
typedef struct StaxReader {
  MyObject header;
  struct QbxXmlStaxReader* reader;
  void* features;                     // feature name -> MyString value; null until first used
  webservice::QBXDictionnary* strings;  // UTF-8 names -> STRING values
  xmlDocPtr document;
  int32_t open;  // 1 from a successful open until close: the reader is not idle
  MyObject* streamOwner;  // the object whose stream a caller opened the reader on, counted until close
} StaxReader;

QBX_EXTERN_C_BEGIN
QBX_API StaxReader* StaxReader__New(void);
QBX_API void StaxReader__Release(void* object);
// Closes the reader (idle again), frees its source and lets go of what it held.
QBX_API void StaxReader__Close(StaxReader* object);
QBX_EXTERN_C_END
