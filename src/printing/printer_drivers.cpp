// The standard and dot-matrix printers and the current printer object.
#include "printing/printer_drivers.h"

#include <iconv.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "console/printdev.h"
#include "printing/control_codes.h"
#include "printing/output_switch.h"
#include "printing/printer_config.h"
#include "ui/dialog.h"
#include "ui/screen_helpers.h"
#include "util/codepage.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/numfmt.h"
#include "xbase/paths.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
namespace fs = std::filesystem;

// The holder is allocated once and never freed, so it is not destroyed with the other statics at
// program exit. WinInitPrn fills it, WinEndPrn empties it, and GETDEFPRINTER hands it out.
PrinterRef& Current() {
  static PrinterRef* p = new PrinterRef;
  return *p;
}

std::string Utf8Name(const std::string& cp852) { return xb::ToUtf8(cp852); }


// An empty name fails before any lookup. The configured name is in code page 852 and is converted
// to UTF-8 for the platform's search.
bool FindSystemPrinter(const std::string& name, plat::SystemPrinter* out) {
  return !name.empty() && plat::FindPrinter(Utf8Name(name), out);
}

// Num and Int give the fallback for any non-number, NIL included. Int truncates toward zero, so
// 2.9 gives 2 and -2.9 gives -2.
double Num(const Value& v, double def) { return v.IsNumber() ? v.AsNumber() : def; }
int Int(const Value& v, int def) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : def; }

// Windows-1250 bytes to UTF-8.
std::string Cp1250ToUtf8(std::string_view bytes) {
  // The descriptor is opened on the first call and kept for the program's life. If it cannot be
  // opened, only ASCII passes through and every byte from 0x80 up becomes '?'.
  static iconv_t cd = iconv_open("UTF-8", "CP1250");
  std::string out;
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (unsigned char c : bytes) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
  }
  // A Windows-1250 character takes at most three UTF-8 bytes, so four per input byte plus four
  // spare is enough room for the whole conversion.
  out.resize(bytes.size() * 4 + 4);
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* o = out.data();
  size_t o_left = out.size();
  // Resets the conversion state of the shared descriptor before each string.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // The buffer is large enough, so a failure here comes from the input. The byte at fault is
  // skipped and conversion resumes from the next one.
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &o, &o_left) == static_cast<size_t>(-1)) {
      // A byte with no character in the code page: skipped.
      ++in;
      --in_left;
    }
  }
  // Trims the buffer to the bytes actually written.
  out.resize(out.size() - o_left);
  return out;
}

// Drops every byte below 0x20 (tab, CR and LF included) and keeps everything from 0x20 up. For
// example, "A\tB" gives "AB".
std::string WithoutControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s)
    if (c >= 0x20) out += static_cast<char>(c);
  return out;
}

}  // namespace

// --- Paper --------------------------------------------------------------------

const std::vector<PaperSize>& PaperSizes() {
  // Each entry holds the paper number, its name, and the width and height in millimetres in
  // portrait. The numbers run 1 to 47 and then 50 to 68.
  static const std::vector<PaperSize> t = {
      {1, "LETTER", 215.9, 279.4},          {2, "LETTERSMALL", 215.9, 279.4},
      {3, "TABLOID", 279.4, 431.8},         {4, "LEDGER", 431.8, 279.4},
      {5, "LEGAL", 215.9, 355.6},           {6, "STATEMENT", 139.7, 215.9},
      {7, "EXECUTIVE", 184.15, 266.7},      {8, "A3", 297, 420},
      {9, "A4", 210, 297},                  {10, "A4SMALL", 210, 297},
      {11, "A5", 148, 210},                 {12, "B4", 250, 354},
      {13, "B5", 182, 257},                 {14, "FOLIO", 215.9, 330.2},
      {15, "QUARTO", 215, 275},             {16, "10X14", 254, 355.6},
      {17, "11X17", 279.4, 431.8},          {18, "NOTE", 215.9, 279.4},
      {19, "ENV_9", 98.4, 225.4},           {20, "ENV_10", 104.8, 241.3},
      {21, "ENV_11", 114.3, 263.5},         {22, "ENV_12", 120.7, 279.4},
      {23, "ENV_14", 127, 292.1},           {24, "CSHEET", 431.8, 558.8},
      {25, "DSHEET", 558.8, 863.6},         {26, "ESHEET", 863.6, 1117.6},
      {27, "ENV_DL", 110, 220},             {28, "ENV_C5", 162, 229},
      {29, "ENV_C3", 324, 458},             {30, "ENV_C4", 229, 324},
      {31, "ENV_C6", 114, 162},             {32, "ENV_C65", 114, 229},
      {33, "ENV_B4", 250, 353},             {34, "ENV_B5", 176, 250},
      {35, "ENV_B6", 176, 125},             {36, "ENV_ITALY", 110, 230},
      {37, "ENV_MONARCH", 98.4, 190.5},     {38, "ENV_PERSONAL", 92.1, 165.1},
      {39, "FANFOLD_US", 377.8, 279.4},     {40, "FANFOLD_STD_GERMAN", 215.9, 304.8},
      {41, "FANFOLD_LGL_GERMAN", 215.9, 330.2}, {42, "ISO_B4", 250, 353},
      {43, "JAPANESE_POSTCARD", 100, 148},  {44, "9X11", 228.6, 279.4},
      {45, "10X11", 254, 279.4},            {46, "15X11", 381, 279.4},
      {47, "ENV_INVITE", 220, 220},         {50, "LETTER_EXTRA", 235.6, 304.8},
      {51, "LEGAL_EXTRA", 235.6, 381},      {52, "TABLOID_EXTRA", 296.9, 457.2},
      {53, "A4_EXTRA", 235.5, 322.3},       {54, "LETTER_TRANSVERSE", 210.2, 279.4},
      {55, "A4_TRANSVERSE", 210, 297},      {56, "LETTER_EXTRA_TRANSVERSE", 235.6, 304.8},
      {57, "A_PLUS", 227, 356},             {58, "B_PLUS", 305, 487},
      {59, "LETTER_PLUS", 215.9, 322.3},    {60, "A4_PLUS", 210, 330},
      {61, "A5_TRANSVERSE", 148, 210},      {62, "B5_TRANSVERSE", 182, 257},
      {63, "A3_EXTRA", 322, 445},           {64, "A5_EXTRA", 174, 235},
      {65, "B5_EXTRA", 201, 276},           {66, "A2", 420, 594},
      {67, "A3_TRANSVERSE", 297, 420},      {68, "A3_EXTRA_TRANSVERSE", 322, 445},
  };
  return t;
}

// Searches the table linearly. An unknown number falls back to index 8, which is number 9 (A4), so
// PaperOf(48) gives A4.
const PaperSize& PaperOf(int number) {
  for (const auto& p : PaperSizes())
    if (p.number == number) return p;
  return PaperSizes()[8];
}

namespace {

// The program's name in document names: the module code, else QORADM.
std::string DocumentProgramName() {
  // The name comes from TCFGNS only when that function is registered and returns non-empty text.
  if (xb::FindFunction("TCFGNS")) {
    Value v = xb::CallFunction("TCFGNS");
    if (v.IsText() && !v.AsText().empty()) return v.AsText();
  }
  return "QORADM";
}

// The name of the file a printout is kept in: its document's name, but the
// program's name alone for a document named by default, since the file's
// name gets the date and time anyway.
std::string KeptFileStem(const std::string& document, bool by_default) {
  // Converts the stem to UTF-8, because the platform job names the kept file with it.
  return xb::ToUtf8(by_default ? DocumentProgramName() : document);
}

}  // namespace

std::string DefaultDocumentName() {
  std::string prog = DocumentProgramName();
  xb::ClockNow now = xb::Now();
  // now.seconds is read as seconds since midnight. For example, 45296 gives hours 12, minutes 34
  // and seconds 56, formatted as "12:34:56".
  int secs = static_cast<int>(now.seconds);
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", secs / 3600, secs / 60 % 60, secs % 60);
  return prog + " [" + xb::DateToText(now.day) + " - " + time + "]";
}

// --- The object's messages ---------------------------------------------------

Value PrinterDevice::Send(std::string_view m, Args& a) {
  // Class-specific messages are tried first. Only when SendOwn reports a message unhandled do the
  // common messages below answer it.
  bool handled = true;
  Value own = SendOwn(m, a, &handled);
  if (handled) return own;
  if (m == "CREATE") return Value(Create());
  // The comma operator runs Destroy and then returns true.
  if (m == "DESTROY") return Destroy(), Value(true);
  if (m == "STARTDOC") return Value(StartDoc(a[0].AsText()));
  if (m == "ENDDOC") return Value(EndDoc());
  if (m == "TEXTOUT") return Value(TextOut(a[0].AsText()));
  if (m == "NEWLINE") return Value(NewLine());
  if (m == "NEWPAGE") return Value(NewPage());
  // Missing or non-numeric arguments count as 0, so SETPRC with no arguments moves to row 0,
  // column 0.
  if (m == "SETPRC" || m == "WSETPRC") return SetPrc(Int(a[0], 0), Int(a[1], 0)), Value();
  if (m == "PROW") return Value(PRow());
  if (m == "PCOL") return Value(PCol());
  if (m == "MAXROW") return Value(MaxRow());
  if (m == "MAXCOL") return Value(MaxCol());
  if (m == "CHARPRNWIDTH") return Value(CharPrnWidth(Int(a[0], 0)));
  // Always returns the previous character set. It sets a new one only when the argument is a
  // number.
  if (m == "CHARSET") {
    int old = CharSet();
    if (a[0].IsNumber()) SetCharSet(Int(a[0], old));
    return Value(old);
  }
  if (m == "ISSTD") return Value(IsStd());
  if (m == "PRINTERNAME") return Value(name_);
  // A message neither class knows raises the no-method error, with the message name attached.
  return xb::RaiseSubstitute(xb::EG_NOMETHOD, 1004, "No exported method", std::string(m));
}

// --- StdPrinter ------------------------------------------------------------------

StdPrinter::StdPrinter(std::string name, int paper, bool landscape, int quality)
    : PrinterDevice(std::move(name)), paper_(paper), landscape_(landscape), quality_(quality) {}

// A document still open when the printer is destroyed is abandoned, not printed.
StdPrinter::~StdPrinter() {
  if (in_doc_) canvas_.Abandon();
}

// Create must succeed before StartDoc, because StartDoc refuses to run until created_ is set. A
// quality of 0 or less gives 300 pixels per inch.
bool StdPrinter::Create() {
  created_ = FindSystemPrinter(name_, &sys_);
  if (!created_) return false;
  ppi_ = quality_ > 0 ? quality_ : 300;
  const PaperSize& p = PaperOf(paper_);
  double w = p.width_mm, h = p.height_mm;
  if (landscape_) std::swap(w, h);
  // Millimetres are converted to pixels, rounding down. For A4 at 300 ppi, 210/25.4*300 = 2480.3
  // gives 2480 wide, and 297 mm gives 3507 high.
  page_w_ = std::floor(w / 25.4 * ppi_);
  page_h_ = std::floor(h / 25.4 * ppi_);
  const double* hw = sys_.hardware_margin_mm;
  // The hardware margins are read in the order left, top, right, bottom. max_right_ and
  // max_bottom_ work out to the page size minus the right or bottom hardware margin.
  min_left_ = std::floor(hw[0] / 25.4 * ppi_);
  min_top_ = std::floor(hw[1] / 25.4 * ppi_);
  max_right_ = min_left_ + (page_w_ - min_left_ - std::floor(hw[2] / 25.4 * ppi_));
  max_bottom_ = min_top_ + (page_h_ - min_top_ - std::floor(hw[3] / 25.4 * ppi_));
  left_ = min_left_;
  top_ = min_top_;
  // With zero hardware margins on A4 at 300 ppi, right_ = min(2480 - 0 + 1, 2480) = 2480.
  right_ = std::min(page_w_ - left_ + 1, max_right_);
  bottom_ = std::min(page_h_ - top_ + 1, max_bottom_);
  line_height_ = ppi_ / 6;
  font_name_ = std::string(plat::kCellFontFamily);
  x_ = left_;
  y_ = top_;
  return true;
}

void StdPrinter::Destroy() {
  if (in_doc_) canvas_.Abandon();
  in_doc_ = false;
  created_ = false;
}

// Any document already open is abandoned. With an empty name, the document gets the default name
// and the kept file is named after the program alone.
bool StdPrinter::StartDoc(const std::string& name) {
  if (!created_) return false;
  if (in_doc_) canvas_.Abandon();
  doc_name_ = name.empty() ? DefaultDocumentName() : name;
  file_stem_ = KeptFileStem(doc_name_, name.empty());
  kept_.clear();
  std::string tmpl = (fs::temp_directory_path() / "qoradm-print-XXXXXX").string();
  // mkstemp creates a unique temporary file, which is closed at once. Only its path is handed to
  // the canvas, which writes the PDF there.
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  ::close(fd);
  pdf_path_ = tmpl;
  std::string err;
  // The page size is given in points, at 72 per inch: 2480 px at 300 ppi gives 595.2 points. If
  // Begin fails, the temporary file is removed.
  if (!canvas_.Begin(pdf_path_, page_w_ * 72 / ppi_, page_h_ * 72 / ppi_, &err)) {
    ::unlink(pdf_path_.c_str());
    return false;
  }
  in_doc_ = true;
  // The canvas gets the current font before any text is drawn.
  ApplyFont();
  x_ = left_;
  y_ = top_;
  return true;
}

bool StdPrinter::EndDoc() {
  if (!in_doc_) return false;
  // With the record's eject flag set, a new page is started before the document is closed.
  if (PrnFieldBool(kPrnEject)) NewPage();
  in_doc_ = false;
  // An empty document produces no print job, no file and no alert, and still reports success.
  if (!canvas_.Drawn()) {
    // A document in which nothing was printed is abandoned.
    canvas_.Abandon();
    return true;
  }
  std::string err;
  bool ok = canvas_.End(&err);
  if (ok) {
    std::string title = xb::ToUtf8(doc_name_);
    // kept_ receives the path of a file that the platform keeps, and stays empty when none is
    // kept.
    ok = plat::PrintPdf(sys_, pdf_path_, title, &kept_, &err, file_stem_);
  }
  ::unlink(pdf_path_.c_str());
  if (!ok) {
    MyAlert(xb::Cp852("Nie udało się wysłać wydruku do drukarki: ") + name_ + ";" + xb::Cp852(err));
  } else {
    NoteFileWritten(kept_);
  }
  return ok;
}

// Control bytes are dropped first. Character set 255 reads the bytes as code page 852; any other
// value reads them as Windows-1250.
std::string StdPrinter::ToUnicode(std::string_view bytes) const {
  std::string clean = WithoutControls(bytes);
  return charset_ == 255 ? xb::ToUtf8(clean) : Cp1250ToUtf8(clean);
}

bool StdPrinter::TextOut(std::string_view bytes) {
  std::string text = ToUnicode(bytes);
  // Canvas coordinates are in points: x_*72/ppi_.
  if (in_doc_ && !text.empty()) canvas_.Text(x_ * 72 / ppi_, y_ * 72 / ppi_, text);
  size_t chars = 0;
  // Counts UTF-8 lead bytes, so the position advances by characters rather than bytes. For
  // example, "żółw" is 7 bytes but moves 4 cells.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  // The position advances even when no document is open; only the return value shows that nothing
  // was drawn.
  x_ += static_cast<double>(chars) * CharWidth();
  return in_doc_;
}

bool StdPrinter::NewLine() {
  // Nothing checks against bottom_ here: moving past the last row starts no new page.
  x_ = left_;
  y_ += line_height_;
  return true;
}

bool StdPrinter::NewPage() {
  if (in_doc_) canvas_.NewPage();
  x_ = left_;
  y_ = top_;
  return true;
}

void StdPrinter::SetPrc(int row, int col) {
  // Converts a 0-based cell to pixels from the top-left margin. Column 10 lands at left_ + 10
  // character widths.
  x_ = left_ + col * CharWidth();
  y_ = top_ + row * line_height_;
}

// The 1e-6 absorbs floating-point error, so a position set by SetPrc to exactly row*line_height_
// is read back as that row and not the one before.
int StdPrinter::PRow() const { return static_cast<int>(std::floor((y_ - top_) / line_height_ + 1e-6)); }
int StdPrinter::PCol() const { return static_cast<int>(std::floor((x_ - left_) / CharWidth() + 1e-6)); }
// MaxRow and MaxCol are the last 0-based cell that fits. For example, top 0, bottom 3507 and line
// height 50 give floor(70.14) - 1 = 69.
int StdPrinter::MaxRow() const { return static_cast<int>(std::floor((bottom_ - top_) / line_height_ + 1e-6)) - 1; }
int StdPrinter::MaxCol() const { return static_cast<int>(std::floor((right_ - left_) / CharWidth() + 1e-6)) - 1; }

// Returns "" when the line fits within the record's page width (80 by default) or when no inch
// width is known. Otherwise it returns a width token padded to 8 characters: 132 characters over 8
// inches gives ceil(16.5) = 17, that is "~~W17" and three blanks.
std::string StdPrinter::CharPrnWidth(int chars) const {
  int width = PrnFieldInt(kPrnPageWidth, 80);
  int inches = PageWidthInches();
  if (chars <= width || inches <= 0) return {};
  std::string t = "~~W" + std::to_string(static_cast<int>(std::ceil(static_cast<double>(chars) / inches)));
  t.resize(8, ' ');
  return t;
}

void StdPrinter::ApplyFont() {
  plat::CellFont f;
  f.points = points_;
  f.chars_per_inch = cpi_;
  // Weights from 600 up print bold: 800 is bold, 400 and 0 are not. The font name is never passed
  // to the canvas.
  f.bold = weight_ >= 600;
  f.italic = italic_;
  f.underline = underline_;
  canvas_.SetFont(f);
}

bool StdPrinter::SetFont(const std::string& name, double points, double cpi, int weight, bool underline,
                         bool italic, int charset) {
  // Subscript, superscript and double width are undone before the new sizes are applied, then
  // redone in reverse order after. Their saved point size, y shift and halved pitch then match the
  // new font.
  bool sup = super_, sub = sub_, dbl = dbl_;
  if (sub) SubScript(0);
  if (sup) SuperScript(0);
  if (dbl) DblWidth(false);
  // One monospaced family with the Polish letters renders every font name.
  (void)name;
  // A size or pitch of 0 or less keeps the current value. Weight, underline, italic and character
  // set are always replaced.
  if (points > 0) points_ = points;
  if (cpi > 0) cpi_ = cpi;
  weight_ = weight;
  underline_ = underline;
  italic_ = italic;
  charset_ = charset;
  ApplyFont();
  if (dbl) DblWidth(true);
  if (sup) SuperScript(1);
  if (sub) SubScript(1);
  return true;
}

bool StdPrinter::SuperScript(int on) {
  bool prev = super_;
  // A negative argument only queries. Every call returns the state before the call.
  if (on < 0) return prev;
  if (on && sub_) SubScript(0);
  if (on && !super_) {
    // Superscript and subscript share kept_points_, which is safe because switching either one on
    // first switches the other off. Superscript raises the text by half a line: with a 50-pixel
    // line and 14 points, y moves up 25 and the font becomes 7 points.
    kept_points_ = points_;
    y_ -= std::floor(line_height_ / 2);
    points_ = std::floor(points_ / 2);
    super_ = true;
    ApplyFont();
  } else if (!on && super_) {
    y_ += std::floor(line_height_ / 2);
    points_ = kept_points_;
    super_ = false;
    ApplyFont();
  }
  return prev;
}

bool StdPrinter::SubScript(int on) {
  bool prev = sub_;
  if (on < 0) return prev;
  if (on && super_) SuperScript(0);
  if (on && !sub_) {
    kept_points_ = points_;
    // Subscript only halves the font and leaves y where it is.
    points_ = std::floor(points_ / 2);
    sub_ = true;
    ApplyFont();
  } else if (!on && sub_) {
    points_ = kept_points_;
    sub_ = false;
    ApplyFont();
  }
  return prev;
}

double StdPrinter::DblWidth(bool on) {
  // The current pitch is derived as ppi_ over the character width. Turning double width on halves
  // it (10 cpi becomes 5), and turning it off doubles it back. The return value is the pitch
  // before the change.
  double cur = ppi_ / CharWidth();
  if (on && !dbl_) {
    cpi_ = cur / 2;
    dbl_ = true;
    ApplyFont();
  } else if (!on && dbl_) {
    cpi_ = cur * 2;
    dbl_ = false;
    ApplyFont();
  }
  return cur;
}

double StdPrinter::PixelsToMM(double px) const noexcept { return std::ceil(px / ppi_ * 25.4 - 1e-9); }

// A negative mm queries, returning the margin's width in mm; right and bottom are measured from
// the far page edge. Otherwise only pixels are computed and nothing is stored: right 10 mm at 300
// ppi gives floor(118.1) = 118, so 2480 - 118 = 2362.
double StdPrinter::SetMarginMM(int which, double mm) {
  if (mm < 0) {
    double px = which == 1 ? left_ : which == 2 ? page_w_ - right_ : which == 3 ? top_ : page_h_ - bottom_;
    return PixelsToMM(px);
  }
  double px = std::floor(mm * ppi_ / 25.4);
  if (which == 2) return page_w_ - px;
  if (which == 4) return page_h_ - px;
  return px;
}

// Returns millimetres when querying and pixels when setting. The left margin is stored without any
// check against the right one.
double StdPrinter::SetLeftMarginMM(double mm) {
  if (mm < 0) return SetMarginMM(1);
  left_ = SetMarginMM(1, mm);
  return left_;
}

double StdPrinter::SetTopMarginMM(double mm) {
  if (mm < 0) return SetMarginMM(3);
  top_ = SetMarginMM(3, mm);
  return top_;
}

double StdPrinter::SetRightMarginMM(double mm) {
  if (mm < 0) return SetMarginMM(2);
  double px = SetMarginMM(2, mm);
  // The new right edge is stored only when it lies right of the left margin and differs from the
  // current one. The computed pixels are returned either way.
  if (px > left_ && px != right_) right_ = px;
  return px;
}

double StdPrinter::SetBottomMarginMM(double mm) {
  if (mm < 0) return SetMarginMM(4);
  double px = SetMarginMM(4, mm);
  // The same rule as for the right margin, checked against the top margin.
  if (px > top_ && px != bottom_) bottom_ = px;
  return px;
}

// Every font request is rendered in the one cell family.
std::vector<std::string> StdPrinter::Fonts() const { return {std::string(plat::kCellFontFamily)}; }

void StdPrinter::Act(TokenAction action, int value) {
  switch (action) {
    case TokenAction::kNewLine: NewLine(); break;
    case TokenAction::kNewPage: {
      // A page break keeps the column and resumes on row 1, not row 0: column 12 becomes row 1,
      // column 12.
      int col = PCol();
      NewPage();
      SetPrc(1, col);
      break;
    }
    case TokenAction::kFontWidth:
      if (value > 0) {
        cpi_ = value;
        ApplyFont();
      }
      break;
    case TokenAction::kBold: weight_ = value; ApplyFont(); break;
    case TokenAction::kDblWidth: DblWidth(value != 0); break;
    case TokenAction::kUnderline: underline_ = value != 0; ApplyFont(); break;
    case TokenAction::kItalic: italic_ = value != 0; ApplyFont(); break;
    case TokenAction::kSuperScript: SuperScript(value != 0); break;
    case TokenAction::kSubScript: SubScript(value != 0); break;
    // Quality is only stored; it changes the pixels per inch at the next Create.
    case TokenAction::kQuality: quality_ = value; break;
  }
}

Value StdPrinter::SendOwn(std::string_view m, Args& a, bool* handled) {
  if (m == "SETFONT") {
    // Each missing or wrongly typed argument keeps the current setting: name, points, pitch,
    // weight, underline, italic and character set.
    return Value(SetFont(a[0].IsText() ? a[0].AsText() : font_name_, Num(a[1], points_), Num(a[2], cpi_),
                         Int(a[3], weight_), a[4].IsLogical() ? a[4].AsLogical() : underline_,
                         a[5].IsLogical() ? a[5].AsLogical() : italic_, Int(a[6], charset_)));
  }
  // Returns the previous weight and sets a new one only when given a number.
  if (m == "BOLD") {
    int old = weight_;
    if (a[0].IsNumber()) Act(TokenAction::kBold, Int(a[0], 0));
    return Value(old);
  }
  if (m == "UNDERLINE" || m == "ITALIC") {
    // One branch serves both messages through a reference to the right flag. The old value is
    // returned, and the flag changes only with a logical argument.
    bool& flag = m == "UNDERLINE" ? underline_ : italic_;
    bool old = flag;
    if (a[0].IsLogical()) {
      flag = a[0].AsLogical();
      ApplyFont();
    }
    return Value(old);
  }
  // Without a logical argument, -1 makes the call a query.
  if (m == "SUPERSCRIPT") return Value(SuperScript(a[0].IsLogical() ? a[0].AsLogical() : -1));
  if (m == "SUBSCRIPT") return Value(SubScript(a[0].IsLogical() ? a[0].AsLogical() : -1));
  if (m == "DBLWIDTH") return Value(DblWidth(a[0].AsLogical()));
  // Without a number, -1 makes each margin message a query, answered in millimetres.
  if (m == "SETLEFTMARGINMM") return Value(SetLeftMarginMM(Num(a[0], -1)));
  if (m == "SETRIGHTMARGINMM") return Value(SetRightMarginMM(Num(a[0], -1)));
  if (m == "SETTOPMARGINMM") return Value(SetTopMarginMM(Num(a[0], -1)));
  if (m == "SETBOTTOMMARGINMM") return Value(SetBottomMarginMM(Num(a[0], -1)));
  if (m == "SETMARGINMM") return Value(SetMarginMM(Int(a[0], 1), Num(a[1], -1)));
  if (m == "RECALCWIDTH") return Value(cpi_);
  if (m == "FONTNAME") return Value(font_name_);
  if (m == "FONTPOINTSIZE") return Value(points_);
  if (m == "FONTWIDTH") return Value(cpi_);
  if (m == "CHARWIDTH") return Value(CharWidth());
  if (m == "CHARHEIGHT") return Value(CharHeight());
  // Returns the old line height and sets a new one only when given a number.
  if (m == "LINEHEIGHT") {
    double old = line_height_;
    if (a[0].IsNumber()) line_height_ = a[0].AsNumber();
    return Value(old);
  }
  if (m == "LEFTMARGIN") return Value(left_);
  if (m == "RIGHTMARGIN") return Value(right_);
  if (m == "TOPMARGIN") return Value(top_);
  if (m == "BOTTOMMARGIN") return Value(bottom_);
  if (m == "PAGEWIDTH") return Value(page_w_);
  if (m == "PAGEHEIGHT") return Value(page_h_);
  if (m == "PIXELSPERINCHX" || m == "PIXELSPERINCHY") return Value(ppi_);
  if (m == "POSX") return Value(x_);
  if (m == "POSY") return Value(y_);
  if (m == "MINLEFTMARGIN") return Value(min_left_);
  if (m == "MINTOPMARGIN") return Value(min_top_);
  if (m == "MAXRIGHTMARGIN") return Value(max_right_);
  if (m == "MAXBOTTOMMARGIN") return Value(max_bottom_);
  if (m == "GETPRINTWIDTH") return Value(PrintWidth());
  if (m == "GETPRINTHEIGHT") return Value(PrintHeight());
  // Each row is {font name, true, the current character set}.
  if (m == "GETFONTS") {
    std::vector<Value> rows;
    for (const auto& f : Fonts()) rows.push_back(Value::FromItems({Value(f), Value(true), Value(charset_)}));
    return Value::FromItems(std::move(rows));
  }
  *handled = false;
  return Value();
}

// --- DotPrinter ----------------------------------------------------------------

DotPrinter::DotPrinter(std::string name) : PrinterDevice(std::move(name)) {
  // An empty name takes the machine's default printer, converted to code page 852.
  if (name_.empty()) name_ = xb::Cp852(plat::DefaultPrinterName());
  // Fills the table with one empty string per control code, so Code() yields "" for any code until
  // WinInitPrn copies a driver in.
  driver_.assign(kControlCodes, std::string());
}

DotPrinter::~DotPrinter() {
  std::string ignored;
  // A close error at destruction is discarded.
  job_.Close(&ignored);
}

bool DotPrinter::Create() {
  // Closes any job left from an earlier Create before the printer is looked up again.
  Destroy();
  open_ = FindSystemPrinter(name_, &sys_);
  return open_;
}

void DotPrinter::Destroy() {
  std::string ignored;
  job_.Close(&ignored);
  open_ = false;
}

std::string DotPrinter::Code(int n) const {
  // Codes are numbered from 1; a number out of range gives "".
  return n >= 1 && n <= static_cast<int>(driver_.size()) ? driver_[static_cast<size_t>(n - 1)] : std::string();
}

bool DotPrinter::StartDoc(const std::string& name) {
  if (!open_) return false;
  std::string err;
  std::string doc = name.empty() ? DefaultDocumentName() : name;
  // The printout goes out as raw bytes. The init code is sent only when the job opened.
  bool ok = job_.Open(sys_, xb::ToUtf8(doc), &err, KeptFileStem(doc, name.empty()));
  if (ok) TextOut(Code(kCodeInit));
  // The dot-matrix printer keeps no position of its own: it uses the console's print row and
  // column, which are reset here even when the job did not open.
  xb::con::SetPrc(0, 0);
  return ok;
}

bool DotPrinter::EndDoc() {
  // Returns the printer to 10 cpi and sends the reset code before any eject.
  TextOut(Code(kCode10Cpi) + Code(kCodeReset));
  if (PrnFieldBool(kPrnEject)) NewPage();
  std::string err;
  bool ok = job_.Close(&err);
  if (!ok) MyAlert(xb::Cp852("Nie udało się wysłać wydruku do drukarki: ") + name_ + ";" + xb::Cp852(err));
  else NoteFileWritten(job_.kept());
  return ok;
}

bool DotPrinter::TextOut(std::string_view bytes) {
  if (bytes.empty()) return true;
  bool ok = job_.Write(bytes);
  // The console column advances by the byte count, escape bytes included.
  if (ok) xb::con::SetPrc(xb::con::PRow(), xb::con::PCol() + static_cast<int>(bytes.size()));
  return ok;
}

bool DotPrinter::NewLine() {
  TextOut(Code(kCodeNewLine));
  // Moves to the next row at column 0, whatever the new-line code itself contains.
  xb::con::SetPrc(xb::con::PRow() + 1, 0);
  return true;
}

bool DotPrinter::NewPage() {
  TextOut(Code(kCodeNewPage));
  xb::con::SetPrc(0, 0);
  return true;
}

void DotPrinter::SetPrc(int row, int col) {
  // Moving down emits one new line per row: from row 2 to row 5, three new lines. Moving up or
  // left emits nothing; only the console position is set.
  int r = xb::con::PRow();
  if (row > r) {
    for (int i = r + 1; i <= row; ++i) NewLine();
  }
  // The column is reached by blanks, also on a row just reached by new lines:
  // text must print where it was placed.
  int c = xb::con::PCol();
  // From column 3 to column 10, seven blanks are written.
  if (col > c) TextOut(std::string(static_cast<size_t>(col - c), ' '));
  xb::con::SetPrc(row, col);
}

int DotPrinter::PRow() const { return xb::con::PRow(); }
int DotPrinter::PCol() const { return xb::con::PCol(); }
// The page size comes from the record, 66 lines by 80 characters by default; the last 0-based row
// and column are one less.
int DotPrinter::MaxRow() const { return PrnFieldInt(kPrnPageLength, 66) - 1; }
int DotPrinter::MaxCol() const { return PrnFieldInt(kPrnPageWidth, 80) - 1; }

std::string DotPrinter::CharPrnWidth(int chars) const {
  // The pitch code comes from this printer's driver table, for the record's page width.
  return DotPitchCode(driver_, chars, PrnFieldInt(kPrnPageWidth, 80));
}

void DotPrinter::Act(TokenAction action, int) {
  // Every other action is ignored, and so is its value.
  if (action == TokenAction::kNewLine) NewLine();
  else if (action == TokenAction::kNewPage) NewPage();
}

Value DotPrinter::SendOwn(std::string_view m, Args& a, bool* handled) {
  if (m == "DRIVERNAME") return Value(Code(kCodeDriverKey));
  if (m == "_10CPI") return Value(Code(kCode10Cpi));
  if (m == "_12CPI") return Value(Code(kCode12Cpi));
  if (m == "_17CPI") return Value(Code(kCode17Cpi));
  if (m == "_20CPI") return Value(Code(kCode20Cpi));
  if (m == "_STOP") return Value(Code(kCodeReset));
  // Both messages only report whether the printer is open.
  if (m == "STARTPAGE" || m == "ENDPAGE") return Value(open_);
  if (m == "DRIVER") {
    std::vector<Value> items;
    for (const auto& d : driver_) items.emplace_back(d);
    return Value::FromItems(std::move(items));
  }
  *handled = false;
  return Value();
}

// --- The current printer object ----------------------------------------------------

const PrinterRef& CurrentPrinterObject() { return Current(); }

void WinPrnSetConfig(StdPrinter& p) {
  // Copies the printer object's settings back into the current record. The page width and length
  // stored are MaxCol and MaxRow, the last 0-based cell. The margins are queried, so they are
  // stored in millimetres.
  SetPrnField(kPrnName, Value(CurrentPrinterName()));
  SetPrnField(kPrnFont, Value(p.FontName()));
  SetPrnField(kPrnFontSize, Value(p.FontPointSize()));
  SetPrnField(kPrnFontWidth, Value(p.FontWidth()));
  SetPrnField(kPrnPaper, Value(p.Paper()));
  SetPrnField(kPrnLandscape, Value(p.Landscape()));
  SetPrnField(kPrnQuality, Value(p.Quality()));
  SetPrnField(kPrnPageWidth, Value(p.MaxCol()));
  SetPrnField(kPrnPageLength, Value(p.MaxRow()));
  SetPrnField(kPrnMarginLeft, Value(p.SetLeftMarginMM()));
  SetPrnField(kPrnMarginRight, Value(p.SetRightMarginMM()));
  SetPrnField(kPrnMarginTop, Value(p.SetTopMarginMM()));
  SetPrnField(kPrnMarginBottom, Value(p.SetBottomMarginMM()));
  // Reads back the fields just written. 80 characters at 10 cpi gives 8 inches; a width of 0 gives
  // 0.
  double cpi = PrnFieldInt(kPrnFontWidth, 10);
  SetPageWidthInches(cpi > 0 ? static_cast<int>(PrnFieldInt(kPrnPageWidth, 80) / cpi) : 0);
}

std::shared_ptr<StdPrinter> ProbeStdPrinter(const std::string& name) {
  // Paper, orientation and quality default to 9, landscape off and 300. The printer is returned
  // only when Create found it.
  auto p = std::make_shared<StdPrinter>(name, PrnFieldInt(kPrnPaper, 9), PrnFieldBool(kPrnLandscape),
                                        PrnFieldInt(kPrnQuality, 300));
  if (!p->Create()) return nullptr;
  // The font defaults to 14 points at 10 cpi, weight 0 and character set 238.
  p->SetFont(PrnFieldText(kPrnFont), PrnFieldInt(kPrnFontSize, 14), PrnFieldInt(kPrnFontWidth, 10), 0, false,
             false, PrnFieldInt(kPrnCharSet, 238));
  return p;
}

bool WinInitPrn() {
  const std::string& name = CurrentPrinterName();
  // Nothing is created without a current printer name.
  if (name.empty()) {
    MyAlert(xb::Cp852("Brak drukarki."));
    return false;
  }
  // Any earlier printer object is destroyed first, so a failure below leaves no current printer.
  if (Current()) {
    Current()->Destroy();
    Current().reset();
  }
  auto fail = [&] {
    MyAlert(xb::Cp852("Błąd podczas próby przygotowania do wydruku drukarki:;") + name);
    return false;
  };
  if (PrnFieldInt(kPrnKind, kStandardPrinter) == kStandardPrinter) {
    auto p = ProbeStdPrinter(name);
    if (!p) return fail();
    // The line height follows the character height. The record's margins, in millimetres with 0 as
    // default, are applied before the settings are written back.
    p->SetLineHeight(p->CharHeight());
    p->SetLeftMarginMM(PrnFieldInt(kPrnMarginLeft, 0));
    p->SetRightMarginMM(PrnFieldInt(kPrnMarginRight, 0));
    p->SetTopMarginMM(PrnFieldInt(kPrnMarginTop, 0));
    p->SetBottomMarginMM(PrnFieldInt(kPrnMarginBottom, 0));
    WinPrnSetConfig(*p);
    Current() = p;
  } else {
    auto p = std::make_shared<DotPrinter>(name);
    if (!p->Create()) return fail();
    // Loads the driver named by the record, then copies the active code table into the printer.
    PrnGetDotDriver(PrnFieldText(kPrnDriver));
    p->Driver() = ActiveCodeTable().codes;
    p->SetCharSet(PrnFieldInt(kPrnCharSet, 238));
    Current() = p;
  }
  // The output switch receives the new object.
  SetLocalPrinter(Current());
  return true;
}

bool FrmWinInitPrn() {
  Value font = PrnField(kPrnFont), charset = PrnField(kPrnCharSet);
  // The form font and character set 255 are set only while the printer is built. The record's own
  // values are restored whether or not that succeeded.
  SetPrnField(kPrnCharSet, Value(255));
  SetPrnField(kPrnFont, PrnField(kPrnFormFont));
  bool ok = WinInitPrn();
  SetPrnField(kPrnCharSet, charset);
  SetPrnField(kPrnFont, font);
  return ok;
}

void WinEndPrn() {
  if (Current()) {
    // An open document is ended, and so printed, before the printer is destroyed.
    if (Current()->InDoc()) Current()->EndDoc();
    Current()->Destroy();
  }
  // The output switch drops the printer before the reference is released.
  SetLocalPrinter(nullptr);
  Current().reset();
}

bool StartPrintDoc(const std::string& name) { return Current() ? Current()->StartDoc(name) : false; }
bool EndPrintDoc() { return Current() ? Current()->EndDoc() : false; }

namespace {

// Gives null for any object that is not a standard printer, a dot-matrix printer included.
StdPrinter* StdOf(const Value& v) { return dynamic_cast<StdPrinter*>(v.AsObject()); }

// Converts millimetres to pixels on the given standard printer; any other object gives 0. A far
// margin becomes an edge position: A4 at 300 ppi with 10 mm and left 0 gives 2480 - 118 - 0 + 1 =
// 2363.
Value RecalcMargin(Args& a, bool horizontal, bool far) {
  StdPrinter* p = StdOf(a[0]);
  if (!p) return Value(0);
  double mm = Num(a[1], 0);
  double px = std::floor(mm * p->PixelsPerInch() / 25.4);
  if (!far) return Value(px);
  if (horizontal) return Value(p->PageWidth() - px - p->LeftMargin() + 1);
  return Value(p->PageHeight() - px - p->TopMargin() + 1);
}

// WIN_PRINTERLIST: names, or rows {name, port, LOCAL/NETWORK, driver, share, server}.
Value WinPrinterListFn(Args& a) {
  // The first argument picks rows over names; the second skips network printers.
  bool detail = a[0].AsLogical(), local_only = a[1].AsLogical();
  std::vector<Value> out;
  for (const auto& p : plat::ListPrinters()) {
    if (local_only && p.network) continue;
    std::string name = xb::Cp852(p.name);
    if (!detail) {
      out.emplace_back(name);
      continue;
    }
    // Share and server are always empty text.
    out.push_back(Value::FromItems({Value(name), Value(xb::Cp852(p.port)), Value(p.network ? "NETWORK" : "LOCAL"),
                                    Value(xb::Cp852(p.driver)), Value(""), Value("")}));
  }
  return Value::FromItems(std::move(out));
}

// WIN_RAWFILEPRINT / WIN_RAWTEXTPRINT.
Value RawPrint(Args& a, bool file) {
  // The results are: -1 when printer or data is not text, -2 for an unknown printer, -6 when the
  // file cannot be opened, -3 when the job cannot be opened, -4 when writing or closing fails, and
  // 1 on success.
  if (!a[0].IsText() || !a[1].IsText()) return Value(-1);
  plat::SystemPrinter sys;
  if (!FindSystemPrinter(a[0].AsText(), &sys)) return Value(-2);
  std::string bytes;
  if (file) {
    auto path = xb::MapPath(a[1].AsText());
    FILE* f = path ? std::fopen(path->c_str(), "rb") : nullptr;
    if (!f) return Value(-6);
    char buf[32768];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  } else {
    bytes = a[1].AsText();
    // Text stops at its first NUL byte.
    bytes = bytes.substr(0, bytes.find('\0'));
  }
  // Without a title, the file name or the text itself names the job.
  std::string title = a[2].IsText() ? a[2].AsText() : a[1].AsText();
  plat::RawJob job;
  std::string err;
  if (!job.Open(sys, xb::ToUtf8(title), &err)) return Value(-3);
  if (!job.Write(bytes)) return Value(-4);
  if (!job.Close(&err)) return Value(-4);
  NoteFileWritten(job.kept());
  return Value(1);
}

const xb::FunctionRegistrar kDrivers(
    {
        {"WININITPRN", [](Args&) -> Value { return Value(WinInitPrn()); }},
        {"FRMWININITPRN", [](Args&) -> Value { return Value(FrmWinInitPrn()); }},
        {"WINENDPRN", [](Args&) -> Value { WinEndPrn(); return Value(); }},
        {"STARTPRINTDOC", [](Args& a) -> Value { return Value(StartPrintDoc(a[0].AsText())); }},
        {"ENDPRINTDOC", [](Args&) -> Value { return Value(EndPrintDoc()); }},
        {"GETDEFPRINTER", [](Args&) -> Value { return Current() ? Value(xb::ObjectRef(Current())) : Value(); }},
        {"WINPRNSETCONFIG", [](Args& a) -> Value {
           if (StdPrinter* p = StdOf(a[0])) WinPrnSetConfig(*p);
           return Value();
         }},
        {"RECALCWIDTH", [](Args& a) -> Value {
           StdPrinter* p = StdOf(a[0]);
           return Value(p ? p->FontWidth() : 0.0);
         }},
        {"RECALCLEFTMARGIN", [](Args& a) -> Value { return RecalcMargin(a, true, false); }},
        {"RECALCTOPMARGIN", [](Args& a) -> Value { return RecalcMargin(a, false, false); }},
        {"RECALCRIGHTMARGIN", [](Args& a) -> Value { return RecalcMargin(a, true, true); }},
        {"RECALCBOTTOMMARGIN", [](Args& a) -> Value { return RecalcMargin(a, false, true); }},
        {"WINSUPERSCRIPT", [](Args& a) -> Value {
           StdPrinter* p = StdOf(a[0]);
           return p ? Value(p->SuperScript(a[1].IsLogical() ? a[1].AsLogical() : -1)) : Value();
         }},
        {"WINSUBSCRIPT", [](Args& a) -> Value {
           StdPrinter* p = StdOf(a[0]);
           return p ? Value(p->SubScript(a[1].IsLogical() ? a[1].AsLogical() : -1)) : Value();
         }},
        {"WIN_PRINTEREXISTS", [](Args& a) -> Value { return Value(a[0].IsText() && WinPrinterExists(a[0].AsText())); }},
        {"WIN_PRINTERGETDEFAULT", [](Args&) -> Value { return Value(xb::Cp852(plat::DefaultPrinterName())); }},
        {"WIN_PRINTERLIST", WinPrinterListFn},
        {"WIN_PRINTERSTATE", [](Args& a) -> Value {
           // Without a name, the machine's default printer is checked. The result is 0 when the
           // printer is found, -1 when not.
           std::string name = a[0].IsText() ? a[0].AsText() : xb::Cp852(plat::DefaultPrinterName());
           plat::SystemPrinter sys;
           return Value(FindSystemPrinter(name, &sys) ? 0 : -1);
         }},
        {"WIN_PORTPRINTER", [](Args& a) -> Value {
           // The comparison ignores case. With the second argument true, a port need only start
           // with the given text, so "LPT" matches "LPT1:". The first printer in the platform's
           // list wins, and "" means none matched.
           std::string port = xb::Upper(a[0].AsText());
           for (const auto& p : plat::ListPrinters()) {
             std::string pp = xb::Upper(xb::Cp852(p.port));
             if (a[1].AsLogical() ? pp.compare(0, port.size(), port) == 0 : pp == port) return Value(xb::Cp852(p.name));
           }
           return Value("");
         }},
        {"WIN_RAWFILEPRINT", [](Args& a) -> Value { return RawPrint(a, true); }},
        {"WIN_RAWTEXTPRINT", [](Args& a) -> Value { return RawPrint(a, false); }},
    },
    true);

}  // namespace

// A printout kept in a file (by our PDF printer, or a print file):
// "Wydruk zapisano w pliku: ..." (the home directory as "~") on the bottom
// line, and again on the bottom line of the next dialog, since the
// printout's caller puts its screen back and goes on in its menu.
void NoteFileWritten(const std::string& utf8_path) {
  // An empty path means nothing was kept, so nothing is shown.
  if (utf8_path.empty()) return;
  std::string shown = utf8_path;
  const char* home = std::getenv("HOME");
  // The home prefix must be followed by "/", so a home of /home/u turns /home/u/x.pdf into ~/x.pdf
  // but leaves /home/u2 alone.
  if (home && *home && shown.rfind(std::string(home) + "/", 0) == 0) shown = "~" + shown.substr(std::strlen(home));
  const std::string prefix = xb::Cp852("Wydruk zapisano w pliku: ");
  std::string note = prefix + xb::Cp852(shown);
  // Code page 852 is one byte per character, so size() counts characters.
  if (note.size() > 80) {
    // The file's own name whole, the directories before it left out.
    const std::string name = xb::Cp852(shown.substr(shown.rfind('/') + 1));
    note = prefix + ".../" + name;
    // If even ".../" and the name exceed 80, the name alone is shown, cut to its last 80
    // characters when longer.
    if (note.size() > 80) note = name.size() <= 80 ? name : name.substr(name.size() - 80);
  }
  // The note goes on the bottom line now and is kept for the next dialog.
  Koment(Value(note));
  NoteForNextDialog(note);
}

}  // namespace qor
