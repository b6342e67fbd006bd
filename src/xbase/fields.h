// How expressions reach the work areas: the table engine installs a
// FieldResolver at start; the expression compiler asks it for fields of the
// current area (a bare name is a field first, then a variable) and of aliased
// areas (alias->name, (alias)->(expr)). Field access is the hot path of index
// keys and FOR conditions: FieldIndex is asked once per area generation and
// cached by the caller; GetField is asked on every evaluation.
#pragma once

#include <cstdint>
#include <string_view>

#include "xbase/value.h"

namespace xb {

// A number that changes whenever the answer to "which field of the selected
// area has this name" may change: an area selected, a table opened or closed,
// a resolver installed. A bare name caches its answer under it, so a name
// that is a variable costs no call into the resolver while nothing moves.
namespace detail {
inline uint64_t field_layout_epoch = 1;
}
inline uint64_t FieldLayoutEpoch() noexcept { return detail::field_layout_epoch; }
inline void FieldLayoutChanged() noexcept { ++detail::field_layout_epoch; }

class FieldResolver {
 public:
  virtual ~FieldResolver() = default;
  // True when the resolver calls FieldLayoutChanged() on every selection,
  // open and close; others are asked on every evaluation.
  virtual bool KeepsLayoutEpoch() const { return false; }
  // The selected work area (1..255).
  virtual int CurrentArea() = 0;
  // Selects an area; returns the previous one.
  virtual int SelectArea(int area) = 0;
  // The area of an alias (case ignored), or 0 when no area has it. "M" is
  // the memory-variable alias and is handled by the compiler, not here.
  virtual int AreaOfAlias(std::string_view alias) = 0;
  // Changes whenever what is open in an area changes (open, close), so a
  // cached field index can be checked cheaply.
  virtual uint64_t Generation(int area) = 0;
  // Index of a field (0-based) of the table open in area, -1 when none.
  virtual int FieldIndex(int area, std::string_view upper_name) = 0;
  // Reads a field of the current record; raises through the error system on
  // a damaged record or a closed area.
  virtual Value GetField(int area, int index) = 0;
  // Writes a field (with the record locked or the table exclusive, as the
  // engine requires); raises on a type or width error.
  virtual void PutField(int area, int index, const Value& v) = 0;
};

// The installed resolver; a default one with no tables until the engine installs its own.
FieldResolver& Fields();
void InstallFieldResolver(FieldResolver* resolver);  // the lifetime of resolver exceeds the run

}  // namespace xb
