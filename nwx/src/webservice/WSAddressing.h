// WS-Addressing 1.0 messages of the SOAP engines: the addressing properties
// read from a request's header blocks (WSAddressingInputMessage), their
// check against the selected operation, the properties of a response or
// fault (WSAddressingOutputMessage) and endpoint references.
//
// Design. The engines create one input message per request to a service
// with WS-Addressing on and hand it every header block, as a StAX reader
// (streaming road) or as an element node (tree road); parse answers 1 (the
// block was an addressing property and is consumed), 0 (not for addressing:
// the operation's declared headers take it) or -1 (an invalid addressing
// header: server error -26). checkValidity runs once the operation is known.
// The output message is built from the input message (RelatesTo from its
// MessageID, To and reference parameters from its ReplyTo) with a fresh
// "urn:uuid:" MessageID and written as To, Action, MessageID, RelatesTo.
// Both roads read ReplyTo the same way, through a StAX reader over the node
// on the tree road.
//
// Reference parameters of a stateful service. Blocks marked
// IsReferenceParameter are written into the service's state variable;
// the state must not be forged by a client, so such blocks are taken only
// when they carry this process's seal (webservice/WSSessionSeal.h), and are
// refused otherwise: the streaming road answers -1 (server error -26), the
// tree road 0 (the block is not consumed and the session check fails).
#pragma once

#include <libxml/tree.h>

#include <vector>

#include "QbxXmlStaxReader.h"
#include "QbxXmlStaxWriter.h"
#include "qbx_export.h"

namespace webservice {

class WSService;
class WSOperation;
class WSError;
class StaxDeserializer;

// The WS-Addressing 1.0 namespace and its anonymous address.
QBX_API extern const xmlChar* const kWSAddressingNamespace;
QBX_API extern const xmlChar* const kWSAddressingAnonymous;

// The engines' test of the attribute IsReferenceParameter ("true" or "1").
class QBX_API WSAddressingStaxEngineInterface {
 public:
  virtual bool checkWSAIsReferenceParameterAttribute(QbxXmlStaxReader* reader) = 0;

 protected:
  ~WSAddressingStaxEngineInterface() = default;
};
class QBX_API WSAddressingDomEngineInterface {
 public:
  virtual bool checkWSAIsReferenceParameterAttribute(xmlNode* element) = 0;

 protected:
  ~WSAddressingDomEngineInterface() = default;
};

// The shared test of both engines.
QBX_API bool WSAIsReferenceParameter(const xmlChar* value);

// A list of owned DOM documents.
class QBX_API WSAddressingDocumentList {
 public:
  explicit WSAddressingDocumentList(size_t capacity) { docs.reserve(capacity); }
  WSAddressingDocumentList(const WSAddressingDocumentList&) = delete;
  WSAddressingDocumentList& operator=(const WSAddressingDocumentList&) = delete;
  ~WSAddressingDocumentList() { release(); }
  void add(xmlDoc* d);
  void release();
  std::vector<xmlDoc*> docs;
};

class QBX_API WSAddressingEndpointReference {
 public:
  WSAddressingEndpointReference() = default;
  WSAddressingEndpointReference(const WSAddressingEndpointReference&) = delete;
  WSAddressingEndpointReference& operator=(const WSAddressingEndpointReference&) = delete;
  virtual ~WSAddressingEndpointReference();

  // The reader stands on the first child of the endpoint reference element;
  // true when it was an Address followed by optional ReferenceParameters and Metadata.
  bool parse(QbxXmlStaxReader* reader);
  void setAddress(const xmlChar* address);
  // Another owner has taken the documents: forget them without release.
  void adoptReferenceParameters() { referenceParameters.docs.clear(); }

  xmlChar* address = nullptr;
  WSAddressingDocumentList referenceParameters{4};
  WSAddressingDocumentList metadata{4};
};

class QBX_API WSAddressingMessage {
 public:
  explicit WSAddressingMessage(WSService* service) : service(service) {}
  WSAddressingMessage(const WSAddressingMessage&) = delete;
  WSAddressingMessage& operator=(const WSAddressingMessage&) = delete;
  virtual ~WSAddressingMessage();

  xmlChar* to = nullptr;
  xmlChar* action = nullptr;
  xmlChar* messageID = nullptr;
  xmlChar* relatesTo = nullptr;
  xmlChar* relationshipType = nullptr;
  WSAddressingEndpointReference* from = nullptr;
  WSAddressingEndpointReference* replyTo = nullptr;
  WSAddressingEndpointReference* faultTo = nullptr;
  WSAddressingDocumentList referenceParameters{16};
  WSService* service;
};

class QBX_API WSAddressingInputMessage : public WSAddressingMessage {
 public:
  explicit WSAddressingInputMessage(WSService* service) : WSAddressingMessage(service) {}

  // Streaming road: the reader stands on a header block; after 1 it stands
  // after the end of the block. The deserializer (bound to the same reader)
  // is the one of the engine.
  int parse(QbxXmlStaxReader* reader, StaxDeserializer* deserializer, WSAddressingStaxEngineInterface* engine);
  // Tree road: the header block's element.
  int parse(xmlNode* element, WSAddressingDomEngineInterface* engine);
  // Null when valid; else a new error owned by the caller (-26, -27, -28).
  WSError* checkValidity(const WSOperation* operation) const;

  bool present = false;
  int referenceParameterCount = 0;

 private:
  // The action of one addressing element by local name: 1, -1; text is the value.
  int takeProperty(const xmlChar* localName, const xmlChar* text, const xmlChar* relationship);
  // Whether (name, ns) is the state member the next reference parameter fills.
  bool expectsReferenceParameter(const xmlChar* name, const xmlChar* ns) const;
  // Unseals the text into that member; false when the seal or the value is refused.
  bool takeReferenceParameter(const xmlChar* text);
};

class QBX_API WSAddressingOutputMessage : public WSAddressingMessage {
 public:
  WSAddressingOutputMessage(WSService* service, const xmlChar* action);
  // Null for a null action; faultTo selects FaultTo instead of ReplyTo.
  static WSAddressingOutputMessage* Create(const xmlChar* action, WSAddressingInputMessage* input, bool faultTo);
  bool generateUUID();
  // Streaming road: the writer stands inside the SOAP Header, the namespace declared.
  int serialize(QbxXmlStaxWriter* writer) const;
  // Tree road: appends the blocks to the Header element with the prefix "wsa".
  int serialize(xmlNode* header) const;
};

}  // namespace webservice
