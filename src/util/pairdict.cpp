/*
 * Implements the PairDict operations declared in its header and registers them, with DICTKEY,
 * DICTVALUE and DICTEVAL, as system functions. Every lookup goes through DictFind, a linear scan
 * that returns a 1-based position. The editing functions turn that position back into an index
 * into the array reached from the dictionary argument, so the caller's dictionary changes in place
 * even though it is passed as const.
 */
#include "util/pairdict.h"

#include "xbase/functions.h"

namespace util {
namespace {

constexpr size_t kPairSize = 2;

const xb::Value* KeyOf(const xb::Value& pair) {
  const xb::Array* p = pair.AsArray();
  // Anything but an exactly two-element array has no key, which is how damaged entries are passed
  // over by every search.
  return p && p->items.size() == kPairSize ? &p->items[0] : nullptr;
}

xb::Value MakePair(xb::Value key, xb::Value value) { return xb::Value::FromItems({std::move(key), std::move(value)}); }

}  // namespace

xb::Value DictNew() { return xb::Value::NewArray(); }

size_t DictFind(const xb::Value& dict, const xb::Value& key) {
  const xb::Array* d = dict.AsArray();
  if (!d) return 0;
  for (size_t i = 0; i < d->items.size(); ++i) {
    const xb::Value* k = KeyOf(d->items[i]);
    // The first pair whose key matches wins, so a duplicate key further on in the array is never
    // found.
    if (k && k->ExactlyEquals(key)) return i + 1;
  }
  return 0;
}

xb::Value DictScan(const xb::Value& dict, const xb::Value& key) {
  size_t pos = DictFind(dict, key);
  return pos ? dict.AsArray()->items[pos - 1].AsArray()->items[1].DeepCopy() : xb::Value();
}

xb::Value DictPut(const xb::Value& dict, const xb::Value& key, const xb::Value& value) {
  xb::Array* d = dict.AsArray();
  if (!d) return xb::Value();
  xb::Value pair = MakePair(key.DeepCopy(), value.DeepCopy());
  size_t pos = DictFind(dict, key);
  if (!pos) {
    d->items.push_back(std::move(pair));
    return xb::Value();
  }
  // Only this slot is swapped for the new pair; the position and order of every other pair stay as
  // they were.
  xb::Value old = std::move(d->items[pos - 1]);
  d->items[pos - 1] = std::move(pair);
  return old.DeepCopy();
}

xb::Value DictPutPair(const xb::Value& dict, const xb::Value& pair) {
  const xb::Value* key = KeyOf(pair);
  if (!key) return xb::Value();
  return DictPut(dict, *key, pair.AsArray()->items[1]);
}

xb::Value DictChange(const xb::Value& dict, const xb::Value& key, const xb::Value& new_key,
                     const xb::Value& new_value) {
  size_t pos = DictFind(dict, key);
  if (!pos) return xb::Value();
  xb::Value& slot = dict.AsArray()->items[pos - 1];
  xb::Value old = slot.DeepCopy();
  // new_key is stored without searching for it elsewhere in the dictionary.
  slot = MakePair(new_key, new_value);
  return old;
}

xb::Value DictRemove(const xb::Value& dict, const xb::Value& key) {
  size_t pos = DictFind(dict, key);
  if (!pos) return xb::Value();
  auto& items = dict.AsArray()->items;
  xb::Value old = items[pos - 1].DeepCopy();
  // Erasing shifts every later pair down one place, so positions taken from an earlier DictFind no
  // longer hold.
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(pos - 1));
  return old;
}

namespace {

// The 1-based element of a pair, or NIL when At finds nothing there.
xb::Value Element(const xb::Value& pair, size_t index1) {
  const xb::Value* v = pair.At(index1);
  return v ? *v : xb::Value();
}

// DICTEVAL(aDict, bBlock): bBlock(value, key) for every pair in order.
xb::Value DICTEVAL(xb::Args& a) {
  xb::ArrayRef keep = a[0].AsArrayRef();
  if (!keep || !a[1].IsBlock()) return a[0];
  // The block may change the dictionary: walk by position, as xBase does.
  for (size_t i = 0; i < keep->items.size(); ++i) {
    xb::Value pair = keep->items[i];
    if (!KeyOf(pair)) continue;
    xb::EvalBlock(a[1], {Element(pair, 2), Element(pair, 1)});
  }
  return a[0];
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"DICTNEW", [](xb::Args&) { return DictNew(); }},
        {"DICTKEY", [](xb::Args& a) { return Element(a[0], 1); }},
        {"DICTVALUE", [](xb::Args& a) { return Element(a[0], 2); }},
        {"DICTFIND", [](xb::Args& a) { return xb::Value(static_cast<double>(DictFind(a[0], a[1])), 0, 0); }},
        {"DICTSCAN", [](xb::Args& a) { return DictScan(a[0], a[1]); }},
        {"DICTPUT", [](xb::Args& a) { return DictPut(a[0], a[1], a[2]); }},
        {"DICTPUTPAIR", [](xb::Args& a) { return DictPutPair(a[0], a[1]); }},
        {"DICTCHANGE", [](xb::Args& a) { return DictChange(a[0], a[1], a[2], a[3]); }},
        {"DICTREMOVE", [](xb::Args& a) { return DictRemove(a[0], a[1]); }},
        {"DICTEVAL", DICTEVAL},
    },
    /*system=*/true);

}  // namespace
}  // namespace util
