// The operator list (rts_Op family): name and operand count of each operator, in table order.
// Kept free of includes so the module writer, the interpreter and libqbx share the one order.
#pragma once

// P-code names an operator by its position in this list, so the order is part
// of the module format and never changes. X(function, operands).
#define RTS_OPERATOR_LIST(X)                                                                   \
  X(rts_Op1Clipp, 1) X(rts_Op1Column, 1) X(rts_Op1IsNotNull, 1) X(rts_Op1IsNull, 1)           \
  X(rts_Op1Not, 1) X(rts_Op1Spaces, 1) X(rts_Op1UMi, 1) X(rts_Op2And, 2) X(rts_Op2Di, 2)       \
  X(rts_Op2Eq, 2) X(rts_Op2Ge, 2) X(rts_Op2Gt, 2) X(rts_Op2IntDi, 2) X(rts_Op2IntMi, 2)        \
  X(rts_Op2IntMu, 2) X(rts_Op2IntPl, 2) X(rts_Op2Le, 2) X(rts_Op2Lt, 2) X(rts_Op2Mi, 2)        \
  X(rts_Op2Mo, 2) X(rts_Op2Mu, 2) X(rts_Op2Ne, 2) X(rts_Op2Or, 2) X(rts_Op2Pl, 2)              \
  X(rts_Op2Po, 2) X(rts_Op2Test, 2) X(rts_OpFor, 2) X(rts_OpForStep, 3) X(rts_OpPop, 1)        \
  X(rts_OpSubStr1, 2) X(rts_OpSubStr1Left, 2) X(rts_OpSubStr2, 3) X(rts_OpSubStr2Left, 3)      \
  X(rts_OpAload, 3) X(rts_Op1And, 1) X(rts_Op1Or, 1) X(rts_Op1NVL, 1)
