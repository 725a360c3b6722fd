// om.XmlReader: the pull reader on a file, one event name per read.
#include "om_internal.h"

#define SRC "om/XmlReader"

namespace {

XmlReader* popSelf() {
  XmlReader* r = reinterpret_cast<XmlReader*>(om::popObjectOf(&XmlReader__myClass));
  if (!r) om::raiseNullObject();
  return r;
}

// A text field of the reader after its last event.
int field(int argc, MyString* XmlReader::*member) {
  OM_CHECK_ARGC(argc, 1, SRC);
  XmlReader* r = popSelf();
  om::pushString(r ? r->*member : nullptr);
  return 1;
}

}  // namespace

extern "C" {

int om_XmlReader_C_createFileReader(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  MyString* path;
  qbx_popMyStringP(&path);
  om::pushObjectOf(&XmlReader__myClass, om::isNull(path) ? nullptr : XmlReader_createFileReader(path));
  return 1;
}

int om_XmlReader_X_read(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  XmlReader* r = popSelf();
  if (r) xr_read(r);
  om::pushString(r ? r->event : nullptr);
  return 1;
}

int om_XmlReader_X_getTagName(int argc) { return field(argc, &XmlReader::tagName); }

int om_XmlReader_X_getCharacters(int argc) { return field(argc, &XmlReader::chars); }

int om_XmlReader_X_skippedEntity(int argc) { return field(argc, &XmlReader::entityName); }

int om_XmlReader_X_getAttributes(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  XmlReader* r = popSelf();
  qbx_pushSaxAttributesP(r ? r->attributes : nullptr);
  return 1;
}

}  // extern "C"
