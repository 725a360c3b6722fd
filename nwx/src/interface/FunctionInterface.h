// Function handles (webservice::FunctionInterface): the web-services
// library's view of one 4GL function: lookup by name, parameter and result
// counts, local variables, the REST attributes of the function, and
// invocation through the virtual machine's hook.
//
// Design. A handle is the function record's address and nothing else, so it
// is copied freely and compared by identity. Everything it answers is read
// from the record and its p-code body (locals, returned types, attributes);
// a function without a body (a native one) answers as having none of them.
#pragma once

#include "CoreInterface.h"
#include "TypeInterface.h"
#include "myPCode.h"

namespace webservice {

class QBX_API FunctionInterface {
 public:
  enum WSAttribute : int { WS_Path = 0, WS_Description = 1, WS_Scope = 2, WS_Throws = 3, WS_RetCode = 4, WS_Version = 5 };

  static FunctionInterface Null;

  explicit FunctionInterface(QbxFunction* function = nullptr) : function_(function) {}
  FunctionInterface(const FunctionInterface& o) = default;
  FunctionInterface& operator=(const FunctionInterface& o) = default;
  bool operator==(const FunctionInterface& o) const { return function_ == o.function_; }
  bool operator!=(const FunctionInterface& o) const { return function_ != o.function_; }
  QbxFunction* getFunction() const { return function_; }

  // "function" or "module.function"; the module is loaded first when it is
  // loaded already or on the module path. Null when no function has the name.
  static FunctionInterface getByName(const char* name);
  // The function a FUNCTION value references; Null for other values.
  static FunctionInterface ConvertFromField(Field* field);

  const char* getName() const;
  int getNbInputParameters() const;
  int getNbOutputParameters() const;
  int getNbReturnedTypes() const;
  FieldTypeInterface getReturnedType(unsigned int i) const;
  int getLocalVariableCount() const;
  MemberInterface getLocalVariableTypes() const;
  // The number of declared parameters, a RECORD counting once (the
  // parameter count of the record counts every leaf member).
  int getUnexplodedInputVariableCount() const;
  // The RECORD variable of that name seen from the function's module (its
  // variables, then the globals); Null when absent or not a RECORD.
  FieldInterface getRecordVariableByName(const char* name) const;
  // 1 .. 8 for wsget, wsput, wspost, wsdelete, wshead, wsoptions, wstrace,
  // wspatch (the first one in the attribute list); 0 for none.
  int getWSVerb() const;
  const char* getWSAttribute(WSAttribute attribute) const;
  // Runs the function on the arguments already stacked; the number of values
  // it left on the stack.
  int interprete() const;

 private:
  FunctionI* body() const { return function_ ? function_->functionI : nullptr; }
  const QbxAttribute* findAttribute(TypeAttributeId id) const;

  QbxFunction* function_;
};

// Binds VM types to schema type names and namespaces (the SOAP server's
// table of types it has described).
class QBX_API FieldTypeCompatibilityHelper {
 public:
  FieldTypeCompatibilityHelper();
  virtual ~FieldTypeCompatibilityHelper();
  FieldTypeCompatibilityHelper(const FieldTypeCompatibilityHelper&) = delete;
  FieldTypeCompatibilityHelper& operator=(const FieldTypeCompatibilityHelper&) = delete;

  void setSchema(const FieldTypeInterface& type, const char* ns, const char* name);
  const char* getSchemaName(const FieldTypeInterface& type) const;
  const char* getSchemaNS(const FieldTypeInterface& type) const;
  int getCapacity() const { return capacity_; }
  int getCount() const { return count_; }

 private:
  struct Row {
    FieldType* type;
    char* ns;
    char* name;
  };
  const Row* find(const FieldTypeInterface& type) const;

  int capacity_;
  int count_;
  Row* rows_;
};

}  // namespace webservice
