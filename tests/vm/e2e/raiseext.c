/* C extension of the qbxrun end-to-end tests: raise_error(class, status) raises
   a runtime exception the way the library's own failures do. */
#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

typedef struct UsrFunction {
  const char* signature;
  int (*handler)(int argc);
  int nPar;
  int nRet;
  int accessFlags;
} UsrFunction;

extern void (*vm_exception)(int exceptionClass, int status);
int qbx_popInt(int* out);

static int raiseError(int argc) {
  int cls = 0, status = 0;
  (void)argc;
  qbx_popInt(&status);
  qbx_popInt(&cls);
  if (vm_exception) vm_exception(cls, status);
  return 0;
}

EXPORT UsrFunction usrFunctions[] = {
    {"raise_error(cls INTEGER, status INTEGER)", raiseError, 2, 0, 0},
    {0, 0, 0, 0, 0},
};
