// The change register through a harness that switches it on (ZMIAINI):
// the table it writes, its rows byte for byte, the monitored lists, two
// stations at once.
#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "registers/change_register.h"
#include "registers/register_fixture.h"
#include "tables/dbfopen.h"
#include "xbase/numfmt.h"
#include "xbase/process_test_util.h"

namespace qor::testing {
namespace {

namespace fs = std::filesystem;

class ChangeRegisterTest : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    ResetChangeRegister();
    EraseChecked();  // the register table of an earlier test was checked in the same area
    xb::SetRoot(dir);
    inst = dir + "/ZQ/INSTAL";
    fs::create_directories(inst);
    stand.Put("USER_STR", [](xb::Args&) { return Value(" 7"); });
    stand.Put("VEXADBF", [this](xb::Args& a) {
      auto it = dbf_names.find(static_cast<int>(a[0].AsNumber()));
      return it == dbf_names.end() ? Value() : Value(it->second);
    });
    stand.Put("SETT", [this](xb::Args&) {
      calls.push_back("SETT");
      return Value();
    });
    stand.Put("UNSETT", [this](xb::Args&) {
      calls.push_back("UNSETT");
      return Value();
    });
  }
  void TearDown() override {
    ResetChangeRegister();
    RegisterTest::TearDown();
  }

  // REJZMIA.dbf of the given fields, so that ZMIAINI finds it.
  void MakeRegister(std::vector<xb::FieldInfo> fields = {{"NAZWAZB", 'C', 8, 0}}) {
    ASSERT_TRUE(xb::DbfTable::Create(inst + "/REJZMIA.dbf", fields).ok());
  }
  // REJZMIA.dbf in its older layout, the user a number: one row of user 4.
  // The selected area is kept.
  void MakeOldRegister() {
    MakeRegister({{"NAZWAZB", 'C', 8, 0}, {"UZYTK", 'N', 2, 0}});
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    const int selected = wa.Current();
    wa.Select(200);
    ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\REJZMIA.DBF", "OLD", false, false));
    ASSERT_TRUE(wa.CurrentArea()->Append());
    wa.CurrentArea()->PutField(0, Value("stary"));
    wa.CurrentArea()->PutField(1, Value(4.0));
    wa.CurrentArea()->Commit();
    wa.Close(200);
    wa.Select(selected);
  }
  void List(const char* letter, const std::string& text) {
    std::ofstream(inst + "/listaZb" + letter + ".txt", std::ios::binary) << text;
  }
  bool Init() { return !xb::CallFunction("ZMIAINI").IsLogical(); }

  // The table D (SYMB C 6, ILE N 8.2, DATA D, OK L, NAZWA C 50) in area 10
  // under an alias, its DBF name "dostawy.dbf", one record.
  void MakeTable(const std::string& alias = "DO", int area = 10) {
    std::string path = dir + "/dostawy.dbf";
    if (!fs::exists(path)) {
      ASSERT_TRUE(xb::DbfTable::Create(path, {{"SYMB", 'C', 6, 0}, {"ILE", 'N', 8, 2}, {"DATA", 'D', 8, 0},
                                              {"OK", 'L', 1, 0}, {"NAZWA", 'C', 50, 0}})
                      .ok());
    }
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(area);
    ASSERT_TRUE(wa.Use(false, "\\dostawy.dbf", alias, true, false));
    dbf_names[area] = "dostawy.dbf";
    xb::WorkArea& t = *wa.CurrentArea();
    if (t.LastRec() == 0) {
      ASSERT_TRUE(t.Append());
      t.PutField(0, Value("AB1"));
      t.PutField(1, Value(5.0));
      t.PutField(2, Value::Date(xb::DayFromDate(2025, 12, 31)));
      t.PutField(3, Value(false));
      t.PutField(4, Value("stara nazwa"));
      t.Commit();
      t.Unlock();
    }
    t.GoTo(1);
  }

  // An update of the current record through the register's calls, as the
  // engines make it.
  void Update(const std::function<void(xb::WorkArea&)>& change) {
    Value snapshot = Value::NewArray(), changes = Value::NewArray();
    xb::ArgList start;
    start.AddRef(&snapshot);
    start.Add(Value("A"));
    xb::Args s = start.View();
    xb::CallFunction("REJZMIA_START", s);
    xb::WorkArea& t = *xb::WorkAreas::Get().CurrentArea();
    ASSERT_TRUE(t.LockRecord(t.RecNo(), true));
    change(t);
    xb::ArgList end{snapshot};
    end.AddRef(&changes);
    xb::Args e = end.View();
    xb::CallFunction("REJZMIA_END", e);
    t.Commit();
    t.Unlock();
    xb::CallFunction("REJZMIA_ZAP", {changes, Value("A")});
  }

  // The register's records as stored (deletion flag and fields), and its
  // record length.
  std::vector<std::string> Rows(int* record_length = nullptr) {
    std::ifstream in(inst + "/REJZMIA.DBF", std::ios::binary);
    if (!in) in.open(inst + "/REJZMIA.dbf", std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 32) return {};
    auto u16 = [&](size_t at) { return static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8; };
    uint32_t count = static_cast<unsigned char>(data[4]) | static_cast<unsigned char>(data[5]) << 8 |
                     static_cast<unsigned char>(data[6]) << 16;
    size_t header = u16(8), len = u16(10);
    if (record_length) *record_length = static_cast<int>(len);
    std::vector<std::string> rows;
    for (uint32_t i = 0; i < count && header + (i + 1) * len <= data.size(); ++i)
      rows.push_back(data.substr(header + i * len, len));
    return rows;
  }
  static std::string Pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
  }
  // One stored row: " " + NAZWAZB SYMBOL MAG POZYCJA DATA_ZM GODZ_ZM UZYTKC POLE INFO PRZED PO.
  static std::string Row(const std::string& name, const std::string& symbol, const std::string& field,
                         const std::string& before, const std::string& after, const std::string& mag = "",
                         const std::string& pos = "", const std::string& info = "") {
    return " " + Pad(name, 8) + Pad(symbol, 20) + Pad(mag, 3) + Pad(pos, 4) + "20260105" + "10:00:00" + " 7" +
           Pad(field, 20) + Pad(info, 40) + Pad(before, 40) + Pad(after, 40);
  }

  std::string inst;
  std::map<int, std::string> dbf_names;
};

TEST_F(ChangeRegisterTest, TheTableIsBroughtToItsElevenFieldsAndAnUpdateWritesOneRowPerChangedField) {
  MakeRegister();
  ASSERT_TRUE(Init());
  MakeTable();
  Update([](xb::WorkArea& t) {
    t.PutField(1, Value(7.5));
    t.PutField(3, Value(true));
    t.PutField(4, Value(std::string(45, 'n')));  // cut at the field's 40
  });
  int length = 0;
  std::vector<std::string> rows = Rows(&length);
  EXPECT_EQ(length, 194);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], Row("dostawy", "", "ILE", "         5.0000", "         7.5000"));
  EXPECT_EQ(rows[1], Row("dostawy", "", "OK", "N", "T"));
  EXPECT_EQ(rows[2], Row("dostawy", "", "NAZWA", "stara nazwa", std::string(40, 'n')));
  // The structure, field by field.
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(200);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\REJZMIA.DBF", "R", true, true));
  std::string layout;
  for (int i = 0; i < wa.CurrentArea()->FieldCount(); ++i) {
    const xb::FieldInfo& f = wa.CurrentArea()->Field(i);
    layout += f.name + " " + f.type + std::to_string(f.len) + ";";
  }
  EXPECT_EQ(layout,
            "NAZWAZB C8;SYMBOL C20;MAG C3;POZYCJA C4;DATA_ZM D8;GODZ_ZM C8;UZYTKC C2;POLE C20;INFO C40;"
            "PRZED C40;PO C40;");
}

TEST_F(ChangeRegisterTest, AnUpdateThatChangedNothingWritesNothing) {
  MakeRegister();
  ASSERT_TRUE(Init());
  MakeTable();
  Update([](xb::WorkArea& t) { t.PutField(0, Value("AB1")); });
  EXPECT_TRUE(Rows().empty());
}

TEST_F(ChangeRegisterTest, KonwGivesTheStoredTextOfEachType) {
  struct Case {
    Value v;
    std::string text;
  } cases[] = {{Value("abc "), "abc "},
               {Value(5.0), "         5.0000"},
               {Value(-1234.56789), "     -1234.5679"},
               {Value::Date(xb::DayFromDate(2026, 3, 9)), xb::DateToText(xb::DayFromDate(2026, 3, 9))},
               {Value(true), "T"},
               {Value(false), "N"},
               {Value(), ""},
               {Value::NewArray(), ""}};
  for (const Case& c : cases) EXPECT_EQ(xb::CallFunction("KONW", {c.v}).AsText(), c.text);
}

TEST_F(ChangeRegisterTest, AppendsAndDeletionsAreOneRowEach) {
  MakeRegister();
  ASSERT_TRUE(Init());
  MakeTable("KL_CEN");
  xb::WorkArea& t = *xb::WorkAreas::Get().CurrentArea();
  (void)t;
  Value snapshot = Value::NewArray();
  xb::ArgList start;
  start.AddRef(&snapshot);
  start.Add(Value("D"));
  xb::Args s = start.View();
  xb::CallFunction("REJZMIA_START", s);
  xb::CallFunction("REJZMIA_ZAP", {snapshot, Value("D")});
  xb::CallFunction("REJZMIA_ZAP", {Value::NewArray(), Value("K")});
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], Row("dostawy", "", "DOPISANO", "", ""));
  EXPECT_EQ(rows[1], Row("dostawy", "", "SKASOWANO", "", ""));
}

TEST_F(ChangeRegisterTest, WstawrzIdentifiesTheRecordByItsAliasOrTableName) {
  std::string path = dir + "/ALL.DBF";
  std::vector<xb::FieldInfo> fields;
  for (const char* f : {"SWW", "MAGAZYN", "SUBSTYTUT", "RODZDOK", "PRZYROZ", "NRDOK", "POZYCJA", "KLIENT", "NAZWISKO",
                        "NRZP", "FAKTURA", "INDEKS", "DOSTAWA", "UMOWA", "NREWID", "NRRAP", "NRNAP", "NRKAWY", "KASA",
                        "NRMAG", "SYMBOL", "NRTECH", "MAGW", "SWWE", "SYMBOLCZ", "IDENT", "DOKUMENT", "RODZAJ", "NRDOW"})
    fields.push_back({f, 'C', 4, 0});
  fields.push_back({"DATAW", 'D', 8, 0});
  fields.push_back({"NR_POZ", 'N', 6, 0});
  fields.push_back({"KOL_POZ", 'N', 4, 0});
  ASSERT_TRUE(xb::DbfTable::Create(path, fields).ok());
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(20);
  ASSERT_TRUE(wa.Use(false, "\\ALL.DBF", "X", false, false));
  xb::WorkArea& t = *wa.CurrentArea();
  ASSERT_TRUE(t.Append());
  // Each text field holds the first letters of its name.
  for (int i = 0; i < t.FieldCount(); ++i)
    if (t.Field(i).type == 'C') t.PutField(i, Value(t.Field(i).name.substr(0, 4)));
  t.PutField(t.FieldIndex("DATAW"), Value::Date(xb::DayFromDate(2026, 2, 1)));
  t.PutField(t.FieldIndex("NR_POZ"), Value(12.0));
  t.PutField(t.FieldIndex("KOL_POZ"), Value(3.0));
  t.Commit();
  wa.Close(20);
  struct Case {
    const char* alias;
    const char* name;
    std::vector<std::string> out;  // symbol, mag, pos, fifth, sixth
  } cases[] = {
      {"KC", "x", {"SWW ", "", "", "", ""}},
      {"KMR", "x", {"SWW ", "MAGA", "", "", ""}},
      {"SUBI", "x", {"SWW  SUBS", "", "", "", ""}},
      {"DOP", "x", {"RODZPRZY NRDO", "MAGA", "POZY", "", ""}},
      {"OB", "x", {"RODZPRZY NRDO", "MAGA", "", "", ""}},
      {"KLOS", "x", {"KLIE NAZW", "", "", "", ""}},
      {"FP", "fakturyp", {"FAKT", "", "POZY", "INDE", ""}},
      {"FV", "faktury", {"FAKT", "", "", "", ""}},
      {"FP", "dostawyp", {"DOST", "", "POZY", "SWW ", ""}},
      {"FP", "dostawypp", {"", "", "", "", ""}},  // a whole name only
      {"UMOWYP", "zamowp", {"UMOW", "", "POZY", "INDE", ""}},
      {"URLOP", "x", {"NREW", "", "", "", ""}},
      {"PLKARTAP", "x", {"NRRA NREW", "", "", "", "20260201 NRNA NRKA"}},
      {"KA", "kasy03", {"KASA", "", "", "", ""}},
      {"PRORAPM", "rapm", {"NRRA", "", "", "NRMA NRDO", ""}},
      {"DOBR", "x", {"IDENDOKU", "RODZ", "", "", ""}},
      {"DEKR", "x", {"NRDO     12/   3", "", "", "", ""}},
      {"KL_CEN", "x", {"INDE", "", "", "KLIE", ""}},
      {"ZZ", "x", {"", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    wa.Select(20);
    ASSERT_TRUE(wa.Use(false, "\\ALL.DBF", c.alias, true, true));
    wa.CurrentArea()->GoTo(1);
    Value out[5];
    xb::ArgList args{Value(c.name)};
    for (Value& o : out) args.AddRef(&o);
    xb::Args view = args.View();
    xb::CallFunction("WSTAWRZ", view);
    std::vector<std::string> got;
    for (Value& o : out) got.push_back(o.AsText());
    EXPECT_EQ(got, c.out) << c.alias << " " << c.name;
    wa.Close(20);
  }
}

TEST_F(ChangeRegisterTest, ListsMonitorWholeNamesWithOrWithoutALineEnd) {
  MakeRegister();
  struct Case {
    std::string list;
    std::vector<std::pair<const char*, bool>> names;
  } cases[] = {
      {"dostawyp kasy\r\n", {{"dostawyp", true}, {"dostawy", false}, {"kasy", true}, {"DOSTAWYP", true}}},
      {"faktury kasy", {{"kasy", true}, {"ka", false}, {"faktury", true}}},
      {"faktury\r\nkasy\n", {{"faktury", true}, {"kasy", true}}},
      {"", {{"cokolwiek", true}}},
      {"  \r\n", {{"cokolwiek", true}}},
  };
  for (const Case& c : cases) {
    List("A", c.list);
    ASSERT_TRUE(Init());
    for (auto& [name, monitored] : c.names)
      EXPECT_EQ(xb::CallFunction("WYBRANY", {Value(name), Value("A")}).AsLogical(), monitored)
          << "list '" << c.list << "' name " << name;
    EXPECT_TRUE(xb::CallFunction("WYBRANY", {Value("x"), Value("D")}).AsLogical());  // no append list
    EXPECT_FALSE(xb::CallFunction("WYBRANY", {Value("x"), Value("Q")}).AsLogical());
  }
  List("D", "kasy");
  ASSERT_TRUE(Init());
  xb::CallFunction("LZBD");
  xb::CallFunction("LZBK");
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0], "Zbiory monitorowane podczas dopisywania;;kasy");
  EXPECT_EQ(alerts[1], "Zbiory monitorowane podczas kasowania;;WSZYSTKIE");
}

TEST_F(ChangeRegisterTest, TablesOutsideTheListsAreNotRecorded) {
  MakeRegister();
  List("A", "faktury");
  List("D", "faktury");
  ASSERT_TRUE(Init());
  MakeTable();
  Update([](xb::WorkArea& t) { t.PutField(0, Value("XYZ")); });
  xb::CallFunction("REJZMIA_ZAP", {Value::NewArray(), Value("D")});
  xb::CallFunction("REJZMIA_ZAP", {Value::NewArray(), Value("K")});  // no delete list: recorded
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(1 + 8 + 20 + 3 + 4 + 8 + 8 + 2, 9), "SKASOWANO");
}

TEST_F(ChangeRegisterTest, AnInactiveRegisterOrAnAdHocAreaWritesNothing) {
  MakeRegister();
  MakeTable();
  Value snapshot = Value::NewArray();
  xb::ArgList start;
  start.AddRef(&snapshot);
  start.Add(Value("A"));
  xb::Args s = start.View();
  EXPECT_FALSE(xb::CallFunction("REJZMIA_START", s).AsLogical());
  EXPECT_FALSE(xb::CallFunction("REJZMIA_END", {snapshot, Value::NewArray()}).AsLogical());
  EXPECT_FALSE(xb::CallFunction("REJZMIA_ZAP", {Value::NewArray(), Value("D")}).AsLogical());
  EXPECT_EQ(snapshot.Len(), 0u);
  xb::WorkAreas::Get().CloseAll();
  ASSERT_TRUE(Init());
  MakeTable("DO", 251);
  Update([](xb::WorkArea& t) { t.PutField(0, Value("XYZ")); });
  xb::CallFunction("REJZMIA_ZAP", {Value::NewArray(), Value("D")});
  EXPECT_TRUE(Rows().empty());
  // Without the register table ZMIAINI answers false and nothing starts.
  ResetChangeRegister();
  fs::remove(inst + "/REJZMIA.dbf");
  Value r = xb::CallFunction("ZMIAINI");
  EXPECT_TRUE(r.IsLogical() && !r.AsLogical());
}

TEST_F(ChangeRegisterTest, ASnapshotOfAnotherShapeAddsNoChange) {
  MakeRegister();
  List("A", "faktury");  // the table is not monitored: START leaves the snapshot empty
  ASSERT_TRUE(Init());
  MakeTable();
  Value changes = Value::NewArray();
  for (Value snapshot : {Value::NewArray(), Value::FromItems({Value("AB1")})}) {
    xb::ArgList end{snapshot};
    end.AddRef(&changes);
    xb::Args e = end.View();
    EXPECT_TRUE(xb::CallFunction("REJZMIA_END", e).AsLogical());
  }
  EXPECT_EQ(changes.Len(), 0u);
}

TEST_F(ChangeRegisterTest, AnOldTableWithANumericUserIsUpgradedKeepingTheUser) {
  ASSERT_NO_FATAL_FAILURE(MakeOldRegister());
  ASSERT_TRUE(Init());
  MakeTable();
  xb::CallFunction("REJZMIA_ZAP", {Value::NewArray(), Value("K")});
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(200);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\REJZMIA.DBF", "R", true, true));
  xb::WorkArea& r = *wa.CurrentArea();
  ASSERT_EQ(r.LastRec(), 2u);
  r.GoTo(1);
  EXPECT_EQ(r.GetField(r.FieldIndex("UZYTKC")).AsText(), " 4");
  r.GoTo(2);
  EXPECT_EQ(r.GetField(r.FieldIndex("UZYTKC")).AsText(), " 7");
}

// The table is checked on every write, not once per run: one put back from a
// backup in an older layout after this program wrote is brought up to date
// again before the next row, and keeps its name as spelled.
TEST_F(ChangeRegisterTest, ATableRestoredInAnOlderLayoutIsBroughtUpToDateOnTheNextWrite) {
  MakeRegister();
  ASSERT_TRUE(Init());
  MakeTable();
  Update([](xb::WorkArea& t) { t.PutField(1, Value(7.5)); });
  ASSERT_EQ(Rows().size(), 1u);
  auto names = [&] {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(inst)) out.insert(e.path().filename());
    return out;
  };
  EXPECT_EQ(names(), std::set<std::string>{"REJZMIA.dbf"});
  // The backup: the older layout with the user's number, one row.
  fs::remove(inst + "/REJZMIA.dbf");
  ASSERT_NO_FATAL_FAILURE(MakeOldRegister());
  Update([](xb::WorkArea& t) { t.PutField(1, Value(9.0)); });
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(200);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\REJZMIA.dbf", "R", true, true));
  xb::WorkArea& r = *wa.CurrentArea();
  ASSERT_EQ(r.LastRec(), 2u);
  auto text = [&](const char* field) { return r.FieldIndex(field) < 0 ? "<none>" : r.GetField(r.FieldIndex(field)).AsText(); };
  r.GoTo(1);
  EXPECT_EQ(text("UZYTKC"), " 4");
  r.GoTo(2);
  EXPECT_EQ(text("UZYTKC"), " 7");
  EXPECT_EQ(text("POLE"), Pad("ILE", 20));
  EXPECT_EQ(text("PRZED"), Pad("         7.5000", 40));
  EXPECT_EQ(text("PO"), Pad("         9.0000", 40));
  EXPECT_EQ(names(), std::set<std::string>{"REJZMIA.dbf"});
}

TEST_F(ChangeRegisterTest, RejmemoRecordsAChangedMemoWhateverTheActiveFlag) {
  MakeRegister();
  std::string path = dir + "/KLIENCI.DBF";
  ASSERT_TRUE(xb::DbfTable::Create(path, {{"KLIENT", 'C', 10, 0}, {"OPIS", 'M', 10, 0}}).ok());
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(33);
  ASSERT_TRUE(wa.Use(false, "\\KLIENCI.DBF", "KL", false, false));
  dbf_names[33] = "klienci.dbf";
  ASSERT_TRUE(wa.CurrentArea()->Append());
  wa.CurrentArea()->PutField(0, Value("NOWAK"));
  wa.CurrentArea()->PutField(1, Value("stary opis"));
  wa.CurrentArea()->Commit();
  wa.Select(10);
  EXPECT_TRUE(xb::CallFunction("REJMEMO", {Value(33), Value("stary opis")}).AsLogical());
  EXPECT_TRUE(xb::CallFunction("REJMEMO", {Value(33), Value("nowy opis")}).AsLogical());
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], Row("klienci", "NOWAK", "OPIS-memo", "stary opis", "nowy opis", "   "));
  EXPECT_EQ(wa.Current(), 10);
}

TEST_F(ChangeRegisterTest, TwoStationsAppendingLoseNoRow) {
  MakeRegister();
  constexpr int kEach = 40;
  MakeTable();
  xb::WorkAreas::Get().CloseAll();
  xb::testing::Channel go, ready;
  std::vector<pid_t> pids;
  // Both switch the register on before either writes: the first write
  // upgrades the table, which stands under another name meanwhile.
  for (int s = 0; s < 2; ++s)
    pids.push_back(xb::testing::Spawn([&, s] {
      xb::UseSystemClock();
      const bool on = Init();
      ready.Send('r');
      go.Receive();
      if (!on) return 2;
      MakeTable(s == 0 ? "DO" : "DO2");
      for (int i = 0; i < kEach; ++i)
        xb::CallFunction("ZAPRZ", {Value::FromItems({Value::FromItems({Value("S" + std::to_string(s)), Value(std::to_string(i)), Value("")})}),
                                   Value("t"), Value(""), Value(""), Value(""), Value("")});
      return 0;
    }));
  ready.Receive();
  ready.Receive();
  go.Send('g');
  go.Send('g');
  for (pid_t p : pids) EXPECT_EQ(xb::testing::WaitFor(p), 0);
  std::set<std::string> seen;
  for (const std::string& r : Rows()) seen.insert(r.substr(54, 2) + r.substr(114, 3));
  EXPECT_EQ(seen.size(), 2u * kEach);
}

// Stations of a program that opens tables shared write their first rows into
// a register of an older layout, a round on a fresh table for each moment of
// the swap at which the one that lost comes back. Two find the old layout
// together and go for the table exclusively: the first is let on while the
// second still has the table, the second once the first waits for it. The
// second upgrades, lingering before the first rename of its swap (the old
// table closed, about to be renamed away) or the second (no table under the
// name) until the first is back; a third station comes once the swap began.
// Each writes into the upgraded table.
TEST_F(ChangeRegisterTest, StationsMeetingAnUpgradeLoseNoRow) {
  constexpr int kFirst = 2, kStations = 3, kEach = 3;
  MakeTable();
  xb::WorkAreas::Get().CloseAll();
  for (int linger_at : {1, 2}) {
    SCOPED_TRACE("lingering before rename " + std::to_string(linger_at));
    for (const auto& e : fs::directory_iterator(inst)) fs::remove(e.path());
    MakeRegister();
    // news: 'x' a station is about to take the table exclusively, 'w' one
    // waits for the table, 'n' a swap began, 'd' a station is through. The
    // test lets them on by go (the first two), through (one past its
    // exclusive step) and later (the third).
    xb::testing::Channel go, through, later, ready, news;
    auto wait_for = [](xb::testing::Channel& c, int ms) {
      pollfd p{c.read_fd(), POLLIN, 0};
      return poll(&p, 1, ms) == 1 ? c.Receive() : '\0';
    };
    std::vector<pid_t> pids;
    for (int s = 0; s < kStations; ++s)
      pids.push_back(xb::testing::Spawn([&, s] {
        xb::UseSystemClock();
        xb::SetSetting(xb::_SET_EXCLUSIVE, Value(false));
        xb::DeclarePublic("PRNTF") = Value(5);
        stand.Put("CMT", [&](xb::Args& a) {
          if (a[0].IsText()) news.Send('w');
          return Value();
        });
        bool met = false;
        int renames = 0;
        SetUpgradeStepHook([&](const std::string& what) {
          if (what == "open exclusively" && !met) {
            met = true;
            news.Send('x');
            wait_for(through, 5000);
          } else if (what.rfind("rename ", 0) == 0) {
            if (++renames == 1) news.Send('n');
            if (renames == linger_at) usleep(700000);
          }
        });
        const bool on = Init();
        MakeTable(s % 2 == 0 ? "DO" : "DO2");
        ready.Send('r');
        (s < kFirst ? go : later).Receive();
        if (!on) return 2;
        for (int i = 0; i < kEach; ++i)
          xb::CallFunction("ZAPRZ", {Value::FromItems({Value::FromItems({Value("S" + std::to_string(s)),
                                                                         Value(std::to_string(i)), Value("")})}),
                                     Value("t"), Value(""), Value(""), Value(""), Value("")});
        news.Send('d');
        return 0;
      }));
    for (int s = 0; s < kStations; ++s) ready.Receive();
    for (int s = 0; s < kFirst; ++s) go.Send('g');
    int met = 0, let_through = 0, done = 0;
    bool let_later = false;
    while (done < kStations) {
      const char c = wait_for(news, 20000);
      if (c == '\0') break;
      done += c == 'd';
      met += c == 'x';
      // The first on once both met, the second once the first waits (or is through).
      if ((let_through == 0 && met == kFirst) || (let_through == 1 && (c == 'w' || c == 'd'))) {
        ++let_through;
        through.Send('t');
      }
      if (!let_later && (c == 'n' || c == 'd')) {
        let_later = true;
        for (int s = kFirst; s < kStations; ++s) later.Send('l');
      }
    }
    EXPECT_EQ(met, kFirst);
    for (pid_t p : pids) EXPECT_EQ(xb::testing::WaitFor(p), 0);
    std::set<std::string> seen;
    for (const std::string& r : Rows()) seen.insert(r.substr(54, 2) + r.substr(114, 3));
    EXPECT_EQ(seen.size(), static_cast<size_t>(kStations * kEach));
  }
}

TEST_F(ChangeRegisterTest, TheBrowseBuildsAnIndexOfItsOwnAndErasesItHoweverItEnds) {
  MakeRegister();
  ASSERT_TRUE(Init());
  MakeTable();
  xb::CallFunction("REJZMIA_ZAP", {Value::NewArray(), Value("K")});
  // An index of the old fixed name, as another station's browse keeps it.
  std::ofstream(inst + "/REJZMIA.ntx") << "kept";
  auto indexes = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(inst))
      if (e.path().extension() == ".ntx" && e.path().filename() != "REJZMIA.ntx") names.insert(e.path().filename());
    return names;
  };
  std::set<std::string> outer;
  bool found = false;
  int other_station = -1;
  // While this browse stands, another station browses the register too.
  term->Call([&] {
    outer = indexes();
    found = term->Contains("SKASOWANO");
    xb::WorkAreas::Get().CloseAll();
    pid_t p = xb::testing::Spawn([&] {
      int seen = 4;
      stand.Put("VEXABROWSE", [&](xb::Args&) {
        std::set<std::string> now = indexes();
        seen = now.size() == 2 && now.count(*outer.begin()) ? 0 : 3;
        return Value(0);
      });
      Init();
      xb::CallFunction("POKAZZMIA");
      return seen;
    });
    other_station = xb::testing::WaitFor(p);
  });
  Keys({con::K_ESC});
  MakeTable();
  xb::CallFunction("POKAZZMIA");
  EXPECT_EQ(outer.size(), 1u);
  EXPECT_EQ(other_station, 0);
  EXPECT_TRUE(found);
  EXPECT_TRUE(indexes().empty());
  EXPECT_TRUE(fs::exists(inst + "/REJZMIA.ntx"));
  EXPECT_EQ(xb::WorkAreas::Get().Current(), 10);
  EXPECT_EQ(xb::WorkAreas::Get().Area(251), nullptr);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SETT"), 1);
  // Esc in the order list: no index, the keys bound again.
  answers = {0};
  xb::CallFunction("POKAZZMIA");
  EXPECT_TRUE(indexes().empty());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "UNSETT"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SETT"), 2);
}

TEST_F(ChangeRegisterTest, TheBrowseByDateOrFieldPutsTheDateFormatBackAsItFoundIt) {
  MakeRegister();
  ASSERT_TRUE(Init());
  MakeTable();
  xb::CallFunction("REJZMIA_ZAP", {Value::NewArray(), Value("K")});
  const std::string former = xb::SetDateFormat();
  struct Case {
    int order;
    const char* format;
    const char* during;
  } cases[] = {{3, "dd.mm.yy", "yyyy.mm.dd"}, {4, "dd.mm.yyyy", "dd.mm.yyyy"}, {4, "dd.mm.yy", "dd.mm.yy"}};
  for (const Case& c : cases) {
    xb::SetSetting(xb::_SET_DATEFORMAT, Value(c.format));
    answers = {c.order};
    std::string during;
    term->Call([&] { during = xb::SetDateFormat(); });
    Keys({con::K_ESC});
    xb::CallFunction("POKAZZMIA");
    EXPECT_EQ(during, c.during) << c.order << " " << c.format;
    EXPECT_EQ(xb::SetDateFormat(), c.format) << c.order;
    EXPECT_EQ(term->Pending(), 0u);
  }
  xb::SetSetting(xb::_SET_DATEFORMAT, Value(former));
}

}  // namespace
}  // namespace qor::testing
