// Value helpers the drivers share: ISO dates into variables, BOOLEAN and
// character copies into C buffers, and the DATETIME fraction functions.
#include "odiFieldValues.h"

#include <cstdio>
#include <cstring>

#include "myAssign.h"
#include "myDate.h"
#include "myLog.h"
#include "myString.h"

int field_assignDateFmt(Field* f, const char* text, int order, const char* format) {
  int year = 0, month = -1, day = -1;
  switch (order) {
    case 1:
      std::sscanf(text, "%d-%d-%d", &year, &month, &day);
      break;
    case 2:
      std::sscanf(text, format, &month, &day, &year);
      break;
    case 3:
      std::sscanf(text, format, &day, &month, &year);
      break;
    default:
      msgInternalError("odiFieldValues.cpp", __LINE__, "%s", "field_assignDateFmt: field order");
      return -1;
  }
  int32_t date = 0;
  int rc = mdyToDate(&date, month, day, year);
  if (rc < 0) return rc;
  return field_cv_date(f, date);
}

int field_assignIsoDateFmt(Field* f, const char* text) { return field_assignDateFmt(f, text, 1, nullptr); }

int field_booleanToChar1(Field* f, char* out) {
  if (field_is_null(f)) {
    out[0] = 0;
    return 0;
  }
  out[0] = *static_cast<unsigned char*>(f->data) ? '1' : '0';
  out[1] = 0;
  return 1;
}

int fieldType_isCharString(int code) { return code == T_String || code == T_Char || code == T_Varchar; }

int field_charToBuffer(Field* f, char* out) {
  const char* text;
  if (f->type->ftType == T_String) {
    MyString* s = *static_cast<MyString**>(f->data);
    if (!s) msgInternalError("odiFieldValues.cpp", __LINE__, "%s", "field_charToBuffer: STRING without string");
    text = s && s->chars ? s->chars : "";
  } else {
    text = static_cast<const char*>(f->data);
  }
  int n = (int)std::strlen(text);
  if (f->type->ftType == T_Char && n > 0) {
    while (n > 1 && text[n - 1] == ' ') n--;
  }
  std::memcpy(out, text, (size_t)n);
  out[n] = 0;
  return n;
}

int scaleToTUFrac(int precision) {
  if (precision == 0) return 10;
  if (precision >= 1 && precision <= 5) return 10 + precision;
  return -1;
}

int datetimeFracStrToFracNum(const char* text) {
  const char* dot = std::strchr(text, '.');
  if (!dot) return 0;
  const char* p = dot + 1;
  int value = 0, digits = 0;
  for (; digits < 6 && p[digits]; digits++) {
    char c = p[digits];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  for (int i = digits; i < 6; i++) value *= 10;
  return value;
}
