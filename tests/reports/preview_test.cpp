// The screen preview on the headless console over a table of 40 records.
#include "reports/preview.h"

#include <gtest/gtest.h>

#include "console/keys.h"
#include "console/screen.h"
#include "reports/reports_fixture.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"

namespace qor {
namespace {

using xb::Value;
namespace con = xb::con;

// Fixture over a 40-record list whose header hook counts its calls and writes NAGLOWEK on row 3;
// with hide_group it also sets element 6 of WM_P to 0, which the third test expects to drop Grupa
// from the bar.
class PreviewTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    MakeList(40);
    Define("ENAGTST", [this](xb::Args&) {
      ++headers;
      con::WriteAt(3, 2, "NAGLOWEK", con::StandardAttr());
      if (hide_group) *xb::FindVar("WM_P")->At(6) = Value(0);
      return Value();
    });
    // The preview passes the screen row as the first argument; writing field 1 at column 2 is what
    // At() reads back.
    Define("ELINTST", [this](xb::Args& a) {
      con::WriteAt(static_cast<int>(a[0].AsNumber()), 2, Field(1), con::StandardAttr());
      return Value();
    });
  }
  // Keys and checks are queued on the headless terminal before Run, and Ekran0 consumes them while
  // it runs, so each Call lambda fires at its point in the browse.
  void Run() {
    xb::PrivateScope scope;
    xb::DeclarePrivate("ZBS") = Value("TST");
    Ekran0();
  }
  // Rows 5 to 22 hold the list, 18 records per screen.
  std::string At(int row) const { return term->Span(row, 2, 3); }
  // Column 79 of the first and last list rows: « means records above, » records below, │ none.
  std::string Marks() const { return term->Span(5, 79, 1) + term->Span(22, 79, 1); }
  // The message of a warning on the bottom line, seen during its pause.
  void ExpectWarning(const char* text) {
    // The check runs during the warning's pause, and Space then dismisses it.
    term->Call([this, text] { EXPECT_EQ(Line(24).find(text) != std::string::npos, true) << Line(24); });
    term->Key(con::K_SPACE);
  }

  int headers = 0;
  bool hide_group = false;
};

// With 18 rows and a one-record overlap, PgDn moves the top from R01 to R18 to R35; the last
// screen then holds only R35 to R40, on rows 5 to 10.
TEST_F(PreviewTest, ScreensOverlapByOneRecordAndMarkersShowWhatLiesBeyond) {
  SetPublic("PRNPRZER", Value(1));  // a warning waits for a key
  term->Call([&] {
    EXPECT_EQ(headers, 1);
    EXPECT_EQ(Line(3), "  NAGLOWEK");
    EXPECT_EQ(At(5), "R01");
    EXPECT_EQ(At(22), "R18");
    EXPECT_EQ(Marks(), "│»");
    EXPECT_NE(Line(0).find("Następny_ekr Poprzedni_ekr 1-szy Ostatni Szukaj Grupa Zakończ_przeglądanie"),
              std::string::npos);
  });
  term->Key(con::K_PGDN).Call([&] {
    EXPECT_EQ(At(5), "R18");
    EXPECT_EQ(At(22), "R35");
    EXPECT_EQ(Marks(), "«»");
  });
  term->Key(con::K_PGDN).Call([&] {
    EXPECT_EQ(At(5), "R35");
    EXPECT_EQ(At(10), "R40");
    EXPECT_EQ(At(11), "   ");
    EXPECT_EQ(Marks(), "«│");
  });
  // PgDn on the last screen only warns and keeps the screen.
  term->Key(con::K_PGDN);
  ExpectWarning("Koniec zbioru.");
  term->Call([&] { EXPECT_EQ(At(5), "R35"); });  // the screen stays
  term->Key(con::K_PGUP).Call([&] {
    EXPECT_EQ(At(5), "R18");
    EXPECT_EQ(At(22), "R35");
  });
  term->Key(con::K_HOME).Call([&] { EXPECT_EQ(At(5), "R01"); });
  term->Key(con::K_UP);
  ExpectWarning("Początek zbioru.");
  term->Call([&] { EXPECT_EQ(Marks(), "│»"); });
  term->Key(con::K_PGUP);
  ExpectWarning("Początek zbioru.");
  // Down scrolls by one record, so R01 goes out of sight and « appears.
  term->Key(con::K_DOWN).Call([&] {
    EXPECT_EQ(At(5), "R02");
    EXPECT_EQ(Marks(), "«»");
  });
  // End shows the last 18 records: 40 - 18 + 1 = 23, so R23 to R40.
  term->Key(con::K_END).Call([&] {
    EXPECT_EQ(At(5), "R23");
    EXPECT_EQ(At(22), "R40");
    EXPECT_EQ(Marks(), "«│");
  });
  term->Key(con::K_DOWN);
  ExpectWarning("Koniec zbioru.");
  // A letter picks the bar item it starts.
  term->Key('1').Call([&] { EXPECT_EQ(At(5), "R01"); });  // the bar's "1-szy"
  term->Key('O').Call([&] { EXPECT_EQ(At(22), "R40"); });
  term->Key(con::K_ESC);
  Run();
}

TEST_F(PreviewTest, SearchSeeksTheKeyAndGroupFiltersOnTheFirstField) {
  Call("DBSETFILTER", {Value(xb::CompileBlock("KWOTA > 0")), Value("KWOTA > 0")});
  term->Key('S').Call([&] { EXPECT_TRUE(term->Contains("Podaj wartość klucza NAZWA")) << term->Text(); });
  // The value is typed in lower case and still lands on R30; from there only R30 to R40 remain,
  // filling rows 5 to 15.
  term->Type("r30").Key(con::K_ENTER).Call([&] {
    EXPECT_EQ(At(5), "R30");
    EXPECT_EQ(At(15), "R40");
  });
  // The tone count is taken first so the failed seek can be told apart by its error signal.
  int tones = term->Tones();
  term->Key('S').Type("X").Key(con::K_ENTER).Call([&] {
    EXPECT_GT(term->Tones(), tones);  // "Brak rekordu" with the error signal
    EXPECT_EQ(At(5), "R30");
  });
  term->Key('G').Call([&] { EXPECT_TRUE(term->Contains("Podaj zakres pola NAZWA")); });
  // The prefix R1 keeps R10 to R19, ten records on rows 5 to 14, so neither marker shows.
  term->Type("R1").Key(con::K_ENTER).Call([&] {
    EXPECT_EQ(At(5), "R10");
    EXPECT_EQ(At(14), "R19");
    EXPECT_EQ(At(15), "   ");
    EXPECT_EQ(Marks(), "││");
  });
  term->Key('G').Key(con::K_ENTER).Call([&] {  // an empty value shows every record
    EXPECT_EQ(At(5), "R01");
    EXPECT_EQ(At(22), "R18");
  });
  // Z ends the browse while a group filter is active; the check after Run shows the earlier filter
  // is back.
  term->Key('G').Type("R2").Key(con::K_ENTER).Key('Z');
  Run();
  EXPECT_EQ(Call("DBFILTER").AsText(), "KWOTA > 0");  // the filter from before is set again
}

TEST_F(PreviewTest, HeaderMayHideGroupAndStartHookMayCancel) {
  hide_group = true;
  term->Call([&] {
    EXPECT_EQ(Line(0).find("Grupa"), std::string::npos);
    EXPECT_NE(Line(0).find("Szukaj"), std::string::npos);
  });
  // G matches no item once Grupa is hidden, so only Esc ends this run.
  term->Key('G').Key(con::K_ESC);  // no item begins with G
  Run();

  // A start hook that sets TWYB to Esc: nothing is shown and ENDWYDR is not called.
  headers = 0;
  int ends = 0;
  Define("STARTWYDR", [](xb::Args&) {
    xb::AssignVar("TWYB", Value("\x1b"));
    return Value();
  });
  Define("ENDWYDR", [&](xb::Args&) {
    ++ends;
    return Value();
  });
  Run();
  EXPECT_EQ(headers, 0);
  EXPECT_EQ(ends, 0);
}

TEST_F(PreviewTest, CallerMayShowItsOwnPreviewAndTheCargoComesBack) {
  ReportCargo() = Value("before");
  std::string seen;
  // Called in place of the built-in preview; it records T and NZ as it sees them.
  Define("MOJPRZEG", [&](xb::Args&) {
    seen = xb::FindVar("T")->AsText() + xb::FindVar("NZ")->AsText();
    return Value();
  });
  {
    xb::PrivateScope scope;
    xb::DeclarePrivate("CZYM_PRZEG") = Value("MojPrzeg");
    Run();
  }
  EXPECT_EQ(seen, "ETST");

  // Stores into argument 1 by reference; the check after Run shows the cargo is restored to its
  // earlier value.
  Define("ELINTST", [](xb::Args& a) {
    xb::Args& args = a;
    args.Store(1, Value("changed"));  // the cargo by reference
    return Value();
  });
  term->Key(con::K_ESC);
  Run();
  EXPECT_EQ(ReportCargo().AsText(), "before");
}

}  // namespace
}  // namespace qor
