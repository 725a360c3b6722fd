// xml.StaxWriter: the language's streaming writer to a file or URL, a
// command's input, an empty xml.DomDocument or a TEXT value, one method per
// XML event.
//
// Design. States, namespace scopes, indentation and error texts are the XML
// library's StAX writer; this file checks and converts the arguments, keeps
// the feature table and the string cache (names, prefixes and URIs converted
// to UTF-8 once per document), and turns every refusal of the writer into
// -15629 with the writer's text as detail. Once the writer failed it refuses
// every event with the same text until it is closed. Every method follows the
// skeleton of the xml classes (XMLLibrary.h).
//
// Destinations. A destination is tried only on a writer without one, so a
// command is never started (nor a TEXT opened) for a writer that would refuse
// it. A command or TEXT stream belongs to the object's sink from then on: the
// writer's close closes it (a command's failing exit status makes the close
// fail), and the object's release closes it without writing more. A document
// being built, and the object owning a caller's stream (a com.HttpRequest
// whose body the writer writes), are held by the writer until close.
#include "StaxWriter.h"

#include "XMLMethod.h"

#include <libxml/encoding.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "Dictionnary.h"
#include "QbxXmlChar.h"
#include "QbxXmlLib.h"
#include "QbxXmlStaxWriter.h"
#include "myBlob.h"
#include "myIo.h"
#include "myLog.h"
#include "myos.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"

using webservice::XMLDictionnary;

namespace {

using xmlmethod::done;
using xmlmethod::fail;
using xmlmethod::isNull;
using xmlmethod::nullObject;
using xmlmethod::popInt;
using xmlmethod::popString;

QBX_ALLOC_POOL(g_writerPool, "StaxWriter");

using FeatureTable = std::map<std::string, MyString*>;
const char kPrettyPrint[] = "format-pretty-print";
const char kSmartEnding[] = "smart-ending-elements";

StaxWriter* popSelf() {
  void* o = nullptr;
  qbx_popStaxWriterP(&o);
  return static_cast<StaxWriter*>(o);
}

using xmlmethod::XText;

// A text the writer keeps (a name, prefix or URI), through the string cache;
// `bad` when a non-empty string did not convert.
struct Kept {
  const xmlChar* text = nullptr;
  bool bad = false;
  Kept(StaxWriter* w, MyString* s) {
    if (isNull(s)) return;
    text = w->strings->lookup(s);
    bad = text == nullptr;
  }
  operator const xmlChar*() const { return text; }
};

// ---- The command or TEXT stream of a destination.

struct Sink {
  int (*write)(void*, const char*, int);
  int (*close)(void*);
  void* handle;
  int status = 0;  // a command's wait status, once closed
};

int sinkWrite(void* context, const char* data, int length) {
  auto* s = static_cast<Sink*>(context);
  return s->handle ? s->write(s->handle, data, length) : -1;
}

// The writer's close: a command that did not end with status 0 fails it.
int sinkClose(void* context) {
  auto* s = static_cast<Sink*>(context);
  if (!s->handle) return 0;
  int ok;
  if (s->close == closePipe) {
    s->status = pclose(static_cast<FILE*>(s->handle));
    ok = s->status == 0;
  } else {
    ok = s->close(s->handle);
  }
  s->handle = nullptr;
  return ok ? 0 : -1;
}

void dropSink(StaxWriter* w) {
  auto* s = static_cast<Sink*>(w->sink);
  if (!s) return;
  bw_unwatchCommand(w);
  if (s->handle) s->close(s->handle);
  delete s;
  w->sink = nullptr;
}

// ---- A document built by the writer.

void holdDocument(StaxWriter* w, xmlDocPtr doc) {
  w->document = doc;
  static_cast<_DOMDocument*>(qbxXmlDocGetUserData(doc, 0))->nodeListCount++;
}

void releaseDocument(StaxWriter* w) {
  if (!w->document) return;
  // Found through the document, not kept: a load may have moved the document
  // to a record of its own since.
  auto* r = static_cast<_DOMDocument*>(qbxXmlDocGetUserData(w->document, 0));
  w->document = nullptr;
  r->nodeListCount--;
  freeDocumentIfUnused(r);
}

void dropOwner(StaxWriter* w) {
  if (MyObject* o = w->streamOwner) {
    w->streamOwner = nullptr;
    myobj_release(o);
  }
}

// ---- Results.

// -15629 with the writer's text when `ok` is 0, else STATUS 0.
int finish(int argc, StaxWriter* w, int ok) {
  if (!ok) {
    // A refusal without a code of the writer (a second root) has no text.
    return fail(argc, false, -15629, qbxXmlStaxWriterGetErrorDescription(w->writer));
  }
  qbx_status = 0;
  return done(argc, 0);
}

// The refusal of a destination while the writer has one, with its own text.
int refuseDestination(int argc, StaxWriter* w) {
  qbxXmlStaxWriterToDocument(w->writer, nullptr);  // answers "Writer already started"
  return finish(argc, w, 0);
}

// A destination was accepted: a new document begins.
int started(int argc, StaxWriter* w) {
  w->strings->reset();
  qbx_status = 0;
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

bool knownFeature(const char* name) { return !std::strcmp(name, kPrettyPrint) || !std::strcmp(name, kSmartEnding); }

FeatureTable* featureTable(StaxWriter* w) {
  if (!w->features) w->features = new FeatureTable();
  return static_cast<FeatureTable*>(w->features);
}

// The command is started with the interrupt signals ignored, so it inherits
// them ignored while the program keeps its own handlers.
FILE* startCommand(const char* command) {
  ignoreInterruptSignals();
  FILE* f = myos_popen(command, "w");
  restoreInterruptSignals();
  return f;
}

// The end of the program no signal asked for, with the writer still writing
// into a command (bw_endCommands): the writer is closed as its close() does,
// so what it holds goes out and the command is waited for; its wait status.
int endCommand(void* object) {
  auto* w = static_cast<StaxWriter*>(object);
  auto* s = static_cast<Sink*>(w->sink);
  if (!s) return 0;
  try {
    qbxXmlStaxWriterClose(w->writer);
  } catch (...) {
  }
  sinkClose(s);
  int status = s->status;
  dropSink(w);
  return status;
}

// Hands a stream to the writer through a new sink; the stream is closed when
// the writer refuses it.
int aimAtSink(int argc, StaxWriter* w, int (*write)(void*, const char*, int), int (*close)(void*), void* handle) {
  auto* s = new Sink{write, close, handle};
  if (!qbxXmlStaxWriterToStream(w->writer, s, nullptr, sinkWrite, sinkClose)) {
    close(handle);
    delete s;
    return finish(argc, w, 0);
  }
  w->sink = s;
  return started(argc, w);
}

}  // namespace

extern "C" {

// ---- Allocator, release and the helpers of other classes.

StaxWriter* StaxWriter__New(void) {
  auto* w = static_cast<StaxWriter*>(my_malloc_x(&g_writerPool, sizeof(StaxWriter)));
  w->header.myClass = &StaxWriter__myClass;
  w->writer = qbxXmlStaxWriterCreate(0);
  if (!w->writer) msgInternalError(QBX_XML_SOURCE, __LINE__, "%s", "writer!=NULL");
  w->strings = new XMLDictionnary();
  return w;
}

void StaxWriter__Release(void* object) {
  auto* w = static_cast<StaxWriter*>(object);
  // The writer lets go of its destination without writing more; a stream
  // of the object's own is closed here, the document given back.
  qbxXmlStaxWriterRelease(&w->writer);
  dropSink(w);
  releaseDocument(w);
  dropOwner(w);
  if (auto* t = static_cast<FeatureTable*>(w->features)) {
    for (auto& e : *t) s_free(&e.second);
    delete t;
  }
  delete w->strings;
  my_free_x(&g_writerPool, w);
}

int StaxWriter__ToStream(StaxWriter* w, MyObject* owner, void* context, const char* encoding,
                        int (*write)(void*, const char*, int)) {
  if (!qbxXmlStaxWriterToStream(w->writer, context, encoding, write, nullptr)) return 0;
  w->strings->reset();
  w->streamOwner = owner;
  if (owner) myobj_retain(owner);
  return 1;
}

int StaxWriter__Close(StaxWriter* w) {
  int result = qbxXmlStaxWriterClose(w->writer);
  dropSink(w);
  releaseDocument(w);
  dropOwner(w);
  // Credentials asked: the program writes the same document again, its
  // strings still converted.
  if (result != -2) w->strings->reset();
  return result;
}

QBX_API int StaxWriter_C_Create(int argc) {
  QBX_XML_ARGC(argc==0);
  qbx_pushStaxWriterP(StaxWriter__New());
  qbx_status = 0;
  return 1;
}

// ---- Features.

QBX_API int StaxWriter_X_setFeature(int argc) {
  QBX_XML_ARGC(argc==3);
  MyString* value = popString();
  MyString* name = popString();
  StaxWriter* w = popSelf();
  if (!w) return nullObject(argc, false);
  FeatureTable* table = featureTable(w);
  if (isNull(name)) return fail(argc, false, -15621);
  if (!knownFeature(name->chars)) return fail(argc, false, -15622);
  int flag = 0;
  if (isNull(value) || !truthValue(value->chars, &flag)) return fail(argc, false, -15623);
  if (!std::strcmp(name->chars, kPrettyPrint))
    qbxXmlStaxWriterSetPrettyPrint(w->writer, flag);
  else
    qbxXmlStaxWriterSetSmartEndingElements(w->writer, flag);
  qbx_status = 0;
  s_ass(&(*table)[name->chars], value);  // the value as the program wrote it
  return done(argc, 0);
}

QBX_API int StaxWriter_X_getFeature(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* name = popString();
  StaxWriter* w = popSelf();
  if (!w) return nullObject(argc, true);
  FeatureTable* table = featureTable(w);
  if (isNull(name)) return fail(argc, true, -15621);
  if (!knownFeature(name->chars)) return fail(argc, true, -15622);
  qbx_status = 0;
  auto it = table->find(name->chars);
  if (it != table->end() && it->second)
    qbx_pushMyStringP(it->second);
  else
    qbx_pushNull();
  return done(argc, 1);
}

// ---- Destinations.

QBX_API int StaxWriter_X_writeTo(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* url = popString();
  StaxWriter* w = popSelf();
  if (!w) return nullObject(argc, false);
  const char* resolved = isNull(url) ? nullptr : resolveAliasLocation(url->chars);
  if (!resolved || !*resolved) return fail(argc, false, -15610);
  std::string where = resolved;  // the profile's text may move while the file opens
  if (!qbxXmlValidateURL(reinterpret_cast<const xmlChar*>(where.c_str()))) return fail(argc, false, -15644);
  int network = _qbxXmlLibAllowNetwork(1);  // the program named this location itself
  int ok = qbxXmlStaxWriterToURL(w->writer, where.c_str(), nullptr);
  _qbxXmlLibAllowNetwork(network);
  return ok ? started(argc, w) : finish(argc, w, 0);
}

// The command is the program's own text and runs through the shell, as every
// pipe of the runtime does: it must not be built from outside input.
QBX_API int StaxWriter_X_writeToPipe(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* command = popString();
  StaxWriter* w = popSelf();
  if (!w) return nullObject(argc, false);
  if (isNull(command)) return fail(argc, false, -15601);
  if (qbxXmlStaxWriterIsStarted(w->writer)) return refuseDestination(argc, w);
  FILE* stream = startCommand(command->chars);
  if (!stream) return fail(argc, false, -15629, "Unable to open pipe");
  int r = aimAtSink(argc, w, writePipe, closePipe, stream);
  if (w->sink) bw_watchCommand(w, endCommand);
  return r;
}

QBX_API int StaxWriter_X_writeToDocument(int argc) {
  QBX_XML_ARGC(argc==2);
  void* o = nullptr;
  qbx_pop_DOMDocumentP(&o);
  auto* d = static_cast<_DOMDocument*>(o);
  StaxWriter* w = popSelf();
  if (!w) return nullObject(argc, false);
  if (!d || !d->doc) return fail(argc, false, -15611);
  if (!qbxXmlStaxWriterToDocument(w->writer, d->doc)) return finish(argc, w, 0);
  holdDocument(w, d->doc);
  return started(argc, w);
}

QBX_API int StaxWriter_X_writeToText(int argc) {
  QBX_XML_ARGC(argc==2);
  MyLocator* text = nullptr;
  qbx_popMyTextP(&text);
  StaxWriter* w = popSelf();
  if (!w) return nullObject(argc, false);
  if (!text || !myloc_isLocated(text)) return fail(argc, false, -15604);
  if (qbxXmlStaxWriterIsStarted(w->writer)) return refuseDestination(argc, w);
  return aimAtSink(argc, w, writeBlob, deleteBlobStream, _qbxXmlOpenBlobStream(text));
}

QBX_API int StaxWriter_X_close(int argc) {
  QBX_XML_ARGC(argc==1);
  StaxWriter* w = popSelf();
  if (!w) return nullObject(argc, false);
  int result = StaxWriter__Close(w);
  if (result == 1) {
    qbx_status = 0;
    return done(argc, 0);
  }
  // The writer keeps its close failure as its error; the text is reported and
  // the error cleared, so the writer is back without destination and clean.
  const char* text = qbxXmlStaxWriterGetErrorDescription(w->writer);
  std::string kept = text ? text : "";
  qbxXmlStaxWriterClose(w->writer);
  return fail(argc, false, result == -2 ? -15645 : -15629, text ? kept.c_str() : nullptr);
}

// ---- Namespaces.

namespace {

// The checks of setPrefix and declareNamespace, in their order: 0 when the
// arguments are usable, else the code to report.
int checkPrefixAndURI(const MyString* prefix, const MyString* uri, const Kept& p, const Kept& u) {
  if (isNull(prefix)) return -15603;
  if (isNull(uri)) return -15602;
  if (p.bad || u.bad) return -15646;
  if (!qbxXmlValidateAbsoluteURI(u)) return -15617;
  if (!qbxXmlValidateNCName(p)) return -15616;
  return 0;
}

int checkURI(const MyString* uri, const Kept& u) {
  if (isNull(uri)) return -15602;
  if (u.bad) return -15646;
  if (!qbxXmlValidateAbsoluteURI(u)) return -15617;
  return 0;
}

}  // namespace

#define STAX_PREFIX_METHOD(method, operation)                                 \
  QBX_API int StaxWriter_X_##method(int argc) {                               \
    QBX_XML_ARGC(argc==3);                                                    \
    MyString* uri = popString();                                              \
    MyString* prefix = popString();                                           \
    StaxWriter* w = popSelf();                                                \
    if (!w) return nullObject(argc, false);                                   \
    Kept p(w, prefix), u(w, uri);                                             \
    if (int code = checkPrefixAndURI(prefix, uri, p, u))                      \
      return fail(argc, false, code);                                         \
    return finish(argc, w, operation(w->writer, p, u));                       \
  }
STAX_PREFIX_METHOD(setPrefix, qbxXmlStaxWriterSetPrefix)
STAX_PREFIX_METHOD(declareNamespace, qbxXmlStaxWriterDeclareNamespace)
#undef STAX_PREFIX_METHOD

#define STAX_DEFAULT_METHOD(method, operation)                                \
  QBX_API int StaxWriter_X_##method(int argc) {                               \
    QBX_XML_ARGC(argc==2);                                                    \
    MyString* uri = popString();                                              \
    StaxWriter* w = popSelf();                                                \
    if (!w) return nullObject(argc, false);                                   \
    Kept u(w, uri);                                                           \
    if (int code = checkURI(uri, u)) return fail(argc, false, code);          \
    return finish(argc, w, operation(w->writer, u));                          \
  }
STAX_DEFAULT_METHOD(setDefaultNamespace, qbxXmlStaxWriterSetDefaultNamespace)
STAX_DEFAULT_METHOD(declareDefaultNamespace, qbxXmlStaxWriterDeclareDefaultNamespace)
#undef STAX_DEFAULT_METHOD

// ---- Document.

QBX_API int StaxWriter_X_startDocument(int argc) {
  QBX_XML_ARGC(argc==4);
  int standalone = popInt();
  MyString* version = popString();
  MyString* encoding = popString();
  StaxWriter* w = popSelf();
  if (!w) return nullObject(argc, false);
  Kept e(w, encoding), v(w, version);
  if (e.bad || v.bad) return fail(argc, false, -15646);
  if (e) {
    xmlCharEncodingHandlerPtr h = xmlFindCharEncodingHandler(reinterpret_cast<const char*>(e.text));
    if (!h) return fail(argc, false, -15629, "encoding doesn't exist");
    xmlCharEncCloseFunc(h);
  }
  return finish(argc, w,
                qbxXmlStaxWriterStartDocument(w->writer, reinterpret_cast<const char*>(e.text),
                                              reinterpret_cast<const char*>(v.text), standalone));
}

#define STAX_PLAIN_METHOD(method, operation)      \
  QBX_API int StaxWriter_X_##method(int argc) {   \
    QBX_XML_ARGC(argc==1);                        \
    StaxWriter* w = popSelf();                    \
    if (!w) return nullObject(argc, false);       \
    return finish(argc, w, operation(w->writer)); \
  }
STAX_PLAIN_METHOD(endDocument, qbxXmlStaxWriterEndDocument)
STAX_PLAIN_METHOD(endElement, qbxXmlStaxWriterEndElement)
#undef STAX_PLAIN_METHOD

QBX_API int StaxWriter_X_dtd(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* text = popString();
  StaxWriter* w = popSelf();
  if (!w) return nullObject(argc, false);
  if (isNull(text)) return fail(argc, false, -15612);
  XText t(text);
  if (t.bad) return fail(argc, false, -15646);
  return finish(argc, w, qbxXmlStaxWriterDTD(w->writer, t));
}

// ---- Elements and attributes.

#define STAX_ELEMENT_METHOD(method, operation)                                \
  QBX_API int StaxWriter_X_##method(int argc) {                               \
    QBX_XML_ARGC(argc==2);                                                    \
    MyString* name = popString();                                             \
    StaxWriter* w = popSelf();                                                \
    if (!w) return nullObject(argc, false);                                   \
    if (isNull(name)) return fail(argc, false, -15601);                       \
    Kept n(w, name);                                                          \
    if (n.bad) return fail(argc, false, -15646);                              \
    if (!qbxXmlValidateNCName(n)) return fail(argc, false, -15614);           \
    return finish(argc, w, operation(w->writer, n));                          \
  }
STAX_ELEMENT_METHOD(startElement, qbxXmlStaxWriterStartElement)
STAX_ELEMENT_METHOD(emptyElement, qbxXmlStaxWriterEmptyElement)
#undef STAX_ELEMENT_METHOD

#define STAX_ELEMENT_NS_METHOD(method, operation)                             \
  QBX_API int StaxWriter_X_##method(int argc) {                               \
    QBX_XML_ARGC(argc==3);                                                    \
    MyString* uri = popString();                                              \
    MyString* name = popString();                                             \
    StaxWriter* w = popSelf();                                                \
    if (!w) return nullObject(argc, false);                                   \
    if (isNull(name)) return fail(argc, false, -15601);                       \
    Kept n(w, name), u(w, uri);                                               \
    if (int code = checkURI(uri, u)) return fail(argc, false, code);          \
    if (n.bad) return fail(argc, false, -15646);                              \
    if (!qbxXmlValidateNCName(n)) return fail(argc, false, -15614);           \
    return finish(argc, w, operation(w->writer, u, n));                       \
  }
STAX_ELEMENT_NS_METHOD(startElementNS, qbxXmlStaxWriterStartElementNS)
STAX_ELEMENT_NS_METHOD(emptyElementNS, qbxXmlStaxWriterEmptyElementNS)
#undef STAX_ELEMENT_NS_METHOD

QBX_API int StaxWriter_X_attribute(int argc) {
  QBX_XML_ARGC(argc==3);
  MyString* value = popString();
  MyString* name = popString();
  StaxWriter* w = popSelf();
  if (!w) return nullObject(argc, false);
  if (isNull(name)) return fail(argc, false, -15601);
  Kept n(w, name);
  if (n.bad) return fail(argc, false, -15646);
  if (!qbxXmlValidateNCName(n)) return fail(argc, false, -15614);
  XText v(value);  // a NULL value is passed as absent
  if (v.bad) return fail(argc, false, -15646);
  return finish(argc, w, qbxXmlStaxWriterAttribute(w->writer, n, v));
}

QBX_API int StaxWriter_X_attributeNS(int argc) {
  QBX_XML_ARGC(argc==4);
  MyString* value = popString();
  MyString* uri = popString();
  MyString* name = popString();
  StaxWriter* w = popSelf();
  if (!w) return nullObject(argc, false);
  if (isNull(name)) return fail(argc, false, -15601);
  if (isNull(uri)) return fail(argc, false, -15602);
  if (isNull(value)) return fail(argc, false, -15604);
  Kept n(w, name), u(w, uri);
  XText v(value);
  if (n.bad || u.bad || v.bad) return fail(argc, false, -15646);
  if (!qbxXmlValidateAbsoluteURI(u)) return fail(argc, false, -15617);
  if (!qbxXmlValidateNCName(n)) return fail(argc, false, -15614);
  return finish(argc, w, qbxXmlStaxWriterAttributeNS(w->writer, u, n, v));
}

// ---- Content.

// A NULL text writes nothing and leaves STATUS as it was.
QBX_API int StaxWriter_X_characters(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* text = popString();
  StaxWriter* w = popSelf();
  if (!w) return nullObject(argc, false);
  if (isNull(text)) return done(argc, 0);
  XText t(text);
  if (t.bad) return fail(argc, false, -15646);
  return finish(argc, w, qbxXmlStaxWriterCharacters(w->writer, t));
}

// Comment and CDATA: a NULL text is passed as absent.
#define STAX_TEXT_METHOD(method, operation)                                   \
  QBX_API int StaxWriter_X_##method(int argc) {                               \
    QBX_XML_ARGC(argc==2);                                                    \
    MyString* text = popString();                                             \
    StaxWriter* w = popSelf();                                                \
    if (!w) return nullObject(argc, false);                                   \
    XText t(text);                                                            \
    if (t.bad) return fail(argc, false, -15646);                              \
    return finish(argc, w, operation(w->writer, t));                          \
  }
STAX_TEXT_METHOD(comment, qbxXmlStaxWriterComment)
STAX_TEXT_METHOD(cdata, qbxXmlStaxWriterCData)
#undef STAX_TEXT_METHOD

QBX_API int StaxWriter_X_entityRef(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* name = popString();
  StaxWriter* w = popSelf();
  if (!w) return nullObject(argc, false);
  if (isNull(name)) return fail(argc, false, -15601);
  Kept n(w, name);
  if (n.bad) return fail(argc, false, -15646);
  return finish(argc, w, qbxXmlStaxWriterEntityRef(w->writer, n));
}

QBX_API int StaxWriter_X_processingInstruction(int argc) {
  QBX_XML_ARGC(argc==3);
  MyString* data = popString();
  MyString* target = popString();
  StaxWriter* w = popSelf();
  if (!w) return nullObject(argc, false);
  if (isNull(target)) return fail(argc, false, -15601);
  Kept t(w, target);
  XText d(data);  // a NULL data is passed as absent
  if (t.bad || d.bad) return fail(argc, false, -15646);
  return finish(argc, w, qbxXmlStaxWriterProcessingInstruction(w->writer, t, d));
}

}  // extern "C"
