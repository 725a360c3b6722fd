// Tree SOAP engine (webservice::WSSOAPDomEngine): reads the request as a
// document, runs the input handler, decodes headers and message with the
// DOM codecs, calls the 4GL function, builds the response or fault as a
// document and sends it through the output handler; and the SOAP 1.1 and
// 1.2 leaves (header attributes, operation lookup).
//
// Design. Every failure prepares one fault message and returns its code;
// the single sending step writes the prepared fault (500, reason "OK"), else
// the response (200), else 202 for a one-way operation. The codecs throw
// pointers to exceptions; each is caught where it arises and becomes a
// prepared server fault. Untrusted input: a body with a document type
// declaration is refused as the client's fault before the input handler or
// the codecs see it, and before its internal subset is parsed. Any
// exception leaving the road runs fini first, so a failure never leaves the
// operation's variables or the documents behind.
// For a service whose state travels in WS-Addressing reference parameters,
// the serializer writes the endpoint references of the answer with those
// parameters sealed (webservice/WSSessionReference.h).
#include "soap/WSSOAPDomEngine.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlTree.h"
#include "TypeInterface.h"
#include "XMLDeserializer.h"
#include "XMLExceptions.h"
#include "XMLImplementation.h"
#include "XMLSerializer.h"
#include "android_log.h"
#include "myStack.h"
#include "webservice/WSEngine.h"
#include "webservice/WSException.h"
#include "webservice/WSParts.h"
#include "webservice/WSRepository.h"
#include "webservice/WSService.h"
#include "webservice/WSSessionReference.h"
#include "webservice/WSSoapOperation.h"

namespace webservice {

namespace {

// These targets make a header block ours without any configured node URI. They are compared as
// exact strings.
const xmlChar* const kSoap11Next = BAD_CAST "http://schemas.xmlsoap.org/soap/actor/next";
const xmlChar* const kSoap12Next = BAD_CAST "http://www.w3.org/2003/05/soap-envelope/role/next";
const xmlChar* const kSoap12Ultimate = BAD_CAST "http://www.w3.org/2003/05/soap-envelope/role/ultimateReceiver";
// The action put on a fault when no declared fault part has supplied its own, see addressFault.
const xmlChar* const kFaultAction = BAD_CAST "http://www.w3.org/2005/08/addressing/fault";

// A UTF-8 text in the locale's character set, as the codecs take names.
struct LocaleText {
  char* text;
  // Null and empty names both become a null text, so a codec sees one form of "no name". The
  // destructor releases the string, which is why copying is disabled: two owners would release it
  // twice.
  explicit LocaleText(const xmlChar* utf8) : text(utf8 && *utf8 ? qbxXmlCreateString(utf8) : nullptr) {}
  ~LocaleText() {
    if (text) qbxXmlReleaseString(text);
  }
  LocaleText(const LocaleText&) = delete;
  LocaleText& operator=(const LocaleText&) = delete;
};

// The value of an attribute held as one text node (no entity reference can
// remain: a body with a document type declaration is refused), or null.
const xmlChar* attributeValue(xmlNode* node, const xmlChar* ns, const char* name) {
  // For an attribute defaulted by a DTD xmlHasNsProp can return the declaration instead of an
  // attribute, hence the type test. An empty attribute gives "", while one split over several
  // nodes gives null and so reads like an absent one.
  xmlAttr* a = xmlHasNsProp(node, BAD_CAST name, ns);
  if (!a || a->type != XML_ATTRIBUTE_NODE) return nullptr;
  if (!a->children) return BAD_CAST "";
  if (a->children->next || a->children->type != XML_TEXT_NODE) return nullptr;
  return a->children->content ? a->children->content : BAD_CAST "";
}

const xmlChar* namespaceOf(const xmlNode* n) { return n->ns ? n->ns->href : nullptr; }

// A new document holding a copy of every top-level node of the given one.
xmlDoc* copyDocument(xmlDoc* from) {
  xmlDoc* to = qbxXmlNewDoc();
  if (!to) return nullptr;
  for (xmlNode* n = from->children; n; n = n->next) {
    // A DTD is left out of the copy. A node that was imported but cannot be appended is released
    // at once, since no tree owns it yet.
    if (n->type == XML_DTD_NODE) continue;
    xmlNode* c = qbxXmlDocImportNode(to, n, 1);
    if (c && !qbxXmlDocAppendNode(to, c)) qbxXmlNodeRelease(c);
  }
  return to;
}

bool hasDoctype(xmlDoc* d) {
  // A document type can show up as a subset pointer or as a node among the children, so both
  // places are checked.
  if (d->intSubset || d->extSubset) return true;
  for (xmlNode* n = d->children; n; n = n->next)
    if (n->type == XML_DTD_NODE) return true;
  return false;
}

// Releases a codec exception when the scope ends.
template <class E>
struct Owned {
  // The text from message() lives only as long as this holder. Callers build the fault from it
  // before the scope closes.
  E* e;
  ~Owned() { delete e; }
  const char* message() const { return e->getMessage() ? e->getMessage() : ""; }
};

// Runs one codec step of an operation; a codec failure is logged under the
// service and operation name before it goes on to the caller.
template <class E, class Step>
void logged(int line, const WSService* service, const WSOperation* op, Step step) {
  // Only exceptions of the given type are logged; others pass through unlogged.
  try {
    step();
  } catch (E* e) {
    char tag[64];
    std::snprintf(tag, sizeof tag, "QBX:WS:WSSOAPDomEngine.cpp:%d", line);
    __android_log_print(ANDROID_LOG_ERROR, tag, "%s.%s :", service && service->cName ? service->cName : "",
                        op && op->name ? reinterpret_cast<const char*>(op->name) : "");
    __android_log_print(ANDROID_LOG_ERROR, tag, "%s", e->getMessage() ? e->getMessage() : "");
    __android_log_print(ANDROID_LOG_ERROR, tag, "\n");
    // Rethrows the same pointer, so the ownership moves to the caller; deleting e here would leave
    // that caller with freed memory.
    throw;
  }
}

}  // namespace

WSSOAPDomEngine::WSSOAPDomEngine(const char* type, WSSOAPEngineListener* l, HTTPXMLDomServerInterface* s,
                                 HTTPCookieServerInterface* c, WSFaultHandler* f)
    : WSSOAPEngine(f, l), contentType(type), server(s), cookies(c) {}

WSSOAPDomEngine::~WSSOAPDomEngine() { fini(); }

void WSSOAPDomEngine::init(HTTPServer::XOPTable* responseXOP, HTTPServer::XOPTable* requestXOP, WSService* s,
                           const char* a) {
  WSSOAPEngine::init(responseXOP, requestXOP, s, a);
  // The pointers are overwritten and not deleted, so the messages of an earlier request must
  // already have been released by fini.
  request = response = fault = nullptr;
  if (s && s->wsAddressing) wsaInput = new WSAddressingInputMessage(s);
}

void WSSOAPDomEngine::fini() {
  // Each pointer is nulled after its delete, so fini can run again. It does when an exception has
  // ended the request and the destructor follows.
  delete request;
  request = nullptr;
  delete response;
  response = nullptr;
  delete fault;
  fault = nullptr;
  delete wsaInput;
  wsaInput = nullptr;
  delete wsaOutput;
  wsaOutput = nullptr;
  WSSOAPEngine::fini();
}

int WSSOAPDomEngine::prepare(WSSoapMessage* message, int code) {
  // Takes ownership of the message and replaces a fault prepared earlier; null just clears it. The
  // code is handed back so that a caller can prepare and return in one statement.
  delete fault;
  fault = message;
  return code;
}

// The error stays with the caller; only its code and the message built from it are used.
int WSSOAPDomEngine::prepare(const WSError& error) { return prepare(createServerFault(error), error._error); }

WSOperation* WSSOAPDomEngine::lookupOperation(const xmlChar* name, const xmlChar* ns) {
  WSRepository* repository = WSEngine::Instance()->repository;
  if (repository) return repository->findWebOperation(service, name, ns, action, getSoapVersion());
  WSRepository scan;  // an unregistered service is scanned in order
  return scan.findWebOperation(service, name, ns, action, getSoapVersion());
}

// ------------------------------------------------------------------ the road

int WSSOAPDomEngine::processSOAPOverHTTPPost() {
  try {
    int r = processSOAPOverHTTPPostRequest();
    // Zero means that request holds a parsed envelope. With another result a fault is already
    // prepared and the operation is skipped.
    if (r == 0) {
      xmlNode* message = request->messageNode;
      if (!message) {
        r = prepare(createServerFault("No SOAP Message"), WSError::InvalidSoapMessage);
      } else if (WSOperation* op = findOperation(message->name, namespaceOf(message))) {
        operation = op;
        // start and stop must bracket the execution on both ways out. The program's fault is
        // turned into a message inside executeOperation, so stopping before the sending step loses
        // nothing.
        faultHandler->start(op);
        try {
          r = executeOperation();
        } catch (...) {
          faultHandler->stop();
          throw;
        }
        faultHandler->stop();
      } else {
        r = prepare(createServerFault("Unsupported operation"), WSError::NoOperationForElement);
      }
    }
    // handleUserFlush has already sent the answer; sending again would write a second one on the
    // connection.
    if (flushed) return r;
    int sent = processSOAPOverHTTPPostResponse();
    // A sending failure hides the processing code. Otherwise the processing code is returned, even
    // though its fault was delivered normally.
    return sent ? sent : r;
  } catch (...) {
    fini();
    throw;
  }
}

int WSSOAPDomEngine::refuseDoctype() {
  WSVersion v = getSoapVersion();
  // The fault code is qualified with the envelope namespace of the version: SOAP 1.1 calls a
  // sender's error "Client", SOAP 1.2 "Sender".
  const char* ns = reinterpret_cast<const char*>(WSSoapMessage::EnvelopeNamespace(v));
  return prepare(addressFault(WSSoapMessage::CreateFault(v, v == SOAP11 ? "Client" : "Sender", ns,
                                                         "DOCTYPE is not allowed in a SOAP message", action)),
                 WSError::MalformedXML);
}

int WSSOAPDomEngine::processSOAPOverHTTPPostRequest() {
  bool doctype = false;
  xmlDoc* document = server->readXMLDomRequestWithoutDoctype(&doctype);
  // The reader's flag covers a body refused while it was read, and the tree test covers a document
  // that was delivered all the same. Such a document still belongs to this method and is released
  // here.
  if (doctype || (document && hasDoctype(document))) {
    if (document) qbxXmlDocRelease(document);
    return refuseDoctype();
  }
  const FunctionInterface& handler = service->inputRequestHandler;
  bool handled = handler != FunctionInterface::Null;
  if (document && !handled) {
    // The true argument hands the document over to the message, so it is not released on this
    // path.
    request = parseRequest(document, true);
    if (request) return 0;
    return prepare(createServerFault("Malformed SOAP Envelope"), WSError::InvalidSoapMessage);
  }
  xmlDoc* replaced;
  if (document) {
    try {
      // The handler works on the document as read, which is released afterwards whether the
      // handler returns or throws.
      replaced = RunnerInterface::ExecuteXMLDocCallback(handler, document);
    } catch (...) {
      qbxXmlDocRelease(document);
      throw;
    }
    qbxXmlDocRelease(document);
  } else {
    std::string text = "Malformed XML Document";
    std::string reason = HTTPServer::XMLReason(server->getXMLRequestError());
    if (!reason.empty()) text += ": " + reason;
    // The parse error is prepared first and is the final answer when there is no handler. A
    // handler is called with a null document and may supply a replacement; if it returns none, its
    // own error replaces this fault.
    prepare(createServerFault(reinterpret_cast<const xmlChar*>(text.c_str())), WSError::MalformedXML);
    if (!handled) return WSError::MalformedXML;
    replaced = RunnerInterface::ExecuteXMLDocCallback(handler, nullptr);
  }
  if (!replaced) return prepare(createServerFault("Input request handler error"), WSError::InputHandlerNoDocument);
  // The handler's document replaces a broken body; it belongs to a program
  // object that the operation's call may free, so the request is a copy.
  prepare(nullptr, 0);
  // The fault of a broken body has been cleared by now; left in place it would win over the
  // response when sending. If the copy fails, request stays null and the envelope counts as
  // malformed.
  xmlDoc* own = copyDocument(replaced);
  request = own ? parseRequest(own, true) : nullptr;
  if (request) return 0;
  return prepare(createServerFault("Malformed SOAP Envelope"), WSError::InvalidSoapMessage);
}

WSSoapMessage* WSSOAPDomEngine::parseRequest(xmlDoc* document, bool owns) {
  return WSSoapMessage::Parse(getSoapVersion(), document, owns);
}

int WSSOAPDomEngine::executeOperation() {
  WSOperation* op = operation;
  // Headers come first, then the addressing check, the message, the attachments and the session
  // cookie. The first failure prepares its fault and returns, so the 4GL function runs only when
  // all of them have passed.
  std::unique_ptr<WSError> error(decodeHeaders(op, request));
  if (!error && wsaInput) error.reset(wsaInput->checkValidity(op));
  if (error) return prepare(*error);
  try {
    decodeMessage(op, request);
  } catch (XMLDeserializationException* e) {
    Owned<XMLDeserializationException> held{e};
    return prepare(createServerFault(held.message()), WSError::DeserializationFailed);
  }
  // A text returned by the listener is a refusal, and null lets the call go on. It is asked only
  // after headers and message have been decoded.
  if (const char* text = listener->onSoapRequestFinalizing())
    return prepare(createServerFault(text), WSError::AttachmentsUnresolved);
  if (const char* refusal = takeSessionCookie(cookies, op))
    return prepare(createServerFault(refusal), WSError::SessionCookieFailure);
  int returned = op->function.interprete();
  // The stack is emptied before the flush test, so a function that flushed its answer leaves no
  // values behind either.
  for (int i = 0; i < returned; i++) qbx_pop();
  // After a flush the answer is out and fini has run: nothing more is
  // prepared or touched.
  if (flushed) return WSError::UserFlushedResponse;
  // The function has already run here, so its effects remain although the client gets a fault.
  if (returned > 0)
    return prepare(createServerFault("A 4GL web function cannot have parameters"), WSError::UnexpectedReturnValues);
  return executeOperationOutput();
}

int WSSOAPDomEngine::executeOperationOutput() {
  WSOperation* op = operation;
  // This method also runs from handleUserFlush, while the 4GL function is still active. Everything
  // it reads must therefore be valid before the function returns.
  if (service->stateKind == 2) {
    FieldInterface state = service->stateVariable;
    if (op->initiateSession) {
      // Only the operation that opens a session needs a value here, because it is the one that
      // sends the cookie.
      if (state.isNull()) return prepare(createServerFault("Session cookie is null"), WSError::SessionCookieFailure);
      std::string text = state.getString() ? state.getString() : "";
      const transport::URL* url = cookies->getRequestURL();
      const char* file = url ? url->getFilename() : nullptr;
      // A file name in the request URL must equal the service name. A URL without one skips the
      // comparison.
      if (file && *file && std::strcmp(file, service->cName) != 0)
        return prepare(createServerFault("Requested service does not fit available service"),
                       WSError::SessionCookieFailure);
      const char* path = url ? url->getDocument() : nullptr;
      cookies->setSessionCookie(text.c_str(), path && *path ? path : nullptr);
    }
    // The value is cleared once the cookie has been made, so that one client's state does not stay
    // in the variable for the next request.
    state.setNull();
  }
  // A one-way operation leaves before the program's fault is looked at, so such a fault is not
  // sent and the sending step answers 202.
  if (op->type == OneWay) return 0;
  const WSSoapBinding* binding = op->getSoapBindingInterface();
  bool addressed = wsaInput && wsaInput->present;
  if (faultHandler->fault) {
    const WSFaultBinding* part = binding ? binding->findFault(faultHandler->detail) : nullptr;
    // The addressing output must exist before the fault is created: addressFault writes it into
    // the header at once, and without it would fall back to the general fault action.
    if (part && addressed) {
      delete wsaOutput;
      wsaOutput = WSAddressingOutputMessage::Create(part->getAction(), wsaInput, false);
    }
    const char* reason = faultHandler->faultString.empty() ? "Unknown error" : faultHandler->faultString.c_str();
    // A custom code counts only together with its namespace; with either missing, a plain server
    // fault carries the reason. The result 0 means that processing went well, although the message
    // goes out with status 500.
    if (!faultHandler->faultCode.empty() && !faultHandler->faultCodeNS.empty())
      prepare(createFault(faultHandler->faultCode.c_str(), faultHandler->faultCodeNS.c_str(), reason), 0);
    else
      prepare(createServerFault(reason), 0);
    if (part) {
      // Without XOP on the headers or on this part the table is dropped, and multipartMode then
      // chooses a single part. binding cannot be null here, since part was found through it.
      if (outputXOP && !binding->hasXOPHeaders() && !part->isXOP()) outputXOP = nullptr;
      try {
        // The detail is added to the fault already prepared. If that fails, a new server fault
        // replaces it, and so no partly encoded detail is sent.
        encodeFault(part, fault);
      } catch (XMLSerializationException* e) {
        Owned<XMLSerializationException> held{e};
        return prepare(createServerFault(held.message()), WSError::UnexpectedReturnValues);
      }
    }
    return 0;
  }
  if (addressed) {
    delete wsaOutput;
    wsaOutput = WSAddressingOutputMessage::Create(op->outputAction, wsaInput, false);
  }
  auto* soapOperation = dynamic_cast<WSSoapOperation*>(op);
  // An operation that is not a WSSoapOperation makes the cast null and counts as having no XOP
  // output.
  if (outputXOP && !(binding && binding->hasXOPHeaders()) && !(soapOperation && soapOperation->outputXOP))
    outputXOP = nullptr;
  delete response;
  response = createResponse();
  try {
    encodeMessage(op, response);
    encodeHeaders(op, response);
  } catch (XMLSerializationException* e) {
    Owned<XMLSerializationException> held{e};
    // The half-built response is discarded, and the sending step then finds only the fault.
    delete response;
    response = nullptr;
    return prepare(createServerFault(held.message()), WSError::ResponseEncodingFailed);
  }
  return 0;
}

// ------------------------------------------------------------------ codecs

WSError* WSSOAPDomEngine::decodeHeaders(WSOperation* op, WSSoapMessage* message) {
  // Returns null when all is well, otherwise an error the caller must delete.
  const xmlChar* role = WSEngine::Instance()->getSoapNodeURI();
  const WSSoapBinding* binding = op->getSoapBindingInterface();
  // Distinct headers: the same block twice does not stand for another one.
  std::vector<const WSHeader*> declared, decoded;
  auto add = [](std::vector<const WSHeader*>& to, const WSHeader* h) {
    // Pointers are compared, so the same declaration is entered once. The linear search also keeps
    // the order in which headers were added.
    for (const WSHeader* x : to)
      if (x == h) return;
    to.push_back(h);
  };
  if (binding)
    for (const WSHeaderBinding* hb : binding->inputHeaders) add(declared, hb->getHeader());
  for (xmlNode* node = message->header ? message->header->children : nullptr; node; node = node->next) {
    // Text between the blocks and blocks aimed at another node are skipped. A block for another
    // node is not refused even when it is marked mustUnderstand.
    if (node->type != XML_ELEMENT_NODE || !checkSOAPHeaderRoleAttribute(node, role)) continue;
    auto failure = [node](enum WSError::_error code, const char* text) {
      auto* e = new WSError(code, text);
      e->setNodeNS(node->name, namespaceOf(node));
      return e;
    };
    bool mandatory = false;
    // "true" in any letter case and "1" make the block mandatory, "false" and "0" do not, and a
    // value such as "yes" is an error. A missing attribute counts as not mandatory.
    if (const xmlChar* mu = readSOAPHeaderMustUnderstandAttribute(node)) {
      if (!qbxXmlStrcasecmp(mu, BAD_CAST "true") || xmlStrEqual(mu, BAD_CAST "1"))
        mandatory = true;
      else if (qbxXmlStrcasecmp(mu, BAD_CAST "false") && !xmlStrEqual(mu, BAD_CAST "0"))
        return failure(WSError::InvalidSoapMessage, "Invalid mustUnderstand value");
    }
    if (wsaInput) {
      // Addressing sees each block before the declared headers do. A result of 1 means the block
      // was taken, which also satisfies mustUnderstand; -1 ends the request.
      int taken = wsaInput->parse(node, this);
      if (taken == -1)
        return new WSError(WSError::InvalidAddressingHeader,
                           "A header representing a Message Addressing Property is not valid and the message cannot "
                           "be processed");
      if (taken == 1) continue;
    }
    const WSHeaderBinding* hb = binding ? binding->findInputHeader(node->name, namespaceOf(node)) : nullptr;
    if (!hb) {
      // An undeclared block is fatal only when it is mandatory; otherwise it is ignored.
      if (mandatory) return failure(WSError::MustUnderstandNotProcessed, "Mandatory header block not understood");
      continue;
    }
    add(decoded, hb->getHeader());
    XMLDeserializer* d =
        XMLImplementation::GetInstance()->getXMLDeserializer(hb->isEncoded() ? Encoded : Literal, nullptr);
    LocaleText name(node->name), ns(namespaceOf(node));
    try {
      d->deserializeNode(inputXOP, message->document, name.text, ns.text, node, hb->getField(), Document, false);
    } catch (XMLDeserializationException* e) {
      Owned<XMLDeserializationException> held{e};
      return failure(WSError::DeserializationFailed, held.message());
    }
  }
  if (!declared.empty() && decoded.empty()) return new WSError(WSError::DeserializationFailed, "Headers are missing");
  // With headers A and B declared and A sent twice, decoded holds one entry against two declared
  // ones, so B is reported as missing. Counting blocks would have let the request through.
  if (decoded.size() < declared.size())
    return new WSError(WSError::DeserializationFailed, "One or more headers are missing");
  return nullptr;
}

void WSSOAPDomEngine::decodeMessage(WSOperation* op, WSSoapMessage* message) {
  // An operation without input has nothing to decode, so the content of its message element is not
  // examined.
  if (op->inputField == FieldInterface::Null) return;
  logged<XMLDeserializationException>(__LINE__, service, op, [&] {
    const WSSoapBinding* binding = op->getSoapBindingInterface();
    // Without a SOAP binding the message is read as literal, in document style.
    bool encoded = binding && binding->inputEncoded;
    XMLDeserializer* d = XMLImplementation::GetInstance()->getXMLDeserializer(encoded ? Encoded : Literal, nullptr);
    LocaleText name(op->inputName), ns(op->inputNS);
    d->deserializeNode(inputXOP, message->document, name.text, ns.text, message->messageNode, op->inputField,
                       binding ? binding->style : Document, true);
  });
}

// The serializer of a part: SOAP-encoded ones take the version's envelope namespace.
static XMLSerializer* serializerFor(bool encoded, WSVersion version) {
  const char* envelope = reinterpret_cast<const char*>(WSSoapMessage::EnvelopeNamespace(version));
  // A literal part gets a null envelope namespace; only encoded parts need one.
  return XMLImplementation::GetInstance()->getXMLSerializer(encoded ? Encoded : Literal, encoded ? envelope : nullptr,
                                                            nullptr);
}

void WSSOAPDomEngine::encodeMessage(WSOperation* op, WSSoapMessage* message) {
  logged<XMLSerializationException>(__LINE__, service, op, [&] {
    const WSSoapBinding* binding = op->getSoapBindingInterface();
    xmlNode* element;
    if (op->outputField == FieldInterface::Null) {
      // An operation without output answers with its empty output element.
      element = xmlNewDocNode(message->document, nullptr, op->outputName, nullptr);
      // A null prefix declares the namespace as the default one on the element, so the output name
      // stays unprefixed.
      if (element && op->outputNS && *op->outputNS) xmlSetNs(element, xmlNewNs(element, op->outputNS, nullptr));
    } else {
      XMLSerializer* s = serializerFor(binding && binding->outputEncoded, message->version);
      // The serializer is given the address the request was sent to, or null when the service does
      // not use addressing.
      s->setHost(wsaInput ? wsaInput->to : nullptr);
      WSSessionReference session(service);
      // The scope refers to session and must be declared after it: locals are destroyed in reverse
      // order, so the sealing ends before session goes away.
      WSSessionReferenceScope<XMLSerializer> sealing(s, session);
      LocaleText name(op->outputName), ns(op->outputNS);
      element = s->serializeNode(outputXOP, message->document, name.text, ns.text, op->outputField,
                                 binding ? binding->style : Document, true);
    }
    // Both branches can end with null. Throwing inside the step gets the failure logged, and
    // executeOperationOutput turns it into a server fault.
    if (!element) {
      LocaleText name(op->outputName);
      throw new XMLSerializationException(XMLDriverError, "Message encoding failed, because '%s' is missing",
                                          name.text ? name.text : "");
    }
    // The element joins the body only once it is complete, so a serializer that throws leaves the
    // body empty.
    xmlAddChild(message->body, element);
  });
}

void WSSOAPDomEngine::encodeHeaders(WSOperation* op, WSSoapMessage* message) {
  const WSSoapBinding* binding = op->getSoapBindingInterface();
  bool headers = binding && !binding->outputHeaders.empty();
  // Returning here keeps an empty Header element out of the response.
  if (!wsaOutput && !headers) return;
  logged<XMLSerializationException>(__LINE__, service, op, [&] {
    message->addHeader();
    // The addressing blocks go in ahead of the declared headers. Without a binding they are the
    // only ones.
    if (wsaOutput) wsaOutput->serialize(message->header);
    if (!headers) return;
    for (const WSHeaderBinding* hb : binding->outputHeaders) {
      XMLSerializer* s = serializerFor(hb->isEncoded(), message->version);
      WSSessionReference session(service);
      WSSessionReferenceScope<XMLSerializer> sealing(s, session);
      LocaleText name(hb->getName()), ns(hb->getNamespace());
      // Unlike the message, a header that yields no element is left out without an error.
      if (xmlNode* e =
              s->serializeNode(outputXOP, message->document, name.text, ns.text, hb->getField(), Document, false))
        xmlAddChild(message->header, e);
    }
  });
}

void WSSOAPDomEngine::encodeFault(const WSFault* part, WSSoapMessage* message) {
  if (!part || !message) return;
  logged<XMLSerializationException>(__LINE__, service, operation, [&] {
    XMLSerializer* s = serializerFor(part->isEncoded(), message->version);
    WSSessionReference session(service);
    WSSessionReferenceScope<XMLSerializer> sealing(s, session);
    const xmlChar* partNS = part->getNamespace();
    // A fault part without a namespace of its own takes the one of the service.
    LocaleText name(part->getName()), ns(partNS && *partNS ? partNS : service->xmlNamespace);
    // When nothing is serialized, the fault still goes out with its code and reason, only without
    // a detail.
    if (xmlNode* e =
            s->serializeNode(outputXOP, message->document, name.text, ns.text, part->getField(), Document, false))
      message->addDetail(e);
  });
}

// ------------------------------------------------------------------ messages

WSSoapMessage* WSSOAPDomEngine::addressFault(WSSoapMessage* m) {
  // Without addressing in play the message comes back unchanged. That is the case when the service
  // does not use it or the request carried no such headers and no output was made.
  if (!m || (!wsaOutput && !(wsaInput && wsaInput->present))) return m;
  m->addHeader();
  // An output that already exists is reused, which keeps the action chosen for a declared fault
  // part. A null result from Create just leaves the blocks out.
  if (!wsaOutput) wsaOutput = WSAddressingOutputMessage::Create(kFaultAction, wsaInput, false);
  if (wsaOutput) wsaOutput->serialize(m->header);
  return m;
}

WSSoapMessage* WSSOAPDomEngine::createServerFault(const xmlChar* text) {
  return addressFault(WSSoapMessage::CreateServerFault(getSoapVersion(), text, action));
}
WSSoapMessage* WSSOAPDomEngine::createServerFault(const char* text) {
  return addressFault(WSSoapMessage::CreateServerFault(getSoapVersion(), text, action));
}
WSSoapMessage* WSSOAPDomEngine::createServerFault(const WSError& error) {
  return addressFault(WSSoapMessage::CreateServerFault(getSoapVersion(), error, action));
}
WSSoapMessage* WSSOAPDomEngine::createFault(const char* code, const char* codeNS, const char* reason) {
  return addressFault(WSSoapMessage::CreateFault(getSoapVersion(), code, codeNS, reason, action));
}
WSSoapMessage* WSSOAPDomEngine::createResponse() { return WSSoapMessage::Create(getSoapVersion()); }

// ------------------------------------------------------------------ sending

MultipartMode WSSOAPDomEngine::multipartMode() const {
  // The count is meaningful only after the message has been serialized, so this is asked at
  // sending time. A table without entries still gives a plain single part.
  if (!outputXOP || outputXOP->getXOPTableCount(XOPInterface::Serializing) < 1) return SinglePart;
  return service->mtom ? MultipartMTOM : MultipartRelated;
}

void WSSOAPDomEngine::send(xmlDoc* document, int status) {
  listener->onSoapResponseFinalizing();  // its answer is not looked at on this road
  server->initResponse();
  // A failure once the status line is out closes the connection: the
  // client then sees a cut answer, never a second one inside the first.
  try {
    // The document is only borrowed here; it is not released after sending.
    server->sendXMLDomResponse(document, status, "OK", contentType, multipartMode());
  } catch (...) {
    abortResponse();
    throw;
  }
}

int WSSOAPDomEngine::processSOAPOverHTTPPostResponse() {
  if (fault || response) {
    // A prepared fault wins over a response, so a failure after the response was built still
    // reaches the client as 500.
    WSSoapMessage* m = fault ? fault : response;
    int status = fault ? 500 : 200;
    // The status is fixed before the output handler runs, so the handler can replace the document
    // but cannot turn a fault into a 200.
    xmlDoc* document = RunnerInterface::ExecuteXMLDocCallback(service->outputRequestHandler, m->document);
    if (!document) {
      delete response;
      response = nullptr;
      // prepare deletes the previous fault, which m may point to, so m must not be used from here
      // on. The replacement goes straight to send: passing it to the handler that has just failed
      // could fail again.
      prepare(createServerFault("Output request handler error"), 0);
      // Without even a fault message nothing can be sent. The exception reaches
      // processSOAPOverHTTPPost, which runs fini and passes it on.
      if (!fault) throw new WSServerException("Internal error");
      send(fault->document, 500);
      return WSError::OutputHandlerNoDocument;
    }
    send(document, status);
    return 0;
  }
  // Reached only when neither a fault nor a response exists, so a one-way request that failed to
  // decode still gets its fault and not a 202.
  if (operation && operation->type == OneWay) {
    server->initResponse();
    server->sendEmptyResponse(202, "Accepted");
    return 0;
  }
  throw new WSServerException("Internal error");
}

int WSSOAPDomEngine::handleUserFlush() {
  // Set before anything is sent, so that executeOperation and processSOAPOverHTTPPost both stand
  // back once the 4GL function returns.
  flushed = true;
  int output = executeOperationOutput();
  int sent = processSOAPOverHTTPPostResponse();
  // As in the normal course, a sending failure takes precedence over the code from building the
  // output.
  return sent ? sent : output;
}

// ------------------------------------------------------------------ leaves

WSSOAP11DomEngine::WSSOAP11DomEngine(HTTPXMLDomServerInterface* s, HTTPCookieServerInterface* c, WSFaultHandler* f,
                                     WSSOAPEngineListener* l)
    : WSSOAPDomEngine(nullptr, l, s, c, f) {}

bool WSSOAP11DomEngine::checkWSAIsReferenceParameterAttribute(xmlNode* node) {
  return WSAIsReferenceParameter(attributeValue(node, kWSAddressingNamespace, "IsReferenceParameter"));
}
bool WSSOAP11DomEngine::checkSOAPHeaderRoleAttribute(xmlNode* node, const xmlChar* role) {
  const xmlChar* actor = attributeValue(node, WSSoapMessage::EnvelopeNamespace(SOAP11), "actor");
  // A block without an actor is meant for the final receiver, which this engine is, so it is
  // processed like one sent to the next node.
  if (!actor || xmlStrEqual(actor, kSoap11Next)) return true;
  // With no node URI configured role is null, and any other actor then belongs to someone else.
  return role && xmlStrEqual(actor, role);
}
const xmlChar* WSSOAP11DomEngine::readSOAPHeaderMustUnderstandAttribute(xmlNode* node) {
  // The raw text is returned; decodeHeaders interprets it by the same rules for both versions.
  return attributeValue(node, WSSoapMessage::EnvelopeNamespace(SOAP11), "mustUnderstand");
}
WSOperation* WSSOAP11DomEngine::findOperation(const xmlChar* name, const xmlChar* ns) {
  return lookupOperation(name, ns);
}

WSSOAP12DomEngine::WSSOAP12DomEngine(HTTPXMLDomServerInterface* s, HTTPCookieServerInterface* c, WSFaultHandler* f,
                                     WSSOAPEngineListener* l)
    : WSSOAPDomEngine("application/soap+xml", l, s, c, f) {}

bool WSSOAP12DomEngine::checkWSAIsReferenceParameterAttribute(xmlNode* node) {
  return WSAIsReferenceParameter(attributeValue(node, kWSAddressingNamespace, "IsReferenceParameter"));
}
bool WSSOAP12DomEngine::checkSOAPHeaderRoleAttribute(xmlNode* node, const xmlChar* role) {
  const xmlChar* value = attributeValue(node, WSSoapMessage::EnvelopeNamespace(SOAP12), "role");
  // SOAP 1.2 names the attribute "role" and has an explicit value for the ultimate receiver, which
  // is accepted like an absent attribute.
  if (!value || xmlStrEqual(value, kSoap12Next) || xmlStrEqual(value, kSoap12Ultimate)) return true;
  return role && xmlStrEqual(value, role);
}
const xmlChar* WSSOAP12DomEngine::readSOAPHeaderMustUnderstandAttribute(xmlNode* node) {
  return attributeValue(node, WSSoapMessage::EnvelopeNamespace(SOAP12), "mustUnderstand");
}
WSOperation* WSSOAP12DomEngine::findOperation(const xmlChar* name, const xmlChar* ns) {
  return lookupOperation(name, ns);
}

}  // namespace webservice

// The dispatcher's tree road (services with request handlers).
webservice::WSSOAPEngine* CreateSOAPDomEngine(int version, webservice::HTTPServer* endpoint,
                                              webservice::WSFaultHandler* faults) {
  // Only 2 selects SOAP 1.2; every other number gets the 1.1 engine. The endpoint is passed three
  // times because it serves as document server, cookie server and listener at once, and it must
  // outlive the engine that the caller receives.
  if (version == 2) return new webservice::WSSOAP12DomEngine(endpoint, endpoint, faults, endpoint);
  return new webservice::WSSOAP11DomEngine(endpoint, endpoint, faults, endpoint);
}
