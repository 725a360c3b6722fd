// Conversions and text forms of values (older include name).
// The family's header is myConv.h.
#pragma once

#include "myConv.h"
