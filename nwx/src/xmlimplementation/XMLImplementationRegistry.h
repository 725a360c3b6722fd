// Row lists of the XML binding's registries, in one place: each codec family
// adds its rows here as it is built, and XMLImplementation builds and tears
// down every registry from these lists alone.
//
// Every row names a slot of XMLImplementation and the expression that builds
// its object (evaluated inside a member function, so `this` is the settings
// object); the slot's object is deleted as the row's class. A class that
// stands in several slots (the DOM codecs shared by both encoding modes) is
// deleted once. A slot no row names stays null.
#pragma once

#include "XMLByte.h"
#include "XMLCharacter.h"
#include "XMLDateTime.h"
#include "XMLInterval.h"
#include "XMLNumeric.h"
#include "StaxDeserializer.h"
#include "StaxSerializer.h"
#include "XSDSerializer.h"
#include "XMLArray.h"
#include "XMLComplexType.h"
#include "XMLDeserializer.h"
#include "XMLSerializer.h"
#include "schema/XSChar.h"
#include "schema/XSList.h"
#include "schema/XSPrimitive.h"
#include "schema/XSRecord.h"
#include "schema/XSSOAPSection5Array.h"
#include "schema/XSDecimal.h"
#include "schema/XSVarChar.h"

// Value mappers by TypeInterface code: X(code, Class, poly), in the order of
// registration. DECIMAL and MONEY have an XMLDecimal each. A row with poly 1
// offers its mapper to the polymorphic table right after creating it, and
// the first mapper offered an XSD type keeps it, so the order of the rows
// decides which mapper reads each xsi:type (BOOLEAN comes after SMALLINT:
// xsi:type boolean is read into a SMALLINT).
#define QBX_XML_SIMPLE_TYPES(X) \
  X(FieldTypeInterface::TYPE_SMALLINT, XMLSmallint, 1) \
  X(FieldTypeInterface::TYPE_INTEGER, XMLInteger, 1) \
  X(FieldTypeInterface::TYPE_SMALLFLOAT, XMLSmallfloat, 1) \
  X(FieldTypeInterface::TYPE_FLOAT, XMLFloat, 1) \
  X(FieldTypeInterface::TYPE_STRING, XMLString, 1) \
  X(FieldTypeInterface::TYPE_VARCHAR, XMLVarChar, 0) \
  X(FieldTypeInterface::TYPE_CHAR, XMLChar, 0) \
  X(FieldTypeInterface::TYPE_DATE, XMLDate, 1) \
  X(FieldTypeInterface::TYPE_DATETIME, XMLDateTime, 1) \
  X(FieldTypeInterface::TYPE_INTERVAL, XMLInterval, 1) \
  X(FieldTypeInterface::TYPE_DECIMAL, XMLDecimal, 1) \
  X(FieldTypeInterface::TYPE_MONEY, XMLDecimal, 1) \
  X(FieldTypeInterface::TYPE_TEXT, XMLText, 1) \
  X(FieldTypeInterface::TYPE_BYTE, XMLByte, 1) \
  X(FieldTypeInterface::TYPE_BOOLEAN, XMLBoolean, 1) \
  X(FieldTypeInterface::TYPE_TINYINT, XMLTinyint, 1) \
  X(FieldTypeInterface::TYPE_BIGINT, XMLBigint, 1)

// DOM codecs by EncodingMode and codec kind: X(mode, kind, Class, expression).
// A codec shared by both modes is created in mode 0 and its mode-1 slot
// takes the same object.
#define QBX_XML_DOM_CODECS(X)                                                                          \
  X(Encoded, XMLImplementation::Kind_Primitive, XMLPrimitive, new XMLPrimitive())                      \
  X(Encoded, XMLImplementation::Kind_Array, XMLSOAPSection5Array, new XMLSOAPSection5Array())          \
  X(Encoded, XMLImplementation::Kind_Record, XMLRecord, new XMLRecord())                               \
  X(Encoded, XMLImplementation::Kind_Object, XMLObject, new XMLObject())                               \
  X(Literal, XMLImplementation::Kind_Array, XMLArray, new XMLArray())                                  \
  X(Literal, XMLImplementation::Kind_Primitive, XMLPrimitive, complexTypes[Encoded][Kind_Primitive]) \
  X(Literal, XMLImplementation::Kind_Record, XMLRecord, complexTypes[Encoded][Kind_Record])         \
  X(Literal, XMLImplementation::Kind_Object, XMLObject, complexTypes[Encoded][Kind_Object])

// Schema builders by EncodingMode and kind: X(mode, kind, Class, expression);
// the primitive and object builders serve both modes (made in the literal
// row), and so does the record builder. Simple-type builders by TypeInterface
// code: X(code, Class, expression).
#define QBX_XML_SCHEMA_COMPLEX_TYPES(X)                                                                       \
  X(Literal, XMLImplementation::Kind_Primitive, XSPrimitive, new XSPrimitive())                            \
  X(Literal, XMLImplementation::Kind_Array, XSArray, new XSArray())                                        \
  X(Literal, XMLImplementation::Kind_Record, XSRecord, new XSRecord())                                     \
  X(Literal, XMLImplementation::Kind_Object, XSObject, new XSObject())                                     \
  X(Encoded, XMLImplementation::Kind_Array, XSSOAPSection5Array, new XSSOAPSection5Array())                \
  X(Encoded, XMLImplementation::Kind_Record, XSRecord, schemaComplexTypes[Literal][Kind_Record])          \
  X(Encoded, XMLImplementation::Kind_Primitive, XSPrimitive, schemaComplexTypes[Literal][Kind_Primitive]) \
  X(Encoded, XMLImplementation::Kind_Object, XSObject, schemaComplexTypes[Literal][Kind_Object])
#define QBX_XML_SCHEMA_SIMPLE_TYPES(X)                              \
  X(FieldTypeInterface::TYPE_DECIMAL, XSDecimal, new XSDecimal()) \
  X(FieldTypeInterface::TYPE_MONEY, XSDecimal, new XSDecimal())   \
  X(FieldTypeInterface::TYPE_CHAR, XSChar, new XSChar())          \
  X(FieldTypeInterface::TYPE_VARCHAR, XSVarChar, new XSVarChar())

// Single instances: X(slot, Class, expression). The scalar codec comes
// before the DOM drivers, which take it from the settings object.
#define QBX_XML_SCALAR_CODEC(X)                               \
  X(xsdSerializer, XSDSerializer, new XSDSerializer(this)) \
  X(xsdDeserializer, XSDDeserializer, new XSDDeserializer(this))
// The DOM serializers then the DOM deserializers, SOAP-encoded first.
#define QBX_XML_DOM_DRIVERS(X)                                                   \
  X(serializers[Encoded], XMLSerializer, new XMLSerializer(this, Encoded))     \
  X(serializers[Literal], XMLSerializer, new XMLSerializer(this, Literal))     \
  X(deserializers[Encoded], XMLDeserializer, new XMLDeserializer(this, Encoded)) \
  X(deserializers[Literal], XMLDeserializer, new XMLDeserializer(this, Literal))
#define QBX_XML_STAX_CODECS(X)                                \
  X(staxSerializer, StaxSerializer, new StaxSerializer(this)) \
  X(staxDeserializer, StaxDeserializer, new StaxDeserializer(this))
