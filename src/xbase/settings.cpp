/*
 * Keeps one table of SET() values for the process, indexed by SetId, and copies a few of them into
 * plain fields for cheap reads. SetSetting stores the value, then refreshes those copies, so every
 * change must go through it for the quick readers to agree with GetSetting. SET CENTURY has no
 * slot of its own: it is read from, and written into, the run of y's in the date format.
 */
#include "xbase/settings.h"

#include <array>
#include <utility>

namespace xb {
namespace {

struct Settings {
  // Sized one past _SET_COUNT so that an id indexes the array directly: slot 0 is never used, and
  // ids 1 to 48 fit, the range GetSetting and SetSetting accept.
  std::array<Value, _SET_COUNT + 1> values;
  // Cached copies of what hot paths test.
  bool exact = false, deleted = false, softseek = false, exclusive = true, fixed = false;
  int decimals = 2, epoch = 1900;
  std::string dateformat = "mm/dd/yy";

  Settings() {
    values[_SET_EXACT] = false;
    values[_SET_FIXED] = false;
    values[_SET_DECIMALS] = Value(2);
    values[_SET_DATEFORMAT] = Value("mm/dd/yy");
    values[_SET_EPOCH] = Value(1900);
    values[_SET_PATH] = Value("");
    values[_SET_DEFAULT] = Value("");
    values[_SET_EXCLUSIVE] = true;
    values[_SET_SOFTSEEK] = false;
    values[_SET_UNIQUE] = false;
    values[_SET_DELETED] = false;
    values[_SET_CANCEL] = true;
    values[_SET_DEBUG] = Value(0);
    values[_SET_TYPEAHEAD] = Value(50);
    values[_SET_COLOR] = Value("W/N,N/W,N,N,N/W");
    values[_SET_CURSOR] = Value(1);
    values[_SET_CONSOLE] = true;
    values[_SET_ALTERNATE] = false;
    values[_SET_ALTFILE] = Value("");
    values[_SET_DEVICE] = Value("SCREEN");
    values[_SET_EXTRA] = false;
    values[_SET_EXTRAFILE] = Value("");
    values[_SET_PRINTER] = false;
    values[_SET_PRINTFILE] = Value("");
    values[_SET_MARGIN] = Value(0);
    values[_SET_BELL] = false;
    values[_SET_CONFIRM] = false;
    values[_SET_ESCAPE] = true;
    values[_SET_INSERT] = false;
    values[_SET_EXIT] = false;
    values[_SET_INTENSITY] = true;
    values[_SET_SCOREBOARD] = true;
    values[_SET_DELIMITERS] = false;
    values[_SET_DELIMCHARS] = Value("::");
    values[_SET_WRAP] = false;
    values[_SET_MESSAGE] = Value(0);
    values[_SET_MCENTER] = false;
    values[_SET_SCROLLBREAK] = true;
    values[_SET_EVENTMASK] = Value(128);
    values[_SET_VIDEOMODE] = Value();
    values[_SET_MBLOCKSIZE] = Value(64);
    values[_SET_MFILEEXT] = Value("");
    values[_SET_STRICTREAD] = false;
    values[_SET_OPTIMIZE] = true;
    values[_SET_AUTOPEN] = true;
    values[_SET_AUTORDER] = Value(0);
    values[_SET_AUTOSHARE] = Value(0);
  }

  // Only the eight mirrored ids update a field; any other id lives in values alone.
  void Refresh(int id) {
    const Value& v = values[id];
    switch (id) {
      case _SET_EXACT: exact = v.AsLogical(); break;
      case _SET_DELETED: deleted = v.AsLogical(); break;
      case _SET_SOFTSEEK: softseek = v.AsLogical(); break;
      case _SET_EXCLUSIVE: exclusive = v.AsLogical(); break;
      case _SET_FIXED: fixed = v.AsLogical(); break;
      case _SET_DECIMALS: decimals = static_cast<int>(v.AsNumber()); break;
      case _SET_EPOCH: epoch = static_cast<int>(v.AsNumber()); break;
      case _SET_DATEFORMAT: dateformat = v.AsText(); break;
      default: break;
    }
  }
};

Settings& S() {
  static Settings s;
  return s;
}

}  // namespace

const Value& GetSetting(int id) {
  // An id outside 1.._SET_COUNT gets the shared Nil value instead of an index outside the array.
  if (id < 1 || id > _SET_COUNT) return Nil();
  return S().values[id];
}

Value SetSetting(int id, Value v) {
  if (id < 1 || id > _SET_COUNT) return Value();
  Value prev = S().values[id];
  S().values[id] = std::move(v);
  // Refreshed right after the store, so the quick readers below see the new value at once.
  S().Refresh(id);
  return prev;
}

bool SetExact() { return S().exact; }
bool SetDeleted() { return S().deleted; }
bool SetSoftSeek() { return S().softseek; }
bool SetExclusive() { return S().exclusive; }
int SetDecimals() { return S().decimals; }
bool SetFixed() { return S().fixed; }
int SetEpoch() { return S().epoch; }
const std::string& SetDateFormat() { return S().dateformat; }

namespace {
// The first run of y (either case) in a date format: start and length.
std::pair<size_t, size_t> YearRun(const std::string& f) {
  size_t b = f.find_first_of("yY");
  if (b == std::string::npos) return {std::string::npos, 0};
  size_t e = b;
  while (e < f.size() && (f[e] == 'y' || f[e] == 'Y')) ++e;
  return {b, e - b};
}
}  // namespace

// Four or more y's count as century on. "dd.mm.yyyy" gives a run of 4, "mm/dd/yy" a run of 2, and
// a format with no y reports off.
bool CenturyOn() { return YearRun(S().dateformat).second >= 4; }

bool SetCentury(bool on) {
  bool was = CenturyOn();
  std::string f = S().dateformat;
  auto [at, len] = YearRun(f);
  // Only the first year run is replaced, and only when the state changes. With "mm/dd/yy" and on,
  // the run at 6 of length 2 becomes "yyyy", giving "mm/dd/yyyy". Going through SetSetting keeps
  // the cached dateformat in step.
  if (at != std::string::npos && on != was) {
    f.replace(at, len, on ? "yyyy" : "yy");
    SetSetting(_SET_DATEFORMAT, Value(f));
  }
  return was;
}

}  // namespace xb
