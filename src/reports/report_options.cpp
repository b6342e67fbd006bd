// The filter description, the summary switch and the empty summing hook.
#include "reports/report_options.h"

#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

struct OptionsState {
  Value filter_lines;  // NIL, or an array of texts
  bool summary = false;
};

OptionsState& State() {
  static OptionsState* s = new OptionsState;
  return *s;
}

}  // namespace

Value JakiFiltr(const Value& lines) {
  Value before = State().filter_lines;
  if (lines.IsArray()) State().filter_lines = lines.DeepCopy();
  else if (lines.IsLogical()) State().filter_lines = Value();
  return before;
}

const Value& FilterDescription() { return State().filter_lines; }

bool WydLibSum(const Value& on) {
  bool before = State().summary;
  if (on.IsLogical()) State().summary = on.AsLogical();
  return before;
}

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"JAKIFILTR", [](Args& a) { return JakiFiltr(a[0]); }},
        {"WYDLIBSUM", [](Args& a) { return Value(WydLibSum(a[0])); }},
        // The summing hook of screen reports with a summary: empty here; a
        // program that sums defines its own function of this name.
        {"PROGSUMA", [](Args&) { return Value(); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
