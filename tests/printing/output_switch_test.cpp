// The output switch and the control codes: where each call goes, how tokens
// become actions, the tables and PRINTERS.CFG drivers.
#include "printing_fixture.h"

#include "printing/print_files.h"
#include "printing/spreadsheet.h"

namespace {

using xb::Value;
using namespace qor;

// A printer object that notes every call.
class RecordingPrinter : public PrinterDevice {
 public:
  RecordingPrinter() : PrinterDevice("TEST") {}
  std::vector<std::string> calls;
  int row = 0, col = 0, charset = 238;
  bool IsStd() const override { return true; }
  bool Create() override { return true; }
  void Destroy() override {}
  bool StartDoc(const std::string&) override { return true; }
  bool EndDoc() override { return true; }
  bool TextOut(std::string_view b) override {
    calls.push_back("T:" + std::string(b));
    col += static_cast<int>(b.size());
    return true;
  }
  bool NewLine() override {
    calls.push_back("NL");
    ++row;
    col = 0;
    return true;
  }
  bool NewPage() override {
    calls.push_back("NP");
    row = col = 0;
    return true;
  }
  void SetPrc(int r, int c) override {
    calls.push_back("P:" + std::to_string(r) + "," + std::to_string(c));
    row = r;
    col = c;
  }
  int PRow() const override { return row; }
  int PCol() const override { return col; }
  int MaxRow() const override { return 59; }
  int MaxCol() const override { return 79; }
  std::string CharPrnWidth(int) const override { return "W"; }
  int CharSet() const override { return charset; }
  void SetCharSet(int c) override { charset = c; }
  void Act(TokenAction a, int v) override {
    static const char* names[] = {"nl", "np", "width", "bold", "dbl", "ul", "it", "sup", "sub", "q"};
    calls.push_back(std::string(names[static_cast<int>(a)]) + "=" + std::to_string(v));
  }
  bool InDoc() const override { return true; }

 protected:
  Value SendOwn(std::string_view, xb::Args&, bool* handled) override {
    *handled = false;
    return Value();
  }
};

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : "|") + x;
  return s;
}

}  // namespace

TEST_F(PrintingTest, SwitchSendsEachCallToOneSink) {
  auto rec = std::make_shared<RecordingPrinter>();
  // Printer device, nothing attached, no spreadsheet: the console print file.
  ASSERT_TRUE(xb::con::SetPrinterFile("out.prn"));
  xb::con::SetDevicePrinter(true);
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  WinDevPos(1, 2);
  WinDevOut(Value("ab"));
  EXPECT_EQ(WinPRow().AsNumber(), 1);
  EXPECT_EQ(WinPCol().AsNumber(), 4);
  // An attached object takes over, spreadsheet driver or not.
  SetLocalPrinter(rec);
  ASSERT_TRUE(CreateWorkbookDriver());
  WinDevOut(Value("cd"));
  WinDevPos(2, 0);
  WinDevPos(0, 5);  // above the current row: a new page first
  WinDevPos(0, 1);  // left on the same row: a new line first
  WinDevPos(3, 9);  // forward: only the position
  WinEject();
  EXPECT_EQ(Joined(rec->calls), "T:cd|NL|P:2,0|NP|P:0,5|NL|P:0,1|P:3,9|NP");
  // While the device is the screen the object waits; the text goes to the screen.
  xb::SetSetting(xb::_SET_DEVICE, Value("SCREEN"));
  WinDevPos(3, 0);
  WinDevOut(Value("na ekranie"));
  EXPECT_EQ(Line(3), "na ekranie");
  // Detached, with a spreadsheet driver and the printer device: no positions.
  SetLocalPrinter(nullptr);
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  EXPECT_TRUE(IsPrnExcel());
  EXPECT_TRUE(WinPRow().IsNil());
  EXPECT_TRUE(WinPCol().IsNil());
  int prow = xb::con::PRow();
  WinSetPrc(20, 20);
  WinDevPos(30, 0);
  WinEject();
  EXPECT_EQ(xb::con::PRow(), prow);
  DestroyWorkbookDriver();
  xb::con::ClosePrinter();
  EXPECT_EQ(ReadFile("out.prn"), "\r\n  ab");
}

TEST_F(PrintingTest, TokensInTextBecomePrinterActions) {
  auto rec = std::make_shared<RecordingPrinter>();
  SetLocalPrinter(rec);
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  struct Case {
    const char* text;
    const char* calls;
  } cases[] = {
      {"Suma~~BON   123~~BOFF  ", "T:Suma|bold=800|T:123|bold=0"},
      {"koniec~~B", "T:koniec|bold=800"},  // a token cut short matches the first entry it begins
      {"~~W15   x", "width=15|T:x"},
      {"~~W1", "width=10"},
      {"a~~NL    ~~NP    b", "T:a|nl=0|np=0|T:b"},
      {"~~SPSON ~~SBSOFF~~DWON  ~~ULON  ~~ION   ", "sup=1|sub=0|dbl=1|ul=1|it=1"},
      {"~~CR    ~~DRAFT ", "q=300"},
  };
  for (const Case& c : cases) {
    rec->calls.clear();
    WinDevOut(Value(c.text));
    EXPECT_EQ(Joined(rec->calls), c.calls) << c.text;
  }
  // Polish letters leave as Windows-1250 unless the printer takes OEM bytes.
  rec->calls.clear();
  WinDevOut(T("Łódź"));
  EXPECT_EQ(rec->calls[0], "T:\xA3\xF3" "d\x9F");
  rec->charset = 255;
  rec->calls.clear();
  FormDevOut(T("Łódź"));
  WinDevOut(T("Łódź"));
  EXPECT_EQ(rec->calls[0], "T:" + C("Łódź"));
  EXPECT_EQ(rec->calls[1], "T:" + C("Łódź"));
}

TEST_F(PrintingTest, ControlCodeTablesFollowTheDestination) {
  EXPECT_EQ(PrnParGet(kCodeNewLine), "~~NL    ");
  EXPECT_EQ(PrnParGet(kCodeBoldOn), "~~BON   ");
  EXPECT_EQ(PrnParGet(27), "");
  SetPrnField(kPrnCodesOn, Value(false));
  EXPECT_EQ(PrnParGet(kCodeBoldOn), "");
  EXPECT_EQ(PrnParGet(kCodeNewPage), "~~NP    ");
  SetPrnField(kPrnCodesOn, Value(true));
  WinChng2File();
  EXPECT_EQ(PrnParGet(kCodeNewLine), "\r\n");
  EXPECT_EQ(PrnParGet(kCodeNewPage), "\f\r");
  EXPECT_EQ(PrnParGet(kCodeBoldOn), "");
  EXPECT_EQ(Call("PRNPARINTER", {Value(2)}).Len(), 22u);  // the labels stay
  WinChng2Prn();
  EXPECT_EQ(PrnParGet(kCode17Cpi), "~~W17   ");
}

TEST_F(PrintingTest, PrintersCfgDriversLoadByKeyPrefix) {
  std::filesystem::create_directories("ZQ/INSTAL");
  xb::DeclarePublic("DIRINST") = Value(" ZQ\\INSTAL\\ ");
  WriteFile("ZQ/INSTAL/PRINTERS.CFG",
            C("; sterowniki drukarek igłowych\r\n"
            "1,2,3,4,5,6,7,8,9,10,11,12\r\n"
            "Klucz,Opis,Init,Reset,NL,NP,10 CPI,12 CPI,17 CPI,20 CPI,Bold on,Bold off\r\n"
            "EPS, Epson LX, 27 64, 18, 13 10, 12, 18, 27 77\r\n"
            "ABC, Pełny, 27 64, 27 64, 13 10, 12, 18, 27 M, 15, 27 77 15, 27 69, 27 70\r\n"));
  struct Case {
    const char* key;
    bool found;
    const char* description;
  } cases[] = {{"ABC", true, "Pełny"}, {"AB", true, "Pełny"}, {"ABCD", false, ""}, {"EPS", true, "Epson LX"}};
  for (const Case& c : cases) {
    term->Key(xb::con::K_ENTER);  // the message for an unknown driver
    EXPECT_EQ(PrnGetDotDriver(c.key), c.found) << c.key;
    const auto& codes = ActiveCodeTable().codes;
    ASSERT_GE(codes.size(), 12u);
    EXPECT_EQ(codes[1], C(c.description)) << c.key;
    if (!c.found) {
      EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [](auto& s) { return s.empty(); }));
    }
  }
  // EPS: the short line leaves 17 and 20 CPI empty; sequences become bytes.
  ASSERT_TRUE(PrnGetDotDriver("EPS"));
  const auto& t = ActiveCodeTable().codes;
  EXPECT_EQ(t[kCodeInit - 1], "\x1b@");
  EXPECT_EQ(t[kCodeNewLine - 1], "\r\n");
  EXPECT_EQ(t[kCode12Cpi - 1], "\x1bM");
  EXPECT_EQ(t[kCode17Cpi - 1], "");
  EXPECT_EQ(ActiveCodeTable().labels.size(), 8u);
  EXPECT_EQ(ActiveCodeTable().numbers.front(), 5);
  SetPrnField(kPrnKind, Value(kDotMatrixPrinter));
  EXPECT_EQ(PrnWidth(130), "\x1bM");  // 17 and 20 CPI are skipped when empty
  EXPECT_EQ(PrnWidth(80), "\x12");
  EXPECT_EQ(PrnWidMax(), 96);
  ASSERT_TRUE(PrnGetDotDriver("ABC"));
  EXPECT_EQ(PrnWidth(200), "\x1bM\x0f");  // 200 > 136: the 20 CPI code
  EXPECT_EQ(PrnWidth(120), "\x0f");
  EXPECT_EQ(PrnWidMax(), 160);
  EXPECT_EQ(S2C("27 64 A 7"), "\x1b@A\x07");
  // The drop-down list of drivers: descriptions and keys.
  Value dd = Call("WINDOTDRVRSLIST");
  EXPECT_EQ(dd.At(1)->Len(), 2u);
  EXPECT_EQ(dd.At(2)->At(2)->AsText(), "ABC");
}

TEST_F(PrintingTest, TextFileReaderSplitsFieldsAndPassesComments) {
  WriteFile("T.CFG", "  ; uwaga, to komentarz \r\na, b,,c,\r\n\r\nx\r\nstop\r\nnie czytane\r\n\x1a");
  std::vector<std::string> seen;
  ASSERT_TRUE(ReadTextFile("T.CFG", [&](const Value& line, int n) {
    std::string s = std::to_string(n) + ":";
    if (line.IsText()) s += "[" + line.AsText() + "]";
    else
      for (const Value& f : line.AsArray()->items) s += "<" + f.AsText() + ">";
    seen.push_back(s);
    return line.IsArray() && line.Len() == 1 && line.At(1)->AsText() == "stop";
  }));
  std::vector<std::string> want = {"0:[; uwaga, to komentarz]", "1:<a><b><><c>", "2:", "3:<x>", "4:<stop>"};
  EXPECT_EQ(seen, want);
  EXPECT_FALSE(ReadTextFile("BRAK.CFG", [](const Value&, int) { return false; }));
}
