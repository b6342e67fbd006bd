// Context help on the headless console: lookups in a help table, the hint
// line, the F1 box with its markup, F1 from a field, and the help editor.
#include "ui/help.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/window.h"
#include "ui/dialog.h"
#include "ui/workdir_fixture.h"
#include "xbase/lock.h"

namespace {

using namespace xb::con;
using xb::Value;

class HelpTest : public WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    unsetenv("RMAKE");
    qor::SetHelping(Value(true));
    qor::HlpInit();
    system_ = std::make_unique<ScopedFunction>("USER_SYSTEM", [](xb::Args&) { return Value(9); });
    xb::DeclarePublic("PRNTR") = Value(1);
    xb::DeclarePublic("PRNTF") = Value(1);
    SetPublic("C_H", Value("B/GR*"));
    // The help table, created empty and opened shared, as the session opens tables.
    xb::SetSetting(xb::_SET_EXCLUSIVE, Value(false));
    ASSERT_TRUE(Call("VEXAOPEN", {Value(1), Value(), Value("AP")}).AsLogical());
  }
  void TearDown() override {
    unsetenv("RMAKE");
    xb::SetSetting(xb::_SET_EXCLUSIVE, Value(true));
    system_.reset();
    WorkDirTest::TearDown();
  }

  xb::WorkArea& Table() { return *xb::WorkAreas::Get().Area(xb::WorkAreas::Get().AreaOfAlias("VEXAHELP")); }

  void Add(const char* key, int system, const char* line, const std::string& text) {
    xb::WorkArea& a = Table();
    ASSERT_TRUE(a.Append());
    a.PutField(a.FieldIndex("POLE"), Value(key));
    a.PutField(a.FieldIndex("SYSTEM"), Value(system));
    a.PutField(a.FieldIndex("LINIA"), Value(C(line)));
    a.PutField(a.FieldIndex("TEKST"), Value(text));
    a.Commit();
    a.Unlock();
  }

  // The record of key and system as {LINIA trimmed, TEKST}, or {"<none>"}.
  std::vector<std::string> Record(const char* key, int system) {
    xb::WorkArea& a = Table();
    std::string k = key;
    k.resize(10, ' ');
    k += system < 10 ? " " + std::to_string(system) : std::to_string(system);
    if (!a.Seek(Value(k), false)) return {"<none>"};
    std::string line = a.GetField(a.FieldIndex("LINIA")).AsText();
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return {U(line), U(a.GetField(a.FieldIndex("TEKST")).AsText())};
  }

  static std::string Hint(const Value& item) { return item.IsArray() ? U(item.At(1)->AsText()) : "<nil>"; }

  std::unique_ptr<ScopedFunction> system_;
};

TEST_F(HelpTest, LookupFindsTheModulesRecordThenTheGeneralOne) {
  Add("OGOLNY", 0, "Ogólna podpowiedź", "");
  Add("OBA", 0, "dla wszystkich", "tekst ogólny");
  Add("OBA", 9, "dla administratora", "tekst modułu");
  Add("INNY", 3, "dla rozrachunków", "x");
  Add("ODSYLACZ", 0, "#OBA", "");
  Add("ZLY", 0, "#BRAKUJE", "x");
  xb::WorkAreas::Get().Close(1);
  xb::WorkAreas::Get().Select(5);
  struct Case {
    const char* key;
    std::string hint;
    bool text;
  } cases[] = {
      {"OGOLNY", "Ogólna podpowiedź", false},
      {"oba", "dla administratora", true},          // upper-cased; the module's own record first
      {"UZ->OBA\r\n", "dla administratora", true},  // no alias part, no line ends
      {"INNY", "<nil>", false},                     // another module's help only
      {"ODSYLACZ", "dla administratora", true},     // "#KEY" stands for that key's record
      {"ZLY", "<nil>", false},                      // ... and for nothing when it is missing
      {"BRAK", "<nil>", false},
  };
  for (const Case& c : cases) {
    Value item = Call("GETHELPITEM", {Value(c.key)});
    EXPECT_EQ(Hint(item), c.hint) << c.key;
    if (item.IsArray()) {
      EXPECT_EQ(item.At(2)->AsNumber() > 0, c.text) << c.key;
    }
  }
  // Opened on first need in its own area; the selected area and the table's record stay.
  EXPECT_EQ(xb::WorkAreas::Get().Current(), 5);
  Table().GoTo(2);
  Call("GETHELPITEM", {Value("OGOLNY")});
  EXPECT_EQ(Table().RecNo(), 2u);
  EXPECT_EQ(Call("GETHELPITEM", {Value(12)}).IsNil(), true);
}

TEST_F(HelpTest, HelpSwitchesItselfOffWhenTheTableCannotBeOpened) {
  xb::WorkAreas::Get().Close(1);
  std::filesystem::rename(root + "/ZQ/INSTAL/VEXAHELP.DBF", root + "/ZQ/INSTAL/X.DBF");
  EXPECT_TRUE(Call("GETHELPITEM", {Value("OBA")}).IsNil());
  std::filesystem::rename(root + "/ZQ/INSTAL/X.DBF", root + "/ZQ/INSTAL/VEXAHELP.DBF");
  EXPECT_TRUE(Call("GETHELPITEM", {Value("OBA")}).IsNil());  // not tried again
  EXPECT_FALSE(Call("SETHELPING").AsLogical());
  EXPECT_EQ(xb::WorkAreas::Get().AreaOfAlias("VEXAHELP"), 0);
}

TEST_F(HelpTest, HintLineOnTheBottomRowButNotInsideADialog) {
  Add("Z_TEKSTEM", 0, "Kwota przelewu", "Opis");
  Add("BEZ", 0, "Tylko podpowiedź", "");
  SetPos(5, 7);
  Call("DISPHELPLINE", {Call("GETHELPITEM", {Value("Z_TEKSTEM")})});
  EXPECT_EQ(term->Line(24), std::string(28, ' ') + "Kwota przelewu" + std::string(28, ' ') + " F1-POMOC ");
  EXPECT_EQ(Row(), 5);
  EXPECT_EQ(Col(), 7);
  Call("DISPHELPLINE", {Call("GETHELPITEM", {Value("BEZ")})});
  EXPECT_EQ(term->Line(24), std::string(32, ' ') + "Tylko podpowiedź" + std::string(32, ' '));
  Call("DISPHELPLINE");
  EXPECT_EQ(Line(24), "");
  // Inside a dialog window nothing is drawn.
  qor::DlgAlertProlog(5, 5, 5, 30, Value("W/N"));
  Call("DISPHELPLINE", {Call("GETHELPITEM", {Value("BEZ")})});
  qor::DlgAlertEpilog();
  EXPECT_EQ(Line(24), "");
}

TEST_F(HelpTest, F1BoxShowsTheExpandedTextAndGivesEverythingBack) {
  qor::HlpPut(Value("KLAWISZEGETA"), Value(C("Enter - następne pole")));
  qor::HlpPut(Value("DRUGA"), Value("[d]"));
  Add("GLOWNY", 9, "Główny", C("Początek: #WSTAWKA    $DRUGA $DRUGA\r\n") + "Klawisze:\x8D\n $KLAWISZEGETA" +
                                  "\r\nBrak: #NIEMA      koniec\r\n\r\npo pustej linii");
  Add("WSTAWKA", 0, "", "[wstawka #WSTAWKA2  ]");
  Add("WSTAWKA2", 0, "", "<w2>");
  Add("PUSTY", 0, "x", "\r\ndruga linia");
  SetKey(K_F2, Value(xb::MakeNativeBlock([](xb::Args&) { return Value(); })));
  Value f2 = GetKeyBlock(K_F2);
  SetColour("W/N");
  SetPos(3, 4);
  WriteAt(24, 0, "dolna linia", 0x07);
  std::string before = term->Text();

  // The box while it is open (a key the viewer leaves bound looks at it).
  std::vector<std::string> seen;
  int attr = 0;
  At(K_ALT_X, [&] {
    for (int r = 17; r <= 24; ++r) seen.push_back(Line(r));
    attr = term->CellAt(19, 2).attr;
  });
  term->Keys({K_ALT_X, K_ESC});
  EXPECT_TRUE(Call("DISPHELPTEXT", {Call("GETHELPITEM", {Value("GLOWNY")})}).AsLogical());
  ASSERT_EQ(seen.size(), 8u);
  // Three lines before the empty one: h is at least 4, so the box spans rows 17..23.
  EXPECT_EQ(seen[0], "┌──────────────────────────────────────────────────────────────────────────────┐");
  EXPECT_EQ(seen[1], "│                                  P O M O C                                   │");
  EXPECT_EQ(seen[2], "│ Początek: [wstawka <w2>] [d] [d]                                             │");
  EXPECT_EQ(seen[3], "│ Klawisze: Enter - następne pole                                              │");
  EXPECT_EQ(seen[4], "│ Brak: #NIEMA      koniec                                                     │");
  EXPECT_EQ(seen[5], "│                                                                              │");
  EXPECT_EQ(seen[7], "                     Strzałki - przewijanie, Esc - wyjście");
  EXPECT_EQ(attr, 0xE1);  // C_H: blue on bright brown

  EXPECT_EQ(term->Text(), before);
  term->Keys({K_DOWN, K_END, K_HOME, K_ESC});
  EXPECT_TRUE(Call("DISPHELPTEXT", {Call("GETHELPITEM", {Value("GLOWNY")})}).AsLogical());
  EXPECT_EQ(term->Text(), before);
  EXPECT_EQ(Row(), 3);
  EXPECT_EQ(Col(), 4);
  EXPECT_EQ(ColourString(Colours()), "W/N,N/W,N/N,N/N,N/W");
  EXPECT_TRUE(GetKeyBlock(K_F2).IsBlock());
  EXPECT_TRUE(GetKeyBlock(K_HOME).IsNil());
  // A text whose first line is empty is not shown.
  EXPECT_FALSE(Call("DISPHELPTEXT", {Call("GETHELPITEM", {Value("PUSTY")})}).AsLogical());
  EXPECT_EQ(term->Text(), before);
}

TEST_F(HelpTest, TextsThatIncludeEachOtherStillEnd) {
  Add("A", 0, "a", "A>#B         ");
  Add("B", 0, "b", "B>#A         #A         ");
  Add("SAM", 0, "s", "x#SAM       ");
  std::string a = qor::ExpandHelpText("#A         ");
  // Expanded to the bounded depth, then left as written.
  EXPECT_EQ(a.substr(0, 8), "A>B>A>B>");
  EXPECT_NE(a.find("#A"), std::string::npos);
  EXPECT_LT(a.size(), 300u * 1024);
  std::string s = qor::ExpandHelpText("#SAM       ");
  EXPECT_EQ(s, std::string(qor::kHelpIncludeDepth, 'x') + "#SAM       ");
}

TEST_F(HelpTest, F1InAFieldShowsTheBoxAndAFieldWithoutTextKeepsTheKey) {
  Add("KWOTA", 0, "Kwota", C("Kwota do zapłaty"));
  Add("PUSTE", 0, "Puste", "\r\nnic");
  Value v1 = Value(std::string(10, ' ')), v2 = v1;
  auto field = [&](Value* var, const char* help) {
    Value block = Value(xb::MakeNativeBlock([var](xb::Args& a) {
      if (a.Count() > 0) *var = a[0];
      return *var;
    }));
    return Call("ALERTGET", {block, Value("X"), Value(), Value(), Value(), Value(), Value(), Value(help),
                             Value(), Value(2), Value(10)});
  };
  Value fields = Arr({field(&v1, "KWOTA")});
  bool shown = false;
  At(K_ALT_X, [&] { shown = term->Contains("Kwota do zapłaty") && term->Contains("P O M O C"); });
  term->Keys({K_F1, K_ALT_X, K_ESC, K_ENTER});
  Call("READMODAL", {fields});
  EXPECT_TRUE(shown);
  SetKey(K_ALT_X, Value());
  // F1 on a field whose text shows nothing is the field's key: no box, the READ goes on.
  ResetConsole();
  term->Keys({K_F1, 'z', K_ENTER});
  Call("READMODAL", {Arr({field(&v2, "PUSTE")})});
  EXPECT_EQ(v2.AsText().substr(0, 1), "z");
  EXPECT_FALSE(term->Contains("P O M O C"));
  // A field made without a cargo (GETNEW) is helped by its name.
  ResetConsole();
  Value v3 = Value(std::string(10, ' '));
  Value plain = Call("GETNEW", {Value(2), Value(10), Value(xb::MakeNativeBlock([&v3](xb::Args& a) {
                                  if (a.Count() > 0) v3 = a[0];
                                  return v3;
                                })),
                                Value("KWOTA")});
  shown = false;
  At(K_ALT_X, [&] { shown = term->Contains("Kwota do zapłaty") && term->Contains("P O M O C"); });
  term->Keys({K_F1, K_ALT_X, K_ESC, K_ENTER});
  Call("READMODAL", {Arr({plain})});
  EXPECT_TRUE(shown);
  SetKey(K_ALT_X, Value());
}

TEST_F(HelpTest, MenusAndDialogsShowTheirHintsAndF1Boxes) {
  Add("M_JEDEN", 0, "Pierwsza pozycja", C("Opis pierwszej pozycji"));
  Add("M_DWA", 9, "Druga pozycja", "");
  Add("D_PYTANIE", 0, "", C("Opis pytania"));
  std::vector<std::string> seen;
  At(K_ALT_X, [&] { seen.push_back(Line(24) + "|" + (term->Contains("P O M O C") ? "box" : "")); });
  // The menu: the hint of the current item once no key waits, F1 its box.
  term->Pause(0.1).Keys({K_ALT_X, K_DOWN}).Pause(0.1).Keys({K_ALT_X, K_UP}).Pause(0.1);
  term->Keys({K_F1, K_ALT_X, K_ESC, K_ENTER});
  Value r = Call("VACHOICE", {Value(3), Value(2), Arr({Value("Jeden"), Value("Dwa")}), Value(1), Value(),
                              Arr({Value("M_JEDEN"), Value("M_DWA")})});
  EXPECT_EQ(r.AsNumber(), 1);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::string(27, ' ') + "Pierwsza pozycja" + std::string(27, ' ') + " F1-POMOC|");
  EXPECT_EQ(seen[1], std::string(33, ' ') + "Druga pozycja|");
  EXPECT_EQ(seen[2].substr(seen[2].size() - 4), "|box");
  // A dialog: F1 shows the dialog's help text on the screen's last rows, over the dialog.
  seen.clear();
  term->Keys({K_F1, K_ALT_X, K_ESC, K_ENTER});
  EXPECT_EQ(Call("MYALERT", {Value("Pytanie"), Arr({Value("Tak"), Value("Nie")}), Value(), Value(), Value(),
                             Value("D_PYTANIE")})
                .AsNumber(),
            1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "                     Strzałki - przewijanie, Esc - wyjście|box");
}

TEST_F(HelpTest, ShiftF1WithoutRmakeChangesNothing) {
  Add("POLE1", 9, "stara", "stary tekst");
  std::string before = term->Text();
  EXPECT_TRUE(Call("EDITHELP", {Value("POLE1")}).AsLogical());
  EXPECT_EQ(term->Pending(), 0u);
  EXPECT_EQ(term->Text(), before);
  EXPECT_EQ(Record("POLE1", 9), (std::vector<std::string>{"stara", "stary tekst"}));
}

TEST_F(HelpTest, EditorCreatesModifiesAndDeletes) {
  setenv("RMAKE", "1", 1);
  // Create for this module: the choices are create-for-9, create-general.
  term->Key(K_ENTER);
  term->Type("Nowa linia");
  term->Key(K_ENTER);           // the hint line form
  term->Type("Nowy tekst");
  term->Key(K_CTRL_W);          // the text kept
  Call("EDITHELP", {Value("nowe")});
  EXPECT_EQ(Record("NOWE", 9), (std::vector<std::string>{"Nowa linia", "Nowy tekst"}));
  EXPECT_EQ(Hint(Call("GETHELPITEM", {Value("NOWE")})), "Nowa linia");
  // Modify (the first choice now); Esc in the text asks before dropping changes.
  term->Key(K_ENTER);
  term->Key(K_ENTER);              // the hint line as it is
  term->Keys({K_CTRL_PGDN});
  term->Type("!");
  term->Keys({K_ESC, 'N'});        // "Wyjście bez zapisu ?" "Nie": editing goes on
  term->Key(K_CTRL_W);
  Call("EDITHELP", {Value("NOWE")});
  EXPECT_EQ(Record("NOWE", 9), (std::vector<std::string>{"Nowa linia", "Nowy tekst!"}));
  // Delete: the second choice, confirmed.
  term->Keys({K_DOWN, K_ENTER, 'T'});
  Call("EDITHELP", {Value("NOWE")});
  EXPECT_EQ(Record("NOWE", 9), std::vector<std::string>{"<none>"});
  EXPECT_TRUE(Call("GETHELPITEM", {Value("NOWE")}).IsNil());
  // An empty key only says so.
  term->Key(K_ENTER);
  Call("EDITHELP", {Value("")});
  EXPECT_EQ(term->Pending(), 0u);
}

TEST_F(HelpTest, EditorWritesOnlyUnderALockItObtained) {
  setenv("RMAKE", "1", 1);
  Add("ZAJETY", 9, "stara", "stary tekst");
  // Another station holds the record.
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(2);
  ASSERT_TRUE(wa.Use(false, "\\ZQ\\INSTAL\\VEXAHELP.DBF", "OTHER", true, false));
  ASSERT_TRUE(wa.CurrentArea()->LockRecord(1, true));
  wa.Select(1);
  // Modify: the lock is refused; Esc in the countdown gives up and nothing is asked or written.
  term->Keys({K_ENTER, K_ESC});
  Call("EDITHELP", {Value("ZAJETY")});
  EXPECT_EQ(term->Pending(), 0u);
  EXPECT_EQ(Record("ZAJETY", 9), (std::vector<std::string>{"stara", "stary tekst"}));
  // Delete: the same.
  term->Keys({K_DOWN, K_ENTER, 'T', K_ESC});
  Call("EDITHELP", {Value("ZAJETY")});
  EXPECT_EQ(Record("ZAJETY", 9), (std::vector<std::string>{"stara", "stary tekst"}));
  // Create while the append lock is held elsewhere: no record, no form.
  int fd = ::open(Table().Path().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = xb::kAppendLockOffset;
  fl.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
  double wait = xb::LockWaitSeconds();
  xb::SetLockWaitSeconds(0.05);
  uint32_t before = Table().LastRec();
  term->Keys({K_ENTER, K_ESC});
  Call("EDITHELP", {Value("NOWY")});
  xb::SetLockWaitSeconds(wait);
  ::close(fd);
  EXPECT_EQ(term->Pending(), 0u);
  EXPECT_EQ(Table().LastRec(), before);
}

TEST_F(HelpTest, ModuleHelpTableDescriptor) {
  Value d = Call("VE_HELP", {Value("vexahelp")});
  ASSERT_TRUE(d.IsArray());
  EXPECT_TRUE(d.At(1)->IsNil());
  EXPECT_EQ(d.At(2)->AsText(), "VEXAHELP");
  EXPECT_EQ(d.At(3)->AsText(), "\\ZQ\\INSTAL\\");
  EXPECT_EQ(d.At(5)->AsText(), "QORHELP.DBF");
  ASSERT_EQ(d.At(8)->Len(), 4u);
  EXPECT_EQ(d.At(8)->At(2)->At(1)->AsText(), "QORHLPSY.NTX");
  EXPECT_EQ(d.At(8)->At(4)->At(2)->AsText(), "UPPER(SUBSTR(FIELD->TEKST,1,11))+POLE+STR(FIELD->SYSTEM,2,0)");
  EXPECT_EQ(d.At(9)->At(4)->At(2)->AsText(), "M");
  EXPECT_TRUE(Call("VE_HELP", {Value("UZ")}).IsNil());
}

}  // namespace
