// A line register over a small test table on the headless console: the
// table T (KOD C 6 indexed, NAZWA C 20) in a temporary directory, the
// register's callbacks under the token "T" written here in C++, and the
// screen, the warnings and the callback calls recorded.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/headless.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/screen.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/stand_ins.h"
#include "xbase/workarea.h"

namespace qor::testing {

using xb::Value;
namespace con = xb::con;

// Replaces functions by name for the life of the object; what was there
// before comes back.
using Stand = xb::testing::StandIns;

class RegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    term = &con::UseHeadless();
    xb::SetFixedClock(xb::DayFromDate(2026, 1, 5), 36000.0);
    std::string tmpl = (std::filesystem::temp_directory_path() / "qor_reg_XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    xb::SetRoot("/");
    xb::SetSetting(xb::_SET_DELETED, Value(true));
    for (const char* role : {"C_S", "C_1", "C_I", "C_I1", "C_R", "C_R1", "C_K"}) xb::DeclarePublic(role);
    xb::DeclarePublic("C_S") = Value("W/N");
    xb::DeclarePublic("C_1") = Value("N/W");
    xb::DeclarePublic("C_I") = Value("N/W");
    xb::DeclarePublic("C_I1") = Value("GR+/R");
    xb::DeclarePublic("C_R") = Value("W/B,W+/R");
    xb::DeclarePublic("C_R1") = Value("W/B");
    xb::DeclarePublic("C_K") = Value("W+/B,N/W");
    xb::DeclarePublic("PRNTR") = Value(1);
    xb::DeclarePublic("PRNTF") = Value(1);
    xb::DeclarePublic("PRNBELL") = Value(0);
    xb::DeclarePublic("PRNPRZER") = Value(0);
    xb::CallFunction("MW_LINIA", {Value(2)});

    stand.Put("UWAGA", [this](xb::Args& a) {
      warnings.push_back(xb::ToUtf8(a[0].AsText()));
      return Value("T");
    });
    stand.Put("MYALERT", [this](xb::Args& a) {
      std::string q = a[0].IsText() ? xb::ToUtf8(a[0].AsText()) : std::string();
      if (a[1].IsArray())
        for (size_t i = 1; i <= a[1].Len(); ++i) {
          const Value* it = a[1].At(i);
          const Value* t = it->IsArray() ? it->At(1) : it;
          q += " [" + (t && t->IsText() ? xb::ToUtf8(t->AsText()) : std::string("?")) + "]";
        }
      alerts.push_back(q);
      if (!answers.empty()) {
        int r = answers.front();
        answers.erase(answers.begin());
        return Value(r);
      }
      return Value(1);
    });
    stand.Put("USER_RIGHT", [this](xb::Args& a) { return Value(a[0].AsNumber() >= user_level); });
    stand.Put("STARTFUN", [this](xb::Args& a) {
      calls.push_back("STARTFUN " + a[0].AsText());
      return Value();
    });
    stand.Put("ENDFUN", [this](xb::Args& a) {
      calls.push_back("ENDFUN " + (a[0].IsText() ? a[0].AsText() : std::string("NIL")));
      return Value();
    });
    stand.Put("FUNSPEC", [this](xb::Args&) {
      calls.push_back("FUNSPEC");
      return Value();
    });
    PutCallbacks("T");
  }

  void TearDown() override {
    xb::WorkAreas::Get().CloseAll();
    xb::SetSetting(xb::_SET_DELETED, Value(false));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    xb::UseSystemClock();
  }

  // The table T with rows "K00001".. in area 10 (area 1 is the help table's),
  // indexed on KOD; shared.
  void MakeTable(int rows, const std::function<std::string(int)>& code = {}) {
    std::string path = dir + "/T.DBF";
    ASSERT_TRUE(xb::DbfTable::Create(path, {{"KOD", 'C', 6, 0}, {"NAZWA", 'C', 20, 0}}).ok());
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(10);
    ASSERT_TRUE(wa.Use(false, path, "T", true, false));
    xb::WorkArea& t = *wa.CurrentArea();
    for (int i = 1; i <= rows; ++i) {
      ASSERT_TRUE(t.Append());
      t.PutField(0, Value(code ? code(i) : Code(i)));
      t.PutField(1, Value("Nazwa " + std::to_string(i)));
    }
    t.Commit();
    t.Unlock();
    xb::CallFunction("DBCREATEINDEX", {Value(dir + "/T.NTX"), Value("KOD")});
    t.GoTop();
  }
  static std::string Code(int i) {
    char b[16];  // "K", a sign and up to 10 digits
    std::snprintf(b, sizeof b, "K%05d", i);
    return b;
  }
  xb::WorkArea& Table() { return *xb::WorkAreas::Get().Area(10); }

  // The register's callbacks under a token, recording what they are given.
  void PutCallbacks(const std::string& token) {
    stand.Put("Ds_" + token, [this](xb::Args& a) {
      xb::WorkArea& t = xb::CurrentTable();
      std::string line = t.GetField(0).AsText() + " " + t.GetField(1).AsText();
      con::SetPos(static_cast<int>(a[0].AsNumber()), 3);
      con::DispOut(line);
      ++lines_drawn;
      return Value();
    });
    stand.Put("nag" + token, [this, token](xb::Args&) {
      calls.push_back("nag" + token);
      con::WriteAt(4, 3, "KOD    NAZWA", con::StandardAttr());
      return Value();
    });
    stand.Put("Str_" + token, [this, token](xb::Args& a) {
      calls.push_back("Str_" + token + " " + a[0].AsText());
      if (on_start) on_start();
      return Value();
    });
    stand.Put("Szuk" + token, [this](xb::Args&) {
      calls.push_back("Szuk");
      if (!search_for.empty()) xb::CurrentTable().Seek(Value(search_for), true);
      return Value();
    });
    stand.Put("grup" + token, [this](xb::Args&) {
      calls.push_back("grup");
      return Value();
    });
    stand.Put("Us_" + token, [this](xb::Args& a) {
      calls.push_back("Us " + a[0].AsText());
      buffer = a[0].AsText() == "D" ? std::string() : xb::CurrentTable().GetField(1).AsText();
      return Value();
    });
    stand.Put("Gt_" + token, [this](xb::Args& a) {
      calls.push_back("Gt " + a[1].AsText() + " " + std::to_string(static_cast<int>(a[0].AsNumber())));
      // The form: one key; Esc leaves, any other accepts the next prepared name.
      int key = con::Inkey(0.0);
      if (key != con::K_ESC && !names.empty()) {
        buffer = names.front();
        names.erase(names.begin());
      }
      return Value();
    });
    stand.Put("Sp_" + token, [this](xb::Args& a) {
      calls.push_back("Sp " + a[0].AsText());
      return Value(accept);
    });
    stand.Put("Rp_" + token, [this](xb::Args& a) {
      calls.push_back("Rp " + a[0].AsText());
      xb::WorkArea& t = xb::CurrentTable();
      if (a[0].AsText() == "D") t.PutField(0, Value(next_code));
      t.PutField(1, Value(buffer));
      return Value();
    });
    stand.Put("Kas_" + token, [this](xb::Args& a) {
      calls.push_back("Kas " + a[1].AsText());
      return Value(allow_delete);
    });
  }

  // Runs the register over T in rows 5-22, columns 1-78 (or as given).
  void Run(const Value& scope = Value(""), const Value& filter = Value(".t."), int rows_per_record = 1,
           int top = 5, int bottom = 22, const std::string& token = "T") {
    xb::CallFunction("EWIDENGR", {Value(top), Value(1), Value(bottom), Value(78), Value("T"), scope, filter,
                                  Value(token), Value(true), Value(), Value(rows_per_record), Value()});
    EXPECT_EQ(term->Pending(), 0u) << "keys left unread";
  }

  void Keys(std::initializer_list<int> codes) { term->Keys(codes); }
  std::string Line(int r) const {
    std::string s = term->Line(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // The code shown on a window row ("" when the row is blank).
  std::string CodeAt(int row) const { return term->Span(row, 3, 6) == "      " ? "" : term->Span(row, 3, 6); }
  // The character beside the window (the scroll marks) and the highlight mark.
  std::string MarkAt(int row) const { return term->Span(row, 79, 1); }
  std::string Pointer(int row) const { return term->Span(row, 1, 1); }

  Value Var(const char* name) const {
    const Value* v = xb::FindVar(name);
    return v ? *v : Value();
  }

  con::HeadlessBackend* term = nullptr;
  std::string dir;
  Stand stand;
  std::vector<std::string> warnings;
  std::vector<std::string> alerts;
  std::vector<int> answers;
  std::vector<std::string> calls;
  std::function<void()> on_start;
  int user_level = 0;          // USER_RIGHT(n) holds for n >= this
  int lines_drawn = 0;
  std::string buffer;          // the edit buffer of the register's form
  std::vector<std::string> names;  // what the form "types", one per form
  std::string next_code = "K99999";
  std::string search_for;
  bool accept = true;
  bool allow_delete = true;
};

}  // namespace qor::testing
