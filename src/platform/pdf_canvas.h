// Text in character cells on PDF pages: what a standard printer prints,
// rendered with cairo in a monospaced font that has the Polish letters
// (DejaVu Sans Mono, its bold and oblique faces embedded as subsets).
//
// Positions are in points from the top-left corner of the page; every
// character takes one cell of the current pitch, whatever the font's own
// advance, so columns line up as they do on a printer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plat {

struct CellFont {
  double points = 12;          // height of the em
  double chars_per_inch = 10;  // cell width is 72 / chars_per_inch points
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

class PdfCanvas {
 public:
  PdfCanvas();
  ~PdfCanvas();
  PdfCanvas(const PdfCanvas&) = delete;
  PdfCanvas& operator=(const PdfCanvas&) = delete;

  // Starts a document at path with pages of width x height points. A path
  // the rule for output files refuses (xbase/output_file.h) is not touched:
  // false, with *refused set when given.
  bool Begin(const std::string& path, double width_pt, double height_pt, std::string* error,
             bool* refused = nullptr);
  bool IsOpen() const noexcept;
  void SetFont(const CellFont& font);
  const CellFont& font() const noexcept { return font_; }
  double CellWidth() const noexcept { return 72.0 / font_.chars_per_inch; }
  // The font's ascent and descent at its size, in points.
  double Ascent() const noexcept;
  double Descent() const noexcept;

  // UTF-8 text with its cells' left edge at x and the top of the line at y.
  void Text(double x, double y_top, std::string_view utf8);
  // An image of width x height pixels (0x00RRGGBB, rows from the top)
  // scaled into the box at x, y_top of w x h points.
  void Image(double x, double y_top, double w, double h, const uint32_t* pixels, int width, int height);
  // Ends the current page (an untouched page too) and starts the next.
  void NewPage();
  // Whether anything was drawn in the whole document.
  bool Drawn() const noexcept { return drawn_; }
  int Pages() const noexcept { return pages_; }
  // Ends the document and writes the file; false when writing failed.
  bool End(std::string* error);
  // Ends the document and removes the file.
  void Abandon();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  CellFont font_;
  std::string path_;
  bool drawn_ = false;
  bool page_drawn_ = false;
  int pages_ = 0;
};

// The monospaced font family the canvas uses.
inline constexpr std::string_view kCellFontFamily = "DejaVu Sans Mono";

}  // namespace plat
