// The session of a stateful service that keeps its state in WS-Addressing
// reference parameters: under which names its reference parameters travel,
// and their sealed form in the endpoint references the service writes.
//
// Design. The state variable of such a service (state kind 1) is an
// endpoint-reference record whose second member holds one simple value per
// reference parameter. A client gets them in the endpoint reference a
// session-initiating operation answers with and sends them back as header
// blocks; the service takes a block only in the element name and namespace
// given here and only with this process's seal (webservice/WSSessionSeal.h).
// The reading side (WSAddressingInputMessage) and the two serializers'
// endpoint-reference writers use this one description, so that what a
// response hands out is exactly what a request may bring back. The SOAP
// engines hand it to their serializer for the time they write a response of
// such a service (WSSessionReferenceScope); every other writer of endpoint
// references (xml.Serializer, clients, other services) never sees one and
// writes the values plain.
#pragma once

#include "CoreInterface.h"
#include "TypeInterface.h"
#include "VxmBuffer.h"
#include "qbx_export.h"

namespace webservice {

class WSService;

class QBX_API WSSessionReference {
 public:
  // The description of the service's session; inactive unless the service
  // keeps its state in reference parameters.
  explicit WSSessionReference(const WSService* service);

  bool active() const { return count_ > 0; }
  // The number of reference parameters of the state.
  int count() const { return count_; }
  // The element name of reference parameter i (4GL character set): the
  // member's "xmlname", else its member name; null when member i is not of
  // a simple type (it can never come back, so it is never taken).
  const char* name(int i) const;
  // The namespace of every reference parameter (4GL character set): the
  // state type's "xmlnamespace", else the service's namespace.
  const char* ns() const { return ns_; }
  // Whether an endpoint-reference type carries this session: the state's
  // own type, or one whose second member is a record of as many members,
  // each simple and named as the state's, under the same "xmlnamespace".
  bool matches(const FieldTypeInterface& endpointReferenceType) const;

  // The sealed text of a reference parameter's value (its fixed text form,
  // empty for NULL); false when no key can be had.
  static bool Seal(const FieldInterface& value, VxmBuffer<char>& sealed);

 private:
  FieldTypeInterface stateType_;
  FieldTypeInterface params_;
  const char* ns_ = nullptr;
  int count_ = 0;
};

// Hands a session description to a serializer (StaxSerializer or
// XMLSerializer) for the scope's lifetime; an inactive one hands nothing.
template <class Serializer>
class WSSessionReferenceScope {
 public:
  WSSessionReferenceScope(Serializer* serializer, const WSSessionReference& session) : serializer_(serializer) {
    serializer_->setSessionReference(session.active() ? &session : nullptr);
  }
  ~WSSessionReferenceScope() { serializer_->setSessionReference(nullptr); }
  WSSessionReferenceScope(const WSSessionReferenceScope&) = delete;
  WSSessionReferenceScope& operator=(const WSSessionReferenceScope&) = delete;

 private:
  Serializer* serializer_;
};

}  // namespace webservice
