/* C extension of the built-in end-to-end tests: pins the runtime's clock to the
   seconds since 1970 given in QBX_TEST_CLOCK, so TODAY and CURRENT are known. */
#include <stdlib.h>

#define EXPORT __attribute__((visibility("default")))

typedef struct UsrFunction {
  const char* signature;
  int (*handler)(int argc);
  int nPar;
  int nRet;
  int accessFlags;
} UsrFunction;

extern double (*dateClockHook)(void);

static double pinnedClock(void) {
  const char* v = getenv("QBX_TEST_CLOCK");
  return v ? atof(v) : 0.0;
}

__attribute__((constructor)) static void pinClock(void) { dateClockHook = pinnedClock; }

EXPORT UsrFunction usrFunctions[] = {
    {0, 0, 0, 0, 0},
};
