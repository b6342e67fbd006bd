// PairDict: a dictionary kept as an xBase array of {key, value} pairs in
// insertion order, as the suite hands it around and stores it (the ValueText
// of the whole array). Keys compare exactly (texts by length and bytes).
// Values leave and enter the dictionary as deep copies unless said otherwise.
// Elements that are not two-element arrays (a damaged file) never match.
#pragma once

#include <string>

#include "xbase/value.h"

namespace util {

xb::Value DictNew();
// 1-based position of the pair with key, 0 when none (or dict is no array).
size_t DictFind(const xb::Value& dict, const xb::Value& key);
// A copy of the value stored under key; NIL when absent.
xb::Value DictScan(const xb::Value& dict, const xb::Value& key);
// Stores a copy of {key, value}: replaces the pair in place or appends.
// Returns a copy of the replaced pair, NIL for a new key.
xb::Value DictPut(const xb::Value& dict, const xb::Value& key, const xb::Value& value);
// Puts a copy of a ready pair (DICTPUTPAIR); a pair that is not a
// two-element array changes nothing and gives NIL.
xb::Value DictPutPair(const xb::Value& dict, const xb::Value& pair);
// When key exists its pair becomes {new_key, new_value} (not copied) in
// place; returns a copy of the old pair, else NIL and nothing changes.
xb::Value DictChange(const xb::Value& dict, const xb::Value& key, const xb::Value& new_key,
                     const xb::Value& new_value);
// Removes the pair and returns a copy of it; NIL when absent.
xb::Value DictRemove(const xb::Value& dict, const xb::Value& key);

}  // namespace util
