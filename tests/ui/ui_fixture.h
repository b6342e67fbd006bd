// A headless console with a fixed clock, the colour roles of a session and
// helpers to call the system's functions by name.
#pragma once

#include <string>
#include <vector>

#include "console/console_fixture.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/settings.h"

// Replaces a function by name for the life of this object; the function
// registered before (if any) comes back afterwards.
class ScopedFunction {
 public:
  ScopedFunction(const char* name, xb::NativeFunction fn) : name_(name) {
    const xb::FunctionEntry* e = xb::FindFunction(name);
    if (e) {
      saved_ = e->fn;
      system_ = e->system;
    }
    xb::RegisterFunction(name, std::move(fn), true);
  }
  ~ScopedFunction() {
    // A name that was not registered before answers NIL from here on.
    xb::RegisterFunction(name_, saved_ ? saved_ : xb::NativeFunction([](xb::Args&) { return xb::Value(); }), system_);
  }

 private:
  const char* name_;
  xb::NativeFunction saved_;
  bool system_ = true;
};

class UiTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    // Fresh values for the variables the toolkit reads; each test may change them.
    SetPublic("C_K", xb::Value("W+/B,N/W"));
    SetPublic("C_S", xb::Value("W/N"));
    SetPublic("C_I", xb::Value("N/W"));
    SetPublic("C_I1", xb::Value("GR+/R"));
    SetPublic("C_R", xb::Value("W/B,W+/R"));
    SetPublic("C_R1", xb::Value("W/B"));
    SetPublic("PRNBELL", xb::Value(1));
    SetPublic("PRNPRZER", xb::Value(0));
  }

  static void SetPublic(const char* name, xb::Value v) { xb::DeclarePublic(name) = std::move(v); }

  // The UTF-8 text of a code page 852 string (for comparing with screen lines).
  static std::string U(const std::string& cp852) { return xb::ToUtf8(cp852); }
  static std::string C(const char* utf8) { return xb::Cp852(utf8); }
  static xb::Value T(const char* utf8) { return xb::Value(xb::Cp852(utf8)); }

  static xb::Value Call(const char* name, std::initializer_list<xb::Value> args = {}) {
    return xb::CallFunction(name, args);
  }
  static xb::Value Arr(std::initializer_list<xb::Value> items) { return xb::Value::FromItems(items); }

  // Screen row text with trailing blanks removed.
  std::string Line(int r) const {
    std::string s = term->Line(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};
