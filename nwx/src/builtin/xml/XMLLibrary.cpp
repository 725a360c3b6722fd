// Class handles of the xml and security classes: the 18 descriptors, the
// value-stack pair of each class, the DOM document accounting, the parse-error
// collector, the profile lookups, the pipe and TEXT stream callbacks and the
// start entry QbxXML_Init. The design is described in XMLLibrary.h.
#include "XMLLibrary.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "BlobInterface.h"
#include "QbxXmlBuilder.h"
#include "QbxXmlLib.h"
#include "QbxXmlNode.h"
#include "QbxXmlSchema.h"
#include "QbxXmlSecApi.h"
#include "QbxXmlWriter.h"
#include "TypeInterface.h"
#include "myArray.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"
#include "NWXUtils.h"

namespace {

// The record's containers.
using FeatureTable = std::map<std::string, MyString*>;
using UriMap = std::map<std::string, std::string>;

// The record keeps the table as an untyped pointer so that the header needs no C++ containers. It
// can be null, so callers test the result before use.
FeatureTable* features(_DOMDocument* r) { return static_cast<FeatureTable*>(r->features); }

// The list owns its strings and the summary. A text counts as dropped when the list is full, but
// also when storing it failed, so `dropped` can be above 0 with fewer than QBX_XML_ERRORS_KEPT
// texts held.
struct ErrorList {
  std::vector<MyString*> texts;  // at most QBX_XML_ERRORS_KEPT
  long dropped = 0;
  MyString* summary = nullptr;  // the text reporting the dropped ones, made on demand
};

ErrorList* errorList(void* list) { return static_cast<ErrorList*>(list); }

// A record must go back to the pool it came from: each allocator and its release function name the
// same one.
QBX_ALLOC_POOL(g_documentPool, "_DOMDocument");
QBX_ALLOC_POOL(g_nodePool, "_DOMNode");
QBX_ALLOC_POOL(g_nodeListPool, "_DOMNodeList");
QBX_ALLOC_POOL(g_serializerPool, "Serializer");
QBX_ALLOC_POOL(g_randomPool, "RandomGenerator");
QBX_ALLOC_POOL(g_base64Pool, "Base64");
QBX_ALLOC_POOL(g_hexPool, "HexBinary");
QBX_ALLOC_POOL(g_pbkdf2Pool, "PBKDF2");
QBX_ALLOC_POOL(g_bcryptPool, "BCrypt");

// Both flags stay 0 until QbxXML_Init sets them; afterwards they are only read.
int g_useDomSerializer = 0;
int g_cryptoAvailable = 0;

// The actions in force before ignoreInterruptSignals, kept for restoreInterruptSignals. There is
// one pair only, so the two calls cannot be nested.
struct sigaction g_savedInt, g_savedQuit;

}  // namespace

// Release functions of the handle classes, defined beside their classes,
// and of the classes without payload.
extern "C" {
void releaseXsltTransformer(void* object);
void StaxReader__Release(void* object);
void StaxWriter__Release(void* object);
void Signature__Release(void* object);
void Encryption__Release(void* object);
void CryptoX509__Release(void* object);
void CryptoKey__Release(void* object);
void Digest__Release(void* object);
void releaseSerializer(void* object) { my_free_x(&g_serializerPool, object); }
}

namespace {
// These records own nothing beyond their own memory, so releasing one just hands it back to its
// pool.
void releaseRandomGenerator(void* o) { my_free_x(&g_randomPool, o); }
void releaseBase64(void* o) { my_free_x(&g_base64Pool, o); }
void releaseHexBinary(void* o) { my_free_x(&g_hexPool, o); }
void releasePBKDF2(void* o) { my_free_x(&g_pbkdf2Pool, o); }
void releaseBCrypt(void* o) { my_free_x(&g_bcryptPool, o); }
}  // namespace

extern "C" {

// ---- Descriptors (name, release function, type slot, reserved).
#define QBX_XML_DEFINE_CLASS(C, name, release) \
  FieldType* C##__fieldType = nullptr;         \
  const MyClass C##__myClass = {name, release, &C##__fieldType, 0};
// The address of a descriptor is the identity of its class: popObject compares it with the one in
// the object's header. The type slot starts null and is reached through the descriptor, so a push
// sees whatever type was registered later. The extern declarations in the header give these const
// objects external linkage. xml.keystore has no release function.
QBX_XML_DEFINE_CLASS(_DOMDocument, "xml.DomDocument", _DOMDocument__Release)
QBX_XML_DEFINE_CLASS(_DOMNode, "xml.DomNode", _DOMNode__Release)
QBX_XML_DEFINE_CLASS(_DOMNodeList, "xml.DomNodeList", _DOMNodeList__Release)
QBX_XML_DEFINE_CLASS(XsltTransformer, "xml.XsltTransformer", releaseXsltTransformer)
QBX_XML_DEFINE_CLASS(Serializer, "xml.Serializer", releaseSerializer)
QBX_XML_DEFINE_CLASS(StaxReader, "xml.StaxReader", StaxReader__Release)
QBX_XML_DEFINE_CLASS(StaxWriter, "xml.StaxWriter", StaxWriter__Release)
QBX_XML_DEFINE_CLASS(Signature, "xml.Signature", Signature__Release)
QBX_XML_DEFINE_CLASS(Encryption, "xml.Encryption", Encryption__Release)
QBX_XML_DEFINE_CLASS(CryptoX509, "xml.CryptoX509", CryptoX509__Release)
QBX_XML_DEFINE_CLASS(CryptoKey, "xml.CryptoKey", CryptoKey__Release)
QBX_XML_DEFINE_CLASS(KeyStore, "xml.keystore", nullptr)
QBX_XML_DEFINE_CLASS(RandomGenerator, "security.RandomGenerator", releaseRandomGenerator)
QBX_XML_DEFINE_CLASS(Base64, "security.Base64", releaseBase64)
QBX_XML_DEFINE_CLASS(HexBinary, "security.HexBinary", releaseHexBinary)
QBX_XML_DEFINE_CLASS(Digest, "security.Digest", Digest__Release)
QBX_XML_DEFINE_CLASS(PBKDF2, "security.PBKDF2", releasePBKDF2)
QBX_XML_DEFINE_CLASS(BCrypt, "security.BCrypt", releaseBCrypt)
#undef QBX_XML_DEFINE_CLASS

}  // extern "C"

namespace {

// Push of every class: the cell above the top becomes the top and an object
// variable of the class's registered type holding `object`.
MyObject* pushObject(const MyClass* cls, void* object) {
  // Cells above the top are reused with whatever they last held; the stack grows only when there
  // is none.
  MyStackCell* c = mystack_top->above ? mystack_top->above : mystack_grow();
  mystack_top = c;
  c->field = &c->own;
  MyObject* previous = c->obj;
  // The new object is retained before the old one is released, since that release may run a
  // release function that drops further references. When the cell already holds this object, its
  // existing reference serves and the count stays as it is.
  if (previous != object) {
    myobj_retain(object);
    c->obj = static_cast<MyObject*>(object);
    myobj_release(previous);
  }
  // The variable's data is the cell's own object pointer, so the cell must be filled as a whole:
  // pointer, data and type. The type is read from the slot at each push, not cached.
  c->own.data = &c->obj;
  c->own.type = *cls->typeSlot;
  return previous;
}

// Pop of every class: an object of another class, or a value that is no
// object, is the fatal error -1260. The cell keeps its reference.
void popObject(const MyClass* cls, void** out) {
  Field* f = mystack_pop();
  // A cell without a type is treated as T_Unused, which takes the branch for values that are no
  // object.
  uint32_t code = f->type ? f->type->ftType : static_cast<uint32_t>(T_Unused);
  if (code != T_ObjectP) {
    // A BYTE or TEXT locator is no class object, even a NULL one.
    if (code == T_Byte || code == T_Text || !field_is_null(f)) msgError(-1260);
    *out = nullptr;
    // A null value of a type other than BYTE or TEXT arrives here without an error and gives the
    // caller a null object.
    return;
  }
  MyObject* o = fieldToObject(f);
  // A null object variable passes whatever its class, so callers of the pop functions must be
  // ready for null.
  if (o && o->myClass != cls) msgError(-1260);
  *out = o;
}

// The text of one parse, validation or save error: its place, then the message.
std::string errorText(const char* message) {
  std::string text;
  // The place comes from the library's last error, not from the arguments, so this must run while
  // that error is still the latest one.
  const char* file = qbxXmlGetLastErrorFile();
  int line = qbxXmlGetLastErrorLine();
  int col = qbxXmlGetLastErrorCol();
  auto add = [&text](const std::string& p) { text += (text.empty() ? "" : ", ") + p; };
  if (file && *file) add(std::string("FILE '") + file + "'");
  if (line != 0) add("LINE " + std::to_string(line));
  if (col != 0) add("COL " + std::to_string(col));
  // The helper takes a writable pointer, so it works on a copy and the library's message stays
  // untouched.
  std::string buffer = message ? message : "";
  const char* trimmed = NWXUtils_RemoveNewLines(buffer.data());  // null when only newlines
  std::string cleaned = trimmed ? trimmed : "";
  // An empty message still counts as one error: the position alone tells it.
  if (!text.empty()) text += ": " + cleaned;
  else text = cleaned;
  return text;
}

}  // namespace

extern "C" {

// Each pair ties the shared push and pop to one descriptor, so a new class needs a line here as
// well as its definition above and its declarations in the header.
#define QBX_XML_DEFINE_STACK(C, push, pop)                                   \
  MyObject* push(void* object) { return pushObject(&C##__myClass, object); } \
  void pop(void** out) { popObject(&C##__myClass, out); }
QBX_XML_DEFINE_STACK(_DOMDocument, qbx_push_DOMDocumentP, qbx_pop_DOMDocumentP)
QBX_XML_DEFINE_STACK(_DOMNode, qbx_push_DOMNodeP, qbx_pop_DOMNodeP)
QBX_XML_DEFINE_STACK(_DOMNodeList, qbx_push_DOMNodeListP, qbx_pop_DOMNodeListP)
QBX_XML_DEFINE_STACK(XsltTransformer, qbx_pushXsltTransformerP, qbx_popXsltTransformerP)
QBX_XML_DEFINE_STACK(Serializer, qbx_pushSerializerP, qbx_popSerializerP)
QBX_XML_DEFINE_STACK(StaxReader, qbx_pushStaxReaderP, qbx_popStaxReaderP)
QBX_XML_DEFINE_STACK(StaxWriter, qbx_pushStaxWriterP, qbx_popStaxWriterP)
QBX_XML_DEFINE_STACK(Signature, qbx_pushSignatureP, qbx_popSignatureP)
QBX_XML_DEFINE_STACK(Encryption, qbx_pushEncryptionP, qbx_popEncryptionP)
QBX_XML_DEFINE_STACK(CryptoX509, qbx_pushCryptoX509P, qbx_popCryptoX509P)
QBX_XML_DEFINE_STACK(CryptoKey, qbx_pushCryptoKeyP, qbx_popCryptoKeyP)
QBX_XML_DEFINE_STACK(KeyStore, qbx_pushKeyStoreP, qbx_popKeyStoreP)
QBX_XML_DEFINE_STACK(RandomGenerator, qbx_pushRandomGeneratorP, qbx_popRandomGeneratorP)
QBX_XML_DEFINE_STACK(Base64, qbx_pushBase64P, qbx_popBase64P)
QBX_XML_DEFINE_STACK(HexBinary, qbx_pushHexBinaryP, qbx_popHexBinaryP)
QBX_XML_DEFINE_STACK(Digest, qbx_pushDigestP, qbx_popDigestP)
QBX_XML_DEFINE_STACK(PBKDF2, qbx_pushPBKDF2P, qbx_popPBKDF2P)
QBX_XML_DEFINE_STACK(BCrypt, qbx_pushBCryptP, qbx_popBCryptP)
#undef QBX_XML_DEFINE_STACK

// ---- Document accounting.

int mayFreeNode(xmlNodePtr node) { return qbxXmlNodeGetUserData(node, 0) ? 0 : 1; }

// User-data slot 0 is the only way back from a document to its record: the node, list and lookup
// functions all read it. The callback makes the library ask mayFreeNode before it frees a node of
// this document.
static void linkDocument(_DOMDocument* r, xmlDocPtr doc) {
  r->doc = doc;
  qbxXmlDocSetUserData(doc, 0, r);
  qbxXmlDocUserDataCallback(doc, mayFreeNode);
}

// Starts with one holder, the xml.DomDocument object itself. The counters, builder, writer, schema
// and containers are not set here but are later tested against 0 or null, so the record relies on
// cleared memory.
_DOMDocument* _DOMDocument__New(xmlDocPtr doc) {
  auto* r = static_cast<_DOMDocument*>(my_malloc_x(&g_documentPool, sizeof(_DOMDocument)));
  r->header.myClass = &_DOMDocument__myClass;
  r->errors = xmlErrorList_create();
  r->vmHeld = 1;
  linkDocument(r, doc);
  return r;
}

_DOMDocument* _DOMDocument__ForDoc(xmlDocPtr doc) {
  auto* r = static_cast<_DOMDocument*>(qbxXmlDocGetUserData(doc, 0));
  if (!r) return _DOMDocument__New(doc);
  // vmHeld counts the object as one holder, however many variables refer to it, so it is set to 1
  // and not incremented. It is 0 here when the object went while nodes or lists kept the record
  // alive.
  if (r->vmHeld == 0) r->vmHeld = 1;
  return r;
}

// Gives up only the object's own hold; the record and its tree stay while a node or list object
// still counts on them.
void _DOMDocument__Release(void* object) {
  auto* r = static_cast<_DOMDocument*>(object);
  r->vmHeld--;
  freeDocumentIfUnused(r);
}

// Called after each holder's counter goes down, so the last holder to leave frees everything.
// Example: if the document object goes while two node objects live, vmHeld is 0 and nodeCount 2,
// and nothing happens; the release of the second node brings nodeCount to 0 and frees the
// document. The record is gone after that, so callers must not touch it again.
void freeDocumentIfUnused(_DOMDocument* r) {
  if (r->nodeCount != 0 || r->nodeListCount != 0 || r->vmHeld != 0) return;
  qbxXmlDocRelease(r->doc);
  r->doc = nullptr;
  // Builder, writer and schema were given this record as the context of their error handler, so
  // they go before the error list and the record.
  if (r->builder) qbxXmlBuilderRelease(&r->builder);
  if (r->writer) qbxXmlWriterRelease(&r->writer);
  if (r->schema) qbxXmlSchemaRelease(&r->schema);
  // The map holds bare pointers, so its strings are freed one by one before it is deleted.
  if (FeatureTable* t = features(r)) {
    for (auto& e : *t) s_free(&e.second);
    delete t;
  }
  delete static_cast<UriMap*>(r->uriRecoveryMap);
  xmlErrorList_release(r->errors);
  my_free_x(&g_documentPool, r);
}

// The node must not have an object yet, because slot 0 is overwritten; _DOMNode__Get checks that
// first.
_DOMNode* _DOMNode__New(xmlNodePtr node, _DOMDocument* document) {
  auto* o = static_cast<_DOMNode*>(my_malloc_x(&g_nodePool, sizeof(_DOMNode)));
  o->header.myClass = &_DOMNode__myClass;
  o->node = node;
  document->nodeCount++;
  // The slot is an uncounted back pointer. While it is set, mayFreeNode refuses to free the node,
  // and _DOMNode__Release must clear it.
  qbxXmlNodeSetUserData(node, 0, o);
  return o;
}

// One node has at most one object, so two lookups of the same node give the same object. No
// reference is taken here: a caller that keeps the result retains it, as _DOMNodeList__New does.
_DOMNode* _DOMNode__Get(xmlNodePtr node) {
  if (!node) return nullptr;
  if (auto* o = static_cast<_DOMNode*>(qbxXmlNodeGetUserData(node, 0))) return o;
  // The document must already have its record in slot 0, since the new object is counted there.
  return _DOMNode__New(node, static_cast<_DOMDocument*>(qbxXmlDocGetUserData(node->doc, 0)));
}

void _DOMNode__Release(void* object) {
  auto* o = static_cast<_DOMNode*>(object);
  xmlNodePtr node = o->node;
  // The record is fetched first, because the node may be gone a few lines further down.
  auto* r = static_cast<_DOMDocument*>(qbxXmlDocGetUserData(node->doc, 0));
  // Clearing the slot comes before the release: with the object still set, mayFreeNode would
  // answer 0 for this node.
  qbxXmlNodeSetUserData(node, 0, nullptr);
  // A node that is still part of a tree is left to that tree; only a detached one is freed here.
  if (!qbxXmlNodeBelongsToAnotherNode(node)) qbxXmlNodeRelease(node);
  if (r) {
    r->nodeCount--;
    freeDocumentIfUnused(r);
  }
  my_free_x(&g_nodePool, o);
}

// The object takes over `list` and releases it later. The document must already have a record; a
// null or empty list is accepted and gets no owners.
_DOMNodeList* _DOMNodeList__New(QbxXmlNodeList* list, xmlDocPtr doc) {
  auto* o = static_cast<_DOMNodeList*>(my_malloc_x(&g_nodeListPool, sizeof(_DOMNodeList)));
  o->header.myClass = &_DOMNodeList__myClass;
  o->list = list;
  o->doc = doc;
  static_cast<_DOMDocument*>(qbxXmlDocGetUserData(doc, 0))->nodeListCount++;
  int n = list ? qbxXmlNodeListGetCount(list) : 0;
  if (n > 0) {
    o->owners = static_cast<_DOMNode**>(myMalloc(sizeof(_DOMNode*) * static_cast<size_t>(n)));
    for (int i = 0; i < n; i++) {
      _DOMNode* owner = _DOMNode__Get(qbxXmlNodeListGetItem(list, i));
      if (owner) myobj_retain(owner);
      // A null owner is stored too, so that positions match the list; the release loop tests for
      // it.
      o->owners[o->ownerCount++] = owner;
    }
  }
  return o;
}

void _DOMNodeList__Release(void* object) {
  auto* o = static_cast<_DOMNodeList*>(object);
  auto* r = static_cast<_DOMDocument*>(qbxXmlDocGetUserData(o->doc, 0));
  // The list first, while the owners still keep its nodes; the document cannot
  // go while nodeListCount counts this list.
  if (o->list) qbxXmlNodeListRelease(&o->list);
  // Dropping an owner can run _DOMNode__Release, which frees a node the program had detached in
  // the meantime.
  for (int i = 0; i < o->ownerCount; i++)
    if (o->owners[i]) myobj_release(o->owners[i]);
  myFree(o->owners);
  r->nodeListCount--;
  freeDocumentIfUnused(r);
  my_free_x(&g_nodeListPool, o);
}

// ---- Error texts of an operation.

void* xmlErrorList_create(void) { return new ErrorList(); }

// A null list is accepted: clearing it returns at once and deleting null does nothing.
void xmlErrorList_release(void* list) {
  xmlErrorList_clear(list);
  delete errorList(list);
}

// Empties the list but keeps it usable, so one list serves one operation after another. Strings
// handed out by xmlErrorList_at are no longer valid afterwards.
void xmlErrorList_clear(void* list) {
  ErrorList* l = errorList(list);
  if (!l) return;
  for (MyString*& s : l->texts) s_free(&s);
  l->texts.clear();
  l->dropped = 0;
  if (l->summary) s_free(&l->summary);
}

int xmlErrorList_full(void* list) {
  ErrorList* l = errorList(list);
  return l && l->texts.size() >= QBX_XML_ERRORS_KEPT ? 1 : 0;
}

void xmlErrorList_add(void* list, const char* text) {
  ErrorList* l = errorList(list);
  if (!l) return;
  if (xmlErrorList_full(list)) {
    l->dropped++;
    // The summary states the old number, so it is discarded and xmlErrorList_at makes a new one
    // when asked.
    if (l->summary) s_free(&l->summary);
    return;
  }
  MyString* s = nullptr;
  s_ass(&s, mystr_create(text ? text : ""));
  try {
    l->texts.push_back(s);
  } catch (...) {  // no room: counted, never thrown through the C library calling back
    s_free(&s);
    l->dropped++;
  }
}

// The summary counts as one more text. After 250 errors, 100 are kept and 150 dropped, so the
// count is 101 and index 100 gives "150 more errors not kept".
int xmlErrorList_count(void* list) {
  ErrorList* l = errorList(list);
  if (!l) return 0;
  return static_cast<int>(l->texts.size()) + (l->dropped ? 1 : 0);
}

// The string still belongs to the list. A kept text lasts until the list is cleared or released,
// the summary only until the next dropped error.
MyString* xmlErrorList_at(void* list, int index) {
  ErrorList* l = errorList(list);
  if (!l || index < 0 || index >= xmlErrorList_count(list)) return nullptr;
  if (index < static_cast<int>(l->texts.size())) return l->texts[static_cast<size_t>(index)];
  if (!l->summary) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld more errors not kept", l->dropped);
    s_ass(&l->summary, mystr_create(text));
  }
  return l->summary;
}

// ---- Errors of a document.

void collectXmlError(void* document, int level, int /*code*/, const char* message) {
  // Other levels are ignored, so they neither take up room in the list nor raise the error count.
  if (level < 1 || level > 3) return;
  auto* r = static_cast<_DOMDocument*>(document);
  // On a full list the text would be thrown away, so it is not built. The null text is never
  // stored here; the call only raises the count.
  if (xmlErrorList_full(r->errors)) {
    xmlErrorList_add(r->errors, nullptr);
    return;
  }
  // No exception may leave: libxml2 calls back through C frames.
  try {
    xmlErrorList_add(r->errors, errorText(message).c_str());
  } catch (...) {
    xmlErrorList_add(r->errors, "out of memory");
  }
}

void _DOMDocument_clearErrors(_DOMDocument* r) { xmlErrorList_clear(r->errors); }

int _DOMDocument_errorCount(_DOMDocument* r) { return xmlErrorList_count(r->errors); }

MyString* _DOMDocument_error(_DOMDocument* r, int index) { return xmlErrorList_at(r->errors, index); }

// Looks for an exact match and answers null when there is no substitute. The result points into
// the map's own string, so it is valid only while that entry stays unchanged.
const char* recoverSchemaURI(void* document, const char* uri) {
  auto* map = static_cast<UriMap*>(static_cast<_DOMDocument*>(document)->uriRecoveryMap);
  if (!map || !uri) return nullptr;
  // Called back while libxml2 opens a location: no exception may leave.
  try {
    auto it = map->find(uri);
    return it == map->end() ? nullptr : it->second.c_str();
  } catch (...) {
    return nullptr;
  }
}

// A schema holder that has already loaded a schema is replaced, so nothing of it carries over into
// the next validation; one still without a schema is reused. The handlers are set on each call
// because the holder may be new.
QbxXmlSchema* resetDocumentSchema(_DOMDocument* r) {
  if (r->schema && qbxXmlSchemaHasSchema(r->schema)) qbxXmlSchemaRelease(&r->schema);
  if (!r->schema) r->schema = qbxXmlSchemaCreate();
  qbxXmlSchemaSetErrorHandler(r->schema, collectXmlError, r);
  qbxXmlSchemaSetURIRecovery(r->schema, recoverSchemaURI, r);
  return r->schema;
}

// Made on first use and kept until the record is freed. The handlers need setting only once, since
// the record they receive as context keeps its address.
QbxXmlBuilder* createDocumentBuilder(_DOMDocument* r) {
  if (!r->builder) {
    r->builder = qbxXmlBuilderCreate();
    qbxXmlBuilderSetErrorHandler(r->builder, collectXmlError, r);
    qbxXmlBuilderSetURIRecovery(r->builder, recoverSchemaURI, r);
  }
  return r->builder;
}

QbxXmlWriter* createDocumentWriter(_DOMDocument* r) {
  if (!r->writer) {
    r->writer = qbxXmlWriterCreate();
    qbxXmlWriterSetErrorHandler(r->writer, collectXmlError, r);
  }
  return r->writer;
}

// ---- Profile lookups.

static const char* lookup(const char* format, const char* name) {
  if (!name) return nullptr;
  char key[QBX_XML_KEY_BUFFER];
  int n = std::snprintf(key, sizeof key, format, name);
  // snprintf reports the full length without the terminator, so 1,027 characters still fit and
  // 1,028 are refused. A cut key could name a different entry.
  if (n < 0 || n >= static_cast<int>(sizeof key)) return nullptr;  // longer than the buffer: refused
  return webservice::RunnerInterface::GetResource(key);
}

const char* resolveAliasLocation(const char* location) {
  static const char prefix[] = "alias://";
  if (!location || std::strncmp(location, prefix, sizeof prefix - 1) != 0) return location;
  return lookup("ws.%s.url", location + sizeof prefix - 1);
}

const char* getKeyResource(const char* name) { return lookup("xml.%s.key", name); }
const char* getX509Resource(const char* name) { return lookup("xml.%s.x509", name); }

// ---- Pipe and TEXT stream callbacks.

int readPipe(void* stream, char* buffer, int size) {
  // Reading from the descriptor bypasses the stream's buffer, so the same stream must not also be
  // read through stdio.
  int fd = fileno(static_cast<FILE*>(stream));
  ssize_t n;
  do n = read(fd, buffer, static_cast<size_t>(size));
  while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<int>(n);
}

// Writes the whole block to the command's descriptor (libxml2 buffers the
// output itself, and a stream's buffer would drop what a cut write had not
// passed on): a write that a signal cut which does not end the program (the
// terminate function's SIGTERM) goes on with the rest, so a command that
// reads late gets every byte; an error, or an end, fails it.
int writePipe(void* stream, const char* data, int length) {
  if (!stream || !data || length < 0) return -1;
  int fd = fileno(static_cast<FILE*>(stream));
  size_t done = 0, want = static_cast<size_t>(length);
  while (done < want) {
    ssize_t n = write(fd, data + done, want - done);
    if (n < 0) {
      // An interrupted write is repeated only while qbx_signalEnd is not set; once it is, the
      // write fails so that the program can end.
      if (errno == EINTR && !qbx_signalEnd) continue;
      return -1;
    }
    // The pipe may take only part of a block. With 10,000 bytes wanted and 4,096 accepted, the
    // next round writes 5,904 from offset 4,096.
    done += static_cast<size_t>(n);
  }
  return length;
}

// A command killed by a signal has no exit status and counts as failed, just like a pclose error.
int closePipe(void* stream) {
  int status = pclose(static_cast<FILE*>(stream));
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
}

void* _qbxXmlOpenBlobStream(MyLocator* locator) { return new webservice::BlobInterface(locator, false); }

int readBlob(void* blob, char* buffer, int size) {
  return static_cast<webservice::BlobInterface*>(blob)->read(reinterpret_cast<unsigned char*>(buffer),
                                                             static_cast<unsigned>(size));
}

// The const is cast away only because BlobInterface's write takes a non-const pointer.
int writeBlob(void* blob, const char* data, int length) {
  return static_cast<webservice::BlobInterface*>(blob)->write(
      reinterpret_cast<unsigned char*>(const_cast<char*>(data)), static_cast<unsigned>(length));
}

// Answers 1, the same value closePipe gives for success.
int deleteBlobStream(void* blob) {
  delete static_cast<webservice::BlobInterface*>(blob);
  return 1;
}

// Must be followed by restoreInterruptSignals before it is called again: a second call would save
// the ignoring action over the program's own handlers.
void ignoreInterruptSignals(void) {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGINT, &ign, &g_savedInt);
  sigaction(SIGQUIT, &ign, &g_savedQuit);
}

// Valid only after ignoreInterruptSignals, which fills the two saved actions.
void restoreInterruptSignals(void) {
  sigaction(SIGINT, &g_savedInt, nullptr);
  sigaction(SIGQUIT, &g_savedQuit, nullptr);
}

// ---- Start.

int QbxXML_Init(void) {
  // Only the presence of the variable counts: set to "0" or to nothing, it still switches the DOM
  // serializer on.
  if (std::getenv("QBXNWXUSEDOMSERIALIZER")) g_useDomSerializer = 1;
  // The answer is taken once and kept, so _qbxXmlCryptoAvailable does not ask the library again.
  g_cryptoAvailable = qbxXmlSecIsDynamicCryptoLibLoaded();
  return g_cryptoAvailable;
}

int _qbxXmlUseDomSerializer(void) { return g_useDomSerializer; }
int _qbxXmlCryptoAvailable(void) { return g_cryptoAvailable; }

}  // extern "C"
