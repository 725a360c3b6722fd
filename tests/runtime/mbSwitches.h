// Test helper: sets the process character-set switches for one test and puts
// the previous values back, as the library start would set them.
#pragma once

#include "myMultiByte.h"

namespace qbxtest {

struct MbSwitches {
  int32_t ismb = mymb_ismb, cmax = mymb_cmax, utf8 = myUTF8, logical = QBX_LOGICAL_CHARS;
  // UTF-8 with the given length semantics (4 = characters, 1 = bytes), or a
  // single-byte set when utf8 is false.
  explicit MbSwitches(int logicalChars = 4, bool multiByte = true) {
    mymb_ismb = multiByte ? 1 : 0;
    mymb_cmax = multiByte ? 6 : 1;
    myUTF8 = multiByte ? 1 : 0;
    QBX_LOGICAL_CHARS = logicalChars;
  }
  ~MbSwitches() {
    mymb_ismb = ismb;
    mymb_cmax = cmax;
    myUTF8 = utf8;
    QBX_LOGICAL_CHARS = logical;
  }
};

}  // namespace qbxtest
