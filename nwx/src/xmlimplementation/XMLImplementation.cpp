// XML binding settings: the singleton's start and stop, the option table of
// xml.Serializer and the 4GL attachment (XOP) table.
#include "XMLImplementation.h"

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "XMLImplementationRegistry.h"

namespace webservice {

XMLImplementation* XMLImplementation::_instance = nullptr;
XMLImplementation* XMLImplementation::_building = nullptr;
void (*XMLImplementation::initializeProbe)(int) = nullptr;

int XMLBinding_ReadDebugLevel() {
  const char* v = std::getenv("QBXWSDEBUG");
  if (!v) return 0;
  int level = std::atoi(v);
  return level < 0 ? 0 : level > 3 ? 3 : level;
}

// ---------------------------------------------------------------------------
// The singleton

XMLImplementation* XMLImplementation::GetInstance() {
  if (_instance) return _instance;
  // A user reached during the start (a registry row, an exception's log
  // line) gets the object being built: a second start would recurse.
  if (_building) return _building;
  _instance = new XMLImplementation();
  return _instance;
}

XMLImplementation* XMLImplementation::Current() { return _instance ? _instance : _building; }

void XMLImplementation::ReleaseSingleton() {
  delete _instance;
  _instance = nullptr;
}

XMLImplementation::XMLImplementation() {
  _building = this;
  try {
    initialize();
  } catch (...) {
    // The steps done so far are undone; the memory of the object goes with
    // the failed new expression.
    terminate();
    _building = nullptr;
    throw;
  }
  _building = nullptr;
}

XMLImplementation::~XMLImplementation() { terminate(); }

void XMLImplementation::probe(int step) const {
  if (initializeProbe) initializeProbe(step);
}

void XMLImplementation::initialize() {
  debugLevel = XMLBinding_ReadDebugLevel();
  probe(1);
  const char* empty = RunnerInterface::GetResource("xml.serializer.supportEmptyStrings");
  supportEmptyStrings = empty && (strcasecmp(empty, "true") == 0 || std::strcmp(empty, "1") == 0);
  probe(2);
  registerSimpleTypes();
  probe(3);
  registerConverters();
  probe(4);
  registerSchemaBuilders();
  probe(5);
  createXSDSerializers();
  probe(6);
  createSerializers();
  probe(7);
  createStaxSerializers();
  probe(8);
}

// Safe on a half-built object: every step deletes only what stands in its
// slots and leaves them null.
void XMLImplementation::terminate() {
  deleteStaxSerializers();
  deleteSerializers();
  deleteXSDSerializers();
  unregisterSchemaBuilders();
  unregisterConverters();
  unregisterSimpleTypes();
}

// ---------------------------------------------------------------------------
// Registries, built from the row lists of XMLImplementationRegistry.h

namespace {

// Deletes the object of a slot as the row's class and clears every slot of
// the table that holds the same object, so a shared object goes once.
template <class Class, class Slot>
void deleteShared(Slot*& slot, Slot** table, size_t n) {
  Slot* p = slot;
  if (!p) return;
  for (size_t i = 0; i < n; i++)
    if (table[i] == p) table[i] = nullptr;
  delete static_cast<Class*>(p);
}

template <class Class, class Slot>
void deleteSlot(Slot*& slot) {
  delete static_cast<Class*>(slot);
  slot = nullptr;
}

}  // namespace

void XMLImplementation::registerSimpleTypes() {
#define QBX_XML_NEW_SIMPLE(code, Class, poly) \
  simpleTypes[code] = new Class();             \
  if (poly) registerPolyTable(simpleTypes[code]);
  QBX_XML_SIMPLE_TYPES(QBX_XML_NEW_SIMPLE)
#undef QBX_XML_NEW_SIMPLE
}

// The mapper takes every XSD type of its support array whose entry is still
// empty.
void XMLImplementation::registerPolyTable(XMLSimpleType* mapper) {
  int n = 0;
  const int* support = mapper->getSupportedXSDType(n);
  for (int i = 0; i < n; i++) xsdManager.offer(support[i], mapper);
}

void XMLImplementation::unregisterSimpleTypes() {
#define QBX_XML_DELETE_SIMPLE(code, Class, poly) deleteShared<Class>(simpleTypes[code], simpleTypes, kTypeSlots);
  QBX_XML_SIMPLE_TYPES(QBX_XML_DELETE_SIMPLE)
#undef QBX_XML_DELETE_SIMPLE
}

void XMLImplementation::registerConverters() {
#define QBX_XML_NEW_CODEC(mode, kind, Class, expression) complexTypes[mode][kind] = expression;
  QBX_XML_DOM_CODECS(QBX_XML_NEW_CODEC)
#undef QBX_XML_NEW_CODEC
}

void XMLImplementation::unregisterConverters() {
#define QBX_XML_DELETE_CODEC(mode, kind, Class, expression) \
  deleteShared<Class>(complexTypes[mode][kind], &complexTypes[0][0], 8);
  QBX_XML_DOM_CODECS(QBX_XML_DELETE_CODEC)
#undef QBX_XML_DELETE_CODEC
}

void XMLImplementation::registerSchemaBuilders() {
#define QBX_XML_NEW_XSCOMPLEX(row, kind, Class, expression) schemaComplexTypes[row][kind] = expression;
#define QBX_XML_NEW_XSSIMPLE(code, Class, expression) schemaSimpleTypes[code] = expression;
  QBX_XML_SCHEMA_COMPLEX_TYPES(QBX_XML_NEW_XSCOMPLEX)
  QBX_XML_SCHEMA_SIMPLE_TYPES(QBX_XML_NEW_XSSIMPLE)
#undef QBX_XML_NEW_XSCOMPLEX
#undef QBX_XML_NEW_XSSIMPLE
}

void XMLImplementation::unregisterSchemaBuilders() {
#define QBX_XML_DELETE_XSCOMPLEX(row, kind, Class, expression) \
  deleteShared<Class>(schemaComplexTypes[row][kind], &schemaComplexTypes[0][0], 8);
#define QBX_XML_DELETE_XSSIMPLE(code, Class, expression) deleteShared<Class>(schemaSimpleTypes[code], schemaSimpleTypes, kTypeSlots);
  QBX_XML_SCHEMA_SIMPLE_TYPES(QBX_XML_DELETE_XSSIMPLE)
  QBX_XML_SCHEMA_COMPLEX_TYPES(QBX_XML_DELETE_XSCOMPLEX)
#undef QBX_XML_DELETE_XSCOMPLEX
#undef QBX_XML_DELETE_XSSIMPLE
}

#define QBX_XML_NEW_INSTANCE(slot, Class, expression) slot = expression;
#define QBX_XML_DELETE_INSTANCE(slot, Class, expression) deleteSlot<Class>(slot);

void XMLImplementation::createXSDSerializers() { QBX_XML_SCALAR_CODEC(QBX_XML_NEW_INSTANCE) }
void XMLImplementation::deleteXSDSerializers() { QBX_XML_SCALAR_CODEC(QBX_XML_DELETE_INSTANCE) }
void XMLImplementation::createSerializers() { QBX_XML_DOM_DRIVERS(QBX_XML_NEW_INSTANCE) }
void XMLImplementation::deleteSerializers() { QBX_XML_DOM_DRIVERS(QBX_XML_DELETE_INSTANCE) }
void XMLImplementation::createStaxSerializers() { QBX_XML_STAX_CODECS(QBX_XML_NEW_INSTANCE) }
void XMLImplementation::deleteStaxSerializers() { QBX_XML_STAX_CODECS(QBX_XML_DELETE_INSTANCE) }

#undef QBX_XML_NEW_INSTANCE
#undef QBX_XML_DELETE_INSTANCE

XMLSerializer* XMLImplementation::getXMLSerializer(EncodingMode mode, const char* envelopeNamespace,
                                                   FieldTypeCompatibilityHelper* compatibility) {
  if (mode != Encoded) return serializers[Literal];
  if (serializers[Encoded]) serializers[Encoded]->setEnvelope(envelopeNamespace, compatibility);
  return serializers[Encoded];
}

XMLDeserializer* XMLImplementation::getXMLDeserializer(EncodingMode mode, FieldTypeCompatibilityHelper* compatibility) {
  if (mode != Encoded) return deserializers[Literal];
  if (deserializers[Encoded]) deserializers[Encoded]->setCompatibility(compatibility);
  return deserializers[Encoded];
}

// ---------------------------------------------------------------------------
// Options of xml.Serializer

namespace {

enum OptionSlot { OptUseType, OptIgnoreTimezone, OptUTC, OptUnknownElements, OptUnknownAttributes, OptProcessContents,
                  OptXOPThreshold };

struct OptionRow {
  const char* key;
  OptionSlot slot;
};

// Compared case-insensitively, in this order; the soap_ keys share the
// members of their xml_ twins.
constexpr OptionRow kOptions[] = {
    {"xml_usetypedefinition", OptUseType},
    {"xml_ignoretimezone", OptIgnoreTimezone},
    {"xml_useutctime", OptUTC},
    {"xml_ignoreunknownelements", OptUnknownElements},
    {"xml_ignoreunknownattributes", OptUnknownAttributes},
    {"xs_processcontents", OptProcessContents},
    {"xop_threshold", OptXOPThreshold},
    {"soap_usetypedefinition", OptUseType},
    {"soap_ignoretimezone", OptIgnoreTimezone},
};

}  // namespace

bool XMLImplementation::getsetOptions(const char* key, int* value, bool set) {
  if (!key || !value) return false;
  for (const OptionRow& row : kOptions) {
    if (strcasecmp(key, row.key) != 0) continue;
    bool* flag = nullptr;
    switch (row.slot) {
      case OptUseType: flag = &useType; break;
      case OptIgnoreTimezone: flag = &ignoreTimezone; break;
      case OptUTC: flag = &utc; break;
      case OptUnknownElements: flag = &ignoreUnknownElements; break;
      case OptUnknownAttributes: flag = &ignoreUnknownAttributes; break;
      case OptProcessContents:
        if (!set) {
          *value = getProcessContents();
          return true;
        }
        if (static_cast<unsigned>(*value) > PC_Strict) return false;
        setProcessContents(static_cast<ProcessContent>(*value));
        return true;
      case OptXOPThreshold:
        if (set)
          setXOPThreshold(*value);
        else
          *value = getXOPThreshold();
        return true;
    }
    if (set)
      *flag = *value != 0;
    else
      *value = *flag ? 1 : 0;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// XOP table

namespace {

using FTI = FieldTypeInterface;

// A one-dimensional DYNAMIC ARRAY of RECORD (STRING, BYTE, STRING).
bool isXOPTable(const FieldTypeInterface& type) {
  if (type.getType() != FTI::TYPE_DYNAMIC_ARRAY) return false;
  ArrayInterface array = type.getArrayInterface();
  if (array.getDimension() != 1) return false;
  FieldTypeInterface row = array.getTypeInterface();
  if (row.getFieldType() == nullptr || row.getType() != FTI::TYPE_RECORD || row.getDimension() != 3) return false;
  MemberInterface members = row.getMemberInterface();
  return members.getTypeInterface(0).getType() == FTI::TYPE_STRING &&
         members.getTypeInterface(1).getType() == FTI::TYPE_BYTE &&
         members.getTypeInterface(2).getType() == FTI::TYPE_STRING;
}

}  // namespace

bool XMLImplementation::setXOPTable(FieldInterface table) {
  if (table == FieldInterface::Null) {
    xopTable = FieldInterface::Null;
    xopTableCount = 0;
    return true;
  }
  if (!isXOPTable(table.getTypeInterface())) return false;
  xopTable = FieldInterface(table.getField(), false);
  xopTable.setDynamicArrayNbElements(1, 0);
  xopTableCount++;
  return true;
}

// Without a table nothing can be recorded: the call fails, so that the
// mapper's caller writes the value inline (or fails) instead of sending a
// reference to an attachment that nobody will send.
bool XMLImplementation::add2XOPTable(XopSerializerMode, const char* contentId, const FieldInterface& value,
                                     bool asFileName) {
  if (xopTable == FieldInterface::Null || !contentId || value == FieldInterface::Null) return false;
  // The data member is a BYTE and the file name a text: any other value
  // would make the virtual machine raise its assignment error.
  FieldTypeInterface type = value.getTypeInterface();
  if (asFileName ? !type.isSimpleType() : type.getType() != FieldTypeInterface::TYPE_BYTE) return false;
  int n = xopTable.getDynamicArrayNbElements(1);
  if (n == INT_MAX) return false;
  FieldInterface row = xopTable.createArrayElement(n);
  if (row == FieldInterface::Null) return false;
  FieldInterface id = row.createRecordMember(0);
  bool ok = id.assignString(contentId);
  id.destroy();
  if (ok) {
    FieldInterface member = row.createRecordMember(asFileName ? 2 : 1);
    if (asFileName) {
      const char* name = value.getString();
      ok = name && member.assignString(name);
    } else {
      ok = member.assign(value);
    }
    member.destroy();
  }
  row.destroy();
  if (!ok) xopTable.setDynamicArrayNbElements(1, n);
  return ok;
}

}  // namespace webservice
