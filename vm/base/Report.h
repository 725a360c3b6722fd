// The report writer: the report object of a REPORT routine, its operations and
// events, its page engine, its destinations and the XML document events.
#pragma once

#include <stdint.h>

#include "myAlloc.h"
#include "myField.h"
#include "myIo.h"
#include "myNumConv.h"
#include "myPCode.h"
#include "myStringBuffer.h"
#include "qbx_export.h"
#include "qbxsql.h"

QBX_EXTERN_C_BEGIN

// Attribute list of one XML element: names and values, in order.
typedef struct ReportSaxAttributes {
  int32_t count;
  int32_t capacity;
  char** names;
  char** values;
} ReportSaxAttributes;

QBX_API ReportSaxAttributes* ReportSaxAttributes_create(void);
QBX_API void ReportSaxAttributes_free(ReportSaxAttributes* a);
QBX_API void ReportSaxAttributes_clear(ReportSaxAttributes* a);
QBX_API void ReportSaxAttributes_add(ReportSaxAttributes* a, const char* name, const char* value);

// The callbacks of a document handler; each gets the handler's user data first.
// attributes may be null (an element without attributes).
typedef struct ReportSaxHandlerOps {
  void (*startDocument)(void* userData);
  void (*endDocument)(void* userData);
  void (*startElement)(void* userData, const char* name, const ReportSaxAttributes* attributes);
  void (*endElement)(void* userData, const char* name);
  void (*processingInstruction)(void* userData, const char* target, const char* data);
  void (*release)(void* userData);
} ReportSaxHandlerOps;

// An om.SaxDocumentHandler object: the class the XML destination writes to.
typedef struct ReportSaxHandler {
  MyObject hdr;
  const ReportSaxHandlerOps* ops;
  void* userData;
} ReportSaxHandler;

QBX_API extern const MyClass ReportSaxHandler__myClass;
QBX_API extern FieldType* ReportSaxHandler__fieldType;
// A new handler object (reference count 1) calling ops with userData.
QBX_API ReportSaxHandler* ReportSaxHandler_create(const ReportSaxHandlerOps* ops, void* userData);

typedef struct ReportGroupNode {
  struct ReportGroupNode* next;
  uint8_t flags;  // bit 0: descending
  int32_t beforeEvent;
  int32_t afterEvent;
  int32_t paramIndex;
  Field* current;
  Field* next_;
} ReportGroupNode;

typedef struct Aggregate {
  Field* value;
  int32_t count;
  int32_t groupNo;
  int32_t fuNo;
} Aggregate;

// Flag bits (two bytes, kept in one word).
enum {
  REP_AUTOFORMAT = 0x01,
  REP_VERTICAL = 0x02,
  REP_SORTED = 0x04,
  REP_RUNNING = 0x08,
  REP_FIRSTROW = 0x10,
  REP_INHEADER = 0x20,
  REP_PAGEOPEN = 0x40,
  REP_OUTPUTDONE = 0x80,
  REP_ROWSINCETRAILER = 0x100,
  REP_INTRAILER = 0x200,
  REP_PAGESHOWN = 0x400,
  REP_NAMESHELD = 0x800
};

typedef struct Report {
  MyObject hdr;
  int32_t id;
  int16_t pageLength, topMargin, bottomMargin, leftMargin, rightMargin;
  int32_t destination;
  char* destName;
  char topOfPage[2];
  StringBuffer** paramNames;
  Field* parameters;
  Field** nextParameters;
  Aggregate* aggregates;
  ReportGroupNode* groupList;
  int16_t nParameters;
  int16_t nAggregates;
  MySqlHandle* selectCursor;
  MySqlHandle* insertCursor;
  SqlVars* intoVars;
  SqlVars* useVars;
  Field** sortKeys;  // per parameter: the sort key of an INTERVAL sorted on, else NULL
  StringBuffer* lineBuffer;
  StringBuffer* pageBuffer;
  StringBuffer* clientPageBuffer;
  uint16_t flags;
  int32_t pageNo;
  int16_t lineNo, headerEndLine, trailerLength, headerLength, firstHeaderLength;
  int32_t rowCount;
  int32_t openPrintItems;
  BufferedWriter* writer;
  int32_t writeErr;       // errno of the last write, flush or close of the writer that failed
  int32_t writeFailures;  // writes, flushes and closes of the writer that failed since START
  ReportSaxAttributes* attributes;
  ReportSaxHandler* handler;
  struct Report* enclosingReport;
  QbxFunction* qbx_report_start;
  QbxFunction* qbx_report_show_page;
  QbxFunction* qbx_report_finish;
  QbxFunction* function;
  int32_t aggregateZero;
} Report;

QBX_API extern const MyClass Report__myClass;
QBX_API extern FieldType* Report__fieldType;
QBX_API extern void* runtime_currReport;

QBX_API void base_Report__setOperation(int argc);

QBX_API int rts_reportSelect(int argc);
QBX_API int rts_reportRegisterParameter(int argc);
QBX_API int rts_reportRegisterParameterNames(int argc);
QBX_API int rts_reportRegisterOrderBy(int argc);
QBX_API int rts_reportRegisterOrderExternalBy(int argc);
QBX_API int rts_reportRegisterGroupBefore(int argc);
QBX_API int rts_reportRegisterGroupAfter(int argc);
QBX_API int rts_reportRegisterAggr(int argc);
QBX_API int rts_reportEvalAggr(int argc);
QBX_API int rts_reportAggr(int argc);
QBX_API int rts_reportConfigure(int argc);
QBX_API int rts_reportExit(int argc);
QBX_API int rts_reportPageNo(int argc);
QBX_API int rts_reportLineNo(int argc);
QBX_API int rts_reportPrint(int argc);
QBX_API int rts_reportPrintNamed(int argc);
QBX_API int rts_reportPrintUsing(int argc);
QBX_API int rts_reportPrintNamedUsing(int argc);
QBX_API int rts_reportPrintThru(int argc);
QBX_API int rts_reportPrintAscii(int argc);
QBX_API int rts_reportPrintWW(int argc);
QBX_API int rts_reportPrintWWRM(int argc);
QBX_API int rts_reportPrintFile(int argc);
QBX_API int rts_reportBeginPrint(int argc);
QBX_API int rts_reportFlush(int argc);
QBX_API int rts_reportSkip(int argc);
QBX_API int rts_reportNeed(int argc);
QBX_API int rts_reportSkipToTopOfPage(int argc);
QBX_API int rts_reportPause(int argc);
QBX_API int rts_reportBeginTrace(int argc);
QBX_API int rts_reportBeginTraceN(int argc);
QBX_API int rts_reportEndTrace(int argc);
QBX_API int qbx_report_print_binary_file(int argc);
QBX_API int qbx_report_set_document_handler(int argc);

// The print formats of DECIMAL values and of SMALLFLOAT and FLOAT values in
// reports without USING: kind 'd' the default display, 'f' fixed point with 2
// decimals (the profile's "qbxrun.decToCharScale2.print" and
// "qbxrun.floatToCharScale2.print").
QBX_API extern AscFormat report_formatDec;
QBX_API extern AscFormat report_formatFloat;

// Releases the pending document handler (program end).
QBX_API void Report_cleanup(void);

QBX_EXTERN_C_END
