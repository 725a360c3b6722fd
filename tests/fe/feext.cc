// C extension of the front-end scenarios: fe_run() plays the part of the
// dialogs that are not in this program, step by step from $FE_ACTIONS
// (";"-separated), and reports each step on standard error as "fe: ...":
//   connect            gui_connect, then the client's name, version and flags
//   add P TAG          a new node below node P ("fe: added ID")
//   set ID NAME VALUE  an attribute (the value runs to the end of the step; \n is a line feed)
//   refresh            one refresh (ui_update)
//   wait               one event wait (gui_waitForEvent): "fe: event TAG a=v ..." or "fe: none STATUS"
//   pending            the driver's pending event
//   sleep N            seconds, with the connection's interrupt handling on ("fe: sleeping N" first)
//   intcount           runtime_intCount and the interrupt flag
//   reset              the runtime's reset for another run of the program (vm_resetRuntime)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "GuiLayer.h"
#include "RemoteUi.h"
#include "myRuntime.h"
#include "myStack.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "vm.h"
#include "vm_interp.h"
#include "vm_pending.h"

#define EXPORT __attribute__((visibility("default")))

namespace {

void say(const std::string& s) {
  std::fprintf(stderr, "fe: %s\n", s.c_str());
  std::fflush(stderr);
}

std::string describe(DomNode* e) {
  std::string s = e->tagName->chars;
  for (DomAttribute* a = e->firstAttr; a; a = a->next)
    s += std::string(" ") + a->name->chars + "=" + (a->value ? a->value->chars : "");
  return s;
}

std::string text(MyString* s) { return s ? s->chars : "-"; }

int g_last = 0;  // id of the node added last ("last" in a step)

int nodeId(std::istringstream& in) {
  std::string t;
  in >> t;
  return t == "last" ? g_last : std::atoi(t.c_str());
}

void step(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "connect") {
    int r = gui_connect();
    MyString* name = nullptr;
    MyString* version = nullptr;
    if (r == 0) {
      gui_clientName(&name);
      gui_clientVersion(&version);
    }
    say("connect " + std::to_string(r) + " " + text(name) + " " + text(version) + " v3=" + std::to_string(ui_v3) +
        " mobile=" + std::to_string(ui_isMobile) + " media=" + text(ui_media));
  } else if (verb == "add") {
    int parent = nodeId(in);
    std::string tag;
    in >> tag;
    DomNode* n = mydom_createChild(mydom_getElementById(ui_document, parent), mystr_create(tag.c_str()));
    g_last = gui_nodeId(n);
    say("added " + std::to_string(g_last));
  } else if (verb == "set") {
    int id = nodeId(in);
    std::string name, value;
    in >> name;
    std::getline(in, value);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    for (size_t at; (at = value.find("\\n")) != std::string::npos;) value.replace(at, 2, "\n");
    mydom_setAttr(mydom_getElementById(ui_document, id), mystr_create(name.c_str()), mystr_create(value.c_str()));
  } else if (verb == "refresh") {
    say("refresh " + std::to_string(ui_update()));
  } else if (verb == "wait") {
    DomNode* e = gui_waitForEvent();
    say(e ? "event " + describe(e) : "none " + std::to_string(ui_status));
  } else if (verb == "pending") {
    DomNode* e = gui_havePendingEvent();
    say(e ? "pending " + describe(e) : "pending none");
  } else if (verb == "sleep") {
    int n = 0;
    in >> n;
    say("sleeping " + std::to_string(n));
    // Work between instructions: the requests the interpreter would take
    // there (the front end's events, what a signal recorded) are taken here.
    for (int i = 0; i < n * 10; i++) {
      usleep(100000);
      if (vm_flags & VM_FLAG_ASYNC) ui_consumeAsyncEvents();
      if (vm_flags & VM_FLAG_SIGNAL) runtime_takeSignals();
    }
  } else if (verb == "reset") {
    vm_resetRuntime();
    say("reset");
  } else if (verb == "intcount") {
    say("intcount " + std::to_string(runtime_intCount) + " intflag=" + std::to_string(qbx_intflag));
  }
}

int feRun(int) {
  const char* actions = std::getenv("FE_ACTIONS");
  std::string all = actions ? actions : "";
  size_t start = 0;
  while (start <= all.size()) {
    size_t semi = all.find(';', start);
    std::string s = all.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    if (!s.empty()) step(s);
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return 0;
}

}  // namespace

extern "C" {
EXPORT UsrFunction usrFunctions[] = {
    {"fe_run()", feRun, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};
}
