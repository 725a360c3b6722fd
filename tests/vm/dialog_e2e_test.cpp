// Programs using the dialog settings, run by qbxrun as users run them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "qbxasm.h"
#include "qbxrun_e2e.h"
#include "support.h"

namespace {

using e2e::Result;

// Runs tests/vm/e2e/<name>.qasm, against the line-mode front end (no events)
// when lineFrontEnd is set.
Result run(const std::string& name, bool lineFrontEnd = false) {
  return e2e::run(name, "", lineFrontEnd ? QBX_E2E_FORMS : "", lineFrontEnd);
}

// The new-dialog hook named with and without a function of that name, and
// the default UNBUFFERED mode of later dialogs.
TEST(DialogPrograms, SettingsBeforeAnyDialog) {
  Result r = run("dialogset");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "settings taken\n");
}

// A DIALOG block built call by call over a display array and closed before
// its first wait: a row attribute refused on a display array, the sort and
// row-mapping methods (an unknown screen record raising -1108), and -8100
// once closed. The tree sent holds cancel with close answering it, and one
// IdleAction node per ON IDLE / ON TIMER with its own timeout.
TEST(DialogPrograms, DialogBlockBuiltCallByCall) {
  Result r = run("dlgblock", true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "      -8112\n"
            "          0|      |          2|          5|      -1108\n"
            "      -8100\n")
      << r.err;
  for (const char* part : {"{Action 37 {{name \"cancel\"}} {}}", "{Action 38 {{name \"close\"}} {}}",
                           "{IdleAction 39 {{timeout \"10\"}} {}}",
                           "{IdleAction 40 {{timeout \"0\"} {isTimer \"1\"}} {}}"})
    EXPECT_NE(r.log.find(part), std::string::npos) << part << "\n" << r.log;
}

// A front end that cannot be reached fails INPUT, CONSTRUCT, DISPLAY ARRAY and
// DIALOG with an ordinary error: WHENEVER ERROR CONTINUE goes on after the
// statement, TRY goes to its CATCH, and the program ends normally.
TEST(DialogPrograms, UnreachableFrontEndIsAnOrdinaryError) {
  Result r = e2e::run("nofrontend", "", "QBXSERVER=unix://" + qbxtest::tempDir() + "/nobody", false);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "input       -6300\n"
            "construct       -6300\n"
            "display array       -6300\n"
            "dialog caught       -6300\n"
            "input caught       -6300\n"
            "done\n")
      << r.err;
}

}  // namespace
