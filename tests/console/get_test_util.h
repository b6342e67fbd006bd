// Helpers of the console's class tests: a variable behind a value block and
// key scripts written as text ("12{Left}{BS}x").
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/get.h"
#include "console/keys.h"
#include "xbase/functions.h"

namespace xb::con::test {

// A value block over a C++ variable: no argument reads it, one assigns it.
inline Value VarBlock(Value* var) {
  return Value(MakeNativeBlock([var](Args& a) {
    if (a.Count() > 0) *var = a[0];
    return *var;
  }));
}

// Key codes of a script: plain characters are their byte, "{Name}" a key.
inline std::vector<int> ParseKeys(std::string_view script) {
  static const std::map<std::string, int, std::less<>> names = {
      {"Home", K_HOME}, {"End", K_END}, {"Left", K_LEFT}, {"Right", K_RIGHT}, {"Up", K_UP},
      {"Down", K_DOWN}, {"PgUp", K_PGUP}, {"PgDn", K_PGDN}, {"^Left", K_CTRL_LEFT},
      {"^Right", K_CTRL_RIGHT}, {"^Home", K_CTRL_HOME}, {"^End", K_CTRL_END},
      {"^PgUp", K_CTRL_PGUP}, {"^PgDn", K_CTRL_PGDN}, {"BS", K_BS}, {"^BS", K_CTRL_BS},
      {"Del", K_DEL}, {"Ins", K_INS}, {"^T", K_CTRL_T}, {"^Y", K_CTRL_Y}, {"^U", K_CTRL_U},
      {"^W", K_CTRL_W}, {"Enter", K_ENTER}, {"Esc", K_ESC}, {"Tab", K_TAB}, {"^Del", K_CTRL_DEL},
      {"F1", K_F1}, {"F2", K_F2},
  };
  std::vector<int> keys;
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '{') {
      size_t e = script.find('}', i);
      if (e == std::string_view::npos) throw std::invalid_argument("unclosed key name");
      auto it = names.find(script.substr(i + 1, e - i - 1));
      if (it == names.end()) throw std::invalid_argument(std::string(script.substr(i, e - i + 1)));
      keys.push_back(it->second);
      i = e;
    } else {
      keys.push_back(static_cast<unsigned char>(script[i]));
    }
  }
  return keys;
}

// The first n characters of a UTF-8 text (a screen row).
inline std::string Utf8Prefix(const std::string& utf8, int n) {
  size_t i = 0;
  for (int k = 0; k < n && i < utf8.size(); ++k) {
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
  }
  return utf8.substr(0, i);
}

// Applies a script to a field with the editing keys every reader shares.
inline void Type(Get& g, std::string_view script, bool insert) {
  for (int k : ParseKeys(script))
    if (!ApplyEditKey(g, k, insert)) throw std::invalid_argument("not an editing key");
}

}  // namespace xb::con::test
