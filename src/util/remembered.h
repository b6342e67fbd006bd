// Values remembered for a program run: by number (49 slots at start, saved
// to LAST_TRC.CFG in the working directory at the end) and by key (a pair
// dictionary, not saved).
#pragma once

#include "xbase/value.h"

namespace util {

inline constexpr size_t kTraceSlots = 49;
inline constexpr const char* kTraceFile = "LAST_TRC.CFG";

// TRACEINIT: 49 empty slots.
void TraceInit();
// TRACESET: stores x in slot n (1-based), enlarging the store; n of 0
// appends a new slot. Returns x.
void TraceSet(size_t n, const xb::Value& x);
// TRACEGET: the slot, NIL outside the store.
xb::Value TraceGet(size_t n);
// TRACEREAD / TRACESAVE: LAST_TRC.CFG.
bool TraceRead();
bool TraceSave();
// The store itself (an xBase array).
const xb::Value& TraceStore();

}  // namespace util
