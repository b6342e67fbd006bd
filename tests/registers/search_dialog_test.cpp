// The search dialog over a table of names and dates: the form is answered by
// a stand-in of the dialog that fills the fields' variables, so that the
// conditions, the seek and the ad hoc index are what is tested.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "registers/register_fixture.h"
#include "registers/search_dialog.h"
#include "ui/bget.h"
#include "ui/text_util.h"
#include "xbase/expr.h"
#include "xbase/files.h"
#include "xbase/process_test_util.h"

namespace qor::testing {
namespace {

namespace fs = std::filesystem;

const char* const kInjection = "x\" .or. FERASE(\"canary\")=0 .or. \"";

class SearchTest : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    former_cwd = fs::current_path();
    fs::current_path(dir);
    std::ofstream("canary") << "alive";
    std::string path = dir + "/N.DBF";
    ASSERT_TRUE(xb::DbfTable::Create(path, {{"NAZWISKO", 'C', 40, 0}, {"DATA", 'D', 8, 0}, {"KWOTA", 'N', 8, 2}}).ok());
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(10);
    ASSERT_TRUE(wa.Use(false, path, "N", true, false));
    xb::WorkArea& t = *wa.CurrentArea();
    const char* names[] = {"NOWAK", "KOWALCZYK", "KOWALSKI", "O'BRIEN", "P&G", kInjection, "ZIELINSKI"};
    int day = 1;
    for (const char* n : names) {
      ASSERT_TRUE(t.Append());
      t.PutField(0, Value(n));
      t.PutField(1, Value::Date(xb::DayFromDate(2026, 1, 1) + (day - 1) * 10));  // every ten days from 1.1.2026
      t.PutField(2, Value(day * 100.0));
      ++day;
    }
    t.Commit();
    t.Unlock();
    xb::CallFunction("DBCREATEINDEX", {Value(dir + "/N1.NTX"), Value("NAZWISKO")});
    xb::CallFunction("DBCREATEINDEX", {Value(dir + "/N2.NTX"), Value("DTOS(DATA)")});
    t.ClearOrders();
    xb::CallFunction("DBSETINDEX", {Value(dir + "/N1.NTX")});
    xb::CallFunction("DBSETINDEX", {Value(dir + "/N2.NTX")});
    t.SetControllingOrder(1);
    t.GoTop();
    // The form's fields: name, date from, date to.
    name = Value(std::string(40, ' '));
    from = Value::Date(0);
    to = Value::Date(0);
    for (Value* v : {&name, &from, &to}) {
      Value get = xb::CallFunction("GETNEW", {Value(static_cast<int>(fields.size()) + 1), Value(2),
                                              Value(xb::MakeNativeBlock([v](xb::Args& a) {
                                                if (a.Count() > 0) *v = a[0];
                                                return *v;
                                              })),
                                              Value("F")});
      fields.push_back(get);
    }
    SetCargo(*con::AsGet(fields[0]), kCargoPrompt, Value("Nazwisko "));
    stand.Put("MYALERT", [this](xb::Args& a) {
      if (a[1].IsArray() && a[1].Len() > 0 && a[1].At(1)->IsObject()) {
        ++forms;
        form_files.push_back(AdHocFiles());
        if (fills.empty()) return Value(0);
        auto fill = fills.front();
        fills.erase(fills.begin());
        if (!fill) return Value(0);  // Esc
        fill();
        return Value(1);
      }
      alerts.push_back(a[0].IsText() ? xb::ToUtf8(a[0].AsText()) : std::string());
      return Value(1);
    });
  }
  void TearDown() override {
    xb::WorkAreas::Get().CloseAll();
    fs::current_path(former_cwd);
    RegisterTest::TearDown();
  }

  std::vector<std::string> AdHocFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("$ft", 0) == 0) out.push_back(e.path().filename());
    return out;
  }

  // Definitions: name by order 1, the dates as a range by order 2.
  Value Defs() const {
    return Value::FromItems({Value::FromItems({Value("NAZWISKO"), Value(1), Value(false), Value(1)}),
                             Value::FromItems({Value("DTOS(DATA)"), Value(2), Value(true), Value(1), Value(), Value(),
                                               Value("DATA")}),
                             Value::FromItems({Value("DTOS(DATA)"), Value(2), Value(false), Value(1), Value(), Value(),
                                               Value("DATA")})});
  }
  // SZUKAJ_OG in a mode (NIL pick, false order); the orders offered: by
  // name (key NAZWISKO) and by date.
  bool Search(const Value& mode = Value(), Value* description = nullptr) {
    Value choices = Value::FromItems({Value::FromItems({Value("Nazwisko"), Value("Data")}),
                                      Value::FromItems({Value(1), Value(2)})});
    Value keys = Value::FromItems({Value("NAZWISKO"), Value("DTOS(DATA)")});
    Value columns = Value::FromItems({Value::FromItems({Value("Nazwisko"), Value("NAZWISKO")})});
    Value desc;
    xb::ArgList args{Value::FromItems(fields), Defs(), choices, keys, columns, Value(false), mode,
                     Value(), Value(), Value(), Value(), Value()};
    args.AddRef(&desc);
    args.Add(Value());
    args.Add(Value());
    args.Add(Value(1));
    xb::Args view = args.View();
    bool r = xb::CallFunction("SZUKAJ_OG", view).AsLogical();
    if (description) *description = desc;
    return r;
  }
  std::string Current() { return Trim(Table().GetField(0).AsText()); }
  void Type(Value* var, const std::string& text) { *var = Value(text + std::string(40 - text.size(), ' ')); }

  fs::path former_cwd;
  Value name, from, to;
  std::vector<Value> fields;
  std::vector<std::function<void()>> fills;
  std::vector<std::vector<std::string>> form_files;
  int forms = 0;
};

TEST_F(SearchTest, EveryNameIsFoundAsTypedAndNothingTypedRunsAsCode) {
  for (const char* n : {"KOWALCZYK", "KOWALSKI", "O'BRIEN", "P&G", kInjection, "ZIELINSKI"}) {
    std::string typed = n;
    fills = {[&, typed] { Type(&name, typed); }};
    Table().GoTo(1);
    EXPECT_TRUE(Search()) << n;
    EXPECT_EQ(Current(), n);
  }
  EXPECT_TRUE(fs::exists(dir + "/canary"));
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(AdHocFiles().empty());
}

TEST_F(SearchTest, APrefixWithSeveralMatchesIsPickedFromTheBrowse) {
  fills = {[&] { Type(&name, "KOW"); }};
  bool titled = false;
  term->Call([&] { titled = term->Contains("Wybierz pozycję"); });
  Keys({con::K_DOWN, con::K_ENTER});
  EXPECT_TRUE(Search());
  EXPECT_EQ(Current(), "KOWALSKI");
  EXPECT_TRUE(titled);
  EXPECT_TRUE(AdHocFiles().empty());
}

TEST_F(SearchTest, AWildcardMatchesByPatternAndNeverDrivesTheSeek) {
  fills = {[&] { Type(&name, "K*CZ"); }};
  EXPECT_TRUE(Search());
  EXPECT_EQ(Current(), "KOWALCZYK");
  fills = {[&] { Type(&name, "?OWALS"); }};
  EXPECT_TRUE(Search());
  EXPECT_EQ(Current(), "KOWALSKI");
}

TEST_F(SearchTest, NoMatchTellsSoAndShowsTheFormAgainThenEscLeavesOrderAndRecord) {
  Table().GoTo(4);
  Table().SetControllingOrder(1);
  fills = {[&] { Type(&name, "XYZ"); }, nullptr};
  EXPECT_FALSE(Search());
  EXPECT_EQ(forms, 2);
  EXPECT_EQ(alerts, std::vector<std::string>{"Brak rekordów spełniających warunki."});
  EXPECT_EQ(Table().RecNo(), 4u);
  EXPECT_EQ(Table().ControllingOrder(), 1);
  // No ad hoc index stood while the form was shown again, nor after.
  ASSERT_EQ(form_files.size(), 2u);
  EXPECT_TRUE(form_files[1].empty());
  EXPECT_TRUE(AdHocFiles().empty());
}

TEST_F(SearchTest, ADateRangeIsSoughtFromItsLowerEndAndAnEmptyUpperDateRunsTo2099) {
  // Dates: 1.1, 11.1, 21.1, 31.1, 10.2, 20.2, 2.3 of 2026.
  fills = {[&] { from = Value::Date(xb::DayFromDate(2026, 1, 15)); to = Value::Date(xb::DayFromDate(2026, 2, 10)); }};
  Value description;
  EXPECT_TRUE(Search(Value(false), &description));
  std::vector<std::string> got;
  for (Table().GoTop(); !Table().Eof(); Table().Skip(1)) got.push_back(Current());
  EXPECT_EQ(got, (std::vector<std::string>{"KOWALSKI", "O'BRIEN", "P&G"}));
  // Only a lower end: everything from it on.
  xb::WorkAreas::Get().CurrentArea()->ClearOrders();
  xb::CallFunction("DBSETINDEX", {Value(dir + "/N1.NTX")});
  xb::CallFunction("DBSETINDEX", {Value(dir + "/N2.NTX")});
  fills = {[&] { from = Value::Date(xb::DayFromDate(2026, 2, 15)); to = Value::Date(0); }};
  EXPECT_TRUE(Search(Value(false)));
  got.clear();
  for (Table().GoTop(); !Table().Eof(); Table().Skip(1)) got.push_back(Current());
  EXPECT_EQ(got, (std::vector<std::string>{"ZIELINSKI", kInjection}));
}

TEST_F(SearchTest, TheReportRangeWaitsForAnotherPrintoutHoldingItsIndex) {
  xb::testing::Channel ready, done;
  pid_t p = xb::testing::Spawn([&] {
    int h = xb::FCreate("szukrob.ntx");
    ready.Send('r');
    done.Receive();
    xb::FClose(h);
    return 0;
  });
  ready.Receive();
  fills = {[&] { Type(&name, "KOW"); }, nullptr};
  EXPECT_FALSE(Search(Value(true)));
  done.Send('d');
  EXPECT_EQ(xb::testing::WaitFor(p), 0);
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back(), "Aby wykonać zestawienie konieczne jest zakończenie innego wydruku.");
  // Free now: the range comes with its description.
  fills = {[&] { Type(&name, "KOW"); }};
  Value description;
  EXPECT_TRUE(Search(Value(true), &description));
  EXPECT_EQ(description.AsText(), "NazwiskoKOW ");
  EXPECT_EQ(Current(), "KOWALCZYK");
}

TEST(SearchPieces, MyLikeMatchesThePatternAtTheStartOfTheTrimmedText) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {{"K*W", "  KOWALSKI ", true}, {"K*W", "KOWALSKI", true}, {"K?W", "KOWAL", true},
               {"K?W", "KRAWIEC", false},   {"KOW  ", "KOWAL", true},    {"*SKI", "KOWALSKI", true},
               {"*SKI", "SKIBA", true},      {"Z*", "KOWAL", false},      {"", "cokolwiek", true},
               {"KOWALSKIEGO", "KOWALSKI", false}};
  for (const Case& c : cases) EXPECT_EQ(MyLike(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(SearchPieces, LiteralsReadBackAsExactlyTheValue) {
  std::string every;
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  for (const std::string& s : {std::string("O'BRIEN"), std::string("P&G"), std::string(kInjection),
                               std::string("a\"b'c[d]&e"), std::string(""), every}) {
    const std::string lit = Literal(Value(s));
    EXPECT_EQ(xb::EvalText(lit).AsText(), s) << lit;
  }
  EXPECT_EQ(xb::EvalText(Literal(Value::Date(xb::DayFromDate(2026, 3, 9)))).AsDate(), xb::DayFromDate(2026, 3, 9));
  EXPECT_EQ(xb::EvalText(Literal(Value(-12.5))).AsNumber(), -12.5);
  EXPECT_TRUE(xb::EvalText(Literal(Value(true))).AsLogical());
}

// --- The file picker ---------------------------------------------------------

class PickerTest : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    xb::SetRoot(dir);
    fs::create_directories(dir + "/ZQ/BANK");
    std::ofstream(dir + "/ZQ/przelew.txt") << "x";
    std::ofstream(dir + "/ZQ/INNY.DAT") << "x";
    std::ofstream(dir + "/ZQ/BANK/eksport.TXT") << "x";
    std::ofstream(dir + "/root.txt") << "x";
  }
};

TEST_F(PickerTest, ListsTheDirectoryInWindowsFormAndWalksDownAndUp) {
  // C:\ZQ\: "..", BANK, przelew.txt (INNY.DAT does not match); then BANK,
  // then ".." back, then the file.
  answers = {2, 1, 3};
  std::string picked = xb::CallFunction("SZPERACZ", {Value("*.txt"), Value("C:\\ZQ")}).AsText();
  EXPECT_EQ(picked, "C:\\ZQ\\przelew.txt");
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[0], "Katalog : C:\\ZQ\\ [..] [BANK] [przelew.txt]");
  EXPECT_EQ(alerts[1], "Katalog : C:\\ZQ\\BANK\\ [..] [eksport.TXT]");
  // Resumed: the directory of the last pick.
  answers = {0};
  EXPECT_EQ(xb::CallFunction("SZPERACZ", {Value("*.txt"), Value(), Value(true)}).AsText(), "");
  EXPECT_EQ(alerts.back(), "Katalog : C:\\ZQ\\ [..] [BANK] [przelew.txt]");
}

TEST_F(PickerTest, TheRootOffersNoWayUp) {
  answers = {0};
  EXPECT_EQ(xb::CallFunction("SZPERACZ", {Value("*.txt"), Value("C:\\")}).AsText(), "");
  EXPECT_EQ(alerts.back(), "Katalog : C:\\ [root.txt] [ZQ]");
}

}  // namespace
}  // namespace qor::testing
