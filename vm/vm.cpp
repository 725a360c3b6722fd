// Virtual machine start-up and main entry: the qbxrun command line and the start order.
// vm_main starts the runtime, runs the program's main function and ends the runtime once.
//
// The option table is data: the parser stores into the targets of a row or
// runs its handler while it parses, so a handler sees only the options to its
// left. Modes other than run and debug end the process inside vm_start. The
// start order of the run mode is fixed: the profile before the module loader,
// the hooks before the stack, the user interface after the runtime set-up, the
// program file last.
#include "vm.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>

#include "myCharset.h"
#include "myConfig.h"
#include "myDate.h"
#include "myFileName.h"
#include "myIo.h"
#include "myLog.h"
#include "myParseOptions.h"
#include "myPCode.h"
#include "mySocket.h"
#include "myStack.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "myos.h"
#include "qbxlib.h"
#include "qbxsql.h"
#include "vm_interp.h"
#include "vm_pending.h"
#include "vm_prof.h"

extern "C" {
char* guiLogFile = nullptr;
char* outName = nullptr;
int vm_exitStatus = 0;
int vm_canExitDirect = 0;
}

namespace {

const char kProgram[] = "qbxrun";
const char kVersion[] = "4.01.01";
const char kRevision[] = "f4262d03";
enum { kMaxJavaOptions = 10 };

StringBuffer* g_extensions = nullptr;
const char* extensionText() { return g_extensions ? g_extensions->str : nullptr; }
char* g_javaOptions[kMaxJavaOptions];
int g_javaOptionCount = 0;
int g_state = 0;
int g_memoryDebug = 0;
int g_mode = VM_MODE_RUN;
int g_operandCount = 0;
int g_listenPort = 0;
void* g_program = nullptr;
const char* g_programName = nullptr;
int g_profiler = 0;
int g_tracer = 0;

const char* const kUsage[] = {
    "qbxrun [<options>] module|program [args]",
    "qbxrun -l [<link-options>] (<module>|<library>|@<argfile>)...",
    "qbxrun <diagnostic-option>",
    "qbxrun --merge-cov name.4gl [name.42m.cov]",
    nullptr,
};

// ---- Option handlers -------------------------------------------------------

void onExtension(const OptionDescr*, const char* name) {
  if (!g_extensions) g_extensions = StringBuffer_create();
  else mystrb_appendChar(g_extensions, ',');
  mystrb_appendS(g_extensions, name);
}

void onJavaOption(const OptionDescr*, const char* option) {
  // Options beyond the tenth are dropped without a word.
  if (g_javaOptionCount < kMaxJavaOptions) g_javaOptions[g_javaOptionCount++] = myStrdup(option);
}

void onRunGuilog(const OptionDescr*, const char* file) {
  ui_replayGuilog(file);
  std::exit(0);
}

void onVersion(const OptionDescr*, const char*) {
  qbxPrintVersion(kProgram, "Velmar virtual machine");
  std::exit(0);
}

void onShortVersion(const OptionDescr*, const char*) {
  std::printf("qbxrun %s", kVersion);
  std::printf(" rev-%s", kRevision);
  std::printf("\n");
  std::fflush(stdout);
  std::exit(0);
}

void onInfo(const OptionDescr*, const char*) {
  qbxPrintInfo(1);
  std::exit(0);
}

void onBuildInfo(const OptionDescr*, const char* file) {
  vm_initVm(file, 0, extensionText());
  std::exit(vm_printBuildInfo(file));
}

void onSendInterrupt(const OptionDescr*, const char* pid) {
  qdb_sendSignal(std::atoi(pid), 0);
  std::exit(0);
}

void onSendAttach(const OptionDescr*, const char* pid) {
  qdb_sendSignal(std::atoi(pid), 1);
  std::exit(0);
}

void registerPackages();

void onDump(const OptionDescr*, const char* module) {
  vm_initVm(module, 0, extensionText());
  registerPackages();
  vm_printModuleDump(module);
  std::exit(0);
}

void onSizes(const OptionDescr*, const char* module) {
  vm_initVm(module, 0, extensionText());
  registerPackages();
  vm_sizeStatistics(module);
  std::exit(0);
}

void onRemoteEncoding(const OptionDescr*, const char* encoding) { myconvSetRemoteEncoding(encoding); }

#define OPT(s, l, arg, argName, help, intT, textT, handler, value) \
  {OPTION_OPTION, s, l, arg, argName, help, intT, textT, handler, value}
#define TITLE(text) {OPTION_TITLE, 0, text, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0}

const OptionDescr kOptions[] = {
    OPT('d', nullptr, 0, nullptr, "start in debug mode", &g_mode, nullptr, nullptr, VM_MODE_DEBUG),
    OPT('e', nullptr, 1, "extension-dll", "load dynamic C extension library", nullptr, nullptr, onExtension, 0),
    OPT('p', nullptr, 0, nullptr, "generate profiling information to stderr on exit", &g_profiler, nullptr, nullptr,
        1),
    OPT(0, "java-option", 1, "option", "use <option> when initializing JNI", nullptr, nullptr, onJavaOption, 0),
    OPT(0, "start-guilog", 1, "gui-log-file", "enables GUI logging", nullptr, const_cast<const char**>(&guiLogFile),
        nullptr, 0),
    OPT(0, "gui-listen", 1, "port", "listen for GUI connections from a mobile development client", &g_listenPort,
        nullptr, nullptr, 0),
    OPT(0, "trace", 0, nullptr, "trace function calls to stderr", &g_tracer, nullptr, nullptr, 1),
    TITLE("Link options"),
    OPT('l', nullptr, 0, nullptr, "turn qbxrun into a linker", &g_mode, nullptr, nullptr, VM_MODE_LINK),
    OPT('e', nullptr, 1, "extension-dll", "load dynamic C extension library", nullptr, nullptr, onExtension, 0),
    OPT('o', nullptr, 1, "out-file", "linker output file", nullptr, const_cast<const char**>(&outName), nullptr, 0),
    OPT(0, "print-imports", 0, nullptr, "print IMPORT QBX statements for each module", &g_mode, nullptr, nullptr,
        VM_MODE_PRINT_IMPORTS),
    OPT(0, "print-missing-imports", 0, nullptr, "print missing IMPORT QBX statements", &g_mode, nullptr, nullptr,
        VM_MODE_PRINT_MISSING_IMPORTS),
    OPT(0, "print-refs", 0, nullptr, "print references", &g_mode, nullptr, nullptr, VM_MODE_PRINT_REFS),
    TITLE("Diagnostic options"),
    OPT(0, "run-guilog", 1, "gui-log-file", "replay a GUI log", nullptr, nullptr, onRunGuilog, 0),
    OPT('V', "version", 0, nullptr, "display version information", nullptr, nullptr, onVersion, 0),
    OPT('v', "shortversion", 0, nullptr, nullptr, nullptr, nullptr, onShortVersion, 0),
    OPT('i', nullptr, 0, nullptr, "display encoding information", nullptr, nullptr, onInfo, 0),
    OPT('h', "help", 0, nullptr, "display this help", nullptr, nullptr, nullptr, 0),
    OPT('b', nullptr, 1, "module|program",
        "display build-time, qbxcomp-version, full-source-name and the tag of modules", nullptr, nullptr,
        onBuildInfo, 0),
    TITLE("Coverage options"),
    OPT(0, "merge-cov", 0, nullptr,
        "creates the annotated source-file name.4gl.cov by merging coverage data from name.42m.cov with the "
        "source-file.",
        &g_mode, nullptr, nullptr, VM_MODE_MERGE_COVERAGE),
    OPT(0, "send-SIGINT", 1, "pid", nullptr, nullptr, nullptr, onSendInterrupt, 0),
    OPT(0, "send-SIGTRAP", 1, "pid", nullptr, nullptr, nullptr, onSendAttach, 0),
    OPT('r', nullptr, 1, "module", nullptr, nullptr, nullptr, onDump, 0),
    OPT('s', nullptr, 1, "module", nullptr, nullptr, nullptr, onSizes, 0),
    OPT('t', nullptr, 1, "encoding", nullptr, nullptr, nullptr, onRemoteEncoding, 0),
    OPT('M', nullptr, 0, nullptr, nullptr, &g_memoryDebug, nullptr, nullptr, 1),
    OPT('m', nullptr, 0, nullptr, nullptr, &g_memoryDebug, nullptr, nullptr, 2),
    {OPTION_END, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};
static_assert(sizeof kOptions / sizeof kOptions[0] == 31, "30 rows and the end row");

#undef OPT
#undef TITLE

// The runtime's packages register their classes and built-ins before the
// program is loaded, so the program's imports resolve against them.
void registerPackages() {
  base_vmInit();
  om_vmInit();
  ui_vmInit();
  vm_registerBuiltinFunctions(rtsFunctions);
}

void exitHandler() { vm_exitRuntime(0); }

// A write cut by the end a signal asked for, or that its end did not wait
// for (a reader that takes nothing), is that end's, not a failure.
bool reportable(int err) {
  if (err == 0 || err == EINTR) return false;
  return !(qbx_signalEnd && (err == EAGAIN || err == EWOULDBLOCK));
}

bool g_outputFailed = false;
// A signal cut the end's write of what a channel held (the end it asked for
// waits for no reader): no line on standard error, but the output is not
// whole, so the end that was to give 0 gives 1, as that signal's end does.
bool g_outputCut = false;

void reportChannelEnd(int err) {
  if (!reportable(err)) {
    if (err != 0) g_outputCut = true;
    return;
  }
  g_outputFailed = true;
  std::fprintf(stderr, "An output of the program (a channel, a report) was not written whole at its end: %s.\n",
               std::strerror(err));
  std::fflush(stderr);
}

// A command the program wrote into (a report's pipe or printer, a channel's
// pipe) that its end waited for and that failed: what it was given may not
// have arrived.
void reportCommandEnd(int status) {
  g_outputFailed = true;
  char detail[128];
  bw_commandStatusText(status, detail, sizeof detail);
  std::fprintf(stderr,
               "An output of the program (a channel, a report) was not written whole at its end: a command it "
               "wrote into ended, %s.\n",
               detail);
  std::fflush(stderr);
}

// True when the failure was said.
bool reportOutput(int err) {
  if (!reportable(err)) return false;
  std::fprintf(stderr, "The program's standard output was not written whole: %s.\n", std::strerror(err));
  std::fflush(stderr);
  return true;
}

// A program ended before in this process (an embedding such as the Android
// launcher runs one after another): what it left in the runtime goes, so the
// next one starts as in a new process instead of finding its modules loaded.
void releaseEndedProgram() {
  for (GlobalVar* g = vm_program.globals; g; g = g->next) {
    if (g->flags & QBX_GLOBAL_NATIVE) continue;
    if (g->var.data && g->var.type) field_auto_free(&g->var);
    myFree(g->var.data);
    g->var.data = nullptr;
  }
  vm_freeStaticLocals();
  ui_cleanup();
  base_cleanup();
  qbxlib_cleanup();
  vm_setStop(0);
  g_state = 0;
}


// Memory-debug exit: heap growth, release of everything the program holds,
// then the pool counters; leaking pools make the exit status 1.
[[noreturn]] void memoryDebugExit(void* heapStart, const char* mainModule) {
  char command[1024] = "";
  const char* leaks = std::getenv("LEAKS");
  if (leaks && std::getenv("MallocStackLogging"))
    std::snprintf(command, sizeof command, "unset MallocStackLogging;unset MallocScribble;%s %d %s", leaks,
                  (int)getpid(), mainModule ? mainModule : "");
  if (g_memoryDebug == 1)
    std::fprintf(stderr, "brk total:%d\n", (int)(static_cast<char*>(sbrk(0)) - static_cast<char*>(heapStart)));
  if (g_state == 1) {
    g_state = 2;
    vm_writeCoverage();
    for (GlobalVar* g = vm_program.globals; g; g = g->next) {
      if (g->flags & QBX_GLOBAL_NATIVE) continue;
      if (g->var.data && g->var.type) field_auto_free(&g->var);
      myFree(g->var.data);
      g->var.data = nullptr;
    }
    vm_freeStaticLocals();
    ui_cleanup();
    base_cleanup();
    qbxlib_cleanup();
  }
  if (my_malloc_debug(g_memoryDebug == 1)) vm_exitStatus = 1;
  if (command[0] && myos_system(command) != 0) {
    std::fputs("*** leaks found\n", stderr);
    std::exit(1);
  }
  std::exit(vm_exitStatus);
}

}  // namespace

extern "C" {

int vm_runtimeState(void) { return g_state; }
int vm_mode(void) { return g_mode; }
int vm_memoryDebugLevel(void) { return g_memoryDebug; }
const char* vm_extensionList(void) { return extensionText(); }
int vm_javaOptionCount(void) { return g_javaOptionCount; }
const char* vm_javaOption(int i) { return i >= 0 && i < g_javaOptionCount ? g_javaOptions[i] : nullptr; }
int vm_listenPort(void) { return g_listenPort; }
int vm_profilerFlag(void) { return g_profiler; }
int vm_tracerFlag(void) { return g_tracer; }
void* vm_loadedProgram(void) { return g_program; }

void* vm_loadProgramFile(const char* name) {
  if (myos_file_isReadable(name)) return vm_loadPCode(name, 0);
  const char* dot = std::strrchr(name, '.');
  if (dot && (std::strncmp(dot, ".42r", 4) == 0 || std::strncmp(dot, ".42m", 4) == 0)) msgSysError(-4448, name);
  char path[4096];
  std::snprintf(path, sizeof path, "%s.42r", name);
  if (myos_file_isReadable(path)) return vm_loadPCode(path, 0);
  std::snprintf(path, sizeof path, "%s.42m", name);
  if (myos_file_isReadable(path)) return vm_loadPCode(path, 0);
  msgSysError(-4448, path);
}

int vm_start(int argc, char** argv) {
  OptionDescr table[sizeof kOptions / sizeof kOptions[0]];
  std::memcpy(table, kOptions, sizeof kOptions);
  if (g_state == 1) return 0;
  if (g_state == 2) releaseEndedProgram();
  qbxlib_init(0);

  // Messages of the parser name the program qbxrun whatever argv[0] says.
  // The vector lives as long as the process: the operands handed on point into it.
  static char** args = nullptr;
  myFree(args);
  args = static_cast<char**>(myMallocZero(sizeof(char*) * (size_t)(argc + 1)));
  for (int i = 0; i < argc; i++) args[i] = argv[i];
  args[0] = const_cast<char*>(kProgram);
  int first = myParseOptions(argc, args, kUsage, table);
  int count = argc - first;
  char** operands = args + first;

  if (g_mode == VM_MODE_LINK || g_mode == VM_MODE_PRINT_IMPORTS || g_mode == VM_MODE_PRINT_MISSING_IMPORTS) {
    operands = myReadArgFiles(operands, &count);
    static GlobResult globbed;
    operands = myglob_expandArgs(&count, operands, &globbed);
    // Argument files may hold nothing but blanks and comments; the modes
    // below all start from the first operand, so there must be one.
    if (count == 0) {
      std::fprintf(stderr, "%s: nothing to %s: the argument files name no module or library\n", kProgram,
                   g_mode == VM_MODE_LINK ? "link" : "list");
      std::exit(1);
    }
  }
  g_operandCount = count;
  vm_exception = vm_exception_impl;

  switch (g_mode) {
    case VM_MODE_RUN:
    case VM_MODE_DEBUG:
      break;
    case VM_MODE_LINK:
      vm_initVm(operands[0], 0, extensionText());
      registerPackages();
      std::exit(vm_link(outName, count, operands));
    case VM_MODE_PRINT_IMPORTS:
    case VM_MODE_PRINT_MISSING_IMPORTS:
      vm_initVm(operands[0], 0, extensionText());
      registerPackages();
      std::exit(vm_printImports(count, operands, g_mode == VM_MODE_PRINT_MISSING_IMPORTS));
    case VM_MODE_MERGE_COVERAGE:
      if (count == 1 || count == 2) {
        char counters[4096];
        if (count == 1) {
          // name.4gl pairs with name.42m.cov beside it.
          MyString* root = fn_rootName(mystr_create(operands[0]));
          std::snprintf(counters, sizeof counters, "%s.42m.cov", root->chars);
        } else {
          std::snprintf(counters, sizeof counters, "%s", operands[1]);
        }
        std::exit(vm_mergeCoverage(operands[0], counters));
      }
      std::exit(0);
    case VM_MODE_PRINT_REFS: {
      // The mode reads exactly one module file.
      if (count != 1) {
        myPrintUsage(kUsage);
        std::exit(1);
      }
      char** refs = vm_readModuleRefs(operands[0]);
      for (char** r = refs; r && *r; r++) {
        std::printf("module: %s\n", *r);
        myFree(*r);
      }
      myFree(refs);
      std::fflush(stdout);
      std::exit(0);
    }
    default:
      goto done;
  }

  config_loadQbxprofile(operands[0]);
  // Module initializers may start the Java virtual machine: its options come first.
  if (g_javaOptionCount) vm_setJavaOptions(g_javaOptionCount, g_javaOptions);
  vm_initVm(operands[0], 1, extensionText());
  registerPackages();
  g_state = 1;
  vm_mapAnyErrorToError = config_getValueInt("qbxrun.mapAnyErrorToError");
  std::atexit(exitHandler);
  qbx_call4gl = vm_d4gl_call;
  vm_interprete = vm_interprete_impl;
  qbxFunction_invoke = vm_interpreteD_impl;
  mySocket_init();
  myDate_init();
  myStack_init();
  base_init(count, operands);
  ui_init();
  {
    static const RuntimeCallbacks callbacks = {
        vm_getCurrLine, vm_getCurrFile, ui_setLineMode,
        // Error texts and the error-message parameter go through the SQL layer.
        qbxsql_formatError, qbxsql_getErrMsg, qbxsql_setErrMsg,
    };
    mylogSetRt(&callbacks);
  }
  if (const char* cov = std::getenv("QBXCOV"))
    vm_program.flags = (uint8_t)((std::atoi(cov) & 1) ? (vm_program.flags | QBX_PROG_COVERAGE)
                                                      : (vm_program.flags & ~QBX_PROG_COVERAGE));
  else
    vm_program.flags &= (uint8_t)~QBX_PROG_COVERAGE;
  ui_initlog(guiLogFile);
  if (g_listenPort != 0) ui_listen(g_listenPort);
  g_programName = operands[0];
  g_program = vm_loadProgramFile(operands[0]);

done:
  if (g_extensions) {
    StringBuffer_free(g_extensions);
    g_extensions = nullptr;
  }
  return 1;
}

int qbxvm_start(const char* arg) {
  char* argv[3] = {const_cast<char*>("qbxvm"), const_cast<char*>(arg), nullptr};
  return vm_start(2, argv);
}

int vm_main(int argc, char** argv) {
  void* heapStart = sbrk(0);
  vm_start(argc, argv);
  QbxFunction* main = qbxFunction_lookup("main");
  if (!main || !main->functionI) {
    if (g_program) msgError2(-8139, "main", g_programName);
    msgError1(-1338, "main");
  }
  if (g_profiler) {
    vm_prof(main);
  } else if (g_tracer) {
    vm_trace(main);
  } else {
    vm_canExitDirect = (g_mode != VM_MODE_DEBUG && g_memoryDebug == 0) ? 1 : 0;
    qdb_debug(main, g_mode == VM_MODE_DEBUG);
  }
  if (g_memoryDebug) memoryDebugExit(heapStart, main->module && main->module->name ? main->module->name->chars : "");
  vm_exitRuntime(0);
  return vm_exitStatus;
}

int vm_exitRuntime(int status) {
  if (g_state != 1) return status;
  g_state = 2;
  vm_writeCoverage();
  vm_finalize_extensions(1);
  ui_exit(status);
  base_stop();
  // What the channels hold goes out (a channel that reads too keeps its lines
  // until a read or the end), also a line the terminate function wrote in the
  // wait of a flush when it ends the program. A write that fails here, or any
  // failed write of the standard output (a DISPLAY's, whose statement goes on),
  // is said on standard error and the status is not 0, as C programs do.
  g_outputFailed = g_outputCut = false;
  bw_finishAll(runtime_out, reportChannelEnd);
  // The commands fed take what they were given and end before the program
  // does, as FINISH and close() wait for them; an end a signal asked for
  // waits for none.
  if (!qbx_signalEnd) bw_endCommands(reportCommandEnd);
  bool failed = g_outputFailed || g_outputCut;
  // The end may come from the terminate function run in the wait of a
  // DISPLAY: what the standard output holds still goes out.
  if (runtime_out && (bw_finish(runtime_out) != 0 || runtime_out->status != 0)) {
    if (reportOutput(runtime_out->status) || runtime_out->status != 0) failed = true;
  }
  if (failed && status == 0) status = 1;
  if (failed && vm_exitStatus == 0) vm_exitStatus = 1;
  return status;
}

void vm_resetRuntime(void) {
  myStack_init();
  ui_reset();
  base_reset();
}

// A variable as a fresh program has it: zeroed storage, then its initial value.
static void freshVariable(Field* f) {
  field_auto_free(f);
  if (f->type->ftSize > 0) std::memset(f->data, 0, (size_t)f->type->ftSize);
  field_init_zero(f);
}

void vm_freshProgram(void) {
  for (GlobalVar* g = vm_program.globals; g; g = g->next) {
    if (g->flags & QBX_GLOBAL_NATIVE) continue;
    freshVariable(&g->var);
  }
  for (Module* m = vm_program.modules; m; m = m->next)
    for (int i = 0; i < m->variableC; i++) {
      ModuleVar* v = &m->variables[i];
      if ((v->flags & QBX_MODVAR_TYPE) || !v->var.type || !v->var.data) continue;
      freshVariable(&v->var);
    }
  for (Module* m = vm_program.modules; m; m = m->next)
    if (m->initializer && m->initializer->functionI) vm_interprete(m->initializer, 0);
  for (Module* m = vm_program.modules; m; m = m->next)
    for (QbxFunction* f = m->functions; f; f = f->next) {
      FunctionI* b = f->functionI;
      if (!b || !b->staticLocals) continue;
      Field* fields = static_cast<Field*>(b->staticLocals);
      for (int i = 0; i < b->localC; i++) freshVariable(&fields[i]);
    }
}

void vm_restartProgram(void) {
  vm_resetInterpreter();
  mylog_resetStop();
  qdb_reset();
  vm_freshProgram();
  vm_resetRuntime();
  vm_exitStatus = 0;
}

}  // extern "C"
