// xml.DomDocument: the language's handle on one XML document: creation of
// documents and nodes, loads and saves (files, URLs, strings, commands),
// features of the parser and the serializer, validation and XPath queries.
//
// Every method follows the skeleton of the xml classes: the argument count
// checked (an internal error), the arguments popped last first, a null object
// raising -8083, the checks in their fixed order (the first failing one raises
// its code and the method pushes its failure result), the work, STATUS 0, the
// result pushed and the argument cells released.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Encoding.h"
#include "NWXLibClass.h"
#include "QbxXmlBuilder.h"
#include "QbxXmlChar.h"
#include "QbxXmlLib.h"
#include "QbxXmlNode.h"
#include "QbxXmlSchema.h"
#include "QbxXmlTree.h"
#include "QbxXmlWriter.h"
#include "XMLLibrary.h"
#include "XMLMethod.h"
#include "myArray.h"
#include "myConv.h"
#include "myLog.h"
#include "myos.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"

namespace {

using xmlmethod::done;
using xmlmethod::fail;
using xmlmethod::isNull;
using xmlmethod::nullObject;
using xmlmethod::popInt;
using xmlmethod::popString;
using xmlmethod::raise;

// ---- Skeleton helpers.

int failInt(int argc, int code, int value = -1) {
  // For methods with an integer result, here the two validations: the failure value is -1, which
  // no error count can be, so a caller can tell "not validated" from "0 errors".
  raise(code);
  qbx_pushInt(value);
  return done(argc, 1);
}

// Pops the document itself. It is the first argument, so this call has to come after the pops of
// the others. Null makes the methods answer through nullObject.
_DOMDocument* popSelf() {
  void* o = nullptr;
  qbx_pop_DOMDocumentP(&o);
  return static_cast<_DOMDocument*>(o);
}

// Pops a node argument. Null is an ordinary result that the callers report as -15605, since a
// missing argument is not a null object.
_DOMNode* popNode() {
  void* o = nullptr;
  qbx_pop_DOMNodeP(&o);
  return static_cast<_DOMNode*>(o);
}

// A program text converted to UTF-8; `bad` when the conversion failed.
struct XText {
  // The converted copy, owned by this object; null when the program text was absent or when the
  // conversion failed.
  xmlChar* text = nullptr;
  // Tells a failed conversion from an absent text, as text is null in both cases.
  bool bad = false;
  XText() = default;
  // With emptyIsAbsent an empty string gives text null and bad false, just like NULL. Without it
  // the empty string is converted like other texts.
  explicit XText(const MyString* s, bool emptyIsAbsent = false) { set(s ? s->chars : nullptr, emptyIsAbsent); }
  explicit XText(const char* s) { set(s, false); }
  void set(const char* s, bool emptyIsAbsent) {
    if (!s || (emptyIsAbsent && !*s)) return;
    text = qbxXmlCreateXmlString(s);
    bad = text == nullptr;
  }
  ~XText() {
    if (text) qbxXmlReleaseXmlString(text);
  }
  // Copying is ruled out because two objects would then free the same text.
  XText(const XText&) = delete;
  XText& operator=(const XText&) = delete;
  // Lets the object stand where the library wants a text; an absent text is passed as a null
  // pointer. The pointer lives as long as the object.
  operator const xmlChar*() const { return text; }
};

// Pushes a UTF-8 text of the XML library converted to the locale character
// set (NULL for none); a conversion failure raises -15646 after the push.
void pushXmlText(const xmlChar* text) {
  if (!text) {
    qbx_pushNull();
    return;
  }
  char error = 0;
  char* s = qbxXmlCreateStringErr(text, &error);
  if (s) {
    qbx_pushMyStringP(mystr_create(s));
    qbxXmlReleaseString(s);
  } else {
    // NULL is pushed when no text came back, so the caller finds one result on the stack in this
    // case too.
    qbx_pushNull();
  }
  if (error) raise(-15646);
}

// Pushes the language object that _DOMNode__Get gives for the library node. A null node is pushed
// as NULL, so a search without a hit needs no branch in the callers.
void pushNode(xmlNodePtr node) {
  if (node)
    qbx_push_DOMNodeP(_DOMNode__Get(node));
  else
    qbx_pushNull();
}

// The list is pushed together with the document it was taken from.
void pushNodeList(QbxXmlNodeList* list, xmlDocPtr doc) { qbx_push_DOMNodeListP(_DOMNodeList__New(list, doc)); }

// Reads a feature text as a boolean: "TRUE", "true" and "1" are true. NULL, "yes" and other texts
// are false without an error, so a misspelt value switches the feature off.
bool truthValue(const MyString* v) {
  if (isNull(v)) return false;
  return strcasecmp(v->chars, "true") == 0 || std::strcmp(v->chars, "1") == 0;
}

// Compares the library documents and not the language objects. n and n->node are read without a
// test, so the callers check both first.
bool nodeOfOtherDocument(_DOMDocument* d, _DOMNode* n) { return n->node->doc != d->doc; }

// The document that replaces the current one in a load (accounting step 7):
// the old one is detached to a record of its own while wrappers refer to it,
// else released. The XHTML form an XSLT result is written in belongs to
// that result: a loaded document is written by the writer's own rules.
void replaceDocument(_DOMDocument* d, xmlDocPtr fresh) {
  if (d->writer) qbxXmlWriterSetXhtmlDocumentOutput(d->writer, 0);
  xmlDocPtr old = d->doc;
  // With 3 node wrappers and 1 list outstanding, the detached record takes the counts 3 and 1 and
  // d starts again at 0 and 0. Releasing the old document here would leave those wrappers pointing
  // at freed nodes.
  if (d->nodeCount > 0 || d->nodeListCount > 0) {
    _DOMDocument* detached = _DOMDocument__New(old);
    // The record exists for the wrappers alone; it is not held by a variable of the program.
    detached->vmHeld = 0;
    detached->nodeCount = d->nodeCount;
    detached->nodeListCount = d->nodeListCount;
    d->nodeCount = 0;
    d->nodeListCount = 0;
  } else {
    qbxXmlDocRelease(old);
  }
  // After a failed load fresh is null and an empty document takes its place, so d->doc does not
  // keep a pointer to the document given up above.
  d->doc = fresh ? fresh : qbxXmlNewDoc();
  // The back pointer and the callback belong to the library document and not to d, so they are set
  // again for the new one.
  qbxXmlDocSetUserData(d->doc, 0, d);
  qbxXmlDocUserDataCallback(d->doc, mayFreeNode);
}

// Forgets the errors collected on the document and the library's last error, so that what is
// counted or described afterwards stems from the operation now starting. It has to run before the
// work, not after it.
void startOperation(_DOMDocument* d) {
  _DOMDocument_clearErrors(d);
  qbxXmlResetLastError();
}

// A location of load and save: 0 when usable, else the code to report.
int checkLocation(const MyString* url, const char** resolved) {
  *resolved = isNull(url) ? nullptr : resolveAliasLocation(url->chars);
  // NULL, an empty text and an alias that resolves to an empty text all give -15610. A location
  // that is there but malformed gives -15644.
  if (!*resolved || !**resolved) return -15610;
  if (!qbxXmlValidateURL(reinterpret_cast<const xmlChar*>(*resolved))) return -15644;
  return 0;
}

// Saves force CDATA sections, comments and ignorable white space on and put
// the writer's three settings back afterwards.
struct ForcedWriterSettings {
  QbxXmlWriter* w;
  // The writer's settings as they were before, kept for the destructor.
  int noCData, comments, whitespace;
  // The setters return the former value, so one call both forces a setting and saves the old one.
  // The object must live exactly as long as the write, which is why the callers open a block for
  // it.
  explicit ForcedWriterSettings(QbxXmlWriter* writer) : w(writer) {
    noCData = qbxXmlWriterSetNoCDATA(w, 0);
    comments = qbxXmlWriterSetKeepComments(w, 1);
    whitespace = qbxXmlWriterSetKeepIgnorableWhitespace(w, 1);
  }
  ~ForcedWriterSettings() {
    qbxXmlWriterSetNoCDATA(w, noCData);
    qbxXmlWriterSetKeepComments(w, comments);
    qbxXmlWriterSetKeepIgnorableWhitespace(w, whitespace);
  }
};

// A command behind a pipe, with the verdict of its close (exit status 0).
struct Pipe {
  FILE* stream;
  // Set by the first close, so that a second one does nothing.
  int closed = 0;
  // The result of closePipe; stays 0 until the pipe has been closed, so an unclosed pipe counts as
  // failed.
  int ok = 0;
};
int pipeRead(void* p, char* buffer, int size) { return readPipe(static_cast<Pipe*>(p)->stream, buffer, size); }
int pipeWrite(void* p, const char* data, int length) { return writePipe(static_cast<Pipe*>(p)->stream, data, length); }
// May be called twice, once by the library as its close callback and once by the method itself.
// Just the first call closes the stream, and its verdict stays in ok. The return value is 1 in
// either case, so the methods read ok for the outcome.
int pipeClose(void* p) {
  auto* pipe = static_cast<Pipe*>(p);
  if (!pipe->closed) {
    pipe->closed = 1;
    pipe->ok = closePipe(pipe->stream);
  }
  return 1;
}

// Starts the command while interrupt signals are ignored. They are restored before the result is
// returned, so a failed start does not leave them ignored; the callers test for a null stream.
FILE* startCommand(const char* command, const char* mode) {
  ignoreInterruptSignals();
  FILE* f = myos_popen(command, mode);
  restoreInterruptSignals();
  return f;
}

// ---- The feature table.

const char* const kFeatures[] = {
    "schema-uriRecovery", "external-schemaLocation", "external-noNamespaceSchemaLocation",
    "format-pretty-print", "comments", "whitespace-in-element-content", "cdata-sections",
    "expand-entity-references", "validation-type", "load-save-base64-string", "auto-id-attribute",
    "auto-id-qualified-attribute", "enable-html-compliancy"};

// Exact, case-sensitive search. The list and applyFeature must stay in step: a name listed here
// without a branch there would be accepted and stored, yet change nothing.
bool knownFeature(const char* name) {
  for (const char* f : kFeatures)
    if (std::strcmp(f, name) == 0) return true;
  return false;
}

using FeatureTable = std::map<std::string, MyString*>;
using UriMap = std::map<std::string, std::string>;

// Splits at blanks, tabs and line ends; runs of them count as one. Null gives an empty list.
std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  std::string w;
  for (const char* p = text ? text : ""; ; p++) {
    // The terminating zero is handled as a separator, so the last word is stored before the loop
    // ends: "a  b" gives "a" and "b".
    if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\0') {
      if (!w.empty()) out.push_back(w);
      w.clear();
      if (!*p) break;
    } else {
      w += *p;
    }
  }
  return out;
}

bool absolute(const std::string& uri) {
  return qbxXmlValidateAbsoluteURI(reinterpret_cast<const xmlChar*>(uri.c_str()));
}
bool validUrl(const std::string& uri) { return qbxXmlValidateURL(reinterpret_cast<const xmlChar*>(uri.c_str())); }

// 0 when accepted, else the code.
int featureUriRecovery(_DOMDocument* d, const MyString* value) {
  // The old map goes before the new value is looked at, so NULL switches the recovery off by
  // leaving an empty map.
  delete static_cast<UriMap*>(d->uriRecoveryMap);
  auto* map = new UriMap();
  d->uriRecoveryMap = map;
  if (isNull(value)) return 0;
  std::vector<std::string> w = words(value->chars);
  if (w.empty()) return -15623;
  // The words are pairs of absolute URI and replacement URL. With three words, the round with i =
  // 2 passes the URI check and then finds i + 1 = 3 past the end: -15623.
  for (size_t i = 0; i < w.size(); i += 2) {
    if (!absolute(w[i])) return -15617;
    if (i + 1 >= w.size()) return -15623;
    if (!validUrl(w[i + 1])) return -15644;
    // A URI may be mapped once; a second entry for it is refused and does not replace the first.
    if (map->count(w[i])) return -15623;
    (*map)[w[i]] = w[i + 1];
  }
  return 0;
}

// "external-schemaLocation" (withNamespaces) and
// "external-noNamespaceSchemaLocation". failedLocation receives the
// location of a -15642.
int featureSchemas(_DOMDocument* d, const MyString* value, bool withNamespaces, std::string* failedLocation) {
  startOperation(d);
  // The document's schema is reset before the value is read, so a NULL value leaves none loaded
  // and is accepted as the way to drop the schemas.
  QbxXmlSchema* schema = resetDocumentSchema(d);
  if (isNull(value)) return 0;
  std::vector<std::string> w = words(value->chars);
  if (w.empty()) return -15623;
  // With namespaces the words are pairs of namespace and location, otherwise single locations.
  size_t step = withNamespaces ? 2 : 1;
  for (size_t i = 0; i < w.size(); i += step) {
    std::string ns, location;
    if (withNamespaces) {
      ns = w[i];
      if (!absolute(ns)) return -15617;
      if (i + 1 >= w.size()) return -15623;
      location = w[i + 1];
    } else {
      location = w[i];
    }
    if (!validUrl(location)) return -15644;
    XText xns(ns.c_str());
    const xmlChar* target = withNamespaces ? static_cast<const xmlChar*>(xns) : nullptr;
    // The first schema is loaded as the main one and the later ones are added to it. With four
    // words in the namespace form, words 0 and 1 are loaded at i = 0 and words 2 and 3 are added
    // at i = 2.
    int ok = i == 0 ? qbxXmlSchemaLoadSchema(schema, target, location.c_str())
                    : qbxXmlSchemaAddExternalSchema(schema, target, location.c_str());
    if (!ok) {
      *failedLocation = location;
      return -15642;
    }
  }
  // Compiling has to wait until the last schema is in. A failure here concerns the set as a whole
  // and gets its own code, -15643, without a location.
  return qbxXmlSchemaPreCompile(schema) ? 0 : -15643;
}

// Applies an accepted feature name; 0 or the code to report.
int applyFeature(_DOMDocument* d, const char* name, const MyString* value, std::string* detail) {
  // The builder and the writer are used without a test, so both must exist before this call;
  // setFeature creates them.
  QbxXmlBuilder* b = d->builder;
  QbxXmlWriter* w = d->writer;
  // Worked out for every feature, though the ones that take a list or a type name do not use it.
  bool on = truthValue(value);
  if (!std::strcmp(name, "schema-uriRecovery")) return featureUriRecovery(d, value);
  if (!std::strcmp(name, "external-schemaLocation")) return featureSchemas(d, value, true, detail);
  if (!std::strcmp(name, "external-noNamespaceSchemaLocation")) return featureSchemas(d, value, false, detail);
  if (!std::strcmp(name, "format-pretty-print")) {
    qbxXmlWriterSetPrettyPrint(w, on);
  } else if (!std::strcmp(name, "comments")) {
    // Set on both sides: the builder decides what a later load keeps, the writer what a later save
    // puts out.
    qbxXmlBuilderSetKeepComments(b, on);
    qbxXmlWriterSetKeepComments(w, on);
  } else if (!std::strcmp(name, "whitespace-in-element-content")) {
    qbxXmlBuilderSetKeepIgnorableWhitespace(b, on);
    qbxXmlWriterSetKeepIgnorableWhitespace(w, on);
  } else if (!std::strcmp(name, "cdata-sections")) {
    // The feature is worded positively and the library settings negatively, hence the "!on".
    // "true" gives 0 for both, so sections are kept apart and written; "false" drops them on
    // writing and merges them on loading.
    qbxXmlWriterSetNoCDATA(w, !on);
    qbxXmlBuilderSetMergeCDataSection(b, !on);
  } else if (!std::strcmp(name, "expand-entity-references")) {
    // Substitution happens under the builder's refusing external-entity
    // loader: a loaded document cannot pull local files or URLs in.
    qbxXmlBuilderSetExpandEntityRef(b, on);
  } else if (!std::strcmp(name, "validation-type")) {
    // NULL selects schema validation, the same as "Schema" in whatever case. runValidation reads
    // the number: 0 for schema, 1 for DTD.
    if (isNull(value) || strcasecmp(value->chars, "Schema") == 0) {
      d->validationType = 0;
    } else if (strcasecmp(value->chars, "DTD") == 0) {
      d->validationType = 1;
    } else {
      // A refused value is remembered too: until a valid type is set, runValidation answers
      // -15618.
      d->validationType = -1;
      return -15623;
    }
  } else if (!std::strcmp(name, "load-save-base64-string")) {
    // Read by loadFromString and saveToString; the file and pipe methods do not look at it.
    d->base64Mode = on ? 1 : 0;
  } else if (!std::strcmp(name, "auto-id-attribute")) {
    qbxXmlBuilderSetAutoIDAttributes(b, on);
  } else if (!std::strcmp(name, "auto-id-qualified-attribute")) {
    qbxXmlBuilderSetAutoIDQualifiedAttributes(b, on);
  } else if (!std::strcmp(name, "enable-html-compliancy")) {
    // Parser and writer are switched together, so that a document read as HTML is written as HTML.
    // load asks the builder for this setting to choose the MIME type.
    if (on) {
      qbxXmlBuildHtmlParser(b);
      qbxXmlWriterSetHtmlCompliancy(w);
    } else {
      qbxXmlBuildXmlParser(b);
      qbxXmlWriterUnsetHtmlCompliancy(w);
    }
  }
  return 0;
}

// ---- Shared method bodies.

// Validation of the document (element null) or of one element.
int runValidation(_DOMDocument* d, xmlNodePtr element, int* code) {
  // Answers the number of errors collected by this run, so 0 means valid. When validation cannot
  // start, the answer is -1 and code says why; the callers must test code first.
  startOperation(d);
  *code = 0;
  if (d->validationType == 1) {
    // The DTD functions get collectXmlError and d, so each problem they report lands in the
    // document's error list, which is counted afterwards.
    if (element)
      qbxXmlDocDTDValidateOneElement(d->doc, element, collectXmlError, d);
    else
      qbxXmlDocDTDValidate(d->doc, collectXmlError, d);
    return _DOMDocument_errorCount(d);
  }
  if (d->validationType != 0) {
    *code = -15618;
    return -1;
  }
  // A schema record can exist without a schema loaded in it, so both are tested before the record
  // is used.
  if (!d->schema || !qbxXmlSchemaHasSchema(d->schema)) {
    *code = -15619;
    return -1;
  }
  if (element)
    qbxXmlSchemaValidateOneElement(d->schema, element);
  else
    qbxXmlSchemaValidateDoc(d->schema, d->doc);
  return _DOMDocument_errorCount(d);
}

// The top-level node methods' checks: 0 or the code.
int checkTopLevelNode(_DOMDocument* d, _DOMNode* n) {
  // The null tests must stay in front, as nodeOfOtherDocument reads n->node.
  if (!n || !n->node) return -15605;
  if (nodeOfOtherDocument(d, n)) return -15624;
  return 0;
}

// Name checks of the namespace-aware create methods; 0 or the code.
int checkQualified(const MyString* prefix, const MyString* name, const MyString* uri, bool prefixRequired) {
  // Absent arguments are reported first, then failed conversions, then malformed texts in the
  // order URI, name, prefix. So a bad URI with a bad name gives -15617 and not -15614.
  if (prefixRequired && isNull(prefix)) return -15603;
  if (isNull(name)) return -15601;
  if (isNull(uri)) return -15602;
  // These copies end with the function, so the callers convert the same arguments again for the
  // library call.
  XText xuri(uri), xname(name), xprefix(prefix, true);
  if (xuri.bad || xname.bad || xprefix.bad) return -15646;
  if (!qbxXmlValidateAbsoluteURI(xuri)) return -15617;
  if (!qbxXmlValidateNCName(xname)) return -15614;
  // An empty prefix was taken as absent and skips this test.
  if (xprefix.text && !qbxXmlValidateNCName(xprefix)) return -15616;
  return 0;
}

// The text-node family: empty text passed as absent.
int createTextLike(int argc, xmlNodePtr (*make)(xmlDocPtr, const xmlChar*)) {
  // Shared body of createTextNode, createComment and createCDATASection; make is the library
  // constructor. A NULL or empty text reaches it as a null pointer, and the new node is created
  // for this document without being linked into it here.
  QBX_XML_ARGC(argc==2);
  MyString* text = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  XText x(text, true);
  if (x.bad) return fail(argc, true, -15646);
  xmlNodePtr n = make(d->doc, x);
  if (!n) return fail(argc, true, -15600);
  qbx_status = 0;
  pushNode(n);
  return done(argc, 1);
}

// appendDocumentNode and prependDocumentNode.
int addTopLevel(int argc, xmlNodePtr (*add)(xmlDocPtr, xmlNodePtr)) {
  QBX_XML_ARGC(argc==2);
  _DOMNode* n = popNode();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, false);
  if (int code = checkTopLevelNode(d, n)) return fail(argc, false, code);
  // A node that already has a place must be removed from it first. Linking it a second time would
  // leave it in two places of the tree.
  if (qbxXmlNodeIsLinked(n->node)) return fail(argc, false, -15626);
  // A null answer means that the library refused the node at this place; it is reported as -15600.
  if (!add(d->doc, n->node)) return fail(argc, false, -15600);
  qbx_status = 0;
  return done(argc, 0);
}

int insertTopLevel(int argc, xmlNodePtr (*insert)(xmlDocPtr, xmlNodePtr, xmlNodePtr)) {
  QBX_XML_ARGC(argc==3);
  // The reference node is the last argument, so it is popped first.
  _DOMNode* ref = popNode();
  _DOMNode* n = popNode();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, false);
  if (!n || !n->node || !ref || !ref->node) return fail(argc, false, -15605);
  if (nodeOfOtherDocument(d, n) || nodeOfOtherDocument(d, ref)) return fail(argc, false, -15624);
  // Just the new node has to be unlinked; the reference node is expected to have its place
  // already.
  if (qbxXmlNodeIsLinked(n->node)) return fail(argc, false, -15626);
  if (!insert(d->doc, n->node, ref->node)) return fail(argc, false, -15600);
  qbx_status = 0;
  return done(argc, 0);
}

// A document parsed from a source by one of the load methods; null on failure.
using Parse = xmlDocPtr (*)(QbxXmlBuilder*, void*);

// Common end of the load methods. parsed may be null, and failure is then the start of the error
// text.
int finishLoad(int argc, _DOMDocument* d, xmlDocPtr parsed, const char* failure = "Unable to load document") {
  // The replacement happens on failure too: a load that failed leaves an empty document, not the
  // former one.
  replaceDocument(d, parsed);
  if (!parsed) {
    // The parser's first error (file, line, column and message) says what
    // is wrong with the document; the others are left to getErrorDescription.
    std::string detail = failure;
    // The errors are kept on d and not on the library document, so they can still be read after
    // the replacement.
    if (MyString* first = _DOMDocument_error(d, 0); first && first->len) {
      std::string text(first->chars, static_cast<size_t>(first->len));
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      // Trailing blanks and line ends were cut, so an error text "x \n" gives "Unable to load
      // document: x".
      detail += ": " + text;
    }
    // detail must stay alive until fail returns, since a pointer into it is passed.
    return fail(argc, false, -15632, detail.c_str());
  }
  qbx_status = 0;
  return done(argc, 0);
}

// Writes the document to a string in the locale character set; null on failure.
const xmlChar* writeToText(_DOMDocument* d) {
  // Uses the writer as the features have set it, without ForcedWriterSettings, so a string can
  // lack comments that a saved file has. The caller does not free the text it gets.
  QbxXmlWriter* w = createDocumentWriter(d);
  return qbxXmlWriterWriteNode(w, reinterpret_cast<xmlNodePtr>(d->doc), qbxXmlGetLocaleCodePage());
}

}  // namespace

extern "C" {

// ---- Class methods.

QBX_API int _DOMDocument_C_Create(int argc) {
  QBX_XML_ARGC(argc==0);
  xmlDocPtr doc = qbxXmlNewDoc();
  if (!doc) return fail(argc, true, -15600);
  qbx_status = 0;
  qbx_push_DOMDocumentP(_DOMDocument__New(doc));
  // There are no argument cells to release, so the result count is returned directly.
  return 1;
}

QBX_API int _DOMDocument_C_CreateDocument(int argc) {
  QBX_XML_ARGC(argc==1);
  MyString* name = popString();
  if (isNull(name)) return fail(argc, true, -15601);
  XText x(name);
  if (x.bad) return fail(argc, true, -15646);
  if (!qbxXmlValidateNCName(x)) return fail(argc, true, -15614);
  xmlDocPtr doc = qbxXmlNewDoc();
  xmlNodePtr root = doc ? qbxXmlNewDocElement(doc, x) : nullptr;
  if (!root || !qbxXmlDocAppendNode(doc, root)) {
    // A root that was not appended is not part of the document, so it is released on its own.
    if (root) qbxXmlNodeRelease(root);
    qbxXmlDocRelease(doc);
    return fail(argc, true, -15600);
  }
  qbx_status = 0;
  qbx_push_DOMDocumentP(_DOMDocument__New(doc));
  return done(argc, 1);
}

QBX_API int _DOMDocument_C_CreateDocumentNS(int argc) {
  QBX_XML_ARGC(argc==3);
  MyString* uri = popString();
  MyString* name = popString();
  MyString* prefix = popString();
  // The prefix is optional here, so false is passed; an element without a prefix can take its
  // namespace as the default one.
  if (int code = checkQualified(prefix, name, uri, false)) return fail(argc, true, code);
  XText xuri(uri), xname(name), xprefix(prefix, true);
  // One library call makes the document together with its root element, so no separate append is
  // needed.
  xmlDocPtr doc = qbxXmlNewDocNS(xprefix, xuri, xname);
  if (!doc) return fail(argc, true, -15600);
  qbx_status = 0;
  qbx_push_DOMDocumentP(_DOMDocument__New(doc));
  return done(argc, 1);
}

// ---- Validation and features.

QBX_API int _DOMDocument_X_validate(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  int code;
  int result = runValidation(d, nullptr, &code);
  // Finding errors in the document is no failure of the method: STATUS is then 0 and the count is
  // the result. code is set just when no validation took place.
  if (code) return failInt(argc, code);
  qbx_status = 0;
  qbx_pushInt(result);
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_validateOneElement(int argc) {
  QBX_XML_ARGC(argc==2);
  _DOMNode* n = popNode();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  // These failures answer -1 through failInt, like the ones of runValidation, because the result
  // is an integer.
  if (!n || !n->node) return failInt(argc, -15605);
  if (nodeOfOtherDocument(d, n)) return failInt(argc, -15624);
  int code;
  int result = runValidation(d, n->node, &code);
  if (code) return failInt(argc, code);
  qbx_status = 0;
  qbx_pushInt(result);
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_setFeature(int argc) {
  QBX_XML_ARGC(argc==3);
  MyString* value = popString();
  MyString* name = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, false);
  if (!d->features) d->features = new FeatureTable();
  if (isNull(name)) return fail(argc, false, -15621);
  // Both are created before the name is checked and before applyFeature, which uses them without a
  // test.
  createDocumentBuilder(d);
  createDocumentWriter(d);
  if (!knownFeature(name->chars)) return fail(argc, false, -15622);
  std::string detail;
  if (int code = applyFeature(d, name->chars, value, &detail))
    return fail(argc, false, code, detail.empty() ? nullptr : detail.c_str());
  qbx_status = 0;
  // Stored after the feature was accepted, so getFeature goes on answering the last accepted text
  // when a value is refused. A new entry of the map starts as a null pointer, which s_ass then
  // fills.
  s_ass(&(*static_cast<FeatureTable*>(d->features))[name->chars], value);
  return done(argc, 0);
}

QBX_API int _DOMDocument_X_getFeature(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* name = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  if (isNull(name)) return fail(argc, true, -15621);
  if (!knownFeature(name->chars)) return fail(argc, true, -15622);
  qbx_status = 0;
  // Stays null for a feature that was not set through setFeature; the answer is then NULL and not
  // the library's default.
  MyString* value = nullptr;
  if (auto* t = static_cast<FeatureTable*>(d->features)) {
    auto it = t->find(name->chars);
    if (it != t->end()) value = it->second;
  }
  if (value)
    qbx_pushMyStringP(value);
  else
    qbx_pushNull();
  return done(argc, 1);
}

// ---- Document properties.

QBX_API int _DOMDocument_X_getXmlVersion(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  qbx_status = 0;
  // pushXmlText may raise -15646, so STATUS has to be cleared before it and not after.
  pushXmlText(qbxXmlDocGetVersion(d->doc));
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_getXmlEncoding(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  qbx_status = 0;
  pushXmlText(qbxXmlDocGetEncoding(d->doc));
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_setXmlEncoding(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* encoding = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, false);
  // NULL removes the encoding from the document. Otherwise the name is set once the library has
  // confirmed that it supports it; both refusals give -15634.
  if (isNull(encoding)) {
    qbxXmlDocSetEncoding(d->doc, nullptr);
  } else if (!qbxXmlSupportEncoding(encoding->chars) ||
             !qbxXmlDocSetEncoding(d->doc, reinterpret_cast<const xmlChar*>(encoding->chars))) {
    return fail(argc, false, -15634);
  }
  qbx_status = 0;
  return done(argc, 0);
}

QBX_API int _DOMDocument_X_isXmlStandalone(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  qbx_status = 0;
  qbx_pushInt(qbxXmlDocGetStandalone(d->doc));
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_setXmlStandalone(int argc) {
  QBX_XML_ARGC(argc==2);
  int value = popInt();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, false);
  qbxXmlDocSetStandalone(d->doc, value);
  qbx_status = 0;
  return done(argc, 0);
}

QBX_API int _DOMDocument_X_declareNamespace(int argc) {
  QBX_XML_ARGC(argc==4);
  MyString* uri = popString();
  MyString* prefix = popString();
  _DOMNode* n = popNode();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, false);
  if (!n || !n->node) return fail(argc, false, -15605);
  // A prefix needs a URI. When both are NULL the call goes on with an empty URI and no prefix,
  // which in XML namespaces takes the default namespace away.
  if (isNull(uri) && !isNull(prefix)) return fail(argc, false, -15602);
  XText xuri(uri, true), xprefix(prefix, true);
  if (xuri.bad || xprefix.bad) return fail(argc, false, -15646);
  if (xuri.text && !qbxXmlValidateAbsoluteURI(xuri)) return fail(argc, false, -15617);
  if (nodeOfOtherDocument(d, n)) return fail(argc, false, -15624);
  if (xprefix.text && !qbxXmlValidateNCName(xprefix)) return fail(argc, false, -15616);
  // The library gets an empty text instead of a null pointer for an absent URI.
  const xmlChar* value = xuri.text ? xuri.text : reinterpret_cast<const xmlChar*>("");
  if (!qbxXmlDocDeclareNamespace(d->doc, n->node, xprefix, value)) return fail(argc, false, -15600);
  qbx_status = 0;
  return done(argc, 0);
}

// ---- Node creation.

QBX_API int _DOMDocument_X_createDocumentFragment(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  xmlNodePtr n = qbxXmlNewDocFragment(d->doc);
  if (!n) return fail(argc, true, -15600);
  qbx_status = 0;
  pushNode(n);
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_createDocumentType(int argc) {
  QBX_XML_ARGC(argc==5);
  MyString* subset = popString();
  MyString* systemId = popString();
  MyString* publicId = popString();
  MyString* name = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  if (isNull(name)) return fail(argc, true, -15601);
  // In a document type declaration a public identifier must be followed by a system one, so a
  // public identifier alone is refused.
  if (!isNull(publicId) && isNull(systemId)) return fail(argc, true, -15635);
  XText xname(name), xpublic(publicId, true), xsystem(systemId, true), xsubset(subset, true);
  if (xname.bad) return fail(argc, true, -15600);  // the library requires a name
  xmlNodePtr n = qbxXmlNewDocDocumentType(d->doc, xname, xpublic, xsystem, xsubset);
  if (!n) return fail(argc, true, -15600);
  qbx_status = 0;
  pushNode(n);
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_createNode(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* text = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  if (isNull(text)) return fail(argc, true, -15601);
  QbxXmlBuilder* b = createDocumentBuilder(d);
  // Fixed settings for the fragment; parse errors are not collected.
  int comments = qbxXmlBuilderSetKeepComments(b, 1);
  // As above, the setters return the former values, which are put back after the parse. A setting
  // added here needs its partner below.
  int whitespace = qbxXmlBuilderSetKeepIgnorableWhitespace(b, 1);
  int expand = qbxXmlBuilderSetExpandEntityRef(b, 0);
  int noCData = qbxXmlBuilderSetNoCDATA(b, 0);
  int merge = qbxXmlBuilderSetMergeCDataSection(b, 0);
  // Without a handler the errors of this parse are dropped, and the list that getErrorDescription
  // reads stays that of the last operation.
  qbxXmlBuilderSetErrorHandler(b, nullptr, nullptr);
  xmlNodePtr n = qbxXmlBuilderParseNode(b, d->doc, text->chars);
  qbxXmlBuilderSetKeepComments(b, comments);
  qbxXmlBuilderSetKeepIgnorableWhitespace(b, whitespace);
  qbxXmlBuilderSetExpandEntityRef(b, expand);
  qbxXmlBuilderSetNoCDATA(b, noCData);
  qbxXmlBuilderSetMergeCDataSection(b, merge);
  qbxXmlBuilderSetErrorHandler(b, collectXmlError, d);
  // Tested after the settings and the handler are back, so a fragment that cannot be parsed does
  // not leave the builder changed.
  if (!n) return fail(argc, true, -15600);
  qbx_status = 0;
  pushNode(n);
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_createElement(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* name = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  if (isNull(name)) return fail(argc, true, -15601);
  XText x(name);
  if (x.bad) return fail(argc, true, -15646);
  // An NCName has no colon, so "p:item" gives -15614; a prefixed element needs createElementNS.
  if (!qbxXmlValidateNCName(x)) return fail(argc, true, -15614);
  xmlNodePtr n = qbxXmlNewDocElement(d->doc, x);
  if (!n) return fail(argc, true, -15600);
  qbx_status = 0;
  pushNode(n);
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_createElementNS(int argc) {
  QBX_XML_ARGC(argc==4);
  MyString* uri = popString();
  MyString* name = popString();
  MyString* prefix = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  // Both the absent and the malformed arguments are sorted out here, so the conversions below
  // repeat ones that have already succeeded.
  if (int code = checkQualified(prefix, name, uri, false)) return fail(argc, true, code);
  XText xuri(uri), xname(name), xprefix(prefix, true);
  xmlNodePtr n = qbxXmlNewDocElementNS(d->doc, xprefix, xuri, xname);
  if (!n) return fail(argc, true, -15600);
  qbx_status = 0;
  pushNode(n);
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_createAttribute(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* name = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  if (isNull(name)) return fail(argc, true, -15601);
  XText x(name);
  if (x.bad) return fail(argc, true, -15646);
  if (!qbxXmlValidateNCName(x)) return fail(argc, true, -15614);
  xmlAttrPtr a = qbxXmlNewDocAttribute(d->doc, x);
  if (!a) return fail(argc, true, -15600);
  qbx_status = 0;
  // In libxml2 an attribute starts with the same fields as a node, which is what lets the node
  // wrapper take it through this cast.
  pushNode(reinterpret_cast<xmlNodePtr>(a));
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_createAttributeNS(int argc) {
  QBX_XML_ARGC(argc==4);
  MyString* uri = popString();
  MyString* name = popString();
  MyString* prefix = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  // The prefix is required here, unlike for elements: an attribute without a prefix is in no
  // namespace, so its URI could not be expressed.
  if (int code = checkQualified(prefix, name, uri, true)) return fail(argc, true, code);
  XText xuri(uri), xname(name), xprefix(prefix);
  xmlAttrPtr a = qbxXmlNewDocAttributeNS(d->doc, xprefix, xuri, xname);
  if (!a) return fail(argc, true, -15600);
  qbx_status = 0;
  pushNode(reinterpret_cast<xmlNodePtr>(a));
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_createTextNode(int argc) { return createTextLike(argc, qbxXmlNewDocText); }
QBX_API int _DOMDocument_X_createComment(int argc) { return createTextLike(argc, qbxXmlNewDocComment); }
QBX_API int _DOMDocument_X_createCDATASection(int argc) { return createTextLike(argc, qbxXmlNewDocCData); }

QBX_API int _DOMDocument_X_createEntityReference(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* name = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  if (isNull(name)) return fail(argc, true, -15608);
  XText x(name);
  if (x.bad) return fail(argc, true, -15600);  // the library requires a name
  // A malformed entity name has its own code, -15615, where elements and attributes give -15614.
  if (!qbxXmlValidateNCName(x)) return fail(argc, true, -15615);
  xmlNodePtr n = qbxXmlNewDocEntityRef(d->doc, x);
  if (!n) return fail(argc, true, -15600);
  qbx_status = 0;
  pushNode(n);
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_createProcessingInstruction(int argc) {
  QBX_XML_ARGC(argc==3);
  MyString* data = popString();
  MyString* target = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  if (isNull(target)) return fail(argc, true, -15607);
  XText xtarget(target), xdata(data, true);
  if (xtarget.bad || xdata.bad) return fail(argc, true, -15646);
  // A target may contain a colon, so the wider name check is used. "xml" is reserved by XML in
  // whatever case: "XML" is refused, while "xml-stylesheet" passes because the whole target is
  // compared.
  if (!qbxXmlValidateName(xtarget) || strcasecmp(target->chars, "xml") == 0) return fail(argc, true, -15614);
  xmlNodePtr n = qbxXmlNewDocPI(d->doc, xtarget, xdata);
  if (!n) return fail(argc, true, -15600);
  qbx_status = 0;
  pushNode(n);
  return done(argc, 1);
}

// ---- Document nodes.

QBX_API int _DOMDocument_X_getDocumentElement(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  qbx_status = 0;
  // An empty document has no root element; the answer is then NULL with STATUS 0.
  pushNode(qbxXmlDocGetRootElement(d->doc));
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_importNode(int argc) {
  QBX_XML_ARGC(argc==3);
  int deep = popInt();
  _DOMNode* n = popNode();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  if (!n || !n->node) return fail(argc, true, -15605);
  // The test is the reverse of the one in the other methods: the node must come from another
  // document, and one of this document gives -15624.
  if (n->node->doc == d->doc) return fail(argc, true, -15624);
  // The copy belongs to this document and is what the caller gets. Any value of deep other than 0
  // asks for the content as well.
  xmlNodePtr copy = qbxXmlDocImportNode(d->doc, n->node, deep != 0);
  if (!copy) return fail(argc, true, -15600);
  qbx_status = 0;
  pushNode(copy);
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_clone(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  xmlDocPtr copy = qbxXmlDocClone(d->doc);
  if (!copy) return fail(argc, true, -15600);
  qbx_status = 0;
  // The new object receives the copied library document and nothing else of d, so features, schema
  // and collected errors are not handed over.
  qbx_push_DOMDocumentP(_DOMDocument__New(copy));
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_appendDocumentNode(int argc) { return addTopLevel(argc, qbxXmlDocAppendNode); }
QBX_API int _DOMDocument_X_prependDocumentNode(int argc) { return addTopLevel(argc, qbxXmlDocPrependNode); }
QBX_API int _DOMDocument_X_insertBeforeDocumentNode(int argc) {
  return insertTopLevel(argc, qbxXmlDocInsertBeforeNode);
}
QBX_API int _DOMDocument_X_insertAfterDocumentNode(int argc) { return insertTopLevel(argc, qbxXmlDocInsertAfterNode); }

QBX_API int _DOMDocument_X_removeDocumentNode(int argc) {
  QBX_XML_ARGC(argc==2);
  _DOMNode* n = popNode();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, false);
  if (int code = checkTopLevelNode(d, n)) return fail(argc, false, code);
  // The parent must be the document itself, so a node deeper in the tree is refused here with
  // -15600 although it belongs to the document.
  if (n->node->parent != reinterpret_cast<xmlNodePtr>(d->doc) || !qbxXmlDocRemoveNode(d->doc, n->node))
    return fail(argc, false, -15600);
  qbx_status = 0;
  return done(argc, 0);
}

QBX_API int _DOMDocument_X_getFirstDocumentNode(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  qbx_status = 0;
  pushNode(qbxXmlDocGetFirstNode(d->doc));
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_getLastDocumentNode(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  qbx_status = 0;
  pushNode(qbxXmlDocGetLastNode(d->doc));
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_getDocumentNodesCount(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  qbx_status = 0;
  qbx_pushInt(qbxXmlNodeGetChildCount(qbxXmlDocGetDocumentNode(d->doc)));
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_getDocumentNodeItem(int argc) {
  QBX_XML_ARGC(argc==2);
  int index = popInt();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  xmlNodePtr top = qbxXmlDocGetDocumentNode(d->doc);
  // Positions count from 1 in the language and from 0 in the library. With three top-level nodes 1
  // to 3 are valid and 3 reads child 2; 0 and 4 give -15628.
  if (index < 1 || index > qbxXmlNodeGetChildCount(top)) return fail(argc, true, -15628);
  qbx_status = 0;
  pushNode(qbxXmlNodeGetChildItem(top, index - 1));
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_normalize(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, false);
  // The normalization is done by the writer, so one is created if need be before the work starts.
  QbxXmlWriter* w = createDocumentWriter(d);
  startOperation(d);
  if (!qbxXmlWriterNormalize(w, d->doc)) return fail(argc, false, -15633, "Unable to normalize document");
  qbx_status = 0;
  return done(argc, 0);
}

// ---- Loading.

QBX_API int _DOMDocument_X_load(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* url = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, false);
  const char* location;
  // An unusable location returns before anything is touched, so the current document and its
  // errors stay as they were.
  if (int code = checkLocation(url, &location)) return fail(argc, false, code);
  std::string where = location;  // the profile's text may move while parsing
  startOperation(d);
  QbxXmlBuilder* b = createDocumentBuilder(d);
  bool html = qbxXmlGetHtmlCompliance(b) != 0;
  // The requested MIME type is a setting of the network layer and not of this document, so it is
  // put back to null right after the parse.
  if (html) webservice::NWXLib::XmlNetworkURIChangeMimeType("text/html");
  int network = _qbxXmlLibAllowNetwork(1);  // the program named this location itself
  xmlDocPtr parsed = qbxXmlBuilderParseFromFile(b, where.c_str(), nullptr);
  // Puts the former permission back, whatever it was, before the result is looked at. finishLoad
  // can return with an error, and the permission must not stay open then.
  _qbxXmlLibAllowNetwork(network);
  if (html) webservice::NWXLib::XmlNetworkURIChangeMimeType(nullptr);
  return finishLoad(argc, d, parsed);
}

QBX_API int _DOMDocument_X_loadFromString(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* text = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, false);
  if (isNull(text)) return fail(argc, false, -15604);
  startOperation(d);
  QbxXmlBuilder* b = createDocumentBuilder(d);
  // Declared outside the Base64 branch because source points into it until the parse is over.
  std::string decoded;
  const char* source = text->chars;
  if (d->base64Mode) {
    decoded.resize(static_cast<size_t>(Base64DecodedSize(text->len)) + 1);
    int n = Base64Decode(reinterpret_cast<unsigned char*>(&decoded[0]), text->chars, text->len);
    // Invalid Base64 counts as a failed load: finishLoad gets no document, so the current one is
    // replaced by an empty one.
    if (n < 0) return finishLoad(argc, d, nullptr, "Invalid Base64 string");
    // The buffer was sized for the largest result plus one byte; cutting it to n makes c_str end
    // right after the decoded text.
    decoded.resize(static_cast<size_t>(n));
    source = decoded.c_str();
  }
  return finishLoad(argc, d, qbxXmlBuilderParseFromString(b, source, qbxXmlGetLocaleCodePage()));
}

// The command is the program's own text and runs through the shell, as every
// pipe of the runtime does: it must not be built from outside input.
QBX_API int _DOMDocument_X_loadFromPipe(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* command = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, false);
  if (isNull(command)) return fail(argc, false, -15601);
  Pipe pipe{startCommand(command->chars, "r")};
  // A command that cannot be started leaves the current document in place, as finishLoad is not
  // reached.
  if (!pipe.stream) return fail(argc, false, -15632, "Unable to open pipe");
  startOperation(d);
  QbxXmlBuilder* b = createDocumentBuilder(d);
  xmlDocPtr parsed = qbxXmlBuilderParseFromStream(b, &pipe, qbxXmlGetLocaleCodePage(), pipeRead, pipeClose);
  // Makes sure that the exit status has been collected before ok is read; it does nothing when the
  // library has closed the pipe already.
  pipeClose(&pipe);
  if (parsed && !pipe.ok) {
    // A command that failed gave no trustworthy document, even a well-formed one.
    qbxXmlDocRelease(parsed);
    parsed = nullptr;
  }
  return finishLoad(argc, d, parsed);
}

// ---- Saving.

QBX_API int _DOMDocument_X_save(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* url = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, false);
  const char* location;
  if (int code = checkLocation(url, &location)) return fail(argc, false, code);
  // A copy, because the resolved text is not owned here and the write may be repeated with it.
  std::string where = location;
  QbxXmlWriter* w = createDocumentWriter(d);
  int result;
  {
    // The block ends the forced settings as soon as the write is over, before the result is
    // examined.
    ForcedWriterSettings forced(w);
    int network = _qbxXmlLibAllowNetwork(1);
    do {
      // Inside the loop, so that the errors of a refused first attempt do not remain after a
      // successful second one.
      startOperation(d);
      result = qbxXmlWriterWriteToURL(w, d->doc, where.c_str(), nullptr);
    } while (result == -2);  // the destination asked for credentials: again, with them
    _qbxXmlLibAllowNetwork(network);
  }
  // 1 is the library's success; other values, including the ones below 0, are failures.
  if (result != 1) return fail(argc, false, -15633, "Unable to save document");
  qbx_status = 0;
  return done(argc, 0);
}

QBX_API int _DOMDocument_X_saveToString(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  startOperation(d);
  const xmlChar* text = writeToText(d);
  if (!text) return fail(argc, true, -15633, "Unable to save document");
  const char* chars = reinterpret_cast<const char*>(text);
  qbx_status = 0;
  if (d->base64Mode) {
    int n = static_cast<int>(std::strlen(chars));
    // Room for the encoded text and one byte more. For n = 3, "abc" becomes the four characters
    // "YWJj"; m is the length taken into the result, so the spare byte is left out.
    std::string encoded(static_cast<size_t>(Base64EncodedSize(n)) + 1, '\0');
    int m = Base64Encode(&encoded[0], reinterpret_cast<const unsigned char*>(chars), n);
    qbx_pushMyStringP(mystr_createN(encoded.data(), m));
  } else {
    qbx_pushMyStringP(mystr_create(chars));
  }
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_saveToPipe(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* command = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, false);
  if (isNull(command)) return fail(argc, false, -15601);
  QbxXmlWriter* w = createDocumentWriter(d);
  Pipe pipe{startCommand(command->chars, "w")};
  if (!pipe.stream) return fail(argc, false, -15633, "Unable to open pipe");
  startOperation(d);
  int result;
  {
    ForcedWriterSettings forced(w);
    // The result covers the writing alone. Whether the command accepted the data is known after
    // the pipe has been closed, so both are tested below.
    result = qbxXmlWriterWriteToStream(w, d->doc, &pipe, nullptr, pipeWrite, pipeClose);
  }
  pipeClose(&pipe);
  if (result != 1 || !pipe.ok) return fail(argc, false, -15633, "Unable to save document");
  qbx_status = 0;
  return done(argc, 0);
}

// ---- Errors.

QBX_API int _DOMDocument_X_getErrorDescription(int argc) {
  QBX_XML_ARGC(argc==2);
  int index = popInt();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  // The language counts errors from 1 and the list from 0, so 1 reads entry 0. An index without an
  // entry comes back as null and gives -15628.
  MyString* text = _DOMDocument_error(d, index - 1);
  if (!text) return fail(argc, true, -15628);
  qbx_status = 0;
  qbx_pushMyStringP(text);
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_getErrorsCount(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  qbx_status = 0;
  // Reads the list without starting an operation, so asking for the count does not clear it.
  qbx_pushInt(_DOMDocument_errorCount(d));
  return done(argc, 1);
}

// ---- Searches.

QBX_API int _DOMDocument_X_getElementById(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* id = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  if (isNull(id)) return fail(argc, true, -15601);
  XText x(id);
  if (x.bad) return fail(argc, true, -15646);
  qbx_status = 0;
  // An identifier that is not found gives NULL with STATUS 0.
  pushNode(qbxXmlDocGetElementById(d->doc, x));
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_getElementsByTagName(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* name = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  if (isNull(name)) return fail(argc, true, -15601);
  XText x(name);
  if (x.bad) return fail(argc, true, -15646);
  // "*" is let through by itself because it is not a valid name and would fail the check.
  if (std::strcmp(name->chars, "*") != 0 && !qbxXmlValidateNCName(x)) return fail(argc, true, -15614);
  qbx_status = 0;
  pushNodeList(qbxXmlDocGetElementsByTagName(d->doc, x), d->doc);
  return done(argc, 1);
}

QBX_API int _DOMDocument_X_getElementsByTagNameNS(int argc) {
  QBX_XML_ARGC(argc==3);
  MyString* uri = popString();
  MyString* name = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  if (isNull(name)) return fail(argc, true, -15601);
  if (isNull(uri)) return fail(argc, true, -15602);
  XText xname(name), xuri(uri);
  if (xname.bad || xuri.bad) return fail(argc, true, -15646);
  // As without a namespace, "*" is exempt from the name check; the URI gets no such check here.
  if (std::strcmp(name->chars, "*") != 0 && !qbxXmlValidateNCName(xname)) return fail(argc, true, -15614);
  qbx_status = 0;
  pushNodeList(qbxXmlDocGetElementsByTagNameNS(d->doc, xuri, xname), d->doc);
  return done(argc, 1);
}

// selectByXPath(expression, namespace arguments...): no argument -15639, an
// odd count above one -15638, one argument that is not NULL or a pair member
// that is not a non-NULL character string -15641.
QBX_API int _DOMDocument_X_selectByXPath(int argc) {
  QBX_XML_ARGC(argc>=2);
  // The document and the expression are fixed; what remains are the namespace arguments, so argc 4
  // leaves one pair of prefix and URI.
  int extra = argc - 2;
  fieldlist list;
  // The namespace arguments lie on top of the stack, so they are taken off before the expression
  // and the document can be popped.
  fieldlist_init(&list, extra);
  MyString* expression = popString();
  _DOMDocument* d = popSelf();
  if (!d) return nullObject(argc, true);
  if (isNull(expression)) return fail(argc, true, -15609);
  if (extra == 0) return fail(argc, true, -15639);
  // One argument alone passes here, as the loop below accepts it if it is NULL; three give -15638.
  if (extra > 1 && extra % 2 == 1) return fail(argc, true, -15638);
  std::vector<std::string> texts;
  for (Field* f; (f = fieldlist_next(&list)) != nullptr;) {
    if (extra == 1) {
      if (!field_is_null(f)) return fail(argc, true, -15641);
      continue;
    }
    // A field without a type becomes T_Unused, which is not a character type and is refused.
    uint32_t code = f->type ? f->type->ftType : static_cast<uint32_t>(T_Unused);
    bool character = code == T_String || code == T_Char || code == T_Varchar || code == T_sChar;
    if (!character || field_is_null(f)) return fail(argc, true, -15641);
    std::string t = field_to_string(f)->chars;
    // Fixed-length CHAR values are padded with blanks that are not part of the prefix or URI: "p
    // " becomes "p". For a text of blanks alone the search finds nothing, npos + 1 wraps to 0 and
    // the text becomes empty.
    if (code == T_Char || code == T_sChar) t.erase(t.find_last_not_of(' ') + 1);
    texts.push_back(t);
  }
  std::vector<xmlChar*> converted;
  for (const std::string& t : texts) {
    xmlChar* x = qbxXmlCreateXmlString(t.c_str());
    if (!x) {
      // The vector holds plain pointers, so the texts converted so far have to be released by hand
      // before leaving.
      for (xmlChar* c : converted) qbxXmlReleaseXmlString(c);
      return fail(argc, true, -15646);
    }
    converted.push_back(x);
  }
  XText xexpr(expression);
  // The resolver points into converted and counts pairs: four texts make two. The vector must not
  // change or be released until the query has returned.
  QbxXmlXpathNSResolver resolver{const_cast<const xmlChar**>(converted.data()),
                                 static_cast<int32_t>(converted.size() / 2)};
  int code = 0;
  QbxXmlNodeList* result = xexpr.bad ? nullptr
                                     : qbxXmlDocSelectByXPath(d->doc, nullptr, xexpr,
                                                              converted.empty() ? nullptr : &resolver, &code);
  // Released before the outcome is examined, so that none of the returns below has to do it.
  for (xmlChar* c : converted) qbxXmlReleaseXmlString(c);
  if (xexpr.bad) return fail(argc, true, -15646);
  // The library's result codes mapped to the language's: 1 gives -15636, 2 and 3 share -15637, and
  // other values except 0 give -15640.
  switch (code) {
    case 0: break;
    case 1: return fail(argc, true, -15636);
    case 2: case 3: return fail(argc, true, -15637);
    default: return fail(argc, true, -15640);
  }
  qbx_status = 0;
  // A query that succeeded without a list gives NULL with STATUS 0, not an error.
  if (result)
    pushNodeList(result, d->doc);
  else
    qbx_pushNull();
  return done(argc, 1);
}

}  // extern "C"
