// The runtime's own XML toolkit (sa_, sd_, xr_ families): the pull reader,
// ordered attribute lists, document handlers and the XML writer that prints
// events to a channel (file, pipe, socket or string buffer).
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "myAlloc.h"
#include "myChannel.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

#define SAX_E_NOTWELLFORMED (-8079)
#define SAX_E_OPEN (-8080)
#define XMLW_E_STATE (-8004)
#define XMLW_E_XMLTARGET (-8051)

// ---- attribute lists

typedef struct SaxAttribute {
  struct SaxAttribute* next;
  MyString* name;   // counted; compared by identity
  MyString* value;  // counted
} SaxAttribute;

typedef struct SaxAttributes {
  MyObject hdr;
  int32_t count;
  SaxAttribute* last;
  SaxAttribute* first;
} SaxAttributes;

QBX_API extern const MyClass SaxAttributes__myClass;
QBX_API extern struct FieldType* SaxAttributes__fieldType;

QBX_API SaxAttributes* SaxAttributes_create(void);
QBX_API void SaxAttributes_free(SaxAttributes* list);
QBX_API void sa_clear(SaxAttributes* list);
QBX_API int sa_getLength(SaxAttributes* list);
QBX_API MyString* sa_getValue(SaxAttributes* list, MyString* name);
QBX_API MyString* sa_getName(SaxAttributes* list, int i);
QBX_API MyString* sa_getValueAt(SaxAttributes* list, int i);
QBX_API void sa_addAttribute(SaxAttributes* list, MyString* name, MyString* value);
QBX_API void sa_addAttributeInt(SaxAttributes* list, MyString* name, int n);
QBX_API void sa_addAttributeS(SaxAttributes* list, MyString* name, const char* text);
QBX_API void sa_removeAttribute(SaxAttributes* list, int i);
QBX_API void sa_setAttributes(SaxAttributes* dst, SaxAttributes* src);
// Appends an entry whose name the caller knows is not in the list yet (the
// attributes of one DOM node), without looking it up.
void sa_appendNew(SaxAttributes* list, MyString* name, MyString* value);

// ---- document handlers

// A handler record; a handler kind may append fields of its own.
typedef struct SaxDocumentHandler {
  MyObject hdr;
  void* userData;  // first argument of every callback
  int32_t stop;    // nonzero: sd_parse stops before the next event
  void (*free)(void* userData);
  int (*startDocument)(void* userData);
  int (*characters)(void* userData, MyString* text);
  int (*endDocument)(void* userData);
  int (*startElement)(void* userData, MyString* tagName, SaxAttributes* attributes);
  int (*processingInstruction)(void* userData, MyString* target, MyString* data);
  int (*endElement)(void* userData, MyString* tagName);
  int (*setIndent)(void* userData, int flag);
  int (*skippedEntity)(void* userData, MyString* entityName);
} SaxDocumentHandler;

QBX_API extern const MyClass SaxDocumentHandler__myClass;
QBX_API extern struct FieldType* SaxDocumentHandler__fieldType;

QBX_API int sd_parse(SaxDocumentHandler* handler, MyString* fileName);
QBX_API void SaxDocumentHandler_free(SaxDocumentHandler* handler);
QBX_API void qbx_pushSaxDocumentHandlerP(SaxDocumentHandler* handler);
QBX_API void qbx_popSaxDocumentHandlerP(SaxDocumentHandler** handler);

// ---- XML writer

#define XMLW_NEWLINE 0x01   // a newline is pending
#define XMLW_OPENTAG 0x02   // a start tag is still open (its ">" not written)
#define XMLW_TEXT 0x04      // text written since the last tag
#define XMLW_INDENT 0x08    // indenting
#define XMLW_STATE 0x60     // 0 new, 1 document started, 2 inside the document, 3 ended
#define XMLW_STATE_SHIFT 5

typedef struct XmlWriter {
  SaxDocumentHandler handler;  // userData points at the writer itself
  MyChannel* channel;          // counted
  MyString* lastElement;       // counted
  int32_t depth;
  uint8_t flags;
} XmlWriter;

QBX_API XmlWriter* XmlWriter_createChannelWriter(MyChannel* channel);
QBX_API XmlWriter* XmlWriter_createFileWriter(const char* fileName);
QBX_API XmlWriter* XmlWriter_createPipeWriter(const char* command);
QBX_API XmlWriter* XmlWriter_createSocketWriter(const char* host, int port, int timeout);
QBX_API XmlWriter* XmlWriter_createStringBufferWriter(StringBuffer* buffer);

// ---- pull reader

enum {
  XR_NONE = 0,
  XR_START_DOCUMENT = 1,
  XR_START_ELEMENT = 2,
  XR_END_ELEMENT = 3,
  XR_CHARACTERS = 4,
  XR_END_DOCUMENT = 5,
  XR_COMMENT = 6,
  XR_PROCESSING_INSTRUCTION = 7,
  XR_ERROR = 8,
  XR_SKIPPED_ENTITY = 9
};

#define XR_LASTSTART 0x01   // the last markup was a start tag closed by ">"
#define XR_STARTED 0x02
#define XR_EMPTYEND 0x04    // an empty-element end is pending
#define XR_FINISHED 0x08
#define XR_TEXT 0x10        // significant text pending
#define XR_SKIPPED 0x20     // a skipped entity is pending

typedef struct XmlReader {
  MyObject hdr;
  int32_t pendingChar;      // a "<" kept for the next call, or 0
  int32_t pendingToken;     // a token read ahead after "<", or 0
  uint8_t flags;
  int32_t line;
  int32_t lookAhead;        // pushed-back character, 0 none
  StringBuffer* name;       // text of the last token
  StringBuffer* text;       // character data being collected
  MyString* event;          // name of the last event (null after the end)
  MyString* tagName;
  SaxAttributes* attributes;
  MyString* chars;          // text of the last Characters or processing-instruction data
  MyString* fileName;       // empty for a string reader
  MyString* entityName;
  FILE* file;
  MyString* source;         // counted
  int32_t pos;
  // Second pushed-back character: the one after a lone carriage return that
  // was itself pushed back.
  int32_t lookAhead2;
  int32_t rawPeek;          // raw byte read after a lone carriage return, -1 none
  MyString** recent;        // held: names and short values seen lately, by a quick hash
} XmlReader;

QBX_API extern const MyClass XmlReader__myClass;
QBX_API extern struct FieldType* XmlReader__fieldType;

QBX_API XmlReader* XmlReader_createFileReader(MyString* fileName);
QBX_API XmlReader* XmlReader_createStringReader(MyString* text);
QBX_API int xr_read(XmlReader* reader);
QBX_API int xr_getLineNumber(XmlReader* reader);
QBX_API void XmlReader_free(XmlReader* reader);

QBX_EXTERN_C_END
