// What the two page builders share (NPRINT, made by NPRINTNEW, and the
// builder with page sums, made by SPRINTSUM): the run over records or array
// elements, the Esc and paper questions, the title line and header box of a
// page, the column strips of a report wider than the paper, and the output
// of a page to the printer object, the spreadsheet or the output-device
// file. Each builder lays out its own page body and page sums.
//
// Output of a run: with direct output (PrinterRecord field 17) pages go
// through the output switch (WINDEVOUT; array lines as sheet rows through
// EXCELDEVOUT while spreadsheet output is active) and the printer object's
// document is started at the first page; otherwise they are appended to the
// output-device file named by field 1. A report wider than the paper is cut
// into strips: the first strip is output with each page, the others are
// kept in "$" files of the current directory and output after the last page.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tables/binfile.h"
#include "xbase/value.h"

namespace qor {

class PageBuilder : public xb::Object {
 public:
  ~PageBuilder() override;

  std::string ClassName() const override { return "NPRINT"; }
  bool GcTrace(xb::GcVisitor& v) const override;
  void GcRelease(xb::GcBag& bag) override;

  // The run over the records of the current work area (DBEXECUTE) and over
  // the elements of an array (AREXECUTE).
  void DbExecute(const xb::Value& key, const xb::Value& for_block);
  void ArExecute(const xb::Value& items, const xb::Value& start, const xb::Value& count);

  virtual void Prologue();
  virtual void Collect(const xb::Value& item) = 0;
  virtual void Epilogue();
  virtual int PageLeft() const = 0;

  // The CONTINUE check: the output-device file reports no error, CONTINUE
  // is true and no Esc is waiting or the user keeps printing.
  bool ContinueCheck();
  // OBJ_ERROR: the printer error question; always true (the caller retries).
  bool ObjError();

  // The messages both builders answer the same way; false when not one of them.
  bool SendShared(std::string_view message, xb::Args& args, xb::Value* out);
  // The positional slots both builders keep alike (1 to 28 but 17).
  bool SharedSlot(size_t index1, xb::Value* out) const;

  int page() const noexcept { return page_; }
  int width() const noexcept { return pgwidth_; }
  const std::vector<int>& dividers() const noexcept { return dividers_; }
  bool going_on() const noexcept { return cont_.IsLogical() && cont_.AsLogical(); }

 protected:
  PageBuilder();
  xb::Value Self();  // this object as a value (for the line block)
  // A new builder of class T, set up by its Init(line_block).
  template <class T>
  static xb::Value Make(const xb::Value& line_block) {
    auto o = std::make_shared<T>();
    o->self_ = o;
    xb::Value v{xb::ObjectRef(o)};
    o->Init(line_block);
    return v;
  }

  // The default line block: a line of the builder's COUNT, "Linia" and the
  // count in ten places, made by line and given to ADDLINE.
  static xb::Value CountingLineBlock(xb::Value (*line)(const std::string& text));

  // Read-write properties: called with a value they store it; answer the value.
  static xb::Value Property(xb::Value* field, xb::Args& args, bool assign);
  int IsHead() const;
  int IsEmpty() const;
  std::string Name() const;

  // The page length, codes and widest line of the current printer; the
  // auto-feed flag too when with_feed.
  void ReadPrinterSetup(bool with_feed = false);
  // The line block with (builder, item).
  void CallLineBlock(const xb::Value& item);

  // The paper question before a page (unless auto feed): false stops the run.
  bool PaperQuestion();
  // MAXPLINE: the width from the text lines given, the pitch code after it.
  void FixWidth(std::initializer_list<const std::vector<xb::Value>*> groups);
  // DIVARRAY and DIVOPEN on the first page of a run.
  void ChooseStrips();
  bool OpenStrips();
  // The first page of a run: its width from the lines given, then the strips.
  void StartStrips(std::initializer_list<const std::vector<xb::Value>*> groups);
  // The title line, the rule (with strip markers) and, when with_box, the
  // box of the three header texts and the data set's company lines.
  std::vector<xb::Value> TitleLines(bool with_box, const std::array<std::string, 3>& header) const;
  // How many lines TitleLines gives a page (none without the title).
  int TitleRows(bool with_box) const { return IsHead() > 0 ? 2 + (with_box ? 4 : 0) : 0; }
  std::string EndLine(bool with_time) const;
  // Outputs one built page; the next page of the run begins with the
  // new-page code.
  void EmitPage(const std::vector<xb::Value>& lines);
  // The end of a run: the strip files output and erased, the output-device
  // file closed, the status line cleared, the printer document ended.
  void FinishRun();
  void ShowProgress();

  // Fields shared with the positional slots of both classes.
  int count_ = 0;
  xb::Value file_;  // BINARYFILE
  bool last_page_ = false;
  int line_ = 1;
  int page_ = 1;
  int pglength_ = 66;
  int pgwidth_ = 0;
  xb::Value cargo_;
  xb::Value cont_ = xb::Value(true);
  xb::Value ishead_ = xb::Value(1);
  xb::Value name_ = xb::Value("");
  xb::Value line_block_;
  // The page headers, page footers and report footers, and the three texts
  // of the header box, as given (lines or line definitions).
  std::vector<xb::Value> pheaders_, pfooters_, rfooters_;
  std::array<xb::Value, 3> rheader_;
  int reserve_ = 0;
  std::vector<xb::Value> body_;
  std::string prefix_;
  std::string np_code_;
  std::string nl_code_;
  bool auto_feed_ = false;
  bool stay_on_ = false;
  std::vector<int> dividers_;
  int pgwidmax_ = 80;
  bool page_before_ = false;
  bool page_after_ = false;
  // Sheet rows are written closed (EXCELDEVOUT's row without the row it
  // opens after it), so the sheet ends with the builder's last row.
  bool closed_sheet_rows_ = false;
  int reccount_ = 0;
  xb::Value isempty_ = xb::Value(1);
  bool before_last_page_ = false;
  xb::Value prnobject_;
  bool first_of_run_ = true;  // the next page output is the run's first
  std::weak_ptr<xb::Object> self_;

 private:
  tables::BinaryFile* File() const;
  std::string PageImage(const std::vector<xb::Value>& lines, size_t from, size_t len, bool new_page) const;
  void ToPrinter(const std::vector<xb::Value>& lines, bool sheet_rows, const std::string& image);
  void WriteOutput(const std::string& bytes);
  void WriteStrip(size_t k, const std::string& bytes);
  void EraseStrips();
  void OutputStrips();
  bool OpenOutputFile(bool say);

  std::vector<std::shared_ptr<tables::BinaryFile>> strips_;
  bool strips_failed_ = false;
  bool doc_started_ = false;
};

// The chunked list of the pending lines: sub-lists of at most 4096 elements.
inline constexpr size_t kChunk = 4096;
bool AAdd2Array(xb::Value* list, const xb::Value& v);
size_t Len2Array(const xb::Value& list);
xb::Value Get2Array(const xb::Value& list, double n);

}  // namespace qor
