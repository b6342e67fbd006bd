// Who this module is: short name, title and long name, the version texts,
// the module information message and the banner.
#include <string>
#include <vector>

#include "startup/module.h"
#include "console/screen.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

// The library's own build, answered whatever the module is.
constexpr const char* kLibInternal = "615.005";
constexpr const char* kLibDateTime = "11.03.23 09:05";

// Indices into Identity::identity; kIdentitySlots is only the count that sizes the array.
enum IdentitySlot { kShort, kTitle, kLong, kSuffix, kInternal, kDateTime, kIdentitySlots };
// Module and library versions each have an external and an internal part; Joined pairs kModExt
// with kModInt and kLibExt with kLibInt.
enum VersionSlot { kModExt, kModInt, kLibExt, kLibInt, kVersionSlots };

// The identity texts start empty; the four version values start as empty text, so GETMODVE and its
// siblings answer "" until SETMODVE and its siblings store something.
struct Identity {
  std::string identity[kIdentitySlots];
  Value version[kVersionSlots] = {Value(""), Value(""), Value(""), Value("")};
};

// A function-local static, built on first use, so the registered functions and the exported
// getters all reach the same instance whatever order statics are initialised in.
Identity& Id() {
  static Identity id;
  return id;
}

// TCFGNS and its siblings: a text argument replaces the value; the value after.
Value GetSet(IdentitySlot slot, Args& a) {
  // A non-text argument leaves the value as it is, so the same function serves as a plain getter.
  if (a[0].IsText()) Id().identity[slot] = a[0].AsText();
  return Value(Id().identity[slot]);
}

// SETMODVE and its siblings: whatever is given replaces the value; the previous one.
Value SetVersion(VersionSlot slot, Args& a) {
  // Unlike GetSet, any value is stored, text or not; Joined later reads a non-text external part
  // as empty and ignores a non-text internal part.
  Value prev = Id().version[slot];
  Id().version[slot] = a[0];
  return prev;
}

// Example: external "2.1" and internal "7" give "2.1.7"; an internal "" or non-text gives "2.1"; a
// non-text external with internal "7" gives ".7".
std::string Joined(VersionSlot ext, VersionSlot in) {
  const Value& e = Id().version[ext];
  const Value& i = Id().version[in];
  std::string out = e.IsText() ? e.AsText() : std::string();
  if (i.IsText() && !i.AsText().empty()) out += "." + i.AsText();
  return out;
}

// The banner: block letters of 7 x 7 cells, each cell two columns wide,
// in "▓" on a ground of "▒", with a blank shadow below and right.
const char* const kLetterF[] = {"#######", "##     ", "##     ", "#####  ", "##     ", "##     ", "##     "};
const char* const kLetterK[] = {"##   ##", "##  ## ", "## ##  ", "####   ", "## ##  ", "##  ## ", "##   ##"};
const char* const kLetterP[] = {"###### ", "##   ##", "##   ##", "###### ", "##     ", "##     ", "##     "};
const char* const kLetterR[] = {"###### ", "##   ##", "##   ##", "###### ", "## ##  ", "##  ## ", "##   ##"};

// The code's prefix picks the letters: "FK…" draws F and K, "QorKPR…" draws K, P and R, and any
// other code (or non-text) draws nothing.
void QorLabel(const Value& code) {
  std::string c = code.IsText() ? code.AsText() : std::string();
  std::vector<const char* const*> letters;
  if (c.rfind("FK", 0) == 0) {
    letters = {kLetterF, kLetterK};
  } else if (c.rfind("QorKPR", 0) == 0) {
    letters = {kLetterK, kLetterP, kLetterR};
  } else {
    return;
  }
  constexpr int kTop = 6, kLeft = 14, kRows = 14, kWidth = 66, kCell = 2, kGap = 4, kLetterRows = 7;
  static const std::string kGround = xb::Cp852("▒"), kInk = xb::Cp852("▓");
  const int letter_width = 7 * kCell;
  // Each letter slot is 14 columns plus a 4-column gap, with no gap after the last letter. Two
  // letters give 2*18-4 = 32 columns and first_col (66-32)/2 = 17. Three letters give 50 columns
  // and first_col 8. first_row is (14-7)/2 = 3.
  const int total = static_cast<int>(letters.size()) * (letter_width + kGap) - kGap;
  const int first_col = (kWidth - total) / 2, first_row = (kRows - kLetterRows) / 2;
  // Maps banner coordinates to ink. cx is the column within an 18-column slot, and cx 14..17 is
  // the gap. cx/kCell picks the pattern character, so each pattern character covers two screen
  // columns.
  auto ink_at = [&](int row, int col) {
    if (row < 0 || row >= kLetterRows || col < 0 || col >= total) return false;
    int li = col / (letter_width + kGap), cx = col % (letter_width + kGap);
    return cx < letter_width && letters[static_cast<size_t>(li)][row][cx / kCell] != ' ';
  };
  for (int r = 0; r < kRows; ++r) {
    std::string line;
    for (int x = 0; x < kWidth; ++x) {
      int lr = r - first_row, lx = x - first_col;
      if (ink_at(lr, lx)) {
        line += kInk;
      } else if (ink_at(lr - 1, lx - 1)) {
        line += ' ';
      } else {
        line += kGround;
      }
    }
    // Each of the 14 rows is written separately, starting at screen row 6+r and column 14.
    xb::con::WriteAt(kTop + r, kLeft, line, xb::con::StandardAttr());
  }
}

}  // namespace

std::string ModuleShortName() { return Id().identity[kShort]; }
std::string ModuleTitle() { return Id().identity[kTitle]; }
std::string ModuleLongName() { return Id().identity[kLong]; }
std::string ModuleVersion() { return Joined(kModExt, kModInt); }

int QCfgInfo() {
  // Built once: 30 copies of the rule character.
  static const std::string kRule = [] {
    std::string r;
    for (int i = 0; i < 30; ++i) r += xb::Cp852("─");
    return r;
  }();
  // The parts are joined with ';', the same separator ChkRegResult uses to put the damaged file on
  // a line of its own.
  std::string text = xb::Cp852("Moduł: ") + ModuleLongName() + ";" + kRule + ";" + "wersja " + ModuleVersion() + ";" +
         "Wersja bibliotek (Qor): " + Joined(kLibExt, kLibInt) + ";" + "Wersja bibliotek (Zelt): " + kLibInternal +
         " " + kLibDateTime;
  // Without a registered MYALERT, nothing is shown and the answer is 0.
  if (!xb::FindFunction("MYALERT")) return 0;
  return static_cast<int>(xb::CallFunction("MYALERT", {Value(text)}).AsNumber());
}

namespace {

// The TCFG… setters answer the value after the call, while the SETMODV… setters answer the one
// before it. TCFGLIBINTERNAL and TCFGLIBDATETIME ignore their arguments.
const xb::FunctionRegistrar kRegistrar(
    {
        {"TCFGNS", [](Args& a) { return GetSet(kShort, a); }},
        {"TCFGNSS", [](Args& a) { return GetSet(kTitle, a); }},
        {"TCFGNSSS", [](Args& a) { return GetSet(kLong, a); }},
        {"TCFGNSSSS", [](Args& a) { return GetSet(kSuffix, a); }},
        {"TCFGINTERNAL", [](Args& a) { return GetSet(kInternal, a); }},
        {"TCFGDATETIME", [](Args& a) { return GetSet(kDateTime, a); }},
        {"TCFGLIBINTERNAL", [](Args&) { return Value(kLibInternal); }},
        {"TCFGLIBDATETIME", [](Args&) { return Value(kLibDateTime); }},
        {"SETMODVE", [](Args& a) { return SetVersion(kModExt, a); }},
        {"SETMODVI", [](Args& a) { return SetVersion(kModInt, a); }},
        {"SETMODVLE", [](Args& a) { return SetVersion(kLibExt, a); }},
        {"SETMODVLI", [](Args& a) { return SetVersion(kLibInt, a); }},
        {"GETMODVE", [](Args&) { return Id().version[kModExt]; }},
        {"GETMODVI", [](Args&) { return Id().version[kModInt]; }},
        {"GETMODVLE", [](Args&) { return Id().version[kLibExt]; }},
        {"GETMODVLI", [](Args&) { return Id().version[kLibInt]; }},
        {"GETMODV", [](Args&) { return Value(Joined(kModExt, kModInt)); }},
        {"GETMODVL", [](Args&) { return Value(Joined(kLibExt, kLibInt)); }},
        {"QCFGVERTXT", [](Args&) { return Value("wersja " + ModuleVersion()); }},
        {"QCFGINFO", [](Args&) { return Value(QCfgInfo()); }},
        {"QORLABEL",
         [](Args& a) {
           QorLabel(a[0]);
           return Value();
         }},
        {"WIZYTOWKA",
         [](Args&) {
           // WIZYTOWKA draws the banner for the module's short name, moves the cursor to row 1,
           // column 0, and answers the maker's address line.
           QorLabel(Value(ModuleShortName()));
           xb::con::SetPos(1, 0);
           return Value(MakerAddress());
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
