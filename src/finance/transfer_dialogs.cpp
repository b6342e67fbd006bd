// The edit dialog of one transfer order (PPMODIFY) with its title editor
// (TRESCMODIFY), the picker of the user's own bank accounts (RACHUNEK) and
// the customer's name and account filled from the customer table (PODPNAZWA).
#include <memory>
#include <vector>

#include "console/get.h"
#include "finance/areas_guard.h"
#include "finance/bank_text.h"
#include "finance/finance_tables.h"
#include "finance/transfers.h"
#include "ui/bget.h"
#include "ui/ctl_button.h"
#include "ui/dialog.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

// The work-area number of the customer table. PickCustomer opens KL in it and PodpNazwa reads the
// current record from it, so the two must use the same number.
constexpr int kCustomerTable = 33;  // KL: customers
constexpr int kLineWidth = 30;      // a name, bank or account line of the dialog
constexpr int kTitleWidth = 62;     // a title line
// Title arrays are padded to eight elements. TrescModify puts one field per element on rows 0 to
// 7, which leaves row 9 free for its OK and Cancel buttons.
constexpr int kTitleLines = 8;
// A dialog window on a screen of 80 columns has 73 for its form: the title
// lines scroll in 56 so that the stamp box beside them stays whole.
constexpr const char* kTitlePicture = "@S56";
// The stamp box starts at the same column as the width of the scrolled title picture, so it sits
// just to the right of the title lines.
constexpr int kStampColumn = 56;
// Prompts are placed to the left of this column, at col = 7 - prompt length. "Nazwa: " and
// "Konto:>" are both seven characters, so they start at column 0.
constexpr int kLeftColumn = 7;
// This is one column past the left field's end (7 + 30). The right side's only prompt, ">",
// therefore lands at column 37.
constexpr int kRightColumn = 38;
// Help key given only to the bank fields of the user's own side.
constexpr const char* kOwnBankHelp = "PPNASZBANK";

// Converts a UTF-8 literal into the CP852 text the screens use.
std::string T(const char* utf8) { return xb::Cp852(utf8); }

// Gives an empty text when arr is not an array, when element i is missing, or when the element is
// not a text. The first name line is read as element 1.
std::string TextAt(const Value& arr, size_t i) {
  const Value* v = arr.IsArray() ? arr.At(i) : nullptr;
  return v && v->IsText() ? v->AsText() : std::string();
}

Value Block(std::function<Value(Args&)> fn) { return Value(xb::MakeNativeBlock(std::move(fn))); }

// The block of a field that edits element i of an array.
Value ElementBlock(const Value& arr, size_t i) {
  // Any call answers the current element. A call with a non-NIL argument stores that argument
  // first. When index i is outside the array, the block answers NIL and stores nothing.
  return Block([arr, i](Args& a) {
    Value* slot = arr.At(i);
    if (!slot) return Value();
    if (a.Count() > 0 && !a[0].IsNil()) *slot = a[0];
    return *slot;
  });
}

// Every element of the array made a text of the width (missing ones added).
void PadElements(Value& arr, size_t n, size_t width) {
  // A non-array value is replaced by a new array of n elements.
  if (!arr.IsArray()) arr = Value::NewArray(n);
  xb::Array* a = arr.AsArray();
  // The array is only grown, never shrunk. Every element, extra ones included, becomes text, and
  // non-text elements become blanks of the width.
  if (a->items.size() < n) a->items.resize(n);
  for (Value& v : a->items) v = Value(PadR(v.IsText() ? v.AsText() : std::string(), width));
}

Value AlertGet(const Value& block, const std::string& picture, const Value& valid, const std::string& prompt,
               const std::string& help, int row, int col) {
  // Arguments to ALERTGET go by position: block, "PRZELEW", picture, valid, prompt, help (NIL when
  // empty), row and column. Every other slot gets NIL.
  return xb::CallFunction("ALERTGET", {block, Value("PRZELEW"), Value(picture), Value(), valid, Value(prompt), Value(),
                                       help.empty() ? Value() : Value(help), Value(), Value(row), Value(col)});
}

// The variable's value shown again in the field.
void Refresh(const Value& field) {
  // Values that are not get fields, such as display-only buttons, are skipped.
  if (xb::con::Get* g = xb::con::AsGet(field)) {
    g->UpdateBuffer();
    g->Display();
  }
}

void RefreshRange(const Value& fields, size_t first, size_t count) {
  // Covers indexes first through first + count - 1; an index with no field is skipped.
  for (size_t i = first; i < first + count; ++i)
    if (const Value* f = fields.At(i)) Refresh(*f);
}

// The dialogs by name, as every screen of the suite calls them.
Value Items(const std::vector<std::string>& texts) {
  std::vector<Value> v(texts.begin(), texts.end());
  return Value::FromItems(std::move(v));
}
int AskButtons(const std::string& text, const std::vector<std::string>& buttons) {
  // Answers the 1-based number of the button chosen, or 0 when MYALERT answers something that is
  // not a number.
  Value r = xb::CallFunction("MYALERT", {Value(text), Items(buttons), Value(), Value(1)});
  return r.IsNumber() ? static_cast<int>(r.AsNumber()) : 0;
}
int AskList(const std::string& text, const std::vector<std::string>& items, const std::string& header) {
  // The header goes in MYALERT's third slot. The answer is the 1-based position in items, or 0.
  Value r = xb::CallFunction("MYALERT", {Value(text), Items(items), Value(header), Value(), Value(1)});
  return r.IsNumber() ? static_cast<int>(r.AsNumber()) : 0;
}

// Text wrapped into n lines of the dialog's width written into arr[first..].
void WrapInto(Value& arr, size_t first, size_t n, const std::string& text) {
  // Slots past the lines Long2Short returns are blanked, so old text never stays behind. For
  // example, with n = 4 and a text that fits in two lines, slots 3 and 4 become 30 blanks.
  std::vector<std::string> lines = Long2Short(text, kLineWidth, static_cast<int>(n));
  for (size_t i = 0; i < n; ++i)
    if (Value* slot = arr.At(first + i)) *slot = Value(PadR(i < lines.size() ? lines[i] : std::string(), kLineWidth));
}

}  // namespace

// RACHUNEK: the user's bank accounts offered for the own side's bank fields.
bool Rachunek(bool is_default, bool own_side, const Value& fields, size_t first_bank) {
  // Only fields of the own side can pick, and a true first argument refuses the pick. Both cases
  // answer false and leave the fields untouched.
  if (!own_side || is_default) return false;
  // Element 1 holds the lines shown, element 2 the account numbers and element 3 the bank names.
  // All three are in the same order, so one chosen index picks from each.
  Value list = ListaRachB();
  std::vector<std::string> shown;
  if (const xb::Array* a = list.At(1)->AsArray())
    for (const Value& v : a->items) shown.push_back(v.AsText());
  if (shown.empty()) return false;
  // The header's first column is as wide as the first bank name, so "Nr rachunku" lines up over
  // the account column of the list.
  const std::string first_bank_name = TextAt(*list.At(3), 1);
  const std::string header = PadR(T("Nazwa banku"), first_bank_name.size()) + " Nr rachunku bankowego";
  int chosen = AskList(T("Wybierz rachunek bankowy: "), shown, header);
  // A cancelled list, answering 0 or less, changes nothing.
  if (chosen <= 0) return false;
  const std::string bank = TextAt(*list.At(3), static_cast<size_t>(chosen));
  const std::string account = TextAt(*list.At(2), static_cast<size_t>(chosen));
  // Writes the text into the field's variable and redraws the field; entries that are not get
  // fields are ignored.
  auto put = [&](size_t i, const std::string& text) {
    if (xb::con::Get* g = xb::con::AsGet(fields.At(i) ? *fields.At(i) : Value())) {
      g->VarPut(Value(PadR(text, kLineWidth)));
      g->UpdateBuffer();
      g->Display();
    }
  };
  std::vector<std::string> b = Long2Short(fin::AllTrim(bank), kLineWidth, 2);
  std::vector<std::string> k = Long2Short(fin::AllTrim(account), kLineWidth, 2);
  // When a text fits on one line, this supplies a blank second line, so a shorter choice clears
  // the old second line.
  b.resize(2);
  k.resize(2);
  put(first_bank, b[0]);
  put(first_bank + 1, b[1]);
  put(first_bank + 2, k[0]);
  put(first_bank + 3, k[1]);
  return true;
}

// PODPNAZWA: one side of the dialog from the current customer record.
std::string PodpNazwa(Value& names, Value& banks, const Value& fields, size_t first_bank, size_t first_name) {
  // Reads the current customer record without moving it. When the area is missing or at end of
  // file, the side stays as it was.
  xb::WorkArea* kl = xb::WorkAreas::Get().Area(kCustomerTable);
  if (!kl || kl->Eof()) return TextAt(names, 1);
  std::string name = fin::AllTrim(fin::TextField(*kl, "NAZWA1")) + " " + fin::AllTrim(fin::TextField(*kl, "NAZWA2")) +
                     " " + fin::AllTrim(fin::TextField(*kl, "NAZWA3"));
  // The name wraps across every element of the array: 4 lines, or 6 when address lines are shown.
  const size_t n = names.Len();
  WrapInto(names, 1, n, fin::AllTrim(name));
  // KONTO is wrapped across all four bank lines, the bank-name lines included.
  WrapInto(banks, 1, 4, fin::AllTrim(fin::TextField(*kl, "KONTO")));
  // An index of 0, which PODPNAZWA passes for a non-number, means there are no fields to redraw.
  if (first_name > 0) RefreshRange(fields, first_name, n);
  if (first_bank > 0) RefreshRange(fields, first_bank, 4);
  return TextAt(names, 1);
}

namespace {

// The customer list "Wykaz kontrahentów"; a choice fills that side.
bool PickCustomer(Value& names, Value& banks, const Value& fields, size_t first_bank, size_t first_name) {
  // The keeper restores the selected area on return. KL is opened shared and left open so that
  // PodpNazwa finds it in area 33.
  fin::SelectedAreaKeeper keep;
  fin::TableUse kl(kCustomerTable, "KL", fin::kSharedMode, /*close_after=*/false);
  if (!kl.ok()) return false;
  xb::WorkArea& a = kl.area();
  std::vector<std::string> lines;
  std::vector<uint32_t> records;
  // Every record is listed. records keeps the record numbers in the same order, so list choice n
  // maps to records[n - 1].
  for (a.GoTop(); !a.Eof(); a.Skip(1)) {
    lines.push_back(fin::TextField(a, "KLIENT") + " " + fin::TextField(a, "NAZWA1") + " " + fin::TextField(a, "NUMER_K"));
    records.push_back(a.RecNo());
  }
  if (lines.empty()) return false;
  // Column widths come from the lengths of the field texts, so the header lines up over the list
  // lines.
  const std::string header = PadR("Symbol", fin::TextField(a, "KLIENT").size() + 1) +
                             PadR(" Nazwa", fin::TextField(a, "NAZWA1").size() + 1) + "  Konto";
  int chosen = AskList(T("Wykaz kontrahentów"), lines, header);
  if (chosen <= 0) return false;
  // The chosen record becomes current, and PodpNazwa then fills the side from it.
  a.GoTo(records[static_cast<size_t>(chosen - 1)]);
  PodpNazwa(names, banks, fields, first_bank, first_name);
  return true;
}

}  // namespace

// TRESCMODIFY: the eight title lines edited; the lines as they were unless accepted.
Value TrescModify(const Value& lines) {
  // Edits go to a deep copy, so the caller's lines are untouched unless the dialog is accepted. On
  // cancel a new deep copy of the original is answered.
  Value work = lines.IsArray() ? lines.DeepCopy() : Value::NewArray();
  PadElements(work, kTitleLines, kTitleWidth);
  std::vector<Value> fields;
  for (int i = 0; i < kTitleLines; ++i)
    fields.push_back(AlertGet(ElementBlock(work, static_cast<size_t>(i + 1)), kTitlePicture, Value(), "", "", i, 0));
  // Four display-only lines at rows 4 to 7, column 56, draw the stamp box beside the title.
  const char* stamp[] = {"   ┌────────────┐", "   │ miejsce na │", "   │ stempel    │", "   └────────────┘"};
  for (int i = 0; i < 4; ++i) {
    std::string text = T(stamp[i]);
    fields.push_back(ButtonNew(Block([text](Args&) { return Value(text); }), Value(), Value(), 4 + i, kStampColumn,
                               kDisplayItem));
  }
  fields.push_back(xb::CallFunction("BUTTONOK", {Value(), Value(), Value(9), Value(15)}));
  fields.push_back(xb::CallFunction("BUTTONCANCEL", {Value(), Value(), Value(9), Value(22)}));
  Value form = Value::FromItems(std::move(fields));
  // An answer of 1 from MYALERT means OK; anything else counts as cancelled.
  bool accepted = xb::CallFunction("MYALERT", {Value(T("Treść przelewu")), form}).AsNumber() == 1;
  // The fields are dropped as soon as the dialog ends.
  form.AsArray()->items.clear();
  return accepted ? work : (lines.IsArray() ? lines.DeepCopy() : Value::NewArray());
}

namespace {

// PPMODIFY's arguments. The arrays are written back to the caller after the dialog.
struct PpArgs {
  Value our_side;
  Value payer_names, payer_banks, payee_names, payee_banks;
  Value amount;
  Value title;
  Value date;
  bool lookup = false, ask = false, address = false, in_words = false;
  std::string picture;
};

bool PpModify(PpArgs& p) {
  Value words = Value::FromItems({Value(""), Value("")});
  // The two word lines are filled from the amount before anything else, even when no dialog
  // follows.
  SprSlownie(words, p.amount.AsNumber());
  const size_t name_lines = p.address ? 6 : 4;
  // The arrays are padded whether or not the dialog is shown, so PPMODIFY always stores full,
  // padded arrays and ArrToPrz receives them.
  PadElements(p.payer_names, name_lines, kLineWidth);
  PadElements(p.payee_names, name_lines, kLineWidth);
  PadElements(p.payer_banks, 4, kLineWidth);
  PadElements(p.payee_banks, 4, kLineWidth);
  PadElements(p.title, kTitleLines, kTitleWidth);
  // Without ask, the answer is false with the arrays only padded. Answering "Nie" or closing the
  // question also answers false.
  if (!p.ask) return false;
  if (AskButtons(T("Czy chcesz zmienić zawartość przelewu?"), {"Tak", "Nie"}) != 1) return false;

  // true means the payer is the own side and false means the payee is. With a non-logical value
  // neither side is own and no pick blocks are set.
  const bool sided = p.our_side.IsLogical();
  const bool payer_own = sided && p.our_side.AsLogical();
  const bool payee_own = sided && !p.our_side.AsLogical();
  Value fields = Value::NewArray();
  // Answers the new length, which is the 1-based index of the field just added. This is how
  // first_name and first_bank are recorded.
  auto add = [&](Value f) {
    fields.AsArray()->items.push_back(std::move(f));
    return fields.Len();
  };
  // Column captions go on row 0, centred over each 30-column side.
  auto caption = [&](const char* utf8, int col) {
    std::string text = PadCenter(T(utf8), kLineWidth);
    add(ButtonNew(Block([text](Args&) { return Value(text); }), Value(), Value(), 0, col, kDisplayItem));
  };
  caption("W ciężar rachunku", kLeftColumn);
  caption("Na dobro rachunku", kRightColumn);

  // One side: name (and address) lines, then bank and account lines.
  struct Side {
    size_t first_name = 0, first_bank = 0;
  } payer, payee;
  auto build_side = [&](Value& names, Value& banks, bool left, bool own, Side* s) {
    int row = 1;
    for (size_t i = 1; i <= name_lines; ++i, ++row) {
      std::string prompt;
      if (left) prompt = i == 1 ? "Nazwa: " : i == 5 ? "Adres: " : "";
      int col = left ? kLeftColumn - static_cast<int>(prompt.size()) : kRightColumn;
      size_t n = add(AlertGet(ElementBlock(names, i), "", Value(), prompt, "", row, col));
      if (i == 1) s->first_name = n;
    }
    for (size_t i = 1; i <= 4; ++i, ++row) {
      std::string prompt;
      if (left && own) prompt = i == 1 ? "Bank: >" : i == 3 ? "Konto:>" : ">";
      else if (left) prompt = i == 1 ? "Bank: " : i == 3 ? "Konto: " : "";
      else if (own) prompt = ">";
      int col = (left ? kLeftColumn : kRightColumn) - static_cast<int>(prompt.size());
      size_t n = add(AlertGet(ElementBlock(banks, i), "", Value(), prompt, own ? kOwnBankHelp : "", row, col));
      if (i == 1) s->first_bank = n;
    }
    return row;
  };
  // Both sides have the same number of rows, so the payee's answer is not needed.
  int row = build_side(p.payer_names, p.payer_banks, true, payer_own, &payer);
  build_side(p.payee_names, p.payee_banks, false, payee_own, &payee);

  // The pick blocks of the bank fields and of the customer's first name line.
  if (sided && p.lookup) {
    // Every bank field of both sides gets the RACHUNEK block. Rachunek refuses for the side that
    // is not own, so only the own side actually picks.
    for (auto [s, own] : {std::pair{&payer, payer_own}, std::pair{&payee, payee_own}}) {
      const size_t first = s->first_bank;
      for (size_t i = 0; i < 4; ++i)
        if (xb::con::Get* g = xb::con::AsGet(*fields.At(first + i)))
          SetCargo(*g, kCargoValue, Block([fields, own, first](Args& a) {
                     return Value(Rachunek(a[1].AsLogical(), own, fields, first));
                   }));
    }
    // The customer side is whichever side is not own.
    Side* customer = payer_own ? &payee : &payer;
    Value names = payer_own ? p.payee_names : p.payer_names;
    Value banks = payer_own ? p.payee_banks : p.payer_banks;
    // The first name line of the customer side opens the customer list, unless the block's second
    // argument is true.
    if (xb::con::Get* g = xb::con::AsGet(*fields.At(customer->first_name))) {
      const size_t fb = customer->first_bank, fn = customer->first_name;
      SetCargo(*g, kCargoValue, Block([names, banks, fields, fb, fn](Args& a) mutable {
                 if (a[1].AsLogical()) return Value(false);
                 return Value(PickCustomer(names, banks, fields, fb, fn));
               }));
    }
  }

  // Leaves a blank row between the sides and the date.
  row += 1;
  // Date and amount live in shared values that the field blocks edit. They are copied back to p
  // after the dialog, whether it was accepted or not.
  auto date = std::make_shared<Value>(p.date);
  auto amount = std::make_shared<Value>(p.amount);
  auto var = [](std::shared_ptr<Value> v) {
    return Block([v](Args& a) {
      if (a.Count() > 0 && !a[0].IsNil()) *v = a[0];
      return *v;
    });
  };
  add(AlertGet(var(date), "@D", Value(), "Data: ", "", row++, 0));
  // Shared so that the word-line indexes, added after refresh_words is built, are visible to it.
  auto word_fields = std::make_shared<std::vector<size_t>>();
  // The amount field's VALID. With lookup it recomputes the words from the edited amount and
  // redraws the word lines. It always answers true, so an amount is never refused.
  Value refresh_words = Block([words, amount, fields, word_fields, lookup = p.lookup](Args&) mutable {
    if (lookup) {
      SprSlownie(words, amount->AsNumber());
      for (size_t i : *word_fields)
        if (const Value* f = fields.At(i)) Refresh(*f);
    }
    return Value(true);
  });
  add(AlertGet(var(amount), p.picture, refresh_words, T("Kwota złotych: "), "", row++, 0));
  if (p.in_words) {
    for (size_t i = 1; i <= 2; ++i) {
      Value line = ButtonNew(Block([words, i](Args&) { return Value(PadR(TextAt(words, i), 50)); }), Value(), Value(),
                             row++, 0, kDisplayItem);
      // The second word line's prompt is nine blanks, the length of "Słownie: ", so both lines of
      // text align.
      if (xb::con::Get* g = xb::con::AsGet(line)) SetCargo(*g, kCargoPrompt, Value(i == 1 ? T("Słownie: ") : std::string(9, ' ')));
      word_fields->push_back(add(line));
    }
  }
  row += 1;
  // (2 + 30 + 2 + 30 + 1 - 28) / 2 - 3 = 15 in integer arithmetic. This puts the title button at
  // column 15, OK at 33 and Cancel at 39.
  const int col = std::max(0, (2 + kLineWidth + 2 + kLineWidth + 1 - 28) / 2 - 3);
  Value title = p.title;
  // The edited lines replace the title array's items in place. A cancelled edit comes back as the
  // old lines, so the title is then unchanged.
  add(ButtonNew(Value(T("Treść przelewu")), Block([title](Args&) mutable {
                  Value edited = TrescModify(title);
                  if (xb::Array* t = title.AsArray())
                    if (const xb::Array* e = edited.AsArray()) t->items = e->items;
                  return Value(true);
                }),
                Value(""), row, col, kPushButton));
  add(xb::CallFunction("BUTTONOK", {Value(), Value(), Value(row), Value(col + 18)}));
  add(xb::CallFunction("BUTTONCANCEL", {Value(), Value(), Value(row), Value(col + 24)}));
  bool accepted = xb::CallFunction("MYALERT", {Value(""), fields}).AsNumber() == 1;
  fields.AsArray()->items.clear();  // the fields' blocks hold the list
  // These copies are made even when the dialog is cancelled.
  p.date = *date;
  p.amount = *amount;
  return accepted;
}

// Arguments 0 to 12. A non-numeric amount becomes 0 and a non-text picture gets a default.
Value PPMODIFY(Args& a) {
  PpArgs p;
  p.our_side = a[0];
  p.payer_names = a[1];
  p.payer_banks = a[2];
  p.payee_names = a[3];
  p.payee_banks = a[4];
  p.amount = a[5].IsNumber() ? a[5] : Value(0.0);
  p.title = a[6];
  p.date = a[7];
  p.lookup = a[8].AsLogical();
  p.ask = a[9].AsLogical();
  p.address = a[10].AsLogical();
  p.in_words = a[11].AsLogical();
  p.picture = a[12].IsText() ? a[12].AsText() : "999,999,999.99";
  bool accepted = PpModify(p);
  // The arrays go back to argument slots 1 to 4 and 6, the amount to 5 and the date to 7.
  // ArrToPrz's record goes to 13 whether or not the dialog was accepted.
  for (size_t i : {1, 2, 3, 4, 6}) a.Store(i, i == 1 ? p.payer_names : i == 2 ? p.payer_banks : i == 3 ? p.payee_names
                                                : i == 4 ? p.payee_banks : p.title);
  a.Store(5, p.amount);
  a.Store(7, p.date);
  a.Store(13, ArrToPrz(p.payer_names, p.payer_banks, p.payee_names, p.payee_banks, p.amount, p.title, p.date));
  return Value(accepted);
}

// A positive number gives an index; anything else gives 0, meaning no fields.
size_t Index(const Value& v) { return v.IsNumber() && v.AsNumber() > 0 ? static_cast<size_t>(v.AsNumber()) : 0; }

const xb::FunctionRegistrar kRegistrar(
    {
        {"PPMODIFY", PPMODIFY},
        {"TRESCMODIFY", [](Args& a) { return TrescModify(a[0]); }},
        {"RACHUNEK",
         [](Args& a) { return Value(Rachunek(a[0].AsLogical(), a[1].AsLogical(), a[2], Index(a[3]))); }},
        {"PODPNAZWA",
         [](Args& a) {
           // Local copies that PodpNazwa can write into.
           Value names = a[0], banks = a[1];
           return Value(PodpNazwa(names, banks, a[2], Index(a[3]), Index(a[4])));
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
