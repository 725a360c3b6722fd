// String layer of the XML library: locale <-> UTF-8 conversion, UTF-8
// counting, searching and copying, name and URI validation, whitespace
// facets, QName splitting, a tokenizer, the writers' escape routines and the
// constant strings.
#pragma once

#include "QbxXml.h"

QBX_EXTERN_C_BEGIN

// 1 when the default converters opened; 0 otherwise, with the reason in
// _qbxXmlStringLastError (the library then does not start).
QBX_API int _qbxXmlStringInitialize(const char* codeset);
QBX_API void _qbxXmlStringTerminate(void);
QBX_API const char* _qbxXmlStringLastError(void);
QBX_API const char* qbxXmlGetLocaleCodePage(void);
QBX_API int qbxXmlSupportEncoding(const char* name);

QBX_API xmlChar* qbxXmlCreateNoEmptyXmlString(const char* text);
// The UTF-8 form of a locale text, as qbxXmlCreateXmlString gives it, written
// into the caller's area *buffer of *capacity bytes (xmlMalloc'd, grown when
// needed, freed by the caller with xmlFree): *buffer, or null where
// qbxXmlCreateXmlString gives null. Spares an allocation per text for callers
// that convert many.
QBX_API const xmlChar* qbxXmlConvertXmlString(const char* text, xmlChar** buffer, size_t* capacity);
// The locale form of a UTF-8 text, as qbxXmlCreateString gives it: the text
// itself where the conversion would not change it (a UTF-8 locale), or
// written into the caller's area *buffer of *capacity bytes (malloc'd, grown
// when needed, freed by the caller with free) and *buffer returned; null
// where qbxXmlCreateString gives null. Valid while the text and the area are.
QBX_API const char* qbxXmlConvertString(const xmlChar* text, char** buffer, size_t* capacity);
QBX_API xmlChar* qbxXmlCreateQuotedXMLString(const char* text);
QBX_API char* qbxXmlCreateString(const xmlChar* text);
QBX_API char* qbxXmlCreateStringErr(const xmlChar* text, char* error);
QBX_API char* qbxXmlCreateNoEmptyStringErr(const xmlChar* text, char* error);
QBX_API char* qbxXmlCreateQString(const xmlChar* prefix, const xmlChar* local);
QBX_API int qbxXmlTranscodeXmlString(char* buffer, const xmlChar* text, int size);
QBX_API int qbxXmlTranscodeString(xmlChar* buffer, const char* text, int size);
QBX_API int qbxXmlParseInt(const xmlChar* text);

QBX_API xmlChar* qbxXmlCreateXmlQName(const xmlChar* prefix, const xmlChar* local);
QBX_API xmlChar* qbxXmlDuplicateXmlString(const xmlChar* text);
QBX_API char* qbxXmlDuplicateString(const char* text);
QBX_API xmlChar* qbxXmlAppend(const xmlChar* text, const xmlChar* more);
QBX_API xmlChar* qbxXmlStrcat(xmlChar* text, const xmlChar* more);
QBX_API xmlChar* qbxXmlStrncat(xmlChar* text, const xmlChar* more, int n);
QBX_API void qbxXmlReleaseString(char* text);

QBX_API int qbxXmlStrncmp(const xmlChar* a, const xmlChar* b, int n);
QBX_API int qbxXmlStrcasecmp(const xmlChar* a, const xmlChar* b);
QBX_API int qbxXmlStrEqual(const xmlChar* a, const xmlChar* b);
QBX_API int qbxXmlNbCharacters(const xmlChar* text);
QBX_API int qbxXmlCharSize(const xmlChar* text);
QBX_API int qbxXmlIsInList(const xmlChar* list, const xmlChar* word);

QBX_API int qbxXmlValidateQName(const xmlChar* text);
QBX_API int qbxXmlValidateNCName(const xmlChar* text);
QBX_API int qbxXmlValidateName(const xmlChar* text);
QBX_API int qbxXmlValidateNMToken(const xmlChar* text);
QBX_API int qbxXmlValidateXMLString(const xmlChar* text);
QBX_API int qbxXmlValidateXMLStringAndIsIgnorableWhitespace(const xmlChar* text, char* blank);
QBX_API int qbxXmlIgnorableWhitespace(const xmlChar* text);
QBX_API int qbxXmlValidateAbsoluteURI(const xmlChar* text);
QBX_API int qbxXmlValidateURL(const xmlChar* text);

QBX_API const xmlChar* qbxXmlExtractPrefixFromQName(const xmlChar* qname);
QBX_API const xmlChar* qbxXmlExtractNameFromQName(const xmlChar* qname);
QBX_API xmlChar* qbxXmlWhiteSpaceReplace(xmlChar* text, int len);
QBX_API xmlChar* qbxXmlWhiteSpaceCollapse(xmlChar* text, int len);
QBX_API xmlChar* qbxXmlStrtok(const xmlChar* text, const xmlChar* const* delimiters);

// Escape routines with libxml2's output-escape signature: 0 done (the
// lengths say what was consumed and written), -1 on invalid UTF-8 or a
// character outside the XML Char production.
QBX_API int _qbxXmlOuputWriterEscape(unsigned char* out, int* outLen, const unsigned char* in, int* inLen);
QBX_API int _qbxXmlOuputWriterEscapeAttr(unsigned char* out, int* outLen, const unsigned char* in, int* inLen);
QBX_API int _qbxXmlOuputWriterHTMLEscape(unsigned char* out, int* outLen, const unsigned char* in, int* inLen);
QBX_API char* qbxXmlCreateEscapedString(const xmlChar* text);

QBX_API extern const xmlChar xml_str_empty[];
QBX_API extern const xmlChar xml_str_newline[];
QBX_API extern const xmlChar xml_str_xml[];
QBX_API extern const xmlChar xml_str_xmlns[];
QBX_API extern const xmlChar xml_str_namespace[];
QBX_API extern const xmlChar xml_str_UTF8[];
QBX_API extern const xmlChar xml_str_html[];
QBX_API extern const xmlChar xml_ns_xmlschema[];
QBX_API extern const xmlChar xml_char_Pipe[], xml_char_Space[], xml_char_Pound[], xml_char_Question[],
    xml_char_Slash[], xml_char_Underscore[], xml_char_Dot[], xml_char_Comma[], xml_char_CloseSquare[],
    xml_char_OpenSquare[], xml_char_Colon[], xml_char_Null[];

QBX_EXTERN_C_END
