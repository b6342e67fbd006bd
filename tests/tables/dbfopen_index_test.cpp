// Index files of a table opened from its descriptor: built when missing or
// when the table is new, checked against the descriptor's key and FOR texts
// on every open, rebuilt all together on a difference.
#include <filesystem>
#include <fstream>

#include "tables/dbfopen.h"
#include "tables/descriptors.h"
#include "tables/tables_fixture.h"
#include "xbase/expr.h"
#include "xbase/files.h"

namespace qor {
namespace {

using xb::Value;

Value Index(const char* file, const char* key, const char* for_text = nullptr) {
  return Value::FromItems({Value(file), Value(key), Value(false), for_text ? Value(for_text) : Value()});
}

Value Desc(std::vector<Value> indexes) {
  Value fields = Value::FromItems({Value::FromItems({Value("NR"), Value("C"), Value(2), Value(0)}),
                                   Value::FromItems({Value("IDENT"), Value("C"), Value(8), Value(0)}),
                                   Value::FromItems({Value("AKT"), Value("L"), Value(1), Value(0)})});
  return VexaPrepare(VexaFile(Value(252), Value("U"), Value(), Value("U.DBF"), Value(), Value(),
                              Value::FromItems(std::move(indexes)), fields),
                     Value(), Value(), Value("\\ZQ\\INSTAL\\"));
}

class DbfOpenIndexTest : public testing::TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    EraseChecked();
    xb::RegisterFunction("ODOMETER1", [this](xb::Args& a) {
      builds.push_back(xb::ToUtf8(a[1].AsText()));
      return Value();
    });
  }
  // Fills the table with users " 3", " 1", " 2" (the second one inactive).
  void Fill() {
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(252);
    const char* nr[] = {" 3", " 1", " 2"};
    const char* id[] = {"CCC", "AAA", "BBB"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(a.Append());
      a.PutField(0, Value(nr[i]));
      a.PutField(1, Value(id[i]));
      a.PutField(2, Value(i != 1));
    }
    a.Commit();
    a.Unlock();
  }
  std::vector<uint32_t> Walk(int order) {
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(252);
    a.SetControllingOrder(order);
    std::vector<uint32_t> out;
    for (a.GoTop(); !a.Eof(); a.Skip(1)) out.push_back(a.RecNo());
    return out;
  }
  bool Built(const std::string& file) {
    for (auto& b : builds)
      if (b.find(file) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> builds;
};

TEST_F(DbfOpenIndexTest, NewTableGetsItsIndexesOpenedInDescriptorOrder) {
  Value d = Desc({Index("UA.NTX", "FIELD->NR", "FIELD->AKT"), Index("UB.NTX", "FIELD->IDENT")});
  ASSERT_TRUE(DbfOpen(d, "AEH"));
  Fill();
  xb::WorkArea& a = *xb::WorkAreas::Get().Area(252);
  ASSERT_EQ(a.OrderCount(), 2);
  EXPECT_EQ(a.ControllingOrder(), 1);
  EXPECT_EQ(a.OrderAt(1)->KeyText(), "FIELD->NR");
  EXPECT_EQ(a.OrderAt(1)->ForText(), "FIELD->AKT");
  EXPECT_EQ(Walk(1), (std::vector<uint32_t>{3, 1}));  // the inactive user is not in the order
  EXPECT_EQ(Walk(2), (std::vector<uint32_t>{2, 3, 1}));
}

TEST_F(DbfOpenIndexTest, KeysDifferingOnlyInCaseAreAcceptedAndAChangedForRebuildsAll) {
  ASSERT_TRUE(DbfOpen(Desc({Index("UA.NTX", "FIELD->NR", "FIELD->AKT"), Index("UB.NTX", "field->ident")}), "AEH"));
  Fill();
  xb::WorkAreas::Get().Close(252);

  builds.clear();
  ASSERT_TRUE(DbfOpen(Desc({Index("UA.NTX", "field->nr", "field->akt"), Index("UB.NTX", "FIELD->IDENT")}), "H"));
  EXPECT_TRUE(builds.empty());
  xb::WorkAreas::Get().Close(252);

  // Without a FOR text in the descriptor, an index holding one is accepted.
  ASSERT_TRUE(DbfOpen(Desc({Index("UA.NTX", "FIELD->NR"), Index("UB.NTX", "FIELD->IDENT")}), "H"));
  EXPECT_TRUE(builds.empty());
  xb::WorkAreas::Get().Close(252);

  ASSERT_TRUE(DbfOpen(Desc({Index("UA.NTX", "FIELD->NR", "!FIELD->AKT"), Index("UB.NTX", "FIELD->IDENT")}), "H"));
  EXPECT_TRUE(Built("UA.NTX"));
  EXPECT_TRUE(Built("UB.NTX"));
  EXPECT_EQ(Walk(1), (std::vector<uint32_t>{2}));
}

TEST_F(DbfOpenIndexTest, AMissingIndexFileRebuildsEveryIndex) {
  ASSERT_TRUE(DbfOpen(Desc({Index("UA.NTX", "FIELD->NR"), Index("UB.NTX", "FIELD->IDENT")}), "AEH"));
  Fill();
  xb::WorkAreas::Get().Close(252);
  std::filesystem::remove(Install("UB.NTX"));
  builds.clear();
  ASSERT_TRUE(DbfOpen(Desc({Index("UA.NTX", "FIELD->NR"), Index("UB.NTX", "FIELD->IDENT")}), "H"));
  EXPECT_TRUE(Built("UA.NTX"));
  EXPECT_TRUE(Built("UB.NTX"));
  EXPECT_EQ(Walk(2), (std::vector<uint32_t>{2, 3, 1}));
}

// An index whose header cannot be read (not an index, cut short, a key text
// that does not compile) is built again at open as a missing one is.
TEST_F(DbfOpenIndexTest, AnIndexWhoseHeaderCannotBeReadIsBuiltAgain) {
  const Value desc = Desc({Index("UA.NTX", "FIELD->NR"), Index("UB.NTX", "FIELD->IDENT")});
  ASSERT_TRUE(DbfOpen(desc, "AEH"));
  Fill();
  xb::WorkAreas::Get().Close(252);
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
  } cases[] = {
      {"not an index", [](std::string* b) { *b = std::string(4096, 'x'); }},
      {"empty", [](std::string* b) { b->clear(); }},
      {"cut in its header", [](std::string* b) { b->resize(300); }},
      {"key text unreadable", [](std::string* b) { b->replace(22, 10, "\x01((FIELD->"); }},
      {"FOR text unreadable", [](std::string* b) { b->replace(282, 6, "AKT ))"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    {
      std::ifstream in(Install("UB.NTX"), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    c.damage(&bytes);
    std::ofstream(Install("UB.NTX"), std::ios::binary | std::ios::trunc) << bytes;
    builds.clear();
    questions.clear();
    ASSERT_TRUE(DbfOpen(desc, "H"));
    EXPECT_TRUE(questions.empty()) << questions[0];
    EXPECT_TRUE(Built("UA.NTX"));
    EXPECT_TRUE(Built("UB.NTX"));
    EXPECT_EQ(Walk(2), (std::vector<uint32_t>{2, 3, 1}));
    xb::WorkAreas::Get().Close(252);
  }
  // A whole index is opened as it is.
  builds.clear();
  ASSERT_TRUE(DbfOpen(desc, "H"));
  EXPECT_TRUE(builds.empty());
}

// A key that names a field the table lacks: the message names the table, the
// index and the field, and the indexes built before it are not left behind
// (the set is built whole or not at all); the table itself stays.
TEST_F(DbfOpenIndexTest, AKeyNamingAMissingFieldStopsTheBuildAndLeavesNoIndex) {
  xb::RegisterFunction("ERRDESC", [](xb::Args& a) {
    auto* e = static_cast<xb::ErrorObject*>(a[0].AsObject());
    return Value(e->description + " " + e->filename + " " + e->operation);
  });
  EXPECT_FALSE(DbfOpen(Desc({Index("UA.NTX", "FIELD->NR"), Index("UB.NTX", "FIELD->NR+FIELD->KLIENT"),
                             Index("UC.NTX", "FIELD->IDENT")}),
                       "AP"));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0],
            "Błąd tworzenia indeksów zbioru \\ZQ\\INSTAL\\U.DBF;Variable does not exist \\ZQ\\INSTAL\\UB.NTX KLIENT"
            " [   Naciśnij ENTER lub ESC   ]");
  EXPECT_EQ(InstallFiles(), std::vector<std::string>{"U.DBF"});
  EXPECT_EQ(xb::WorkAreas::Get().Area(252), nullptr);
}

TEST_F(DbfOpenIndexTest, AnIndexInUseElsewhereCannotBeRebuilt) {
  ASSERT_TRUE(DbfOpen(Desc({Index("UA.NTX", "FIELD->NR")}), "AEH"));
  Fill();
  // Another program keeps the table and its index open.
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(200);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\U.DBF", "OTHER", true, false));
  xb::CallFunction("ORDLISTADD", {Value("\\ZQ\\INSTAL\\UA.NTX")});
  wa.Close(252);
  EXPECT_FALSE(DbfOpen(Desc({Index("UA.NTX", "FIELD->IDENT")}), "H"));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].rfind("Błąd tworzenia indeksów zbioru \\ZQ\\INSTAL\\U.DBF (KLUCZ);Skasowanie starego zbioru "
                               "indeksowego;\\ZQ\\INSTAL\\UA.NTX nie jest możliwe;Prawdopodobnie zbiór w użyciu;z "
                               "innego stanowiska.",
                               0),
            0u)
      << questions[0];
  EXPECT_TRUE(std::filesystem::exists(Install("UA.NTX")));
}

}  // namespace
}  // namespace qor
