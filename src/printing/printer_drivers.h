// The two printer classes and the opening and closing of the current printer
// object for a printout.
//
// StdPrinter (Win_StdPrn): a page device of pixels at the print quality's
// resolution, with margins in millimetres kept inside the printable area,
// fonts in points and characters per inch, bold, italic, underline, super-
// and subscript and double width; its pages are rendered in character cells
// to a PDF file that EndDoc prints through CUPS (or keeps, for our PDF
// printer, in its directory).
//
// DotPrinter (Win_DOTPrn): raw bytes with the escape sequences of its
// PRINTERS.CFG driver, sent to a CUPS raw queue, a device or a file. Its print
// position is the console printer device's (PROW()/PCOL()).
//
// A printout: WinInitPrn(), StartPrintDoc(name), text through the output
// switch, EndPrintDoc(), WinEndPrn().
#pragma once

#include <string>
#include <vector>

#include "platform/pdf_canvas.h"
#include "platform/printers.h"
#include "printing/printer_device.h"

namespace qor {

// The Windows paper sizes: number, name (without "DMPAPER_"), size in millimetres.
struct PaperSize {
  int number;
  const char* name;
  double width_mm, height_mm;
};
const std::vector<PaperSize>& PaperSizes();
const PaperSize& PaperOf(int number);  // A4 for an unknown number

class StdPrinter : public PrinterDevice {
 public:
  StdPrinter(std::string name, int paper, bool landscape, int quality);
  ~StdPrinter() override;

  bool IsStd() const override { return true; }
  bool Create() override;
  void Destroy() override;
  bool StartDoc(const std::string& name) override;
  bool EndDoc() override;
  bool TextOut(std::string_view bytes) override;
  bool NewLine() override;
  bool NewPage() override;
  void SetPrc(int row, int col) override;
  int PRow() const override;
  int PCol() const override;
  int MaxRow() const override;
  int MaxCol() const override;
  std::string CharPrnWidth(int chars) const override;
  int CharSet() const override { return charset_; }
  void SetCharSet(int charset) override { charset_ = charset; }
  void Act(TokenAction action, int value) override;
  bool InDoc() const override { return in_doc_; }

  // The font: name, points, characters per inch, weight, underline, italic,
  // character set. A running super- or subscript and double width are
  // switched off around the change and on again.
  bool SetFont(const std::string& name, double points, double cpi, int weight, bool underline, bool italic,
               int charset);
  bool SuperScript(int on);  // -1 asks; returns the previous state
  bool SubScript(int on);
  double DblWidth(bool on);  // returns the characters per inch before
  // Margins: the pixel position for mm (>= 0 sets it), or the current one in mm.
  double SetMarginMM(int which, double mm = -1);
  double SetLeftMarginMM(double mm = -1);
  double SetRightMarginMM(double mm = -1);
  double SetTopMarginMM(double mm = -1);
  double SetBottomMarginMM(double mm = -1);

  // Device figures in pixels.
  double PixelsPerInch() const noexcept { return ppi_; }
  // A length in pixels as whole millimetres, rounded up (how margins are kept in the record).
  double PixelsToMM(double px) const noexcept;
  double PageWidth() const noexcept { return page_w_; }
  double PageHeight() const noexcept { return page_h_; }
  double LeftMargin() const noexcept { return left_; }
  double RightMargin() const noexcept { return right_; }
  double TopMargin() const noexcept { return top_; }
  double BottomMargin() const noexcept { return bottom_; }
  void SetLeftMargin(double px) { left_ = px; }
  void SetRightMargin(double px) { right_ = px; }
  void SetTopMargin(double px) { top_ = px; }
  void SetBottomMargin(double px) { bottom_ = px; }
  double MinLeftMargin() const noexcept { return min_left_; }
  double MinTopMargin() const noexcept { return min_top_; }
  double MaxRightMargin() const noexcept { return max_right_; }
  double MaxBottomMargin() const noexcept { return max_bottom_; }
  double PrintWidth() const noexcept { return max_right_ - min_left_; }
  double PrintHeight() const noexcept { return max_bottom_ - min_top_; }
  double CharWidth() const noexcept { return ppi_ / (cpi_ > 0 ? cpi_ : 10); }
  double CharHeight() const noexcept { return points_ * ppi_ / 72.0; }
  double LineHeight() const noexcept { return line_height_; }
  void SetLineHeight(double px) { line_height_ = px; }
  double PosX() const noexcept { return x_; }
  double PosY() const noexcept { return y_; }
  void SetPos(double x, double y) { x_ = x; y_ = y; }
  const std::string& FontName() const noexcept { return font_name_; }
  double FontPointSize() const noexcept { return points_; }
  double FontWidth() const noexcept { return cpi_; }
  int Weight() const noexcept { return weight_; }
  bool Italic() const noexcept { return italic_; }
  bool Underline() const noexcept { return underline_; }
  int Paper() const noexcept { return paper_; }
  bool Landscape() const noexcept { return landscape_; }
  int Quality() const noexcept { return quality_; }
  void SetQuality(int q) { quality_ = q; }
  // PRNDRAWBMP: a bitmap file (a stored path) at character column col and
  // row (from 1) of the printable area, width x height character cells;
  // false when there is no document or the file is not a readable bitmap.
  bool DrawBitmap(const std::string& file, int col, int row, int width, int height);
  // The fonts the printer offers.
  std::vector<std::string> Fonts() const;
  // Pages started so far in the document (1 after StartDoc).
  int PagesPrinted() const noexcept { return canvas_.Pages(); }
  // The PDF our PDF printer kept for the last document ("" otherwise).
  const std::string& KeptFile() const noexcept { return kept_; }

 protected:
  xb::Value SendOwn(std::string_view message, xb::Args& args, bool* handled) override;

 private:
  void ApplyFont();
  std::string ToUnicode(std::string_view bytes) const;

  int paper_;
  bool landscape_;
  int quality_;
  plat::SystemPrinter sys_;
  bool created_ = false;
  double ppi_ = 300;
  double page_w_ = 0, page_h_ = 0;
  double left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
  double min_left_ = 0, min_top_ = 0, max_right_ = 0, max_bottom_ = 0;
  double line_height_ = 50;
  double x_ = 0, y_ = 0;
  std::string font_name_;
  double points_ = 12, cpi_ = 10;
  int weight_ = 0;
  bool underline_ = false, italic_ = false;
  int charset_ = 238;
  bool super_ = false, sub_ = false, dbl_ = false;
  double kept_points_ = 0;
  plat::PdfCanvas canvas_;
  std::string pdf_path_, doc_name_, kept_;
  std::string file_stem_;  // UTF-8
  bool in_doc_ = false;
};

class DotPrinter : public PrinterDevice {
 public:
  explicit DotPrinter(std::string name);
  ~DotPrinter() override;

  bool IsStd() const override { return false; }
  bool Create() override;
  void Destroy() override;
  bool StartDoc(const std::string& name) override;
  bool EndDoc() override;
  bool TextOut(std::string_view bytes) override;
  bool NewLine() override;
  bool NewPage() override;
  void SetPrc(int row, int col) override;
  int PRow() const override;
  int PCol() const override;
  int MaxRow() const override;
  int MaxCol() const override;
  std::string CharPrnWidth(int chars) const override;
  int CharSet() const override { return charset_; }
  void SetCharSet(int charset) override { charset_ = charset; }
  void Act(TokenAction action, int value) override;
  bool InDoc() const override { return job_.IsOpen(); }

  // The driver's table (a copy of the loaded ControlCodeTable).
  std::vector<std::string>& Driver() { return driver_; }
  std::string Code(int n) const;

 protected:
  xb::Value SendOwn(std::string_view message, xb::Args& args, bool* handled) override;

 private:
  plat::SystemPrinter sys_;
  bool open_ = false;
  plat::RawJob job_;
  std::vector<std::string> driver_;
  int charset_ = 238;
};

// The current printer object (GETDEFPRINTER), at most one.
const PrinterRef& CurrentPrinterObject();
// WININITPRN, FRMWININITPRN, WINENDPRN, STARTPRINTDOC, ENDPRINTDOC.
bool WinInitPrn();
bool FrmWinInitPrn();
void WinEndPrn();
bool StartPrintDoc(const std::string& name = {});
bool EndPrintDoc();
// WINPRNSETCONFIG: the opened standard printer's figures into the current record.
void WinPrnSetConfig(StdPrinter& printer);
// A probe standard printer for a printer name with the current record's
// paper, orientation and quality (created, or nullptr).
std::shared_ptr<StdPrinter> ProbeStdPrinter(const std::string& name);
// The file a printout was written to (a path of the machine) named on the
// bottom line, cut to one line, and again on the bottom line of the next
// dialog (the caller's menu that puts its screen back).
void NoteFileWritten(const std::string& utf8_path);

}  // namespace qor
