// Fixture of the util package handler tests: the value stack, the package's
// classes and an exception recorder; calls go through tests/support/handlercall.h.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../../ioTestSupport.h"
#include "../../mbSwitches.h"
#include "myAlloc.h"
#include "myArray.h"
#include "myConv.h"
#include "myField.h"
#include "myLog.h"
#include "myPCode_reader.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"
#include "handlercall.h"
#include "recorders.h"
#include "extensions/util/util_json.h"
#include "extensions/util/util_table.h"

namespace utiltest {

// The handler-call helper lives in tests/support (shared with the xml classes).
using qbxtest::Arg;
using qbxtest::call;
using qbxtest::call1;
using qbxtest::callObject;
using qbxtest::Handler;
using qbxtest::push;
using qbxtest::show;

// Value stack, the util package's classes, an exception recorder and the
// error detail text.
class UtilTest : public ::testing::Test {
 protected:
  qbxtest::DetailRecorder details;
  void SetUp() override {
    myStack_init();
    vm_loadExtension("util");
    qbxtest::installExceptionRecorder();
    qbx_status = 0;
  }
  void TearDown() override { qbxtest::uninstallRecorders(); }
  static std::vector<qbxtest::RaisedException>& raised() { return qbxtest::raisedExceptions(); }
  // The raises since the last look, as "class:status" separated by blanks.
  static std::string takeRaised() {
    std::string s;
    for (auto& r : raised()) s += (s.empty() ? "" : " ") + std::to_string(r.exceptionClass) + ":" + std::to_string(r.status);
    raised().clear();
    return s;
  }
  static std::string errMsg() { return qbx_getErrMsg() ? qbx_getErrMsg() : ""; }
};

}  // namespace utiltest
