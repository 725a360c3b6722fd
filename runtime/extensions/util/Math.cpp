// util.Math: the mathematical functions on FLOAT values, NULL for a NULL
// argument or outside their domain, and the minimal standard random-number
// generator of Park and Miller.
#include <cmath>
#include <cstdint>
#include <ctime>

#include "myField.h"
#include "myLog.h"
#include "myStack.h"
#include "qbxlib.h"
#include "util_table.h"

namespace {

uint32_t g_randState = 1;

// One step of the generator: 16807 x mod 2^31 - 1 by Schrage's method; the
// state 0, a fixed point, steps to 520932930 instead.
uint32_t nextRandom(uint32_t x) {
  if (x == 0) return 520932930u;
  int64_t q = x / 127773u, r = x % 127773u;
  int64_t t = 16807 * r - 2836 * q;
  if (t < 0) t += 2147483647;
  return static_cast<uint32_t>(t);
}

double popFloat() {
  double d;
  qbx_popDouble(&d);  // NULL reads as NaN
  return d;
}

// Pushes x, a NaN as the NULL FLOAT.
int pushFloat(int argc, double x) {
  if (std::isnan(x)) doubleSetNan(&x);
  qbx_pushDouble(x);
  mystack_release(argc - 1);
  return 1;
}

template <class Fn>
int unary(int argc, Fn fn) {
  UTIL_CHECK_ARGC("Math", argc, 1);
  double x = popFloat();
  return pushFloat(argc, std::isnan(x) ? x : fn(x));
}

constexpr double kNull = NAN;

}  // namespace

extern "C" {

int util_Math_sin(int argc) { return unary(argc, [](double x) { return std::sin(x); }); }
int util_Math_cos(int argc) { return unary(argc, [](double x) { return std::cos(x); }); }
int util_Math_tan(int argc) { return unary(argc, [](double x) { return std::tan(x); }); }
int util_Math_atan(int argc) { return unary(argc, [](double x) { return std::atan(x); }); }
int util_Math_exp(int argc) { return unary(argc, [](double x) { return std::exp(x); }); }
int util_Math_asin(int argc) {
  return unary(argc, [](double x) { return std::fabs(x) > 1 ? kNull : std::asin(x); });
}
int util_Math_acos(int argc) {
  return unary(argc, [](double x) { return std::fabs(x) > 1 ? kNull : std::acos(x); });
}
int util_Math_sqrt(int argc) {
  return unary(argc, [](double x) { return x < 0 ? kNull : std::sqrt(x); });
}
int util_Math_log(int argc) {
  return unary(argc, [](double x) { return x <= 0 ? kNull : std::log(x); });
}
int util_Math_toRadians(int argc) {
  return unary(argc, [](double x) { return x * 0.017453292519943295; });
}
int util_Math_toDegrees(int argc) {
  return unary(argc, [](double x) { return x * 57.29577951308232; });
}

int util_Math_pow(int argc) {
  UTIL_CHECK_ARGC("Math", argc, 2);
  double y = popFloat();
  double x = popFloat();
  double r;
  if (std::isnan(x) || std::isnan(y) || (x == 0 && y < 0) || (x < 0 && y != std::trunc(y)))
    r = kNull;
  else
    r = std::pow(x, y);
  return pushFloat(argc, r);
}

int util_Math_atan2(int argc) {
  UTIL_CHECK_ARGC("Math", argc, 2);
  double x = popFloat();
  double y = popFloat();
  return pushFloat(argc, std::atan2(y, x));
}

int util_Math_pi(int argc) {
  UTIL_CHECK_ARGC("Math", argc, 0);
  qbx_pushDouble(3.141592653589793);
  return 1;
}

int util_Math_rand(int argc) {
  UTIL_CHECK_ARGC("Math", argc, 1);
  int max = 0;
  qbx_popInt(&max);  // NULL reads as 0
  int result = 0;
  if (max > 0) {
    g_randState = nextRandom(g_randState);
    result = static_cast<int>(g_randState % static_cast<uint32_t>(max));
  }
  qbx_pushInt(result);
  return 1;
}

int util_Math_srand(int argc) {
  UTIL_CHECK_ARGC("Math", argc, 0);
  g_randState = nextRandom(static_cast<uint32_t>(std::time(nullptr)));
  return 0;
}

}  // extern "C"
