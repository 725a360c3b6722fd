// Shared by the I/O, socket and profile tests: starts the text switches and
// records the error detail texts that the library stores.
#pragma once

#include <string>

#include "myLog.h"
#include "myMultiByte.h"

namespace qbxtest {

// Records qbx_setErrMsg texts while installed.
class DetailRecorder {
 public:
  DetailRecorder() {
    last().clear();
    static const RuntimeCallbacks callbacks = {
        [] { return 0; },
        [] { return "??"; },
        [] {},
        [](int, char*, int) { return 0; },
        [] { return last().c_str(); },
        [](const char* text) { last() = text ? text : ""; },
    };
    mylogSetRt(&callbacks);
  }
  ~DetailRecorder() { mylogSetRt(nullptr); }
  static std::string& last() {
    static std::string text;
    return text;
  }
};

inline void startText() {
  mymb_ismb = 1;
  mymb_cmax = 6;
  myUTF8 = 1;
}

}  // namespace qbxtest
