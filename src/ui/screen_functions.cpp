// The screen helpers by name, with the argument rules of their callers.
#include <algorithm>

#include "console/screen.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
namespace con = xb::con;

// Non-numbers, including NIL for a left-out argument, give dflt, so no caller reads a number out
// of a text or logical argument.
double NumOr(const Value& v, double dflt) { return v.IsNumber() ? v.AsNumber() : dflt; }

Value SScreenFn(Args& a) {
  // Left-out corners default to the whole window, (0, 0, MaxRow, MaxCol); the array returned holds
  // the four corners and the saved cells, which RSCREEN takes back.
  return SScreen(IntOr(a[0], 0), IntOr(a[1], 0), IntOr(a[2], con::MaxRow()), IntOr(a[3], con::MaxCol()));
}

Value KomentFn(Args& a) {
  // The column is -1 unless a number is passed, and Koment treats a negative row as the last row
  // and a negative column as centring the text.
  return Koment(a[0], a[1], a[2].AsLogical(), IntOr(a[3], -1), a[4].IsNumber() ? IntOr(a[4], -1) : -1);
}

Value UwagaFn(Args& a) {
  // The bell defaults to true when the second argument is not a logical; then Uwaga only shows the
  // text, rings and pauses, and NIL is returned.
  bool bell = a[1].IsLogical() ? a[1].AsLogical() : true;
  if (bell) {
    Uwaga(a[0], true);
    return Value();
  }
  // The third argument carries a preselected letter in and the chosen "T" or "N" out; Store(2,
  // ...) puts the result back into that argument.
  Value answer = a[2];
  std::string r = Uwaga(a[0], false, &answer);
  a.Store(2, answer);
  return Value(r);
}

Value KomUwagaFn(Args& a) {
  // The row may be left out: then the text comes first.
  size_t i = a[0].IsNumber() ? 1 : 0;
  // KOMUWAGA(5, text, wait) gives i = 1, row 5, text a[1] and wait a[2]; KOMUWAGA(text, wait)
  // gives i = 0 and row -1, which KomUwaga turns into the last row.
  int row = i ? IntOr(a[0], -1) : -1;
  // Without a numeric wait, the PRNPRZER variable is used, or 0 when it is not a number.
  double wait = a[i + 1].IsNumber() ? a[i + 1].AsNumber() : NumberVar("PRNPRZER", 0);
  KomUwaga(row, a[i], wait);
  return Value();
}

// The validation of the active field (GETACTIVE of the READ engine).
Value FileCheckFn(Args& a, bool messages) {
  Value get;
  // Outside a READ, or without GETACTIVE, get stays NIL, obj is null and only the name check runs
  // on an empty name.
  if (xb::FindFunction("GETACTIVE")) get = xb::CallFunction("GETACTIVE", {});
  xb::Object* obj = get.AsObject();
  std::string name;
  size_t width = 0;
  if (obj) {
    xb::ArgList none;
    xb::Args na = none.View();
    // The field's value becomes the name to check, and its length is the width the result is
    // padded back to, so the field keeps its size.
    Value v = obj->Send("VARGET", na);
    name = TextOf(v);
    width = name.size();
  }
  int mode = IntOr(a[2], 0);
  // a[0] is the default extension, a[1] whether a name is required, a[2] the disk mode of
  // CheckFileName.
  int code = CheckFileName(&name, TextOf(a[0]), a[1].AsLogical(), mode, width);
  // The checked name, with any default extension and padding, goes into the field, then the buffer
  // is refreshed and the field redrawn, in that order, so the screen shows the new value.
  if (obj && (code == kFileOk || code >= kFileCannotCreate) && !Trim(name).empty()) {
    xb::ArgList put{Value(name)};
    xb::Args pa = put.View();
    obj->Send("VARPUT", pa);
    xb::ArgList none;
    xb::Args na = none.View();
    obj->Send("UPDATEBUFFER", na);
    obj->Send("DISPLAY", na);
  }
  // NEWVALIDFILE gives back the numeric code with no message; VALIDFILE turns it into true or
  // false and shows the message.
  if (!messages) return Value(code);
  static const std::string kEmpty = xb::Cp852("Nazwa zbioru nie może być pusta");
  static const std::string kWild = xb::Cp852("Nazwa zbioru nie może zawierać znaków \"*\" i \"?\" !!!");
  static const std::string kMissing = xb::Cp852("Brak zbioru ");
  static const std::string kCreate1 = xb::Cp852("Utworzenie zbioru ");
  static const std::string kCreate2 = xb::Cp852(" nie jest możliwe!!!");
  switch (code) {
    // On success the bottom line is cleared through Cmt(NIL).
    case kFileOk: Cmt(Value()); return Value(true);
    case kFileEmpty: Koment(Value(kEmpty), Value(), true); break;
    case kFileWildcard: Koment(Value(kWild), Value(), true); break;
    case kFileMissing: Koment(Value(kMissing + Trim(name)), Value(), true); break;
    // The default covers kFileCannotCreate and any other code.
    default: Koment(Value(kCreate1 + Trim(name) + kCreate2), Value(), true); break;
  }
  return Value(false);
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"SSCREEN", SScreenFn},
        {"RSCREEN", [](Args& a) { return Value(RScreen(a[0])); }},
        {"SHADOW", [](Args&) { return Value(); }},
        {"RAMA", [](Args& a) { Rama(a[0], a[1]); return Value(); }},
        {"RAMA1", [](Args& a) { Rama1(a[0]); return Value(); }},
        {"DISPMEMO", [](Args&) { DispMemo(); return Value(); }},
        {"S", [](Args&) { return Value(HeaderText()); }},
        {"SUKS",
         [](Args&) {
           // Row 1: the company with its legal form, and the supplier's contact at the right.
           static const std::string kContact = xb::Cp852("Zirezer  tel. (22) 000 00 00");
           // The left part is padded or cut to 80 minus the contact's length, so the contact ends
           // at column 79; a 30-byte contact leaves 50 cells for the left part.
           std::string left = HeaderText() + xb::Cp852(" Sp. z o.o.");
           size_t room = 80 > kContact.size() ? 80 - kContact.size() : 0;
           left.resize(room, ' ');
           con::WriteAt(1, 0, left + kContact, RoleAttr("C_K", "w/n"));
           return Value();
         }},
        {"KOMENT", KomentFn},
        {"CMT", [](Args& a) { Cmt(a[0]); return Value(); }},
        {"NCENTER", [](Args& a) { return Value(NCenter(TextOf(a[0]))); }},
        {"CZEKAJ", [](Args& a) { Czekaj(a[0], a[1].AsLogical()); return Value(); }},
        {"UWAGA", UwagaFn},
        {"KOMUWAGA", KomUwagaFn},
        {"ODOMETER0", [](Args& a) { Odometer0(a[0]); return Value(); }},
        {"ODOMETER1",
         [](Args& a) {
           // Left-out counts become 0, which DispBar shows as an empty bar at 0%.
           Odometer1(a[0], a[1], NumOr(a[2], 0), NumOr(a[3], 0), a[4]);
           return Value();
         }},
        {"ODOMETER2",
         [](Args& a) {
           Odometer2(a[0], a[1], NumOr(a[2], 0), NumOr(a[3], 0), a[4], NumOr(a[5], 0), NumOr(a[6], 0), a[7]);
           return Value();
         }},
        {"ODOMETERYY",
         [](Args& a) {
           // The row defaults to the last row of the window.
           OdometerYY(IntOr(a[0], con::MaxRow()), NumOr(a[1], 0), NumOr(a[2], 0), a[3]);
           return Value();
         }},
        {"DISPBAR",
         [](Args& a) {
           DispBar(NumOr(a[0], 0), NumOr(a[1], 0), IntOr(a[2], 0));
           return Value();
         }},
        {"WIATRAK", [](Args&) { return Value(Wiatrak()); }},
        {"SMIGLO", [](Args& a) { Smiglo(IntOr(a[0], con::Row()), IntOr(a[1], con::Col())); return Value(); }},
        {"VSCROLLBAR",
         [](Args& a) {
           VScrollBar(IntOr(a[0], 0), IntOr(a[1], 0), IntOr(a[2], 0), NumOr(a[3], 0), NumOr(a[4], 0),
                      NumOr(a[5], 0));
           return Value();
         }},
        {"CURSOR", [](Args& a) { return Value(con::SetCursor(IntOr(a[0], con::CursorShapeNow()))); }},
        {"BELL", [](Args&) { Bell(); return Value(); }},
        {"PRZERWA", [](Args&) { Przerwa(); return Value(); }},
        {"BLAD", [](Args&) { Blad(); return Value(); }},
        {"SAVESETKEY", [](Args& a) { return SaveSetKey(a[0], a[1]); }},
        {"RESTSETKEY", [](Args& a) { RestSetKey(a[0]); return Value(); }},
        {"VALIDFILE", [](Args& a) { return FileCheckFn(a, true); }},
        {"NEWVALIDFILE", [](Args& a) { return FileCheckFn(a, false); }},
        {"CHKGENFNAME", [](Args& a) { return Value(ChkGenFName(a[0], a[1])); }},
    },
    true);

}  // namespace
}  // namespace qor
