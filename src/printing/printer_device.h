// The printer object that a printout writes to: a standard printer (text in
// character cells on PDF pages, printed through CUPS or kept by our PDF
// printer) or a dot-matrix printer (raw bytes with its driver's escape
// sequences). Both are addressed in character cells (row, column, from 0), so
// the output switch treats them alike; both are xBase objects (GETDEFPRINTER)
// answering the messages of their methods.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "xbase/value.h"

namespace qor {

// What a control token asks a standard printer to do.
enum class TokenAction {
  kNewLine,
  kNewPage,
  kFontWidth,    // value: characters per inch
  kBold,         // value: weight (0 or 800)
  kDblWidth,     // value: 1 on, 0 off
  kUnderline,
  kItalic,
  kSuperScript,
  kSubScript,
  kQuality,      // value: dots per inch
};

class PrinterDevice : public xb::Object {
 public:
  explicit PrinterDevice(std::string name) : name_(std::move(name)) {}

  // The printer's name (code page 852).
  const std::string& PrinterName() const noexcept { return name_; }
  virtual bool IsStd() const = 0;
  // Opens the printer; false when it is not there.
  virtual bool Create() = 0;
  virtual void Destroy() = 0;
  // A document; an empty name gives the program's name with date and time.
  virtual bool StartDoc(const std::string& name) = 0;
  virtual bool EndDoc() = 0;
  virtual bool TextOut(std::string_view bytes) = 0;
  virtual bool NewLine() = 0;
  virtual bool NewPage() = 0;
  virtual void SetPrc(int row, int col) = 0;
  virtual int PRow() const = 0;
  virtual int PCol() const = 0;
  virtual int MaxRow() const = 0;
  virtual int MaxCol() const = 0;
  // The code that makes a line of n characters fit ("" when it fits).
  virtual std::string CharPrnWidth(int chars) const = 0;
  virtual int CharSet() const = 0;
  virtual void SetCharSet(int charset) = 0;
  // A control token's action; a dot-matrix printer acts on new line and new page only.
  virtual void Act(TokenAction action, int value) = 0;
  // Whether a document is open.
  virtual bool InDoc() const = 0;

  std::string ClassName() const override { return IsStd() ? "WIN_STDPRN" : "WIN_DOTPRN"; }
  xb::Value Send(std::string_view message, xb::Args& args) override;

 protected:
  // Messages of one class only; NIL with *handled false for an unknown one.
  virtual xb::Value SendOwn(std::string_view message, xb::Args& args, bool* handled) = 0;
  std::string name_;
};

using PrinterRef = std::shared_ptr<PrinterDevice>;

// The document name of a printout without one: the program's name, " [",
// the date, " - ", the time and "]".
std::string DefaultDocumentName();

}  // namespace qor
