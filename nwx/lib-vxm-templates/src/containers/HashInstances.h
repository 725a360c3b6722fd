// The table classes the web-services library instantiates, by what they map.
#pragma once

#include "Hash.h"
#include "Vector.h"

// Text to value, copied case-sensitive keys, values not owned.
template <class V>
class CharHash : public Hash<const char*, V, ConstCharKeyContainer, NoValueContainer<V>, StreamedKeyAlgorithm<const char*>> {};

template <class T>
class ObjPtrCharHash : public Hash<const char*, T*, ConstCharKeyContainer, NoValueContainer<T*>, StreamedKeyAlgorithm<const char*>> {};

// MIME types by file extension: copied case-insensitive keys, owned texts.
class StringNoCaseCharHashContainer
    : public Hash<const char*, char*, ConstCharNoCaseKeyContainer, StringContainer, StreamedNoCaseKeyAlgorithm<const char*>> {};

// Borrowed case-insensitive keys, owned objects.
template <class T>
class ObjPtrNoKeyNoCaseCharHashContainer
    : public Hash<const char*, T*, ConstCharNoCaseKey, ObjectPtrContainer<T>, StreamedNoCaseKeyAlgorithm<const char*>> {};

// Copied case-sensitive keys, owned objects.
template <class T>
class ObjPtrCharHashContainer
    : public Hash<const char*, T*, ConstCharKeyContainer, ObjectPtrContainer<T>, StreamedKeyAlgorithm<const char*>> {};

// Copied case-insensitive keys, owned objects.
template <class T>
class ObjPtrNoCaseCharHashContainer
    : public Hash<const char*, T*, ConstCharNoCaseKeyContainer, ObjectPtrContainer<T>, StreamedNoCaseKeyAlgorithm<const char*>> {};

// Borrowed case-sensitive keys, owned texts.
class StringNoKeyCharHashContainer
    : public Hash<const char*, char*, ConstCharKey, StringContainer, StreamedKeyAlgorithm<const char*>> {};

// Borrowed case-sensitive keys, values not owned.
template <class V>
class NoKeyCharHash : public Hash<const char*, V, ConstCharKey, NoValueContainer<V>, StreamedKeyAlgorithm<const char*>> {};

namespace webservice {

// Borrowed XML-text keys, values not owned.
template <class V>
class NoKeyDOMCharHash : public Hash<const xmlChar*, V, ConstDOMCharKey, NoValueContainer<V>, QBXDictKeyAlgorithm> {
 public:
  explicit NoKeyDOMCharHash(uint32_t startIndex = 0)
      : Hash<const xmlChar*, V, ConstDOMCharKey, NoValueContainer<V>, QBXDictKeyAlgorithm>(startIndex) {}
};

// XML text to counted string, and back: the string caches of the value
// mapping (they start at 293 slots).
class QBXDictHash : public Hash<const xmlChar*, MyString*, QBXDictKeyContainer, QBXDictValueContainer, QBXDictKeyAlgorithm> {
 public:
  QBXDictHash() : Hash(3) {}
};
class XMLDictHash : public Hash<MyString*, xmlChar*, XMLDictKeyContainer, XMLDictValueContainer, XMLDictKeyAlgorithm> {
 public:
  XMLDictHash() : Hash(3) {}
};

}  // namespace webservice

// Header fields of a header block: copied case-insensitive names, owned values, removable.
using HeaderFieldHash =
    Hash2<const char*, char*, ConstCharNoCaseKeyContainer, StringContainer, StreamedNoCaseKeyAlgorithm<const char*>>;
// Attachment patterns of the multipart parser: borrowed keys and values, removable.
using PatternHash = Hash2<const char*, char*, ConstCharKey, NoValueContainer<char*>, StreamedKeyAlgorithm<const char*>>;
// Hosts whose IPv6 connection failed.
using HostFlagHash = Hash<const char*, bool, ConstCharKeyContainer, NoValueContainer<bool>, StreamedKeyAlgorithm<const char*>>;
