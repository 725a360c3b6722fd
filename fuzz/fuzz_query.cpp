// Fuzz target of the criteria a user types into a CONSTRUCT field: the first
// byte picks the column's SQL type, the rest is the typed text; the condition
// written for it must be built or refused with a status, never crash, read
// out of bounds or loop. No database driver is loaded, so every literal and
// pattern comes from the runtime's own quoting.
#include <cstdint>
#include <string>

#include "Edit.h"
#include "Gui.h"
#include "myStringBuffer.h"
#include "ndialog_engine.h"

namespace {

const char* const kTypes[] = {"INTEGER",      "SMALLINT",      "BIGINT",  "DECIMAL(10,2)", "FLOAT",
                              "CHAR(10)",     "VARCHAR(20)",   "DATE",    "DATETIME YEAR TO SECOND",
                              "INTERVAL HOUR TO MINUTE",       "BOOLEAN", "MONEY(8,2)",    "STRING"};

struct Setup {
  DomNode* grid = nullptr;
  StringBuffer* out = nullptr;
  Setup() {
    aui_init();
    DomDocument* d = gui_openDocument();
    DomNode* window = mydom_createChild(d->root, N_Window);
    DomNode* form = mydom_createChild(window, N_Form);
    grid = mydom_createChild(form, N_Grid);
    out = StringBuffer_create();
    myobj_retain(out);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup s;
  if (size < 1) return 0;
  const char* type = kTypes[data[0] % std::size(kTypes)];
  std::string typed(reinterpret_cast<const char*>(data + 1), size - 1);
  if (typed.find('\0') != std::string::npos) return 0;  // a tree attribute holds no NUL

  DomNode* field = mydom_createChild(s.grid, N_FormField);
  mydom_nodeRetain(field);
  mydom_setAttrS(field, A_sqlType, type);
  mydom_setAttrS(field, A_value, typed.c_str());
  FieldEdit* edit = edit_createQueryField("c");
  edit->formField = field;
  edit_initTarget(edit);
  edit_makeQuery(edit, s.out);
  edit_free(edit);
  mydom_removeChild(s.grid, field);
  return 0;
}
