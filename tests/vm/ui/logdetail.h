// The error detail as the virtual machine keeps it, for the ui tests that read
// what an error left behind: install with mylogSetRt(&kDetailOnly).
#pragma once

#include <string>

#include "myLog.h"

namespace logdetail {

inline std::string g_detail;
inline const RuntimeCallbacks kDetailOnly = {nullptr, nullptr, nullptr, nullptr, [] { return g_detail.c_str(); },
                                             [](const char* t) { g_detail = t ? t : ""; }};

}  // namespace logdetail
