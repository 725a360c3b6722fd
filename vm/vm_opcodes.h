// P-code instruction set: opcode table, operand formats and operator table.
// One place, as data, for the interpreter, the module dump and the assembler.
#pragma once

#include "../runtime/myOperatorList.h"

#include <stdint.h>

// Operand formats: the bytes that follow an opcode byte. Multi-byte numbers
// are little-endian; jump offsets count from the first byte after the whole
// instruction.
enum VmOperandFormat {
  VM_FMT_NONE = 0,      // no operand
  VM_FMT_U8 = 1,        // unsigned 8-bit index or count
  VM_FMT_U16 = 2,       // unsigned 16-bit index or count
  VM_FMT_U24 = 3,       // unsigned 24-bit number (no opcode uses it)
  VM_FMT_J8 = 4,        // signed 8-bit jump offset
  VM_FMT_I16 = 5,       // signed 16-bit number: a jump offset or pushInt's value
  VM_FMT_J24 = 6,       // signed 24-bit jump offset
  VM_FMT_U16_U16 = 7,   // two 16-bit operands (jpe: value, then signed offset)
  VM_FMT_I16_J24 = 8,   // signed 16-bit value, then signed 24-bit jump offset
  VM_FMT_DATA = 9,      // u16 length and that many bytes (no opcode uses it)
};

// Operand bytes of each format (format 9 is variable: 2 plus the length).
static const uint8_t vm_formatSize[10] = {0, 1, 2, 3, 1, 2, 3, 4, 5, 2};

typedef struct VmOpcode {
  uint8_t op;        // opcode byte
  const char* name;  // mnemonic, as the module dump prints it ('*' marks a jump)
  uint8_t format;    // VmOperandFormat
} VmOpcode;

enum VmOp {
  VM_OP_NOOP = 0,
  VM_OP_PUSHLOC = 1, VM_OP_PUSHLOC_W = 2,
  VM_OP_PUSHMOD = 3, VM_OP_PUSHMOD_W = 4,
  VM_OP_PUSHGLB = 5, VM_OP_PUSHGLB_W = 6,
  VM_OP_PUSHCON = 7, VM_OP_PUSHCON_W = 8,
  VM_OP_PUSHINT = 9,
  VM_OP_PUSHNULL = 10,
  VM_OP_POPARG = 11,
  VM_OP_THRU = 12,
  VM_OP_GENLIST = 13, VM_OP_GENLIST_W = 14,
  VM_OP_ASSF = 15,
  VM_OP_ASSR = 16,
  VM_OP_LOAD = 17, VM_OP_LOAD_W = 18,
  VM_OP_CALL0 = 19, VM_OP_CALL0_W = 20,
  VM_OP_CALL1 = 21, VM_OP_CALL1_W = 22,
  VM_OP_CALLN = 23, VM_OP_CALLN_W = 24,
  VM_OP_CALLREP = 25,
  VM_OP_OPER = 26,
  VM_OP_RETALL = 27, VM_OP_RETALL_W = 28,
  VM_OP_RET = 29,
  VM_OP_GOTO8 = 30, VM_OP_GOTO16 = 31,
  VM_OP_JNZ8 = 32, VM_OP_JNZ16 = 33,
  VM_OP_JPZ8 = 34, VM_OP_JPZ16 = 35,
  VM_OP_JNC8 = 36, VM_OP_JNC16 = 37,
  VM_OP_JPC8 = 38, VM_OP_JPC16 = 39,
  VM_OP_JPE16 = 40,
  VM_OP_EXTEND = 41,
  VM_OP_MEMBER = 42, VM_OP_MEMBER_W = 43,
  VM_OP_ARRSUB = 44,
  VM_OP_STRSUB = 45, VM_OP_STRSUB2 = 46, VM_OP_STRSUBL = 47, VM_OP_STRSUBL2 = 48,
  VM_OP_REPSETOP = 49,
  VM_OP_GOTO24 = 50, VM_OP_JNZ24 = 51, VM_OP_JPZ24 = 52, VM_OP_JNC24 = 53,
  VM_OP_JPC24 = 54, VM_OP_JPE24 = 55,
  VM_OP_CALLNATIVE = 56,
  VM_OP_BREAKPOINT = 57,
  VM_OP_POP = 58,
  VM_OP_PUSHIMP = 59, VM_OP_PUSHIMP_W = 60,
  VM_OP_GETSTATIC = 61, VM_OP_GETSTATIC_W = 62,
  VM_OP_GETFIELD = 63, VM_OP_GETFIELD_W = 64,
  VM_OP_SETSTATIC = 65, VM_OP_SETSTATIC_W = 66,
  VM_OP_SETFIELD = 67, VM_OP_SETFIELD_W = 68,
  VM_OP_PUSHFUREF = 69,
  VM_OP_CALLREF = 70,
  VM_OP_DUP = 71,
  VM_OP_CALLIFACE = 72, VM_OP_CALLIFACE_W = 73,
  VM_OP_POPREF = 74,
  VM_OP_COUNT = 75  // bytes from here to 255 do nothing
};

// Indexed by opcode byte; names are at most 10 characters.
static const VmOpcode vm_opcodes[VM_OP_COUNT] = {
    {0, "noOp", 0},        {1, "pushLoc", 1},    {2, "pushLoc", 2},      {3, "pushMod", 1},
    {4, "pushMod", 2},     {5, "pushGlb", 1},    {6, "pushGlb", 2},      {7, "pushCon", 1},
    {8, "pushCon", 2},     {9, "pushInt", 5},    {10, "pushNull", 0},    {11, "popArg", 2},
    {12, "thru", 7},       {13, "genList", 1},   {14, "genList", 2},     {15, "assF", 0},
    {16, "assR", 0},       {17, "load", 1},      {18, "load", 2},        {19, "call0", 1},
    {20, "call0", 2},      {21, "call1", 1},     {22, "call1", 2},       {23, "callN", 1},
    {24, "callN", 2},      {25, "callRep", 7},   {26, "oper", 1},        {27, "retAll", 1},
    {28, "retAll", 2},     {29, "ret", 0},       {30, "*goto", 4},       {31, "*goto", 5},
    {32, "*jnz", 4},       {33, "*jnz", 5},      {34, "*jpz", 4},        {35, "*jpz", 5},
    {36, "*jnc", 4},       {37, "*jnc", 5},      {38, "*jpc", 4},        {39, "*jpc", 5},
    {40, "*jpe", 7},       {41, "extend", 0},    {42, "member", 1},      {43, "member", 2},
    {44, "arrSub", 0},     {45, "strSub", 0},    {46, "strSub2", 0},     {47, "strSubL", 0},
    {48, "strSubL2", 0},   {49, "repSetOp", 0},  {50, "*goto", 6},       {51, "*jnz", 6},
    {52, "*jpz", 6},       {53, "*jnc", 6},      {54, "*jpc", 6},        {55, "*jpe", 8},
    {56, "callNative", 7}, {57, "breakpoint", 0}, {58, "pop", 0},        {59, "pushImp", 1},
    {60, "pushImp", 2},    {61, "getstatic", 1}, {62, "getstatic", 2},   {63, "getfield", 1},
    {64, "getfield", 2},   {65, "setstatic", 1}, {66, "setstatic", 2},   {67, "setfield", 1},
    {68, "setfield", 2},   {69, "pushFuRef", 2}, {70, "callRef", 0},     {71, "dup", 0},
    {72, "callIface", 1},  {73, "callIFace", 2}, {74, "popRef", 2},
};

// A jump: its name starts with '*'. Formats 4, 5, 6 carry only the offset;
// 7 and 8 (jpe) carry a value and the offset.
static inline int vm_isJump(uint8_t op) {
  return op < VM_OP_COUNT && vm_opcodes[op].name[0] == '*';
}

typedef struct VmOperator {
  char name[20];     // fixed field, as the module dump keeps it
  int32_t operands;  // values the operator takes from the stack
} VmOperator;

enum { VM_OPERATOR_COUNT = 37 };

// Operand of the oper instruction (26): index into this table.
#define VM_OPERATOR_ROW(fn, operands) {#fn, operands},
static const VmOperator vm_operators[VM_OPERATOR_COUNT] = {RTS_OPERATOR_LIST(VM_OPERATOR_ROW)};
#undef VM_OPERATOR_ROW
