// The search dialog over a table of names and dates: the form is answered by
// a stand-in of the dialog that fills the fields' variables, so that the
// conditions, the seek and the ad hoc index are what is tested.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "console/window.h"
#include "registers/popup_browse.h"
#include "registers/register_fixture.h"
#include "registers/search_dialog.h"
#include "ui/bget.h"
#include "ui/text_util.h"
#include "xbase/expr.h"
#include "xbase/numfmt.h"
#include "xbase/files.h"
#include "xbase/process_test_util.h"

namespace qor::testing {
namespace {

namespace fs = std::filesystem;

// The name carries quotes and a FERASE of "canary". If the search pasted the typed text into an
// expression unquoted, evaluating it would delete that file. The tests check that the file
// survives and that the name is still found as plain text.
const char* const kInjection = "x\" .or. FERASE(\"canary\")=0 .or. \"";

class SearchTest : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    // Relative names such as "canary", "szukrob.ntx" and the ad hoc "$ft" indexes must land in
    // dir. TearDown puts the former directory back.
    former_cwd = fs::current_path();
    fs::current_path(dir);
    std::ofstream("canary") << "alive";
    std::string path = dir + "/N.DBF";
    ASSERT_TRUE(xb::DbfTable::Create(path, {{"NAZWISKO", 'C', 40, 0}, {"DATA", 'D', 8, 0}, {"KWOTA", 'N', 8, 2}}).ok());
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(10);
    ASSERT_TRUE(wa.Use(false, path, "N", true, false));
    xb::WorkArea& t = *wa.CurrentArea();
    // Record numbers follow this order: record 1 is NOWAK, 3 KOWALSKI, 4 O'BRIEN. In the name
    // index the lowercase first letter of kInjection sorts after "ZIELINSKI".
    const char* names[] = {"NOWAK", "KOWALCZYK", "KOWALSKI", "O'BRIEN", "P&G", kInjection, "ZIELINSKI"};
    int day = 1;
    for (const char* n : names) {
      ASSERT_TRUE(t.Append());
      t.PutField(0, Value(n));
      // Each record's date is ten days after the one before, and its amount is its number times
      // 100. So record 2 holds 200.00 and record 3 holds 300.00, figures the later tests look for.
      t.PutField(1, Value::Date(xb::DayFromDate(2026, 1, 1) + (day - 1) * 10));  // every ten days from 1.1.2026
      t.PutField(2, Value(day * 100.0));
      ++day;
    }
    t.Commit();
    t.Unlock();
    // The orders are cleared after the indexes are built, then both are reopened in this order.
    // That fixes order 1 as the name and order 2 as DTOS(DATA), the numbers that Defs() and the
    // choices in Search() refer to.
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
    // Each GET stands on row 1, 2 or 3. Its block stores an argument into the variable it points
    // to and always returns the variable. So whatever the dialog writes lands in name, from or to,
    // and a fill that sets those variables acts as typing.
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
    // A call whose second argument is a non-empty array starting with an object is taken as the
    // form. It is counted, the "$ft" files present at that moment are recorded, and the next fill
    // is popped. An empty queue, a null fill or a set escape flag answers 0 (Esc); otherwise it
    // answers 1. Any other call is a message: its text is kept in UTF-8 and answered 1.
    stand.Put("MYALERT", [this](xb::Args& a) {
      if (a[1].IsArray() && a[1].Len() > 0 && a[1].At(1)->IsObject()) {
        ++forms;
        form_files.push_back(AdHocFiles());
        if (fills.empty()) return Value(0);
        auto fill = fills.front();
        fills.erase(fills.begin());
        if (!fill) return Value(0);  // Esc
        fill();
        if (escape) return Value(0);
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

  // Lists the files in dir whose names start with "$ft", the prefix that CRTTMPIND gives its ad
  // hoc indexes.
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
  bool Search(const Value& mode = Value(), Value* description = nullptr, bool hints = false, bool own_copy = false) {
    // Builds the argument list of SZUKAJ_OG by position: fields, definitions, choices, keys,
    // columns, hints and mode first. The description goes 13th by reference, so the function can
    // write it back. The block to call before the seek is 15th and the own-copy flag 17th.
    Value choices = Value::FromItems({Value::FromItems({Value("Nazwisko"), Value("Data")}),
                                      Value::FromItems({Value(1), Value(2)})});
    Value keys = Value::FromItems({Value("NAZWISKO"), Value("DTOS(DATA)")});
    Value columns = result_columns.IsNil() ? Value::FromItems({Value::FromItems({Value("Nazwisko"), Value("NAZWISKO")})})
                                           : result_columns;
    Value desc;
    xb::ArgList args{Value::FromItems(fields), defs.IsNil() ? Defs() : defs, choices, keys, columns, Value(hints), mode,
                     Value(), Value(), Value(), Value(), Value()};
    args.AddRef(&desc);
    args.Add(Value());
    args.Add(before_seek);
    args.Add(Value(1));
    args.Add(Value(own_copy));
    xb::Args view = args.View();
    bool r = xb::CallFunction("SZUKAJ_OG", view).AsLogical();
    if (description) *description = desc;
    return r;
  }
  // The trimmed name of the record that Table() currently stands on.
  std::string Current() { return Trim(Table().GetField(0).AsText()); }
  // Pads the text to the field's 40 characters, as a GET would leave a typed value.
  void Type(Value* var, const std::string& text) { *var = Value(text + std::string(40 - text.size(), ' ')); }

  fs::path former_cwd;
  // Left NIL, Search() passes Defs(); a test may set its own definitions.
  Value defs;            // NIL: Defs()
  Value result_columns;  // NIL: the name
  Value before_seek;     // the block called with the fields before the seek
  bool escape = false;  // the form answers Esc after its fill
  Value name, from, to;
  std::vector<Value> fields;
  // Consumed front to back, one per showing of the form.
  std::vector<std::function<void()>> fills;
  std::vector<std::vector<std::string>> form_files;
  int forms = 0;
};

TEST_F(SearchTest, EveryNameIsFoundAsTypedAndNothingTypedRunsAsCode) {
  for (const char* n : {"KOWALCZYK", "KOWALSKI", "O'BRIEN", "P&G", kInjection, "ZIELINSKI"}) {
    std::string typed = n;
    // The text is captured by value because the fill runs later, inside the search.
    fills = {[&, typed] { Type(&name, typed); }};
    Table().GoTo(1);
    EXPECT_TRUE(Search()) << n;
    EXPECT_EQ(Current(), n);
  }
  EXPECT_TRUE(fs::exists(dir + "/canary"));
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(AdHocFiles().empty());
}

// "KOW" matches KOWALCZYK and KOWALSKI, so a browse titled "Wybierz pozycję" opens in name order.
// Down and Enter pick its second row, KOWALSKI. The title check is queued through term->Call, so
// it runs while the browse is on screen.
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

// "K*CZ" fits only KOWALCZYK, since KOWALSKI has no "CZ". In "?OWALS" the "?" stands for the one K
// of KOWALSKI.
TEST_F(SearchTest, AWildcardMatchesByPatternAndNeverDrivesTheSeek) {
  fills = {[&] { Type(&name, "K*CZ"); }};
  EXPECT_TRUE(Search());
  EXPECT_EQ(Current(), "KOWALCZYK");
  fills = {[&] { Type(&name, "?OWALS"); }};
  EXPECT_TRUE(Search());
  EXPECT_EQ(Current(), "KOWALSKI");
}

// "XYZ" matches nothing, so the message comes and the form shows again; the null second fill then
// answers Esc. The record and order set before the search must still hold. form_files[1], taken
// during the second showing, must hold no ad hoc index.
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
  // Mode false orders the table by the matches. Walking it from the top yields records 3, 4 and 5
  // only. Record 5 lies exactly on the upper date, so that end is included.
  Value description;
  EXPECT_TRUE(Search(Value(false), &description));
  std::vector<std::string> got;
  for (Table().GoTop(); !Table().Eof(); Table().Skip(1)) got.push_back(Current());
  EXPECT_EQ(got, (std::vector<std::string>{"KOWALSKI", "O'BRIEN", "P&G"}));
  // Only a lower end: everything from it on.
  xb::WorkAreas::Get().CurrentArea()->ClearOrders();
  // The previous search left the table ordered by its matches. Reopening both indexes gives this
  // search orders 1 and 2 again.
  xb::CallFunction("DBSETINDEX", {Value(dir + "/N1.NTX")});
  xb::CallFunction("DBSETINDEX", {Value(dir + "/N2.NTX")});
  // Only records 6 and 7 lie past the lower end. ZIELINSKI comes first though its date is later:
  // the walk follows the name key, where the lowercase first letter of kInjection sorts last.
  fills = {[&] { from = Value::Date(xb::DayFromDate(2026, 2, 15)); to = Value::Date(0); }};
  EXPECT_TRUE(Search(Value(false)));
  got.clear();
  for (Table().GoTop(); !Table().Eof(); Table().Skip(1)) got.push_back(Current());
  EXPECT_EQ(got, (std::vector<std::string>{"ZIELINSKI", kInjection}));
}

TEST_F(SearchTest, TheReportRangeWaitsForAnotherPrintoutHoldingItsIndex) {
  xb::testing::Channel ready, done;
  // The child creates szukrob.ntx in the working directory and holds it open until the parent
  // sends on done. The first report-range search meets the held file, shows the message and ends
  // on the null fill.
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
  // The child exits 0 once released, so the file is free for the second search.
  EXPECT_EQ(xb::testing::WaitFor(p), 0);
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back(), "Aby wykonać zestawienie konieczne jest zakończenie innego wydruku.");
  // Free now: the range comes with its description.
  fills = {[&] { Type(&name, "KOW"); }};
  // The description joins the heading of the chosen order with what was typed, "Nazwisko" and "KOW
  // ". The first match in name order, KOWALCZYK, becomes current.
  Value description;
  EXPECT_TRUE(Search(Value(true), &description));
  EXPECT_EQ(description.AsText(), "NazwiskoKOW ");
  EXPECT_EQ(Current(), "KOWALCZYK");
}

TEST_F(SearchTest, AnErrorInTheResultBrowseLeavesNoIndexWindowOrForeignOrder) {
  // A result column that cannot be evaluated: the browse of several matches fails.
  result_columns = Value::FromItems({Value::FromItems({Value("Nazwisko"), Value("NAZWISKO + 1")})});
  // Adding a number to the name text fails while the browse of the two "KOW" matches is drawn. The
  // search throws, yet must leave no "$ft" file, only the two orders with order 1 in control, area
  // 10 selected, no browse and no window.
  Table().GoTo(4);
  fills = {[&] { Type(&name, "KOW"); }};
  EXPECT_THROW(Search(), xb::UnhandledError);
  EXPECT_TRUE(AdHocFiles().empty());
  EXPECT_EQ(Table().OrderCount(), 2);
  EXPECT_EQ(Table().ControllingOrder(), 1);
  EXPECT_EQ(xb::WorkAreas::Get().Current(), 10);
  EXPECT_EQ(popup::BrowseDepth(), 0);
  EXPECT_EQ(con::WindowCount(), 0);
}

// The blocks the form and the search call back (a field's check block, the
// block before the seek) read the result columns as the private PODP, which
// is gone once the search ends.
TEST_F(SearchTest, TheCallbacksReadTheResultColumnsAsPodp) {
  // PODP[2][1] is the heading of the second result column, "Data", and LEN(PODP) is 2. So each
  // read gives "Data 2": once from the field's post block inside the fill, once from the block
  // called before the seek.
  result_columns = Value::FromItems({Value::FromItems({Value("Nazwisko"), Value("NAZWISKO")}),
                                     Value::FromItems({Value("Data"), Value("DATA")})});
  std::vector<std::string> seen;
  auto read = [&] { seen.push_back(xb::EvalText("PODP[2][1] + STR(LEN(PODP), 2)").AsText()); };
  con::AsGet(fields[0])->post_block() = Value(xb::MakeNativeBlock([&](xb::Args&) {
    read();
    return Value(true);
  }));
  before_seek = Value(xb::MakeNativeBlock([&](xb::Args&) {
    read();
    return Value();
  }));
  fills = {[&] {
    Type(&name, "NOWAK");
    // The dialog checks the field on leaving it.
    EXPECT_TRUE(xb::EvalBlock(con::AsGet(fields[0])->post_block(), {fields[0]}).AsLogical());
  }};
  EXPECT_TRUE(Search());
  EXPECT_EQ(Current(), "NOWAK");
  EXPECT_EQ(seen, (std::vector<std::string>{"Data 2", "Data 2"}));
  EXPECT_EQ(xb::FindVar("PODP"), nullptr);
}

TEST_F(SearchTest, HintsOfferTheResultColumnOrTheFieldsOwnValuesAndLeaveTheTableAsItWas) {
  // A field has a hint when its value cargo holds a block.
  auto hint = [&](int n) { return CargoOf(*con::AsGet(fields[n]), kCargoValue).IsBlock(); };
  // Without hints asked for only the name, shown by a result column, has one.
  fills = {[&] { Type(&name, "NOWAK"); }};
  // Without hints, only the name field gets one, because a result column shows the name.
  EXPECT_TRUE(Search());
  EXPECT_EQ((std::vector<bool>{hint(0), hint(1), hint(2)}), (std::vector<bool>{true, false, false}));

  // With hints every field has one. The name's list starts in the name
  // order at the field's text; the date's lists its own values (DTOS keys)
  // from the date it holds.
  Table().GoTo(4);
  // The table starts at record 4 in date order. The hints must not leave it that way for the
  // search itself.
  Table().SetControllingOrder(2);
  bool name_list = false, date_list = false;
  fills = {[&] {
    // The name is blank, so its list starts at the top in name order: KOWALCZYK, then KOWALSKI.
    // Down and Enter take KOWALSKI. The date list starts at the DTOS key of record 2, and Down and
    // Enter take record 3's date. Both picks are then put into the variables.
    name = Value(std::string(40, ' '));
    term->Call([&] { name_list = term->Contains("Nazwisko") && term->Contains("KOWALCZYK"); });
    Keys({con::K_DOWN, con::K_ENTER});
    PutValue(*con::AsGet(fields[0]));
    term->Call([&] { date_list = term->Contains("20260111"); });
    Keys({con::K_DOWN, con::K_ENTER});
    from = Value::Date(xb::DayFromDate(2026, 1, 11));  // the list starts at it
    PutValue(*con::AsGet(fields[1]));
  }};
  EXPECT_TRUE(Search(Value(), nullptr, /*hints=*/true));
  EXPECT_TRUE(hint(2));
  EXPECT_TRUE(name_list);
  EXPECT_TRUE(date_list);
  EXPECT_EQ(Trim(name.AsText()), "KOWALSKI");
  EXPECT_EQ(from.AsDate(), xb::DayFromDate(2026, 1, 21));
  EXPECT_EQ(Current(), "KOWALSKI");

  // A hint moves the table; Esc on the form then leaves it as it was.
  Table().GoTo(4);
  // The hint moves the table, and the fill then answers Esc. The search must return false with
  // record 4 and order 2 restored and no key left unread.
  Table().SetControllingOrder(2);
  fills = {[&] {
    Keys({con::K_DOWN, con::K_ENTER});
    PutValue(*con::AsGet(fields[0]));
    escape = true;
  }};
  EXPECT_FALSE(Search(Value(), nullptr, true));
  EXPECT_EQ(Table().RecNo(), 4u);
  EXPECT_EQ(Table().ControllingOrder(), 2);
  EXPECT_EQ(term->Pending(), 0u);
}

TEST_F(SearchTest, AnOwnCopySearchesUnderItsOwnAliasAndLeavesNoAreaOrIndexBehind) {
  // The name qualified by the table's alias: on the copy it must read the
  // copy's record, not the table's.
  defs = Value::FromItems({Value::FromItems({Value("N->NAZWISKO"), Value(1), Value(false), Value(1)})});
  // With exclusive use set, the copy is opened under its own alias. The qualified name in defs
  // must then read the copy's record, and O'BRIEN is found.
  xb::SetSetting(xb::_SET_EXCLUSIVE, Value(true));
  Table().GoTo(1);
  fills = {[&] { Type(&name, "O'BRIEN"); }};
  EXPECT_TRUE(Search(Value(), nullptr, false, /*own_copy=*/true));
  EXPECT_EQ(Current(), "O'BRIEN");
  // The result columns read the copy too, the chosen order's column first.
  result_columns = Value::FromItems({Value::FromItems({Value("Kwota"), Value("N->KWOTA")}),
                                     Value::FromItems({Value("Nazwisko"), Value("N->NAZWISKO")})});
  // Scans all 25 rows of the browse for the heading line and the rows holding KOWAL. The expected
  // heading puts Nazwisko before Kwota, the chosen order's column first. KOWALCZYK's row shows
  // 200.00.
  std::string heading, rows;
  term->Call([&] {
    for (int r = 0; r < 25; ++r) {
      if (term->Line(r).find("Kwota") != std::string::npos) heading = term->Line(r);
      if (term->Line(r).find("KOWAL") != std::string::npos) rows += term->Line(r) + "\n";
    }
  });
  fills = {[&] { Type(&name, "KOW"); }};
  Keys({con::K_DOWN, con::K_ENTER});
  EXPECT_TRUE(Search(Value(), nullptr, false, true));
  EXPECT_EQ(Current(), "KOWALSKI");
  EXPECT_LT(heading.find("Nazwisko"), heading.find("Kwota")) << heading;
  EXPECT_NE(rows.find("KOWALCZYK"), std::string::npos) << rows;
  EXPECT_NE(rows.find("KOWALSKI"), std::string::npos) << rows;
  EXPECT_NE(rows.find("200.00"), std::string::npos) << rows;
  // Area 11 is empty again, the copy closed. Area 10 is still selected, and exclusive use is still
  // set.
  EXPECT_EQ(xb::WorkAreas::Get().Area(11), nullptr);
  EXPECT_EQ(xb::WorkAreas::Get().Current(), 10);
  EXPECT_TRUE(xb::GetSetting(xb::_SET_EXCLUSIVE).AsLogical());
  EXPECT_TRUE(AdHocFiles().empty());
  EXPECT_TRUE(alerts.empty());

  // No area left above the highest one in use.
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  // With area 255 in use, the copy finds no free area above it. The search refuses before showing
  // the form: forms stays 0 and one message lists both lines.
  wa.Select(255);
  ASSERT_TRUE(wa.Use(false, dir + "/N.DBF", "Z", true, false));
  wa.Select(10);
  forms = 0;
  fills = {[&] { Type(&name, "KOW"); }};
  EXPECT_FALSE(Search(Value(), nullptr, false, true));
  EXPECT_EQ(forms, 0);
  EXPECT_EQ(alerts, std::vector<std::string>{"Brak wolnych obszarów roboczych.;Przeprowadzenie wyszukiwania niemożliwe."});
  // Exclusive use is turned off again here, since nothing in TearDown resets it.
  xb::SetSetting(xb::_SET_EXCLUSIVE, Value(false));
}

TEST_F(SearchTest, CustomerHintsListKlByNameOrTownFromAnyTable) {
  // The customer table KL sits in area 20 with two orders: the customer name as order 1 and the
  // town as order 2.
  std::string kl = dir + "/KL.DBF";
  ASSERT_TRUE(xb::DbfTable::Create(kl, {{"KLIENT", 'C', 10, 0}, {"MIASTO", 'C', 12, 0}}).ok());
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(20);
  ASSERT_TRUE(wa.Use(false, kl, "KL", true, false));
  for (auto [k, m] : {std::pair{"KOWALSKI", "RADOM"}, {"ABC", "KRAKOW"}, {"NOWAK", "GDANSK"}}) {
    ASSERT_TRUE(wa.CurrentArea()->Append());
    wa.CurrentArea()->PutField(0, Value(k));
    wa.CurrentArea()->PutField(1, Value(m));
  }
  wa.CurrentArea()->Commit();
  wa.CurrentArea()->Unlock();
  xb::CallFunction("DBCREATEINDEX", {Value(dir + "/KL1.NTX"), Value("KLIENT")});
  xb::CallFunction("DBCREATEINDEX", {Value(dir + "/KL2.NTX"), Value("MIASTO")});
  wa.CurrentArea()->ClearOrders();
  xb::CallFunction("DBSETINDEX", {Value(dir + "/KL1.NTX")});
  xb::CallFunction("DBSETINDEX", {Value(dir + "/KL2.NTX")});
  wa.Select(10);

  struct Seen {
    std::string alias, header, line, key;
    int order;
  };
  std::vector<Seen> seen;
  // MYDBLIST receives the line block, the header, the order and the key. It sets that order and
  // seeks the key in whatever area is current, which must be KL. It records what it found and
  // answers 1 when the seek succeeds, 3 when it fails.
  stand.Put("MYDBLIST", [&](xb::Args& a) {
    xb::WorkArea& cur = *xb::WorkAreas::Get().CurrentArea();
    cur.SetControllingOrder(IntOr(a[2], 0));
    bool found = cur.Seek(a[3], false);
    seen.push_back({cur.Alias(), a[1].AsText(), found ? Trim(xb::EvalBlock(a[0]).AsText()) : "", TextOf(a[3]),
                    IntOr(a[2], 0)});
    return Value(found ? 1 : 3);
  });
  // Each case calls the function with the name GET and a false default, after setting the GET's
  // exit state. Enter ends the form once a record is taken, leaving the field as typed. Without
  // Enter, SZUKKLMI lists nothing. Area 10 is selected again after every call.
  con::Get& g = *con::AsGet(fields[0]);
  struct Case {
    const char* fn;
    const char* typed;
    bool enter;  // left with Enter (the search lists act only then)
    const char* header;
    int order;
    const char* line;
    const char* value;  // the field's value after
  } cases[] = {
      {"SZUK_NKL", "NOW", false, "Klient     Miasto", 1, "NOWAK      GDANSK", "NOWAK"},
      {"DEFAULTKL", "AB", false, "Klient     Miasto", 1, "ABC        KRAKOW", "ABC"},
      {"SZUKKLKL", "KOW", true, "Klient     Miasto", 1, "KOWALSKI   RADOM", "KOW"},
      {"SZUKKLMI", "KRA", true, "Miasto       Klient", 2, "KRAKOW       ABC", "KRA"},
      {"SZUKKLMI", "KRA", false, nullptr, 0, nullptr, "KRA"},
  };
  for (const Case& c : cases) {
    seen.clear();
    name = Value(std::string(c.typed));
    g.set_exit_state(c.enter ? con::GE_ENTER : con::GE_NOEXIT);
    xb::CallFunction(c.fn, {fields[0], Value(false)});
    EXPECT_EQ(Trim(name.AsText()), c.value) << c.fn;
    EXPECT_EQ(wa.Current(), 10) << c.fn;
    if (!c.header) {
      EXPECT_TRUE(seen.empty()) << c.fn;
      continue;
    }
    ASSERT_EQ(seen.size(), 1u) << c.fn;
    EXPECT_EQ(seen[0].alias, "KL") << c.fn;
    EXPECT_EQ(seen[0].header, c.header) << c.fn;
    EXPECT_EQ(seen[0].order, c.order) << c.fn;
    EXPECT_EQ(seen[0].key, c.typed) << c.fn;
    EXPECT_EQ(seen[0].line, c.line) << c.fn;
    if (c.enter) {
      EXPECT_EQ(g.exit_state(), con::GE_ESCAPE) << c.fn;  // a record taken ends the form
    }
  }
  // DEFAULTKL with the default takes the current customer without a list.
  seen.clear();
  // With the default true, DEFAULTKL copies record 3 of KL, NOWAK, without calling the list.
  wa.Area(20)->GoTo(3);
  xb::CallFunction("DEFAULTKL", {fields[0], Value(true)});
  EXPECT_EQ(Trim(name.AsText()), "NOWAK");
  EXPECT_TRUE(seen.empty());
}

TEST_F(SearchTest, TheWrappersOrderTheTableOrGiveTheRangeWithItsDescription) {
  Value spec = Value::FromItems({Value::FromItems({Value("Nazwisko"), Value("Data")}),
                                 Value::FromItems({Value(1), Value(2)}),
                                 Value::FromItems({Value("NAZWISKO"), Value("DTOS(DATA)")}), Value(1)});
  Value columns = Value::FromItems({Value::FromItems({Value("Nazwisko"), Value("NAZWISKO")})});
  // STD_SZUKAJ with an extra condition: the table ordered by the matches.
  fills = {[&] { Type(&name, "KOW"); }};
  // "KOW" matches records 2 and 3 with amounts 200 and 300. The extra condition KWOTA > 250 keeps
  // record 3 alone, so the ordered table walks to KOWALSKI only.
  EXPECT_TRUE(xb::CallFunction("STD_SZUKAJ", {Value::FromItems(fields), Defs(), spec, columns, Value(false), Value(),
                                              Value(), Value(), Value(), Value(), Value("KWOTA > 250")})
                  .AsLogical());
  std::vector<std::string> got;
  for (Table().GoTop(); !Table().Eof(); Table().Skip(1)) got.push_back(Current());
  EXPECT_EQ(got, std::vector<std::string>{"KOWALSKI"});
  // STD_ZAKRES hands the description back.
  Table().ClearOrders();
  // Reopened so STD_ZAKRES starts from orders 1 and 2, not from the order STD_SZUKAJ left. Its
  // description comes back through the eleventh argument, passed by reference.
  xb::CallFunction("DBSETINDEX", {Value(dir + "/N1.NTX")});
  xb::CallFunction("DBSETINDEX", {Value(dir + "/N2.NTX")});
  fills = {[&] { Type(&name, "O'B"); }};
  Value description;
  xb::ArgList args{Value::FromItems(fields), Defs(), spec, columns, Value(false), Value(), Value(), Value(), Value(),
                   Value()};
  args.AddRef(&description);
  xb::Args view = args.View();
  EXPECT_TRUE(xb::CallFunction("STD_ZAKRES", view).AsLogical());
  EXPECT_EQ(description.AsText(), "NazwiskoO'B ");
  EXPECT_EQ(Current(), "O'BRIEN");
}

TEST_F(SearchTest, ColumnWidthsTheLineAndHeaderOfColumnsAdHocIndexNamesAndTheHighestArea) {
  Table().GoTo(3);  // KOWALSKI, 21.01.2026, 300.00
  const int date_width = static_cast<int>(xb::DateToText(xb::DayFromDate(2026, 1, 21)).size());
  struct Width {
    const char* heading;
    const char* expr;
    const char* picture;
    int width;
  } widths[] = {{"Nazwisko", "NAZWISKO", "", 40}, {"Nazwisko", "TRIM(NAZWISKO)", "", 8},
                {"Kw", "KWOTA", "99999.99", 8},   {"D", "DATA", "", date_width},
                {"", "KWOTA > 0", "", 1},         {"Nic", "NIL", "", 3}};
  // Measured on record 3. TRIM(NAZWISKO) gives KOWALSKI, 8 characters, as long as the heading
  // "Nazwisko". The amount takes the 8 characters of its picture, and the date takes the width of
  // DateToText.
  for (const Width& w : widths)
    EXPECT_EQ(xb::CallFunction("BROW_DLUGOSC", {Value(w.heading), Value(w.expr), Value(w.picture)}).AsNumber(),
              w.width)
        << w.expr;

  // TWORZDEF: the values joined by blanks, the headings padded to them.
  xb::ArgList args{Value::FromItems({Value::FromItems({Value("Nazwisko"), Value("NAZWISKO")}),
                                     Value::FromItems({Value("Kwota"), Value("KWOTA"), Value("99999.99")})})};
  // The line and the header come back through the two reference arguments. The line is the
  // 40-character name, a blank, then 300.00 in the picture's 8 places. The header pads "Nazwisko"
  // to 40 and "Kwota" to 8, also joined by a blank.
  Value line, header;
  args.AddRef(&line);
  args.AddRef(&header);
  xb::Args view = args.View();
  xb::CallFunction("TWORZDEF", view);
  ASSERT_TRUE(line.IsBlock());
  EXPECT_EQ(xb::EvalBlock(line).AsText(), "KOWALSKI" + std::string(32, ' ') + "   300.00");
  EXPECT_EQ(header.AsText(), "Nazwisko" + std::string(32, ' ') + " Kwota   ");

  // CRTTMPIND: "$ft" and the seconds, another name while that one exists,
  // "" and no file for a key that does not compile.
  const std::string first = xb::CallFunction("CRTTMPIND", {Value("NAZWISKO"), Value(""), Value("KWOTA > 250")}).AsText();
  // The first file still exists, so the second name gets a "_1" suffix. A key that does not
  // compile gives "" and makes no file, so only two "$ft" files stand.
  const std::string second = xb::CallFunction("CRTTMPIND", {Value("NAZWISKO"), Value(""), Value("")}).AsText();
  EXPECT_EQ(first, "$ft36000.ntx");
  EXPECT_EQ(second, "$ft36000_1.ntx");
  EXPECT_EQ(xb::CallFunction("CRTTMPIND", {Value("NAZWISKO +"), Value(""), Value("")}).AsText(), "");
  EXPECT_EQ(AdHocFiles().size(), 2u);

  // Only area 10 is open at first. Opening N again under alias N2 in area 200 raises the highest
  // area in use to 200, and the area is closed afterwards.
  EXPECT_EQ(xb::CallFunction("MAXWORKAREA").AsNumber(), 10);
  xb::WorkAreas::Get().Select(200);
  ASSERT_TRUE(xb::WorkAreas::Get().Use(false, dir + "/N.DBF", "N2", true, false));
  EXPECT_EQ(xb::CallFunction("MAXWORKAREA").AsNumber(), 200);
  xb::WorkAreas::Get().Close(200);
  xb::WorkAreas::Get().Select(10);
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
  // Trailing blanks of the pattern are ignored: "KOW  " fits KOWAL. "*" spans any run, so "*SKI"
  // fits both KOWALSKI and SKIBA. "?" takes one character, so "K?W" fails on KRAWIEC, whose third
  // letter is A. An empty pattern fits anything, and a pattern longer than the text fails.
  for (const Case& c : cases) EXPECT_EQ(MyLike(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(SearchPieces, LiteralsReadBackAsExactlyTheValue) {
  std::string every;
  // Every byte value from 1 to 255 goes into one string, checked along with quotes of both kinds
  // and brackets.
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
    // The root is dir, so the picker's "C:\" path stands for it. ZQ holds one .txt file, one other
    // file and the subdirectory BANK with eksport.TXT. The root holds root.txt.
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
  // The alert answers give the chosen entry's number. 2 takes BANK from "[..] [BANK]
  // [przelew.txt]". In BANK, 1 takes ".." back, and 3 then takes przelew.txt. eksport.TXT is
  // listed under "*.txt" despite its case, while INNY.DAT is not.
  std::string picked = xb::CallFunction("SZPERACZ", {Value("*.txt"), Value("C:\\ZQ")}).AsText();
  EXPECT_EQ(picked, "C:\\ZQ\\przelew.txt");
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[0], "Katalog : C:\\ZQ\\ [..] [BANK] [przelew.txt]");
  EXPECT_EQ(alerts[1], "Katalog : C:\\ZQ\\BANK\\ [..] [eksport.TXT]");
  // Resumed: the directory of the last pick.
  answers = {0};
  // With the third argument true, the picker opens in the directory of the last pick, and answer 0
  // returns "".
  EXPECT_EQ(xb::CallFunction("SZPERACZ", {Value("*.txt"), Value(), Value(true)}).AsText(), "");
  EXPECT_EQ(alerts.back(), "Katalog : C:\\ZQ\\ [..] [BANK] [przelew.txt]");
}

TEST_F(PickerTest, TheRootOffersNoWayUp) {
  answers = {0};
  // The root listing has no ".." entry; answer 0 again returns "".
  EXPECT_EQ(xb::CallFunction("SZPERACZ", {Value("*.txt"), Value("C:\\")}).AsText(), "");
  EXPECT_EQ(alerts.back(), "Katalog : C:\\ [root.txt] [ZQ]");
}

}  // namespace
}  // namespace qor::testing
