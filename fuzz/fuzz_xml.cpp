// XML pull reader and DOM loader on arbitrary bytes: every input must end in
// a finite event stream, and every tree the loader accepts must be written
// as XML that the loader accepts again. No crash, no leak.
#include <cstdint>
#include <cstdlib>

#include "myDom.h"
#include "mySax.h"
#include "qbxlib.h"

// The library starts once, as the virtual machine starts it.
static int start() {
  setenv("QBXDIR", "/tmp", 0);
  qbxlib_init(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int started = start();
  (void)started;
  MyString* text = nullptr;
  s_ass(&text, mystr_createN(reinterpret_cast<const char*>(data), static_cast<int>(size)));

  // Each event consumes input or ends the stream: more events than bytes plus a
  // few means a loop.
  XmlReader* r = XmlReader_createStringReader(text);
  size_t events = 0;
  while (xr_read(r) != XR_NONE)
    if (++events > 4 * size + 8) std::abort();
  XmlReader_free(r);

  DomDocument* d = DomDocument_create();
  myobj_retain(d);
  if (DomNode* root = mydom_parse(d, nullptr, text)) {
    MyString* written = nullptr;
    s_ass(&written, mydom_toString(root));
    DomDocument* again = DomDocument_create();
    myobj_retain(again);
    if (!mydom_parse(again, nullptr, written)) std::abort();
    mydom_docRelease(again);
    s_free(&written);
  }
  mydom_docRelease(d);
  s_free(&text);
  return 0;
}
