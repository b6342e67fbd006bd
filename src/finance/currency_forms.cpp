// The currency dialogs: the missing-rate form (ADDKURS) with the key bindings
// it sets aside (CLEAR_SET, PUT_SET_FROM), the rate entry form that converts a
// rate given per unit (READKURS, RECALC), and the print currency's label.
#include <memory>
#include <vector>

#include "console/get.h"
#include "console/input.h"
#include "console/output.h"
#include "console/screen.h"
#include "finance/areas_guard.h"
#include "finance/currency.h"
#include "tables/locking.h"
#include "ui/bget.h"
#include "ui/ctl_button.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/numfmt.h"

namespace qor {
namespace {

using xb::Value;

constexpr int kRateDecimals = 8;
constexpr const char* kRatePicture = "999999.9999";
constexpr const char* kUnitPicture = "99999";
constexpr int kPrintCurrencyRow = 3;  // the row below the command bar

std::string T(const char* utf8) { return xb::Cp852(utf8); }

// The keys a form of this family must own while it runs: arrows, Home, End,
// Tab, PgUp, F1 and the function keys with their Shift, Ctrl and Alt forms.
std::vector<int> FormKeys() {
  std::vector<int> codes = {1, 3, 5, 6, 9, 18, 24, 28};
  for (int k = -1; k >= -39; --k) codes.push_back(k);
  return codes;
}

// CLEAR_SET: the bindings of FormKeys() as {code, block, condition} rows, unbound.
Value ClearSet() {
  std::vector<Value> rows;
  for (int code : FormKeys()) {
    xb::con::SavedKeys saved = xb::con::SaveKeys(code, code);
    Value block, condition;
    if (!saved.keys.empty()) {
      block = saved.keys.front().block;
      condition = saved.keys.front().condition;
    }
    rows.push_back(Value::FromItems({Value(code), block, condition}));
    xb::con::ClearKeys(code, code);
  }
  return Value::FromItems(std::move(rows));
}

// PUT_SET_FROM: binds the saved rows again, each code exactly as it was.
void PutSetFrom(const Value& saved) {
  const xb::Array* rows = saved.AsArray();
  if (!rows) return;
  for (const Value& row : rows->items) {
    const Value* code = row.At(1);
    if (!code || !code->IsNumber()) continue;
    const Value* block = row.At(2);
    const Value* condition = row.At(3);
    xb::con::SetKey(static_cast<int>(code->AsNumber()), block ? *block : Value(), condition ? *condition : Value());
  }
}

// A variable for a form field, shared by its block and the code that reads it.
using Var = std::shared_ptr<Value>;

Value VarBlock(const Var& var) {
  return Value(xb::MakeNativeBlock([var](xb::Args& a) {
    if (a.Count() > 0) *var = a[0];
    return *var;
  }));
}

// A VALID block of (field, lValidAll) that answers ok() and, when it is
// false, shows the refusal.
Value ValidBlock(std::function<bool()> ok, std::string refusal) {
  return Value(xb::MakeNativeBlock([ok = std::move(ok), refusal = std::move(refusal)](xb::Args&) {
    if (ok()) return Value(true);
    xb::CallFunction("MYALERT", {Value(refusal)});
    return Value(false);
  }));
}

Value AlertGet(const Var& var, const char* name, const char* picture, const Value& valid, const std::string& prompt,
               int row) {
  return xb::CallFunction("ALERTGET", {VarBlock(var), Value(name), Value(picture), Value(), valid, Value(prompt),
                                       Value(), Value(), Value(), Value(row), Value(0)});
}

bool UnitAllowed(double unit) {
  return unit == 1 || unit == 10 || unit == 100 || unit == 1000 || unit == 10000;
}

const std::string& UnitRefusal() {
  static const std::string t =
      T("Wprowadzono złą jednostkę! Jednostka może mieć wartość 1,10,100,1000,10000.");
  return t;
}

// SPRAWDZJ: the unit check of the missing-rate form.
bool CheckUnit(double unit) {
  if (UnitAllowed(unit)) return true;
  xb::CallFunction("MYALERT", {Value(UnitRefusal())});
  return false;
}

// Puts the saved key bindings back on every way out.
class KeysSetAside {
 public:
  KeysSetAside() : saved_(ClearSet()) {}
  ~KeysSetAside() { PutSetFrom(saved_); }

 private:
  Value saved_;
};

}  // namespace

bool AskMissingRate(const std::string& code, xb::DayNumber day) {
  xb::WorkArea* wkr = fin::AreaOf(kRateAlias);
  if (!wkr) return false;
  KeysSetAside keys;

  Var date = std::make_shared<Value>(Value::Date(day));
  Var buy = std::make_shared<Value>(Value(0.0, 0, 4));
  Var sell = std::make_shared<Value>(Value(0.0, 0, 4));
  Var avg = std::make_shared<Value>(Value(0.0, 0, 4));
  Var unit = std::make_shared<Value>(Value(1));

  std::string text = T("UWAGA - brak kursu waluty: ") + fin::AllTrim(code) + T(";na dzień: ") +
                     xb::DateToText(day) + T(";;Podaj kursy tej waluty;w stosunku do nowego złotego!");
  // The proposal: the row just before where the date's rate would stand, when
  // it is of the same currency (its nearest later rate).
  SeekRate(*wkr, code, day);
  int order = wkr->ControllingOrder();
  if (wkr->OrderCount() >= 1) wkr->SetControllingOrder(1);
  wkr->Skip(-1);
  const std::string key = CurrencyKey(code);
  if (!wkr->Bof() && !wkr->Eof() && fin::TextField(*wkr, "WALUTA") == key) {
    *buy = fin::Field(*wkr, "KURS_ZAKUP");
    *sell = fin::Field(*wkr, "KURS_SPRZE");
    *avg = fin::Field(*wkr, "KURS_SRED");
    *unit = fin::Field(*wkr, "JEDNOSTKA");
    text += T(";(podpowiedz kursów z dnia: ") + xb::DateToText(fin::DateField(*wkr, "DATA")) + ")";
  }
  wkr->SetControllingOrder(order);

  const std::string bad = T("Wprowadzono błędne/niepełne dane!");
  auto positive = [](const Var& v) { return [v] { return v->IsNumber() && v->AsNumber() > 0; }; };
  for (;;) {
    Value fields = Value::FromItems({
        AlertGet(date, "dKurs", "@D",
                 ValidBlock([date, day] { return date->AsDate() != 0 && date->AsDate() <= day; }, bad),
                 T("kursy na dzień: "), 0),
        AlertGet(buy, "nZakup", kRatePicture, ValidBlock(positive(buy), bad), T("   kurs zakupu: "), 1),
        AlertGet(sell, "nSprzed", kRatePicture, ValidBlock(positive(sell), bad), T("kurs sprzedaży: "), 2),
        AlertGet(avg, "nSredni", kRatePicture, ValidBlock(positive(avg), bad), T("   kurs średni: "), 3),
        AlertGet(unit, "nJedn", kUnitPicture,
                 Value(xb::MakeNativeBlock([unit](xb::Args&) { return Value(CheckUnit(unit->AsNumber())); })),
                 T("     jednostka: "), 4),
    });
    bool accepted = xb::CallFunction("MYALERT", {Value(text), fields}).AsNumber() == 1;
    if (accepted) {
      fin::SelectedAreaKeeper keep;
      xb::WorkAreas::Get().Select(wkr->Number());
      if (AddRecAll(/*ask=*/true, /*keep_others=*/false)) {
        fin::Put(*wkr, "WALUTA", Value(key));
        fin::Put(*wkr, "DATA", *date);
        fin::Put(*wkr, "KURS_ZAKUP", *buy);
        fin::Put(*wkr, "KURS_SPRZE", *sell);
        fin::Put(*wkr, "KURS_SRED", *avg);
        fin::Put(*wkr, "JEDNOSTKA", *unit);
        wkr->Commit();
        wkr->Unlock();
        return true;
      }
    }
    int again = static_cast<int>(
        xb::CallFunction("MYALERT", {Value(T("UWAGA - brak kursu spowoduje;przeliczenie na nowe złote;"
                                             "może spowodować to niepoprawność obliczeń!;;"
                                             "Zaleca się powtórzenie dopisywania!")),
                                     Value::FromItems({Value(T("Powtórz")), Value(T("Zaniechaj"))})})
            .AsNumber());
    if (again != 1) return false;
  }
}

namespace {

double PerUnit(const Value& rate, const Value& unit) {
  double u = unit.AsNumber();
  return u == 0 ? 0.0 : util::XRound(rate.AsNumber() / u, kRateDecimals);
}

// READKURS(oField, @nValue, [cCode], [dDate])
Value READKURS(xb::Args& a) {
  xb::con::Get* caller = xb::con::AsGet(a[0]);
  Value original = a[1].IsNumber() ? a[1] : caller ? caller->VarGet() : Value(0);
  Var unit = std::make_shared<Value>(Value(1));
  Var rate = std::make_shared<Value>(Value(original.AsNumber(), 0, 4));
  Var computed = std::make_shared<Value>(Value(PerUnit(*rate, *unit), 0, kRateDecimals));

  const std::string prompt = T("Po przeliczeniu: ");
  Value shown = Value(xb::MakeNativeBlock([computed, prompt](xb::Args&) {
    return Value(prompt + xb::TransformValue(*computed, "9999999.99999999"));
  }));
  Value display = ButtonNew(shown, Value(), Value(), 2, 0, kDisplayItem);
  std::weak_ptr<xb::Object> display_ref = display.AsObjectRef();
  auto recalc = [unit, rate, computed, display_ref] {
    *computed = Value(PerUnit(*rate, *unit), 0, kRateDecimals);
    if (auto d = display_ref.lock())
      if (auto* g = dynamic_cast<xb::con::Get*>(d.get())) g->Display();
    return Value(true);
  };
  Value on_leave = Value(xb::MakeNativeBlock([recalc](xb::Args&) { return recalc(); }));
  Value unit_field = AlertGet(unit, "nJedn", kUnitPicture, on_leave, T("      Jednostka: "), 0);
  Value rate_field = AlertGet(rate, "nKurs", "9999999.9999", on_leave, T("           Kurs: "), 1);
  if (a[2].IsText() && a[3].IsDate()) {
    std::string code = a[2].AsText();
    xb::DayNumber day = a[3].AsDate();
    if (xb::con::Get* g = xb::con::AsGet(rate_field))
      SetCargo(*g, kCargoValue, Value(xb::MakeNativeBlock([rate, code, day, recalc](xb::Args&) {
                 double r = 1;
                 if (FetchRate(&r, code, day, RateType::kAverage)) *rate = Value(r, 0, kRateDecimals);
                 recalc();
                 return Value();
               })));
  }
  Value fields = Value::FromItems({unit_field, rate_field, display});
  bool accepted = xb::CallFunction("MYALERT", {Value("Kurs"), fields}).AsNumber() == 1;
  Value result = accepted ? *computed : original;
  if (caller) {
    caller->VarPut(result);
    caller->UpdateBuffer();
  }
  a.Store(1, result);
  return Value(accepted);
}

// RECALC(oDisplay, nUnit, nRate): rate / unit to 8 places, kept in the
// display field's control value and shown.
Value RECALC(xb::Args& a) {
  Value v(PerUnit(a[2], a[1]), 0, kRateDecimals);
  if (xb::con::Get* g = xb::con::AsGet(a[0])) {
    SetCargo(*g, kCargoCtlValue, v);
    g->Display();
  }
  return v;
}

Value DISPWALWYDRUKU(xb::Args&) {
  std::string text = "Waluta: " + PrintCurrency();
  const Value* colour = xb::FindVar("C_S");
  xb::con::Say(kPrintCurrencyRow, xb::con::MaxCol() - static_cast<int>(text.size()) - 2, Value(text), {},
               colour && colour->IsText() ? colour->AsText() : std::string());
  return Value();
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"CLEAR_SET", [](xb::Args&) { return ClearSet(); }},
        {"PUT_SET_FROM",
         [](xb::Args& a) {
           PutSetFrom(a[0]);
           return Value();
         }},
        {"SPRAWDZJ", [](xb::Args& a) { return Value(CheckUnit(a[0].AsNumber())); }},
        {"READKURS", READKURS},
        {"RECALC", RECALC},
        {"DISPWALWYDRUKU", DISPWALWYDRUKU},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
