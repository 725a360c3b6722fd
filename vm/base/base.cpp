// Life cycle of the base package: registration at machine start, initialisation with the
// program's arguments, stop, reset between runs and clean-up, in the order its families need.
#include <cstring>
#include <initializer_list>

#include "myChannel.h"
#include "myConfig.h"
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

// A scale-2 setting may be given in one form only.
void checkScaleKeys(const char* printKey, const char* key) {
  if (config_getValue(printKey) && config_getValue(key)) msgError2(-8132, printKey, key);
}

}  // namespace

extern "C" {

void base_vmInit(void) {
  addNativeGlobal("status", &FT_int, &qbx_status);
  addNativeGlobal("int_flag", &FT_int, &qbx_intflag);
  addNativeGlobal("quit_flag", &FT_int, &qbx_quitflag);
  qbxsql_registerSqlca();
  if (!vm_lookupClass(MySqlHandle__myClass.name)) vm_registerClass(&MySqlHandle__myClass);
  if (!vm_lookupClass(Report__myClass.name)) vm_registerClass(&Report__myClass);
  if (!vm_lookupClass(ReportSaxHandler__myClass.name)) vm_registerClass(&ReportSaxHandler__myClass);
  for (const MyClass* c : {&MyChannel__myClass, &StringBuffer__myClass, &StringTokenizer__myClass})
    if (!vm_lookupClass(c->name)) vm_registerClass(c);
  checkScaleKeys("qbxrun.decToCharScale2.print", "qbxrun.decToCharScale2");
  checkScaleKeys("qbxrun.floatToCharScale2.print", "qbxrun.floatToCharScale2");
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
