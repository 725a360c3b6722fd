// com.HttpResponse download timing driver: one GET through com.HttpRequest,
// its body read by getDataResponse into a BYTE in memory or by
// getFileResponse into a file (removed afterwards), each method called as the
// virtual machine calls it (arguments on the value stack). Prints the seconds
// of the whole exchange and the bytes received. Run beside curl by
// bench/nwx/run_com_download.sh. "touch MIB" times only the filling of that
// much fresh memory: the floor of any download into memory on this machine.
// usage: bench_nwx_com_download_time URL data|file
//        bench_nwx_com_download_time touch MIB
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "NWXLibClass.h"
#include "builtin/com/COMLibrary.h"
#include "builtin/xml/XMLLibrary.h"
#include "myAlloc.h"
#include "myArray.h"
#include "myBlob.h"
#include "myConv.h"
#include "myField.h"
#include "myPCode.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"

extern "C" {
int HttpRequest_C_Create(int);
int HttpRequest_X_doRequest(int);
int HttpRequest_X_getResponse(int);
int HttpRequest_X_setMaximumResponseLength(int);
int HttpResponse_X_getDataResponse(int);
int HttpResponse_X_getFileResponse(int);
}

namespace {

// The object a method returned, with a reference of ours; null for NULL.
MyObject* takeObject() {
  Field* f;
  qbx_popFieldP(&f);
  MyObject* o = field_is_null(f) ? nullptr : fieldToObject(f);
  if (o) myobj_retain(o);
  mystack_release(1);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "touch") == 0) {
    size_t n = static_cast<size_t>(std::atoi(argv[2])) << 20;
    auto start = std::chrono::steady_clock::now();
    auto* p = static_cast<char*>(std::malloc(n));
    if (!p) return 1;
    std::memset(p, 1, n);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.4f %zu\n", seconds, n + static_cast<unsigned char>(p[n / 2]) - 1);
    std::free(p);
    return 0;
  }
  if (argc != 3 || (std::strcmp(argv[2], "data") != 0 && std::strcmp(argv[2], "file") != 0)) {
    std::fprintf(stderr, "usage: %s URL data|file\n", argv[0]);
    return 2;
  }
  myStack_init();
  qbxlib_init(1);
#define REGISTER(C, name, pool) vm_registerClass(&C##__myClass);
  QBX_COM_CLASSES(REGISTER)
#undef REGISTER
  if (webservice::NWXLib::Initialize() != 1) return 1;
  bool file = argv[2][0] == 'f';
  MyLocator* blob = nullptr;
  myloc_create(&blob, 0);
  myloc_locateInMemory(&blob, 1);

  auto start = std::chrono::steady_clock::now();
  qbx_pushQuote(argv[1], static_cast<int>(std::strlen(argv[1])));
  HttpRequest_C_Create(1);
  MyObject* request = takeObject();
  if (!request) return std::fprintf(stderr, "Create failed\n"), 1;
  qbx_pushObj(request);
  qbx_pushInt(-1);  // no limit on the response's length
  HttpRequest_X_setMaximumResponseLength(2);
  qbx_pushObj(request);
  HttpRequest_X_doRequest(1);
  qbx_pushObj(request);
  HttpRequest_X_getResponse(1);
  MyObject* response = takeObject();
  if (!response) return std::fprintf(stderr, "no response (status %d)\n", qbx_status), 1;
  long long bytes = 0;
  std::string path;
  qbx_pushObj(response);
  if (file) {
    HttpResponse_X_getFileResponse(1);
    Field* f;
    qbx_popFieldP(&f);
    if (!field_is_null(f)) path = field_to_string(f)->chars;
    mystack_release(1);
  } else {
    qbx_pushMyByteP(blob);
    HttpResponse_X_getDataResponse(2);
    bytes = myloc_length(blob);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (qbx_status != 0) return std::fprintf(stderr, "body failed (status %d)\n", qbx_status), 1;
  if (file) {
    if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
      std::fseek(in, 0, SEEK_END);
      bytes = std::ftell(in);
      std::fclose(in);
    }
    unlink(path.c_str());
  }
  std::printf("%.4f %lld\n", seconds, bytes);
  myobj_release(response);
  myobj_release(request);
  myloc_unref(&blob);
  webservice::NWXLib::Terminate();
  return 0;
}
