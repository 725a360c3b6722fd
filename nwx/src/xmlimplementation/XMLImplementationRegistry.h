// Row lists of the XML binding's registries, in one place: each codec family
// adds its rows here as it is built, and XMLImplementation builds and tears
// down every registry from these lists alone.
//
// Every row names a slot of XMLImplementation and the expression that builds
// its object (evaluated inside a member function, so `this` is the settings
// object); the slot's object is deleted as the row's class. A class that
// stands in several slots (the DOM codecs shared by both encoding modes) is
// deleted once. Lists without rows are families not built yet: their slots
// stay null.
#pragma once

#include "XMLByte.h"
#include "XMLCharacter.h"
#include "XMLDateTime.h"
#include "XMLInterval.h"
#include "XMLNumeric.h"

// Value mappers by TypeInterface code: X(code, Class). DECIMAL and MONEY
// have an XMLDecimal each.
#define QBX_XML_SIMPLE_TYPES(X)                \
  X(FieldTypeInterface::TYPE_BOOLEAN, XMLBoolean)   \
  X(FieldTypeInterface::TYPE_TINYINT, XMLTinyint)   \
  X(FieldTypeInterface::TYPE_SMALLINT, XMLSmallint) \
  X(FieldTypeInterface::TYPE_INTEGER, XMLInteger)   \
  X(FieldTypeInterface::TYPE_BIGINT, XMLBigint)     \
  X(FieldTypeInterface::TYPE_SMALLFLOAT, XMLSmallfloat) \
  X(FieldTypeInterface::TYPE_FLOAT, XMLFloat)       \
  X(FieldTypeInterface::TYPE_DECIMAL, XMLDecimal)   \
  X(FieldTypeInterface::TYPE_MONEY, XMLDecimal)     \
  X(FieldTypeInterface::TYPE_DATE, XMLDate)         \
  X(FieldTypeInterface::TYPE_DATETIME, XMLDateTime) \
  X(FieldTypeInterface::TYPE_INTERVAL, XMLInterval) \
  X(FieldTypeInterface::TYPE_CHAR, XMLChar)         \
  X(FieldTypeInterface::TYPE_VARCHAR, XMLVarChar)   \
  X(FieldTypeInterface::TYPE_STRING, XMLString)     \
  X(FieldTypeInterface::TYPE_TEXT, XMLText)         \
  X(FieldTypeInterface::TYPE_BYTE, XMLByte)

// DOM codecs by EncodingMode and codec kind: X(mode, kind, Class, expression).
#define QBX_XML_DOM_CODECS(X)

// Schema builders: X(row, kind, Class, expression), literal row 0 first;
// simple-type builders by TypeInterface code: X(code, Class, expression).
#define QBX_XML_SCHEMA_COMPLEX_TYPES(X)
#define QBX_XML_SCHEMA_SIMPLE_TYPES(X)

// Single instances: X(slot, Class, expression). The scalar codec comes
// before the DOM drivers, which take it from the settings object.
#define QBX_XML_SCALAR_CODEC(X)
#define QBX_XML_DOM_DRIVERS(X)
#define QBX_XML_STAX_CODECS(X)
