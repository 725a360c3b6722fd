// Test helper: numeric settings from DBFORMAT/DBMONEY for the span of a scope.
// Restores the default settings (both variables unset) when it ends.
#pragma once

#include <cstdlib>

#include "myUsing.h"

namespace qbxtest {

class NumEnv {
 public:
  NumEnv(const char* dbformat, const char* dbmoney) {
    set("DBFORMAT", dbformat);
    set("DBMONEY", dbmoney);
    myNumConv_reinit();
  }
  ~NumEnv() {
    unsetenv("DBFORMAT");
    unsetenv("DBMONEY");
    myNumConv_reinit();
  }

 private:
  static void set(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
};

}  // namespace qbxtest
