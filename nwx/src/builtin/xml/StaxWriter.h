// xml.StaxWriter: the object record of the language's streaming writer, for
// the classes that write through a program's writer (xml.Serializer, the
// XML request bodies of com.HttpRequest).
#pragma once

#include "XMLLibrary.h"

struct QbxXmlStaxWriter;
namespace webservice {
class XMLDictionnary;
}

// Payload of xml.StaxWriter. `sink` is the command or TEXT stream the object
// opened for its writer (null for a file, a document or a caller's stream):
// the object closes it when the writer's own close did not, so releasing the
// object never leaks the stream. `document` is the document a writeToDocument
// builds into: the writer counts as one holder of it (in its record's
// nodeListCount) until close, so the tree outlives the xml.DomDocument object.
typedef struct StaxWriter {
  MyObject header;
  struct QbxXmlStaxWriter* writer;
  void* features;                      // feature name -> MyString value; null until first used
  webservice::XMLDictionnary* strings;  // program strings -> UTF-8 texts kept by the writer
  void* sink;
  xmlDocPtr document;
  MyObject* streamOwner;  // the object whose stream a caller aimed the writer at, counted until close
} StaxWriter;

QBX_EXTERN_C_BEGIN
QBX_API StaxWriter* StaxWriter__New(void);
QBX_API void StaxWriter__Release(void* object);
// Aims the writer at a caller's stream (a request body) owned by `owner`,
// which the writer counts as one holder until it is closed or released, so
// the stream never goes while the program can still write to it. Answers the
// writer's result (0 when refused: the writer's text says why).
QBX_API int StaxWriter__ToStream(StaxWriter* object, MyObject* owner, void* context, const char* encoding,
                                 int (*write)(void*, const char*, int));
// Closes the writer and frees what the object opened for it; the writer's
// result (1, -2 when the destination asked for credentials, else 0).
QBX_API int StaxWriter__Close(StaxWriter* object);
QBX_EXTERN_C_END
