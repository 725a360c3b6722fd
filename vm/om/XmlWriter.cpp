// om.XmlWriter: factories of XML writers on a file, a pipe, a socket or an open
// base.Channel. A writer is a document handler; it writes as the events come.
// A target that cannot be opened gives NULL and leaves its reason in STATUS.
#include <string>

#include "myChannel.h"
#include "om_internal.h"

#define SRC "om/XmlWriter"

namespace {

// Pushes a writer on a channel just opened, or NULL with the open's status.
int pushWriterOn(MyChannel* c, int openStatus) {
  if (openStatus != 0) {
    MyChannel_free(c);
    qbx_status = openStatus;
    qbx_pushSaxDocumentHandlerP(nullptr);
    return 1;
  }
  qbx_pushSaxDocumentHandlerP(&XmlWriter_createChannelWriter(c)->handler);
  return 1;
}

std::string popClipped() {
  MyString* s;
  qbx_popMyStringP(&s);
  return om::clipped(s);
}

}  // namespace

extern "C" {

int om_XmlWriter_C_createFileWriter(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  MyString* path;
  qbx_popMyStringP(&path);
  MyChannel* c = MyChannel_create();
  // The path goes to the file system as given, never through a shell.
  return pushWriterOn(c, mychnl_openFile(c, om::isNull(path) ? "" : path->chars, "w", 0));
}

int om_XmlWriter_C_createPipeWriter(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  std::string command = popClipped();
  MyChannel* c = MyChannel_create();
  return pushWriterOn(c, mychnl_openPipe(c, command.c_str(), "w"));
}

int om_XmlWriter_C_createSocketWriter(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  int port = 0;
  qbx_popInt(&port);
  std::string host = popClipped();
  MyChannel* c = MyChannel_create();
  return pushWriterOn(c, mychnl_openClientSocket(c, host.c_str(), port, "w", -1));
}

int om_XmlWriter_C_createChannelWriter(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  MyChannel* c = reinterpret_cast<MyChannel*>(om::popObjectOf(&MyChannel__myClass));
  if (!c) {
    om::raiseNullObject();
    qbx_pushSaxDocumentHandlerP(nullptr);
    return 1;
  }
  qbx_pushSaxDocumentHandlerP(&XmlWriter_createChannelWriter(c)->handler);
  return 1;
}

}  // extern "C"
