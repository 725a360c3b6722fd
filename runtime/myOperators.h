// Operators of expressions on the value stack (rts_Op / op_ family): the operator table,
// arithmetic, comparison and logic, references to members and elements, substrings, FOR steps.
#pragma once

#include <stdint.h>

#include "myField.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// The unknown comparison result: a NULL took part or the pair cannot be compared.
#define FIELD_CMP_UNKNOWN (-32768)

// One row of the operator table: the function, its name (for p-code listings)
// and the number of stack values it consumes.
typedef struct RtsOperator {
  void (*fn)(void);
  char name[20];
  int32_t operands;
} RtsOperator;

#define RTS_OPERATOR_COUNT 37

// The operator table. P-code names an operator by its position here, so the
// order is part of the module format and never changes.
QBX_API extern const RtsOperator rts_operatorTable[RTS_OPERATOR_COUNT];

// The interpreter's carry flag, set by the short-circuit, CASE, NVL and FOR operators.
QBX_API extern int rtsCarry;

// Comparison of any two values: negative, 0, positive, or FIELD_CMP_UNKNOWN.
// field_compare orders texts by bytes (trailing blanks ignored), field_collate by the locale.
QBX_API int field_compare(Field* left, Field* right);
QBX_API int field_collate(Field* left, Field* right);

// Arithmetic (operator table rows 6, 8, 12-15, 18-20, 23, 24).
QBX_API void rts_Op1UMi(void);
QBX_API void rts_Op2Pl(void);
QBX_API void rts_Op2Mi(void);
QBX_API void rts_Op2Mu(void);
QBX_API void rts_Op2Di(void);
QBX_API void rts_Op2Mo(void);
QBX_API void rts_Op2Po(void);
QBX_API void rts_Op2IntPl(void);
QBX_API void rts_Op2IntMi(void);
QBX_API void rts_Op2IntMu(void);
QBX_API void rts_Op2IntDi(void);

// Comparison and logic.
QBX_API void rts_Op2Eq(void);
QBX_API void rts_Op2Ne(void);
QBX_API void rts_Op2Lt(void);
QBX_API void rts_Op2Le(void);
QBX_API void rts_Op2Gt(void);
QBX_API void rts_Op2Ge(void);
QBX_API void rts_Op2Test(void);
QBX_API void rts_Op2And(void);
QBX_API void rts_Op2Or(void);
QBX_API void rts_Op1Not(void);
QBX_API void rts_Op1IsNull(void);
QBX_API void rts_Op1IsNotNull(void);
QBX_API void rts_Op1And(void);
QBX_API void rts_Op1Or(void);
QBX_API void rts_Op1NVL(void);
// Pops a value; 1 when its truth value is 1, else 0 (false and NULL alike).
QBX_API int rts_OpBool(void);

// Text operators, FOR steps, pops, substrings and Java array stores.
QBX_API void rts_Op1Clipp(void);
QBX_API void rts_Op1Spaces(void);
QBX_API void rts_Op1Column(void);
QBX_API void rts_OpFor(void);
QBX_API void rts_OpForStep(void);
QBX_API void rts_OpPop(void);
QBX_API void rts_OpSubStr1(void);
QBX_API void rts_OpSubStr1Left(void);
QBX_API void rts_OpSubStr2(void);
QBX_API void rts_OpSubStr2Left(void);
QBX_API void rts_OpAload(void);

// Reference and list pushes, records and arrays, assignment.
QBX_API void op_pushV(Field* variable);
QBX_API void op_pushC(Field* constant);
QBX_API void op_genList(int n);
QBX_API int op_popFunctionArg(Field* parameter);
QBX_API int op_retAlloc(int n);
QBX_API void op_recExpand(void);
QBX_API void op_recThru(int skip, int count);
QBX_API void op_recMember(int i);
QBX_API void op_arrSub(void);
QBX_API int op_AssR(void);
QBX_API int op_AssF(void);

QBX_EXTERN_C_END
