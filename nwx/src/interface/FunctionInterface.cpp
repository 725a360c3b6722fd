// Function handles and the schema binding table (see FunctionInterface.h).
#include "FunctionInterface.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "myPCode_reader.h"
#include "qbxlib.h"

namespace webservice {

// The local variable rows are read through MemberInterface: same layout.
static_assert(sizeof(LocalVarType) == sizeof(FieldMember) && offsetof(LocalVarType, type) == offsetof(FieldMember, type) &&
                  offsetof(LocalVarType, name) == offsetof(FieldMember, name),
              "local variable rows read as member rows");

FunctionInterface FunctionInterface::Null;

namespace {

// The REST verbs in the order getWSVerb numbers them (1 .. 8).
const TypeAttributeId kVerbs[] = {TA_wsget, TA_wsput, TA_wspost, TA_wsdelete, TA_wshead, TA_wsoptions, TA_wstrace, TA_wspatch};
// getWSAttribute indexes this table with the WSAttribute value itself, so the order here must
// follow that enumeration from WS_Path to WS_Version.
const TypeAttributeId kWSAttributes[] = {TA_wspath, TA_wsdescription, TA_wsscope, TA_wsthrows, TA_wsretcode, TA_wsversion};

// Leaves a value of the type spreads into on the stack: a RECORD its members'.
int leafCount(const FieldTypeInterface& type) {
  // Nested records are flattened by recursion: a RECORD holding an INTEGER and a RECORD of two
  // INTEGERs gives 1 + 2 = 3, and a record without members gives 0.
  if (type.getType() != FieldTypeInterface::TYPE_RECORD) return 1;
  int n = 0;
  MemberInterface members = type.getMemberInterface();
  for (int i = 0, c = type.getDimension(); i < c; i++) n += leafCount(members.getTypeInterface(i));
  return n;
}

}  // namespace

// For "mod.func" the part before the first dot names a module to load, then the lookup runs on the
// whole name. A name without a dot goes straight to the lookup.
FunctionInterface FunctionInterface::getByName(const char* name) {
  if (!name) return Null;
  if (const char* dot = std::strchr(name, '.')) {
    size_t n = static_cast<size_t>(dot - name);
    char* module = static_cast<char*>(std::malloc(n + 1));
    if (!module) return Null;
    std::memcpy(module, name, n);
    module[n] = '\0';
    // A module name is a plain file name: no path ever reaches the loader.
    // A module neither loaded nor on the module path is not asked for (the
    // loader would stop the program with -6206): the lookup then finds no
    // function and the caller gets Null.
    char path[4096];
    // The tests run from cheapest to dearest: a loaded module needs no search of the module path.
    // With ".f" (n is 0) or "a/b.f" the load is skipped, but the lookup below still runs.
    if (n > 0 && !std::strchr(module, '/') &&
        (vm_moduleByName(module) || vm_searchModule(module, path, sizeof path)))
      vm_moduleForName(module);
    std::free(module);
  }
  return FunctionInterface(qbxFunction_lookup(name));
}

FunctionInterface FunctionInterface::ConvertFromField(Field* field) {
  if (!field || QBX_RVX_Field_getFieldType(field)->ftType != T_Function) return Null;
  return FunctionInterface(QBX_RVX_Field_getFunction(field));
}

const char* FunctionInterface::getName() const { return function_ ? qbxFunction_getName(function_) : nullptr; }

int FunctionInterface::getNbInputParameters() const { return function_ ? function_->nPar : 0; }

int FunctionInterface::getNbOutputParameters() const { return function_ ? function_->nRet : 0; }

int FunctionInterface::getNbReturnedTypes() const { return body() ? body()->typeC : 0; }

FieldTypeInterface FunctionInterface::getReturnedType(unsigned int i) const {
  FunctionI* b = body();
  if (!b || !b->typeV || i >= b->typeC) return FieldTypeInterface::Null;
  return FieldTypeInterface(b->typeV[i]);
}

int FunctionInterface::getLocalVariableCount() const { return body() ? body()->localC : 0; }

MemberInterface FunctionInterface::getLocalVariableTypes() const {
  FunctionI* b = body();
  if (!b || !b->localVarTypes) return MemberInterface::Null;
  return MemberInterface(reinterpret_cast<FieldMember*>(b->localVarTypes));
}

// Converts the flattened parameter count back into a number of declared variables, relying on the
// parameters being the first local rows. With nPar 3 and locals INTEGER, RECORD of two INTEGERs,
// the leaves go 1, then 3, and the result is 2.
int FunctionInterface::getUnexplodedInputVariableCount() const {
  int nPar = getNbInputParameters();
  if (nPar <= 0) return 0;
  MemberInterface locals = getLocalVariableTypes();
  // The row count bounds the loop below, so missing local variable rows give 0 instead of a read
  // past the table.
  int count = getLocalVariableCount(), used = 0, leaves = 0;
  while (leaves < nPar && used < count) leaves += leafCount(locals.getTypeInterface(used++));
  return used;
}

FieldInterface FunctionInterface::getRecordVariableByName(const char* name) const {
  if (!name || !function_ || !function_->module) return FieldInterface::Null;
  Field* v = vm_lookupVariable(function_->module, name);
  // Only a RECORD variable qualifies; the handle returned for it is borrowed, so destroying it is
  // not the caller's job.
  if (!v || QBX_RVX_Field_getFieldType(v)->ftType != T_Struct) return FieldInterface::Null;
  return FieldInterface(v, false);
}

const QbxAttribute* FunctionInterface::findAttribute(TypeAttributeId id) const {
  FunctionI* b = body();
  MyString* wanted = RunnerInterface::AttributeName(id);
  // A null wanted name must stop here, or it would match an attribute whose name is null.
  if (!b || !b->attrs || !wanted) return nullptr;
  // The list ends with a null pointer, and names are compared by address, which works because both
  // sides are interned strings.
  for (QbxAttribute** p = b->attrs; *p; p++)
    if ((*p)->name == wanted) return *p;
  return nullptr;
}

int FunctionInterface::getWSVerb() const {
  FunctionI* b = body();
  if (!b || !b->attrs) return 0;
  // The attribute list is the outer loop, so the function's first verb attribute decides, whatever
  // its place in kVerbs. TA_wspost, at index 2, gives 3; 0 means no verb.
  for (QbxAttribute** p = b->attrs; *p; p++)
    for (int v = 0; v < 8; v++)
      if ((*p)->name == RunnerInterface::AttributeName(kVerbs[v])) return v + 1;
  return 0;
}

const char* FunctionInterface::getWSAttribute(WSAttribute attribute) const {
  if (attribute < WS_Path || attribute > WS_Version) return nullptr;
  const QbxAttribute* a = findAttribute(kWSAttributes[attribute]);
  // Null means the attribute is absent, while "" means it is present without a value, so callers
  // can tell the two apart.
  return a ? (a->value ? a->value->chars : "") : nullptr;
}

// The count passed is the flattened one, with records spread into their members, not that of
// getUnexplodedInputVariableCount.
int FunctionInterface::interprete() const { return qbxFunction_invoke(function_, getNbInputParameters()); }

FieldTypeCompatibilityHelper::FieldTypeCompatibilityHelper()
    : capacity_(16), count_(0), rows_(static_cast<Row*>(std::calloc(16, sizeof(Row)))) {
  // Zero capacity makes the first setSchema take its growth path, where realloc on a null pointer
  // allocates afresh, so a failed allocation here is retried.
  if (!rows_) capacity_ = 0;
}

FieldTypeCompatibilityHelper::~FieldTypeCompatibilityHelper() {
  for (int i = 0; i < count_; i++) {
    std::free(rows_[i].ns);
    std::free(rows_[i].name);
  }
  std::free(rows_);
}

// Rows match on the value of getFieldType, not on the type's structure. The returned pointer goes
// straight into the table, so it must not be kept across a setSchema that may move the rows.
const FieldTypeCompatibilityHelper::Row* FieldTypeCompatibilityHelper::find(const FieldTypeInterface& type) const {
  for (int i = 0; i < count_; i++)
    if (rows_[i].type == type.getFieldType()) return &rows_[i];
  return nullptr;
}

namespace {
// Null stays null, which free accepts, so rows need no special case for a missing namespace or
// name.
char* copyText(const char* text) { return text ? strdup(text) : nullptr; }
}  // namespace

// Binds a type to a schema name, replacing the texts of an existing row or appending a new one.
// The table keeps its own copies of both texts.
void FieldTypeCompatibilityHelper::setSchema(const FieldTypeInterface& type, const char* ns, const char* name) {
  Row* row = const_cast<Row*>(find(type));
  if (!row) {
    if (count_ == capacity_) {
      // A full table of 16 rows grows to 32.
      int grown = capacity_ + 16 > count_ + 1 ? capacity_ + 16 : count_ + 1;
      Row* p = static_cast<Row*>(std::realloc(rows_, sizeof(Row) * static_cast<size_t>(grown)));
      // The old block is still held by rows_ when realloc fails, so the earlier bindings survive
      // and only the new one is dropped.
      if (!p) return;
      rows_ = p;
      capacity_ = grown;
    }
    // The new row starts with null texts, so the frees below, shared with the replacement case,
    // have nothing to release.
    row = &rows_[count_++];
    *row = Row{type.getFieldType(), nullptr, nullptr};
  }
  std::free(row->ns);
  std::free(row->name);
  row->ns = copyText(ns);
  row->name = copyText(name);
}

// Null means either no row or a row bound with a null name. The text belongs to the table and
// lasts until setSchema is called again for that type or the helper ends.
const char* FieldTypeCompatibilityHelper::getSchemaName(const FieldTypeInterface& type) const {
  const Row* r = find(type);
  return r ? r->name : nullptr;
}

const char* FieldTypeCompatibilityHelper::getSchemaNS(const FieldTypeInterface& type) const {
  const Row* r = find(type);
  return r ? r->ns : nullptr;
}

}  // namespace webservice
