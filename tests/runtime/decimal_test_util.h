// Test helpers for DECIMAL values: decimal text to base-100 digits and back.
// Written from the digit layout alone so the tests do not lean on the library's own conversions.
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>

#include "myDecimal.h"

namespace qbxtest {

// "-123.45", "1E32", "9.9E125", "NULL" -> normalised dec_t.
inline dec_t dec(const std::string& text) {
  dec_t d{};
  if (text == "NULL") {
    d.pos = -1;
    return d;
  }
  size_t i = 0;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  std::string digits;
  long pointAt = -1;
  for (; i < text.size() && text[i] != 'E' && text[i] != 'e'; ++i) {
    if (text[i] == '.')
      pointAt = static_cast<long>(digits.size());
    else
      digits += text[i];
  }
  long e10 = pointAt < 0 ? static_cast<long>(digits.size()) : pointAt;  // value = 0.digits * 10^e10
  if (i < text.size()) e10 += std::strtol(text.c_str() + i + 1, nullptr, 10);
  size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    d.exp = -64, d.pos = 1;
    return d;
  }
  e10 -= static_cast<long>(lead);
  digits.erase(0, lead);
  digits.erase(digits.find_last_not_of('0') + 1);
  if (e10 % 2 != 0) {  // an odd decimal exponent puts one digit in the first place
    digits.insert(0, "0");
    ++e10;
  }
  if (digits.size() % 2) digits += '0';
  d.exp = static_cast<int16_t>(e10 / 2);
  d.pos = neg ? 0 : 1;
  d.ndgts = static_cast<int16_t>(digits.size() / 2);
  for (int k = 0; k < d.ndgts && k < 16; ++k) d.dgts[k] = static_cast<unsigned char>((digits[2 * k] - '0') * 10 + digits[2 * k + 1] - '0');
  if (d.ndgts > 16) d.ndgts = 16;
  return d;
}

// Plain decimal text of a value ("NULL", "0", "-0.0123", "1E40" stays
// positional: 1 followed by 40 zeros).
inline std::string decText(const dec_t& d) {
  if (d.pos < 0 || (d.pos == 0 && d.ndgts == 0)) return "NULL";
  if (d.ndgts == 0) return "0";
  std::string digits;
  for (int k = 0; k < d.ndgts; ++k) {
    digits += static_cast<char>('0' + d.dgts[k] / 10);
    digits += static_cast<char>('0' + d.dgts[k] % 10);
  }
  long intDigits = 2L * d.exp;  // digits before the point
  std::string out;
  if (intDigits <= 0) {
    out = "0." + std::string(static_cast<size_t>(-intDigits), '0') + digits;
  } else if (intDigits >= static_cast<long>(digits.size())) {
    out = digits + std::string(static_cast<size_t>(intDigits) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(intDigits)) + "." + digits.substr(static_cast<size_t>(intDigits));
  }
  if (out.find('.') != std::string::npos) {
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
  }
  size_t lead = out.find_first_not_of('0');
  if (lead == std::string::npos)
    out = "0";
  else if (out[lead] == '.')
    out.erase(0, lead - 1);
  else
    out.erase(0, lead);
  return (d.pos == 0 ? "-" : "") + out;
}

// The record as stored: "exp:2 pos:1 [1 23 40]".
inline std::string raw(const dec_t& d) {
  std::string s = "exp:" + std::to_string(d.exp) + " pos:" + std::to_string(d.pos) + " [";
  for (int k = 0; k < d.ndgts && k < 16; ++k) s += (k ? " " : "") + std::to_string(d.dgts[k]);
  return s + "]";
}

}  // namespace qbxtest
