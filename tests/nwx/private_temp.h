// The web-services library's private temporary folder (request bodies and
// parts written to files): how many entries it holds, for tests and fuzz
// targets that check nothing is left behind.
#pragma once

#include <dirent.h>

#include <string>

#include "http/HTTPHelper.h"

namespace nwxtest {

inline int privateEntries() {
  DIR* d = opendir(transport::HTTPHelper::GetPrivateTemporaryDirectory());
  if (!d) return 0;
  int n = 0;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") n++;
  closedir(d);
  return n;
}

}  // namespace nwxtest
