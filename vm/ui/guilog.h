// Protocol log and replay (ui_ log family): every protocol line exchanged
// with the front end recorded in one "guilog v2" file shared by a program and
// the programs it runs, and the playback of such a file to a live front end.
#pragma once

#include <string>

#include "qbx_export.h"
#include "uic.h"

// Environment variable through which started programs inherit the log.
#define GUILOG_ENV "_QBX_GUILOG2"

// One parsed record "<pid> <ms> <d>:<text>".
struct GuilogRecord {
  long pid = 0;
  long ms = 0;
  char direction = 0;
  std::string text;   // everything after the first ':'
};

// Parses one record line (without its line feed); false when malformed.
QBX_API bool guilog_parseRecord(const std::string& line, GuilogRecord& record);
// Replaces the values of password fields in a protocol line by asterisks.
QBX_API void guilog_maskPasswords(std::string& text, char direction);

QBX_EXTERN_C_BEGIN
QBX_API void ui_initlog(const char* file);
QBX_API void ui_log(const char* text, char direction);
QBX_API void ui_closelog(void);
QBX_API void ui_runlog(const char* file);
QBX_API void ui_replayGuilog(const char* file);
// Opens a replay connection: sends firstLine (a recorded meta Connection line)
// and checks the front end's answer.
QBX_API Uic* ui_logconnect(const char* firstLine);
QBX_EXTERN_C_END

// How a replay opens its connections (ui_logconnect unless replaced).
QBX_API extern Uic* (*ui_logconnectImpl)(const char* firstLine);
