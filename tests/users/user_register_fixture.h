// The user register on the headless console: an installation under a
// temporary root (\ZQ\INSTAL\ with UZYTK.DBF opened as UZ in work area 3),
// a session user, and the dialogs recorded. The session user's functions
// stand in here only where the program has none registered; the password
// box and the data-set access editor always answer from the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "console/headless.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "registers/register_fixture.h"
#include "ui/dialog.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/temp_root.h"
#include "xbase/workarea.h"

namespace qor::testing {

using xb::Value;
namespace con = xb::con;

struct RegisterUser {
  const char* number;
  const char* ident;
  const char* surname = "";
  const char* dir = "";
  const char* password = "";  // "" none
  const char* rights = "00000000000000000000";
};

class UsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    term = &con::UseHeadless();
    // A fixed day and time, so anything dated reads the same on every run.
    xb::SetFixedClock(xb::DayFromDate(2026, 1, 5), 36000.0);
    root = xb::testing::MakeTempRoot("qor_users");
    old_cwd = xb::testing::EnterTempRoot(root);
    // With SET DELETED on, skips and seeks pass over deleted rows; the tests rely on this to empty
    // the table between cases.
    xb::SetSetting(xb::_SET_DELETED, Value(true));
    xb::SetSetting(xb::_SET_CONFIRM, Value(true));
    xb::SetSetting(xb::_SET_EXIT, Value(false));
    xb::SetSetting(xb::_SET_ESCAPE, Value(true));
    for (const auto& [role, colour] : std::vector<std::pair<const char*, const char*>>{
             {"C_S", "W/N"}, {"C_1", "N/W"}, {"C_I", "N/W"}, {"C_I1", "GR+/R"}, {"C_R", "W/B,W+/R"},
             {"C_R1", "W/B"}, {"C_K", "W+/B,N/W"}})
      xb::DeclarePublic(role) = Value(colour);
    xb::DeclarePublic("PRNTR") = Value(1);
    xb::DeclarePublic("PRNTF") = Value(1);
    xb::DeclarePublic("PRNBELL") = Value(0);
    xb::DeclarePublic("PRNPRZER") = Value(0);
    xb::CallFunction("MW_LINIA", {Value(2)});

    // Records the question and the label of each item, then answers from the answers queue, front
    // first; once the queue is empty it answers 1. With answers = {2}, the first dialog gets 2 and
    // each later one 1.
    stand.Put("MYALERT", [this](xb::Args& a) {
      std::string q = a[0].IsText() ? xb::ToUtf8(a[0].AsText()) : std::string();
      std::vector<std::string> items;
      if (a[1].IsArray())
        for (size_t i = 1; i <= a[1].Len(); ++i) {
          const Value* it = a[1].At(i);
          // An item may be an array whose first element is its label; a label that is not text is
          // recorded as "?", so indices still line up with the dialog's items.
          const Value* t = it->IsArray() ? it->At(1) : it;
          items.push_back(t && t->IsText() ? xb::ToUtf8(t->AsText()) : std::string("?"));
        }
      alerts.push_back(q);
      alert_items.push_back(items);
      if (!answers.empty()) {
        int r = answers.front();
        answers.pop_front();
        return Value(r);
      }
      return Value(1);
    });
    // Records the warning's text; every warning gets "T".
    stand.Put("UWAGA", [this](xb::Args& a) {
      warnings.push_back(xb::ToUtf8(a[0].AsText()));
      return Value("T");
    });
    // Records each prompt and returns the next typed value, or NIL when the queue is empty.
    stand.Put("H_GETBOXED", [this](xb::Args& a) {
      boxes.push_back(xb::ToUtf8(a[0].AsText()));
      if (typed.empty()) return Value();
      Value r = typed.front();
      typed.pop_front();
      return r;
    });
    // Counts the calls and writes access_sets into the SETS field of whichever table is current,
    // so the caller must have the user's row current in UZYTK. It then releases that record's
    // lock, which tests check through LockedRecords.
    stand.Put("SETDRVRUSER", [this](xb::Args&) {
      ++access_edits;
      if (!access_sets.empty()) {
        xb::WorkArea& t = xb::CurrentTable();
        t.PutField(t.FieldIndex("SETS"), Value(access_sets));
      }
      xb::CurrentTable().UnlockRecord(xb::CurrentTable().RecNo());
      return Value();
    });
    // The no-op RAMA0 is registered only when the program has none.
    if (!xb::FindFunction("RAMA0")) stand.Put("RAMA0", [](xb::Args&) { return Value(); });
    StandInForTheSessionUser();
    if (xb::FindFunction("USER_SYSTEM")) xb::CallFunction("USER_SYSTEM", {Value(9)});

    // The branch and data-set tables exist, empty, as in an installation.
    for (int code : {20, 23}) {
      // Each table is opened in the work area of its own code and closed at once, so the files
      // exist while no area holds them.
      xb::WorkAreas::Get().Select(code);
      ASSERT_TRUE(xb::CallFunction("VEXAOPEN", {Value(code), Value(), Value("AEH")}).AsLogical());
      xb::CallFunction("VEXACLOSE", {Value(code)});
    }
    xb::WorkAreas::Get().Select(3);
    ASSERT_TRUE(xb::CallFunction("VEXAOPEN", {Value(3), Value(), Value("AEH")}).AsLogical());
  }

  void TearDown() override {
    // On failure, the dialogs, the warnings and the final screen go to stderr.
    if (HasFailure()) {
      // What the user saw, for the failure's reader.
      for (const std::string& a : alerts) std::cerr << "dialog: " << a << "\n";
      for (const std::string& w : warnings) std::cerr << "warning: " << w << "\n";
      std::cerr << term->Text() << "\n";
    }
    xb::WorkAreas::Get().CloseAll();
    xb::SetSetting(xb::_SET_DELETED, Value(false));
    xb::SetSetting(xb::_SET_CONFIRM, Value(false));
    // The working directory is restored before the root is removed, so the removed tree is no
    // longer the working directory; with the error_code overload, a failed removal does not throw
    // in TearDown.
    std::filesystem::current_path(old_cwd);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    xb::UseSystemClock();
  }

  // The session user's functions, as the login module gives them, for a
  // program that has none registered yet.
  void StandInForTheSessionUser() {
    if (!xb::FindFunction("H_CHKSUM"))
      stand.Put("H_CHKSUM", [](xb::Args& a) {
        if (!a[0].IsText()) return Value(0);
        std::string p = a[0].AsText();
        p.resize(20, ' ');
        double sum = 0;
        // The unsigned char cast makes CP852 bytes above 127 count as positive values.
        for (size_t i = 0; i < p.size(); ++i) sum += (static_cast<unsigned char>(p[i]) - 30) * static_cast<double>(i + 1);
        return Value(sum * (std::atoi(a[1].AsText().c_str()) + 1));
      });
    if (!xb::FindFunction("H_SETGET"))
      stand.Put("H_SETGET", [this](xb::Args& a) {
        if (a[0].IsArray()) session = a[0];
        return session;
      });
    if (!xb::FindFunction("USER_RIGHT"))
      stand.Put("USER_RIGHT", [](xb::Args& a) {
        Value user = xb::CallFunction("H_SETGET", {});
        std::string rights = user.At(5) ? user.At(5)->AsText() : std::string();
        // The level is the digit at position 9 of the rights (index 8), or 6 when it is missing or
        // not 0 to 6; access is granted only below 6 and up to the asked level. With
        // "66666666266666666666", the level is 2: USER_RIGHT(2) is true and USER_RIGHT(1) false.
        int level = rights.size() >= 9 && rights[8] >= '0' && rights[8] <= '6' ? rights[8] - '0' : 6;
        return Value(level < 6 && level <= a[0].AsNumber());
      });
    if (!xb::FindFunction("HADMI"))
      stand.Put("HADMI", [](xb::Args&) {
        // Returns true when area 3 is not open, or when user 0 is missing or its HASLO differs
        // from the hash of an empty password by 0.5 or more. Otherwise it makes user 0 the session
        // user and returns false.
        xb::WorkArea* uz = xb::WorkAreas::Get().Area(3);
        if (!uz) return Value(true);
        uint32_t here = uz->RecNo();
        bool open = uz->Seek(Value(" 0"), false);
        bool free = open && std::fabs(uz->GetField(uz->FieldIndex("HASLO")).AsNumber() -
                                      xb::CallFunction("H_CHKSUM", {Value(""), Value(" 0")}).AsNumber()) < 0.5;
        // Built while user 0 is current, so position 8 holds its record number; its rights of 20
        // '0' give level 0 in USER_RIGHT.
        Value row = Value::FromItems({Value(" 0"), Value(""), Value(""), Value(0), Value(std::string(20, '0')),
                                      Value(""), Value(5), Value(static_cast<double>(uz->RecNo())),
                                      Value(std::string(26, '1')), Value(true)});
        // Restores the record pointer, so the caller's current row does not change.
        uz->GoTo(here);
        if (free) xb::CallFunction("H_SETGET", {row});
        return Value(!free);
      });
    if (!xb::FindFunction("SYSLIST"))
      stand.Put("SYSLIST", [](xb::Args&) {
        // The list's order is the order of the rows in the module-rights editor; each name is
        // converted to CP852 below.
        static const std::pair<const char*, int> kSystems[] = {
            {"Sprzedaż", 1},        {"Zakup", 2},          {"Rozrachunki", 3},   {"Finanse", 4},
            {"Magazyny", 5},        {"Kadry", 6},          {"Płace", 7},         {"Cennik", 8},
            {"Kontrahenci", 11},    {"Produkcja", 13},     {"Środki trwałe", 14}, {"Księga podatkowa", 15},
            {"Archiwacja Rozr.", 16}, {"Księgi inwent.", 17}, {"Administrator", 9}};
        std::vector<Value> v;
        for (const auto& [n, s] : kSystems) v.push_back(Value::FromItems({Value(xb::Cp852(n)), Value(s)}));
        return Value::FromItems(std::move(v));
      });
  }

  static Value Hash(const std::string& password, const std::string& number) {
    return xb::CallFunction("H_CHKSUM", {Value(password), Value(number)});
  }

  xb::WorkArea& Users() { return *xb::WorkAreas::Get().Area(3); }
  // Returns the field with its padding, so tests compare padded text such as "JAN     ".
  std::string Get(const char* field) { return Users().GetField(Users().FieldIndex(field)).AsText(); }

  // Each row is appended with its password hashed for its own number, all 26 print rights set and
  // the active flag on; it is committed and unlocked before the next, so no lock remains. An
  // ASSERT failure ends the whole call.
  void AddUsers(const std::vector<RegisterUser>& rows) {
    xb::WorkArea& t = Users();
    for (const RegisterUser& r : rows) {
      ASSERT_TRUE(t.Append());
      auto put = [&](const char* f, Value v) { t.PutField(t.FieldIndex(f), v); };
      put("NR_UZYTK", Value(r.number));
      put("IDENT", Value(r.ident));
      put("NAZWISKO", Value(xb::Cp852(r.surname)));
      put("KATALOG", Value(r.dir));
      put("HASLO", Hash(r.password, r.number));
      put("UPR", Value(r.rights));
      put("WYDRUK", Value(std::string(26, '1')));
      put("AKTYWNY", Value(true));
      t.Commit();
      t.Unlock();
    }
    // The table ends at its top row, as if nothing had moved it.
    t.GoTop();
  }

  // A branch in the branch table (SETGROUP.DBF).
  void AddBranch(int number, const char* id) {
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    // The previous work area is selected again at the end, so the caller's current table does not
    // change.
    const int previous = wa.Current();
    wa.Select(23);
    ASSERT_TRUE(xb::CallFunction("VEXAOPEN", {Value(23), Value(), Value("EH")}).AsLogical());
    xb::WorkArea& t = *wa.Area(23);
    ASSERT_TRUE(t.Append());
    t.PutField(t.FieldIndex("SETGROUP"), Value(id));
    t.PutField(t.FieldIndex("NAME"), Value(id));
    t.PutField(t.FieldIndex("GROUP"), Value(number));
    t.Commit();
    t.Unlock();
    xb::CallFunction("VEXACLOSE", {Value(23)});
    wa.Select(previous);
  }

  // The session user made the row with that number (its record as the login makes it).
  void LogInAs(const std::string& number) {
    xb::WorkArea& t = Users();
    ASSERT_TRUE(t.Seek(Value(number), false));
    auto f = [&](const char* n) { return t.GetField(t.FieldIndex(n)); };
    // A field of only spaces gives "": find_last_not_of returns npos, and npos + 1 wraps to 0.
    auto trimmed = [&](const char* n) {
      std::string s = f(n).AsText();
      return Value(s.substr(0, s.find_last_not_of(' ') + 1));
    };
    // The positions match the default session and HADMI's row: number, identifier, surname, hash,
    // rights, directory, then the record number at position 8 and the print rights at 9.
    xb::CallFunction("H_SETGET", {Value::FromItems({f("NR_UZYTK"), trimmed("IDENT"), trimmed("NAZWISKO"),
                                                    f("HASLO"), f("UPR"), f("KATALOG"), Value(6),
                                                    Value(static_cast<double>(t.RecNo())), f("WYDRUK"),
                                                    Value(true)})});
  }

  bool Seek(const std::string& number) { return Users().Seek(Value(number), false); }

  // Runs the register; the keys must end it.
  void Run() {
    // MODIUZ returns when its bar is left; keys still pending mean it ended before the test
    // expected.
    xb::CallFunction("MODIUZ", {});
    EXPECT_EQ(term->Pending(), 0u) << "keys left unread";
  }

  // Keys from text: characters as typed, "{Enter}" and the like as keys.
  void Type(std::string_view utf8) {
    static const std::vector<std::pair<std::string, int>> names = {
        {"Enter", con::K_ENTER}, {"Esc", con::K_ESC}, {"Up", con::K_UP}, {"Down", con::K_DOWN},
        {"Home", con::K_HOME},   {"End", con::K_END}, {"PgDn", con::K_PGDN}, {"PgUp", con::K_PGUP},
        {"^Y", con::K_CTRL_Y},   {"Del", con::K_DEL}, {"BS", con::K_BS}};
    // The text is converted to CP852 first, so each Polish letter is one key. Each '{' needs a
    // matching '}', and a name not in the table sends no key. "{Enter}EWA" sends K_ENTER, 'E',
    // 'W', 'A'.
    std::string s = xb::Cp852(utf8);
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '{') {
        size_t e = s.find('}', i);
        std::string name = s.substr(i + 1, e - i - 1);
        for (const auto& [n, k] : names)
          if (n == name) term->Key(k);
        i = e;
      } else {
        term->Key(static_cast<unsigned char>(s[i]));
      }
    }
  }

  // The path is relative to the root, with forward slashes: "HOME/KOWALSKI/EXPL".
  bool Exists(const std::string& rel) const { return std::filesystem::exists(root + "/" + rel); }
  // Matches a whole dialog text exactly, ';' separators included.
  bool Alerted(const std::string& text) const {
    return std::find(alerts.begin(), alerts.end(), text) != alerts.end();
  }

  // Not owned; set in SetUp from the headless console.
  con::HeadlessBackend* term = nullptr;
  std::string root;
  std::filesystem::path old_cwd;
  Stand stand;
  // The session before any login: user " 0" whose rights are 25 '6', so USER_RIGHT refuses every
  // level until HADMI or LogInAs replaces it.
  Value session = Value::FromItems({Value(" 0"), Value(""), Value(""), Value(0), Value(std::string(25, '6')),
                                    Value(""), Value(5), Value(0), Value(std::string(26, '1')), Value(true)});
  std::vector<std::string> alerts;
  std::vector<std::vector<std::string>> alert_items;
  std::deque<int> answers;
  std::vector<std::string> warnings;
  std::vector<std::string> boxes;
  std::deque<Value> typed;  // the password box's answers (NIL: Esc)
  int access_edits = 0;
  std::string access_sets = "1";
};

}  // namespace qor::testing
