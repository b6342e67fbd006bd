/*
 * Tests the date builtins: DTOC and CTOD under each SET DATEFORMAT with their empty-date forms,
 * CTOD's lenient reading and the SET EPOCH century window, DTOS, STOD and the part functions, the
 * fixed runtime clock, SET CENTURY, day numbers far outside the calendar, and the subcodes raised
 * for wrong arguments. SettingGuard restores each setting when its scope ends, so a guard inside a
 * loop puts the format back on every pass.
 */
#include "builtins_helpers.h"
#include "xbase/clock.h"
#include "xbase/numfmt.h"

namespace xb {
namespace {

using testing::Call;
using testing::Date;
using testing::ErrorCatcher;
using testing::SettingGuard;
using testing::Text;

TEST(DateBuiltins, DtocAndCtodUnderEachFormatRoundTrip) {
  struct Row {
    const char* format;
    const char* shown;  // 2024-05-13
    const char* empty;
  } rows[] = {
      {"dd-mm-yyyy", "13-05-2024", "  -  -    "},
      {"yyyy.mm.dd", "2024.05.13", "    .  .  "},
      {"yy.mm.dd", "24.05.13", "  .  .  "},
      {"dd/mm/yy", "13/05/24", "  /  /  "},
      {"mm/dd/yy", "05/13/24", "  /  /  "},
      {"yyyymmdd", "20240513", "        "},
  };
  // Epoch 1930 makes the two-digit 24 read back as 2024 in the yy formats.
  SettingGuard epoch(_SET_EPOCH, Value(1930));
  for (const Row& r : rows) {
    SettingGuard fmt(_SET_DATEFORMAT, Value(r.format));
    EXPECT_EQ(Text("DTOC", {Date(2024, 5, 13)}), r.shown) << r.format;
    // Day 0 is the empty date, shown as the format's separators among blanks.
    EXPECT_EQ(Text("DTOC", {Value::Date(0)}), r.empty) << r.format;
    EXPECT_EQ(Call("CTOD", {r.shown}).AsDate(), Date(2024, 5, 13).AsDate()) << r.format;
    EXPECT_EQ(Call("CTOD", {r.empty}).AsDate(), 0) << r.format;
  }
}

TEST(DateBuiltins, CtodReadsLooselyAndRejectsWhatIsNoDate) {
  SettingGuard fmt(_SET_DATEFORMAT, Value("dd/mm/yyyy"));
  SettingGuard epoch(_SET_EPOCH, Value(1930));
  struct Row {
    const char* text;
    int y, m, d;  // y 0: the empty date
  } rows[] = {
      {"1/2/2020", 2020, 2, 1},
      {" 01/02/2020", 2020, 2, 1},
      {"01/02/29", 2029, 2, 1},   // below the epoch's year: next century
      {"01/02/30", 1930, 2, 1},
      {"01/02/99", 1999, 2, 1},
      {"29/02/2024", 2024, 2, 29},
      {"29/02/2023", 0, 0, 0},
      {"31/04/2024", 0, 0, 0},
      {"00/01/2024", 0, 0, 0},
      {"13/13/2024", 0, 0, 0},
      {"", 0, 0, 0},
      {"abc", 0, 0, 0},
      {"12/05", 0, 0, 0},
  };
  for (const Row& r : rows) {
    // A row with y 0 expects day 0, which CTOD returns for any text that is no valid date.
    DayNumber want = r.y ? DayFromDate(r.y, r.m, r.d) : 0;
    EXPECT_EQ(Call("CTOD", {r.text}).AsDate(), want) << r.text;
  }
  // A later epoch moves the window: 79 now falls below it and goes to 2079, while 80 stays 1980.
  SettingGuard epoch2(_SET_EPOCH, Value(1980));
  EXPECT_EQ(Call("CTOD", {"01/01/79"}).AsDate(), DayFromDate(2079, 1, 1));
  EXPECT_EQ(Call("CTOD", {"01/01/80"}).AsDate(), DayFromDate(1980, 1, 1));
}

TEST(DateBuiltins, DtosStodAndParts) {
  EXPECT_EQ(Text("DTOS", {Date(2024, 5, 3)}), "20240503");
  EXPECT_EQ(Text("DTOS", {Value::Date(0)}), "        ");
  EXPECT_EQ(Call("STOD", {"20240503"}).AsDate(), Date(2024, 5, 3).AsDate());
  // An impossible day, blanks or no argument at all give day 0.
  EXPECT_EQ(Call("STOD", {"20240230"}).AsDate(), 0);
  EXPECT_EQ(Call("STOD", {"        "}).AsDate(), 0);
  EXPECT_EQ(Call("STOD", {}).AsDate(), 0);
  Value d = Date(2024, 5, 13);  // a Monday
  EXPECT_EQ(Call("YEAR", {d}).AsNumber(), 2024);
  EXPECT_EQ(Call("MONTH", {d}).AsNumber(), 5);
  EXPECT_EQ(Call("DAY", {d}).AsNumber(), 13);
  // DOW counts Sunday as 1, so Monday is 2 and Saturday 7.
  EXPECT_EQ(Call("DOW", {d}).AsNumber(), 2);
  EXPECT_EQ(Text("CDOW", {d}), "Monday");
  EXPECT_EQ(Text("CMONTH", {d}), "May");
  EXPECT_EQ(Call("DOW", {Date(2000, 1, 1)}).AsNumber(), 7);  // a Saturday
  EXPECT_EQ(Call("DOW", {Date(2023, 12, 31)}).AsNumber(), 1);  // a Sunday
  // Their STR() widths: YEAR 5, MONTH and DAY 3.
  EXPECT_EQ(Text("STR", {Call("YEAR", {d})}), " 2024");
  EXPECT_EQ(Text("STR", {Call("DAY", {d})}), " 13");
  Value e = Value::Date(0);
  // The empty date gives 0 for YEAR and DOW, and empty texts for CDOW and CMONTH below.
  EXPECT_EQ(Call("YEAR", {e}).AsNumber(), 0);
  EXPECT_EQ(Call("DOW", {e}).AsNumber(), 0);
  // The last day number there is: no overflow, a weekday still.
  double last = Call("DOW", {Value::Date(INT32_MAX)}).AsNumber();
  EXPECT_TRUE(last >= 1 && last <= 7);
  EXPECT_EQ(Text("CDOW", {e}), "");
  EXPECT_EQ(Text("CMONTH", {e}), "");
}

TEST(DateBuiltins, ClockFunctionsReadTheRuntimeClock) {
  // 3723.456 seconds past midnight is 3600+120+3.456, so TIME shows 01:02:03 and SECONDS keeps two
  // decimals cut, not rounded: 3723.45.
  SetFixedClock(DayFromDate(2024, 5, 13), 3723.456);
  EXPECT_EQ(Call("DATE").AsDate(), DayFromDate(2024, 5, 13));
  EXPECT_EQ(Text("TIME"), "01:02:03");
  EXPECT_DOUBLE_EQ(Call("SECONDS").AsNumber(), 3723.45);
  UseSystemClock();
  // When the end time is earlier than the start, the span wraps past midnight: 23:59:00 to
  // 00:01:30 is 2 minutes 30.
  EXPECT_EQ(Text("ELAPTIME", {"23:59:00", "00:01:30"}), "00:02:30");
  EXPECT_EQ(Text("ELAPTIME", {"10:00:00", "12:30:15"}), "02:30:15");
}

TEST(DateBuiltins, CenturySwitchWidensTheYear) {
  SettingGuard fmt(_SET_DATEFORMAT, Value("yy.mm.dd"));
  // Returns the previous state, false, and widens yy to yyyy; the text "OFF" then narrows it back
  // and returns true.
  EXPECT_FALSE(Call("__SETCENTURY", {true}).AsLogical());
  EXPECT_EQ(SetDateFormat(), "yyyy.mm.dd");
  EXPECT_EQ(Text("DTOC", {Date(2024, 5, 13)}), "2024.05.13");
  EXPECT_TRUE(Call("__SETCENTURY", {"OFF"}).AsLogical());
  EXPECT_EQ(SetDateFormat(), "yy.mm.dd");
}

TEST(DateBuiltins, DayNumbersFarOutsideTheCalendarAreSafe) {
  // Date arithmetic can produce any day number; none may break the functions.
  for (DayNumber day : {DayNumber{2'000'000'000}, DayNumber{2'147'483'647}, DayNumber{-5}}) {
    Value d = Value::Date(day);
    EXPECT_TRUE(Call("CMONTH", {d}).IsText());
    EXPECT_TRUE(Call("CDOW", {d}).IsText());
    EXPECT_TRUE(Call("DTOC", {d}).IsText());
    // DTOS keeps its 8-byte width even for such days.
    EXPECT_EQ(Call("DTOS", {d}).Len(), 8u);
  }
  // A negative day number gives year 0, like the empty date.
  EXPECT_EQ(Call("YEAR", {Value::Date(-5)}).AsNumber(), 0);
  int y, m, dd;
  // A billion days past a leap day must still give a month and day within range.
  DateFromDay(DayFromDate(2024, 2, 29) + 1'000'000'000, &y, &m, &dd);
  EXPECT_TRUE(m >= 1 && m <= 12 && dd >= 1 && dd <= 31);
}

TEST(DateBuiltins, WrongArgumentsRaise) {
  struct Want {
    const char* fn;
    Value arg;
    int sub;
  } cases[] = {{"YEAR", Value("2024"), 1112}, {"MONTH", Value(), 1113}, {"DAY", Value(1), 1114},
               {"DOW", Value(), 1115},        {"CMONTH", Value(), 1116}, {"CDOW", Value(), 1117},
               {"DTOC", Value("x"), 1118},    {"CTOD", Value(5), 1119},  {"DTOS", Value(), 1120}};
  // A fresh ErrorCatcher per case keeps one row's codes from leaking into the next.
  for (const Want& w : cases) {
    ErrorCatcher err;
    Call(w.fn, {w.arg});
    EXPECT_EQ(err.gen_code, EG_ARG) << w.fn;
    EXPECT_EQ(err.sub_code, w.sub) << w.fn;
  }
}

}  // namespace
}  // namespace xb
