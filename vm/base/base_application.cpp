// The base.Application class methods (what a program learns about itself and
// its installation) and the file methods of BYTE and TEXT variables.
#include <cstring>
#include <string>

#include "myArray.h"
#include "myBlob.h"
#include "myConfig.h"
#include "myFileName.h"
#include "myLog.h"
#include "myRuntime.h"
#include "myStack.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "vm_builtins.h"
#include "vm_interp.h"

namespace {

constexpr int kFatal = 32;
constexpr int kError = 4;

// A STRING result; null gives a NULL STRING.
void pushTextOrNull(const char* text) {
  if (text)
    qbx_pushStr(text);
  else
    qbx_pushMyStringP(mystr_createQbxNull());
}

// The locator of a BYTE (code T_Byte) or TEXT receiver popped from the stack:
// null, after raising -8083, when the variable has none; a receiver of another
// kind stops the program.
MyLocator* popLocator(uint32_t code) {
  Field* f;
  qbx_popFieldP(&f);
  if (!f || f->type->ftType != code) {
    vm_exception(kFatal, -1260);
    return nullptr;
  }
  MyLocator* loc = f->data ? *static_cast<MyLocator**>(f->data) : nullptr;
  if (!loc) vm_exception(kError, -8083);
  return loc;
}

// readFile(path) and writeFile(path) of BYTE and TEXT values.
int fileMethod(uint32_t code, int (*op)(MyLocator*, const char*)) {
  char* path;
  qbx_popStrClipped(&path);
  std::string name = path;
  MyLocator* loc = popLocator(code);
  if (loc) {
    int status = op(loc, name.c_str());
    if (status < 0) vm_exception(kError, status);
  }
  mystack_release(2);
  return 0;
}

}  // namespace

extern "C" {

// getArgument(index): argument index, 0 the program name; NULL outside 0..count.
int Application_C_getArgument(int argc) {
  VM_CHECK_ARGC(argc, 1);
  int index = 0;
  qbx_popIntNull(&index);
  const char* text = nullptr;
  if (index != QBX_NULL_INT && index >= 0 && index <= runtime_argc && runtime_argv) text = runtime_argv[index];
  mystack_release(1);
  pushTextOrNull(text);
  return 1;
}

// getArgumentCount(): the arguments, the program name not counted.
int Application_C_getArgumentCount(int argc) {
  VM_CHECK_ARGC(argc, 0);
  qbx_pushInt(runtime_argc);
  return 1;
}

// getProgramDir(): the program's directory, ending with "/".
int Application_C_getProgramDir(int argc) {
  VM_CHECK_ARGC(argc, 0);
  pushTextOrNull(runtime_appDir2);
  return 1;
}

// getProgramName(): the program's name.
int Application_C_getProgramName(int argc) {
  VM_CHECK_ARGC(argc, 0);
  pushTextOrNull(runtime_programName ? runtime_programName->chars : nullptr);
  return 1;
}

// getQbxDir(): the installation directory.
int Application_C_getQbxDir(int argc) {
  VM_CHECK_ARGC(argc, 0);
  pushTextOrNull(qbx_topDir);
  return 1;
}

// getResourceEntry(name): the profile value of the key, NULL when absent.
int Application_C_getResourceEntry(int argc) {
  VM_CHECK_ARGC(argc, 1);
  char* name;
  qbx_popStrClipped(&name);
  const char* value = config_getValue(name);
  std::string copy = value ? value : "";
  mystack_release(1);
  pushTextOrNull(value ? copy.c_str() : nullptr);
  return 1;
}

// getStackTrace(): one line per active function, innermost first:
// "#n name() at module.4gl:line".
int Application_C_getStackTrace(int argc) {
  VM_CHECK_ARGC(argc, 0);
  std::string text;
  int n = 0;
  for (VmStackFrame* fr = vm_stackFrame; fr; fr = fr->previous, n++) {
    QbxFunction* f = fr->function;
    if (!f) continue;
    // The innermost frame is at its current instruction; the outer ones at their call.
    const uint8_t* at = fr == vm_stackFrame ? (vm_ip ? vm_ip - 1 : nullptr) : (fr->position ? fr->position - 1 : nullptr);
    const char* module = f->module && f->module->name ? f->module->name->chars : "";
    text += "#" + std::to_string(n) + " " + (f->name ? f->name : "") + "() at " + module + ".4gl:" +
            std::to_string(vm_ip2line(f, at)) + "\n";
  }
  qbx_pushMyStringP(mystr_createN(text.data(), static_cast<int>(text.size())));
  return 1;
}

// isMobile(): always 1 on this runtime.
int Application_C_isMobile(int argc) {
  VM_CHECK_ARGC(argc, 0);
  qbx_pushInt(1);
  return 1;
}

int Byte_readFile(int argc) {
  VM_CHECK_ARGC(argc, 2);
  return fileMethod(T_Byte, myloc_readFile);
}

int Byte_writeFile(int argc) {
  VM_CHECK_ARGC(argc, 2);
  return fileMethod(T_Byte, myloc_writeFile);
}

// getLength(): the TEXT value's size in bytes; NULL without a locator.
int Text_getLength(int argc) {
  VM_CHECK_ARGC(argc, 1);
  MyLocator* loc = popLocator(T_Text);
  int n = loc ? myloc_length(loc) : 0;
  mystack_release(1);
  qbx_pushInt(loc ? n : QBX_NULL_INT);
  return 1;
}

int Text_readFile(int argc) {
  VM_CHECK_ARGC(argc, 2);
  return fileMethod(T_Text, myloc_readFile);
}

int Text_writeFile(int argc) {
  VM_CHECK_ARGC(argc, 2);
  return fileMethod(T_Text, myloc_writeFile);
}

}  // extern "C"
