// base.Channel: sequential text input and output on files, pipes and TCP sockets,
// line by line or as delimited records read into and written from variables.
// Every open, setDelimiter, read and write sets STATUS; errors are raised after it.
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "myChannel.h"
#include "myRuntime.h"
#include "myStack.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "vm_builtins.h"

namespace {

constexpr int kError = 4;
constexpr int kFatal = 32;

// The channel receiver: null, after raising -8083, when the variable holds no
// object (a value-returning method then gives NULL); an object of another
// class stops the program.
MyChannel* popChannel() {
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  if (!o) {
    vm_exception(kError, -8083);
    return nullptr;
  }
  if (o->myClass != &MyChannel__myClass) {
    vm_exception(kFatal, -1260);
    return nullptr;
  }
  return reinterpret_cast<MyChannel*>(o);
}

std::string popText() {
  char* text;
  qbx_popStr(&text);
  return text ? text : "";
}

// Modes are told apart by their first letter.
std::string firstLetter(const std::string& mode) { return mode.empty() ? std::string() : mode.substr(0, 1); }

// STATUS, then the error when there is one.
void setStatus(int r) {
  qbx_status = r;
  if (r != 0) vm_exception(kError, r);
}

void pushLine(MyString* s) {
  if (s)
    qbx_pushMyStringP(s);
  else
    qbx_pushMyStringP(mystr_createQbxNull());
}

// Keeps a channel for the call's life: the terminate function that runs in
// one of its waits may drop the program's last reference to it.
struct Pin {
  MyChannel* c;
  explicit Pin(MyChannel* channel) : c(channel) { myobj_retain(c); }
  ~Pin() { myobj_release(c); }
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;
};

}  // namespace

extern "C" {

int Channel_C_create(int argc) {
  VM_CHECK_ARGC(argc, 0);
  MyChannel* c = MyChannel_create();
  qbx_pushObj(c);
  return 1;
}

int Channel_setDelimiter(int argc) {
  VM_CHECK_ARGC(argc, 2);
  char* raw;
  qbx_popStr(&raw);
  std::string text = raw ? raw : "";
  MyChannel* c = popChannel();
  Pin pin(c);
  if (!c) return 0;
  if (text.empty()) {
    mychnl_noDelimiter(c);
    return 0;
  }
  setStatus(mychnl_setDelimiter(c, text.c_str()));
  return 0;
}

int Channel_openFile(int argc) {
  VM_CHECK_ARGC(argc, 3);
  std::string mode = firstLetter(popText());
  std::string path = popText();
  MyChannel* c = popChannel();
  Pin pin(c);
  if (!c) return 0;
  setStatus(mychnl_openFile(c, path.c_str(), mode.c_str(), 1));
  return 0;
}

int Channel_openPipe(int argc) {
  VM_CHECK_ARGC(argc, 3);
  std::string mode = firstLetter(popText());
  std::string command = popText();
  MyChannel* c = popChannel();
  Pin pin(c);
  if (!c) return 0;
  setStatus(mychnl_openPipe(c, command.c_str(), mode.c_str()));
  return 0;
}

int Channel_openClientSocket(int argc) {
  VM_CHECK_ARGC(argc, 5);
  int timeout = 0;
  qbx_popInt(&timeout);
  std::string mode = firstLetter(popText());
  int port = 0;
  qbx_popInt(&port);
  std::string host = popText();
  MyChannel* c = popChannel();
  Pin pin(c);
  if (!c) return 0;
  if (timeout == QBX_NULL_INT) timeout = 0;
  setStatus(mychnl_openClientSocket(c, host.c_str(), port, mode.c_str(), timeout));
  return 0;
}

int Channel_openServerSocket(int argc) {
  VM_CHECK_ARGC(argc, 4);
  std::string mode = firstLetter(popText());
  int port = 0;
  qbx_popInt(&port);
  std::string host = popText();
  MyChannel* c = popChannel();
  Pin pin(c);
  if (!c) return 0;
  setStatus(mychnl_openServerSocket(c, host.empty() ? nullptr : host.c_str(), port, mode.c_str()));
  return 0;
}

int Channel_read(int argc) {
  VM_CHECK_ARGC(argc, 2);
  fieldlist list;
  qbx_popArgList(&list);
  MyChannel* c = popChannel();
  Pin pin(c);
  if (!c) {
    qbx_pushNull();
    return 1;
  }
  if (!c->reader) {
    qbx_status = MYCHNL_E_NOREAD;
    qbx_pushInt(0);
    return 1;
  }
  int r = mychnl_readLn(c);
  if (r == 1) {  // end of input
    qbx_status = 0;
    qbx_pushInt(0);
    return 1;
  }
  if (r != 0) {
    // The read failed: no record, as at the end of input, and the error.
    qbx_pushInt(0);
    setStatus(r);
    return 1;
  }
  while (Field* f = fieldlist_next(&list)) mychnl_readField(c, f);
  qbx_pushInt(1);
  // A CSV field over lines whose next line could not be read.
  setStatus(mychnl_readError(c));
  return 1;
}

int Channel_write(int argc) {
  VM_CHECK_ARGC(argc, 2);
  fieldlist list;
  qbx_popArgList(&list);
  MyChannel* c = popChannel();
  Pin pin(c);
  if (!c) return 0;
  if (!c->writer) {
    setStatus(MYCHNL_E_NOWRITE);
    return 0;
  }
  while (Field* f = fieldlist_next(&list)) mychnl_writeField(c, f);
  int r = mychnl_writeLn(c);
  if (r == 0) r = mychnl_flush(c);
  setStatus(r == 0 ? 0 : MYCHNL_E_WRITE);
  return 0;
}

int Channel_writeLine(int argc) {
  VM_CHECK_ARGC(argc, 2);
  MyString* s;
  qbx_popMyStringP(&s);  // its cell stays intact: nothing is pushed before the write
  MyChannel* c = popChannel();
  Pin pin(c);
  if (c) setStatus(mychnl_writeLine(c, s));
  return 0;
}

int Channel_writeNoNL(int argc) {
  VM_CHECK_ARGC(argc, 2);
  MyString* s;
  qbx_popMyStringP(&s);  // its cell stays intact: nothing is pushed before the write
  MyChannel* c = popChannel();
  Pin pin(c);
  if (c) setStatus(mychnl_writeNoNL(c, s));
  return 0;
}

int Channel_readLine(int argc) {
  VM_CHECK_ARGC(argc, 1);
  MyChannel* c = popChannel();
  Pin pin(c);
  pushLine(c ? mychnl_readLine(c) : nullptr);
  // NULL, as at the end of input, and the read's error when it failed.
  if (c && mychnl_readError(c)) setStatus(mychnl_readError(c));
  return 1;
}

int Channel_readOctets(int argc) {
  VM_CHECK_ARGC(argc, 2);
  int n = 0;
  qbx_popInt(&n);
  MyChannel* c = popChannel();
  Pin pin(c);
  const bool reads = c && n != QBX_NULL_INT && n >= 0;
  pushLine(reads ? mychnl_readOctets(c, n) : nullptr);
  if (reads && mychnl_readError(c)) setStatus(mychnl_readError(c));
  return 1;
}

int Channel_close(int argc) {
  VM_CHECK_ARGC(argc, 1);
  MyChannel* c = popChannel();
  Pin pin(c);
  // A last flush that fails is a failed write (-6345), the channel closed.
  if (c) setStatus(mychnl_close(c));
  return 0;
}

int Channel_isEof(int argc) {
  VM_CHECK_ARGC(argc, 1);
  MyChannel* c = popChannel();
  Pin pin(c);
  if (c)
    qbx_pushInt(mychnl_isEof(c));
  else
    qbx_pushNull();
  return 1;
}

int Channel_dataAvailable(int argc) {
  VM_CHECK_ARGC(argc, 1);
  MyChannel* c = popChannel();
  Pin pin(c);
  if (c)
    qbx_pushInt(mychnl_dataAvailable(c));
  else
    qbx_pushNull();
  return 1;
}

// The debugger's support module reads its commands from a socket channel.
int qbxdb_readLine(int argc) {
  VM_CHECK_ARGC(argc, 1);
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  MyChannel* c = o && o->myClass == &MyChannel__myClass ? reinterpret_cast<MyChannel*>(o) : nullptr;
  if (!c || c->kind != 's' || !c->reader) {
    pushLine(nullptr);
    return 1;
  }
  Pin pin(c);
  pushLine(mychnl_readLine(c));
  return 1;
}

}  // extern "C"
