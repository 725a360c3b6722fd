// BYTE and TEXT locators: reference-counted objects saying where a large value lives.
// A BYTE or TEXT variable holds a MyLocator*, or null.
#pragma once

#include "myAlloc.h"
#include "myField.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct MyLocator MyLocator;


QBX_API int myloc_isNull(MyLocator* loc);
QBX_API void myloc_initNull(MyLocator* loc);
QBX_API void* myloc_getLoc(MyLocator* loc);
QBX_API void myloc_assignLoc(MyLocator** slot, MyLocator* loc);
QBX_API void myloc_assignAsc(MyLocator* loc, const char* text);
// Size in bytes of a BYTE or TEXT value.
QBX_API int myloc_length(MyLocator* loc);
// Display text into the buffer (cleared first): TEXT as it is, BYTE as hexadecimal.
QBX_API void myloc_toBuffer(MyLocator* loc, struct StringBuffer* buffer);

QBX_EXTERN_C_END
