/* C extension of the programs the launcher tests run: what the program's
   process sees (environment, installation directory) and a way to end it. */
#include <stdlib.h>

#define EXPORT __attribute__((visibility("default")))

typedef struct UsrFunction {
  const char* signature;
  int (*handler)(int argc);
  int nPar;
  int nRet;
  int accessFlags;
} UsrFunction;

void qbx_popStr(char** out);
int qbx_popInt(int* out);
void qbx_pushStr(const char* text);
extern const char* qbx_topDir;

/* lx_getenv(name): the variable's value, "" when unset. */
static int lxGetenv(int argc) {
  char* name = NULL;
  const char* value;
  (void)argc;
  qbx_popStr(&name);
  value = name ? getenv(name) : NULL;
  qbx_pushStr(value ? value : "");
  return 1;
}

/* lx_topdir(): the installation directory the runtime uses. */
static int lxTopdir(int argc) {
  (void)argc;
  qbx_pushStr(qbx_topDir ? qbx_topDir : "");
  return 1;
}

EXPORT UsrFunction usrFunctions[] = {
    {"lx_getenv(name STRING)STRING", lxGetenv, 1, 1, 0},
    {"lx_topdir()STRING", lxTopdir, 0, 1, 0},
    {NULL, NULL, 0, 0, 0},
};
