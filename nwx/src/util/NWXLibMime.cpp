// MIME types of the web-services library: file extensions to MIME types, read
// once from the installation's lib/wse/mime.cfg.
//
// Each line of the file names a MIME type and then the extensions (without
// their dot) that map to it; blank lines and lines starting with "#" are
// skipped. The first mapping of an extension wins. The table lives from the
// first lookup to the library's end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HashInstances.h"
#include "NWXKeyPassword.h"
#include "NWXLibClass.h"
#include "myFileName.h"

namespace webservice {

namespace {

StringNoCaseCharHashContainer* g_mimeTypes = nullptr;

constexpr const char* kDefaultMimeType = "application/octet-stream";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void Warn(const char* text) { keypassword::Warning("Warning", text); }

// One line of the file: a MIME type and the extensions that map to it.
void AddLine(char* line) {
  char* c = line;
  while (IsBlank(*c)) c++;
  if (*c == '\0' || *c == '\r' || *c == '\n' || *c == '#') return;
  char* type = c;
  while (*c && !IsSeparator(*c)) c++;
  std::string mime(type, static_cast<size_t>(c - type));
  for (;;) {
    while (IsSeparator(*c)) c++;
    if (!*c) return;
    char* start = c;
    while (*c && !IsSeparator(*c)) c++;
    std::string extension(start, static_cast<size_t>(c - start));
    char* value = strdup(mime.c_str());
    if (g_mimeTypes->put(extension.c_str(), value) != 1) {
      std::free(value);
      std::string text = "Duplicate value for mime type entry '" + extension + "'.";
      Warn(text.c_str());
    }
  }
}

}  // namespace

void NWXLib::MimeTypeLoad() {
  if (g_mimeTypes) return;
  g_mimeTypes = new StringNoCaseCharHashContainer();
  std::string path = std::string(qbx_topDir ? qbx_topDir : "") + "/lib/wse/mime.cfg";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) {
    Warn("Cannot load mime type configuration file.");
    return;
  }
  char line[2048];
  while (std::fgets(line, sizeof line, f)) AddLine(line);
  if (!std::feof(f)) Warn("mime type configuration file is too big.");
  std::fclose(f);
}

const char* NWXLib::GetMimeTypeFromExtension(const char* extension) {
  MimeTypeLoad();
  char* type = nullptr;
  if (extension && g_mimeTypes->get(extension, &type) && type) return type;
  return kDefaultMimeType;
}

void NWXLib::MimeTypeRelease() {
  delete g_mimeTypes;
  g_mimeTypes = nullptr;
}

}  // namespace webservice
