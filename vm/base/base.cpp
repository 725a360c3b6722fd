// Life cycle of the base package: registration at machine start, initialisation with the
// program's arguments, stop, reset between runs and clean-up, in the order its families need.
#include <cstring>
#include <initializer_list>

#include "myBlob.h"
#include "myChannel.h"
#include "myConfig.h"
#include "myDictionary.h"
#include "myLog.h"
#include "myPCode.h"
#include "myRuntime.h"
#include "myStringBuffer.h"
#include "myVector.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "Report.h"
#include "qbxsql.h"
#include "vm_neighbours.h"

namespace {

bool g_baseInitialised = false;

// STATUS, INT_FLAG and QUIT_FLAG live in the base library; programs see them as globals.
void addNativeGlobal(const char* name, FieldType* type, void* address) {
  GlobalVar* g = vm_lookupGlobal(name);
  if (!g) g = vm_createGlobal(name, type, address);
  g->var.data = address;
  g->var.type = type;
  g->flags |= QBX_GLOBAL_NATIVE;
}

// A scale-2 setting may be given in one form only; the report form, a nonzero
// integer, prints the report writer's values of its kind in fixed point with 2 decimals.
void applyScaleKeys(const char* printKey, const char* key, AscFormat* printFormat) {
  if (config_getValue(printKey) && config_getValue(key)) msgError2(-8132, printKey, key);
  *printFormat = config_getValueInt(printKey) != 0 ? AscFormat{'f', 0, 2, 0} : AscFormat{'d', 0, 0, 0};
}

void registerClass(const MyClass* c) {
  if (!vm_lookupClass(c->name)) vm_registerClass(c);
}

// BYTE and TEXT values are locators of the classes base.Byte and base.Text:
// their class types take the codes of BYTE and TEXT. Such a type stays filed
// among the object types, where no BYTE or TEXT type is looked for, so the
// BYTE and TEXT types of modules remain types of their own.
void registerLocatorClass(const MyClass* c, uint32_t code) {
  if (vm_lookupClass(c->name)) return;
  vm_registerClass(c);
  (*c->typeSlot)->ftType = code;
}

}  // namespace

extern "C" {

void base_vmInit(void) {
  addNativeGlobal("status", &FT_int, &qbx_status);
  addNativeGlobal("int_flag", &FT_int, &qbx_intflag);
  addNativeGlobal("quit_flag", &FT_int, &qbx_quitflag);
  qbxsql_registerSqlca();
  // The report writer's document handler goes with base.Report; the om
  // package's handler class takes its name over later.
  for (const MyClass* c : {&StringBuffer__myClass, &StringTokenizer__myClass, &MyChannel__myClass, &Report__myClass,
                           &ReportSaxHandler__myClass, &MySqlHandle__myClass})
    registerClass(c);
  registerLocatorClass(&MyByte__myClass, T_Byte);
  registerLocatorClass(&MyText__myClass, T_Text);
  registerClass(&Dictionary__myClass);
  applyScaleKeys("qbxrun.decToCharScale2.print", "qbxrun.decToCharScale2", &report_formatDec);
  applyScaleKeys("qbxrun.floatToCharScale2.print", "qbxrun.floatToCharScale2", &report_formatFloat);
}

void base_init(int argc, char** argv) {
  g_baseInitialised = true;
  myRuntime_init(argc, argv);
  if (qbxsql_init) qbxsql_init();
}

void base_stop(void) {
  if (qbxsql_stop) qbxsql_stop();
}

void base_cleanup(void) {
  if (!g_baseInitialised) return;
  g_baseInitialised = false;
  Report_cleanup();
  if (Sql_cleanup) Sql_cleanup();
  if (TypeInfo_cleanup) TypeInfo_cleanup();
  if (qbx_cleanup) qbx_cleanup();
  myRuntime_cleanup();
}

void base_reset(void) {
  if (qbxsql_reset) qbxsql_reset();
  if (qbx_reset) qbx_reset();
  myRuntime_reset();
  if (msgsrv_reset) msgsrv_reset();
}

}  // extern "C"
