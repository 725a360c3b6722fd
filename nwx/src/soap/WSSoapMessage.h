// SOAP envelopes of the DOM road: empty SOAP 1.1 and 1.2 envelopes for
// responses, the checked parse of a request envelope, and every SOAP fault
// the server sends (server, version-mismatch and program faults).
#pragma once

#include <libxml/tree.h>

#include "qbx_export.h"
#include "webservice/WSOperation.h"

namespace webservice {

class WSError;

enum WSVersion : int { SOAP11 = 1, SOAP12 = 2 };

class QBX_API WSSoapMessage : public WSMessage {
 public:
  explicit WSSoapMessage(WSVersion version);
  WSSoapMessage(WSVersion version, xmlDoc* document, bool owns);
  ~WSSoapMessage() override = default;

  // A new document with Envelope and an empty Body; null for another version.
  static WSSoapMessage* Create(WSVersion version);
  // Null (the document released when owned, whatever the reason) unless it is an envelope of the
  // version whose children are a Body, or a Header then a Body.
  static WSSoapMessage* Parse(WSVersion version, xmlDoc* document, bool owns);

  void addHeader();
  // Appends detail (1.1) or SOAP-ENV:Detail (1.2) holding node to the fault; false when not a fault.
  bool addDetail(xmlNode* node);

  static WSSoapMessage* CreateServerFault(WSVersion version, const WSError& error, const xmlChar* actor);
  static WSSoapMessage* CreateServerFault(WSVersion version, const char* message, const xmlChar* actor);
  static WSSoapMessage* CreateServerFault(WSVersion version, const xmlChar* message, const xmlChar* actor);
  static WSSoapMessage* CreateVersionMismatchFault(WSVersion version, const xmlChar* actor, int supported);
  static WSSoapMessage* CreateFault(WSVersion version, const char* code, const char* codeNS,
                                    const char* description, const xmlChar* actor);

  static xmlNode* ExtractSOAP11Message(xmlNode* body);
  static xmlNode* ExtractSOAP12Message(xmlNode* body);
  // "1.1" gives 1, "1.2" gives 2, anything else 0.
  static int GetVersionFromSOAPName(const char* name);

  static const xmlChar* EnvelopeNamespace(int version);

  WSVersion version;
  xmlNode* envelope = nullptr;
  xmlNode* body = nullptr;
  xmlNode* header = nullptr;

 private:
  bool buildEnvelope();
  void buildBody();
  bool validateEnvelope() const;
  bool validateHeaderAndBody();
  // A fault with its code, optional WS-Addressing subcode (1.2), text and actor.
  static WSSoapMessage* BuildFault(WSVersion version, const xmlChar* code, const xmlChar* subcode,
                                   const xmlChar* text, const xmlChar* actor);
  xmlNode* newChild(xmlNode* parent, const char* name, const xmlChar* text);
};

}  // namespace webservice
