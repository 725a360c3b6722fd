// Library start and clean-up of libqbx, version banner and usage printer.
// qbxlib_init starts the library once; qbxlib_cleanup tears every family down
// in a fixed order and lets a later qbxlib_init start the library again.
#include "qbxlib.h"

#include <cstdio>
#include <cstdlib>

#include "myFileName.h"
#include "myMsg.h"
#include "myMultiByte.h"
#include "myos.h"


// Start and clean-up routines of the families. Each is declared weak so that a
// family not linked into this build is skipped; every linked one is called.
extern "C" {
int _myNumConv_init(void) __attribute__((weak));
void _myStack_cleanup(void) __attribute__((weak));
void _myPCode_cleanup(void) __attribute__((weak));
void myLStr_cleanup(void) __attribute__((weak));
void _myKeyLabel_cleanup(void) __attribute__((weak));
void _mySocket_cleanup(void) __attribute__((weak));
void _myProfile_cleanup(void) __attribute__((weak));
void _myFileName_cleanup(void) __attribute__((weak));
void _mytmpfile_cleanup(void) __attribute__((weak));
void _myNumConv_cleanup(void) __attribute__((weak));
void _myMessage_cleanup(void) __attribute__((weak));
void _myString_cleanup(void) __attribute__((weak));
}

namespace {

const char kVersion[] = "4.01.01";
const char kRevision[] = "f4262d03";
const char kCopyright[] = "Copyright (c) Vexmoor. All rights reserved.";
const char kLegalNotice[] =
    "Copyright (c) Vexmoor. All rights reserved.\n"
    "This software is licensed, not sold; use, copying and distribution are\n"
    "governed by the license agreement that came with it.";

#if defined(__ANDROID__)
#define QBX_TARGET_OS "android"
#else
#define QBX_TARGET_OS "linux"
#endif
#if defined(__aarch64__)
#define QBX_TARGET_CPU "arm64"
#elif defined(__arm__)
#define QBX_TARGET_CPU "arm"
#elif defined(__x86_64__)
#define QBX_TARGET_CPU "x86_64"
#else
#define QBX_TARGET_CPU "x86"
#endif

int initialised = 0;

struct CleanupStep {
  const char* name;
  void (*run)(void);
};

// Modules go before the profile and the message files because releasing
// modules can still report errors; counted strings go last because every
// earlier routine releases strings.
const CleanupStep kCleanupOrder[] = {
    {"_myStack_cleanup", _myStack_cleanup},
    {"_myPCode_cleanup", _myPCode_cleanup},
    {"myLStr_cleanup", myLStr_cleanup},
    {"_myKeyLabel_cleanup", _myKeyLabel_cleanup},
    {"_mySocket_cleanup", _mySocket_cleanup},
    {"_myProfile_cleanup", _myProfile_cleanup},
    {"_myFileName_cleanup", _myFileName_cleanup},
    {"_mytmpfile_cleanup", _mytmpfile_cleanup},
    {"_myNumConv_cleanup", _myNumConv_cleanup},
    {"_myMessage_cleanup", _myMessage_cleanup},
    {"_myString_cleanup", _myString_cleanup},
};

}  // namespace

extern "C" {

int32_t qbxsql_debugLevel = 0;
int32_t rtsAccu = 0;
int (*qbxFunction_invoke)(struct QbxFunction* function, int argc) = nullptr;
int (*qbx_call4gl)(const char* name, int nargs) = nullptr;
int32_t qbx_status = 0;
int32_t qbx_intflag = 0;
int32_t qbx_quitflag = 0;
volatile int32_t qbx_signalEnd = 0;
volatile int32_t qbx_endWaitsForCommands = 0;
volatile int32_t qbx_terminateDue = 0;
void (*qbx_takeSignals)(void) = nullptr;
void (*volatile qbx_hangupHook)(void) = nullptr;
void (*qbxlib_cleanupTrace)(const char* step, int linked) = nullptr;

int qbxlib_init(int fromEnvironment) {
  if (initialised) return 1;
  initialised = 1;
  _myos_init();
  _fn_setTopDir(fromEnvironment);
  QBX_LOGICAL_CHARS = 4;
  return _myNumConv_init ? _myNumConv_init() : 0;
}

void qbxlib_cleanup(void) {
  for (const CleanupStep& step : kCleanupOrder) {
    if (qbxlib_cleanupTrace) qbxlib_cleanupTrace(step.name, step.run != nullptr);
    if (step.run) step.run();
  }
  // Clean-up released what the start set up (the top directory among it), so
  // the next qbxlib_init must start the library again.
  initialised = 0;
}

int qbxPrintVersion(const char* programName, const char* detailLine) {
  std::printf("%s %s", programName ? programName : "", kVersion);
  std::printf(" rev-%s", kRevision);
  std::printf("\n");
  std::printf("%s\n", detailLine ? detailLine : "");
  std::printf("Target %s\n", QBX_TARGET_OS "-" QBX_TARGET_CPU);
  std::printf("\n%s\n", kLegalNotice);
  std::fflush(stdout);
  return 0;
}

void qbxShowUsage(int messageNumber, int status) {
  std::fputs(mymsg_getEntS(messageNumber), status == 0 ? stdout : stderr);
  std::exit(status);
}

const char* _qbx_copyright(void) { return kCopyright; }

}  // extern "C"
