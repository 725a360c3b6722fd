// The description of one function published in the older RPC server, as the
// rpc/encoded WSDL generator reads it: the members of its input and output
// RECORDs are its parameters, plus the namespaces and the operation name.
#pragma once

#include <string>

#include "CoreInterface.h"
#include "FunctionInterface.h"
#include "TypeInterface.h"
#include "qbx_export.h"

namespace webservice {

class QBX_API WsdlFunctionIHelper {
 public:
  WsdlFunctionIHelper() = default;

  // 0, or -1 for a null function or a given variable that is not a RECORD.
  // Namespaces become the placeholder namespace, the operation the
  // function's name.
  int setFunction(const FunctionInterface& function, const FieldInterface& input, const FieldInterface& output);

  int getInputCount() const;
  int getOutputCount() const;
  // The i-th member's name (a copy kept until the next call of the same
  // getter), null when i is out of range.
  const char* getInputName(int i);
  const char* getOutputName(int i);
  // The i-th member's type, FieldTypeInterface::Null when out of range.
  FieldTypeInterface getInputType(int i) const;
  FieldTypeInterface getOutputType(int i) const;

  void setInputNamespace(const char* ns) { inputNamespace_ = ns ? ns : ""; }
  void setOutputNamespace(const char* ns) { outputNamespace_ = ns ? ns : ""; }
  void setOperationName(const char* name) { operation_ = name ? name : ""; }
  const char* getInputNamespace() const { return inputNamespace_.c_str(); }
  const char* getOutputNamespace() const { return outputNamespace_.c_str(); }
  const char* getOperationName() const { return operation_.c_str(); }
  const FunctionInterface& getFunction() const { return function_; }

 private:
  static int count(const FieldTypeInterface& record);
  static FieldTypeInterface memberType(const FieldTypeInterface& record, int i);
  static const char* memberName(const FieldTypeInterface& record, int i, std::string& keep);

  FunctionInterface function_;
  FieldTypeInterface inputType_, outputType_;
  std::string inputNamespace_, outputNamespace_, operation_;
  std::string lastInputName_, lastOutputName_;
};

}  // namespace webservice
