// Older RPC SOAP server: publication of 4GL functions, the request loop and
// the call of one published function.
//
// Design. process serves at most one request: the transport hands over the
// request envelope, the server answers with a new SOAP 1.1 RPC envelope
// whatever the request's version. A published function exchanges its data
// through two RECORD variables of its module; they are read from the first
// body entry before the call and written as "<operation>Response" after it,
// and are NULL with empty dynamic arrays after every call. Sound forms kept
// here: a request whose parameters cannot be read gets a Client fault and
// the function is not run (it would run on a half-filled RECORD), and an
// answer that cannot be written completely becomes a Server fault rather
// than a truncated 200.
#include "soap/SOAPServer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TransportExceptions.h"
#include "TransportLib.h"
#include "XMLExceptions.h"
#include "android_log.h"
#include "soapwrapper/HTTPSOAPServerHelper.h"
#include "soapwrapper/VXM_SOAP.h"
#include "webservice/WSEngine.h"
#include "myStack.h"

namespace webservice {

namespace {

// The caller's __LINE__ goes into the tag; snprintf cuts a longer tag at 63 characters and still
// terminates it. The message is passed through "%s", so a percent sign in it is not read as a
// format.
void logError(int line, const char* where, const char* message) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "QBX:WS:SOAPServer.cpp:%d", line);
  __android_log_print(ANDROID_LOG_ERROR, tag, "%s :", where);
  __android_log_print(ANDROID_LOG_ERROR, tag, "%s", message ? message : "");
  __android_log_print(ANDROID_LOG_ERROR, tag, "\n");
}

// An empty string passes, which start relies on for a missing port text. The cast is needed
// because isdigit is undefined for a negative char.
bool digitsOnly(const char* s) {
  for (; *s; ++s)
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  return true;
}

bool empty(const char* s) { return !s || !*s; }

}  // namespace

// ---- SOAPMethod ----

SOAPMethod::SOAPMethod(const char* operation, const char* inputNamespace, const FieldInterface& input,
                       const char* outputNamespace, const FieldInterface& output)
    : operation_(operation ? operation : ""),
      inputNamespace_(inputNamespace ? inputNamespace : ""),
      outputNamespace_(outputNamespace ? outputNamespace : ""),
      input_(input),
      output_(output) {}

// An operation published without an input record holds FieldInterface::Null here, which has no
// variable to set.
void SOAPMethod::setInputToNull() {
  if (input_ != FieldInterface::Null) input_.setNull();
}

void SOAPMethod::setOutputToNull() {
  if (output_ != FieldInterface::Null) output_.setNull();
}

// ---- SOAPServerMethod ----

SOAPServerMethod::SOAPServerMethod(SOAPServer* server, const char* operation, const char* inputNamespace,
                                   const FieldInterface& input, const char* outputNamespace,
                                   const FieldInterface& output, const FunctionInterface& function)
    : SOAPMethod(operation, inputNamespace, input, outputNamespace, output), server_(server), function_(function) {
  // The schema names are bound once, at publishing. A later setNamespace on the server does not
  // reach the functions already published.
  bindTypes(input_, "in", inputHelper_);
  bindTypes(output_, "out", outputHelper_);
}

void SOAPServerMethod::bindTypes(const FieldInterface& record, const char* suffix,
                                 FieldTypeCompatibilityHelper& helper) {
  if (record == FieldInterface::Null) return;
  FieldTypeInterface type = record.getTypeInterface();
  MemberInterface members = type.getMemberInterface();
  // The outer RECORD gets no schema name of its own; its members do. Operation "Add" with a record
  // member "item" gives "Add_item_in" for the input side and "Add_item_out" for the output side.
  for (int i = 0, n = type.getDimension(); i < n; ++i)
    visit(members.getTypeInterface(i), operation_ + "_" + members.getName(i) + "_" + suffix, helper);
}

void SOAPServerMethod::visit(const FieldTypeInterface& type, const std::string& name,
                             FieldTypeCompatibilityHelper& helper) {
  switch (type.getType()) {
    case FieldTypeInterface::TYPE_RECORD: {
      // Without a type namespace (cleared by an empty setNamespace) record
      // types are left unbound: the codec then writes them untyped.
      if (const char* ns = server_->getTypeNamespace()) helper.setSchema(type, ns, name.c_str());
      // Members of a nested record append their name after the suffix: a record "price" inside
      // "item" of "Add" becomes "Add_item_in_price".
      MemberInterface members = type.getMemberInterface();
      for (int i = 0, n = type.getDimension(); i < n; ++i)
        visit(members.getTypeInterface(i), name + "_" + members.getName(i), helper);
      break;
    }
    case FieldTypeInterface::TYPE_DYNAMIC_ARRAY:
    case FieldTypeInterface::TYPE_STATIC_ARRAY:
      // An array adds nothing to the name, so its element type takes the name of the array member
      // itself. Arrays of arrays unwind the same way until a record or a simple type is reached.
      visit(type.getArrayInterface().getTypeInterface(), name, helper);
      break;
    default:
      break;
  }
}

// Walks a variable recursively. A dynamic array is cut to zero elements in its first dimension
// without a look at its elements, a record is searched member by member, and anything else, static
// arrays included, is left as it is.
void SOAPServerMethod::SetParameterDynamicArrayLengthToZero(const FieldInterface& variable) {
  if (variable == FieldInterface::Null) return;
  FieldTypeInterface type = variable.getTypeInterface();
  if (type.getType() == FieldTypeInterface::TYPE_DYNAMIC_ARRAY) {
    const_cast<FieldInterface&>(variable).setDynamicArrayNbElements(1, 0);
    return;
  }
  if (type.getType() != FieldTypeInterface::TYPE_RECORD) return;
  for (int i = 0, n = type.getDimension(); i < n; ++i) {
    // Each member is a handle created for this walk and must be destroyed, but only after the
    // recursive call that still uses it.
    FieldInterface member = variable.createRecordMember(i);
    SetParameterDynamicArrayLengthToZero(member);
    member.destroy();
  }
}

int SOAPServerMethod::execute(VXM_SOAPEnvelope* response, VXM_SOAPEntry* entry) {
  // The status stays 500 unless answer returns 200, so a new branch that only writes a fault needs
  // no status of its own. The refusals do not return early: they fall through to the clearing of
  // both records at the end.
  int status = 500;
  auto fault = [&](VXM_SOAPObject::FaultCode code, const char* text) {
    response->createRPCSOAPFault(code, text, nullptr, VXM_SOAPObject::SOAP11);
  };
  if (!entry->isNamespaceURI(getInputNamespaceURI())) {
    fault(VXM_SOAPObject::ServerFault, "The namespace of the method is wrong");
  } else {
    bool read = false;
    try {
      read = entry->deserializeParameters(input_, &inputHelper_, nullptr, false);
      if (!read) fault(VXM_SOAPObject::ClientFault, "The parameters of the method cannot be read");
    } catch (VXM_SOAPParsingException* e) {
      // The text belongs to the exception, so the fault is written before the delete. Since read
      // is still false, the function is skipped.
      fault(VXM_SOAPObject::ClientFault, e->getMessage());
      delete e;
    }
    if (read) {
      // Drops a fault left by an earlier call. What getFault reports after the run was therefore
      // set during this run.
      server_->setFault(nullptr);
      // What a function returns is a fault, and goes: the value stack is
      // the program's again for the next request.
      int returned = function_.interprete();
      // The values are popped before the count is judged. A count other than zero wins over a
      // fault the function set itself.
      for (int i = 0; i < returned; i++) qbx_pop();
      if (returned != 0)
        fault(VXM_SOAPObject::ServerFault, "Server function should not return any parameters");
      else if (const char* text = server_->getFault())
        fault(VXM_SOAPObject::ServerFault, text);
      else
        status = answer(response, entry);
    }
  }
  // This must follow answer, which serializes output_; clearing earlier would empty the response.
  // It also removes what a failed read may have left in the input record.
  SetParameterDynamicArrayLengthToZero(input_);
  SetParameterDynamicArrayLengthToZero(output_);
  setInputToNull();
  setOutputToNull();
  return status;
}

// Writes "<operation>Response" with the output RECORD; a Server fault in
// place of an answer that cannot be written whole.
int SOAPServerMethod::answer(VXM_SOAPEnvelope* response, VXM_SOAPEntry*) {
  std::string name = operation_ + "Response";
  VXM_SOAPBody* body = response->createBody();
  // The element is fetched while the body wrapper exists, because it is needed again after the
  // wrapper is deleted. The node itself stays in the response document.
  xmlNodePtr bodyElement = body->getElement();
  std::string failure;
  try {
    VXM_SOAPEntry* out = body->createEntry(getOutputNamespaceURI(), name.c_str());
    // A writing failure arrives either as a false result or as an exception. Both are turned into
    // a text in failure, which decides between 200 and the fault.
    if (!out->serializeParameters(output_, &outputHelper_, nullptr)) failure = "The answer of the method cannot be written";
  } catch (VXM_SOAPException* e) {
    failure = e->getMessage() ? e->getMessage() : "The answer of the method cannot be written";
    delete e;
  }
  delete body;
  if (failure.empty()) return 200;
  // The half-written Body leaves the document before the fault is added.
  xmlUnlinkNode(bodyElement);
  // xmlFreeNode frees the node with its children but does not detach it, so without the unlink
  // before it the document would keep a dangling pointer.
  xmlFreeNode(bodyElement);
  response->createRPCSOAPFault(VXM_SOAPObject::ServerFault, failure.c_str(), nullptr, VXM_SOAPObject::SOAP11);
  return 500;
}

// ---- SOAPServer ----

SOAPServer::SOAPServer() {
  transport::TransportLib::GetInstance();
  setNamespace(kDefaultNamespace);
}

SOAPServer::~SOAPServer() {
  delete transport_;
  // Only methods_ is walked: byName_ holds the same pointers, and deleting through it as well
  // would free each method twice.
  for (SOAPServerMethod* m : methods_) delete m;
}

SOAPServer* SOAPServer::Instance() {
  WSEngine* engine = WSEngine::Instance();
  if (!engine->soapServer) engine->soapServer = new SOAPServer();
  return engine->soapServer;
}

void SOAPServer::setFault(const char* text) {
  // Null and empty text both clear the fault. getFault then returns null and execute goes on to
  // the answer.
  hasFault_ = !empty(text);
  fault_ = hasFault_ ? text : "";
}

void SOAPServer::setNamespace(const char* ns) {
  namespace_.clear();
  typeNamespace_.clear();
  // Both names are already cleared here, so an empty argument leaves the server without a
  // namespace. The return also guarantees that back() below is called on a non-empty string.
  if (empty(ns)) return;
  namespace_ = ns;
  // Exactly one slash separates the two parts: "urn:a" gives "urn:a/types/", and so does "urn:a/".
  typeNamespace_ = namespace_ + (namespace_.back() == '/' ? "types/" : "/types/");
}

SOAPServerMethod* SOAPServer::getFirstFunction() {
  // The position belongs to the server and not to the caller, so two walks cannot be interleaved.
  position_ = 0;
  return getNextFunction();
}

// At the end the position stays put: further calls keep returning null until getFirstFunction
// resets it, or until another function is published.
SOAPServerMethod* SOAPServer::getNextFunction() { return position_ < methods_.size() ? methods_[position_++] : nullptr; }

int SOAPServer::start(const char* port) {
  // A second start reports success and keeps the running transport; its port argument is not
  // looked at.
  if (transport_) return 0;
  startFailure_.clear();
  const char* env = std::getenv("QBXAPPSERVER");
  // The environment variable wins over the argument whenever it is set, even to an empty text.
  std::string text = env ? env : (port ? port : "");
  int mode;
  std::string host;
  long number;
  size_t colon = text.find(':');
  bool valid;
  // A colon selects the application server mode, where the number is an offset: "host:3" means
  // port 6403. Without a colon the text is the port itself, so "8080" listens standalone on 8080.
  if (colon != std::string::npos) {
    host = text.substr(0, colon);
    std::string digits = text.substr(colon + 1);
    // Five digits at most keep strtol far from overflow. The sum is still checked below: 59135
    // gives 65535 and is accepted, 59136 gives 65536 and is refused.
    valid = digitsOnly(digits.c_str()) && digits.size() <= 5;
    number = valid ? std::strtol(digits.c_str(), nullptr, 10) + 6400 : 0;
    mode = HTTPSOAPServerHelper::ApplicationServer;
  } else {
    // An empty text counts as valid and yields 0, which goes on to CreateServer as the port
    // number.
    valid = digitsOnly(text.c_str()) && text.size() <= 5;
    number = valid ? std::strtol(text.c_str(), nullptr, 10) : 0;
    mode = HTTPSOAPServerHelper::Standalone;
  }
  if (!valid || number > 65535) {
    startFailure_ = std::string(env ? "QBXAPPSERVER is '" : "the port is '") + text + "'";
    return -15514;
  }
  try {
    // A text such as ":1" has an empty host, passed on as null. If the call throws, transport_
    // stays null, so start can be tried again.
    transport_ = HTTPSOAPServerHelper::CreateServer(mode, host.empty() ? nullptr : host.c_str(),
                                                    static_cast<int>(number));
  } catch (transport::HTTPServerException* e) {
    logError(__LINE__, "SOAPServer::start", e->getMessage());
    // The reason is copied before the exception that holds it is deleted.
    startFailure_ = e->getMessage() ? e->getMessage() : "";
    delete e;
    return mode == HTTPSOAPServerHelper::ApplicationServer ? -15515 : -15504;
  }
  return 0;
}

int SOAPServer::publishFunction(const char* operation, const char* inputNamespace, const char* inputRecord,
                                const char* outputNamespace, const char* outputRecord, const char* function) {
  // The checks run in a fixed order and the first that fails decides the code, so a duplicate
  // operation is reported even when the function name is empty as well. Nothing is registered
  // before all of them have passed.
  if (empty(operation)) return -15501;
  if (byName_.count(operation)) return -15503;
  if (empty(function)) return -15501;
  FunctionInterface f = FunctionInterface::getByName(function);
  if (f == FunctionInterface::Null) return -15501;
  // Data passes only through the two records, so the function must declare neither parameters nor
  // results. execute still checks the number of values really left on the stack.
  if (f.getNbInputParameters() != 0 || f.getNbReturnedTypes() != 0) return -15502;
  // Both namespaces missing gives the input code -15518; -15519 means that only the output one is
  // missing.
  if (empty(outputNamespace)) return empty(inputNamespace) ? -15518 : -15519;
  if (empty(inputNamespace)) return -15518;
  FieldInterface input = FieldInterface::Null, output = FieldInterface::Null;
  // A record name may be left out, and that side then stays Null and is skipped by the helpers. A
  // name that is given but not found refuses the publication.
  if (!empty(inputRecord)) {
    input = f.getRecordVariableByName(inputRecord);
    if (input == FieldInterface::Null) return -15512;
  }
  if (!empty(outputRecord)) {
    output = f.getRecordVariableByName(outputRecord);
    if (output == FieldInterface::Null) return -15513;
  }
  auto* m = new SOAPServerMethod(this, operation, inputNamespace, input, outputNamespace, output, f);
  // methods_ owns the object and keeps the publishing order, while byName_ serves the lookup by
  // operation. The two must be changed together.
  methods_.push_back(m);
  byName_[operation] = m;
  return 1;
}

int SOAPServer::processInputHeader(VXM_SOAPEnvelope* response, VXM_SOAPHeader* header) {
  if (!header) return 0;
  for (VXM_SOAPEntry* e = header->getFirstEntry(); e; e = e->getNextEntry()) {
    // No header is interpreted here, so one marked mustUnderstand is enough to refuse the request;
    // unmarked ones are passed over. The result 11 makes process send the fault without touching
    // the body.
    if (static_cast<VXM_SOAPHeaderEntry*>(e)->hasMustUnderstand()) {
      response->createRPCSOAPFault(VXM_SOAPObject::ServerFault, "Unable to understand the header", nullptr,
                                   VXM_SOAPObject::SOAP11);
      return 11;
    }
  }
  return 0;
}

void SOAPServer::processBody(VXM_SOAPEnvelope* response, VXM_SOAPBody* body, int& status) {
  status = 500;
  VXM_SOAPEntry* entry = body ? body->getFirstEntry() : nullptr;
  if (!entry) {
    response->createRPCSOAPFault(VXM_SOAPObject::ServerFault, "Malformed SOAP request", nullptr,
                                 VXM_SOAPObject::SOAP11);
    // This is not an HTTP status: process recognizes it, sends 500 and returns -6. An unknown
    // operation keeps 500 instead, and process then returns 0.
    status = -6;
    return;
  }
  const char* name = entry->getEntryName();
  // The guard keeps a null name from being turned into a std::string, which is undefined. The
  // lookup uses the operation name alone; execute compares the namespace.
  auto it = name ? byName_.find(name) : byName_.end();
  if (it == byName_.end()) {
    response->createRPCSOAPFault(VXM_SOAPObject::ServerFault, "Method not found on server", nullptr,
                                 VXM_SOAPObject::SOAP11);
    return;
  }
  status = it->second->execute(response, entry);
}

int SOAPServer::process(int timeout) {
  if (!transport_) return -10;
  VXM_SOAPEnvelope* request = nullptr;
  VXM_SOAPEnvelope* response = nullptr;
  int result = 0;
  // Answers a caught SOAP or XML error with a fault; a failure of that
  // answer itself only closes the connection.
  auto answerError = [&](const char* message) {
    // The unfinished response is dropped and the pointer nulled, because the common end of process
    // deletes it again. The message still belongs to the caught exception, so callers delete that
    // afterwards.
    delete response;
    response = nullptr;
    try {
      VXM_SOAPEnvelope fault(VXM_SOAPObject::RPCStyle, VXM_SOAPObject::SOAP11);
      fault.createRPCSOAPFault(VXM_SOAPObject::ServerFault, message, nullptr, VXM_SOAPObject::SOAP11);
      transport_->respond(&fault, 500, "OK");
    } catch (transport::ConnectionException* e) {
      delete e;
    } catch (transport::HTTPException* e) {
      delete e;
    } catch (VXM_SOAPException* e) {
      delete e;
    }
    transport_->close();
  };
  bool standalone = transport_->getMode() == HTTPSOAPServerHelper::Standalone;
  try {
    HTTPSOAPServerHelper::Request* r = transport_->getRequest(timeout);
    // Nothing has been allocated yet, so this early return skips no cleanup.
    if (!r) return -5;
    // From here the envelope belongs to process and is deleted at its end.
    request = r->envelope;
    response = VXM_SOAPEnvelope::createRPCStyleEnvelope(VXM_SOAPObject::SOAP11);
    if (!request) {
      response->createRPCSOAPFault(VXM_SOAPObject::ServerFault, "Malformed SOAP request", nullptr,
                                   VXM_SOAPObject::SOAP11);
      transport_->respond(response, 500, "OK");
      result = -6;
    } else if (processInputHeader(response, request->getFirstHeader()) == 11) {
      transport_->respond(response, 500, "OK");
      result = 11;
    } else {
      int status = 500;
      processBody(response, request->getFirstBody(), status);
      if (status == -6) {
        transport_->respond(response, 500, "OK");
        result = -6;
      } else {
        processOutputHeader(response);
        // A faulted call or an unknown operation also ends here with 500, and the result stays 0
        // because the request was answered.
        transport_->respond(response, status, "OK");
      }
    }
  } catch (VXM_SOAPException* e) {
    logError(__LINE__, "SOAPServer::process", e->getMessage());
    answerError(e->getMessage());
    delete e;
    result = -6;
  } catch (XMLException* e) {
    logError(__LINE__, "SOAPServer::process", e->getMessage());
    answerError(e->getMessage());
    delete e;
    result = -7;
  } catch (transport::ConnectionIOException* e) {
    logError(__LINE__, "SOAPServer::process", e->getMessage());
    delete e;
    transport_->close();
    result = standalone ? -3 : -2;
  } catch (transport::ConnectionTimeOutException* e) {
    logError(__LINE__, "SOAPServer::process", e->getMessage());
    delete e;
    // After a timeout the connection is closed only in standalone mode; as an application server
    // it is kept. The result is -1 in both modes.
    if (standalone) transport_->close();
    result = -1;
  } catch (transport::ConnectionInterruptException* e) {
    logError(__LINE__, "SOAPServer::process", e->getMessage());
    delete e;
    transport_->close();
    result = -4;
  } catch (transport::HTTPServerException* e) {
    logError(__LINE__, "SOAPServer::process", e->getMessage());
    delete e;
    transport_->close();
    result = -8;
  } catch (transport::ConnectionException* e) {
    logError(__LINE__, "SOAPServer::process", e->getMessage());
    delete e;
    transport_->close();
    result = -10;
  } catch (transport::HTTPException* e) {
    // Unreadable request line or headers: the request is refused.
    logError(__LINE__, "SOAPServer::process", e->getMessage());
    delete e;
    transport_->close();
    result = -8;
  }
  // The answered and the failed paths meet here. Either pointer may still be null, which delete
  // accepts.
  delete request;
  delete response;
  return result;
}

}  // namespace webservice
