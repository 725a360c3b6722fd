// XSD type names and the polymorphic mapper table (webservice::XSDManager):
// the value mapper that reads each XML Schema built-in type named by xsi:type.
//
// Design. in_word_set is a perfect hash over the 46 built-in type names,
// ignoring the case of ASCII letters: the hash of a name is its length plus
// the weights of its first, fourth (taken one byte further on) and ninth
// bytes; the weights make every name land in its own slot of a 70-slot
// table, checked at compile time (XSDManager.cpp). The names are also the
// texts written as xsi:type values (XSDName).
#pragma once

#include "qbx_export.h"

namespace webservice {

class XMLSimpleType;

class QBX_API XSDManager {
 public:
  static constexpr int kCount = 46;  // XSDAttribute 2 .. 47

  XSDManager();
  virtual ~XSDManager();

  // The XSDAttribute of the XSD type with that name (len bytes), or 0.
  static int in_word_set(const char* text, unsigned int len);
  // The name of an XSDAttribute 2 .. 47 as XML Schema spells it; null else.
  static const char* XSDName(int xsdType);

  // The mapper registered for an XSDAttribute, or null.
  XMLSimpleType* get(int xsdType) const {
    return xsdType >= 2 && xsdType < 2 + kCount ? table[xsdType - 2] : nullptr;
  }
  // Stores the mapper when the entry is still empty: the first one wins.
  void offer(int xsdType, XMLSimpleType* mapper) {
    if (xsdType >= 2 && xsdType < 2 + kCount && !table[xsdType - 2]) table[xsdType - 2] = mapper;
  }

 private:
  XMLSimpleType* table[kCount];  // borrowed from the mapper table
};

}  // namespace webservice
