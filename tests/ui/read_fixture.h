// Forms for the READ tests: fields over C++ variables on a headless console,
// key scripts written as text ("ab{Enter}{Up}").
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/get.h"
#include "console/headless.h"
#include "console/input.h"
#include "console/keys.h"
#include "ui/bget.h"
#include "ui/read.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/settings.h"

namespace qor::test {

using xb::Value;

// Builds a getter/setter block over one variable: called with an argument it stores that argument
// into *var, and with or without one it returns the current value. The pointer must stay valid for
// as long as the block is used.
inline Value VarBlock(Value* var) {
  return Value(xb::MakeNativeBlock([var](xb::Args& a) {
    if (a.Count() > 0) *var = a[0];
    return *var;
  }));
}

// A block of (field, lValidAll) that answers fn(field, all).
inline Value FieldBlock(std::function<bool(xb::con::Get&, bool)> fn) {
  // If the first argument is not a field, the block answers false without calling fn. Otherwise
  // the second argument is read as a logical and passed on as the check-every-field flag.
  return Value(xb::MakeNativeBlock([fn](xb::Args& a) {
    xb::con::Get* g = xb::con::AsGet(a[0]);
    return Value(g ? fn(*g, a[1].AsLogical()) : false);
  }));
}

// Key codes of a script: plain characters are their code page 852 byte, "{Name}" a key.
inline std::vector<int> ScriptKeys(std::string_view utf8) {
  using namespace xb::con;
  // The transparent std::less<> lets the lookup below use a string_view slice of the script
  // without building a std::string.
  static const std::map<std::string, int, std::less<>> names = {
      {"Home", K_HOME}, {"End", K_END}, {"Left", K_LEFT}, {"Right", K_RIGHT}, {"Up", K_UP},
      {"Down", K_DOWN}, {"PgUp", K_PGUP}, {"PgDn", K_PGDN}, {"^Home", K_CTRL_HOME},
      {"^End", K_CTRL_END}, {"BS", K_BS}, {"Del", K_DEL}, {"Ins", K_INS}, {"^Y", K_CTRL_Y},
      {"^U", K_CTRL_U}, {"Enter", K_ENTER}, {"Esc", K_ESC}, {"Tab", K_TAB}, {"ShTab", K_SH_TAB},
      {"Space", K_SPACE}, {"AltF1", K_ALT_F1}, {"CtrlF1", K_CTRL_F1}, {"F2", K_F2},
  };
  // The whole script is converted to code page 852 first, so every character outside braces is one
  // byte. For example, "ż{Enter}" gives that letter's byte followed by K_ENTER.
  std::string s = xb::Cp852(utf8);
  std::vector<int> keys;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '{') {
      size_t e = s.find('}', i);
      // A brace with no closing brace, or an unknown name such as "{F9}", throws instead of being
      // typed, so a mistyped script fails loudly.
      if (e == std::string::npos) throw std::invalid_argument("unclosed key name");
      auto it = names.find(std::string_view(s).substr(i + 1, e - i - 1));
      if (it == names.end()) throw std::invalid_argument(s.substr(i, e - i + 1));
      keys.push_back(it->second);
      // Jumping to the closing brace lets the loop's ++i resume just after it.
      i = e;
    } else {
      // The cast keeps bytes above 127 as codes 128 to 255 rather than negative numbers.
      keys.push_back(static_cast<unsigned char>(s[i]));
    }
  }
  return keys;
}

class ReadTest : public ::testing::Test {
 protected:
  // Every test starts with exit at the borders, insert and confirm off and Esc on, on a fixed
  // clock. TearDown restores only the clock.
  void SetUp() override {
    term = &xb::con::UseHeadless();
    xb::SetFixedClock(xb::DayFromDate(2026, 1, 5), 36000.0);
    xb::SetSetting(xb::_SET_EXIT, Value(false));
    xb::SetSetting(xb::_SET_INSERT, Value(false));
    xb::SetSetting(xb::_SET_CONFIRM, Value(false));
    xb::SetSetting(xb::_SET_ESCAPE, Value(true));
    fields = Value::NewArray();
  }
  void TearDown() override { xb::UseSystemClock(); }

  // A plain field at (row, col) over a new variable holding `init`.
  xb::con::Get& Field(int row, int col, Value init, std::string picture = {},
                      std::string prompt = {}, std::string descript = {}) {
    // A deque keeps earlier elements in place on push_back, so the pointers held by earlier
    // fields' blocks stay valid.
    vars.push_back(std::move(init));
    Value* var = &vars.back();
    // Fields are named V1, V2 and so on in the order they are added, which matches the 1-based
    // Var(n) and Text(n).
    xb::con::GetRef g = xb::con::NewGet(row, col, VarBlock(var), "V" + std::to_string(vars.size()),
                                        picture);
    PrepareCargo(*g, Value(), Value(xb::Cp852(prompt)), Value(xb::Cp852(descript)), Value(), Value());
    fields.AsArray()->items.push_back(Value(xb::ObjectRef(g)));
    return *g;
  }
  void Add(const Value& field) { fields.AsArray()->items.push_back(field); }
  Value& Var(int n) { return vars[n - 1]; }
  std::string Text(int n) { return Var(n).AsText(); }

  void Script(std::string_view utf8) {
    for (int k : ScriptKeys(utf8)) term->Key(k);
  }
  bool Read(bool valid_all = false, int row_offset = 0, int col_offset = 0) {
    bool r = ReadModal(fields, row_offset, col_offset, Value(), valid_all);
    // Any scripted key still pending fails the test, so a script must end the READ exactly at its
    // last key.
    EXPECT_EQ(term->Pending(), 0u) << "keys left unread";
    return r;
  }

  xb::con::HeadlessBackend* term = nullptr;
  std::deque<Value> vars;
  Value fields;
};

}  // namespace qor::test
