// Pieces shared by the files of the SQL dispatcher and nobody else.
#pragma once

#include <string>

#include "qbxsql.h"

// Trace-end flag of lists whose values are connection strings: passwords are masked.
#define QBXSQL_TRACE_MASKCONN 0x10

// A connection string as the trace shows it: the value of a password key is "***".
std::string qbxsql_maskTarget(const char* target);

extern "C" {
// Sets the trace start time to NULL (no timing pending).
void qbxsql_traceResetTime(void);
// Gives every cursor's statement back to its driver and forgets the driver.
void qbxsql_detachCursors(void);
// Frees the global host-variable lists and the cursor-id table.
void qbxsql_cursorCleanup(void);
// A NULL variable of type t owned by a list (freed by sqlvars_clear), and its release.
Field* sqlvars_newOwnedField(FieldType* t);
void sqlvars_freeOwnedField(Field* f);
}
