// Line-mode debugger (qdb family): state shared by the core, the command
// line, the value printer and the expression compiler.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "myDecimal.h"
#include "myField.h"
#include "myIo.h"
#include "myPCode.h"
#include "qbx_export.h"
#include "vm_interp.h"

QBX_EXTERN_C_BEGIN

// Exported state read by the interpreter, the console driver and embedders.
QBX_API extern int qdb_isEnabled;
QBX_API extern int qdb_initialized;
QBX_API extern int qdb_attached;
QBX_API extern int qdb_inDebugger;
QBX_API extern int qdb_stepInto;
QBX_API extern int qdb_sigint;
QBX_API extern VmStackFrame* qdb_stackFrame;
QBX_API extern int qdb_errno;
QBX_API extern char qdb_errm[1024];
// Non-zero: the expression parser traces its states on standard error.
QBX_API extern int yydebug;

QBX_API int qdb_debug(QbxFunction* main, int debug);
QBX_API int qdb_init(void);
QBX_API void qdb_vm_enterFunction(int unused);
QBX_API int qdb_vm_breakpoint(const uint8_t* ip);
QBX_API void qdb_vm_step(const uint8_t* ip, int singleStep);
QBX_API void qdb_vm_return(int n);
QBX_API void qdb_vm_interrupt(const uint8_t* ip);
QBX_API void qdb_errStop(const uint8_t* ip, int status);
QBX_API void qdb_detach(void);
// The debugger as a new process has it, breakpoints taken out of the code:
// for a host that runs the loaded program again in this process.
QBX_API void qdb_reset(void);
QBX_API void vm_exit(int status);
QBX_API char* vm_getStackTrace(void);
QBX_API int qdb_getLineNumber(VmStackFrame* frame);
QBX_API int qdb_localVarIsActive(FunctionI* info, int i, int line);
// Attach request (SIGTRAP, built-ins): the program stops at its next instruction
// and waits for a remote client.
QBX_API void vm_attachDebugger(int how);
// Send SIGINT or SIGTRAP to a process; on failure the error line and exit status 1.
QBX_API int sendSIGINT(int pid);
QBX_API int sendSIGTRAP(int pid);
// SIGTRAP (attach) or SIGINT to a process: 0, or the error line on standard
// error and -1 when kill fails; exitOnFailure ends the process with status 1 then.
QBX_API int qdb_signalProcess(int pid, int attach, int exitOnFailure);

// Terminal device of the text terminal.
QBX_API void ui_setTty(const char* path);

QBX_EXTERN_C_END

// ---- Expressions -----------------------------------------------------------

enum ExprKind {
  EK_CHAR = 0, EK_INT, EK_DEC, EK_NAME, EK_MEMBER, EK_SUBSCRIPT, EK_SUBSTRING, EK_OPER, EK_LIST, EK_FUNCTION, EK_DICT
};
enum ExprOp {
  OP_EQ = 0, OP_NE, OP_LT, OP_GT, OP_LE, OP_GE, OP_PLUS, OP_MINUS, OP_TIMES, OP_DIV, OP_OR, OP_AND, OP_NOT,
  OP_NEG, OP_ASSIGN, OP_CALL, OP_ISNULL, OP_ISNOTNULL
};

struct ExprNode {
  int kind = 0;
  ExprNode* left = nullptr;
  ExprNode* right = nullptr;
  ExprNode* link = nullptr;  // all nodes of one parse
  std::string charConst;
  int32_t intConst = 0;
  dec_t decConst{};
  std::string name;
  char binding = 0;  // 'F', 'M', 'G', 'm'
  QbxFunction* function = nullptr;
  Module* module = nullptr;
  FieldType* type = nullptr;
  int32_t index = 0;  // local index or member index
  Field* data = nullptr;
  int op = 0;
};

// Instruction codes of a compiled expression.
enum { XI_PUSHMOD = 0, XI_PUSHGLB, XI_PUSHLOC, XI_OPER, XI_CALL, XI_MEMBER, XI_STR, XI_INT, XI_DEC, XI_END };

struct QdbExpr {
  std::string text;
  FieldType* type = nullptr;
  std::vector<intptr_t> code;  // pointer-sized words, grown as needed
  QbxFunction* scope = nullptr;
  ExprNode* tree = nullptr;
  int firstLine = 0;
  int lastLine = 0x7fffffff;
  std::vector<dec_t> decimals;  // constants referred to by XI_DEC
  std::vector<std::string> strings;
};

QBX_API ExprNode* qdb_parseExpr(int mode, const char* text);
QBX_API void ExprNode_free(ExprNode* node);
QBX_API QdbExpr* qdb_compileExpr(int mode, const char* text, QbxFunction* function, Module* module);
QBX_API int qdb_evalExpr(QdbExpr* e);
QBX_API void qdb_freeExpr(QdbExpr* e);
// Text of a node rebuilt from the tree (error messages).
QBX_API std::string qdb_nodeText(const ExprNode* n);

// ---- Core, used by the commands -------------------------------------------

namespace qdb {

enum Result { R_STAY, R_STEP, R_CONTINUE, R_FINISH, R_UNTIL, R_SIGINT, R_SIGQUIT, R_QUIT, R_DETACH, R_RUN };

struct Breakpoint {
  int kind = 1;         // 0 function entry, 1 line, 2 watchpoint
  int disposition = 0;  // 0 keep, 1 del, 2 until
  bool enabled = false;
  QbxFunction* function = nullptr;
  int line = 0;
  int hits = 0;
  int ignore = 0;
  int number = 0;
  uint8_t* position = nullptr;
  uint8_t savedOp = 0;
  QdbExpr* expr = nullptr;
  QdbExpr* cond = nullptr;
  Field* oldValue = nullptr;
  int frameMark = -1;
};

struct AutoDisplay {
  int number;
  std::string text;
  QdbExpr* expr;
};

struct State {
  QbxFunction* mainFunction = nullptr;
  Module* mainModule = nullptr;
  std::vector<Breakpoint*> all;       // creation order
  std::vector<Breakpoint*> enabled;   // order of enabling
  std::vector<Breakpoint*> disabled;
  int bpCounter = 0;
  std::vector<AutoDisplay> displays;
  int displayCounter = 0;
  int history = 0;
  int stopReason = 0;
  int stopBreakpoint = 0;
  int errorNumber = 0;
  bool quit = false;
  bool restart = false;
  int stepCount = 1;
  int lastStepLine = 0;
  VmStackFrame* lastStepFrame = nullptr;
  int lastStepSerial = -1;
  VmStackFrame* lastReportFrame = nullptr;
  int lastReportSerial = -1;
  int untilPending = 0;
  std::string prompt = "(qbxdb) ";
  int confirm = 1;
  int verbose = 1;
  int annotate = 0;
  int printElements = 0;
  bool redirected = false;
  bool ending = false;
  int listLine = 0;
  Module* listModule = nullptr;
  bool trace = false;  // QBXDBDEBUG
  void (*savedSigint)(void) = nullptr;
  void (*savedSigquit)(void) = nullptr;
};

extern State st;

// Verbose trace line on standard error (QBXDBDEBUG).
void writeTrace(const char* function, int number, const std::string& text);

// Remote mode: the server channel, the wait for the client and the client's streams.
void startRemote();
bool remoteWaiting();
void waitForAttach();
void releaseRemote();
void setStreams(BufferedWriter* w, BufferedReader* r);
void releaseStreams();
// The command line as a new process has it (qdb_reset).
void resetCommands();

// Output through the debugger's writer.
void out(const std::string& s);
void outf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Error printer: the sourced-file prefix first.
void err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void flush();

Result commandLoop(bool ending, int reason);
Result execute(const std::string& line);
Result readAndRun(bool ending);
// The rest of the current command line from word n, as typed.
std::string restOfLine(size_t n);

// The data commands (value display).
using Args = const std::vector<std::string>&;
Result cmdPrint(int argc, Args argv);
Result cmdOutput(int argc, Args argv);
Result cmdCall(int argc, Args argv);
Result cmdDisplay(int argc, Args argv);
Result cmdUndisplay(int argc, Args argv);
Result cmdWhatis(int argc, Args argv);
Result cmdPtype(int argc, Args argv);
Result infoLocals(int argc, Args argv);
Result infoVariables(int argc, Args argv);
Result setVariable(int argc, Args argv, size_t from);

// Frames.
int frameLine(VmStackFrame* f);
int frameIndex(VmStackFrame* f);
VmStackFrame* frameAt(int n);
std::string qualifiedName(QbxFunction* f);
void printFrame(VmStackFrame* f, int number);  // number < 0: none
void showCurrentLine(VmStackFrame* f);
void annotationLine(Module* m, int line);
bool moduleShown(Module* m);
QbxFunction* contextFunction();
Module* contextModule();

// Line tables.
struct LineEntry {
  int line;
  uint32_t offset;
};
std::vector<LineEntry> lineTable(QbxFunction* f);

// Breakpoints.
Breakpoint* newBreakpoint(int kind, QbxFunction* f, int line);
bool plant(Breakpoint* b, int requestedLine);
void deleteBreakpoint(Breakpoint* b);
void deleteAllBreakpoints();
void enableBreakpoint(Breakpoint* b, bool on);
Breakpoint* findBreakpoint(int number);
void resetWatchpoint(Breakpoint* b);
bool watchable(Field* f);

// Values.
void printValue(const char* name, Field* f, int depth);
void printValueList(int n);
void printTypeDef(FieldType* t, const char* name, int depth);
void showDisplays(int line, bool all);
bool displayInScope(const AutoDisplay& d, int line);
void exprError();
void evalError(int status);
Field* copyValue(Field* f);
void freeValue(Field* f);
bool sameValue(Field* a, Field* b);

}  // namespace qdb
