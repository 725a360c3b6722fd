// Streaming SOAP engine (webservice::WSSOAPStaxEngine): the request road of
// a service without request handlers, from the request body to the answer.
//
// Design. The request is pulled element by element: envelope, header blocks
// (WS-Addressing first, then the service's declared headers), the message
// root of the Body, whose element chooses the operation and is deserialized
// straight into its input variable. Every reading failure becomes one
// server fault (status 500, reason "OK") built from a WSError record, and
// the reader is released before the fault goes out. The answer is written
// by a StAX writer over the connection once the status line is out; from
// then on a failure cannot become an error answer any more, so the
// connection is closed and the exception goes on to the dispatcher.
// Untrusted input: a document type declaration is refused before the
// envelope is looked at, and a header block nobody reads is always stepped
// over, so no input makes the walk stand still. For a service whose state
// travels in WS-Addressing reference parameters, the serializer writes the
// endpoint references of the answer with those parameters sealed, so that
// the client can come back to its session (webservice/WSSessionReference.h).
// A service with WS-MetadataExchange on takes a GetMetadata or WS-Transfer
// Get request (by its WS-Addressing action) instead of an operation's
// message and answers it with its metadata (soap/WSSOAPStaxMetadata.cpp).
#include <cstring>
#include <memory>
#include <string>

#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "StaxDeserializer.h"
#include "StaxSerializer.h"
#include "TypeInterface.h"
#include "XMLImplementation.h"
#include "myStack.h"
#include "soap/WSSOAPEngine.h"
#include "webservice/WSEngine.h"
#include "webservice/WSException.h"
#include "webservice/WSParts.h"
#include "webservice/WSService.h"
#include "webservice/WSSessionReference.h"
#include "webservice/WSSoapOperation.h"

namespace webservice {

namespace {

// StAX events of the reader.
constexpr int kStartElement = 1;
constexpr int kEndElement = 15;
constexpr int kStartDocument = 9;
constexpr int kDocumentType = 10;
constexpr int kEndDocument = 18;

// The action of fault answers that have no action of their own; writeFaultStart falls back to it.
const xmlChar* const kFaultAction = BAD_CAST "http://www.w3.org/2005/08/addressing/fault";

// A UTF-8 text in the locale's character set for the codecs, which take
// element names as the program writes them.
struct LocaleText {
  // Owned by this object and null for a null source. Copying is forbidden because two owners would
  // release the same string.
  char* text;
  explicit LocaleText(const xmlChar* utf8) : text(utf8 ? qbxXmlCreateString(utf8) : nullptr) {}
  ~LocaleText() {
    if (text) qbxXmlReleaseString(text);
  }
  LocaleText(const LocaleText&) = delete;
  LocaleText& operator=(const LocaleText&) = delete;
};

// Folds the empty string into null, so that "no namespace" has one form in the comparisons.
const xmlChar* orNull(const xmlChar* s) { return s && *s ? s : nullptr; }
// Byte comparison where absent equals absent (and an empty namespace is absent).
bool sameName(const xmlChar* a, const xmlChar* b) {
  a = orNull(a);
  b = orNull(b);
  // Once both are folded, null equals null and "", while null against "urn:x" compares unequal
  // pointers and gives false.
  return a && b ? xmlStrEqual(a, b) != 0 : a == b;
}

// Keeps a name usable after the reader has moved on. Null and "" both become an empty string,
// which X turns back into null.
std::string copy(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }
// The pointer belongs to the string passed and is valid only as long as that string lives
// unchanged.
const xmlChar* X(const std::string& s) { return s.empty() ? nullptr : BAD_CAST s.c_str(); }

// The current event when it is a tag, else the next tag.
int toTag(QbxXmlStaxReader* r) {
  // Deserializing or skipping an element may already leave the reader on the next tag; an
  // unconditional step would then lose a header block or a Body child. The end of the document is
  // returned as it is, since no tag can follow.
  int e = qbxXmlStaxReaderGetEventType(r);
  if (e == kStartElement || e == kEndElement || e == kEndDocument) return e;
  return qbxXmlStaxReaderNextTag(r);
}

bool isEmptyElement(QbxXmlStaxReader* r) { return qbxXmlStaxReaderIsEmptyElement(r, nullptr) == 1; }

void setError(WSError& error, int code, const char* text) {
  error._error = code;
  error.setMessage(text);
}

// Releases a fault's writer however its writing ends.
struct HeldWriter {
  // A reference, so that the release acts on the caller's own variable. The fault methods keep
  // their writer in a local that fini does not know, which makes this the place that frees it,
  // also when writerFailure throws.
  QbxXmlStaxWriter*& w;
  ~HeldWriter() {
    if (w) qbxXmlStaxWriterRelease(&w);
  }
};

}  // namespace

// The leaf sets the content type handed to each answer: null for SOAP 1.1, "application/soap+xml"
// for SOAP 1.2.
WSSOAPStaxEngine::WSSOAPStaxEngine(const char* type, WSSOAPEngineListener* l, HTTPXMLStaxServerInterface* s,
                                   HTTPCookieServerInterface* c, WSFaultHandler* f)
    : WSSOAPEngine(f, l), contentType(type), server(s), cookies(c) {
  // Room for the usual case and no limit; the vector grows beyond it.
  receivedHeaders.reserve(16);
}

WSSOAPStaxEngine::~WSSOAPStaxEngine() { fini(); }

void WSSOAPStaxEngine::init(HTTPServer::XOPTable* responseXOP, HTTPServer::XOPTable* requestXOP, WSService* s,
                            const char* a) {
  WSSOAPEngine::init(responseXOP, requestXOP, s, a);
  operationKind = RequestResponse;
  clientFault = false;
  // Exists only for a service with WS-Addressing, so a null wsaInput stands for "no addressing" in
  // the rest of the engine. The engine owns it until fini, which therefore has to run before the
  // next init.
  if (s && s->wsAddressing) wsaInput = new WSAddressingInputMessage(s);
}

// Runs from the destructor and also after an exception in processSOAPOverHTTPPost. Each owned
// pointer is nulled after its release, so a second call finds nothing to free.
void WSSOAPStaxEngine::fini() {
  if (reader) qbxXmlStaxReaderRelease(&reader);
  if (writer) qbxXmlStaxWriterRelease(&writer);
  inputStrings.reset();
  outputStrings.reset();
  receivedHeaders.clear();
  binding = nullptr;
  delete wsaInput;
  wsaInput = nullptr;
  delete wsaOutput;
  wsaOutput = nullptr;
  delete mexInput;
  mexInput = nullptr;
  delete mexOutput;
  mexOutput = nullptr;
  WSSOAPEngine::fini();
}

int WSSOAPStaxEngine::handleUserFlush() {
  // Set before the answer is written, so that once the program's function returns,
  // process4GLService sees it and no second answer goes out.
  flushed = true;
  return processSOAPOverHTTPPostResponse();
}

// ------------------------------------------------------------------ the road

int WSSOAPStaxEngine::processSOAPOverHTTPPost() {
  try {
    int status = processIncomingHTTPPost();
    // A nonzero status means that a fault has already been sent, so nothing more may be written.
    if (status) return status;
    // Asked before the operation is tested, because a metadata request chooses none and would end
    // in "No operation found".
    if (metadataRequested()) {
      status = processMetadataExchange();
      // This status alone is turned into a fault here; another nonzero one is handed on as it
      // stands.
      if (status == WSError::MetadataWithoutBody)
        return throwServerSOAPFault(WSError(WSError::MetadataWithoutBody, "GetMetadata request without body"));
      // Without an output message the dialect was refused by a fault.
      return status || !mexOutput ? status : writeResponse();
    }
    // Reached, for example, when the Body held only elements marked as not being the message root:
    // the reading succeeds, but no operation was chosen.
    if (!operation) return throwServerSOAPFault(WSError(WSError::InvalidSoapMessage, "No operation found"));
    if (wsaInput) {
      // The check returns an error this method has to free, or null for a valid header. It
      // compares with the chosen operation, so it has to wait until the Body has been read.
      std::unique_ptr<WSError> invalid(wsaInput->checkValidity(operation));
      if (invalid) return throwServerSOAPFault(*invalid);
    }
    // Answers null or the text of the refusal. It runs before the program's function, so a request
    // with a bad session never gets to it.
    if (const char* refusal = takeSessionCookie(cookies, operation))
      return throwServerSOAPFault(WSError(WSError::SessionCookieFailure, refusal));
    status = process4GLService();
    if (flushed) return WSError::UserFlushedResponse;
    if (status) return status;
    return processSOAPOverHTTPPostResponse();
  } catch (...) {
    // Releases what the request held before the exception leaves for the dispatcher.
    fini();
    throw;
  }
}

// Gives up what only reading needs. The addressing input stays, because the answer and the faults
// still draw on it, but the list of received headers is gone, so checkInputHeaders must have run
// before.
void WSSOAPStaxEngine::cleanupReading() {
  if (reader) qbxXmlStaxReaderRelease(&reader);
  inputStrings.reset();
  receivedHeaders.clear();
}

int WSSOAPStaxEngine::processIncomingHTTPPost() {
  // A DOCTYPE is refused before its internal subset is read.
  bool doctype = false;
  reader = server->readXMLStaxRequestWithoutDoctype(&doctype);
  // Tested before the null reader, so that a refused DOCTYPE is reported as such and not as
  // malformed XML.
  if (doctype) return throwClientDoctypeFault();
  if (!reader) return throwServerMalformedXMLDocumentFault(server->getXMLRequestError());
  if (qbxXmlStaxReaderGetEventType(reader) != kStartDocument) {
    cleanupReading();
    return throwServerMalformedXMLDocumentFault();
  }
  // The prolog up to the root element: a DOCTYPE is refused here, before
  // its declarations could serve anything.
  for (;;) {
    // Steps event by event and not tag by tag, so that a document type declaration is seen;
    // comments and processing instructions just go round the loop.
    int e = qbxXmlStaxReaderNext(reader);
    if (e == kStartElement) break;
    if (e == kDocumentType) {
      cleanupReading();
      return throwClientDoctypeFault();
    }
    if (e <= 0 || e == kEndDocument) {
      // Only a negative event is a parser error with a description. The text is copied before
      // cleanupReading releases the reader it was asked from.
      const char* error = e < 0 ? qbxXmlStaxReaderGetErrorDescription(reader) : nullptr;
      std::string reason = error ? error : "";
      cleanupReading();
      return throwServerMalformedXMLDocumentFault(reason.c_str());
    }
  }
  auto malformed = [this] {
    cleanupReading();
    return throwServerMalformedSOAPEnvelopeFault();
  };
  auto failed = [this](WSError& error) {
    cleanupReading();
    // An error without a code is sent as a malformed envelope, whatever message it carries; that
    // is how a reading step reports an element it could not match.
    return error._error ? throwServerSOAPFault(error) : throwServerMalformedSOAPEnvelopeFault();
  };
  if (readSOAPEnvelopeBegin(reader) != 1) return malformed();
  // A 0 is no failure: the Header is optional, and the element found is offered to the Body test
  // next.
  int header = readSOAPHeaderBegin(reader);
  if (header == -1) return malformed();
  if (header == 1 && !isEmptyElement(reader)) {
    WSError error;
    if (readSOAPHeaderContent(reader, error) != 1) return failed(error);
    if (readSOAPHeaderEnd(reader) != 1) return malformed();
  }
  // The Header's answer decides whether to advance: 1 moves past the Header, 0 stays on the
  // current tag. An element that is neither is not refused here but left to the envelope end test
  // below.
  int body = readSOAPBodyBegin(reader, header);
  if (body == -1) return malformed();
  if (body == 1 && !isEmptyElement(reader)) {
    WSError error;
    if (readSOAPBodyContent(reader, error) != 1) return failed(error);
    if (readSOAPBodyEnd(reader) != 1) return malformed();
  }
  // After the Envelope only the end of the document is accepted, so a further tag refuses the
  // whole message.
  if (readSOAPEnvelopeEnd(reader) != 1 || qbxXmlStaxReaderNextTag(reader) != kEndDocument) return malformed();
  // Asked once the whole request is read and before the operation runs; a text returned is the
  // reason of the refusal.
  if (const char* text = listener->onSoapRequestFinalizing()) {
    cleanupReading();
    return throwServerSOAPFault(WSError(WSError::AttachmentsUnresolved, text));
  }
  cleanupReading();
  return 0;
}

// Walks the header blocks and answers 1 with the reader on the tag after the last one, or 0 with
// error filled. The end tag is not consumed, since readSOAPHeaderEnd tests it in place.
int WSSOAPStaxEngine::readSOAPHeaderContent(QbxXmlStaxReader* r, WSError& error) {
  const xmlChar* role = WSEngine::Instance()->getSoapNodeURI();
  error._error = 0;
  StaxDeserializer* d = XMLImplementation::GetInstance()->staxDeserializer;
  // The deserializer belongs to the shared XMLImplementation instance, so it has to be bound to
  // this request's reader, attachments and string pool before use.
  d->init(inputXOP, r, &inputStrings);
  if (qbxXmlStaxReaderNextTag(r) != kStartElement) return 1;
  for (;;) {
    // A block for another node is skipped before its mustUnderstand is looked at, so even a
    // mandatory one causes no fault here.
    if (!checkSOAPHeaderRoleAttribute(r, role)) {
      qbxXmlStaxReaderNextSibling(r);  // meant for another node
    } else {
      // Taken now, because the parsing below moves the reader and the names are still needed for
      // matching and for the fault.
      std::string name = copy(qbxXmlStaxReaderGetLocalName(r));
      std::string ns = copy(qbxXmlStaxReaderGetNamespace(r));
      auto fail = [&](int code, const char* text) {
        setError(error, code, text);
        error.setNodeNS(X(name), X(ns));
        return 0;
      };
      bool mandatory = false;
      if (const xmlChar* mu = readSOAPHeaderMustUnderstandAttribute(r)) {
        // "TRUE" and "1" make the block mandatory, "False" and "0" leave it optional, and "yes" is
        // refused. An absent attribute means optional.
        if (!qbxXmlStrcasecmp(mu, BAD_CAST "true") || xmlStrEqual(mu, BAD_CAST "1"))
          mandatory = true;
        else if (qbxXmlStrcasecmp(mu, BAD_CAST "false") && !xmlStrEqual(mu, BAD_CAST "0"))
          return fail(WSError::InvalidSoapMessage, "Invalid mustUnderstand value");
      }
      bool read = false;
      if (wsaInput) {
        // Addressing gets the block first: 1 means taken, -1 invalid, and another answer leaves it
        // to the service's declared headers.
        int taken = wsaInput->parse(r, d, this);
        if (taken == -1)
          return fail(WSError::InvalidAddressingHeader,
                      "A header representing a Message Addressing Property is not valid and the message cannot be "
                      "processed");
        read = taken == 1;
      }
      // Ends at the first null entry or as soon as a header has been read, so the first matching
      // declaration that accepts the block wins.
      for (size_t i = 0; !read && i < service->headers.size() && service->headers[i]; i++) {
        const WSHeader* h = service->headers[i];
        if (!sameName(h->getName(), X(name)) || !sameName(h->getNamespace(), X(ns))) continue;
        LocaleText n(h->getName()), s(h->getNamespace());
        int got = d->deserialize(h->getField(), n.text, s.text, Document);
        if (got == -1) {
          fail(WSError::DeserializationFailed, nullptr);
          // Has to follow fail, which sets the message to null and would wipe out the parser's
          // text.
          error.setMessage(d->getLastErrorDescription());
          return 0;
        }
        if (got == 1) {
          // A repeated block enters the same header twice; checkInputHeaders asks only whether it
          // is there and so is not misled.
          receivedHeaders.push_back(h);
          read = true;
        }
      }
      if (!read) {
        // The node name set by fail is what the SOAP 1.2 leaf puts into its NotUnderstood header.
        if (mandatory) return fail(WSError::MustUnderstandNotProcessed, "Mandatory header block not understood");
        // Stepped over even when a declared header matched without being
        // read: the reader would otherwise stand on the same block forever.
        if (qbxXmlStaxReaderGetEventType(r) == kStartElement && sameName(qbxXmlStaxReaderGetLocalName(r), X(name)))
          qbxXmlStaxReaderNextSibling(r);
      }
    }
    if (toTag(r) != kStartElement) return 1;
  }
}

int WSSOAPStaxEngine::readSOAPBodyContent(QbxXmlStaxReader* r, WSError& error) {
  error._error = 0;
  // Stays null until the whole Body has been accepted, so no half-read message leaves an operation
  // behind.
  operation = nullptr;
  if (qbxXmlStaxReaderNextTag(r) != kStartElement) return 1;
  WSOperation* chosen = nullptr;
  StaxDeserializer* d = nullptr;
  for (;;) {
    std::string name = copy(qbxXmlStaxReaderGetLocalName(r));
    std::string ns = copy(qbxXmlStaxReaderGetNamespace(r));
    int root = readSOAPBodyRootAttribute(r);
    if (root == -1) {
      setError(error, WSError::InvalidSoapMessage, "Bad SOAP-ENC:root attribute usage");
      error.setNodeNS(X(name), X(ns));
      return 0;
    }
    if (root == 0) {
      qbxXmlStaxReaderNextSibling(r);
    } else {
      // One message per request: a second root is refused whether the first was an operation's
      // message or a metadata request.
      if (chosen || mexInput) {
        setError(error, WSError::InvalidSoapMessage, "More than one input message found");
        return 0;
      }
      // Depends on what the header walk has found, so the Header must have been read by now.
      if (metadataRequested()) {
        // A metadata request chooses no operation.
        mexInput = WSMetadataExchangeInputMessage::Parse(r);
        if (!mexInput) {
          setError(error, WSError::InvalidSoapMessage, "Malformed WS-MetadataExchange message");
          return 0;
        }
        if (toTag(r) != kStartElement) return 1;
        // Goes round again instead of returning, so that a second message after the metadata
        // request is still refused.
        continue;
      }
      for (WSOperation* op : service->operations) {
        if (!op) break;
        WSSoapBinding* b = op->getSoapBindingInterface();
        if (!b) continue;
        // Element name, namespace and action all have to fit, which lets operations that share an
        // input element be told apart by the action. The first match in declaration order wins.
        if (sameName(op->inputName, X(name)) && sameName(op->inputNS, X(ns)) && checkSOAPAction(b, action, op)) {
          chosen = op;
          break;
        }
      }
      if (!chosen) {
        setError(error, WSError::InvalidSoapMessage, "No operation found");
        return 0;
      }
      // An operation without input still has its element in the message, which must be stepped
      // over for the walk to go on.
      if (chosen->inputField == FieldInterface::Null) {
        qbxXmlStaxReaderNextSibling(r);
      } else {
        if (!d) {
          d = XMLImplementation::GetInstance()->staxDeserializer;
          d->init(inputXOP, r, &inputStrings);
        }
        LocaleText n(chosen->inputName), s(chosen->inputNS);
        int got = d->deserialize(chosen->inputField, n.text, s.text, chosen->getSoapBindingInterface()->style);
        if (got != 1) {
          // A 0 from the deserializer leaves the code at 0, and processIncomingHTTPPost then sends
          // "Malformed SOAP Envelope"; only -1 sends the deserializer's own message.
          if (got == -1) error._error = WSError::DeserializationFailed;
          error.setMessage(d->getLastErrorDescription());
          return 0;
        }
      }
      // Can be asked only now, since the operation says which headers it wants.
      if (const char* missing = checkInputHeaders(chosen)) {
        setError(error, WSError::InvalidSoapMessage, missing);
        return 0;
      }
    }
    if (toTag(r) != kStartElement) {
      // Published at the end of the Body, after no further message was found.
      operation = chosen;
      return 1;
    }
  }
}

// The headers the operation declares, in order, against the distinct
// declared headers that arrived: a prefix of the declaration must have
// come, and nothing past it. Service headers the operation does not declare
// are not counted (another operation's header does not refuse this one).
const char* WSSOAPStaxEngine::checkInputHeaders(const WSOperation* op) const {
  // The cast is needed because the getter is not const.
  const WSSoapBinding* b = const_cast<WSOperation*>(op)->getSoapBindingInterface();
  std::vector<const WSHeader*> declared;
  for (const WSHeaderBinding* hb : b->inputHeaders) declared.push_back(hb->getHeader());
  auto arrived = [this](const WSHeader* h) {
    for (const WSHeader* r : receivedHeaders)
      if (r == h) return true;
    return false;
  };
  size_t n = declared.size(), m = 0;
  for (size_t i = 0; i < n; i++) {
    bool earlier = false;
    for (size_t j = 0; j < i; j++) earlier = earlier || declared[j] == declared[i];
    // A header declared twice is counted once, at its first place.
    if (!earlier && arrived(declared[i])) m++;
  }
  if (n == 0) return nullptr;
  if (m == 0) return "Headers are missing";
  for (size_t i = 0; i < n; i++)
    if (!arrived(declared[i])) return m <= i ? nullptr : "One or more headers are missing";
  return nullptr;
}

int WSSOAPStaxEngine::process4GLService() {
  // Needs a chosen operation. Before this point binding is null, so faults sent earlier carry no
  // output headers of an operation.
  operationKind = operation->type;
  binding = operation->getSoapBindingInterface();
  // Brackets the call, so that faults the program raises are collected for this operation; stop
  // also has to run when the function throws.
  faultHandler->start(operation);
  int returned;
  try {
    returned = operation->function.interprete();
  } catch (...) {
    faultHandler->stop();
    throw;
  }
  faultHandler->stop();
  // Values the function returned are taken off the stack even though they are an error, or they
  // would stay there for later calls.
  for (int i = 0; i < returned; i++) qbx_pop();
  // Comes before the check of returned values, because an answer already sent leaves no room for a
  // fault.
  if (flushed) return WSError::UserFlushedResponse;
  if (returned > 0) {
    throwUserSOAPFault(nullptr, nullptr, "A 4GL web function cannot have parameters", nullptr, nullptr);
    return WSError::UnexpectedReturnValues;
  }
  return 0;
}

int WSSOAPStaxEngine::processSOAPOverHTTPPostResponse() {
  // Only this kind of state is handed to the client as a cookie here.
  if (service->stateKind == 2) {
    FieldInterface state = service->stateVariable;
    if (operation->initiateSession) {
      if (state.isNull())
        return throwServerSOAPFault(WSError(WSError::SessionCookieFailure, "Session cookie is null"));
      std::string text = state.getString() ? state.getString() : "";
      const transport::URL* url = cookies->getRequestURL();
      const char* file = url ? url->getFilename() : nullptr;
      // The file name in the request URL must be the service's own name; a URL without one is let
      // through.
      if (file && *file && std::strcmp(file, service->cName) != 0)
        return throwServerSOAPFault(
            WSError(WSError::SessionCookieFailure, "Requested service does not fit available service"));
      const char* path = url ? url->getDocument() : nullptr;
      // Has to happen before the answer is started, since cookies travel in the HTTP header. The
      // path is the URL's document, or null when that is empty.
      cookies->setSessionCookie(text.c_str(), path && *path ? path : nullptr);
    }
    // Cleared for operations that start no session too, so that the value does not stay in the
    // program's variable for the next request.
    state.setNull();
  }
  return processOutgoingHTTPPost();
}

int WSSOAPStaxEngine::processOutgoingHTTPPost() {
  // Tested before the fault handler, so a one-way operation is answered 202 even if its program
  // raised a fault.
  if (operationKind == OneWay) {
    server->initResponse();
    server->sendEmptyResponse(202, "Accepted");
    return 0;
  }
  bool addressed = wsaInput && wsaInput->present;
  if (faultHandler->fault) {
    const char* reason = faultHandler->faultString.empty() ? "Unknown error" : faultHandler->faultString.c_str();
    // Null when the fault's detail is none the operation declares; the fault then goes out without
    // detail and with the general addressing fault action.
    const WSFaultBinding* part = binding ? binding->findFault(faultHandler->detail) : nullptr;
    bool coded = !faultHandler->faultCode.empty() && !faultHandler->faultCodeNS.empty();
    if (addressed && part) wsaOutput = WSAddressingOutputMessage::Create(part->getAction(), wsaInput, false);
    throwUserSOAPFault(coded ? faultHandler->faultCode.c_str() : nullptr,
                       coded ? faultHandler->faultCodeNS.c_str() : nullptr, reason, part, service->xmlNamespace);
    // A fault raised by the program counts as a completed request, so the status is 0, whereas
    // faults of the engine itself return their error code.
    return 0;
  }
  if (addressed) wsaOutput = WSAddressingOutputMessage::Create(operation->outputAction, wsaInput, false);
  return writeResponse();
}

int WSSOAPStaxEngine::writeResponse() {
  server->initResponse();
  // A metadata request has no operation; the cast of a null pointer gives null, and the conditions
  // below allow for it.
  auto* soapOperation = dynamic_cast<WSSoapOperation*>(operation);
  MultipartMode mode = SinglePart;
  // Multipart needs both a table to collect attachments and an operation or header declared to use
  // them. Otherwise the table is dropped, so that the serializers, which are handed it, see none
  // in an answer of a single part.
  if (outputXOP && ((soapOperation && soapOperation->outputXOP) || (binding && binding->hasXOPHeaders())))
    mode = service->mtom ? MultipartMTOM : MultipartRelated;
  else
    outputXOP = nullptr;
  writer = startResponse(200, "OK", mode);
  QbxXmlStaxWriter* w = writer;
  if (!qbxXmlStaxWriterStartDocument(w, "UTF-8", "1.0", -1) || writeSOAPEnvelopeBegin(w) != 1 ||
      declareGlobalNamespaces(w) != 1)
    writerFailure(w, true);
  int header = writeSOAPHeaderBegin(w, binding);
  if (header == -1) writerFailure(w, true);
  // A 0 from the content writer is no failure: it means that at most the addressing headers were
  // written.
  if (header == 1 && (writeSOAPHeaderContent(w, binding) == -1 || writeSOAPHeaderEnd(w) != 1))
    writerFailure(w, true);
  if (writeSOAPBodyBegin(w) != 1 || writeSOAPBodyContent(w, operation) != 1 || writeSOAPBodyEnd(w) != 1 ||
      writeSOAPEnvelopeEnd(w) != 1 || !qbxXmlStaxWriterEndDocument(w))
    writerFailure(w, true);
  // Stands between the end of the document and the closing of the writer, where the attachments
  // collected while serializing can follow the envelope.
  if (listener->onSoapResponseFinalizing() != 0) {
    abortResponse();
    throw new WSServerException("Response attachments cannot be sent");
  }
  if (!qbxXmlStaxWriterClose(w)) writerFailure(w, true);
  // Clears the member as well, so fini has nothing left to release.
  releaseWriter(writer);
  outputStrings.reset();
  return 0;
}

// ------------------------------------------------------------------ writing

QbxXmlStaxWriter* WSSOAPStaxEngine::startResponse(int status, const char* reason, MultipartMode mode) {
  QbxXmlStaxWriter* w = server->sendXMLStaxResponse(status, reason, contentType, mode);
  // Without a writer no answer can be formed, so the connection is given up.
  if (!w) {
    abortResponse();
    throw new WSServerException("Unable to create the response writer");
  }
  return w;
}

void WSSOAPStaxEngine::writerFailure(QbxXmlStaxWriter* w, bool serverKind) {
  // Copied before the response is aborted. The method does not return, since both branches throw,
  // which is why its callers go on without a return; serverKind picks the exception class.
  std::string text = w && qbxXmlStaxWriterGetErrorDescription(w) ? qbxXmlStaxWriterGetErrorDescription(w)
                                                                   : "XML writer error";
  abortResponse();
  if (serverKind) throw new WSServerException("%s", text.c_str());
  throw new WSException("%s", text.c_str());
}

void WSSOAPStaxEngine::releaseWriter(QbxXmlStaxWriter*& w) {
  if (w) qbxXmlStaxWriterRelease(&w);
}

// Has to follow writeSOAPEnvelopeBegin directly, while the Envelope's start tag is still open.
// Declared there, the prefixes are in scope for the addressing headers, the fault codes and the
// metadata answer.
int WSSOAPStaxEngine::declareGlobalNamespaces(QbxXmlStaxWriter* w) {
  if (service->wsAddressing && (!qbxXmlStaxWriterSetPrefix(w, BAD_CAST "wsa", kWSAddressingNamespace) ||
                                !qbxXmlStaxWriterDeclareNamespace(w, BAD_CAST "wsa", kWSAddressingNamespace)))
    return -1;
  if (service->wsMetadataExchange &&
      (!qbxXmlStaxWriterSetPrefix(w, BAD_CAST "mex", kWSMetadataExchangeNamespace) ||
       !qbxXmlStaxWriterDeclareNamespace(w, BAD_CAST "mex", kWSMetadataExchangeNamespace)))
    return -1;
  return 1;
}

int WSSOAPStaxEngine::writeSOAPHeaderContent(QbxXmlStaxWriter* w, const WSSoapBinding* b) {
  // Addressing headers come first and need no binding, so they are written even when 0 is returned
  // below for want of declared output headers.
  if (wsaOutput && wsaOutput->serialize(w) == -1) return -1;
  if (!b || b->outputHeaders.empty()) return 0;
  StaxSerializer* s = XMLImplementation::GetInstance()->staxSerializer;
  const char* to = wsaInput ? reinterpret_cast<const char*>(wsaInput->to) : nullptr;
  s->init(outputXOP, w, &outputStrings, to, 1);
  WSSessionReference session(service);
  // The scope is declared after the session it refers to and so ends before it; sealing is in
  // force just for this method, also when it is left by an exception.
  WSSessionReferenceScope<StaxSerializer> sealing(s, session);
  for (const WSHeaderBinding* h : b->outputHeaders) {
    LocaleText n(h->getName()), ns(h->getNamespace());
    if (s->serialize(h->getField(), n.text, ns.text, Document) == -1) {
      // Part of the envelope is already on its way, so the connection is closed before the
      // exception is thrown.
      abortResponse();
      throw new WSException("%s", s->getLastErrorDescription());
    }
  }
  return 1;
}

int WSSOAPStaxEngine::writeSOAPBodyContent(QbxXmlStaxWriter* w, const WSOperation* op) {
  // Tested first because op is null for a metadata request, and the code below reads it.
  if (mexOutput) return mexOutput->serialize(w);
  StaxSerializer* s = XMLImplementation::GetInstance()->staxSerializer;
  const char* to = wsaInput ? reinterpret_cast<const char*>(wsaInput->to) : nullptr;
  s->init(outputXOP, w, &outputStrings, to, 1);
  WSSessionReference session(service);
  WSSessionReferenceScope<StaxSerializer> sealing(s, session);
  // An operation without output still answers with its element, left empty.
  if (op->outputField == FieldInterface::Null) {
    const xmlChar* ns = orNull(op->outputNS);
    // An undeclared namespace is bound to "vxm" on the element itself. The declaration comes after
    // the element is started, because it is written into that tag.
    if (ns && !qbxXmlStaxWriterHelperIsNamespaceDeclared(w, ns)) {
      if (!qbxXmlStaxWriterSetPrefix(w, BAD_CAST "vxm", ns) || !qbxXmlStaxWriterEmptyElementNS(w, ns, op->outputName) ||
          !qbxXmlStaxWriterDeclareNamespace(w, BAD_CAST "vxm", ns))
        return -1;
      return 1;
    }
    return ns ? (qbxXmlStaxWriterEmptyElementNS(w, ns, op->outputName) ? 1 : -1)
              : (qbxXmlStaxWriterEmptyElement(w, op->outputName) ? 1 : -1);
  }
  LocaleText n(op->outputName), ns(op->outputNS);
  // Without a binding the message is written in document style.
  WSStyle style = binding ? binding->style : Document;
  if (s->serialize(op->outputField, n.text, ns.text, style) == -1) {
    abortResponse();
    throw new WSException("%s", s->getLastErrorDescription());
  }
  return 1;
}

// Called by both dialects inside their opened detail element; it opens and closes nothing around
// the value it serializes.
void WSSOAPStaxEngine::writeFaultDetail(QbxXmlStaxWriter* w, const WSFault* fault, const xmlChar* detailNS) {
  StaxSerializer* s = XMLImplementation::GetInstance()->staxSerializer;
  const char* to = wsaInput ? reinterpret_cast<const char*>(wsaInput->to) : nullptr;
  s->init(outputXOP, w, &outputStrings, to, 1);
  WSSessionReference session(service);
  WSSessionReferenceScope<StaxSerializer> sealing(s, session);
  FieldInterface variable = fault->getField();
  // Name and namespace come from the variable's own definition where it has them; otherwise the
  // element is "root" in the namespace passed, which is the service's for faults raised by the
  // program.
  const char* name = PartXmlName(variable);
  const char* ns = PartXmlNamespace(variable);
  LocaleText defaultNS(detailNS);
  // A failure here leaves the detail incomplete; the fault still goes out.
  s->serialize(variable, name ? name : "root", ns ? ns : defaultNS.text, Document);
}

QbxXmlStaxWriter* WSSOAPStaxEngine::startFaultResponse(bool attachments) {
  server->initResponse();
  MultipartMode mode = SinglePart;
  // Same choice as in writeResponse, but the caller decides whether this fault may carry
  // attachments.
  if (outputXOP && attachments)
    mode = service->mtom ? MultipartMTOM : MultipartRelated;
  else
    outputXOP = nullptr;
  return startResponse(500, "OK", mode);
}

void WSSOAPStaxEngine::writeFaultStart(QbxXmlStaxWriter* w) {
  if (!qbxXmlStaxWriterStartDocument(w, nullptr, "1.0", -1) || writeSOAPEnvelopeBegin(w) != 1 ||
      declareGlobalNamespaces(w) != 1)
    writerFailure(w, false);
  // processOutgoingHTTPPost may already have set an addressing output with the declared fault's
  // own action, which is kept. Otherwise an addressed request gets the general fault action, and
  // one without addressing gets none.
  if (!wsaOutput && wsaInput && wsaInput->present)
    wsaOutput = WSAddressingOutputMessage::Create(kFaultAction, wsaInput, false);
  // A fault has a Header here only with addressing, and the binding's output headers then go along
  // with it. The SOAP 1.2 leaf relies on this when it decides whether to write its own Header.
  if (wsaOutput) {
    int header = writeSOAPHeaderBegin(w, binding);
    if (header == -1) writerFailure(w, true);
    if (header == 1 && (writeSOAPHeaderContent(w, binding) == -1 || writeSOAPHeaderEnd(w) != 1))
      writerFailure(w, true);
  }
}

// Returns the error's code, so callers can send a fault and hand on the nonzero status in one
// statement.
int WSSOAPStaxEngine::throwServerSOAPFault(const WSError& error) {
  QbxXmlStaxWriter* w = startFaultResponse(binding && binding->hasXOPHeaders());
  HeldWriter held{w};
  writeFaultStart(w);
  // The chain stops at the first refusal, so the writer is closed only over a complete document.
  if (writeSOAPBodyServerFaultContent(w, error) != 1 || writeSOAPEnvelopeEnd(w) != 1 ||
      !qbxXmlStaxWriterEndDocument(w) || !qbxXmlStaxWriterClose(w))
    writerFailure(w, false);
  return error._error;
}

void WSSOAPStaxEngine::throwUserSOAPFault(const char* code, const char* codeNS, const char* reason,
                                          const WSFault* fault, const xmlChar* detailNS) {
  // Attachments are allowed if the declared fault or one of the binding's headers uses them; fault
  // is null for an undeclared detail.
  QbxXmlStaxWriter* w = startFaultResponse((fault && fault->isXOP()) || (binding && binding->hasXOPHeaders()));
  HeldWriter held{w};
  writeFaultStart(w);
  if (writeSOAPBodyFaultContent(w, code, codeNS, reason, fault, detailNS) != 1 || writeSOAPEnvelopeEnd(w) != 1 ||
      !qbxXmlStaxWriterEndDocument(w))
    writerFailure(w, false);
  // Unlike the engine's own faults, this one can carry attachments from its detail, so the
  // listener has to finish them before the writer is closed.
  if (listener->onSoapResponseFinalizing() != 0) {
    abortResponse();
    throw new WSServerException("Response attachments cannot be sent");
  }
  if (!qbxXmlStaxWriterClose(w)) writerFailure(w, false);
}

int WSSOAPStaxEngine::throwServerMalformedSOAPEnvelopeFault() {
  return throwServerSOAPFault(WSError(WSError::InvalidSoapMessage, "Malformed SOAP Envelope"));
}

int WSSOAPStaxEngine::throwServerMalformedXMLDocumentFault(const char* reason) {
  std::string text = "Malformed XML Document";
  // With no reason left after this step the fault carries the plain sentence; with one it reads
  // "Malformed XML Document: " followed by the reason.
  std::string parser = HTTPServer::XMLReason(reason);
  if (!parser.empty()) text += ": " + parser;
  // The parser's text is UTF-8, as the document it read.
  return throwServerSOAPFault(WSError(WSError::MalformedXML, reinterpret_cast<const unsigned char*>(text.c_str())));
}

int WSSOAPStaxEngine::throwClientDoctypeFault() {
  // Makes the leaves blame the sender: "SOAP-ENV:Client" in SOAP 1.1, "SOAP-ENV:Sender" in 1.2. It
  // is taken back after the fault so that a later one is not blamed on the client; if sending
  // throws, the next init resets it.
  clientFault = true;
  int code = throwServerSOAPFault(WSError(WSError::MalformedXML, "DOCTYPE is not allowed in a SOAP message"));
  clientFault = false;
  return code;
}

}  // namespace webservice
