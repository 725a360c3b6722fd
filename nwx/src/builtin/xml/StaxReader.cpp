// xml.StaxReader: the language's pull parser over a file or URL, an
// xml.DomDocument, a TEXT value or a command's output, stepped event by event.
//
// Design. The parsing, the event model and the error texts are the XML
// library's StAX reader; this file checks and converts arguments, keeps the
// feature table and the string cache (names are converted from UTF-8 once per
// source and handed out again as the same STRING), and turns the reader's
// failures into -15630 with the reader's text as detail. Every method follows
// the skeleton of the xml classes (XMLLibrary.h).
//
// Ownership of a source. The object knows whether its reader is idle (`open`
// 0): an open is tried only on an idle reader, which from then on owns the
// stream (it closes a pipe or deletes a TEXT stream itself, even when the
// open fails). A failed open closes the reader again, so the source is freed
// at once and the object is ready for the next open. An open on a reader that
// is not idle is refused by the reader before any command is started.
#include "StaxReader.h"

#include "XMLMethod.h"

#include <climits>
#include <cstring>
#include <map>
#include <string>

#include "Dictionnary.h"
#include "QbxXmlChar.h"
#include "QbxXmlLib.h"
#include "QbxXmlStaxReader.h"
#include "myBlob.h"
#include "myLog.h"
#include "myos.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"

using webservice::QBXDictionnary;

namespace {

using xmlmethod::done;
using xmlmethod::fail;
using xmlmethod::isNull;
using xmlmethod::nullObject;
using xmlmethod::popInt;
using xmlmethod::popString;
using xmlmethod::raise;

QBX_ALLOC_POOL(g_readerPool, "StaxReader");

using FeatureTable = std::map<std::string, MyString*>;
const char kExpandEntities[] = "expand-entity-references";

// ---- Skeleton helpers.

StaxReader* popSelf() {
  void* o = nullptr;
  qbx_popStaxReaderP(&o);
  return static_cast<StaxReader*>(o);
}

using xmlmethod::XText;

// ---- Reader errors and results.

// Raises -15630 with the reader's text when its error code is set; answers
// whether it did. STATUS becomes 0 otherwise.
bool readerFailed(StaxReader* s) {
  if (qbxXmlStaxReaderGetErrorCode(s->reader) == 0) {
    qbx_status = 0;
    return false;
  }
  raise(-15630, qbxXmlStaxReaderGetErrorDescription(s->reader));
  return true;
}

// A name through the string cache: the same STRING for the same text until
// the cache is emptied; a text the locale set cannot hold raises -15646
// after what the cache gave is pushed.
void pushCached(StaxReader* s, const xmlChar* text) {
  if (!text) {
    qbx_pushNull();
    return;
  }
  unsigned char error = 0;
  MyString* v = s->strings->lookupErr(text, error);
  if (v)
    qbx_pushMyStringP(v);
  else
    qbx_pushNull();
  if (error || !v) raise(-15646);
}

// A text converted afresh; a conversion failure pushes NULL and raises -15646.
void pushFresh(const xmlChar* text) {
  if (!text) {
    qbx_pushNull();
    return;
  }
  char error = 0;
  char* converted = qbxXmlCreateStringErr(text, &error);
  if (converted && !error) {
    qbx_pushMyStringP(mystr_create(converted));
  } else {
    qbx_pushNull();
    error = 1;
  }
  if (converted) qbxXmlReleaseString(converted);
  if (error) raise(-15646);
}

// Pushes a reader text after the error test: NULL and -15630 on failure.
int finishText(int argc, StaxReader* s, const xmlChar* text, bool cached) {
  if (readerFailed(s)) {
    qbx_pushNull();
  } else if (cached) {
    pushCached(s, text);
  } else {
    pushFresh(text);
  }
  return done(argc, 1);
}

// ---- Sources.

// The walked document's record counts the reader as one of its holders.
void holdDocument(StaxReader* s, xmlDocPtr doc) {
  s->document = doc;
  static_cast<_DOMDocument*>(qbxXmlDocGetUserData(doc, 0))->nodeListCount++;
  qbxXmlDocHoldFrees(doc);  // edits made while it walks free nothing it may stand on
}

void releaseDocument(StaxReader* s) {
  if (!s->document) return;
  // Found through the document, not kept: a load may have moved the document
  // to a record of its own since.
  auto* r = static_cast<_DOMDocument*>(qbxXmlDocGetUserData(s->document, 0));
  qbxXmlDocAllowFrees(s->document);
  s->document = nullptr;
  r->nodeListCount--;
  freeDocumentIfUnused(r);
}

void closeReader(StaxReader* s) {
  qbxXmlStaxReaderClose(s->reader);  // frees the source before the document it may walk
  s->open = 0;
  s->strings->reset();
  releaseDocument(s);
  if (MyObject* owner = s->streamOwner) {
    s->streamOwner = nullptr;
    myobj_release(owner);
  }
}

// The end of an open: `opened` is the reader's answer. A failure is raised
// with the reader's text and leaves the reader idle, its source freed.
int finishOpen(int argc, StaxReader* s, int opened, const char* detail = nullptr) {
  if (opened) {
    s->open = 1;
    s->strings->reset();
    qbx_status = 0;
    return done(argc, 0);
  }
  const char* text = qbxXmlStaxReaderGetErrorDescription(s->reader);
  std::string kept = detail ? detail : text ? text : "";
  closeReader(s);
  return fail(argc, false, -15630, kept.c_str());
}

// The refusal of a reader that is not idle, with the reader's own text.
int refuseOpen(int argc, StaxReader* s) {
  qbxXmlStaxReaderFromStream(s->reader, nullptr, nullptr, nullptr, nullptr);
  return fail(argc, false, -15630, qbxXmlStaxReaderGetErrorDescription(s->reader));
}

// ---- Event names.

const char* eventName(int event) {
  switch (event) {
    case 1: return "START_ELEMENT";
    case 3: return "CHARACTERS";
    case 4: return "CDATA";
    case 5: return "ENTITY_REFERENCE";
    case 7: return "PROCESSING_INSTRUCTION";
    case 8: return "COMMENT";
    case 9: return "START_DOCUMENT";
    case 10: return "DTD";
    case 13:
    case 14: return "SPACE";
    case 15: return "END_ELEMENT";
    case 18: return "END_DOCUMENT";
    default: return "ERROR";
  }
}

int finishStep(int argc, StaxReader* s, int event) {
  if ((event >= 1 && event <= 10) || (event >= 12 && event <= 16) || event == 18) {
    qbx_status = 0;
  } else if (event == -1) {
    raise(-15630, qbxXmlStaxReaderGetErrorDescription(s->reader));
  } else {
    raise(-15630, "Unknown Stax error");
  }
  return done(argc, 0);
}

bool truthValue(const char* v, int* flag) {
  if (strcasecmp(v, "true") == 0 || std::strcmp(v, "1") == 0) {
    *flag = 1;
    return true;
  }
  if (strcasecmp(v, "false") == 0 || std::strcmp(v, "0") == 0) {
    *flag = 0;
    return true;
  }
  return false;
}

FeatureTable* featureTable(StaxReader* s) {
  if (!s->features) s->features = new FeatureTable();
  return static_cast<FeatureTable*>(s->features);
}

// The pipe's stream is started with the interrupt signals ignored, so the
// command inherits them ignored while the program keeps its own handlers.
FILE* startCommand(const char* command) {
  ignoreInterruptSignals();
  FILE* f = myos_popen(command, "r");
  restoreInterruptSignals();
  return f;
}

}  // namespace

extern "C" {

// ---- Allocator and release.

StaxReader* StaxReader__New(void) {
  auto* s = static_cast<StaxReader*>(my_malloc_x(&g_readerPool, sizeof(StaxReader)));
  s->header.myClass = &StaxReader__myClass;
  s->reader = qbxXmlStaxReaderCreate();
  s->strings = new QBXDictionnary();
  return s;
}

void StaxReader__Close(StaxReader* s) { closeReader(s); }

void StaxReader__Release(void* object) {
  auto* s = static_cast<StaxReader*>(object);
  closeReader(s);  // runs the source's close function (pclose of a pipe)
  qbxXmlStaxReaderRelease(&s->reader);
  if (auto* t = static_cast<FeatureTable*>(s->features)) {
    for (auto& e : *t) s_free(&e.second);
    delete t;
  }
  delete s->strings;
  my_free_x(&g_readerPool, s);
}

QBX_API int StaxReader_C_Create(int argc) {
  QBX_XML_ARGC(argc==0);
  qbx_pushStaxReaderP(StaxReader__New());
  qbx_status = 0;
  return 1;
}

// ---- Opening and closing.

QBX_API int StaxReader_X_readFrom(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* location = popString();
  StaxReader* s = popSelf();
  if (!s) return nullObject(argc, false);
  const char* resolved = isNull(location) ? nullptr : resolveAliasLocation(location->chars);
  if (!resolved || !*resolved) return fail(argc, false, -15610);
  std::string where = resolved;  // the profile's text may move while the reader opens
  if (!qbxXmlValidateURL(reinterpret_cast<const xmlChar*>(where.c_str()))) return fail(argc, false, -15644);
  if (s->open) return refuseOpen(argc, s);
  int network = _qbxXmlLibAllowNetwork(1);  // the program named this location itself
  int opened = qbxXmlStaxReaderFromURL(s->reader, where.c_str(), nullptr);
  _qbxXmlLibAllowNetwork(network);
  return finishOpen(argc, s, opened);
}

QBX_API int StaxReader_X_readFromDocument(int argc) {
  QBX_XML_ARGC(argc==2);
  void* o = nullptr;
  qbx_pop_DOMDocumentP(&o);
  auto* d = static_cast<_DOMDocument*>(o);
  StaxReader* s = popSelf();
  if (!s) return nullObject(argc, false);
  if (!d || !d->doc) return fail(argc, false, -15611);
  if (s->open) return refuseOpen(argc, s);
  int opened = qbxXmlStaxReaderFromDocument(s->reader, d->doc);
  if (opened) holdDocument(s, d->doc);
  return finishOpen(argc, s, opened);
}

QBX_API int StaxReader_X_readFromText(int argc) {
  QBX_XML_ARGC(argc==2);
  MyLocator* text = nullptr;
  qbx_popMyTextP(&text);
  StaxReader* s = popSelf();
  if (!s) return nullObject(argc, false);
  if (!text || !myloc_isLocated(text)) return fail(argc, false, -15604);
  if (s->open) return refuseOpen(argc, s);
  // The reader owns the stream from here and deletes it when it is closed.
  void* blob = _qbxXmlOpenBlobStream(text);
  return finishOpen(argc, s, qbxXmlStaxReaderFromStream(s->reader, blob, nullptr, readBlob, deleteBlobStream));
}

// The command is the program's own text and runs through the shell, as every
// pipe of the runtime does: it must not be built from outside input.
QBX_API int StaxReader_X_readFromPipe(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* command = popString();
  StaxReader* s = popSelf();
  if (!s) return nullObject(argc, false);
  if (isNull(command)) return fail(argc, false, -15601);
  if (s->open) return refuseOpen(argc, s);
  FILE* stream = startCommand(command->chars);
  if (!stream) return fail(argc, false, -15630, "Unable to open pipe");
  // The reader owns the stream from here and closes it (pclose).
  return finishOpen(argc, s, qbxXmlStaxReaderFromStream(s->reader, stream, nullptr, readPipe, closePipe));
}

QBX_API int StaxReader_X_close(int argc) {
  QBX_XML_ARGC(argc==1);
  StaxReader* s = popSelf();
  if (!s) return nullObject(argc, false);
  closeReader(s);
  qbx_status = 0;
  return done(argc, 0);
}

// ---- Stepping.

#define STAX_STEP(method, operation)                          \
  QBX_API int StaxReader_X_##method(int argc) {               \
    QBX_XML_ARGC(argc==1);                                    \
    StaxReader* s = popSelf();                                \
    if (!s) return nullObject(argc, false);                   \
    return finishStep(argc, s, operation(s->reader));         \
  }
STAX_STEP(next, qbxXmlStaxReaderNext)
STAX_STEP(nextTag, qbxXmlStaxReaderNextTag)
STAX_STEP(nextSibling, qbxXmlStaxReaderNextSibling)
#undef STAX_STEP

// ---- Questions on the current event.

QBX_API int StaxReader_X_getEventType(int argc) {
  QBX_XML_ARGC(argc==1);
  StaxReader* s = popSelf();
  if (!s) return nullObject(argc, true);
  qbx_status = 0;
  qbx_pushMyStringP(mystr_createConst(eventName(qbxXmlStaxReaderGetEventType(s->reader))));
  return done(argc, 1);
}

// STATUS is left as the previous method set it.
QBX_API int StaxReader_X_getBytesRead(int argc) {
  QBX_XML_ARGC(argc==1);
  StaxReader* s = popSelf();
  if (!s) return nullObject(argc, true);
  long n = qbxXmlStaxReaderGetBytesRead(s->reader);
  qbx_pushInt(n > INT_MAX ? INT_MAX : static_cast<int>(n));
  return done(argc, 1);
}

// The answer is pushed whether the reader failed or not.
#define STAX_QUESTION(method, operation)       \
  QBX_API int StaxReader_X_##method(int argc) { \
    QBX_XML_ARGC(argc==1);                      \
    StaxReader* s = popSelf();                  \
    if (!s) return nullObject(argc, true);      \
    int answer = operation(s->reader);          \
    readerFailed(s);                            \
    qbx_pushInt(answer);                        \
    return done(argc, 1);                       \
  }
STAX_QUESTION(hasNext, qbxXmlStaxReaderHasNext)
STAX_QUESTION(hasName, qbxXmlStaxReaderHasName)
STAX_QUESTION(hasText, qbxXmlStaxReaderHasText)
STAX_QUESTION(isStartElement, qbxXmlStaxReaderIsStartElement)
STAX_QUESTION(isEndElement, qbxXmlStaxReaderIsEndElement)
STAX_QUESTION(isCharacters, qbxXmlStaxReaderIsCharacters)
STAX_QUESTION(isStandalone, qbxXmlStaxReaderIsStandalone)
STAX_QUESTION(standaloneSet, qbxXmlStaxReaderStandaloneSet)
STAX_QUESTION(isIgnorableWhitespace, qbxXmlStaxReaderIsIgnorableWhitespace)
STAX_QUESTION(getAttributeCount, qbxXmlStaxReaderGetAttributeCount)
STAX_QUESTION(getNamespaceCount, qbxXmlStaxReaderGetNamespaceCount)
#undef STAX_QUESTION

QBX_API int StaxReader_X_isEmptyElement(int argc) {
  QBX_XML_ARGC(argc==1);
  StaxReader* s = popSelf();
  if (!s) return nullObject(argc, true);
  int answer = qbxXmlStaxReaderIsEmptyElement(s->reader, nullptr);
  qbx_pushInt(readerFailed(s) ? -1 : answer);
  return done(argc, 1);
}

// ---- Names and texts.

#define STAX_TEXT(method, operation, cached)                                  \
  QBX_API int StaxReader_X_##method(int argc) {                               \
    QBX_XML_ARGC(argc==1);                                                    \
    StaxReader* s = popSelf();                                                \
    if (!s) return nullObject(argc, true);                                    \
    const xmlChar* text = operation(s->reader);                               \
    return finishText(argc, s, text, cached);                                 \
  }
STAX_TEXT(getPrefix, qbxXmlStaxReaderGetPrefix, true)
STAX_TEXT(getLocalName, qbxXmlStaxReaderGetLocalName, true)
STAX_TEXT(getNamespace, qbxXmlStaxReaderGetNamespace, true)
STAX_TEXT(getName, qbxXmlStaxReaderGetName, true)
STAX_TEXT(getText, qbxXmlStaxReaderGetText, false)
STAX_TEXT(getPITarget, qbxXmlStaxReaderGetPITarget, true)
STAX_TEXT(getPIData, qbxXmlStaxReaderGetPIData, false)
STAX_TEXT(getEncoding, qbxXmlStaxReaderGetEncoding, true)
STAX_TEXT(getVersion, qbxXmlStaxReaderGetVersion, true)
#undef STAX_TEXT

// Indexes count from 1; the reader counts from 0.
#define STAX_INDEXED(method, operation, cached)                               \
  QBX_API int StaxReader_X_##method(int argc) {                               \
    QBX_XML_ARGC(argc==2);                                                    \
    int index = popInt();                                                     \
    StaxReader* s = popSelf();                                                \
    if (!s) return nullObject(argc, true);                                    \
    const xmlChar* text = operation(s->reader, index - 1);                    \
    return finishText(argc, s, text, cached);                                 \
  }
STAX_INDEXED(getAttributeLocalName, qbxXmlStaxReaderGetAttributeLocalName, true)
STAX_INDEXED(getAttributeNamespace, qbxXmlStaxReaderGetAttributeNamespace, true)
STAX_INDEXED(getAttributePrefix, qbxXmlStaxReaderGetAttributePrefix, true)
STAX_INDEXED(getAttributeValue, qbxXmlStaxReaderGetAttributeValue, false)
STAX_INDEXED(getNamespacePrefix, qbxXmlStaxReaderGetNamespacePrefix, true)
STAX_INDEXED(getNamespaceURI, qbxXmlStaxReaderGetNamespaceURI, true)
#undef STAX_INDEXED

QBX_API int StaxReader_X_findAttributeValue(int argc) {
  QBX_XML_ARGC(argc==3);
  MyString* uri = popString();
  MyString* name = popString();
  StaxReader* s = popSelf();
  if (!s) return nullObject(argc, true);
  if (isNull(name)) return fail(argc, true, -15601);
  XText xuri(uri);
  if (xuri.bad) return fail(argc, true, -15646);
  if (xuri && !qbxXmlValidateAbsoluteURI(xuri)) return fail(argc, true, -15617);
  XText xname(name);
  if (xname.bad) return fail(argc, true, -15646);
  if (!qbxXmlValidateNCName(xname)) return fail(argc, true, -15614);
  return finishText(argc, s, qbxXmlStaxReaderFindAttributeValue(s->reader, xuri, xname), false);
}

QBX_API int StaxReader_X_lookupNamespace(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* prefix = popString();
  StaxReader* s = popSelf();
  if (!s) return nullObject(argc, true);
  XText xprefix(prefix);  // null for an empty prefix: the default namespace
  if (xprefix.bad) return fail(argc, true, -15646);
  if (xprefix && !qbxXmlValidateNCName(xprefix)) return fail(argc, true, -15616);
  return finishText(argc, s, qbxXmlStaxReaderLookupNamespace(s->reader, xprefix), true);
}

QBX_API int StaxReader_X_lookupPrefix(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* uri = popString();
  StaxReader* s = popSelf();
  if (!s) return nullObject(argc, true);
  if (isNull(uri)) return fail(argc, true, -15602);
  XText xuri(uri);
  if (xuri.bad) return fail(argc, true, -15646);
  if (!qbxXmlValidateAbsoluteURI(xuri)) return fail(argc, true, -15617);
  return finishText(argc, s, qbxXmlStaxReaderLookupPrefix(s->reader, xuri), true);
}

// ---- Features.

QBX_API int StaxReader_X_setFeature(int argc) {
  QBX_XML_ARGC(argc==3);
  MyString* value = popString();
  MyString* name = popString();
  StaxReader* s = popSelf();
  if (!s) return nullObject(argc, false);
  FeatureTable* table = featureTable(s);
  if (isNull(name)) return fail(argc, false, -15621);
  if (std::strcmp(name->chars, kExpandEntities) != 0) return fail(argc, false, -15622);
  int flag = 0;
  if (isNull(value) || !truthValue(value->chars, &flag)) return fail(argc, false, -15623);
  // Entities are substituted by the files, URLs and streams opened afterwards;
  // external ones stay refused by the reader whatever this flag says.
  qbxXmlStaxReaderExpandEntityRef(s->reader, flag);
  qbx_status = 0;
  s_ass(&(*table)[name->chars], value);  // the value as the program wrote it
  return done(argc, 0);
}

QBX_API int StaxReader_X_getFeature(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* name = popString();
  StaxReader* s = popSelf();
  if (!s) return nullObject(argc, true);
  FeatureTable* table = featureTable(s);
  if (isNull(name)) return fail(argc, true, -15621);
  if (std::strcmp(name->chars, kExpandEntities) != 0) return fail(argc, true, -15622);
  qbx_status = 0;
  auto it = table->find(name->chars);
  if (it != table->end() && it->second)
    qbx_pushMyStringP(it->second);
  else
    qbx_pushNull();
  return done(argc, 1);
}

}  // extern "C"
