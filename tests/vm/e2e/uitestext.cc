// C extension of the window end-to-end tests: ui_test_connect() gives the
// program a user-interface tree and a quiet front end that accepts every
// refresh, so window, form and display statements run as with a front end
// attached; ui_test_client() also gives the front end a client name.
#include <cstdlib>

#include "Gui.h"
#include "GuiDriver.h"
#include "GuiLayer.h"
#include "myPCode_reader.h"
#include "myString.h"

#define EXPORT __attribute__((visibility("default")))

namespace {

GuiDriver g_driver = {
    [] {},
    [](DomNode*) {},
    [](DomNode*) {},
    [](DomNode*) {},
    [] { return 0; },
    []() -> DomNode* { return nullptr; },
    []() -> DomNode* { return nullptr; },
    [](int mode) { return mode; },
    [] { return 0; },
    [] {},
    [](DomNode*, int) {},
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 80, 25};

int connect(int) {
  aui_init();
  if (!ui_document) gui_openDocument();
  g_driver.document = ui_document;
  guiDriver = &g_driver;
  ui_type = 1;
  return 0;
}

int client(int argc) {
  connect(argc);
  s_ass(&g_driver.name, mystr_create("testfe"));
  return 0;
}

}  // namespace

extern "C" {
EXPORT UsrFunction usrFunctions[] = {
    {"ui_test_connect()", connect, 0, 0, 0},
    {"ui_test_client()", client, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};
}
