// Fuzz target of the protocol log reader: each input is a log file's text,
// split into lines and parsed record by record as the replay does, and every
// record's text goes through the password masking against a document with a
// password field. Malformed records must be refused, never read out of bounds.
#include <cstdint>
#include <string>

#include "Gui.h"
#include "guilog.h"

namespace {

void document() {
  static bool done = [] {
    aui_init();
    DomDocument* d = gui_openDocument();
    DomNode* form = mydom_createChild(mydom_createChild(mydom_createChild(d->root, N_Window), N_Form), N_Grid);
    DomNode* field = mydom_createChild(form, N_FormField);
    mydom_setAttrI(mydom_createChild(field, N_Edit), A_isPassword, 1);
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  document();
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    GuilogRecord r;
    if (guilog_parseRecord(text.substr(start, end - start), r)) guilog_maskPasswords(r.text, r.direction);
    start = end + 1;
  }
  return 0;
}
