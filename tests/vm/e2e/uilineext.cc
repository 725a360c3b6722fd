// C extension of the user-interface end-to-end tests: ui_line_start() puts up
// the user-interface tree with a line-mode front end. Every refresh is written
// as the protocol's om line to the file named by $QBX_TEST_UILOG (the program's
// end adds the closing {{rn 0}} line); each wait hands out the events of the
// next line of the file named by $QBX_TEST_UIEVENTS, and when the lines run out
// the connection counts as closed by the peer.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "GuiDriver.h"
#include "GuiLayer.h"
#include "RemoteUi.h"
#include "aui.h"
#include "myLog.h"
#include "myRuntime.h"
#include "myStack.h"
#include "myPCode_reader.h"

#define EXPORT __attribute__((visibility("default")))

namespace {

RemoteLine g_line;
std::ifstream g_events;
DomNode* g_om = nullptr;

void append(const std::string& text) {
  const char* path = std::getenv("QBX_TEST_UILOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
}

void releaseEvent() {
  if (guiDriver && guiDriver->currentEvent) {
    mydom_nodeRelease(guiDriver->currentEvent);
    guiDriver->currentEvent = nullptr;
  }
}

DomNode* takeQueued() {
  if (!g_om || !g_om->firstChild) return nullptr;
  DomNode* e = g_om->firstChild;
  mydom_nodeRetain(e);
  mydom_removeChild(g_om, e);
  return e;
}

DomNode* waitForEvent() {
  releaseEvent();
  DomNode* e = takeQueued();
  std::string text;
  while (!e) {
    if (g_om) mydom_nodeRelease(g_om);
    g_om = nullptr;
    if (!std::getline(g_events, text)) {
      ui_status = -6302;
      qbx_setErrMsg("no more events");  // as a real front end gone names its reason
      return nullptr;
    }
    std::string error;
    g_om = remoteUi_parseEventLine(guiDriver->document, text.c_str(), nullptr, &error);
    e = takeQueued();
  }
  guiDriver->currentEvent = e;
  return e;
}

void exitLine(DomNode* root, int) {
  remoteUi_beginLine(g_line, ui_refreshId++, false);
  remoteUi_removeNode(g_line, root);
  remoteUi_endLine(g_line);
  append(g_line.text);
}

GuiDriver g_driver = {
    [] { remoteUi_beginLine(g_line, ui_refreshId++, false); },
    [](DomNode* n) { remoteUi_addNode(g_line, n); },
    [](DomNode* n) { remoteUi_updateNode(g_line, n); },
    [](DomNode* n) { remoteUi_removeNode(g_line, n); },
    [] {
      remoteUi_endLine(g_line);
      append(g_line.text);
      return 0;
    },
    waitForEvent,
    [] { return g_om ? g_om->firstChild : nullptr; },
    [](int mode) { return mode; },
    [] { return 0; },
    [] {
      releaseEvent();
      if (g_om) mydom_nodeRelease(g_om);
      g_om = nullptr;
    },
    exitLine,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 80, 25};

void atEnd() {
  if (guiDriver == &g_driver && ui_document) exitLine(ui_document->root, 0);
}

int start(int) {
  // This front end replaces the one the virtual machine prepared: its
  // document starts afresh with the root attributes the transcript shows.
  Gui_cleanup();
  aui_init();
  DomDocument* doc = gui_openDocument();
  mydom_setAttrS(doc->root, A_name, "uiprog");
  mydom_setAttrS(doc->root, A_text, "uiprog");
  gui_setNodeState(doc->root, GUI_STATE_NEW);
  if (const char* path = std::getenv("QBX_TEST_UIEVENTS")) g_events.open(path);
  s_ass(&g_driver.name, mystr_create("LineFE"));
  s_ass(&g_driver.version, mystr_create("1.0"));
  g_driver.document = doc;
  guiDriver = &g_driver;
  ui_type = 1;
  std::atexit(atEnd);
  return 0;
}

}  // namespace

extern "C" {
EXPORT UsrFunction usrFunctions[] = {
    {"ui_line_start()", start, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};
}
