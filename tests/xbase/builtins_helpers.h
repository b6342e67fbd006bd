// Shared by the builtin function tests: calling by name and catching the
// argument errors a call raises.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/settings.h"
#include "xbase/value.h"

namespace xb::testing {

inline Value Call(std::string_view name, std::initializer_list<Value> args = {}) {
  return CallFunction(name, args);
}

inline std::string Text(std::string_view name, std::initializer_list<Value> args = {}) {
  Value v = CallFunction(name, args);
  EXPECT_TRUE(v.IsText()) << name << " gave type " << v.TypeLetter();
  return v.AsText();
}

inline double Num(std::string_view name, std::initializer_list<Value> args = {}) {
  Value v = CallFunction(name, args);
  EXPECT_TRUE(v.IsNumber()) << name << " gave type " << v.TypeLetter();
  return v.AsNumber();
}

// While alive, errors raised go to a handler that records them and
// substitutes the text "<err>".
class ErrorCatcher {
 public:
  ErrorCatcher() {
    prev_ = SetErrorBlock(Value(MakeNativeBlock([this](Args& a) {
      auto* e = static_cast<ErrorObject*>(a[0].AsObject());
      ++count;
      gen_code = e->genCode;
      sub_code = e->subCode;
      operation = e->operation;
      return Value("<err>");
    })));
  }
  ~ErrorCatcher() { SetErrorBlock(prev_); }
  int count = 0;
  int gen_code = 0;
  int sub_code = 0;
  std::string operation;

 private:
  Value prev_;
};

// Restores a setting when the test ends.
class SettingGuard {
 public:
  SettingGuard(int id, Value v) : id_(id), prev_(SetSetting(id, std::move(v))) {}
  ~SettingGuard() { SetSetting(id_, prev_); }

 private:
  int id_;
  Value prev_;
};

inline Value Date(int y, int m, int d) { return Value::Date(DayFromDate(y, m, d)); }

}  // namespace xb::testing
