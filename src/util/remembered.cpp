/*
 * Keeps the two stores of remembered values as function-local statics. It registers the TRACE*
 * functions over the numbered store and the TR35* functions over the keyed one. An init registrar
 * clears both stores at program start, and an exit registrar writes the numbered store to
 * kTraceFile. TR35SAVE and TR35_STOP$ return NIL and do nothing, so keyed values last only for the
 * run.
 */
#include "util/remembered.h"

#include "util/arrayfile.h"
#include "util/pairdict.h"
#include "xbase/functions.h"
#include "xbase/runtime.h"

namespace util {
namespace {

xb::Value& Store() {
  static xb::Value store = xb::Value::NewArray(kTraceSlots);
  return store;
}

xb::Value& KeyStore() {
  static xb::Value dict = DictNew();
  return dict;
}

// No program keeps more remembered values than this.
constexpr double kMaxTraceSlot = 100000;

// A slot number from an argument: 0 for NIL (append), SIZE_MAX for no slot.
size_t SlotArg(const xb::Value& v) {
  if (v.IsNil()) return 0;
  // Fractions truncate, so 2.7 is slot 2. Non-numbers and numbers below 1 or above kMaxTraceSlot
  // give SIZE_MAX.
  if (!v.IsNumber() || v.AsNumber() < 1 || v.AsNumber() > kMaxTraceSlot) return SIZE_MAX;
  return static_cast<size_t>(v.AsNumber());
}

}  // namespace

void TraceInit() { Store() = xb::Value::NewArray(kTraceSlots); }

void TraceSet(size_t n, const xb::Value& x) {
  auto& items = Store().AsArray()->items;
  if (n == 0) {
    items.push_back(x);
    return;
  }
  // Writing slot 60 in a store of 49 grows it to 60, with NIL in slots 50 to 59.
  if (n > items.size()) items.resize(n);
  items[n - 1] = x;
}

xb::Value TraceGet(size_t n) {
  const xb::Value* v = Store().At(n);
  return v ? *v : xb::Value();
}

bool TraceRead() {
  xb::Value v;
  bool ok = ReadArray(kTraceFile, &v) && v.IsArray();
  Store() = ok ? v : xb::Value::NewArray();
  // Whatever was read, the store ends with exactly kTraceSlots entries. A shorter array is padded
  // with NIL, entries past 49 are dropped, and a failed read leaves 49 NIL slots.
  Store().AsArray()->items.resize(kTraceSlots);
  return ok;
}

bool TraceSave() { return WriteArray(kTraceFile, Store()); }

const xb::Value& TraceStore() { return Store(); }

namespace {

xb::Value TRACESET(xb::Args& a) {
  size_t n = SlotArg(a[0]);
  // Slot numbers past kMaxTraceSlot are no slot: refused, not allocated.
  if (n != SIZE_MAX) TraceSet(n, a[1]);
  // The value is returned whether or not it was stored.
  return a[1];
}

xb::Value TRACEEXIST(xb::Args& a) {
  size_t n = SlotArg(a[0]);
  // A slot holding NIL counts as absent, as do slot 0 and any refused number.
  return xb::Value(n != 0 && n != SIZE_MAX && !TraceGet(n).IsNil());
}

xb::Value TRACEGET(xb::Args& a) {
  size_t n = SlotArg(a[0]);
  return n == 0 || n == SIZE_MAX ? xb::Value() : TraceGet(n);
}

xb::Value TraceInitFn(xb::Args&) {
  TraceInit();
  return xb::Value();
}

xb::Value TraceSaveFn(xb::Args&) { return xb::Value(TraceSave()); }

xb::Value Tr35Init(xb::Args&) {
  KeyStore() = DictNew();
  return xb::Value();
}

// Every run starts with empty stores and leaves its numbered values in
// LAST_TRC.CFG.
const xb::InitRegistrar kStart("TRACE_START$", [] {
  TraceInit();
  KeyStore() = DictNew();
});
const xb::ExitRegistrar kStop("TRACE_STOP$", [] { TraceSave(); });

const xb::FunctionRegistrar kRegistrar(
    {
        {"TRACESET", TRACESET},
        {"TRACEEXIST", TRACEEXIST},
        {"TRACEGET", TRACEGET},
        {"TRACEINIT", TraceInitFn},
        {"TRACEREAD", [](xb::Args&) { return xb::Value(TraceRead()); }},
        {"TRACESAVE", TraceSaveFn},
        {"TRACE_START$", TraceInitFn},
        {"TRACE_STOP$", TraceSaveFn},
        {"TR35SET", [](xb::Args& a) { return DictPut(KeyStore(), a[0], a[1]); }},
        {"TR35EXIST", [](xb::Args& a) { return xb::Value(!DictScan(KeyStore(), a[0]).IsNil()); }},
        {"TR35GET", [](xb::Args& a) { return DictScan(KeyStore(), a[0]); }},
        {"TR35CLEAR", [](xb::Args& a) { return DictRemove(KeyStore(), a[0]); }},
        {"TR35INIT", Tr35Init},
        {"TR35START$", Tr35Init},
        {"TR35SAVE", [](xb::Args&) { return xb::Value(); }},
        {"TR35_STOP$", [](xb::Args&) { return xb::Value(); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace util
