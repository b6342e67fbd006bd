// The form register's print: the event dispatcher F_PRINT, the standard
// register printout of the P part (F_FRMSTDPRINT, a report of one column per
// displayed text field) and CALLPRINT, which runs report blocks with the
// printer sent to a temporary file that the text viewer then shows.
#include <algorithm>
#include <cstdio>

#include "console/printdev.h"
#include "registers/form_register.h"
#include "registers/form_register_internal.h"
#include "registers/form_register_ops.h"
#include "registers/line_register_internal.h"
#include "tables/temp_name.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/workarea.h"

namespace qor {

using xb::Args;
using xb::Value;

namespace {

Value Send(const Value& object, std::string_view message, std::initializer_list<Value> args = {}) {
  xb::Object* o = object.AsObject();
  if (!o) return Value();
  xb::ArgList list(args);
  Args v = list.View();
  return o->Send(message, v);
}

// The value a field shows on the current record, formatted with its picture.
std::string ShownText(const Value& field, const Value& f) {
  const Value* block = field.At(kFldDisplay);
  Value v = block && block->IsBlock() ? xb::EvalBlock(*block, {f}) : (field.At(kFldValue) ? *field.At(kFldValue) : Value());
  const Value* pic = field.At(kFldPicture);
  if (pic && pic->IsText()) return xb::CallFunction("TRANSFORM", {v, *pic}).AsText();
  return v.IsText() ? v.AsText() : std::string();
}

// FRM_LENCONV: the column's width, the length of the shown value.
int LenConv(const Value& field, const Value& f) { return static_cast<int>(ShownText(field, f).size()); }

// FRM_VALCONV: the column's cell: {shown value, picture} with a picture,
// else the shown value when it is text, else NIL. The cell is a block: the
// report moves through the records, and each line shows its own record.
Value ValConv(const Value& field, const Value& f) {
  const Value* pic = field.At(kFldPicture);
  Value v = Value(ShownText(field, f));
  Value cell(xb::MakeNativeBlock([field, f](Args&) {
    if (const xb::Array* list = f.AsArray())
      for (const Value& each : list->items) FrmInit(each);
    const Value* block = field.At(kFldDisplay);
    return block && block->IsBlock() ? xb::EvalBlock(*block, {f}) : *field.At(kFldValue);
  }));
  if (pic && pic->IsText()) return Value::FromItems({cell, *pic});
  (void)v;
  const Value* block = field.At(kFldDisplay);
  Value now = block && block->IsBlock() ? xb::EvalBlock(*block, {f}) : *field.At(kFldValue);
  if (!now.IsText()) return Value();
  return Value::FromItems({cell});
}

Value Heading(const Value& field) {
  const Value* label = field.At(kFldLabel);
  if (label && label->IsText() && !Trim(label->AsText()).empty()) return Value(Trim(label->AsText()));
  const Value* name = field.At(kFldName);
  if (name && name->IsText()) return *name;
  return Value("");
}

// FRM_DEFARRAY: {width, heading, value} of each displayed P field whose shown value is non-empty text.
Value DefArray(const Value& f) {
  std::vector<Value> cols;
  if (const xb::Array* list = f.AsArray())
    for (int pos : fr::S().disp[fr::kP]) {
      if (pos < 1 || pos > static_cast<int>(list->items.size())) continue;
      const Value& field = list->items[pos - 1];
      int width = LenConv(field, f);
      if (width <= 0) continue;
      cols.push_back(Value::FromItems({Value(width), Heading(field), ValConv(field, f)}));
    }
  return Value::FromItems(std::move(cols));
}

// FRM_LENHEAD: the report's width, the sum of (width + 1).
int LenHead(const Value& cols) {
  int total = 0;
  if (const xb::Array* a = cols.AsArray())
    for (const Value& c : a->items) total += IntOr(*c.At(1), 0) + 1;
  return total;
}

// PRNLINE: counts the records printed in the third element of the cargo.
Value PrnLine(Args& a) {
  const Value& rep = a[0];
  int count = IntOr(Send(rep, "COUNT"), 0);
  Value cargo = Send(rep, "CARGO");
  if (count == 1) {
    Send(rep, "_CARGO", {Value::FromItems({Value(0), Value(0), Value(0)})});
  } else if (count > 1) {
    if (cargo.IsArray() && cargo.Len() >= 3) *cargo.At(3) = Value(IntOr(*cargo.At(3), 0) + 1);
  } else if (!cargo.IsArray() || cargo.Len() < 3) {
    Send(rep, "_CARGO", {Value::FromItems({Value(0), Value(0), Value(0)})});
  }
  return Value();
}

// The standard printout of the P part: printed, or previewed from a file.
void StdPrint(bool preview) {
  fr::FormState& s = fr::S();
  const int here = xb::WorkAreas::Get().Current();
  fr::SelectArea(s.p_area);
  Value f = s.active == fr::kP ? s.active_list : s.fields[fr::kP];
  Value cols = DefArray(f);
  std::vector<Value> widths, headings, values;
  for (const Value& c : cols.AsArray()->items) {
    widths.push_back(*c.At(1));
    headings.push_back(*c.At(2));
    values.push_back(*c.At(3));
  }
  static const std::string kName = "Wydruk ewidencji ";
  Value rep = xb::CallFunction("SPRINTSUM", {Value(xb::MakeNativeBlock(PrnLine))});
  Send(rep, "_NAME", {Value(kName)});
  Send(rep, "RHEADER", {Value::FromItems({Value::FromItems({Value(kName)}), Value::FromItems({Value(LenHead(cols))})}), Value(1)});
  Send(rep, "ADDPHEADER", {Value::FromItems({Value::FromItems(headings), Value::FromItems(widths)})});
  Send(rep, "ADDLINE", {Value::FromItems({Value::FromItems(values), Value::FromItems(widths)})});
  Value scope = fr::ScopeValue(s.part[fr::kP].scope);
  Value key = scope.IsText() ? scope : Value();
  Value cond = scope.IsText() ? Value() : s.part[fr::kP].scope;
  Value run(xb::MakeNativeBlock([rep, key, cond](Args&) {
    Send(rep, "DBEXECUTE", {key, cond});
    Value cargo = Send(rep, "CARGO");
    return cargo.IsArray() && cargo.Len() >= 3 ? *cargo.At(3) : Value(0);
  }));
  CallPrint(run, preview);
  fr::SelectArea(here);
}

}  // namespace

double CallPrint(const Value& blocks_in, bool to_file) {
  xb::PrivateScope frame;
  xb::DeclarePrivate("UCIECZKA") = Value(false);
  std::vector<Value> blocks;
  if (const xb::Array* a = blocks_in.AsArray()) blocks = a->items;
  else blocks.push_back(blocks_in);
  tables::ClaimedName file;
  Value kept_device;
  if (to_file) {
    // A name no other process holds: the file is created exclusively.
    file = tables::ClaimTempName("", "ps", ".prn");
    if (!file.ok()) {
      xb::CallFunction("MYALERT", {Value(fr::T("Nie można utworzyć tymczasowego;zbioru wydrukowego"))});
      return -1;
    }
    kept_device = xb::CallFunction("PRNCONFGET", {Value(1), Value(file.stored)});
    xb::CallFunction("USTAW_SETPRN", {Value(file.stored), Value(true)});
  }
  double sum = 0;
  struct Restore {
    bool active;
    tables::ClaimedName file;
    Value device;
    ~Restore() {
      if (!active) return;
      xb::con::SetPrinterFile("", true);
      xb::CallIfThere("WINCHNG2PRN", {});
      xb::CallFunction("PRNCONFGET", {Value(1), device});
      std::remove(file.host.c_str());
    }
  } restore{to_file, file, kept_device};
  for (const Value& b : blocks) {
    const Value* quit = xb::FindVar("UCIECZKA");
    if (quit && quit->AsLogical()) break;
    if (b.IsBlock()) sum += xb::EvalBlock(b).AsNumber();
  }
  if (to_file) {
    xb::con::SetPrinterFile("", true);
    if (sum > 0) xb::CallFunction("VIEWFILE", {Value(file.stored)});
  }
  return sum;
}

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"F_PRINT",
         [](Args& a) {
           xb::PrivateScope frame;
           xb::DeclarePrivate("CZYM_DRUK") = Value(xb::MakeNativeBlock([](Args&) {
             StdPrint(false);
             return Value(true);
           }));
           xb::DeclarePrivate("CZYM_PRZEG") = Value(xb::MakeNativeBlock([](Args&) {
             StdPrint(true);
             return Value(true);
           }));
           xb::DeclarePrivate("NT") = Value("");
           bool ok = fr::Event(kEvPrint, nullptr);
           a.Store(0, Value(ok));
           return Value(ok);
         }},
        {"F_FRMSTDPRINT",
         [](Args& a) {
           StdPrint(a[1].AsLogical());
           a.Store(0, Value(true));
           return Value(true);
         }},
        {"CALLPRINT", [](Args& a) { return Value(CallPrint(a[0], a[1].AsLogical())); }},
        {"FRM_DEFARRAY", [](Args& a) { return DefArray(a[0].IsArray() ? a[0] : fr::S().fields[fr::kP]); }},
        {"FRM_LENHEAD", [](Args& a) { return Value(LenHead(a[0])); }},
        {"FRM_LENCONV", [](Args& a) { return Value(LenConv(a[0], a[1])); }},
        {"FRM_VALCONV", [](Args& a) { return ValConv(a[0], a[1]); }},
        {"PRNLINE", PrnLine},
    },
    true);

}  // namespace
}  // namespace qor
