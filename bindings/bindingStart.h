// Start and end of the web-services library for one binding module: the
// shared body of qbxextinit and qbxextfini of xml.so, security.so and com.so.
//
// The runtime finishes extensions when the program ends, and also from its
// exit handler when the program stops on an error (exit() from inside the
// interpreter). That handler was registered before the library started, so
// it runs after everything registered later: OpenSSL's clean-up and the
// library's own static objects are gone by then, and ending the library
// there would touch freed state. Each module therefore registers an exit
// handler of its own once the library has started; it runs first and ends
// the library while everything it uses is alive. Whichever of the handler
// and qbxextfini comes first ends the library; the other does nothing.
#pragma once

#include <cstdlib>

#include "NWXLibClass.h"
#include "builtin/xml/XMLLibrary.h"

namespace binding {

inline bool& started() {
  static bool value = false;
  return value;
}

inline void finish() {
  if (!started()) return;
  started() = false;
  webservice::NWXLib::Terminate();
}

// 0 when the library runs (with the XML class layer when withXml), -1 when it
// cannot start (the loader's -6221).
inline int start(bool withXml) {
  if (webservice::NWXLib::Initialize() != 1) return -1;
  if (withXml) QbxXML_Init();
  if (!started()) {
    started() = true;
    std::atexit(finish);
  }
  return 0;
}

}  // namespace binding
