// A recording user-interface driver for the tests of the tree, the event wait
// and the dialogs: it records every refresh call as a short line and hands out
// event nodes parsed from queued event lines, as a front end would send them.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "GuiDriver.h"
#include "RemoteUi.h"

namespace recording {

struct State {
  std::vector<std::string> calls;   // "begin", "+id Tag", "~id", "-id", "end"
  std::deque<std::string> events;   // event lines still to hand out
  DomNode* om = nullptr;            // the _om of the last parsed line
  int endResult = 0;                // what endRefresh returns
  int connectResult = 0;
};

inline State& state() {
  static State s;
  return s;
}

inline void releaseEvent() {
  GuiDriver* d = guiDriver;
  if (d && d->currentEvent) {
    mydom_nodeRelease(d->currentEvent);
    d->currentEvent = nullptr;
  }
}

inline DomNode* takeQueued() {
  State& s = state();
  if (!s.om || !s.om->firstChild) return nullptr;
  DomNode* e = s.om->firstChild;
  mydom_nodeRetain(e);
  mydom_removeChild(s.om, e);
  return e;
}

inline DomNode* wait() {
  State& s = state();
  releaseEvent();
  DomNode* e = takeQueued();
  while (!e) {
    if (s.om) mydom_nodeRelease(s.om);
    s.om = nullptr;
    if (s.events.empty()) return nullptr;
    std::string err;
    s.om = remoteUi_parseEventLine(guiDriver->document, s.events.front().c_str(), nullptr, &err);
    s.events.pop_front();
    if (!s.om) continue;
    e = takeQueued();
    if (!e) {
      e = s.om;
      mydom_nodeRetain(e);
    }
  }
  guiDriver->currentEvent = e;
  return e;
}

inline GuiDriver& driver() {
  static GuiDriver d = {
      [] { state().calls.push_back("begin"); },
      [](DomNode* n) { state().calls.push_back("+" + std::to_string(gui_nodeId(n)) + " " + n->tagName->chars); },
      [](DomNode* n) { state().calls.push_back("~" + std::to_string(gui_nodeId(n))); },
      [](DomNode* n) { state().calls.push_back("-" + std::to_string(gui_nodeId(n))); },
      [] {
        state().calls.push_back("end");
        return state().endResult;
      },
      wait,
      [] { return state().om ? state().om->firstChild : nullptr; },
      [](int mode) { return mode; },
      [] { return state().connectResult; },
      [] {
        releaseEvent();
        if (state().om) mydom_nodeRelease(state().om);
        state().om = nullptr;
      },
      [](DomNode*, int) { state().calls.push_back("exit"); },
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 80, 25};
  return d;
}

// Installs the recording driver on the document with a clean record.
inline GuiDriver* install(DomDocument* doc) {
  state() = State{};
  GuiDriver& d = driver();
  d.currentEvent = nullptr;
  d.document = doc;
  guiDriver = &d;
  return &d;
}

}  // namespace recording
