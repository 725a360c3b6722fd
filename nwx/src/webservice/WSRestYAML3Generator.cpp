// OpenAPI document generator: a record value written through a structured
// document writer (the pre-rendered info record of a REST service).
#include "webservice/WSRestYAML3Generator.h"

#include <cstring>

namespace webservice {

using FTI = FieldTypeInterface;

namespace {

struct View {
  FieldInterface f;
  ~View() { f.destroy(); }
};

bool isArray(const FTI& t) {
  return t.getType() == FTI::TYPE_DYNAMIC_ARRAY || t.getType() == FTI::TYPE_STATIC_ARRAY;
}

}  // namespace

void WSRestYAML3Generator::HelperGenerateRecord(WSRestWriter* w, const FieldInterface& value, bool topLevel) {
  if (!topLevel) w->startObject();
  FTI type = value.getTypeInterface();
  MemberInterface members = type.getMemberInterface();
  int count = type.getDimension();
  for (int i = 0; i < count; i++) {
    View m{value.createRecordMember(i)};
    if (m.f == FieldInterface::Null || m.f.isNull()) continue;
    const char* name = members.getName(i);
    FTI t = members.getTypeInterface(i);
    w->setName(name, 0);
    if (t.getType() == FTI::TYPE_RECORD) {
      HelperGenerateRecord(w, m.f, false);
    } else if (isArray(t)) {
      ArrayInterface a = t.getArrayInterface();
      // Arrays of several dimensions get their name and no value.
      if (a.getDimension() != 1) continue;
      int n = t.getType() == FTI::TYPE_STATIC_ARRAY ? a.getNbElements(1) : m.f.getDynamicArrayNbElements(1);
      FTI element = a.getTypeInterfaceWithDim();
      w->startArray();
      for (int k = 0; k < n; k++) {
        View e{m.f.createArrayElement(k)};
        if (e.f == FieldInterface::Null) continue;
        if (element.getType() == FTI::TYPE_RECORD)
          HelperGenerateRecord(w, e.f, false);
        else if (element.isSimpleType())
          w->setValue(e.f.getString(), false);
      }
      w->endArray();
    } else if (t.isSimpleType()) {
      const char* text = m.f.getString();
      if (std::strcmp(name, "version") == 0)
        w->setReference(text, nullptr);
      else
        w->setValue(text, false);
    }
  }
  if (!topLevel) w->endObject();
}

}  // namespace webservice
