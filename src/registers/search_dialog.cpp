// The query-by-example search (SZUKAJ_OG, STD_SZUKAJ, STD_ZAKRES): the
// caller's form of input fields, each with its search definition, turned
// into a seek, a WHILE and a FOR condition and an ad hoc index; then a pick
// of one record, the table ordered by the matches, or a report's range.
//
// Typed values never become program text: every value goes into the
// conditions as a literal of its type, a text as quoted pieces that hold no
// quote of their own, with quotes, "&" and control characters as CHR()
// joined by "+", so that the condition reads back as exactly that value
// whatever was typed (the conditions are compiled again when the index is
// opened, from the text in its header).
#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "console/get.h"
#include "console/input.h"
#include "console/screen.h"
#include "registers/popup_browse.h"
#include "registers/search_dialog.h"
#include "tables/areas.h"
#include "tables/temp_name.h"
#include "ui/bget.h"
#include "ui/ctl_button.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/numfmt.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace qor {

using xb::Args;
using xb::Value;
namespace con = xb::con;

// MYLIKE: "?" stands for one character, "*" for any run; the pattern
// without its trailing blanks must match the start of the trimmed text.
bool MyLike(std::string_view pattern, std::string_view text) {
  std::string p = RTrim(pattern), t = Trim(text);
  size_t pi = 0, ti = 0, star = std::string::npos, mark = 0;
  while (pi < p.size()) {
    if (ti < t.size() && (p[pi] == '?' || p[pi] == t[ti])) {
      ++pi, ++ti;
    } else if (p[pi] == '*') {
      star = pi++;
      mark = ti;
    } else if (star != std::string::npos && mark < t.size()) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  return true;  // the rest of the text may follow
}

// A value as a literal of the expression language that evaluates to
// exactly that value.
std::string Literal(const Value& v) {
  switch (v.TypeLetter()) {
    case 'C':
    case 'M': {
      const std::string& s = v.AsText();
      std::vector<std::string> pieces;
      std::string run;
      auto flush = [&] {
        if (!run.empty()) pieces.push_back("\"" + run + "\"");
        run.clear();
      };
      for (unsigned char c : s) {
        if (c == '"' || c == '\'' || c == '&' || c < 32 || c == 127) {
          flush();
          pieces.push_back("CHR(" + std::to_string(c) + ")");
        } else {
          run += static_cast<char>(c);
        }
      }
      flush();
      if (pieces.empty()) return "\"\"";
      std::string out;
      for (size_t i = 0; i < pieces.size(); ++i) out += (i ? "+" : "") + pieces[i];
      return out;
    }
    case 'N': return Trim(xb::StrNumber(v));
    case 'D': return v.AsDate() ? "STOD(\"" + xb::DateToDtos(v.AsDate()) + "\")" : "STOD(\"\")";
    case 'L': return v.AsLogical() ? ".T." : ".F.";
    default: return "NIL";
  }
}

namespace {

const Value* Item(const Value& array, size_t i) {
  const Value* v = array.IsArray() ? array.At(i) : nullptr;
  return v ? v : &xb::Nil();
}

// Replaces the qualifier "alias->" (case ignored, whole alias) by "ttmmpp->".
std::string Requalify(const std::string& text, const std::string& alias) {
  if (alias.empty()) return text;
  const std::string up = xb::Upper(text), from = xb::Upper(alias) + "->";
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t at = up.find(from, i);
    if (at == std::string::npos) break;
    bool whole = at == 0 || !(std::isalnum(static_cast<unsigned char>(up[at - 1])) || up[at - 1] == '_');
    out += text.substr(i, at - i);
    out += whole ? "ttmmpp->" : text.substr(at, from.size());
    i = at + from.size();
  }
  return out + text.substr(i);
}

// --- The ad hoc indexes ----------------------------------------------------

// The "$ft" files of the run: erased at the end of the run, or at the next
// search once no area has them open.
std::set<std::string>& AdHocFiles() {
  static std::set<std::string> files;
  static const bool once = [] {
    std::atexit([] {
      for (const std::string& f : AdHocFiles()) xb::FErase(f);
    });
    return true;
  }();
  (void)once;
  return files;
}

bool OpenSomewhere(const std::string& stored) {
  auto host = xb::MapPath(stored);
  for (int n = 1; n <= xb::WorkAreas::kMaxAreas; ++n)
    if (xb::WorkArea* a = xb::WorkAreas::Get().Area(n))
      for (int i = 1; i <= a->OrderCount(); ++i)
        if (host && xb::MapPath(a->OrderAt(i)->FileName()) == host) return true;
  return false;
}

void EraseClosedAdHoc() {
  auto& files = AdHocFiles();
  for (auto it = files.begin(); it != files.end();) {
    if (!OpenSomewhere(*it)) {
      xb::FErase(*it);
      it = files.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

// CRTTMPIND: a new ad hoc index "$ft" + seconds + ".ntx" in the current
// directory, its name claimed exclusively; "" when it could not be built.
std::string CrtTmpInd(const std::string& key, const std::string& while_text, const std::string& for_text,
                      bool rest) {
  tables::ClaimedName name = tables::ClaimTempName("", "ft", ".ntx");
  if (!name.ok()) return {};
  IndexBuild b;
  b.file = name.stored;
  b.key = key;
  b.while_text = while_text == ".t." ? std::string() : while_text;
  b.for_text = for_text == ".t." ? std::string() : for_text;
  b.rest = rest;
  bool built = false;
  try {
    built = CrtIndex(b);
  } catch (...) {
    xb::FErase(name.stored);
    throw;
  }
  if (!built) {
    xb::FErase(name.stored);
    return {};
  }
  AdHocFiles().insert(name.stored);
  return name.stored;
}

namespace {

int MaxWorkArea() {
  for (int n = xb::WorkAreas::kMaxAreas; n >= 1; --n)
    if (xb::WorkAreas::Get().Area(n)) return n;
  return 0;
}

// --- The search -------------------------------------------------------------

struct Def {
  std::string expr;       // in the conditions
  std::string shown;      // as the result columns show it
  int order = 0;
  bool range = false;
  double weight = 0;
  Value transform, cond_block;
};

struct Entry {
  Def def;
  Value value;            // typed value (dates, numbers, texts, logicals); NIL: no condition
  std::string text;       // its text for the description
  bool upper_end = false; // the upper end of the range above
  bool used = false;
};

Value FieldValue(con::Get& g) {
  Value kind = CargoOf(g, kCargoButton);
  if (kind.IsNumber()) {
    const int k = IntOr(kind, 0);
    if (k == kCheckBox) return Value(CargoOf(g, kCargoCtlValue).AsLogical());
    if (k == kRadioButton) return CargoOf(g, kCargoCtlValue).AsLogical() ? Value(true) : Value();
    return CargoOf(g, kCargoCtlValue);
  }
  return g.VarGet();
}

std::string ValueText(const Value& v) {
  switch (v.TypeLetter()) {
    case 'D': return v.AsDate() ? xb::DateToText(v.AsDate()) : std::string();
    case 'L': return v.AsLogical() ? ".t." : ".f.";
    case 'N': return Trim(xb::StrNumber(v));
    case 'C':
    case 'M': return v.AsText();
    default: return {};
  }
}

bool HasWildcard(const Value& v) {
  return v.IsText() && v.AsText().find_first_of("?*") != std::string::npos;
}

struct Conditions {
  int seek_entry = -1;
  Value seek_value;       // NIL: from the first record
  bool soft = false;
  std::string while_text = ".t.", for_text = ".t.";
};

Conditions Build(std::vector<Entry>& e, const std::string& extra_for) {
  Conditions c;
  // The seek field: the heaviest with an order and a value without wildcards.
  double best = 0;
  for (size_t i = 0; i < e.size(); ++i) {
    if (e[i].def.order == 0 || e[i].value.IsNil() || HasWildcard(e[i].value)) continue;
    if (e[i].upper_end && i > 0 && e[i - 1].def.range) continue;  // the range is sought from its lower end
    if (e[i].def.weight > best) best = e[i].def.weight, c.seek_entry = static_cast<int>(i);
  }
  std::vector<std::string> terms;
  for (size_t i = 0; i < e.size(); ++i) {
    Entry& x = e[i];
    if (x.upper_end) continue;
    const bool range = x.def.range && i + 1 < e.size();
    const Value* upper = range && !e[i + 1].value.IsNil() ? &e[i + 1].value : nullptr;
    if (x.value.IsNil() && !upper) continue;
    const std::string& ex = x.def.expr;
    if (static_cast<int>(i) == c.seek_entry) {
      if (range) {
        c.seek_value = x.value;
        c.soft = true;
        if (upper) c.while_text = ex + " <= " + Literal(*upper);
      } else {
        c.seek_value = x.value;
        c.while_text = ex + " = " + Literal(x.value);
      }
      continue;
    }
    if (x.def.cond_block.IsBlock()) {
      Value t = xb::EvalBlock(x.def.cond_block);
      if (t.IsText() && !Trim(t.AsText()).empty()) terms.push_back(t.AsText());
      continue;
    }
    if (range) {
      std::string t;
      if (!x.value.IsNil()) t = ex + " >= " + Literal(x.value);
      if (upper) t += (t.empty() ? "" : " .and. ") + ex + " <= " + Literal(*upper);
      terms.push_back(t);
    } else if (HasWildcard(x.value)) {
      terms.push_back("MYLIKE(" + Literal(x.value) + ", ALLTRIM(" + ex + "))");
    } else {
      terms.push_back(ex + " = " + Literal(x.value));
    }
  }
  if (!Trim(extra_for).empty()) terms.push_back(extra_for);
  if (!terms.empty()) {
    c.for_text.clear();
    for (size_t i = 0; i < terms.size(); ++i) c.for_text += (i ? " .and. " : "") + std::string("(") + terms[i] + ")";
  }
  return c;
}

// The description of the conditions: prompt and value of each field, lines
// of about 50 characters.
Value Description(const std::vector<Entry>& e, const Value& gets) {
  auto strip = [](std::string s) {
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= 32) ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= 32) --b;
    return s.substr(a, b - a);
  };
  std::vector<Value> lines;
  std::string text;
  for (size_t i = 0; i < e.size(); ++i) {
    if (e[i].value.IsNil() || e[i].text == ".t.") continue;
    con::Get* g = con::AsGet(*Item(gets, i + 1));
    std::string prompt = g ? TextOf(CargoOf(*g, kCargoPrompt)) : std::string();
    if (!prompt.empty() && (prompt[0] == '>')) prompt.erase(0, 1);
    text += strip(prompt) + strip(e[i].text) + " ";
    if (text.size() > 50) {
      lines.push_back(Value(text));
      text.clear();
    }
  }
  if (lines.empty()) return Value(text);
  if (!text.empty()) lines.push_back(Value(text));
  return Value::FromItems(std::move(lines));
}

struct Restore {
  Value exact = xb::GetSetting(xb::_SET_EXACT);
  Value exclusive = xb::GetSetting(xb::_SET_EXCLUSIVE);
  ~Restore() {
    xb::SetSetting(xb::_SET_EXACT, exact);
    xb::SetSetting(xb::_SET_EXCLUSIVE, exclusive);
  }
};

int CountRecords(xb::WorkArea& a, int most) {
  int n = 0;
  for (a.GoTop(); !a.Eof() && n < most; a.Skip(1)) ++n;
  a.GoTop();
  return n;
}

// The result browse's columns: on a copy the table's alias becomes
// "ttmmpp"; the column that shows the chosen order's key (qualified by the
// alias or not) comes first.
Value ResultColumns(const Value& columns, const std::string& key, const std::string& alias, bool copy) {
  std::vector<Value> cols;
  for (size_t i = 1; columns.IsArray() && i <= columns.Len(); ++i) {
    Value c = columns.At(i)->IsArray() ? Value::FromItems(columns.At(i)->AsArray()->items) : *columns.At(i);
    if (copy && c.IsArray() && c.Len() >= 2 && c.At(2)->IsText())
      *c.At(2) = Value(Requalify(c.At(2)->AsText(), alias));
    cols.push_back(c);
  }
  // Expressions compared without their qualifiers and blanks, case ignored.
  auto bare = [&alias](std::string t) {
    t = xb::Upper(Requalify(t, alias));
    for (size_t at; (at = t.find("TTMMPP->")) != std::string::npos;) t.erase(at, 8);
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t;
  };
  const std::string wanted = bare(key);
  for (size_t i = 0; i < cols.size() && !wanted.empty(); ++i) {
    if (!cols[i].IsArray() || bare(TextOf(*Item(cols[i], 2))) != wanted) continue;
    std::rotate(cols.begin(), cols.begin() + static_cast<long>(i), cols.begin() + static_cast<long>(i) + 1);
    break;
  }
  return Value::FromItems(std::move(cols));
}

// The result browse's window {top, left, bottom, right}: unless all four
// are given, as wide as its columns (at most the screen less 2) and as high
// as the table's records (at most the screen less 8) with 4 rows of frame,
// centred below row 4; the given coordinates stand.
std::vector<Value> ResultWindow(const Value& columns, xb::WorkArea& table, std::vector<Value> given) {
  if (std::all_of(given.begin(), given.end(), [](const Value& v) { return v.IsNumber(); })) return given;
  const int screen_w = std::max(con::MaxCol() + 1, 80), screen_h = std::max(con::MaxRow() + 1, 25);
  int width = 0;
  for (size_t i = 1; columns.IsArray() && i <= columns.Len(); ++i) {
    const Value& c = *columns.At(i);
    width += popup::BrowDlugosc(*Item(c, 1), *Item(c, 2), *Item(c, 3)) + 1;
  }
  width = std::clamp(width, 1, screen_w - 2);
  const int rows = static_cast<int>(std::min<uint32_t>(table.LastRec(), static_cast<uint32_t>(screen_h - 8)));
  const int left = (screen_w - width - 2 + 1) / 2, top = 4 + (screen_h - 8 - rows) / 2;
  const int computed[] = {top, left, top + rows + 4, left + width + 1};
  for (size_t i = 0; i < 4; ++i)
    if (!given[i].IsNumber()) given[i] = Value(computed[i]);
  return given;
}

// The hint of a search field that has none: its definition's own list
// (line block and header), else a browse of the table with the result
// column that shows the field's expression in front, else, when hints are
// asked for, a list of the field's own values. A browse over the result
// columns without an order would take its second column, so a field
// without an order is offered its own column alone.
Value DefaultHint(const Value& def, const Def& d, const Value& columns, bool hints, const Value& get,
                  const std::string& prompt) {
  if (Item(def, 5)->IsBlock() && Item(def, 6)->IsText()) {
    Value line = *Item(def, 5), header = *Item(def, 6);
    int order = d.order;
    // The block lives in the field's own cargo: it holds the field weakly, or
    // the two would keep each other alive for good.
    std::weak_ptr<xb::Object> field = get.AsObjectRef();
    return Value(xb::MakeNativeBlock([line, header, order, field](Args&) {
      Value g(field.lock());
      if (g.IsNil()) return Value();
      return xb::CallIfThere("MYDBDEFAULT", {g, Value(), line, header, Value(order)});
    }));
  }
  if (d.shown.empty()) return Value();
  std::vector<Value> shown;
  const std::string wanted = xb::Upper(Trim(d.shown));
  for (size_t c = 1; columns.IsArray() && c <= columns.Len(); ++c) {
    const Value& col = *columns.At(c);
    if (xb::Upper(Trim(TextOf(*Item(col, 2)))) != wanted) continue;
    shown.push_back(col);
    if (d.order > 0)
      for (size_t o = 1; o <= columns.Len(); ++o)
        if (o != c) shown.push_back(*columns.At(o));
    break;
  }
  if (shown.empty()) {
    if (!hints) return Value();
    std::string heading = Trim(prompt);
    shown.push_back(Value::FromItems({Value(heading.empty() ? d.shown : heading), Value(d.shown)}));
  }
  Value cols = Value::FromItems(std::move(shown));
  const int order = d.order;
  std::weak_ptr<xb::Object> field = get.AsObjectRef();
  return Value(xb::MakeNativeBlock([field, cols, order](Args&) {
    Value g(field.lock());
    if (g.IsNil()) return Value();
    return xb::CallFunction("MYVEXABROWSE", {g, Value(), Value(), Value(), Value(), cols, Value(order)});
  }));
}

Value SzukajOg(Args& a) {
  const Value gets = a[0], defs = a[1], choices = a[2], keys = a[3];
  Value columns = a[4];
  const bool hints = a[5].AsLogical();
  const Value mode = a[6];
  const std::string extra_for = TextOf(a[13]);
  const bool own_copy = a[16].AsLogical() && mode.IsNil();
  // The callers' hint, check and seek blocks see the result columns as PODP.
  xb::PrivateScope frame;
  xb::DeclarePrivate("PODP") = columns;
  Restore restore;
  xb::SetSetting(xb::_SET_EXACT, Value(false));
  EraseClosedAdHoc();
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  if (a[11].IsNumber()) wa.Select(IntOr(a[11], wa.Current()));
  else if (a[11].IsText()) wa.Select(wa.AreaOfAlias(a[11].AsText()));
  xb::WorkArea* table = wa.CurrentArea();
  if (!table || !gets.IsArray()) return Value(false);
  const int area_no = wa.Current();
  int reserved = 0;
  if (own_copy) {
    reserved = MaxWorkArea() + 1;
    if (reserved > xb::WorkAreas::kMaxAreas) {
      xb::CallIfThere("MYALERT", {Value(xb::Cp852("Brak wolnych obszarów roboczych.;Przeprowadzenie wyszukiwania niemożliwe."))});
      return Value(false);
    }
    xb::SetSetting(xb::_SET_EXCLUSIVE, Value(false));
  }
  const uint32_t former_record = table->RecNo();
  const int former_order = table->ControllingOrder();

  // The definitions, and the ">" before the prompt of a field with an order.
  std::vector<Def> d(gets.Len());
  for (size_t i = 0; i < d.size(); ++i) {
    const Value& def = *Item(defs, i + 1);
    if (!def.IsArray()) continue;
    d[i].shown = TextOf(*Item(def, 1));
    d[i].expr = Item(def, 7)->IsText() ? Item(def, 7)->AsText() : d[i].shown;
    d[i].order = IntOr(*Item(def, 2), 0);
    d[i].range = Item(def, 3)->AsLogical();
    double w = IntOr(*Item(def, 4), 1);
    d[i].weight = d[i].order == 0 ? 0 : w == 999999 ? 999999 : std::min(w, 1.0);
    d[i].transform = *Item(def, 8);
    d[i].cond_block = *Item(def, 9);
    if (con::Get* g = con::AsGet(*gets.At(i + 1))) {
      std::string p = TextOf(CargoOf(*g, kCargoPrompt));
      if (!p.empty() && (p[0] == '>' || p[0] == ' ')) p.erase(0, 1);
      SetCargo(*g, kCargoPrompt, Value((d[i].order ? ">" : " ") + p));
      if (!CargoOf(*g, kCargoValue).IsBlock() && ButtonTypeOf(*g) == kPlainField) {
        Value hint = DefaultHint(def, d[i], columns, hints, *gets.At(i + 1), p);
        if (hint.IsBlock()) SetCargo(*g, kCargoValue, hint);
      }
    }
  }

  // The order choice.
  Value dd = xb::CallFunction("DDARNEW", {});
  for (size_t i = 1; i <= Item(choices, 1)->Len(); ++i)
    xb::CallFunction("DDARADD", {dd, *Item(*Item(choices, 1), i), *Item(*Item(choices, 2), i)});
  static Value remembered_order;
  Value order_var = a[15].IsNumber() ? *Item(*Item(choices, 2), IntOr(a[15], 1))
                    : remembered_order.IsNil() ? *Item(*Item(choices, 2), 1)
                                               : remembered_order;
  auto order_cell = std::make_shared<Value>(order_var);
  Value bvar(xb::MakeNativeBlock([order_cell](Args& x) {
    if (x.Count() > 0) *order_cell = x[0];
    return *order_cell;
  }));
  int last_row = 0;
  for (size_t i = 1; i <= gets.Len(); ++i)
    if (con::Get* g = con::AsGet(*gets.At(i))) last_row = std::max(last_row, g->row());
  std::vector<Value> form = gets.AsArray()->items;
  if (Item(choices, 1)->Len() > 0) {
    Value ctl = ButtonNew(Value(xb::MakeNativeBlock([dd, bvar](Args&) { return Value(DdarDisplay(dd, bvar)); })),
                          Value(xb::MakeNativeBlock([dd, bvar](Args& x) {
                            if (con::Get* g = con::AsGet(x[0])) DdarEdit(*g, dd, bvar);
                            return Value();
                          })),
                          Value(), last_row + 2, 0, kDropDownList);
    if (con::Get* g = con::AsGet(ctl)) SetCargo(*g, kCargoPrompt, Value(xb::Cp852("Uporządkowanie ")));
    form.push_back(ctl);
  }
  static const std::string kTitleFind = "Podaj parametry wyszukiwania.", kTitleRange = xb::Cp852("Określ zakres wydruku.");
  const bool report = mode.IsLogical() && mode.AsLogical();

  for (;;) {
    table->GoTo(former_record);
    table->SetControllingOrder(former_order);
    const bool accepted =
        IntOr(xb::CallFunction("MYALERT", {Value(report ? kTitleRange : kTitleFind), Value::FromItems(form)}), 0) == 1;
    // The hints browse the table: it goes back as it was.
    table->SetControllingOrder(former_order);
    table->GoTo(former_record);
    if (!accepted) return Value(false);
    remembered_order = *order_cell;
    // The values.
    std::vector<Entry> e(d.size());
    for (size_t i = 0; i < e.size(); ++i) {
      e[i].def = d[i];
      e[i].upper_end = i > 0 && d[i - 1].range;
      con::Get* g = con::AsGet(*gets.At(i + 1));
      if (!g || d[i].expr.empty()) continue;
      Value v = FieldValue(*g);
      std::string typed;  // the value's text as the field holds it, trailing blanks too
      if (v.IsText()) {
        if (d[i].transform.IsArray())
          v = xb::EvalBlock(*Item(d[i].transform, 2), {Value(v.AsText()), *Item(d[i].transform, 1)});
        const std::string t = v.IsText() ? v.AsText() : std::string();
        typed = t;
        v = Value(RTrim(t));
        if (RTrim(t).empty()) v = Value();
      } else if (v.IsDate()) {
        // An empty upper date of a range with a lower date runs to 2099.
        if (!v.AsDate())
          v = e[i].upper_end && !e[i - 1].value.IsNil() ? Value::Date(xb::DayFromDate(2099, 12, 31)) : Value();
      } else if (v.IsNumber()) {
        // A number sets a condition only as an end of a range.
        if (!d[i].range && !e[i].upper_end) v = Value();
      }
      e[i].value = v;
      e[i].text = ValueText(v);
      // A field that is not the start of a range weighs more the more of
      // its text is filled.
      if (!v.IsText()) typed = e[i].text;
      if (!d[i].range && !typed.empty())
        e[i].def.weight *= 1 + static_cast<double>(RTrim(typed).size()) / typed.size();
    }
    if (a[14].IsBlock()) xb::EvalBlock(a[14], {gets});
    Conditions c = Build(e, extra_for);
    // The key: the order chosen in the form, else the seek field's order.
    int chosen = 1;
    for (size_t i = 1; i <= Item(choices, 2)->Len(); ++i)
      if (Item(*Item(choices, 2), i)->TypeLetter() == order_cell->TypeLetter() &&
          ValueText(*Item(*Item(choices, 2), i)) == ValueText(*order_cell))
        chosen = static_cast<int>(i);
    std::string key = TextOf(*Item(keys, chosen));

    xb::WorkArea* search = table;
    std::string alias;
    if (own_copy) {
      Value list = InfoInd();
      wa.Select(reserved);
      const std::string stored = xb::ToStoredPath(table->Path()).value_or(table->Path());
      if (!wa.Use(false, stored, "ttmmpp", true, false)) {
        wa.Select(area_no);
        return Value(false);
      }
      RestInd(list);
      search = wa.CurrentArea();
      search->GoTo(former_record);
      alias = table->Alias();
      key = Requalify(key, alias);
      c.while_text = Requalify(c.while_text, alias);
      c.for_text = Requalify(c.for_text, alias);
    }
    // Whatever way the search is left (an error in a condition or a result
    // column too), the table gets back its indexes and the ad hoc one goes.
    std::string index;
    const Value list = InfoInd();
    auto leave = [&] {
      if (own_copy) {
        wa.Close(reserved);
      } else {
        wa.Select(area_no);
        RestInd(list);
      }
      if (!index.empty()) {
        xb::FErase(index);
        AdHocFiles().erase(index);
      }
      wa.Select(area_no);
      table->SetControllingOrder(former_order);
    };
    try {
      if (key.empty() && search->Controlling()) key = search->Controlling()->KeyText();
      bool any = true;
      if (c.seek_entry >= 0) {
        const Def& sd = e[c.seek_entry].def;
        if (e[c.seek_entry].def.weight < 999999 && sd.order <= search->OrderCount()) search->SetControllingOrder(sd.order);
        Value sought = c.seek_value;
        if (search->Controlling() && sought.IsDate()) {
          Value k = xb::EvalText(search->Controlling()->KeyText());
          if (k.IsText()) sought = Value(xb::DateToDtos(sought.AsDate()));
        }
        any = search->Seek(sought, c.soft) || (c.soft && !search->Eof());
      } else {
        search->GoTop();
      }
      index = any && !report ? CrtTmpInd(key, c.while_text, c.for_text, c.seek_entry >= 0) : std::string();
      if (report && any) {
        // The report's range: the fixed index of the printouts.
        IndexBuild b;
        b.file = "szukrob.ntx";
        b.key = key;
        b.while_text = c.while_text == ".t." ? "" : c.while_text;
        b.for_text = c.for_text == ".t." ? "" : c.for_text;
        b.rest = c.seek_entry >= 0;
        if (!CrtIndex(b)) {
          xb::CallIfThere("MYALERT", {Value(xb::Cp852("Aby wykonać zestawienie konieczne jest zakończenie innego wydruku."))});
          if (own_copy) wa.Close(reserved);
          wa.Select(area_no);
          continue;
        }
        index = b.file;
      }
      int count = 0;
      if (!index.empty()) {
        std::vector<Value> with = list.AsArray()->items;
        with.push_back(Value(index));
        RestInd(Value::FromItems(std::move(with)));
        search->SetControllingOrder(search->OrderCount());
        count = CountRecords(*search, 2);
      }
      if (!mode.IsNil() && count > 0) {
        // Ordered by the matches (the index stays the controlling order), or
        // the report's range.
        a.Store(12, Description(e, gets));
        wa.Select(area_no);
        return Value(true);
      }
      // A pick of one record.
      uint32_t picked = 0;
      if (count == 0) {
        xb::CallIfThere("MYALERT", {Value(xb::Cp852("Brak rekordów spełniających warunki."))});
      } else if (count == 1) {
        picked = search->RecNo();
      } else {
        Value shown = ResultColumns(columns, key, table->Alias(), own_copy);
        std::vector<Value> window = ResultWindow(shown, *search, {a[7], a[8], a[9], a[10]});
        picked = static_cast<uint32_t>(xb::CallFunction("VEXABROWSE", {window[0], window[1], window[2], window[3],
                                                                       shown, Value(),
                                                                       Value(xb::Cp852("Wybierz pozycję"))})
                                           .AsNumber());
      }
      leave();
      if (picked) {
        table->GoTo(picked);
        return Value(true);
      }
      table->GoTo(former_record);
    } catch (...) {
      leave();
      throw;
    }
  }
}

// MYVEXABROWSE(get, top, left, bottom, right, columns, order): a hint list
// through the pop-up browser.
Value MyVexaBrowse(Args& a) {
  con::Get* g = con::AsGet(a[0]);
  xb::WorkArea* t = xb::WorkAreas::Get().CurrentArea();
  if (!g || !t) return Value(false);
  const bool ordered = a[6].IsNumber() && IntOr(a[6], 0) > 0;
  Value seek = Value::FromItems({Value(""), Value(""), Value(1)});
  if (ordered) {
    t->SetControllingOrder(IntOr(a[6], 0));
    // A date starts at its key text (DTOS), as date orders hold it.
    const Value held = g->VarGet();
    const std::string start = held.IsDate() ? (held.AsDate() ? xb::DateToDtos(held.AsDate()) : std::string())
                                            : RTrim(TextOf(held));
    seek = Value::FromItems({Value(""), Value(start), Value(1)});
  } else {
    t->GoTop();
  }
  const double r = xb::CallFunction("VEXABROWSE", {a[1], a[2], a[3], a[4], a[5], seek}).AsNumber();
  if (r <= 0) return Value(false);
  const Value& cols = a[5];
  const Value* col = Item(cols, ordered ? 1 : std::min<size_t>(2, std::max<size_t>(cols.Len(), 1)));
  Value v = xb::EvalText(TextOf(*Item(*col, 2)));
  if (g->VarGet().IsDate() && v.IsText()) {
    // A date key (DTOS) or a date text.
    const std::string t = Trim(v.AsText());
    const bool dtos = t.size() == 8 && t.find_first_not_of("0123456789") == std::string::npos;
    v = Value::Date(dtos ? xb::DtosToDate(t) : xb::TextToDate(t));
  }
  g->VarPut(v);
  g->Display();
  return Value(true);
}

// TWORZDEF(columns, @line, @header): one line of the columns' values and
// their headings padded to the values' widths.
Value TworzDef(Args& a) {
  std::string line, header;
  for (size_t i = 1; i <= a[0].Len(); ++i) {
    const Value& c = *a[0].At(i);
    std::string expr = TextOf(*Item(c, 2));
    if (expr.empty()) continue;
    int width = popup::BrowDlugosc(Value(""), Value(expr), *Item(c, 3));
    line += (line.empty() ? "" : "+\" \"+") + std::string("TRANSFORM(") + expr + ", " +
            Literal(Value(TextOf(*Item(c, 3)))) + ")";
    std::string h = TextOf(*Item(c, 1));
    h.resize(std::max<size_t>(h.size(), width), ' ');
    header += (header.empty() ? "" : " ") + h;
  }
  xb::BlockRef block = xb::CompileBlock(line.empty() ? "\"\"" : line);
  a.Store(1, block ? Value(block) : Value());
  a.Store(2, Value(header));
  return Value();
}

Value Std(Args& a, bool report) {
  // STD_SZUKAJ(gets, defs, orderSpec, columns, hints, top, left, bottom, right, area, extraFor)
  // STD_ZAKRES(gets, defs, orderSpec, columns, hints, top, left, bottom, right, area, @description, extraFor)
  const Value& spec = a[2];
  Value choices = Value::FromItems({*Item(spec, 1), *Item(spec, 2)});
  Value description;
  xb::ArgList args{a[0], a[1], choices, *Item(spec, 3), a[3], a[4], Value(report), a[5], a[6], a[7], a[8], a[9]};
  args.AddRef(&description);
  args.Add(report ? a[11] : a[10]);
  args.Add(Value());
  args.Add(*Item(spec, 4));
  args.Add(Value(false));
  Args view = args.View();
  Value r = SzukajOg(view);
  if (report) a.Store(10, description);
  return r;
}

// The customer hints over KL: lists of KLIENT and MIASTO.
std::string Header(const char* first, const char* second, const char* field) {
  int width = 6;
  if (xb::WorkArea* kl = xb::WorkAreas::Get().Area(xb::WorkAreas::Get().AreaOfAlias("KL"))) {
    int i = kl->FieldIndex(field);
    if (i >= 0) width = std::max(width, kl->Field(i).len);
  }
  std::string h = first;
  h.resize(std::max<size_t>(h.size(), width), ' ');
  return h + " " + second;
}

Value KlHint(Args& a, const char* line, const char* first, const char* second, const char* field, int order,
             bool search) {
  Value block(xb::CompileBlock(line));
  Value value(xb::CompileBlock("KL->KLIENT"));
  std::string header = Header(first, second, field);
  // The list runs over KL, whatever table the form searches; the taken
  // customer stays current in KL.
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const int former = wa.Current();
  if (int kl = wa.AreaOfAlias("KL"); kl > 0) wa.Select(kl);
  Value r = search ? xb::CallIfThere("MYDBSEARCH", {a[0], block, Value(header), Value(order)})
                   : xb::CallIfThere("MYDBDEFAULT", {a[0], value, block, Value(header), Value(order)});
  wa.Select(former);
  return r;
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"SZUKAJ_OG", SzukajOg},
        {"STD_SZUKAJ", [](Args& a) { return Std(a, false); }},
        {"STD_ZAKRES", [](Args& a) { return Std(a, true); }},
        {"MYLIKE", [](Args& a) { return Value(MyLike(TextOf(a[0]), TextOf(a[1]))); }},
        {"CRTTMPIND",
         [](Args& a) {
           std::string w = TextOf(a[1]);
           return Value(CrtTmpInd(TextOf(a[0]), w, TextOf(a[2]), !Trim(w).empty() && w != ".t."));
         }},
        {"MAXWORKAREA", [](Args&) { return Value(MaxWorkArea()); }},
        {"TWORZDEF", TworzDef},
        {"MYVEXABROWSE", MyVexaBrowse},
        {"SZUK_NKL",
         [](Args& a) { return KlHint(a, "KL->KLIENT+\" \"+KL->MIASTO", "Klient", "Miasto", "KLIENT", 1, false); }},
        {"SZUKKLKL",
         [](Args& a) { return KlHint(a, "KL->KLIENT+\" \"+KL->MIASTO", "Klient", "Miasto", "KLIENT", 1, true); }},
        {"SZUKKLMI",
         [](Args& a) { return KlHint(a, "KL->MIASTO+\" \"+KL->KLIENT", "Miasto", "Klient", "MIASTO", 2, true); }},
        {"DEFAULTKL",
         [](Args& a) {
           con::Get* g = con::AsGet(a[0]);
           if (g && a[1].AsLogical()) {
             g->VarPut(xb::EvalText("KL->KLIENT"));
             g->Display();
             return Value(true);
           }
           Value r = KlHint(a, "KL->KLIENT+\" \"+KL->MIASTO", "Klient", "Miasto", "KLIENT", 1, false);
           if (g) g->Display();
           return r;
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
