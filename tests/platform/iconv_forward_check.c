/* The libiconv stand-in converts as the C library does: linked first, its
   iconv_open, iconv and iconv_close are the ones this program calls. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  Dl_info info;
  if (!dladdr((void*)&iconv_open, &info) || !strstr(info.dli_fname, "libiconv.so")) {
    printf("iconv_open does not come from the stand-in: %s\n", info.dli_fname ? info.dli_fname : "?");
    return 1;
  }
  iconv_t cd = iconv_open("ISO-8859-1", "UTF-8");
  if (cd == (iconv_t)-1) {
    printf("iconv_open failed\n");
    return 1;
  }
  char in[] = "Zo\xc3\xab";
  char out[8] = {0};
  char* pin = in;
  char* pout = out;
  size_t inLeft = strlen(in), outLeft = sizeof out;
  size_t r = iconv(cd, &pin, &inLeft, &pout, &outLeft);
  int ok = r == 0 && inLeft == 0 && memcmp(out, "Zo\xeb", 3) == 0 && pout - out == 3;
  if (iconv_close(cd) != 0) ok = 0;
  /* An unknown character set fails as the C library fails. */
  if (iconv_open("NO-SUCH-CHARSET", "UTF-8") != (iconv_t)-1) ok = 0;
  printf(ok ? "converted\n" : "conversion differs\n");
  return ok ? 0 : 1;
}
