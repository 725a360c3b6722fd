// Helpers of the com class tests: the class registration every suite needs
// once, and the table of method calls checked against one object.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builtin/com/COMLibrary.h"
#include "builtin/xml/XMLLibrary.h"
#include "handlercall.h"

namespace comtest {

// Registers the com and xml classes with the virtual machine (once).
inline void registerClasses() {
  static bool done = false;
  if (done) return;
  done = true;
#define REGISTER(C, name, pool) vm_registerClass(&C##__myClass);
  QBX_COM_CLASSES(REGISTER)
#undef REGISTER
#define REGISTER_XML(C) vm_registerClass(&C##__myClass);
  QBX_XML_CLASSES(REGISTER_XML)
#undef REGISTER_XML
}

// One call of a method on the object under test and what it must give.
struct Row {
  qbxtest::Handler method;
  std::vector<qbxtest::Arg> args;  // after the object
  std::string result;
  std::string raised;
  std::string detail;  // checked when not empty
};

// Runs the rows on self: the result and the raised code of each, its detail
// when the row names one, STATUS 0 when it raises nothing.
inline void check(MyObject* self, const std::vector<Row>& rows) {
  for (size_t i = 0; i < rows.size(); i++) {
    SCOPED_TRACE("row " + std::to_string(i));
    std::vector<qbxtest::Arg> args = {self};
    args.insert(args.end(), rows[i].args.begin(), rows[i].args.end());
    qbxtest::Outcome o = qbxtest::callOutcome(rows[i].method, args);
    EXPECT_EQ(o.result, rows[i].result);
    EXPECT_EQ(o.raised, rows[i].raised) << o.detail;
    if (!rows[i].detail.empty()) {
      EXPECT_EQ(o.detail, rows[i].detail);
    }
    if (rows[i].raised.empty()) {
      EXPECT_EQ(o.status, 0);
    }
  }
}

}  // namespace comtest
