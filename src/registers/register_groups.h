// Register groups, hot keys and the return stack.
//
// A register group (RegisterGroup) is a PairDict from key code to
// ActionEntry {action, label, rights level, condition, help}: the registers
// the group runner EWGRDO can open, each reached by its key from inside any
// register of the group. The register being shown may add hot keys of its own
// (HotKeyTable, the same kind of table). The registers opened are kept in a
// return stack of at most eight RegisterImage slots, so that Esc goes back to
// the register below, restored to the record and line it showed.
//
// The tables, the stack and the common label width are one set for the whole
// program. With no group running, the engines' calls into this file (image
// restore and save, key binding) do nothing but run the program's LOCALSET
// and LOCALUNSET hooks. Every function is also registered by its own name.
#pragma once

#include <string>

#include "xbase/value.h"

namespace qor {

// Elements of an ActionEntry.
enum ActionElement : int { kActAction = 1, kActLabel = 2, kActLevel = 3, kActCondition = 4, kActHelp = 5 };
// Elements of a RegisterImage.
enum ImageElement : int {
  kImgKey = 1, kImgOrder = 2, kImgRecord = 3, kImgLine = 4, kImgScope = 5, kImgArea = 6,
  kImgNOrder = 7, kImgNRecord = 8, kImgEpilogArea = 10, kImgPart = 11, kImgSize = 11
};
constexpr int kReturnStackSize = 8;

// EWGRADD / HKEYADD: puts an entry under key; the former pair, or NIL.
xb::Value GroupAdd(bool hot, const xb::Value& key, const xb::Value& action, const xb::Value& label,
                   const xb::Value& level, const xb::Value& condition, const xb::Value& help);
// The tables themselves (EWGRGET, HKEYGET).
const xb::Value& GroupTable();
const xb::Value& HotKeyTable();

// EWGRDO(key, multiWindow).
void EwgrDo(const xb::Value& key, bool multi_window);
// SET_T / UNSET_T.
void SetT();
void UnsetT();
// STARTGREWID: the image of the register on top of the stack put back, or
// the current record placed on a line of the first page (POZYCJA).
void StartGrEwid();
void Pozycja();
// ENDEWID(code, flag): the image of the register on top saved (code 9 only).
bool EndEwid(int code, bool flag);

// The return stack (slots 1..depth; depth 0 when no group runs).
int StackDepth() noexcept;
xb::Value StackSlot(int n);

// FKEYDESC: the name of a key code ("F2", "Shift+F11", "Ctrl+PgDn"), "" for others.
std::string FKeyDesc(const xb::Value& key);

// Calls fn(key, entry, label) for each entry of an action table (GroupTable,
// HotKeyTable) that has a numeric key and a text label, in the table's order.
template <typename F>
void ForEachLabelled(const xb::Value& table, F&& fn) {
  if (const xb::Array* a = table.AsArray())
    for (const xb::Value& pair : a->items) {
      const xb::Value* key = pair.At(1);
      const xb::Value* entry = pair.At(2);
      if (!key || !key->IsNumber() || !entry || !entry->IsArray()) continue;
      const xb::Value* label = entry->At(kActLabel);
      if (!label || !label->IsText()) continue;
      fn(*key, *entry, label->AsText());
    }
}

}  // namespace qor
