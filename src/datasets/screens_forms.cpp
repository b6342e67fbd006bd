// The pieces the data-set screens share: verification marks, the frame,
// the module lists, the directory checks of the branch and group forms,
// the branch form with its header editor, and the branch's write.
#include <algorithm>

#include "console/get.h"
#include "console/input.h"
#include "console/output.h"
#include "console/screen.h"
#include "datasets/dstables.h"
#include "datasets/screens.h"
#include "datasets/screens_internal.h"
#include "datasets/settypes.h"
#include "datasets/verify.h"
#include "ui/bget.h"
#include "ui/ctl_button.h"
#include "ui/dialog.h"
#include "ui/text_util.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/workarea.h"

namespace qor {
namespace screens {

using ds::Table;
using xb::Value;

namespace {

std::vector<std::vector<double>>& MarkLists() {
  static std::vector<std::vector<double>> m = {{}, {}, {0}, {}};
  return m;
}

// Looks up a memory variable by name and gives its text, or an empty string when the variable is
// missing or holds no text, so the caller then passes an empty colour.
std::string Colour(const char* role) {
  const Value* v = xb::FindVar(role);
  return v && v->IsText() ? v->AsText() : std::string();
}

// The levels of a stored directory that do not exist, deepest first.
std::vector<std::string> MissingLevels(const std::string& dir) {
  // Each level is the prefix up to a backslash. The search starts at index 1 so a leading
  // backslash gives no empty level, and the last pass, at npos, takes the whole path. For
  // "C:\ZQ\A", the levels are "C:" (skipped for its ':'), "C:\ZQ" and "C:\ZQ\A". Each missing
  // level is inserted at the front, so the deepest comes first.
  std::vector<std::string> out;
  for (size_t end = dir.find('\\', 1);; end = dir.find('\\', end + 1)) {
    const std::string level = dir.substr(0, end);
    // Drive-only prefixes and a level left by a trailing backslash are never reported.
    if (!level.empty() && level.back() != ':' && level.back() != '\\' && !util::PathExists(level))
      out.insert(out.begin(), level);
    if (end == std::string::npos) break;
  }
  return out;
}

// Removes the levels MissingLevels gave, each while it is empty.
void RemoveLevels(const std::vector<std::string>& levels) {
  // The deepest-first order of MissingLevels means an inner level is removed before its parent is
  // tried.
  for (const std::string& level : levels) xb::DirRemove(level);
}

void Refuse(const std::string& text) {
  xb::con::Tone(100, 1);
  ds::Say(text);
}

// Null when the value does not hold a console Get. The directory checks then accept without
// checking.
xb::con::Get* GetOf(const Value& v) { return dynamic_cast<xb::con::Get*>(v.AsObject()); }

}  // namespace

// Starts a new check with the third list holding 0 again, so Marked(3, 0) is true right after the
// reset.
void ResetMarks() { MarkLists() = {{}, {}, {0}, {}}; }

// List numbers outside 1-4 are ignored, and a value already in the list is not added a second
// time.
void AddMark(int list, double value) {
  if (list < 1 || list > 4) return;
  auto& l = MarkLists()[list - 1];
  if (std::find(l.begin(), l.end(), value) == l.end()) l.push_back(value);
}

void RemoveMark(int list, double value) {
  if (list < 1 || list > 4) return;
  auto& l = MarkLists()[list - 1];
  // Removes every equal value, so a value that was added more than once is still fully unmarked.
  l.erase(std::remove(l.begin(), l.end(), value), l.end());
}

bool Marked(int list, double value) {
  if (list < 1 || list > 4) return false;
  const auto& l = MarkLists()[list - 1];
  return std::find(l.begin(), l.end(), value) != l.end();
}

void ShowMark(int list, double value) {
  bool m = Marked(list, value);
  xb::con::DevOut(Value(m ? "!" : " "), Colour(m ? "C_1" : "C_S"));
}

// Draws the shared frame through RAMA, found by name. The title goes on row 1, padded to 80
// columns in colour C_K, and row 2 is blanked.
void Frame(const std::string& title) {
  xb::CallFunction("RAMA", {Value(ds::T("Obsługa zestawów danych"))});
  xb::con::Say(1, 0, Value(ds::PadRight(title, 80)), {}, Colour("C_K"));
  xb::con::Say(2, 0, Value(std::string(80, ' ')));
}

void At(int row, int col, const std::string& text) { xb::con::Say(row, col, Value(text)); }

// Falls back to row 2 when no MW_LINIA function is registered.
int BarRow() { return xb::FindFunction("MW_LINIA") ? static_cast<int>(xb::CallFunction("MW_LINIA").AsNumber()) : 2; }

void RedrawAtCurrent() {
  xb::WorkArea* a = xb::WorkAreas::Get().CurrentArea();
  // Does nothing when there is no current area or no WYSW_STR. Otherwise WYSW_STR gets the current
  // record number.
  if (a && xb::FindFunction("WYSW_STR")) xb::CallFunction("WYSW_STR", {Value(static_cast<double>(a->RecNo()))});
}

void SetLabel(int item, const Value& label) {
  Value* am = xb::FindVar("AM_K");
  // Nothing happens when AM_K is missing or has no element at that position.
  if (am && am->At(item)) *am->At(item) = label;
}

std::string ModuleAbbreviations(const std::string& systems) {
  std::string out;
  // Goes through the systems in SystemList order. For each one whose number Choosed finds in the
  // list, it appends up to three leading characters and a space, so two chosen modules give two
  // short parts, each followed by a space.
  for (const auto& [name, number] : ds::SystemList())
    if (Choosed(Value(systems), Value(number))) out += name.substr(0, 3) + " ";
  return out;
}

Value Block(std::function<Value(xb::Args&)> fn) { return Value(xb::MakeNativeBlock(std::move(fn))); }

Value Field(const Value& buffer, int i, int row, int col, const std::string& prompt, const std::string& picture,
            const Value& when, const Value& valid) {
  // The get/set block writes any non-NIL argument into element i and always returns that element,
  // so the Get edits the buffer element directly.
  Value var = Block([buffer, i](xb::Args& a) {
    if (a.Count() > 0 && !a[0].IsNil()) *buffer.At(i) = a[0];
    return *buffer.At(i);
  });
  // The field is named "F" plus the element number. An empty picture or prompt goes as NIL rather
  // than as an empty string.
  return xb::CallFunction("ALERTGET", {var, Value("F" + std::to_string(i)), picture.empty() ? Value() : Value(picture),
                                       when, valid, prompt.empty() ? Value() : Value(prompt), Value(), Value(),
                                       Value(), Value(row), Value(col)});
}

std::string Padded(const Value& v, int width) { return ds::PadRight(v.AsText(), static_cast<size_t>(width)); }

bool CheckBranchDir(const Value& get) {
  xb::con::Get* g = GetOf(get);
  if (!g) return true;
  // The field's text keeps the field's full width, so typed.size() is the width that UsableDir
  // checks against and that every write-back pads to.
  const std::string typed = g->VarGet().AsText();
  // An empty or relative directory, or one that would not fit the field
  // with its "\", is refused: never stored cut or taken as the current one.
  std::string path = UsableDir(typed, static_cast<int>(typed.size()));
  if (path.empty()) return false;
  // The normalised path is shown at once, before any question, and is still in the case it was
  // typed.
  g->VarPut(Value(ds::PadRight(path, typed.size())));
  g->Display();
  // Only an inaccessible path needs handling. An existing one that cannot be reached is refused
  // outright, while a missing one may be created.
  if (!util::PathAccessible(path)) {
    if (util::PathExists(path)) {
      Refuse(ds::T("Brak dostępu do istniejącego katalogu:;") + path);
      return false;
    }
    // Only the first button (1) goes on; the second button and Esc both refuse the field.
    if (ds::Ask(ds::T("Brak katalogu: ") + path + ds::T(";Utworzyć?"), {ds::T("Tak"), ds::T("Nie")}) != 1)
      return false;
    // Access is checked again after creating, because a directory that was made but cannot be
    // entered is still refused.
    if (!util::PathPrepare(path) || !util::PathAccessible(path)) {
      Refuse(ds::T("Błąd tworzenia katalogu: ") + path + ds::T(";(Brak uprawnień lub błędny katalog)"));
      return false;
    }
  }
  // The accepted path is stored in upper case.
  g->VarPut(Value(ds::PadRight(xb::Upper(path), typed.size())));
  g->Display();
  return true;
}

bool CheckGroupDir(const Value& get, const Value& type_value) {
  xb::con::Get* g = GetOf(get);
  if (!g) return true;
  // The type comes from the code element of the third callback argument. An unknown or missing
  // type refuses the field.
  const SetType* type =
      type_value.IsArray() && type_value.At(kTypeCode) ? FindSetType(type_value.At(kTypeCode)->AsText()) : nullptr;
  if (!type) return false;
  const std::string typed = g->VarGet().AsText();
  std::string path = UsableDir(typed, static_cast<int>(typed.size()));
  if (path.empty()) return false;
  // Upper-cased before any check, unlike the branch directory, which is upper-cased only once
  // accepted.
  path = xb::Upper(path);
  g->VarPut(Value(ds::PadRight(path, typed.size())));
  g->Display();
  const bool exists = util::PathExists(path);
  if (exists && !util::PathAccessible(path)) {
    Refuse(ds::T("Brak dostępu do istniejącego katalogu:;") + path);
    return false;
  }
  // A type with no members needs only the directory; the question then names no files.
  const bool has_members = !type->members.empty();
  bool make_files = false;
  if (!exists) {
    std::string q = has_members ? ds::T("Założyć katalog: ") + path + ds::T(";i zbiory typu: ") + type->name +
                                      ds::T(" w tym katalogu ?")
                                : ds::T("Założyć katalog: ") + path + ds::T(";dla zbiorów typu: ") + type->name + " ?";
    if (ds::Ask(q, {ds::T("Tak"), ds::T("Nie")}) != 1) return false;
    // For a new directory, files are made only when the type has members that are not already
    // found there.
    make_files = has_members && !FindFiles(path, type->members);
  } else if (!FindFiles(path, type->members)) {
    // The third answer lists the missing files and then asks again. Only "yes" leaves the loop
    // with make_files set.
    for (;;) {
      int a = ds::Ask(ds::T("Założyć zbiory typu: ") + type->name + ds::T(" w katalogu: ") + path + " ?",
                      {ds::T("Tak"), ds::T("Nie"), ds::T("Pokaż brakujące zbiory")});
      if (a == 3) {
        std::vector<std::string> missing;
        FindFiles(path, type->members, &missing);
        ds::PickOne(ds::T("Brakujące zbiory:"), missing, 1);
        continue;
      }
      if (a != 1) return false;
      make_files = true;
      break;
    }
  }
  std::string template_dir;
  if (make_files) {
    // BROWSECLASS resolves to BrowseClass below and gives the chosen group's record, or 0 when
    // nothing is chosen. That group's PATH becomes the template the files are copied from.
    double rec = xb::CallFunction("BROWSECLASS", {Value(ds::T("Wybierz grupę danych;na podstawie której;stworzyć nową grupę."))})
                     .AsNumber();
    if (rec <= 0) return false;
    Table cls(ds::kClass);
    // Restores the class table's position after the Go below.
    ds::KeepPosition keep(ds::kClass);
    cls.Go(static_cast<uint32_t>(rec));
    template_dir = Trim(cls.Text("PATH"));
    // The template must itself hold every required file, or nothing is created.
    if (!FindFiles(template_dir, type->members)) {
      Refuse(ds::T("Brak zbiorów;lub brak dostępu;lub nieprawidłowa ścieżka"));
      return false;
    }
  }
  // The levels of the directory made here go again when it cannot be made
  // whole, so a refused directory leaves nothing behind.
  const std::vector<std::string> made = exists ? std::vector<std::string>() : MissingLevels(path);
  if (!exists && !util::PathPrepare(path)) {
    RemoveLevels(made);
    Refuse(ds::T("Błąd tworzenia ścieżki!;(Brak praw dostępu lub niepoprawna ścieżka)"));
    return false;
  }
  if (make_files && !CreateFiles(template_dir, path, type->members, type->name)) {
    RemoveLevels(made);
    Refuse(ds::T("Błąd tworzenia zbiorów!"));
    return false;
  }
  // Success finally depends on the required files being found in the directory, whatever the steps
  // above did.
  return FindFiles(path, type->members);
}

}  // namespace screens

namespace {

using ds::Table;
using screens::Block;
using screens::Field;
using xb::Value;

// Pairs a branch buffer element with the branch table field it is read from and written to.
// kBrNumber, kBrOldId and kBrCurrency have no entry and are handled on their own.
struct BranchField {
  int element;
  const char* field;
};

// Buffer elements and the branch record's fields they come from.
constexpr BranchField kBranchFields[] = {
    {kBrId, "SETGROUP"},     {kBrName, "NAME"},       {kBrPath, "PATH"},       {6, "NAZWA1"},
    {7, "NAZWA2"},           {8, "NAZWA3"},           {kBrPostCode, "KOD_POCZ"}, {kBrTown, "MIASTO"},
    {kBrStreet, "ULICA"},    {kBrPhone, "TELEFON"},   {kBrFax, "FAX"},         {kBrTaxNo, "NIP"},
    {15, "NAZWAF1"},         {16, "NAZWAF2"},         {17, "NAZWAF3"},         {18, "NAZWAF4"},
    {19, "NAZWAF5"},         {kBrRegon, "REGON"},     {22, "NAZWAF6"},         {23, "NAZWAF7"},
};

std::string Centred(std::string_view s, size_t width) {
  std::string t = Trim(s);
  // The text is trimmed first and cut to the width when it is too long. Otherwise the left margin
  // gets the smaller half, so "AB" in a width of 7 becomes two spaces, "AB" and three spaces.
  if (t.size() >= width) return t.substr(0, width);
  size_t left = (width - t.size()) / 2;
  return std::string(left, ' ') + t + std::string(width - t.size() - left, ' ');
}

// FHMOD: the header lines taken from the name and address.
void HeaderFromName(const Value& lines, const Value& buffer) {
  auto text = [&](int i) { return RTrim(buffer.At(i)->AsText()); };
  // Pads to the line's current length, so a header line keeps its field width.
  auto put = [&](int line, const std::string& s) {
    *lines.At(line) = Value(ds::PadRight(s, lines.At(line)->AsText().size()));
  };
  put(1, text(6));
  put(2, text(7));
  put(3, text(8));
  std::string address;
  // Street, post code and town are joined with single spaces and empty parts are skipped; a street
  // "X" with an empty post code and a town "Y" gives "X Y".
  for (int i : {kBrStreet, kBrPostCode, kBrTown}) {
    std::string part = text(i);
    if (part.empty()) continue;
    if (!address.empty()) address += " ";
    address += part;
  }
  put(4, address);
  std::string phone;
  if (!Trim(text(kBrPhone)).empty()) phone = "Tel: " + text(kBrPhone);
  if (!Trim(text(kBrFax)).empty()) phone += "  Fax: " + text(kBrFax);
  put(5, phone);
}

// FHEDIT: the seven header lines of the branch's forms.
void HeaderEditor(const Value& buffer) {
  const int elements[7] = {15, 16, 17, 18, 19, 22, 23};
  std::vector<Value> copy;
  // The editor works on separate lines. The buffer receives them only when the dialog ends with 1,
  // so Esc leaves the header as it was.
  for (int e : elements) copy.push_back(*buffer.At(e));
  Value lines = Value::FromItems(copy);
  std::vector<Value> fields;
  for (int i = 1; i <= 7; ++i) fields.push_back(Field(lines, i, i <= 5 ? i - 1 : i, 0, ""));
  auto redisplay = [fields](int last) {
    for (int i = 0; i < last; ++i)
      if (auto* g = dynamic_cast<xb::con::Get*>(fields[i].AsObject())) g->Display();
  };
  // Each rewritten line is padded back to its old length, keeping the field widths.
  auto each_line = [lines](const std::function<std::string(const std::string&)>& f) {
    for (size_t i = 1; i <= 7; ++i) {
      size_t w = lines.At(i)->AsText().size();
      *lines.At(i) = Value(ds::PadRight(f(lines.At(i)->AsText()), w));
    }
  };
  std::vector<Value> all = fields;
  all.push_back(xb::CallFunction("BUTTONOK", {Value(), Value(), Value(9), Value(1)}));
  all.push_back(ButtonNew(Value(ds::T("Pobierz nazwę")), Block([=](xb::Args&) {
                            HeaderFromName(lines, buffer);
                            redisplay(5);
                            return Value();
                          }),
                          Value(), 9, 6, kPushButton));
  all.push_back(ButtonNew(Value(ds::T("Centruj")), Block([=](xb::Args&) {
                            // The width passed is the padded line's own length, so the text is
                            // centred within its field.
                            each_line([](const std::string& s) { return Centred(s, s.size()); });
                            redisplay(7);
                            return Value();
                          }),
                          Value(), 9, 23, kPushButton));
  all.push_back(ButtonNew(Value(ds::T("Do lewej")), Block([=](xb::Args&) {
                            // Trimming and then padding back to the width leaves the text flush
                            // left.
                            each_line([](const std::string& s) { return Trim(s); });
                            redisplay(7);
                            return Value();
                          }),
                          Value(), 9, 35, kPushButton));
  if (xb::CallFunction("MYALERT", {Value(ds::T("Podaj nagłówek formularza:")), Value::FromItems(all)}).AsNumber() != 1)
    return;
  for (int i = 0; i < 7; ++i) *buffer.At(elements[i]) = *lines.At(i + 1);
}

bool HeaderEmpty(const Value& buffer) {
  for (int i = 15; i <= 19; ++i)
    if (!Trim(buffer.At(i)->AsText()).empty()) return false;
  return true;
}

// The identifier is not that of another branch record.
bool UniqueBranchId(const std::string& id, uint32_t editing) {
  Table g(ds::kGroup);
  ds::KeepPosition keep(ds::kGroup);
  g.Order(1);
  // Stored identifiers are padded to the field width, so the key is padded the same way before the
  // exact comparison.
  const std::string key = ds::PadRight(id, static_cast<size_t>(g.Width("SETGROUP")));
  g.Seek(key);
  // Any record with the key other than the one being edited refuses it. A new branch passes 0, so
  // any match refuses.
  for (; !g.Eof() && g.Text("SETGROUP") == key; g.Skip())
    if (g.Rec() != editing) return false;
  return true;
}

}  // namespace

Value BranchBufferOf(bool blank) {
  Table g(ds::kGroup);
  // Elements with no table field start as empty strings.
  std::vector<Value> b(kBrSize, Value(""));
  for (const BranchField& f : kBranchFields)
    b[f.element - 1] = blank ? Value(std::string(static_cast<size_t>(g.Width(f.field)), ' ')) : g.Get(f.field);
  // Number 0 marks a new branch; BranchForm reads it as append.
  b[kBrNumber - 1] = blank ? Value(0) : g.Get("GROUP");
  // The old identifier is kept so that BranchPreWrite can spot a renamed branch.
  b[kBrOldId - 1] = b[kBrId - 1];
  b[kBrCurrency - 1] = Value("ZLN");
  return Value::FromItems(std::move(b));
}

bool BranchForm(Value* buffer, const std::string& flags_in) {
  const std::string flags = xb::Upper(flags_in);
  const Value buf = *buffer;
  Table g(ds::kGroup);
  // The record being edited, or 0 when the table is closed or at end of file.
  const uint32_t editing = g.IsOpen() && !g.Eof() ? g.Rec() : 0;
  const bool append = !buf.At(kBrNumber) || buf.At(kBrNumber)->AsNumber() == 0;
  auto refuse_empty = [](const Value& v) {
    if (!Trim(v.AsText()).empty()) return true;
    xb::con::Tone(100, 1);
    ds::Say(ds::T("Nazwa oddziału musi być podana!"));
    return false;
  };
  Value id_valid = Block([=](xb::Args&) {
    const std::string id = buf.At(kBrId)->AsText();
    if (!refuse_empty(Value(id))) return Value(false);
    if (!UniqueBranchId(id, append ? 0 : editing)) {
      xb::con::Tone(100, 1);
      ds::Say(ds::T("Powtórzenie wartości pola!"));
      return Value(false);
    }
    return Value(true);
  });
  // With flag I, the when-block returns false and the identifier cannot be entered. Without the
  // flag, NIL sets no condition.
  Value id_when = flags.find('I') != std::string::npos ? Block([](xb::Args&) { return Value(false); }) : Value();
  Value dir_when = Block([=](xb::Args&) {
    if (flags.find('P') != std::string::npos) return Value(false);
    // An empty directory is given a default on entry: "\ZQ\" followed by util::First8 of the
    // trimmed identifier, padded to the field width.
    if (Trim(buf.At(kBrPath)->AsText()).empty())
      *buf.At(kBrPath) = Value(ds::PadRight("\\ZQ\\" + util::First8(Trim(buf.At(kBrId)->AsText())),
                                            buf.At(kBrPath)->AsText().size()));
    return Value(true);
  });
  Value dir_valid = Block([=](xb::Args& a) {
    // With flag P, the directory is accepted without checking, matching its read-only when-block.
    if (flags.find('P') != std::string::npos) return Value(true);
    return Value(screens::CheckBranchDir(a[0]));
  });
  Value name_valid = Block([=](xb::Args&) { return Value(refuse_empty(*buf.At(kBrName1))); });
  std::vector<Value> fields = {
      Field(buf, kBrId, 0, 0, ds::T("Identyfikator: "), "@!", id_when, id_valid),
      Field(buf, kBrPath, 1, 0, ds::T("Główny katalog:"), "@!", dir_when, dir_valid),
      Field(buf, kBrName1, 2, 0, ds::T(" Nazwa:"), "", Value(), name_valid),
      Field(buf, 7, 3, 0, "       "),
      Field(buf, 8, 4, 0, "       "),
      Field(buf, kBrTown, 5, 0, ds::T("Miasto:"), "@!"),
      Field(buf, kBrPostCode, 5, 34, ds::T("Kod pocztowy:")),
      Field(buf, kBrStreet, 6, 0, ds::T(" Ulica:")),
      Field(buf, kBrPhone, 7, 0, ds::T("  Tel.:")),
      Field(buf, kBrFax, 7, 33, ds::T("Fax:")),
      Field(buf, kBrTaxNo, 8, 0, ds::T("   NIP:")),
      Field(buf, kBrRegon, 8, 31, ds::T("REGON:")),
      ButtonNew(Value(ds::T("Aktualizuj nagłówek formularza")), Block([buf](xb::Args&) {
                  HeaderEditor(buf);
                  return Value();
                }),
                Value(), 10, 2, kPushButton),
      xb::CallFunction("BUTTONOK", {Value(), Value(), Value(10), Value(35)}),
  };
  const Value form = Value::FromItems(fields);
  // Any result other than 1 from the dialog leaves with false. An accepted form still goes through
  // the empty-header question.
  for (;;) {
    if (xb::CallFunction("MYALERT", {Value(ds::T("Podaj parametry oddziału:")), form}).AsNumber() != 1) return false;
    bool accepted = true;
    // Repeats until the header has text, "leave empty" is chosen, or Esc is pressed.
    while (HeaderEmpty(buf)) {
      int a = ds::Ask(ds::T("Uwaga, pusty nagłówek formularza!"), {ds::T("Aktualizuj"), ds::T("Pozostaw pusty")});
      if (a == 2) break;
      if (a != 1) {
        accepted = false;  // Esc: the form again
        break;
      }
      HeaderEditor(buf);
    }
    // Esc at the header question reopens the form. On acceptance, NAME is set from the identifier,
    // padded to NAME's width.
    if (!accepted) continue;
    *buf.At(kBrName) = Value(ds::PadRight(buf.At(kBrId)->AsText(), buf.At(kBrName)->AsText().size()));
    return true;
  }
}

bool BranchPreWrite(char mode, const Value& buffer) {
  // A new branch takes the group file lock here; WriteBranch then draws its number under that
  // lock.
  if (mode == 'D') return ds::LockFileOf(ds::kGroup);
  // Only an update can rename a branch; other modes pass unchanged.
  if (mode != 'A') return true;
  const std::string old_id = buffer.At(kBrOldId)->AsText();
  const std::string new_id = buffer.At(kBrId)->AsText();
  if (old_id == new_id) return true;
  // Another branch record still carries the old identifier: its sets stay.
  {
    Table g(ds::kGroup);
    ds::KeepPosition keep(ds::kGroup);
    g.Order(1);
    int count = 0;
    // The buffer's identifiers carry the field padding, so the seek key matches stored values.
    // More than one record with the old identifier means another branch still uses it.
    for (g.Seek(old_id); !g.Eof() && g.Text("SETGROUP") == old_id; g.Skip()) ++count;
    if (count > 1) return true;
  }
  // Failing to lock the head file returns false before anything is changed.
  if (!ds::LockFileOf(ds::kHead)) return false;
  Table h(ds::kHead);
  {
    ds::KeepPosition keep(ds::kHead);
    h.Order(1);
    std::vector<uint32_t> sets;
    // The scan is case-insensitive, but only exact-case matches are renamed. The records are
    // collected first and changed afterwards, because changing SETGROUP during a scan in that same
    // order would move the scan's position.
    for (h.Seek(xb::Upper(old_id)); !h.Eof() && xb::Upper(h.Text("SETGROUP")) == xb::Upper(old_id); h.Skip())
      if (h.Text("SETGROUP") == old_id) sets.push_back(h.Rec());
    for (uint32_t r : sets) {
      h.Go(r);
      h.Put("SETGROUP", Value(new_id));
    }
    h.W().Commit();
  }
  // Unlocked only after the position has been restored at the end of the inner scope.
  h.W().Unlock();
  return true;
}

bool WriteBranch(char mode, const Value& buffer) {
  Table g(ds::kGroup);
  ds::KeepSelection keep(ds::kGroup);
  double number = buffer.At(kBrNumber)->AsNumber();
  if (mode == 'D') {
    // The new number is drawn only for an appended record.
    if (!ds::NumberAppended(ds::kGroup, 2, "GROUP", &number)) {
      // No number could be had: the appended blank record does not stay.
      ds::DeleteAndBlank(ds::kGroup);
      g.W().Commit();
      return false;
    }
    *buffer.At(kBrNumber) = Value(number);
  }
  for (const BranchField& f : kBranchFields) g.Put(f.field, *buffer.At(f.element));
  g.Put("GROUP", Value(number));
  // WALUTA is always written as "ZLN", whatever the currency element holds.
  g.Put("WALUTA", Value("ZLN"));
  g.W().Commit();
  return true;
}

std::string ChooseSystems(const std::string& current, bool* escaped) {
  std::vector<Value> items;
  for (const auto& [name, number] : ds::SystemList())
    items.push_back(Value::FromItems({Value(ds::PadRight(name, 20)), Value(number)}));
  std::string list = current;
  const std::string title = ds::T("Przyporządkowane moduły:");
  // The title is centred in at least 24 columns. The list starts from the current selection.
  int r = ds::PickMany(Centred(title, std::max<size_t>(24, title.size())), Value::FromItems(std::move(items)), &list, "");
  if (escaped) *escaped = r == 0;
  // A result of 0 means Esc, and then the old list comes back unchanged.
  return r == 0 ? current : list;
}

namespace {

// BROWSECLASS: the record of a group of the current item's type chosen from
// a list (the item's own group first highlighted); 0 when none.
double BrowseClass(const std::string& title) {
  Table it(ds::kItem), cls(ds::kClass);
  // The type comes from the current item record. Without a known type nothing can be listed.
  const SetType* type = FindSetType(it.Text("TYPE"));
  if (!type) {
    ds::Say(ds::T("UWAGA! Błęd w definicji zestawu.;ZWERYFIKUJ zestawy danych!"));
    return 0;
  }
  std::vector<std::string> names;
  std::vector<uint32_t> records;
  int current = 1;
  {
    ds::KeepPosition keep(ds::kClass);
    cls.Order(2);
    // Scans the class table in order 2 from the type code. Groups keep table order, and the item's
    // own group sets the first highlight, which is otherwise entry 1.
    for (cls.Seek(type->code); !cls.Eof() && cls.Text("TYPE") == type->code; cls.Skip()) {
      names.push_back(Trim(cls.Text("NAME")));
      records.push_back(cls.Rec());
      if (cls.Num("CLASS") == it.Num("CLASS")) current = static_cast<int>(names.size());
    }
  }
  if (names.empty()) {
    ds::Say(ds::T("Brak grup danych typu: ") + type->name);
    return 0;
  }
  int c = ds::PickOne(title, names, current);
  // A choice of c maps to records[c - 1]; Esc or no choice gives 0.
  return c > 0 ? records[c - 1] : 0;
}

// Makes the screens' callbacks reachable by the names the engine calls. SPR_PATH takes the type
// from its third argument and ignores the second.
const xb::FunctionRegistrar registrar(
    {
        {"BROWSECLASS", [](xb::Args& a) { return Value(BrowseClass(a[0].AsText())); }},
        {"ERRORADD",
         [](xb::Args& a) {
           screens::AddMark(static_cast<int>(a[0].AsNumber()), a[1].AsNumber());
           return Value();
         }},
        {"ERRORDISP",
         [](xb::Args& a) {
           screens::ShowMark(static_cast<int>(a[0].AsNumber()), a[1].AsNumber());
           return Value();
         }},
        {"HRAMA",
         [](xb::Args& a) {
           screens::Frame(a[0].AsText());
           return Value();
         }},
        {"INSYSTEMS", [](xb::Args& a) { return Value(screens::ModuleAbbreviations(a[0].AsText())); }},
        {"SYSTEMS", [](xb::Args& a) { return Value(ChooseSystems(a[0].AsText())); }},
        {"SPR__PATH", [](xb::Args& a) { return Value(screens::CheckBranchDir(a[0])); }},
        {"SPR_PATH", [](xb::Args& a) { return Value(screens::CheckGroupDir(a[0], a[2])); }},
        {"FHEDIT",
         [](xb::Args& a) {
           // FHEDIT acts only on an array at least as long as a full branch buffer, since
           // HeaderEditor reads elements up to 23.
           if (a[0].IsArray() && a[0].Len() >= kBrSize) HeaderEditor(a[0]);
           return Value();
         }},
        {"FHMOD",
         [](xb::Args& a) {
           if (a[0].IsArray() && a[1].IsArray()) HeaderFromName(a[0], a[1]);
           return Value();
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
