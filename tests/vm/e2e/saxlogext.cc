// C extension of the report end-to-end tests: sax_log_handler() returns a
// document handler that writes one line per event to the file named by
// $SAXLOG, attributes as name=value in their order (with $SAXXML set, the om
// package's XML writer on the file it names instead); front_end_mode() makes the
// program behave as if a graphical front end were attached.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Report.h"
#include "mySax.h"
#include "myStack.h"
#include "myPCode_reader.h"
#include "vm_pending.h"

#define EXPORT __attribute__((visibility("default")))

namespace {

void line(const std::string& text) {
  const char* path = std::getenv("SAXLOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", text.c_str());
    std::fclose(f);
  }
}

void startDocument(void*) { line("startDocument"); }
void endDocument(void*) { line("endDocument"); }
void startElement(void*, const char* name, const ReportSaxAttributes* a) {
  std::string s = std::string("<") + name;
  for (int i = 0; a && i < a->count; i++) s += std::string(" ") + a->names[i] + "=" + a->values[i];
  line(s);
}
void endElement(void*, const char* name) { line(std::string("</") + name); }
void processingInstruction(void*, const char* target, const char* data) {
  line(std::string("?") + target + (data ? std::string(" ") + data : std::string()));
}

const ReportSaxHandlerOps kOps = {startDocument, endDocument, startElement, endElement, processingInstruction,
                                    nullptr};

int saxLogHandler(int) {
  if (const char* xml = std::getenv("SAXXML")) {
    qbx_pushObj(XmlWriter_createFileWriter(xml));
    return 1;
  }
  ReportSaxHandler* h = ReportSaxHandler_create(&kOps, nullptr);
  qbx_pushObj(h);
  myobj_release(h);
  return 1;
}

// Stands in for an attached graphical front end: reports to the screen go to it.
int frontEndMode(int) {
  ui_type = 1;
  setenv("QBXGUI", "1", 1);
  return 0;
}

}  // namespace

extern "C" {
EXPORT UsrFunction usrFunctions[] = {
    {"sax_log_handler()om.SaxDocumentHandler", saxLogHandler, 0, 1, 0},
    {"front_end_mode()", frontEndMode, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};
}
