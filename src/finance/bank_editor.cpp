// ABANKEWID: the editor of the bank-standard map, an array browser over its
// pairs with keys to add, remove and change a pair; leaving with Enter saves
// the map to STDBANK.CFG.
#include <string>
#include <vector>

#include "console/keys.h"
#include "finance/bank_standards.h"
#include "finance/bank_text.h"
#include "printing/print_files.h"
#include "util/pairdict.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace qor {
namespace {

using xb::Value;

std::string T(const char* utf8) { return xb::Cp852(utf8); }


std::string TextOf(const Value* v) { return v && v->IsText() ? v->AsText() : std::string(); }

// A browser row {bank number, standard name, directory} of a pair.
Value RowOf(const Value& pair) {
  const Value* bank = pair.At(1);
  const Value* value = pair.At(2);
  Value standard = value && value->IsArray() && value->Len() >= 1 ? *value->At(1) : Value();
  Value dir = value && value->IsArray() && value->Len() >= 2 ? *value->At(2) : Value("");
  return Value::FromItems({bank ? *bank : Value(""), standard, dir});
}

Value Rows() {
  std::vector<Value> rows;
  const Value& map = BankStandardMap();
  for (size_t i = 1; i <= map.Len(); ++i) rows.push_back(RowOf(*map.At(i)));
  return Value::FromItems(std::move(rows));
}

Value VarBlock(Value* var) {
  return Value(xb::MakeNativeBlock([var](xb::Args& a) {
    if (a.Count() > 0) *var = a[0];
    return *var;
  }));
}

// The bank number's check when adding: a bank that has a standard is
// replaced only when the user says so.
bool BankNumberAccepted(const std::string& bank) {
  Value standard = BankScan(bank);
  if (!standard.IsText() || bank == kNoBank) return true;
  std::string text = T("Bank o numerze: ") + bank + T(" ma już przypisany standard;") + T("standard konwersji: ") +
                     standard.AsText() + ".;" + T("Kontynuacja spowoduje zastąpienie dotychczasowego;") +
                     T("standardu nowym.");
  Value answer = xb::CallFunction(
      "MYALERT", {Value(text), Value::FromItems({Value(T("Zastąpienie")), Value(T("Rezygnacja"))})});
  return answer.IsNumber() && answer.AsNumber() == 1;
}

// The pair dialog; bank is fixed when editing. True when accepted.
bool PairDialog(Value* bank, Value* standard, Value* dir, bool editing) {
  Value choices = xb::CallFunction("DDARNEW", {});
  for (const auto& n : BankStandardNames()) xb::CallFunction("DDARADD", {choices, Value(n), Value(n)});
  Value bank_valid(xb::MakeNativeBlock([bank](xb::Args&) { return Value(BankNumberAccepted(TextOf(bank))); }));
  Value bank_field = xb::CallFunction(
      "ALERTGET", {VarBlock(bank), Value("cBank"), Value(editing ? "@999" : "@999999"),
                   editing ? Value(xb::MakeNativeBlock([](xb::Args&) { return Value(false); })) : Value(),
                   editing ? Value() : bank_valid,
                   Value(T("Numer banku: ")), Value(""), Value(), Value(), Value(0), Value(0)});
  Value fields = Value::FromItems(
      {bank_field, DropDownField(standard, choices, 1, 0, T("   Standard: ")),
       FormField(dir, "@S40", T("Domyślny katalog eksportu: "), 2, 0)});
  // Centred: inside the browser's window a fixed row would fall below the screen.
  Value r = xb::CallFunction("MYALERT", {Value(T("Przypisanie standardu")), fields});
  return r.IsNumber() && r.AsNumber() == 1;
}

Value Pair(const Value& standard, const Value& dir) {
  return Value::FromItems({standard, Value(Trim(TextOf(&dir)))});
}

int Position(const Value& pos) { return pos.IsNumber() ? static_cast<int>(pos.AsNumber()) : 1; }

// The browser's row at the position the key handler was given, or nullptr.
Value* CurrentRow(xb::Args& a) {
  Value* rows = xb::FindVar("ADOK");
  int pos = Position(a[0]);
  if (!rows || pos < 1 || pos > static_cast<int>(rows->Len())) return nullptr;
  return rows->At(pos);
}

// The rows rebuilt from the map after a pair came or went; the browser redraws.
void Reload(xb::Args& a) {
  xb::AssignVar("ADOK", Rows());
  a.Store(1, Value(true));
}

// Ins: a new pair.
void AddPair(xb::Args& a) {
  Value bank(std::string(6, ' '));
  Value standard(BankStandardNames().front());
  Value dir(std::string(64, ' '));
  if (!PairDialog(&bank, &standard, &dir, false)) return;
  BankPut(TextOf(&bank), Pair(standard, dir));
  Reload(a);
}

// Del: the current row's pair, at once.
void RemovePair(xb::Args& a) {
  Value* row = CurrentRow(a);
  if (!row) return;
  BankRemove(TextOf(row->At(1)));
  Reload(a);
}

// Alt+P: the current pair changed; only its row is rebuilt.
void ChangePair(xb::Args& a) {
  Value* row = CurrentRow(a);
  if (!row) return;
  Value bank = *row->At(1);
  Value standard = *row->At(2);
  Value dir(PadR(TextOf(row->At(3)), 64));
  if (!PairDialog(&bank, &standard, &dir, true)) return;
  std::string key = TextOf(&bank);
  BankPut(key, Pair(standard, dir));
  *row = RowOf(Value::FromItems({Value(key), Pair(standard, dir)}));
  a.Store(1, Value(true));
}

Value UserKey(int key, void (*fn)(xb::Args&)) {
  return Value::FromItems({Value(key), Value(xb::MakeNativeBlock([fn](xb::Args& a) {
                             fn(a);
                             return Value();
                           }))});
}

Value Column(const char* heading, const char* expr, const char* picture, bool expression, Value width = Value()) {
  return Value::FromItems({Value(heading), Value(expr), Value(picture), Value(false), Value(expression), width});
}

}  // namespace

void BankEditor() {
  BankInit();
  Value rows = Rows();
  Value columns = Value::FromItems(
      {Column("Bank", "1", "@X", false),
       Column("Standard", "PADL(IIF(VALTYPE(ADOK[CURRENTPOS,2])=='C',ADOK[CURRENTPOS,2],''),19)", "", true),
       Column("Katalog", "3", "@S50", false, Value(50))});
  Value texts = Value::FromItems(
      {Value("Standardy konwersji"), Value(""),
       Value(T("Ins-dopisanie Del-usunięcie Alt+P-zmiana   Enter-wyjście z zapisem"))});
  Value keys = Value::FromItems({UserKey(xb::con::K_INS, AddPair), UserKey(xb::con::K_DEL, RemovePair), UserKey(xb::con::K_ALT_P, ChangePair)});
  xb::ArgList args{Value(), Value(), Value(), Value(), columns, Value::FromItems({Value(""), Value(""), Value(1)}), texts};
  args.AddRef(&rows);
  args.Add(Value());
  args.Add(Value());
  args.Add(keys);
  xb::Args view = args.View();
  Value result = xb::CallFunction("VEXAABROWSE", view);
  // Enter saves; Esc leaves the changes in memory only.
  if (result.IsNumber() && result.AsNumber() > 0 && !BankWrite())
    xb::CallFunction("MYALERT", {Value(T("Nie powiodło się zapisanie aktualnych;ustawień standardów konwersji,"))});
}

namespace {

const xb::FunctionRegistrar kRegistrar({{"ABANKEWID", [](xb::Args&) { BankEditor(); return Value(); }}},
                                       /*system=*/true);

}  // namespace
}  // namespace qor
