// MENU programs run by qbxrun against the line-mode front end (extension
// uilineext, no events).
#include <gtest/gtest.h>

#include <string>

#include "qbxrun_e2e.h"
#include "support.h"

namespace {

// The menu-binding hook is called with the Menu node once the clauses are
// read: it sees the title and the one option, not yet the help action.
TEST(MenuPrograms, BindingHookSeesEachNewMenu) {
  e2e::Result r = e2e::run("menubind", "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "bound Main           1\ndone\n") << r.err;
}

}  // namespace
