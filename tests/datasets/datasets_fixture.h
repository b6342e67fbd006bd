// The five data-set tables in a temporary installation under a mapped
// root, records added by helpers, the session's names (module, system,
// user, system list) standing in when their owners are not in the program,
// and the dialogs recorded (TablesTest).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datasets/dstables.h"
#include "datasets/settypes.h"
#include "tables/dbfopen.h"
#include "tables/descriptors.h"
#include "tables/tables_fixture.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/workarea.h"

namespace qor::testing {

class DatasetsTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    saved_names_ = std::make_unique<SavedFunctions>(
        std::initializer_list<const char*>{"TCFGNS", "TCFGNSS", "USER_SYSTEM", "USER_STR", "SYSLIST", "PICKONE"});
    xb::RegisterFunction("TCFGNS", [](xb::Args&) { return xb::Value("SOZ"); });
    xb::RegisterFunction("TCFGNSS", [](xb::Args&) { return xb::Value(xb::Cp852("Sprzedaż")); });
    xb::RegisterFunction("USER_SYSTEM", [this](xb::Args&) { return xb::Value(system); });
    xb::RegisterFunction("USER_STR", [](xb::Args&) { return xb::Value(" 1"); });
    xb::RegisterFunction("SYSLIST", [](xb::Args&) {
      std::vector<xb::Value> l;
      for (auto [n, v] : std::initializer_list<std::pair<const char*, int>>{
               {"Sprzedaż", 1}, {"Zakup", 2}, {"Rozrachunki", 3}, {"Finanse", 4}, {"Magazyny", 5},
               {"Kadry", 6}, {"Płace", 7}, {"Cennik", 8}, {"Kontrahenci", 11}, {"Produkcja", 13},
               {"Środki trwałe", 14}, {"Księga podatkowa", 15}, {"Archiwacja Rozr.", 16},
               {"Księgi inwent.", 17}, {"Administrator", 9}})
        l.push_back(xb::Value::FromItems({xb::Value(xb::Cp852(n)), xb::Value(v)}));
      return xb::Value::FromItems(std::move(l));
    });
    answer = 0;
    // Tables are shared, as the program's start-up sets it.
    xb::SetSetting(xb::_SET_EXCLUSIVE, xb::Value(false));
  }

  void TearDown() override {
    xb::SetSetting(xb::_SET_EXCLUSIVE, xb::Value(true));
    saved_names_.reset();
    TablesTest::TearDown();
  }

  static xb::Value Codes(std::initializer_list<int> codes) {
    std::vector<xb::Value> v;
    for (int c : codes) v.push_back(xb::Value(c));
    return xb::Value::FromItems(std::move(v));
  }

  // Tables 20 to 24 open (created when missing).
  void OpenModel() { ASSERT_TRUE(VexaOpenAll(Codes({20, 21, 22, 23, 24}), xb::Value("AP"))); }

  // Appends a record with the given fields (values in the table's types).
  static uint32_t Add(int area, std::initializer_list<std::pair<const char*, xb::Value>> fields) {
    xb::WorkArea* a = xb::WorkAreas::Get().Area(area);
    EXPECT_TRUE(a && a->LockFile());
    EXPECT_TRUE(a->Append(false));
    for (auto& [name, v] : fields) {
      int i = a->FieldIndex(name);
      EXPECT_GE(i, 0) << name;
      a->PutField(i, v);
    }
    a->Commit();
    uint32_t rec = a->RecNo();
    a->Unlock();
    return rec;
  }
  static xb::Value C(const char* utf8) { return xb::Value(xb::Cp852(utf8)); }

  static uint32_t AddBranch(double number, const char* id, const char* path) {
    return Add(ds::kGroup, {{"GROUP", xb::Value(number)}, {"SETGROUP", C(id)}, {"NAME", C(id)}, {"PATH", C(path)},
                            {"NAZWA1", C(id)}, {"WALUTA", xb::Value("ZLN")}});
  }
  static uint32_t AddSet(double number, const char* branch, const char* name, const char* systems) {
    return Add(ds::kHead, {{"SET", xb::Value(number)}, {"SETGROUP", C(branch)}, {"NAME", C(name)},
                           {"SYSTEMS", xb::Value(systems)}});
  }
  static uint32_t AddItem(double set, const char* type, double group) {
    return Add(ds::kItem, {{"SET", xb::Value(set)}, {"TYPE", xb::Value(type)}, {"CLASS", xb::Value(group)}});
  }
  static uint32_t AddGroup(double number, const char* type, const char* name, const char* path) {
    return Add(ds::kClass, {{"CLASS", xb::Value(number)}, {"TYPE", xb::Value(type)}, {"NAME", C(name)},
                            {"PATH", C(path)}});
  }

  // Field values of every live record of a table in natural order.
  static std::vector<std::string> Rows(int area, std::initializer_list<const char*> fields) {
    std::vector<std::string> out;
    xb::WorkArea* a = xb::WorkAreas::Get().Area(area);
    if (!a) return out;
    int order = a->ControllingOrder();
    a->SetControllingOrder(0);
    for (a->GoTop(); !a->Eof(); a->Skip(1)) {
      std::string row;
      for (const char* f : fields) {
        xb::Value v = a->GetField(a->FieldIndex(f));
        if (!row.empty()) row += "|";
        row += v.IsNumber() ? std::to_string(static_cast<long>(v.AsNumber())) : xb::ToUtf8(RTrim(v.AsText()));
      }
      out.push_back(row);
    }
    a->SetControllingOrder(order);
    return out;
  }

  // A file under the root (a stored path such as \ZQ\SOT\X.MEM), made with its directories.
  void MakeFile(const std::string& rel, const std::string& content = "x") {
    std::filesystem::path p = root + "/" + rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << content;
  }
  bool Exists(const std::string& rel) const { return std::filesystem::exists(root + "/" + rel); }

  // Makes the directory of a stored path hold every required file of a
  // type (a table as an empty file named by its descriptor, a mask as one
  // file it matches).
  void MakeComplete(const std::string& stored_dir, const char* type) {
    const SetType* t = FindSetType(type);
    ASSERT_NE(t, nullptr);
    std::string rel = stored_dir;
    for (char& c : rel)
      if (c == '\\') c = '/';
    std::filesystem::create_directories(root + "/" + rel);
    for (const SetTypeMember& m : t->members) {
      if (!m.Required()) continue;
      if (m.table) {
        // The table with the descriptor's fields and no indexes (not every
        // catalogue descriptor lists the fields its indexes need).
        xb::Value d = VexaFile(xb::Value(m.table));
        if (!d.IsArray()) continue;
        xb::Value fields = *d.At(kDescFields);
        if (fields.Len() == 0)
          fields = xb::Value::FromItems({xb::Value::FromItems({xb::Value("X"), xb::Value("C"), xb::Value(1), xb::Value(0)})});
        xb::Value adhoc = VexaFile(xb::Value(251), xb::Value("MAKE"), xb::Value(stored_dir), *d.At(kDescDbf), xb::Value(),
                                   xb::Value(), xb::Value::NewArray(), fields);
        EXPECT_TRUE(DbfOpen(adhoc, "AP")) << m.table << (questions.empty() ? "" : questions.back());
        xb::WorkAreas::Get().Close(251);
        continue;
      }
      std::string name = m.file;
      for (char& c : name)
        if (c == '*' || c == '?') c = '1';
      MakeFile(rel + name);
    }
  }

  int system = 1;

 private:
  std::unique_ptr<SavedFunctions> saved_names_;
};

}  // namespace qor::testing
