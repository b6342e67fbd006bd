// Colour schemes: COLOR.CFG, the colour roles, the scheme editor and the picker.
#include "ui/colours.h"

#include <algorithm>
#include <cstdlib>

#include "console/colour.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "ui/dialog.h"
#include "ui/help.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "util/arrayfile.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"

namespace qor {
namespace {

using xb::Value;
namespace con = xb::con;

// A bare name, so every read and write of the scheme file goes to the current directory.
constexpr const char* kFileName = "COLOR.CFG";

// The editor's list: editor order -> slot (1-based), label, help key.
struct RoleEntry {
  int slot;
  const char* label;
  const char* help;
};
// The list order differs from slot order: entries five and six edit slots 7 and 8, and entries
// seven and eight edit slots 5 and 6. PickRole indexes this table with order - 1, so for example
// order 5 edits slot 7.
constexpr RoleEntry kEditorOrder[kSchemeSlots] = {
    {1, "Tekst normalny", "__C_NORMAL"},       {2, "Tekst podświetlony", "__C_ENHANC"},
    {3, "Aktualne pole danych", "__C_GETACT"}, {4, "Pozostałe pola danych", "__C_GETPAS"},
    {7, "Aktywne menu", "__C_MENUAC"},         {8, "Nieaktywne menu", "__C_MENUPA"},
    {5, "Tekst komunikatów", "__C_COMENT"},    {6, "Tekst podpowiedzi", "__C_HELP"},
};

// Each role's slots a, b and c.
struct RoleSlots {
  const char* name;
  int a, b, c;
};
// RoleText joins slots a, b, "N/N", "N/N" and c. For example, C_I with the default scheme gives
// slot 4, slot 1, "N/N", "N/N", slot 1, which is "N/BG*, N+/W*, N/N, N/N, N+/W*".
constexpr RoleSlots kRoles[] = {
    {"C_S", 1, 3, 4},  {"C_1", 2, 3, 4},  {"C_I", 4, 1, 1},  {"C_I1", 3, 1, 1},
    {"C_R", 8, 3, 4},  {"C_R1", 7, 3, 4}, {"C_K", 5, 3, 4},  {"C_H", 6, 3, 4},
};

// Colour texts are compared after trimming and upper-casing, so "w+/b " matches "W+/B". Blanks
// inside the text still count.
std::string UpperTrim(std::string_view s) { return Upper(Trim(s)); }

// Assigns a role variable: the visible one, else a new public.
void SetRoleVar(const char* name, std::string text) {
  // FindVar comes first, so a role variable already visible here is overwritten in place. A public
  // is declared only when none is found.
  if (Value* v = xb::FindVar(name)) *v = Value(std::move(text));
  else xb::DeclarePublic(name) = Value(std::move(text));
}

// --- The picker's grid ----------------------------------------------------

struct GridColour {
  const char* code;
  const char* name;
};
constexpr GridColour kForegrounds[16] = {
    {"N", "czarny"},     {"N+", "szary"},          {"B", "niebieski"},   {"B+", "jasno-niebieski"},
    {"G", "zielony"},    {"G+", "jasno-zielony"},  {"BG", "morski"},     {"BG+", "jasno-morski"},
    {"R", "czerwony"},   {"R+", "jasno-czerwony"}, {"RB", "fioletowy"},  {"RB+", "jasno-fioletowy"},
    {"GR", "brązowy"},   {"GR+", "żółty"},         {"W", "biały"},       {"W+", "jasno-biały"},
};
constexpr GridColour kBackgrounds16[16] = {
    {"N", "czarny"},     {"N*", "szary"},          {"B", "niebieski"},   {"B*", "jasno-niebieski"},
    {"G", "zielony"},    {"G*", "jasno-zielony"},  {"BG", "morski"},     {"BG*", "jasno-morski"},
    {"R", "czerwony"},   {"R*", "jasno-czerwony"}, {"RB", "fioletowy"},  {"RB*", "jasno-fioletowy"},
    {"GR", "brązowy"},   {"GR*", "żółty"},         {"W", "biały"},       {"W*", "jasno-biały"},
};
constexpr GridColour kBackgrounds8[8] = {
    {"N", "czarny"},    {"B", "niebieski"}, {"G", "zielony"},   {"BG", "morski"},
    {"R", "czerwony"},  {"RB", "fioletowy"}, {"GR", "brązowy"}, {"W", "biały"},
};

// A colour text that does not parse falls back to attribute 0x07, so a damaged role still draws
// something.
con::Attr AttrOf(std::string_view colour) { return con::ParseColourPair(colour).value_or(0x07); }

}  // namespace

// --- The scheme and its file -------------------------------------------------

const ColorScheme& DefaultScheme() {
  // Built once, on the first call, in slot order 1 to 8.
  static const ColorScheme d = {"N+/W*", "B+/W*", "W+/N", "N/BG*", "B+/W", "B/GR*", "N/W", "B+/W"};
  return d;
}

ColorScheme& CurrentScheme() {
  // Copied from the default on the first call. Every function here then reads and changes this one
  // object.
  static ColorScheme s = DefaultScheme();
  return s;
}

bool ApplyColorCfg(std::string_view text, ColorScheme* scheme) {
  bool taken = false;
  // Everything from the first end-of-file mark (0x1A) onwards is ignored.
  size_t end = text.find('\x1a');
  if (end != std::string_view::npos) text = text.substr(0, end);
  size_t pos = 0;
  // The test is <= rather than <, so a last line with no line break is still read. Setting pos to
  // size + 1 ends the loop. The empty piece between CR and LF is skipped as a blank line.
  while (pos <= text.size()) {
    size_t nl = text.find_first_of("\r\n", pos);
    std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    std::string line = Trim(raw);
    // Blank lines, and lines whose first non-blank character is ';', are skipped.
    if (line.empty() || line[0] == ';') continue;
    std::vector<std::string> fields;
    size_t start = 0;
    // The line is split on commas and each field is trimmed. A text ending in ", ", as
    // ColorCfgText writes it, still yields exactly eight fields, because the empty piece after the
    // last comma is dropped.
    for (;;) {
      size_t comma = line.find(',', start);
      if (comma == std::string::npos) {
        std::string last = Trim(std::string_view(line).substr(start));
        if (!last.empty()) fields.push_back(std::move(last));  // a trailing comma gives no field
        break;
      }
      fields.push_back(Trim(std::string_view(line).substr(start, comma - start)));
      start = comma + 1;
    }
    // A line with any other number of fields is ignored, and earlier lines keep their effect. For
    // example, "N/W, , W+/N, N/BG*, B+/W, B/GR*, N/W, B+/W" has eight fields, and its empty second
    // field leaves slot 2 as it was.
    if (fields.size() != kSchemeSlots) continue;
    for (int i = 0; i < kSchemeSlots; ++i)
      if (!fields[static_cast<size_t>(i)].empty()) (*scheme)[static_cast<size_t>(i)] = fields[static_cast<size_t>(i)];
    taken = true;
  }
  // Applied only when some line was taken. It keeps slot 3 (the current data field) from looking
  // like slot 4 (the other fields).
  if (taken && UpperTrim((*scheme)[2]) == "N/W" && UpperTrim((*scheme)[3]) == "N/W") (*scheme)[2] = "W+/W";
  return taken;
}

// Each colour gets its own trailing ", ", including the last one. For example, the default scheme
// ends with "N/W, B+/W, \r\n", which reads back through ApplyColorCfg as eight fields.
std::string ColorCfgText(const ColorScheme& scheme) {
  std::string out;
  for (const std::string& c : scheme) out += c + ", ";
  return out + "\r\n";
}

void GetColors() {
  std::string text;
  // When the file cannot be read, the scheme stays as it was. The result of ApplyColorCfg is not
  // used.
  if (util::ReadFileContents(kFileName, &text)) ApplyColorCfg(text, &CurrentScheme());
}

bool WriteColorCfg(const ColorScheme& scheme) {
  // Written beside the file under a name of its own (another program may be
  // writing its scheme in the same moment) and put in its place whole, the
  // file and its name on the disk: a failed write leaves the old scheme.
  return util::ReplaceFileContents(kFileName, ColorCfgText(scheme));
}

// --- The roles ---------------------------------------------------------------

std::string RoleText(const ColorScheme& s, std::string_view role) {
  // The slots in kRoles are 1-based, hence the - 1. A role name not in the table gives an empty
  // text.
  for (const RoleSlots& r : kRoles) {
    if (role != r.name) continue;
    return s[static_cast<size_t>(r.a - 1)] + ", " + s[static_cast<size_t>(r.b - 1)] + ", N/N, N/N, " +
           s[static_cast<size_t>(r.c - 1)];
  }
  return {};
}

void AssignColors() {
  // All eight variables are rewritten from the current scheme on every call.
  for (const RoleSlots& r : kRoles) SetRoleVar(r.name, RoleText(CurrentScheme(), r.name));
}

void UstKolorc() {
  GetColors();
  AssignColors();
  // The colour is set only after the role variables have been refreshed, so it follows the scheme
  // just read.
  con::SetColour(RoleColour("C_S", "W/N"));
}

// With the default scheme this gives "N/BG*, W+/N".
std::string ColorGet() { return CurrentScheme()[3] + ", " + CurrentScheme()[2]; }

// --- The picker ----------------------------------------------------------------

std::string MyColor(int top, int left, std::string_view colour, std::string_view title) {
  // With blinking on, only the eight plain backgrounds can show, so the grid has 8 columns instead
  // of 16.
  const bool blink = con::Blink();
  const GridColour* bgs = blink ? kBackgrounds8 : kBackgrounds16;
  const int k = blink ? 8 : 16;
  // Each cell is 3 columns wide, plus frame and margins. For example, left 0 gives right 52 for 16
  // columns and right 28 for 8 columns. The 21 rows hold the frame, the arrow row, 16 colour rows,
  // a separator, the name line and the frame again.
  const int right = left + 3 * k + 4, bottom = top + 20;
  const std::string wanted = UpperTrim(colour);

  // The box and the bottom screen line are saved and the cursor is hidden; all three are put back
  // after the loop.
  std::string box = con::SaveScreen(top, left, bottom, right);
  Value bottom_line = SScreen(con::MaxRow(), 0, con::MaxRow(), con::MaxCol());
  int shape = con::SetCursor(con::SC_NONE);

  const con::Attr frame = AttrOf(RoleColour("C_S", "W/N"));
  const con::Attr head = AttrOf(RoleColour("C_1", "W+/N"));
  con::DispBegin();
  con::DispBox(top, left, bottom, right, con::FrameDouble(), frame);
  con::WriteAt(top + 18, left + 1, std::string(static_cast<size_t>(3 * k + 2), '\xc4'), frame);  // "─"
  std::string t = " " + Upper(title) + " ";
  // Centred by halves. For example, with k 16, left 0 and a 3-character title, the column is 26 -
  // 1.5 = 24.5, which truncates to 24.
  con::WriteAt(top, static_cast<int>(left + (3 * k + 4) / 2.0 - static_cast<double>(t.size()) / 2.0), t, head);
  auto cell_colour = [&](int i, int j) { return std::string(kForegrounds[i].code) + "/" + bgs[j].code; };
  auto cell_col = [&](int j) { return left + 3 + 3 * j; };
  // One row per foreground and one column per background. Each cell shows " X " in its own colour.
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < k; ++j) con::WriteAt(top + 2 + i, cell_col(j), " X ", AttrOf(cell_colour(i, j)));
  con::DispEnd();
  DispHelpLine(GetHelpItem(Value("_COLORSELE")));

  // The start cell when the given colour is not in the grid.
  int ci = 14, cj = 0;  // W on N
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < k; ++j)
      if (cell_colour(i, j) == wanted) ci = i, cj = j;

  int key = 0;
  // Each pass draws the markers (brackets in bright white on the cell's background, a row pointer
  // and a column arrow) and waits for a key. It then erases the markers before acting on the key,
  // so a move leaves no traces.
  for (;;) {
    con::Attr a = AttrOf(cell_colour(ci, cj));
    con::Attr brackets = con::MakeAttr(con::kWhite | con::kBright, con::Bg(a));
    con::DispBegin();
    con::WriteAt(top + 2 + ci, cell_col(cj), "[", brackets);
    con::WriteAt(top + 2 + ci, cell_col(cj) + 1, "\xfe", a);  // "■"
    con::WriteAt(top + 2 + ci, cell_col(cj) + 2, "]", brackets);
    con::WriteAt(top + 2 + ci, left + 2, "\x10", frame);
    con::WriteAt(top + 1, cell_col(cj) + 1, "\x1f", frame);
    // The names are converted with Cp852 before they are shown on the console.
    std::string names = xb::Cp852(kForegrounds[ci].name) + "/" + xb::Cp852(bgs[cj].name);
    con::WriteAt(top + 19, left + 3, PadCenter(names, static_cast<size_t>(3 * k)), a);
    con::DispEnd();
    key = con::Inkey(0.0);
    con::DispBegin();
    con::WriteAt(top + 2 + ci, cell_col(cj), " X ", a);
    con::WriteAt(top + 2 + ci, left + 2, " ", frame);
    con::WriteAt(top + 1, cell_col(cj) + 1, " ", frame);
    con::DispEnd();
    // Esc and Enter are the only ways out. Every other key changes the cell or shows help, and
    // keys outside the grid are ignored.
    if (key == con::K_ESC || key == con::K_ENTER) break;
    switch (key) {
      case con::K_F1: DispHelpText(GetHelpItem(Value("_COLORSELE"))); break;
      case con::K_UP: if (ci > 0) --ci; break;
      case con::K_DOWN: if (ci < 15) ++ci; break;
      case con::K_LEFT: if (cj > 0) --cj; break;
      case con::K_RIGHT: if (cj < k - 1) ++cj; break;
      default: break;
    }
  }
  con::RestScreen(top, left, bottom, right, box);
  RScreen(bottom_line);
  con::SetCursor(shape);
  // After Esc the caller's text comes back upper-cased but not trimmed. A caller comparing it with
  // the original can therefore see a change in case alone.
  return key == con::K_ENTER ? cell_colour(ci, cj) : Upper(colour);
}

// --- The editor ------------------------------------------------------------------

namespace {

// The labels through the label hook.
Value Labels() {
  // A PREPLABELS function, when defined, may replace the labels. A result that is not an array is
  // ignored.
  std::vector<Value> items;
  for (const RoleEntry& e : kEditorOrder) items.push_back(Value(xb::Cp852(e.label)));
  Value labels = Value::FromItems(std::move(items));
  if (xb::FindFunction("PREPLABELS")) {
    Value r = xb::CallFunction("PREPLABELS", {labels});
    if (r.IsArray()) return r;
  }
  return labels;
}

std::string NoBlanks(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

void Prepare(bool frame) {
  con::SetBlink(false);  // the "*" backgrounds show bright, and stay so
  if (frame) Rama(Value(), Value());
  GetColors();
  AssignColors();
}

// Picks one role's colour; true when it changed.
bool PickRole(int order, const Value& labels) {
  // The order is 1-based and must be between 1 and kSchemeSlots. Both callers check this before
  // calling.
  const RoleEntry& e = kEditorOrder[order - 1];
  std::string& slot = CurrentScheme()[static_cast<size_t>(e.slot - 1)];
  // The hook's array may be shorter or hold other types, so a missing or non-text label falls back
  // to the built-in one.
  const Value* l = labels.At(static_cast<size_t>(order));
  std::string label = l && l->IsText() ? l->AsText() : xb::Cp852(e.label);
  std::string picked = MyColor(3, 0, slot, NoBlanks(label));
  // The comparison is exact. For example, a slot holding "n/w" left with Esc comes back as "N/W"
  // and counts as changed.
  bool changed = picked != slot;
  slot = picked;
  // The roles are refreshed at once, so the next screen draws with the new colour.
  AssignColors();
  return changed;
}

// The question after a change: 1 "Tak", 2 "Nie", 0 Esc. "Tak" writes the
// file; a failed write says so and puts the scheme of before back.
int AskAndSave(const ColorScheme& before) {
  int answer = MyAlertButtons(xb::Cp852("Zapisać zmienioną definicję kolorów ?"), {"Tak", "Nie"});
  if (answer == 1 && !WriteColorCfg(CurrentScheme())) {
    MyAlert(xb::Cp852("Błąd zapisu zbioru COLOR.CFG;;Definicje kolorów nie zostały zapisane !"));
    // Only the scheme is put back. The role variables follow at the caller's closing AssignColors.
    CurrentScheme() = before;
  }
  return answer;
}

}  // namespace

void Kolor() {
  // The snapshot is taken before Prepare reads COLOR.CFG. A failed save therefore restores the
  // scheme in force when the editor opened.
  const ColorScheme before = CurrentScheme();
  Value labels = Labels();
  Prepare(true);
  std::vector<Value> help;
  for (const RoleEntry& e : kEditorOrder) help.push_back(Value(e.help));
  Value help_keys = Value::FromItems(std::move(help));
  bool changed = false;
  int choice = 1;
  for (;;) {
    con::SetColour(RoleColour("C_S", "W/N"));
    if (xb::FindFunction("RAMA0")) xb::CallFunction("RAMA0", {Value(xb::Cp852("USTAWIANIE KOLORÓW"))});
    // MYALERT is called by name, with the last choice preselected and one help key per entry. A
    // result that is not a number counts as 0, which means leave.
    Value r = xb::CallFunction("MYALERT", {Value("Wybierz"), labels, Value(), Value(), Value(choice), help_keys});
    int picked = r.IsNumber() ? static_cast<int>(r.AsNumber()) : 0;
    if (picked >= 1 && picked <= kSchemeSlots) {
      choice = picked;
      if (PickRole(picked, labels)) changed = true;
      continue;
    }
    // With no change the editor just ends. "Nie" also ends it, but the changed scheme stays in
    // force without being written.
    if (!changed) break;
    if (AskAndSave(before) != 0) break;  // Esc goes back to the list
  }
  AssignColors();
}

void RunColors(const Value& n) {
  int order = 0;
  // Text is read with atof, so "3" and "3.7" both give 3. Text that is not a number gives 0 and
  // returns.
  if (n.IsText()) order = static_cast<int>(std::atof(Trim(n.AsText()).c_str()));
  else if (n.IsNumber()) order = static_cast<int>(n.AsNumber());
  if (order < 1 || order > kSchemeSlots) return;
  const ColorScheme before = CurrentScheme();
  Value labels = Labels();
  Prepare(true);
  // The answer is not used. After Esc the single-role editor ends all the same.
  if (PickRole(order, labels)) AskAndSave(before);
  AssignColors();
}

// --- Registration ----------------------------------------------------------------

namespace {

// A role setter: the colour of the role, the previous colour answered.
xb::NativeFunction Setter(const char* role) {
  // The variable is looked up on every call, so the role's current text is used. Arguments are
  // ignored. Without a text variable, the current colour is returned and nothing is set.
  return [role](xb::Args&) {
    const Value* v = xb::FindVar(role);
    if (v && v->IsText()) return Value(con::SetColour(v->AsText()));
    return Value(con::ColourString(con::Colours()));
  };
}


const xb::FunctionRegistrar kRegistrar(
    {
        {"UST_KOLORC", [](xb::Args&) { UstKolorc(); return Value(); }},
        {"GET_COLORS", [](xb::Args&) { GetColors(); return Value(); }},
        {"ASSIGN_COLORS", [](xb::Args&) { AssignColors(); return Value(); }},
        {"COLORGET", [](xb::Args&) { return Value(ColorGet()); }},
        {"KOLOR", [](xb::Args&) { Kolor(); return Value(); }},
        {"RUNCOLORS", [](xb::Args& a) { RunColors(a[0]); return Value(); }},
        {"MYCOLOR",
         [](xb::Args& a) {
           return Value(MyColor(IntOr(a[0], 0), IntOr(a[1], 0), TextOf(a[2]), TextOf(a[3])));
         }},
        {"KOLORS", Setter("C_S")},
        {"COLSTANDARD", Setter("C_S")},
        {"KOLOR1", Setter("C_1")},
        {"COLENHANCED", Setter("C_1")},
        {"KOLORI", Setter("C_I")},
        {"COLGETINACTIVE", Setter("C_I")},
        {"COLGETACTIVE", Setter("C_I1")},
        {"KOLORR", Setter("C_R")},
        {"COLMENUINACTIVE", Setter("C_R")},
        {"KOLORR1", Setter("C_R1")},
        {"COLMENUACTIVE", Setter("C_R1")},
        {"KOLORUW", Setter("C_K")},
        {"COLCOMMENT", Setter("C_K")},
        {"KOLORPODP", Setter("C_H")},
        {"COLHELP", Setter("C_H")},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
