// Fuzz target of the front-end event lines: each input is parsed as an event
// line against a user-interface document holding a window with a few nodes
// (so idRef values can name existing nodes); an accepted line's nodes and
// references are released again. Malformed or schema-refused lines must give
// null with a reason, never an internal error or a crash.
#include <cstdint>
#include <string>
#include <vector>

#include "Gui.h"
#include "RemoteUi.h"

namespace {

DomDocument* document() {
  static DomDocument* doc = [] {
    aui_init();
    DomDocument* d = gui_openDocument();
    DomNode* window = mydom_createChild(d->root, N_Window);
    mydom_createChild(window, N_Form);
    return d;
  }();
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DomDocument* doc = document();
  std::string line(reinterpret_cast<const char*>(data), size);
  std::vector<DomNode*> refs;
  std::string error;
  DomNode* om = remoteUi_parseEventLine(doc, line.c_str(), &refs, &error);
  for (DomNode* n : refs) mydom_nodeRelease(n);
  if (om) mydom_nodeRelease(om);
  return 0;
}
