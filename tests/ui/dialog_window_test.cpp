// The dialog window itself, its layout, the dialog help stack and the
// header rows of the main screen.
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/window.h"
#include "ui/bwvgcrt.h"
#include "ui/dialog.h"
#include "ui/ui_fixture.h"

namespace {

using namespace xb::con;
using xb::Value;

// Every test here drives the headless terminal through `term`. Keys queued before a dialog are
// read only once the dialog waits, so a key bound with SetKey can inspect the screen mid-dialog.
class DialogWindowTest : public UiTest {};

TEST_F(DialogWindowTest, WindowsNestAndGiveBackColourAndLastKey) {
  SetColour("W/N");
  std::string before = term->Text();
  // The five arguments give the window's top and left as its screen origin, its last inner row and
  // column (MaxRow 5, MaxCol 20), and its colour. The frame is drawn one cell outside, at row 1,
  // column 2.
  int outer = static_cast<int>(Call("DLGALERTPROLOG", {Value(2), Value(3), Value(5), Value(20), Value("GR+/B")}).AsNumber());
  EXPECT_EQ(CurrentWindow(), outer);
  EXPECT_EQ(WindowCargo().AsText(), "ID_W_DLG");
  EXPECT_EQ(Colours().slot[0], AttrOfColourString("GR+/B"));
  EXPECT_EQ(WindowTop(), 2);
  EXPECT_EQ(WindowLeft(), 3);
  EXPECT_EQ(MaxRow(), 5);
  EXPECT_EQ(MaxCol(), 20);
  EXPECT_EQ(term->Span(1, 2, 2), "┌─");
  EXPECT_NE(term->Line(1).find(" Win Vexa "), std::string::npos);
  // The inner one centred (negative column), without a title, in C_K.
  int inner = static_cast<int>(Call("DLGALERTPROLOG", {Value(0), Value(-1), Value(1), Value(9), Value(), Value(false)}).AsNumber());
  // The inner window is 10 columns wide (MaxCol 9), centred in the outer's 21 columns: 3 + (21 -
  // 10) / 2 = 8. Its row 0 is relative to the outer window, so its frame lands on screen row 1.
  EXPECT_EQ(WindowLeft(), 3 + (21 - 10) / 2);
  EXPECT_EQ(Colours().slot[0], AttrOfColourString("W+/B"));
  EXPECT_EQ(term->Span(1, WindowLeft() - 1, 3), "┌──");
  // The last key is set before closing so the test can check that DLGALERTEPILOG leaves it
  // unchanged rather than resetting it.
  SetLastKey(K_ESC);
  Call("DLGALERTEPILOG");
  EXPECT_EQ(CurrentWindow(), outer);
  EXPECT_EQ(Colours().slot[0], AttrOfColourString("GR+/B"));
  EXPECT_EQ(LastKey(), K_ESC);
  Call("DLGALERTEPILOG");
  EXPECT_EQ(CurrentWindow(), 0);
  EXPECT_EQ(Colours().slot[0], 0x07);
  EXPECT_EQ(term->Text(), before);
  Call("DLGALERTEPILOG");  // nothing open: nothing happens
  (void)inner;
}

// Each case sets the three flags before CREATE and checks the style bits they produce. Only modal
// windows open a console window, so the window count is 1 for modal cases and 0 otherwise.
TEST_F(DialogWindowTest, WindowClassStyles) {
  struct Case {
    bool modal, title, resizable;
    uint32_t style;
  } cases[] = {
      {true, true, false, qor::WS_POPUP | qor::WS_SYSMENU | qor::WS_CAPTION},
      {true, false, false, qor::WS_POPUP | qor::WS_SYSMENU},
      {true, false, true,
       qor::WS_POPUP | qor::WS_SYSMENU | qor::WS_THICKFRAME | qor::WS_MINIMIZEBOX | qor::WS_MAXIMIZEBOX},
      {false, true, true, 0},
  };
  for (const Case& c : cases) {
    Value w = Call("BWVGCRT");
    ASSERT_TRUE(w.IsObject());
    auto send = [&](const char* msg, std::initializer_list<Value> args) {
      xb::ArgList l(args);
      xb::Args a = l.View();
      return w.AsObject()->Send(msg, a);
    };
    send("_LMODAL", {Value(c.modal)});
    send("_TITLEBAR", {Value(c.title)});
    send("_RESIZABLE", {Value(c.resizable)});
    send("_TITLE", {Value("Okno")});
    EXPECT_TRUE(send("CREATE", {Value(), Value(), Arr({Value(1), Value(1)}), Arr({Value(2), Value(9)}), Value(), Value(true)})
                    .AsLogical());
    EXPECT_EQ(static_cast<uint32_t>(send("STYLE", {}).AsNumber()), c.style);
    EXPECT_EQ(WindowCount(), c.modal ? 1 : 0);
    if (c.modal) {
      // The CREATE size argument {2, 9} becomes the window's last column, 9.
      EXPECT_EQ(MaxCol(), 9);
    }
    send("DESTROY", {});
    EXPECT_EQ(WindowCount(), 0);
  }
}

TEST_F(DialogWindowTest, LayoutOfMessageLines) {
  // Right- and left-aligned lines, untrimmed lines keeping their leading blanks.
  struct Case {
    int align;
    Value trim;
    const char* row1;
    const char* row2;
  } cases[] = {
      {0, Value(), "  krótki  ", "dłuższy tekst"},
      {1, Value(), "    krótki", "dłuższy tekst"},
      {2, Value(), "krótki    ", "dłuższy tekst"},
      {2, Value(false), "  krótki  ", "dłuższy tekst"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    SetKey(K_F10, Value(xb::MakeNativeBlock([&](xb::Args&) {
             // This captures 13 cells, the width of "dłuższy tekst", from the first two message
             // rows, two columns inside the window.
             seen = {term->Span(WindowTop() + 1, WindowLeft() + 2, 13), term->Span(WindowTop() + 2, WindowLeft() + 2, 13)};
             return Value();
           })));
    term->Keys({K_F10, K_ENTER});
    xb::ArgList args{T("  krótki  ;dłuższy tekst"), Arr({Value("OK")}), Value(), Value(), Value(), Value(), Value(),
                     Value(), Value(), c.trim, Value(c.align)};
    xb::Args a = args.View();
    EXPECT_EQ(qor::MyAlert(a).AsNumber(), 1);
    ASSERT_EQ(seen.size(), 2u);
    std::string want1 = c.row1;
    // The expected first row is worked from the case. Right alignment puts the 6-letter "krótki"
    // after 7 blanks. Left alignment with trimming puts it first. Left alignment without trimming
    // keeps its two leading blanks. Centring puts 3 blanks before it and 4 after.
    if (c.align == 1) want1 = "       krótki";
    else if (c.align == 2 && c.trim.IsNil()) want1 = "krótki       ";
    else if (c.align == 2) want1 = "  krótki     ";
    else want1 = "   krótki    ";
    EXPECT_EQ(seen[0], want1) << c.align;
    EXPECT_EQ(seen[1], c.row2) << c.align;
  }
}

TEST_F(DialogWindowTest, PlacementAndLongMessages) {
  // A row without a column: centred both ways.
  term->Keys({K_F10, K_ENTER});
  int top = -1, left = -1;
  SetKey(K_F10, Value(xb::MakeNativeBlock([&](xb::Args&) {
           top = WindowTop();
           left = WindowLeft();
           return Value();
         })));
  xb::ArgList args{Value("x"), Value(), Value(), Value(), Value(), Value(), Value(3)};
  xb::Args a = args.View();
  qor::MyAlert(a);
  // A one-line message gives a 27 x 6 window: left = (80 - 27) / 2 = 26, top = (25 - 6) / 2 = 9.
  // The row argument 3 has no effect without a column.
  EXPECT_EQ(left, (80 - 27) / 2);
  EXPECT_EQ(top, (25 - 6) / 2);
  // A long message is wrapped at word boundaries within 71 columns.
  std::string words;
  for (int i = 0; i < 40; ++i) words += "słowo ";
  std::vector<std::string> lines;
  SetKey(K_F10, Value(xb::MakeNativeBlock([&](xb::Args&) {
           for (int r = 1; r <= 4; ++r) lines.push_back(term->Span(WindowTop() + r, WindowLeft() + 2, 71));
           return Value();
         })));
  term->Keys({K_F10, K_ENTER});
  qor::MyAlert(C(words.c_str()));
  ASSERT_EQ(lines.size(), 4u);
  auto words_of = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += i ? " słowo" : "słowo";
    return s;
  };
  // 12 words fill the 71 columns exactly; the last 4 of the 40 are centred.
  EXPECT_EQ(lines[0], words_of(12));
  EXPECT_EQ(lines[2], words_of(12));
  // "słowo" is 5 cells wide, so 12 words take 12·5 + 11 = 71 columns. 40 words make three full
  // lines plus 4 words; those 4 words are 23 cells, centred with (71 - 23) / 2 = 24 blanks on each
  // side.
  EXPECT_EQ(lines[3], std::string(24, ' ') + words_of(4) + std::string(24, ' '));
}

TEST_F(DialogWindowTest, AlertBoxByNameAnswersTheItemArea) {
  Value top(5), left, bottom, right;
  xb::ArgList args;
  args.Add(Value("Nagłówek;linia"));
  args.Add(Value(true));
  args.Add(Value(4));
  args.Add(Value(20));
  // `top` carries the requested row 5 in and receives the item area's top row out. `left`,
  // `bottom` and `right` are output only.
  args.AddRef(&top);
  args.AddRef(&left);
  args.AddRef(&bottom);
  args.AddRef(&right);
  args.Add(Value("Kolumny"));
  xb::Args a = args.View();
  xb::CallFunction("MYALERTBOX", a);
  // T = 2, G = 2 (message and header), I = 4: the area from row 5 to 9.
  EXPECT_EQ(top.AsNumber(), 5);
  EXPECT_EQ(bottom.AsNumber(), 9);
  EXPECT_EQ(left.AsNumber(), 2);
  // The item area spans 20 columns, matching the fourth argument: columns 2 to 21.
  EXPECT_EQ(right.AsNumber(), 21);
  EXPECT_EQ(MaxRow(), 10);
  EXPECT_EQ(MaxCol(), 24);
  EXPECT_EQ(WindowTop(), 5);  // the row given, the column centred
  EXPECT_EQ(term->Span(WindowTop() + 4, WindowLeft() + 2, 7), "Kolumny");
  // MYALERTBOX returns with its window still open, so the test closes it here.
  Call("DLGALERTEPILOG");
}

TEST_F(DialogWindowTest, HelpStackIsKeptPerDialog) {
  std::vector<std::string> keys_seen;
  // ScopedFunction replaces the named function only for this test. Each help key is passed through
  // GETHELPITEM, which adds the "item:" prefix seen in `keys_seen`.
  ScopedFunction get("GETHELPITEM", [](xb::Args& a) { return Value("item:" + a[0].AsText()); });
  ScopedFunction show("DISPHELPTEXT", [&](xb::Args& a) {
    keys_seen.push_back(a[0].AsText());
    return Value();
  });
  // F1 in a button row shows the dialog's one help text; F1 in a nested
  // dialog shows its own, and the outer one has its own back afterwards.
  Value inner(xb::MakeNativeBlock([&](xb::Args&) {
    term->Keys({K_F1, K_ENTER});
    xb::ArgList args{Value("wewn"), Value(), Value(), Value(), Value(), Value("POMOC_W")};
    xb::Args a = args.View();
    qor::MyAlert(a);
    return Value();
  }));
  SetKey(K_F9, inner);
  term->Keys({K_F1, K_F9});
  term->Key(K_F1);  // after the inner dialog: queued behind its keys
  term->Key(K_ENTER);
  xb::ArgList args{Value("zewn"), Arr({Value("OK")}), Value(), Value(), Value(), Value("POMOC_Z")};
  xb::Args a = args.View();
  EXPECT_EQ(qor::MyAlert(a).AsNumber(), 1);
  SetKey(K_F9, Value());
  // F1 shows the outer dialog's help, then the nested dialog's, then the outer dialog's again, so
  // each dialog sees only its own help key.
  EXPECT_EQ(keys_seen, (std::vector<std::string>{"item:POMOC_Z", "item:POMOC_W", "item:POMOC_Z"}));
  // F1 is unbound again after the dialog.
  EXPECT_TRUE(GetKeyBlock(K_F1).IsNil());
}

TEST_F(DialogWindowTest, PrologAndEpilog) {
  SetPos(4, 6);
  SetColour("G/N");
  WriteAt(24, 0, "pomoc", 0x07);
  Value state = Call("PROLOG");
  // PROLOG returns seven saved values. EPILOG needs this array to restore the cursor position,
  // cursor shape, colour and row 24.
  ASSERT_EQ(state.Len(), 7u);
  EXPECT_EQ(CursorShapeNow(), SC_NONE);
  EXPECT_EQ(Colours().slot[0], AttrOfColourString("W+/B"));
  EXPECT_EQ(Line(24), "");
  // Row 24 and the cursor are changed after PROLOG so that the checks below prove EPILOG restores
  // the saved state.
  WriteAt(24, 0, "inne", 0x07);
  SetPos(0, 0);
  Call("EPILOG", {state});
  EXPECT_EQ(Line(24), "pomoc");
  EXPECT_EQ(xb::con::Row(), 4);
  EXPECT_EQ(xb::con::Col(), 6);
  EXPECT_EQ(CursorShapeNow(), SC_NORMAL);
  EXPECT_EQ(Colours().slot[0], AttrOfColourString("G/N"));
}

class HeaderTest : public UiTest {};

TEST_F(HeaderTest, MainFrameAndHeaderRows) {
  SetPublic("S", Value("FIRMA SA"));
  SetPublic("MEMMEMO", Value(false));
  ScopedFunction title("TCFGNSS", [](xb::Args&) { return Value("ADM"); });
  ScopedFunction suffix("TCFGNSSSS", [](xb::Args&) { return Value("2.0"); });
  ScopedFunction set("SETDRVRPAR", [](xb::Args& a) {
    return a[0].AsNumber() == 2 ? Value(" Dane  testowe ") : Value(" 01 ");
  });
  int bar_row = -1;
  ScopedFunction bar("MW_LINIA", [&](xb::Args& a) {
    bar_row = static_cast<int>(a[0].AsNumber());
    return Value();
  });
  Call("RAMA", {T("Użytkownicy")});
  // "ADM 2.0" + " " + title centred in 78 - 7 - 8 = 63 + " " + "FIRMA SA".
  std::string row0 = Line(0);
  EXPECT_EQ(row0.substr(0, 8), "ADM 2.0 ");
  EXPECT_EQ(term->Span(0, 72, 8), "FIRMA SA");
  EXPECT_EQ(term->Span(0, 8 + 26, 11), "Użytkownicy");
  // SETDRVRPAR(2) yields " Dane  testowe ", which is shown trimmed with the double blank reduced
  // to one. The other value, " 01 ", is trimmed and right-aligned after "Oddział:".
  EXPECT_EQ(Line(1), "Zestaw danych:Dane testowe" + std::string(80 - 26 - 11, ' ') + " Oddział:01");
  EXPECT_EQ(bar_row, 2);
  EXPECT_EQ(term->Span(3, 0, 2), "┌─");
  EXPECT_EQ(term->Span(23, 78, 2), "─┘");
  EXPECT_EQ(term->CellAt(0, 0).attr, AttrOfColourString("W+/B"));
  EXPECT_EQ(term->CellAt(3, 0).attr, AttrOfColourString("W/N"));
  // A suffix given replaces the configured one.
  Call("RAMA", {Value("X"), Value("demo")});
  EXPECT_EQ(Line(0).substr(0, 9), "ADM demo ");
  // RAMA1: the title alone, row 1 blank.
  Call("RAMA1", {T("Tytuł")});
  EXPECT_EQ(term->Span(0, 0, 1), " ");
  EXPECT_EQ(term->Span(0, 1 + 32, 5), "Tytuł");
  EXPECT_EQ(Line(1), "");
  // The header text: free memory instead of the company when MEMMEMO is true.
  SetPublic("MEMMEMO", Value(true));
  std::string memo = Call("S").AsText();
  // With MEMMEMO true, S returns an 8-character text ending in 'k'. DISPMEMO puts it where the
  // company name stood and leaves the cursor at 10,10.
  EXPECT_EQ(memo.size(), 8u);
  EXPECT_EQ(memo.back(), 'k');
  SetPos(10, 10);
  Call("DISPMEMO");
  EXPECT_EQ(term->Span(0, 72, 8), memo);
  EXPECT_EQ(xb::con::Row(), 10);
}

}  // namespace

namespace {

using xb::Value;

class AlertItemsTest : public UiTest {};

TEST_F(AlertItemsTest, PrepTxtArrayAndChoiceItems) {
  // Only " Tak " (trimmed) and "Nie" are shown. The empty text, the number 7, the flagged empty
  // text and the block item are not. `indexes` keeps their positions, 1 and 3, and `width` the
  // longest text, 3.
  Value items = Arr({Value(" Tak "), Value(""), Arr({Value("Nie"), Value(false)}), Arr({Value(""), Value(true)}),
                     Value(7), Arr({Value(xb::MakeNativeBlock([](xb::Args&) { return Value(3); })), Value("x")})});
  Value texts = Value::NewArray(), flags = Value::NewArray(), indexes = Value::NewArray(), width(0);
  xb::ArgList args;
  args.Add(items);
  args.AddRef(&texts);
  // `flags` is passed by value yet comes back filled, because the callee receives the same array.
  // It gets one entry per flagged item: false for "Nie" and true for the empty one.
  args.Add(flags);
  args.AddRef(&indexes);
  args.AddRef(&width);
  xb::Args a = args.View();
  EXPECT_EQ(xb::CallFunction("PREPTXTARRAY", a).AsNumber(), 2);
  ASSERT_EQ(texts.Len(), 2u);
  EXPECT_EQ(texts.At(1)->AsText(), "Tak");
  EXPECT_EQ(texts.At(2)->AsText(), "Nie");
  EXPECT_EQ(indexes.At(1)->AsNumber(), 1);
  EXPECT_EQ(indexes.At(2)->AsNumber(), 3);
  EXPECT_EQ(width.AsNumber(), 3);
  ASSERT_EQ(flags.Len(), 2u);  // every item carrying a flag, shown or not
  EXPECT_FALSE(flags.At(1)->AsLogical());
  EXPECT_TRUE(flags.At(2)->AsLogical());
  // MYALCHADD copies an extra array, so later changes of the caller's do not reach it.
  Value extra = Arr({Value(1)});
  // The item is {label, value, extra}. Changing `extra` afterwards leaves the item's third element
  // at 1, which shows that the extra array was copied.
  Value item = Call("MYALCHADD", {Value("Etykieta"), Value(5), extra});
  extra.At(1)->operator=(Value(2));
  EXPECT_EQ(item.Len(), 3u);
  EXPECT_EQ(item.At(3)->At(1)->AsNumber(), 1);
  // PREPLABELS returns an array whose contents exactly equal the items it was given.
  EXPECT_TRUE(Call("PREPLABELS", {items}).ExactlyEquals(items));
}

}  // namespace
