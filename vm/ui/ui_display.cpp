// DISPLAY without a target: the values' display texts joined into one line on the
// program's standard output, with the user interface switched to line mode first.
#include <string>

#include "myConv.h"
#include "myIo.h"
#include "myStack.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "vm_builtins.h"
#include "vm_neighbours.h"

#if __has_include("myConcat.h")
#include "myConcat.h"
#define QBX_HAVE_CONCAT 1
#endif

extern "C" QBX_API void qbxDisplay(fieldlist* values);

namespace {

// Display profile 2: numbers right-aligned in their widths.
constexpr int kDisplayProfile = 2;

#ifdef QBX_HAVE_CONCAT
std::string joinValues(fieldlist* values) {
  ConcatBuffer buffer;
  initConcatBuffer(&buffer, kDisplayProfile, 0);
  while (Field* f = fieldlist_next(values)) appendFieldToConcatBuffer(&buffer, f);
  std::string text = buffer.text ? buffer.text : "";
  deleteConcatBuffer(&buffer);
  return text;
}
#else
// Until the concatenation buffer is linked in, texts are joined as stored and any
// other value goes through its text conversion.
std::string joinValues(fieldlist* values) {
  (void)kDisplayProfile;
  std::string text;
  while (Field* f = fieldlist_next(values)) {
    switch (f->type->ftType) {
      case T_String: {
        auto* s = *static_cast<MyString**>(f->data);
        if (s) text.append(s->chars, s->len);
        break;
      }
      case T_Char:
      case T_Varchar:
        text += static_cast<const char*>(f->data);
        break;
      default:
        if (!field_is_null(f)) {
          MyString* s = field_to_string(f);
          if (s) text.append(s->chars, s->len);
        }
        break;
    }
  }
  return text;
}
#endif

}  // namespace

extern "C" {

void qbxDisplay(fieldlist* values) {
  if (ui_setLineMode) ui_setLineMode();
  std::string line = joinValues(values);
  line += '\n';
  if (!runtime_out) {
    runtime_out = bw_stdout();
    bw_setAutoFlush(runtime_out);
  }
  bw_writeSN(runtime_out, line.data(), (int)line.size());
  bw_flush(runtime_out);
  qbx_status = 0;
}

int rts_display(int argc) {
  VM_CHECK_ARGC(argc, 1);
  fieldlist values;
  qbx_popArgList(&values);
  qbxDisplay(&values);
  return 0;
}

}  // extern "C"
