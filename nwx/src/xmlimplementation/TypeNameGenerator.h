// Names of anonymous types (webservice::TypeNameGenerator): the path of
// element names the DOM drivers and schema builders are inside of.
//
// Design. The path is one text, parts joined by "_"; every push onto a
// non-empty path saves the length before it, so a pop cuts back exactly. The
// first push onto an empty path saves nothing, and its pop (count 0) empties
// the path. The texts are in the locale character set.
#pragma once

#include <string>
#include <vector>

#include "qbx_export.h"

namespace webservice {

class FieldTypeInterface;

class QBX_API TypeNameGenerator {
 public:
  TypeNameGenerator() = default;
  virtual ~TypeNameGenerator() = default;

  // The path := the UTF-8 name in the locale character set (empty for
  // null or a name that does not convert); nothing saved.
  void initTypeNameGenerator(const unsigned char* utf8Name);
  void pushTypeName(const char* name);
  void popTypeName();

  // The anonymous-type name of an element type: path, "_", its xmlname or
  // "item"; kept in scratchName until the next call.
  const char* anonymousTypeName(const FieldTypeInterface& elementType);

  const std::string& getCurrentName() const { return currentName; }
  unsigned getCount() const { return count; }

 protected:
  std::string currentName;
  std::string scratchName;
  unsigned capacity = 16;
  unsigned count = 0;
  std::vector<int> savedLengths = std::vector<int>(16, 0);
};

}  // namespace webservice
