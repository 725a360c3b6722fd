// Names of anonymous types: the element-name path of the DOM drivers.
#include "TypeNameGenerator.h"

#include "QbxXmlChar.h"
#include "TypeInterface.h"

namespace webservice {

void TypeNameGenerator::initTypeNameGenerator(const unsigned char* utf8Name) {
  currentName.clear();
  // Setting the count to 0 is enough to forget the saved lengths: entries left in savedLengths are
  // overwritten by later pushes.
  count = 0;
  if (!utf8Name) return;
  char* locale = qbxXmlCreateString(utf8Name);
  if (locale) currentName = locale;
  qbxXmlReleaseString(locale);
}

void TypeNameGenerator::pushTypeName(const char* name) {
  // A null or empty name pushed onto an empty path leaves it empty with nothing saved, so the next
  // push counts as a first push again.
  if (!name) name = "";
  if (currentName.empty()) {
    currentName = name;
    return;
  }
  if (count == capacity) {
    capacity = capacity + 16 > count + 1 ? capacity + 16 : count + 1;
    savedLengths.resize(capacity, 0);
  }
  // With the path "a", pushing "b" saves 1 and gives "a_b"; the matching pop cuts back to length
  // 1, "a".
  savedLengths[count++] = static_cast<int>(currentName.size());
  currentName += '_';
  currentName += name;
}

void TypeNameGenerator::popTypeName() {
  if (count < 1) {
    currentName.clear();
    return;
  }
  int length = savedLengths[count - 1];
  // The tests keep resize from ever lengthening the path.
  if (length != 0 && static_cast<size_t>(length) < currentName.size()) currentName.resize(static_cast<size_t>(length));
  savedLengths[--count] = 0;
}

const char* TypeNameGenerator::anonymousTypeName(const FieldTypeInterface& elementType) {
  scratchName = currentName;
  scratchName += '_';
  const char* item = elementType.getXMLNamedAttribute(FieldTypeInterface::XML_Name, "item");
  scratchName += item ? item : "item";
  return scratchName.c_str();
}

}  // namespace webservice
