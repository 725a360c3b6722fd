// Request bodies read by the SOAP engines, as the dispatcher hands them
// over: the first byte picks SOAP 1.1 or 1.2, WS-Addressing on or off,
// whether a session cookie is there and the streaming or the tree road;
// the rest is the body. The service
// declares two headers and an operation that reads them and an input
// record; the operation's function does nothing. Answers go to a buffer.
// Bit 64 picks a service whose session travels in WS-Addressing reference
// parameters (addressing required): its operation Open starts the session
// and answers the endpoint reference with the parameters sealed.
// No crash, no leak, no endless walk, exactly one answer per request,
// nothing left on the value stack.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CoreInterface.h"
#include "QbxXmlBuilder.h"
#include "QbxXmlLib.h"
#include "QbxXmlStaxReader.h"
#include "QbxXmlStaxWriter.h"
#include "XMLImplementation.h"
#include "myStack.h"
#include "qbxlib.h"
#include "soap/WSSOAPDomEngine.h"
#include "soap/WSSOAPEngine.h"
#include "typebuilder.h"
#include "webservice/WSException.h"
#include "webservice/WSService.h"

using qbxtest::T;
using qbxtest::Var;
using namespace webservice;

namespace {

int writeOutput(void* c, const char* b, int n) {
  static_cast<std::string*>(c)->append(b, static_cast<size_t>(n));
  return n;
}
int closeNothing(void*) { return 0; }

// The endpoint's side of one request: the body to read, the answers sent.
struct FakeEndpoint : HTTPXMLDomServerInterface, HTTPXMLStaxServerInterface, HTTPCookieServerInterface, WSSOAPEngineListener {
  const std::string* body = nullptr;
  size_t at = 0;
  int answers = 0;
  std::string sent;
  const char* cookie = nullptr;

  static int read(void* c, char* buffer, int length) {
    auto* e = static_cast<FakeEndpoint*>(c);
    size_t n = std::min(static_cast<size_t>(length), e->body->size() - e->at);
    std::memcpy(buffer, e->body->data() + e->at, n);
    e->at += n;
    return static_cast<int>(n);
  }
  void initResponse() override {}
  QbxXmlStaxReader* readXMLStaxRequest() override {
    QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
    qbxXmlStaxReaderSetLargeText(r, 1);  // a request body, as the server's endpoints read it
    if (qbxXmlStaxReaderFromStream(r, this, nullptr, read, closeNothing) != 1) qbxXmlStaxReaderRelease(&r);
    return r;
  }
  QbxXmlStaxWriter* sendXMLStaxResponse(int, const char*, const char*, MultipartMode) override {
    answers++;
    QbxXmlStaxWriter* w = qbxXmlStaxWriterCreate(1);
    qbxXmlStaxWriterToStream(w, &sent, "UTF-8", writeOutput, closeNothing);
    return w;
  }
  xmlDocPtr readXMLDomRequest() override {
    QbxXmlBuilder* b = qbxXmlBuilderCreate();
    xmlDocPtr d = qbxXmlBuilderParseFromStream(b, this, nullptr, read, closeNothing);
    qbxXmlBuilderRelease(&b);
    return d;
  }
  // As the server reads it: a DOCTYPE stops the parse before its subset.
  xmlDocPtr readXMLDomRequestWithoutDoctype(bool* doctype) override {
    QbxXmlBuilder* b = qbxXmlBuilderCreate();
    qbxXmlBuilderSetRefuseDoctype(b, 1);
    xmlDocPtr d = qbxXmlBuilderParseFromStream(b, this, nullptr, read, closeNothing);
    *doctype = !d && qbxXmlBuilderGetFatalErrorCode(b) == QBX_XML_STOP_DOCTYPE;
    qbxXmlBuilderRelease(&b);
    return d;
  }
  void sendXMLDomResponse(xmlDocPtr doc, int, const char*, const char*, MultipartMode) override {
    answers++;
    xmlChar* text = nullptr;
    int n = 0;
    xmlDocDumpMemory(doc, &text, &n);
    if (text) sent.append(reinterpret_cast<char*>(text), static_cast<size_t>(n));
    xmlFree(text);
  }
  void sendEmptyResponse(int, const char*) override { answers++; }
  const char* getSessionCookieValue() override { return cookie; }
  void setSessionCookie(const char*, const char*) override {}
  const transport::URL* getRequestURL() override { return nullptr; }
  const char* onSoapRequestFinalizing() override { return nullptr; }
  int onSoapResponseFinalizing() override { return 0; }
};

int doNothing(QbxFunction*, int) { return 0; }

struct Fixture {
  Var in{T::Record({{"a", T::Int()}, {"s", T::String()},
                    {"l", T::DynamicArray(T::String().attr("xmlname", "i")).attr("xmllist")}})
             .attr("xmlname", "Op")};
  Var out{T::Record({{"r", T::String().attr("xmloptional")}})};
  Var h1{T::Varchar(30).attr("xmlname", "A").attr("xmlnamespace", "urn:h")};
  Var h2{T::Int().attr("xmlname", "B").attr("xmlnamespace", "urn:h")};
  Var state{T::Varchar(30)};
  T eprType = T::Record({{"address", T::String()}, {"params", T::Record({{"p1", T::Int()}, {"p2", T::String()}})}})
                  .attr("w3cendpointreference");
  Var epr{eprType};
  Var ref{eprType};
  Var openIn{T::Record({{"u", T::Int()}}).attr("xmlname", "Open")};
  WSService* plain = nullptr;
  WSService* session = nullptr;
  WSService* addressed = nullptr;

  static FieldInterface F(const Var& v) { return FieldInterface(v.field(), false); }

  WSService* build(const Var* stateVar) {
    WSService* s = stateVar ? WSService::CreateStatefulWebService("S", "urn:t", F(*stateVar))
                            : WSService::CreateWebService("S", "urn:t");
    s->soap11 = s->soap12 = true;
    s->wsAddressing = s->wsAddressingRequired = s->stateKind == 1;
    s->createHeader(F(h1), false);
    s->createHeader(F(h2), false);
    QbxFunction* f = vm_createFunction(nullptr, "op", 0, 0);
    std::unique_ptr<WSSoapOperationConfiguration> c(
        WSSoapOperationConfiguration::CreateSoapDocumentMethod(FunctionInterface(f), "Op", F(in), F(out)));
    c->addInputHeader(F(h1));
    c->addInputHeader(F(h2));
    s->addSoapOperation(c.get(), "urn:a");
    if (s->stateKind == 1) {
      c.reset(WSSoapOperationConfiguration::CreateSoapDocumentMethod(FunctionInterface(f), "Open", F(openIn), F(ref)));
      c->setInitiateSession(true);
      s->addSoapOperation(c.get(), nullptr);
    }
    s->compil();
    return s;
  }
  Fixture() {
    myStack_init();
    qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
    qbxFunction_invoke = doNothing;
    plain = build(nullptr);
    session = build(&state);
    addressed = build(&epr);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* fixture = new Fixture();
  if (size < 1) return 0;
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  FakeEndpoint endpoint;
  endpoint.body = &body;
  endpoint.cookie = data[0] & 4 ? "abc" : nullptr;
  WSFaultHandler faults;
  std::unique_ptr<WSSOAPEngine> engine;
  if (data[0] & 32) {
    if (data[0] & 1)
      engine.reset(new WSSOAP12DomEngine(&endpoint, &endpoint, &faults, &endpoint));
    else
      engine.reset(new WSSOAP11DomEngine(&endpoint, &endpoint, &faults, &endpoint));
  } else if (data[0] & 1)
    engine.reset(new WSSOAP12StaxEngine(&endpoint, &endpoint, &faults, &endpoint));
  else
    engine.reset(new WSSOAP11StaxEngine(&endpoint, &endpoint, &faults, &endpoint));
  WSService* s = data[0] & 64 ? fixture->addressed : data[0] & 8 ? fixture->session : fixture->plain;
  if (s != fixture->addressed) s->wsAddressing = data[0] & 2;
  int depth = mystack_depth();
  engine->init(nullptr, nullptr, s, data[0] & 16 ? "urn:a" : nullptr);
  try {
    engine->processSOAPOverHTTPPost();
  } catch (WSException* e) {
    delete e;
  }
  engine->fini();
  if (endpoint.answers != 1) std::abort();
  if (mystack_depth() != depth) std::abort();
  return 0;
}
