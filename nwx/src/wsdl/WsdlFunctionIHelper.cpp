// Parameters of a published function for the rpc/encoded WSDL generator.
#include "wsdl/WsdlFunctionIHelper.h"

#include "wsdl/WsdlGen.h"

namespace webservice {

namespace {

// The RECORD type of a given variable into out: true when the variable is
// absent (out stays Null) or is a RECORD.
bool recordOf(const FieldInterface& variable, FieldTypeInterface& out) {
  out = FieldTypeInterface::Null;
  if (variable == FieldInterface::Null) return true;
  FieldTypeInterface type = variable.getTypeInterface();
  if (type == FieldTypeInterface::Null || type.getType() != FieldTypeInterface::TYPE_RECORD) return false;
  out = type;
  return true;
}

}  // namespace

// Both RECORD types are cleared before anything can fail, so after a -1 both counts are 0 and the
// name getters return null. A null function leaves the namespaces and the operation name of the
// previous call in place; with a real function they are reset even when a variable is then
// refused.
int WsdlFunctionIHelper::setFunction(const FunctionInterface& function, const FieldInterface& input,
                                     const FieldInterface& output) {
  inputType_ = FieldTypeInterface::Null;
  outputType_ = FieldTypeInterface::Null;
  if (function == FunctionInterface::Null) return -1;
  function_ = function;
  inputNamespace_ = defaultNamespace;
  outputNamespace_ = defaultNamespace;
  const char* name = function.getName();
  operation_ = name ? name : "";
  // Both sides are checked before either is stored, so a bad output variable never leaves the
  // input parameters visible on their own.
  FieldTypeInterface in, out;
  if (!recordOf(input, in) || !recordOf(output, out)) return -1;
  inputType_ = in;
  outputType_ = out;
  return 0;
}

// An absent RECORD counts as 0 members, so the range checks in memberType and memberName also
// reject every index on it before its member interface is read.
int WsdlFunctionIHelper::count(const FieldTypeInterface& record) {
  return record == FieldTypeInterface::Null ? 0 : record.getDimension();
}

FieldTypeInterface WsdlFunctionIHelper::memberType(const FieldTypeInterface& record, int i) {
  if (i < 0 || i >= count(record)) return FieldTypeInterface::Null;
  return record.getMemberInterface().getTypeInterface(i);
}

// The caller supplies the string that holds the copy; inputs and outputs use different ones, so
// reading an output name leaves the last input name valid. An unnamed member gives an empty
// string, and null means only that i is out of range.
const char* WsdlFunctionIHelper::memberName(const FieldTypeInterface& record, int i, std::string& keep) {
  if (i < 0 || i >= count(record)) return nullptr;
  const char* name = record.getMemberInterface().getName(i);
  keep = name ? name : "";
  return keep.c_str();
}

int WsdlFunctionIHelper::getInputCount() const { return count(inputType_); }
int WsdlFunctionIHelper::getOutputCount() const { return count(outputType_); }
const char* WsdlFunctionIHelper::getInputName(int i) { return memberName(inputType_, i, lastInputName_); }
const char* WsdlFunctionIHelper::getOutputName(int i) { return memberName(outputType_, i, lastOutputName_); }
FieldTypeInterface WsdlFunctionIHelper::getInputType(int i) const { return memberType(inputType_, i); }
FieldTypeInterface WsdlFunctionIHelper::getOutputType(int i) const { return memberType(outputType_, i); }

}  // namespace webservice
