// XML binding settings (webservice::XMLImplementation): the one process-wide
// object of the XML binding, and the attachment-table interface it offers.
//
// Design. The object holds the serializer options of xml.Serializer, the
// web-services debug level, the registries the binding dispatches through
// (value mappers, DOM codecs, schema builders) and the codec instances built
// on them. It is created on first use by GetInstance and builds its
// registries in initialize, in a fixed order, from the row lists of
// XMLImplementationRegistry.h; terminate undoes them in the reverse order.
// While initialize runs, GetInstance hands out the object under construction
// instead of starting a second one, so that a registry row or an exception
// raised during the start (whose constructor logs through the settings)
// cannot re-enter the start without end. A start that throws frees what it
// built and leaves no instance behind.
//
// It is also an XOPInterface: the optimized conversions of xml.Serializer
// install a 4GL attachment table (a DYNAMIC ARRAY OF RECORD of STRING, BYTE,
// STRING) into which the BYTE and STRING mappers add their attachments.
#pragma once

#include "CoreInterface.h"
#include "TypeInterface.h"
#include "XSDManager.h"
#include "XSPatternManager.h"
#include "qbx_export.h"

namespace webservice {

// The DOM drivers, DOM codecs, schema builders, the scalar codec and the
// StAX codecs: built by their own families; the settings object only owns
// them.
class XMLSerializer;
class FieldTypeCompatibilityHelper;
class XMLDeserializer;
class XMLComplexType;
class XMLSimpleType;
class XSComplexType;
class XSSimpleType;
class XSDSerializer;
class XSDDeserializer;
class StaxSerializer;
class StaxDeserializer;
class XSSchemaBuilder;
class WSDLSchemaBuilder;

// How a web-service operation lays out its body.
// Also declared by the other of WSParts.h / XMLImplementation.h; one
// translation unit may include both.
#ifndef QBX_WS_STYLE_DECLARED
#define QBX_WS_STYLE_DECLARED
enum WSStyle : int { RPC = 0, Document = 1 };
#endif

// The attachment table of an optimized (XOP/MTOM) conversion.
class QBX_API XOPInterface {
 public:
  enum XopSerializerMode : int { Serializing = 0, Deserializing = 1 };

  virtual bool add2XOPTable(XopSerializerMode mode, const char* contentId, const FieldInterface& value,
                            bool asFileName) = 0;
  virtual int getXOPThreshold() const = 0;
  virtual int getXOPTableCount(XopSerializerMode mode) const = 0;

 protected:
  ~XOPInterface() = default;
};

class QBX_API XMLImplementation : public XOPInterface {
 public:
  // processContents of the any and anyAttribute wildcards of generated schemas.
  enum ProcessContent : int { PC_None = 0, PC_Skip = 1, PC_Lax = 2, PC_Strict = 3 };

  // Codec kinds: the columns of the DOM codec and schema builder tables.
  enum CodecKind : int { Kind_Primitive = 0, Kind_Array = 1, Kind_Record = 2, Kind_Object = 3 };

  // The instance, created when absent (and the one under construction while
  // its start runs); the start's exception passes through.
  static XMLImplementation* GetInstance();
  // The instance when there is one (also the one under construction), else
  // null; never creates it.
  static XMLImplementation* Current();
  static void ReleaseSingleton();

  // Called after each numbered step of initialize (1 to 8) while set: lets a
  // test stop the start at a given step.
  static void (*initializeProbe)(int step);

  void setUseType(bool on) { useType = on; }
  void setIgnoreTimezone(bool on) { ignoreTimezone = on; }
  void setUTC(bool on) { utc = on; }
  void setIgnoreUnknownElements(bool on) { ignoreUnknownElements = on; }
  void setIgnoreUnknownAttributes(bool on) { ignoreUnknownAttributes = on; }
  void setProcessContents(ProcessContent pc) { processContents = pc; }
  ProcessContent getProcessContents() const { return processContents; }
  void setXOPThreshold(int n) { xopThreshold = n; }

  // The option interface of xml.Serializer's SetOption / GetOption.
  bool getsetOptions(const char* key, int* value, bool set);

  // XOP table: installs (a valid table, emptied) or clears (the Null handle).
  bool setXOPTable(FieldInterface table);
  bool add2XOPTable(XopSerializerMode mode, const char* contentId, const FieldInterface& value,
                    bool asFileName) override;
  int getXOPThreshold() const override { return xopThreshold; }
  int getXOPTableCount(XopSerializerMode) const override { return xopTableCount; }

  // The registered value mapper of a TypeInterface code, or null.
  XMLSimpleType* getSimpleType(int typeCode) const {
    return typeCode > 0 && typeCode < kTypeSlots ? simpleTypes[typeCode] : nullptr;
  }

  // The DOM serializer of a mode: the SOAP-encoded one takes the envelope
  // namespace and the type compatibility table (both may be null) until the
  // next mode-0 call; the literal one is returned untouched.
  XMLSerializer* getXMLSerializer(EncodingMode mode, const char* envelopeNamespace,
                                  FieldTypeCompatibilityHelper* compatibility);

  // A new schema builder for one variable (literal builders, no MTOM); the
  // caller deletes it (schema/XSSchemaBuilder.cpp).
  XSSchemaBuilder* createXMLSchemaBuilder();
  // A new schema builder for the WSDL document doc (the caller's), literal
  // and encoded builders, with the service's MTOM flag; the caller deletes
  // it (schema/WSDLSchemaBuilder.cpp).
  WSDLSchemaBuilder* createWSDLSchemaBuilder(_xmlDoc*& doc, bool mtom);
  // The DOM deserializer of a mode: the SOAP-encoded one takes the type
  // compatibility table (may be null) until the next mode-0 call; the
  // literal one is returned untouched.
  XMLDeserializer* getXMLDeserializer(EncodingMode mode, FieldTypeCompatibilityHelper* compatibility);

  virtual ~XMLImplementation();

  // Options, read directly by the codecs.
  bool useType = false;
  bool ignoreTimezone = false;
  bool utc = false;
  bool ignoreUnknownElements = false;
  bool ignoreUnknownAttributes = false;
  bool supportEmptyStrings = false;
  ProcessContent processContents = PC_None;
  int debugLevel = 0;
  // Items the StAX deserializer reads into one DYNAMIC ARRAY at most: a
  // document cannot make an array grow without bound.
  int maxDeserializedItems = 1000000;

  static constexpr int kTypeSlots = 18;

  // Codec instances, by EncodingMode where there are two.
  XMLSerializer* serializers[2] = {nullptr, nullptr};
  XMLDeserializer* deserializers[2] = {nullptr, nullptr};
  StaxSerializer* staxSerializer = nullptr;
  StaxDeserializer* staxDeserializer = nullptr;
  XSDSerializer* xsdSerializer = nullptr;
  XSDDeserializer* xsdDeserializer = nullptr;

  // Attachment table of the current optimized conversion.
  FieldInterface xopTable;
  int xopThreshold = 0;
  int xopTableCount = 0;

  // Registries: DOM codecs by EncodingMode and kind, value mappers by
  // TypeInterface code (entry 0 stays empty), schema builders by
  // EncodingMode and kind, and simple-type builders by TypeInterface code.
  XMLComplexType* complexTypes[2][4] = {};
  XMLSimpleType* simpleTypes[kTypeSlots] = {};
  XSComplexType* schemaComplexTypes[2][4] = {};
  XSSimpleType* schemaSimpleTypes[kTypeSlots] = {};
  // The mapper of each XSD type named by xsi:type (borrowed from
  // simpleTypes) and the compiled xsdpattern facets.
  XSDManager xsdManager;
  XSPatternManager patternManager;

 private:
  XMLImplementation();
  XMLImplementation(const XMLImplementation&) = delete;
  XMLImplementation& operator=(const XMLImplementation&) = delete;

  void initialize();
  void terminate();
  void probe(int step) const;

  void registerSimpleTypes();
  void registerPolyTable(XMLSimpleType* mapper);
  void unregisterSimpleTypes();
  void registerConverters();
  void unregisterConverters();
  void registerSchemaBuilders();
  void unregisterSchemaBuilders();
  void createXSDSerializers();
  void deleteXSDSerializers();
  void createSerializers();
  void deleteSerializers();
  void createStaxSerializers();
  void deleteStaxSerializers();

  static XMLImplementation* _instance;
  static XMLImplementation* _building;
};

// QBXWSDEBUG as the debug level: atoi, clamped to 0..3; 0 when unset.
QBX_API int XMLBinding_ReadDebugLevel();

}  // namespace webservice
