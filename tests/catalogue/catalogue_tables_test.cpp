// The catalogue's descriptors at work: tables created from them, opened again,
// and old tables brought up to date through their initialisers.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_fixture.h"
#include "tables/descriptors.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/expr.h"
#include "xbase/paths.h"

namespace qor {
namespace {

using xb::Value;
namespace fs = std::filesystem;

class CatalogueTablesTest : public testing::CatalogueTest {
 protected:
  // The catalogue's descriptor for code, with its files in dir (stored form, "\"-terminated).
  static Value Prepared(int code, const std::string& dir) {
    return VexaPrepare(VexaFile(Value(code)), Value(), Value(), Value(dir));
  }

  static std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // A table as an older program version left it, in the working directory.
  void OldTable(const std::string& name, const std::vector<xb::FieldInfo>& fields,
                const std::vector<std::vector<Value>>& records) {
    ASSERT_TRUE(xb::DbfTable::Create(name, fields).ok());
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(200);
    ASSERT_TRUE(wa.Use(false, name, "OLD", false, false));
    xb::WorkArea& a = *wa.CurrentArea();
    for (const auto& r : records) {
      a.Append();
      for (size_t i = 0; i < r.size(); ++i) a.PutField(static_cast<int>(i), r[i]);
    }
    a.Commit();
    wa.Close(200);
  }

  std::string Get(const char* expr) {
    Value v = xb::EvalText(expr);
    return v.IsDate() ? xb::CallFunction("DTOS", {v}).AsText() : v.IsText() ? v.AsText() : xb::CallFunction("STR", {v}).AsText();
  }
};

bool WidthsByName(const Value& desc) {
  const Value& f = *desc.At(kDescFields);
  for (size_t i = 1; i <= f.Len(); ++i)
    if (f.At(i)->At(kFldWidth)->IsText() || f.At(i)->At(kFldDec)->IsText()) return true;
  return false;
}

// Every table of the catalogue, each in an empty directory of its own: a table
// with a field list is created as described, and opened again in a new
// session it needs no upgrade. A field list with widths given by name cannot
// be created (such tables are made by copying); a table without one is never
// created. Indexes whose keys name fields the list leaves out fail to build,
// with the table, the index and the field named, and leave no index file.
TEST_F(CatalogueTablesTest, EveryTableIsCreatedAsDescribedAndOpensAgainWithoutAnUpgrade) {
  int created = 0, indexed = 0;
  for (const catalogue::TableEntry& e : catalogue::Entries()) {
    if (e.shadowed) continue;
    const int code = e.code;
    SCOPED_TRACE(code);
    const std::string dir = "T" + std::to_string(code);
    fs::create_directory(dir);
    questions.clear();
    Value desc = Prepared(code, dir + "\\");
    const std::string stored_dbf = dir + "\\" + desc.At(kDescDbf)->AsText();
    const bool has_fields = desc.At(kDescFields)->Len() > 0;
    const bool opened = DbfOpen(desc, "AP");
    xb::WorkAreas::Get().Close(code);

    if (!has_fields) {
      EXPECT_FALSE(opened);
      EXPECT_TRUE(Files(dir).empty());
      continue;
    }
    if (WidthsByName(desc)) {
      EXPECT_FALSE(opened);
      ASSERT_EQ(questions.size(), 1u);
      EXPECT_EQ(questions[0].rfind("Błąd tworzenia zbioru ", 0), 0u) << questions[0];
      EXPECT_TRUE(Files(dir).empty());
      continue;
    }
    const std::string dbf = xb::MapPath(stored_dbf).value_or("");  // names match without regard to case
    ASSERT_TRUE(fs::exists(dbf)) << stored_dbf;
    ++created;
    if (opened) {
      ++indexed;
      EXPECT_TRUE(questions.empty());
      const bool memo = fs::exists(fs::path(dbf).replace_extension(".DBT"));
      EXPECT_EQ(Files(dir).size(), 1 + desc.At(kDescIndexes)->Len() + (memo ? 1 : 0));
    } else {
      ASSERT_EQ(questions.size(), 1u);
      EXPECT_EQ(questions[0].rfind("Błąd tworzenia indeksów zbioru ", 0), 0u) << questions[0];
      EXPECT_NE(questions[0].find("Variable does not exist"), std::string::npos) << questions[0];
      // The message names the index that failed; no index file of the table is left.
      const Value& idx = *desc.At(kDescIndexes);
      bool named = false;
      for (size_t i = 1; i <= idx.Len(); ++i) {
        const std::string file = idx.At(i)->At(kIdxFile)->AsText();
        named = named || questions[0].find(dir + "\\" + xb::Upper(file) + " ") != std::string::npos;
        EXPECT_FALSE(xb::MapPath(dir + "\\" + file).has_value() && fs::exists(*xb::MapPath(dir + "\\" + file))) << file;
      }
      EXPECT_TRUE(named) << questions[0];
    }

    // A new session: the structure is compared again and found current.
    EraseChecked();
    struct stat before {};
    ::stat(dbf.c_str(), &before);
    questions.clear();
    EXPECT_TRUE(DbfOpen(Prepared(code, dir + "\\"), "XN"));
    xb::WorkAreas::Get().Close(code);
    EXPECT_TRUE(questions.empty()) << questions[0];
    struct stat after {};
    ::stat(dbf.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
  }
  // 30 tables list no field and 17 give widths by name; of the 176 created,
  // 69 have a key naming a field their list leaves out.
  EXPECT_EQ(created, 176);
  EXPECT_EQ(indexed, 107);
}

TEST_F(CatalogueTablesTest, AnIndexKeyNamingAMissingFieldIsReportedWithTableIndexAndField) {
  fs::create_directory("KL");
  // The customer table's list has no KLIENT, the field of its first key.
  EXPECT_FALSE(DbfOpen(Prepared(33, "KL\\"), "AP"));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0],
            "Błąd tworzenia indeksów zbioru KL\\KLIENCI.DBF;Variable does not exist KL\\KLIENCIK.NTX KLIENT"
            "; (DOS 0) [   Naciśnij ENTER lub ESC   ]");
  EXPECT_EQ(Files("KL"), std::vector<std::string>{"KLIENCI.DBF"});
  EXPECT_EQ(xb::WorkAreas::Get().Area(33), nullptr);
}

// Payroll initialisers call the payroll program's functions by name: without
// them the upgrade fails, says which function is missing, and the table stays
// as it was; with them the upgrade runs every initialiser of the list.
TEST_F(CatalogueTablesTest, PayrollInitialisersNeedThePayrollProgram) {
  const std::vector<xb::FieldInfo> old = {{"WSK", 'C', 1, 0},   {"RODZAJ", 'C', 1, 0}, {"TYP", 'C', 2, 0},
                                          {"P_I", 'C', 1, 0},   {"P_LISTA", 'C', 1, 0}, {"STAWKA", 'N', 8, 2}};
  OldTable("TYPY.DBF", old,
           {{Value("+"), Value("A"), Value("01"), Value("T"), Value("N"), Value(-7.5)},
            {Value("+"), Value("N"), Value("02"), Value("N"), Value("T"), Value(4.0)},
            {Value("-"), Value("P"), Value("03"), Value("T"), Value("N"), Value(0.0)}});
  const std::string before = Bytes("TYPY.DBF");
  testing::SavedFunctions saved({"ZASOPMEM", "PLA_MEM"});
  if (xb::FindFunction("ZASOPMEM")) GTEST_SKIP() << "the payroll program's functions are present";

  EXPECT_FALSE(xb::EvalText("VEXAOPEN(160, , \"AP\")").AsLogical());
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].rfind("Błąd aktualizacj zbioru TYPY.DBF;Undefined function ", 0), 0u) << questions[0];
  EXPECT_NE(questions[0].find("ZASOPMEM"), std::string::npos) << questions[0];
  EXPECT_EQ(Bytes("TYPY.DBF"), before);
  EXPECT_EQ(Files("."), std::vector<std::string>{"TYPY.DBF"});

  xb::RegisterFunction("ZASOPMEM", [](xb::Args& a) { return Value(a[0].AsNumber() == 16); });
  xb::RegisterFunction("PLA_MEM", [](xb::Args&) { return Value("N"); });
  questions.clear();
  ASSERT_TRUE(xb::EvalText("VEXAOPEN(160, , \"AP\")").AsLogical()) << questions[0];
  xb::EvalText("DBGOTOP()");
  std::string rows;
  for (int r = 0; r < 3; ++r, xb::EvalText("DBSKIP()"))
    rows += Get("TYP+P_URL+STR(STAWKA,6,2)+STR(STAWKAPROC,5,1)+P_ST+P_ZDR+PRZEP+P_CHOR+P_PIT") + ";";
  EXPECT_EQ(rows, "01N  0.00  7.5NTNTI;02T  4.00  0.0NNNNW;03N  0.00  0.0  N  ;");
}

// Initialisers built on the key functions and a NIL answer, through real upgrades.
TEST_F(CatalogueTablesTest, UpgradesRunTheCataloguesInitialisers) {
  OldTable("ROZLICZ.DBF", {{"KONTO", 'C', 13, 0}, {"FAKTURA", 'C', 14, 0}, {"RRMM", 'C', 6, 0},
                           {"TRESC", 'C', 30, 0}, {"WARTOSC", 'N', 12, 2}},
           {{Value("201"), Value("FV 1"), Value("200913"), Value("980512 wpłata"), Value(10.0)},
            {Value("201"), Value("FV 2"), Value("200802"), Value("bez daty"), Value(20.0)}});
  ASSERT_TRUE(DbfOpen(Prepared(138, ""), "AP")) << questions[0];
  xb::EvalText("DBGOTOP()");
  EXPECT_EQ(Get("FAKTURA+DTOS(DATA_K)+DTOS(DATA_OP)+DTOS(DATA_DOW)+NR_UZYTK"), "FV 1          2009123119980512" "20091231 0");
  xb::EvalText("DBSKIP()");
  EXPECT_EQ(Get("FAKTURA+DTOS(DATA_K)+DTOS(DATA_DOW)"), "FV 2          2008022920080229");
  EXPECT_EQ(Get("DTOS(DATA_OP)"), "        ");
  EXPECT_EQ(Get("WARTOSC"), "            20.00");  // widened to N 17 2

  // A fiscal date only for fiscal corrections: NIL leaves the others empty.
  OldTable("FAKOR.DBF", {{"FAKTURA", 'C', 14, 0}, {"FISKUS", 'L', 1, 0}, {"DATASP", 'D', 8, 0}},
           {{Value("K1"), Value(true), Value::Date(xb::DayFromDate(2020, 5, 4))},
            {Value("K2"), Value(false), Value::Date(xb::DayFromDate(2020, 5, 5))}});
  ASSERT_TRUE(DbfOpen(Prepared(46, ""), "AP")) << questions[0];
  xb::EvalText("DBSETORDER(0)");
  xb::EvalText("DBGOTOP()");
  EXPECT_EQ(Get("FAKTURA+DTOS(DATAFIS)+DTOS(DATAVAT)+WALUTA+STR(KURS,15,8)+WSK_RAB"),
            "K1            2020050420200504ZLS     0.00010000W");
  xb::EvalText("DBSKIP()");
  EXPECT_EQ(Get("FAKTURA+DTOS(DATAFIS)+DTOS(DATAVAT)"), "K2                    20200505");
}

}  // namespace
}  // namespace qor
