// The AliasAreaMap: which work area holds each table opened through the
// suite's own catalogue, a PairDict from alias to area number.
#include "util/pairdict.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

Value& Map() {
  static Value map = util::DictNew();
  return map;
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"QORINIT",
         [](Args&) {
           Map() = util::DictNew();
           return Value();
         }},
        {"ALWORKINIT",
         [](Args&) {
           Map() = util::DictNew();
           return Value();
         }},
        {"ALWORKPUT", [](Args& a) { return util::DictPut(Map(), a[0], a[1]); }},
        {"ALWORKREMOVE", [](Args& a) { return util::DictRemove(Map(), a[0]); }},
        {"ALWORKSCAN", [](Args& a) { return util::DictScan(Map(), a[0]); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
