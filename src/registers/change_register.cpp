// The change register's entry points that the register engines and the
// document functions call for every append, update and deletion. Recording
// starts only when the change register has been switched on, which this
// program never does: every call answers at once that nothing was recorded,
// and the snapshot and change lists stay as the caller gave them.
#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

// Whether recording is on: only switching the change register on sets it.
bool Recording() noexcept { return false; }

const xb::FunctionRegistrar kRegistrar(
    {
        {"REJZMIA_START", [](Args&) { return Value(Recording()); }},
        {"REJZMIA_END", [](Args&) { return Value(Recording()); }},
        {"REJZMIA_ZAP", [](Args&) { return Value(Recording()); }},
        // Kept for callers of the old interface; they do nothing.
        {"REJZMIA", [](Args&) { return Value(); }},
        {"REJKAS", [](Args&) { return Value(); }},
    },
    true);

}  // namespace
}  // namespace qor
