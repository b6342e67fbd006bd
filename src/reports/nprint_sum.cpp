// NPrintSum (SPRINTSUM): the page builder of line definitions evaluated at
// print time, with page sums, sums brought forward and carried forward.
//
// A line definition is {column values, column widths} (widths as YOUTLINE
// takes them). A column value is a text, a block called with the builder,
// or {value or block, [picture or block], [sum number], [sum picture]}.
#include <algorithm>
#include <cmath>

#include "printing/spreadsheet.h"
#include "reports/nprint.h"
#include "reports/page_builder.h"
#include "ui/text_util.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/gc.h"
#include "xbase/numfmt.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

// Builds report pages from line definitions that are turned into text at print time, and keeps
// numbered sums of numeric columns. AddLine stores a definition and, when ISPAGESUM is true, also
// builds three sum-line definitions: page, brought forward and carried forward. Their blocks read
// the sums back later. Collect calls the line block, then evaluates each definition into a body
// line, and breaks pages when PageLeft runs out. PageBreak turns the sums into lines, assembles
// the page around the body and passes it to EmitPage. After each page the carried sums become the
// brought sums and the page sums return to zero.
Value Number(double n) { return Value(n, 0, 0); }

// Indexes both sums_ and sum_defs_. Item kind+1 of textsum_ labels the sum line of that kind.
enum SumKind : size_t { kPageSums = 0, kBroughtSums = 1, kCarriedSums = 2 };

// Evaluate, Prologue and the report header in PageBreak all skip a value that is not a two-element
// array.
bool IsLineDefinition(const Value& def) { return def.IsArray() && def.Len() == 2; }

// The sum number of a summed column (0 when the column is not summed).
int SumNumberOf(const Value& column) {
  // Element 3 holds the number. Plain text or block columns are never summed, and a number below 1
  // also means not summed. For example, 2.7 gives sum 2, while 0.5 gives 0.
  if (!column.IsArray() || column.Len() < 3) return 0;
  const Value* n = column.At(3);
  return n && n->IsNumber() && n->AsNumber() >= 1 ? static_cast<int>(n->AsNumber()) : 0;
}

class NPrintSum : public PageBuilder {
 public:
  NPrintSum() {}

  static Value New(const Value& line_block) { return Make<NPrintSum>(line_block); }

  // Each of the three report header definitions starts as one empty text column of width 1, so
  // PageBreak can always evaluate three box lines. With closed_sheet_rows_ true, ToPrinter sends
  // every array line through ExcelDevOutRow.
  void Init(const Value& line_block) {
    line_block_ = line_block.IsBlock() ? line_block : DefaultLineBlock();
    for (Value& h : rheader_) h = Value::FromItems({Value::FromItems({Value("")}), Value::FromItems({Value(1)})});
    textsum_ = Value::FromItems({Value("Obroty strony"), Value("Obroty z przeniesienia"), Value("Obroty do przeniesienia")});
    page_ = 0;
    for (auto& s : sums_) s.assign(1, 0.0);
    ReadPrinterSetup(/*with_feed=*/true);
    closed_sheet_rows_ = true;
  }

  // Each call adds one definition with a single column of width 16. For example, count 7 gives
  // "Linia" and then 7 right-aligned in ten places.
  static Value DefaultLineBlock() {
    return CountingLineBlock([](const std::string& text) {
      return Value::FromItems({Value::FromItems({Value(text)}), Value::FromItems({Value(16)})});
    });
  }

  // The base fields are reported first. After that comes every Value held by this class, so the
  // collector keeps the definitions, lines and properties alive.
  bool GcTrace(xb::GcVisitor& v) const override {
    PageBuilder::GcTrace(v);
    for (const auto* list : {&page_footer_defs_, &page_footer_lines_, &page_header_lines_, &line_defs_, &sum_lines_,
                             &rfooter_lines_})
      v(*list);
    for (const auto& list : sum_defs_) v(list);
    for (const Value* p : {&ispagesum_, &textsum_, &fillchar_}) v(*p);
    return true;
  }
  void GcRelease(xb::GcBag& bag) override {
    PageBuilder::GcRelease(bag);
    for (auto* list : {&page_footer_defs_, &page_footer_lines_, &page_header_lines_, &line_defs_, &sum_lines_,
                       &rfooter_lines_})
      bag.TakeAll(*list);
    for (auto& list : sum_defs_) bag.TakeAll(list);
    for (Value* p : {&ispagesum_, &textsum_, &fillchar_}) bag.Take(*p);
  }

  // The message is upper-cased first. A leading '_' marks an assignment. The builder's own
  // properties are answered before SendShared, then ADDLINE and CLRLINE; any other message raises
  // an error. An assignment to a read-only name fails in SendShared and ends in that error,
  // because "_ADDLINE" matches nothing.
  Value Send(std::string_view message_in, Args& a) override {
    std::string message = xb::Upper(message_in);
    std::string_view m = message;
    const bool assign = !m.empty() && m.front() == '_';
    std::string_view name = assign ? m.substr(1) : m;
    if (name == "PAGE") {
      // The page is set on an assignment or when any argument is given. A non-number argument
      // keeps the current page.
      if (assign || a.Count() > 0) page_ = a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : page_;
      return Number(page_);
    }
    if (name == "ISFIRSTPAGE") return Value(first_page_);
    if (name == "ISPAGESUM") return Property(&ispagesum_, a, assign);
    if (name == "TEXTSUM") return Property(&textsum_, a, assign);
    if (name == "FILLCHAR") return Property(&fillchar_, a, assign);
    Value out;
    if (SendShared(m, a, &out)) return out;
    // CLRLINE drops the definitions, the sum-line definitions and the evaluated sum lines, but
    // leaves sums_ as it is.
    if (m == "ADDLINE") AddLine(a[0]);
    else if (m == "CLRLINE") {
      line_defs_.clear();
      for (auto& d : sum_defs_) d.clear();
      sum_lines_.clear();
    } else return xb::RaiseSubstitute(xb::EG_NOMETHOD, 1004, "No exported method", message, {});
    return Self();
  }

  // Positions 29 to 45 read this builder's fields, and 17 always gives an empty array. Every other
  // position goes to SharedSlot.
  bool Slot(size_t index1, Value* out) const override {
    auto list = [](const std::vector<Value>& v) { return Value::FromItems(v); };
    auto numbers = [](const std::vector<double>& v) {
      std::vector<Value> items;
      for (double d : v) items.emplace_back(d);
      return Value::FromItems(std::move(items));
    };
    switch (index1) {
      case 17: *out = Value::NewArray(); return true;
      case 29: *out = list(page_footer_defs_); return true;
      case 30: *out = list(page_footer_lines_); return true;
      case 31: *out = isempty_; return true;
      case 32: *out = list(page_header_lines_); return true;
      case 33: *out = Value::FromItems({Value(rheader_lines_[0]), Value(rheader_lines_[1]), Value(rheader_lines_[2])});
        return true;
      case 34: *out = Value::FromItems({numbers(sums_[0]), numbers(sums_[1]), numbers(sums_[2])}); return true;
      case 35: *out = list(line_defs_); return true;
      case 36: *out = ispagesum_; return true;
      case 37: *out = Value::FromItems({list(sum_defs_[0]), list(sum_defs_[1]), list(sum_defs_[2])}); return true;
      case 38: *out = list(sum_lines_); return true;
      case 39: *out = Number(reccount_); return true;
      case 40: *out = list(rfooters_); return true;
      case 41: *out = list(rfooter_lines_); return true;
      case 42: *out = textsum_; return true;
      case 43: *out = Value(first_page_); return true;
      case 44: *out = fillchar_; return true;
      case 45: *out = prnobject_; return true;
      default: return SharedSlot(index1, out);
    }
  }

  // DLEVAL: one line a definition of exactly two elements; texts framed or
  // joined by blanks, or arrays of cells for spreadsheet output.
  std::vector<Value> Evaluate(const std::vector<Value>& defs) {
    std::vector<Value> lines;
    for (const Value& def : defs)
      if (IsLineDefinition(def)) lines.push_back(EvaluateOne(def));
    return lines;
  }

  // Each sum list gets as many zeros as the highest sum number among the definitions, and at least
  // one. For example, columns summed as 1 and 3 give {0,0,0} for every kind. A FILLCHAR set before
  // the run is cleared here.
  void Prologue() override {
    PageBuilder::Prologue();
    if (page_ == 0) page_ = 1;
    first_page_ = true;
    int highest = 1;
    for (const Value& def : line_defs_)
      if (const Value* cols = IsLineDefinition(def) ? def.At(1) : nullptr)
        for (size_t i = 1; i <= cols->Len(); ++i) highest = std::max(highest, SumNumberOf(*cols->At(i)));
    for (auto& s : sums_) s.assign(static_cast<size_t>(highest), 0.0);
    prefix_.clear();
    ReadPrinterSetup(/*with_feed=*/true);
    fillchar_ = Value(false);
    sum_lines_.clear();
  }

  // The result is the rows left for body lines on the current page. On the two closing passes, a
  // head adds 2 rows for the blank line and the end line that PageBreak adds. With page sums on,
  // each summed definition takes one line of each kind, plus two rules when framed. For example,
  // two summed definitions with framing take 3*2+2 = 8 rows.
  int PageLeft() const override {
    const int head = IsHead();
    int fixed = TitleRows(BoxPage());
    fixed += static_cast<int>(pheaders_.size() + body_.size() + pfooters_.size());
    if (head > 0 && (before_last_page_ || last_page_)) fixed += 2;
    // The report footers are kept within the last page.
    if (before_last_page_ || last_page_) fixed += static_cast<int>(rfooters_.size());
    if (PageSums()) fixed += 3 * static_cast<int>(sum_defs_[0].size()) + (Framed() ? 2 : 0);
    return pglength_ - fixed - reserve_;
  }

  // cargo_before keeps the cargo from before the line block. The footers of a page closed ahead of
  // this item are evaluated with that cargo. The footer definitions are copied again after the
  // block, so footers it adds or clears apply to this break.
  void Collect(const Value& item) override {
    Value cargo_before = cargo_;
    page_footer_defs_ = pfooters_;
    // The block is not called on the last-page pass.
    if (!last_page_) CallLineBlock(item);
    page_footer_defs_ = pfooters_;
    if (!ContinueCheck()) return;
    // The closing call (item NIL) prints no line definitions: it needs only
    // the room of the end lines.
    const bool fits = PageLeft() >= (item.IsNil() ? 0 : static_cast<int>(line_defs_.size()));
    // An item longer than an empty page flows on over pages in step b: no
    // empty page is printed before it.
    if (page_before_ || last_page_ || (!fits && !body_.empty())) {
      page_before_ = page_after_ = false;
      std::swap(cargo_, cargo_before);
      page_footer_lines_ = Evaluate(page_footer_defs_);
      std::swap(cargo_, cargo_before);
      page_header_lines_ = Evaluate(pheaders_);
      PageBreak();
    }
    if (ContinueCheck() && !item.IsNil()) {
      for (const Value& def : line_defs_) {
        if (!IsLineDefinition(def)) continue;
        // A break in the middle of an item evaluates the footers with the current cargo.
        if (!body_.empty() && PageLeft() <= 0) {
          page_footer_lines_ = Evaluate(page_footer_defs_);
          page_header_lines_ = Evaluate(pheaders_);
          PageBreak();
          if (!going_on()) break;
        }
        body_.push_back(EvaluateOne(def));
        ++line_;
      }
    }
    // PAGEAFTER closes the page once this item's lines are placed.
    if (page_after_) {
      page_before_ = page_after_ = false;
      page_footer_defs_ = pfooters_;
      page_footer_lines_ = Evaluate(page_footer_defs_);
      page_header_lines_ = Evaluate(pheaders_);
      PageBreak();
    }
  }

 private:
  // The box header appears on the first page, or on every page when ISHEAD is above 1.
  bool BoxPage() const { return first_page_ || IsHead() > 1; }
  bool PageSums() const { return ispagesum_.IsLogical() && ispagesum_.AsLogical(); }
  bool Framed() const { return fillchar_.IsLogical() && fillchar_.AsLogical(); }

  // The list grows with zeros to reach n, so n must be at least 1. For example, list {0} with n=3
  // becomes {0,0,0}, and the third element is returned.
  double& Sum(size_t kind, int n) {
    auto& list = sums_[kind];
    if (list.size() < static_cast<size_t>(n)) list.resize(static_cast<size_t>(n), 0.0);
    return list[static_cast<size_t>(n - 1)];
  }

  // A block gets the builder as its only argument.
  Value EvalWithSelf(const Value& v) { return v.IsBlock() ? xb::EvalBlock(v, {Self()}) : v; }

  // A text column is taken as it is and a block column is evaluated. An array column is evaluated,
  // added to its page sum and formatted by its picture. A value that is not text and has no text
  // picture becomes "*". OutlineCells then fits the cells to the widths, separated by '|' when
  // framed and by a blank otherwise.
  Value EvaluateOne(const Value& def) {
    const Value& columns = *def.At(1);
    const Value& widths = *def.At(2);
    std::vector<Value> cells;
    for (size_t i = 1; i <= columns.Len(); ++i) {
      const Value& col = *columns.At(i);
      if (col.IsText()) {
        cells.push_back(col);
      } else if (col.IsBlock()) {
        cells.push_back(EvalWithSelf(col));
      } else if (col.IsArray()) {
        Value v = col.Len() >= 1 ? EvalWithSelf(*col.At(1)) : Value();
        int n = SumNumberOf(col);
        // The sum is added each time a definition is evaluated. A sum line's own columns carry no
        // sum number, so they add nothing.
        if (n > 0 && v.IsNumber()) Sum(kPageSums, n) += v.AsNumber();
        Value picture = col.Len() >= 2 ? EvalWithSelf(*col.At(2)) : Value();
        Value cell;
        if (picture.IsText()) cell = Value(xb::TransformValue(v, picture.AsText()));
        else cell = v.IsText() ? v : Value("*");
        cells.push_back(cell.IsText() ? cell : Value("*"));
      } else {
        cells.push_back(col);
      }
    }
    const char sep = Framed() ? '|' : ' ';
    const std::vector<util::OutlineColumn> layout = util::LayoutFromValue(widths);
    std::vector<std::string> texts = util::OutlineCells(layout, Value::FromItems(cells), sep);
    if (IsExcel()) {
      // A sheet cell holds the column's text without the blanks that pad it
      // to its width (leading ones of a right-aligned column).
      std::vector<Value> row;
      size_t k = 0;
      for (const util::OutlineColumn& c : layout) {
        // Columns of width 0 or less are passed over without moving k, matching the texts returned
        // for the visible columns.
        if (c.width <= 0 || k >= texts.size()) continue;
        std::string t = RTrim(texts[k++]);
        row.emplace_back(c.right ? LTrim(t) : std::move(t));
      }
      return Value::FromItems(std::move(row));
    }
    std::string line;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i) line += sep;
      line += texts[i];
    }
    // For example, framed texts "ab" and "cd" give "|ab|cd|".
    return Value(Framed() ? "|" + line + "|" : line);
  }

  // ADDLINE: the definition, the sums back to {0} and, with page sums on, a
  // sum line of each kind up to the definition's last summed column.
  void AddLine(const Value& def) {
    line_defs_.push_back(def);
    // Every ADDLINE resets all three sum lists to a single zero.
    for (auto& s : sums_) s.assign(1, 0.0);
    if (!PageSums() || !IsLineDefinition(def)) return;
    const Value& columns = *def.At(1);
    const Value& widths = *def.At(2);
    bool any = false;
    for (size_t i = 1; i <= columns.Len(); ++i) any |= SumNumberOf(*columns.At(i)) > 0;
    if (!any) return;
    // Each kind gets one definition. Unsummed columns before a summed one merge into a single
    // label cell, which holds the kind's textsum_ text only the first time. For example, widths
    // {10,-8,12} with the third column summed give a gap of 11+9 = 20 and a label of width 19.
    // With the separator that makes 19+1+12, the same width as the line. Columns after the last
    // summed one get no cell.
    for (size_t kind = 0; kind < 3; ++kind) {
      std::vector<Value> values, sizes;
      int gap = 0;
      bool labelled = false;
      for (size_t i = 1; i <= columns.Len(); ++i) {
        const Value& col = *columns.At(i);
        const Value* w = widths.At(i);
        int width = w && w->IsNumber() ? static_cast<int>(w->AsNumber()) : 0;
        int n = SumNumberOf(col);
        if (n == 0) {
          if (width != 0) gap += std::abs(width) + 1;
          continue;
        }
        if (gap - 1 > 0) {
          const Value* label = textsum_.At(kind + 1);
          values.push_back(!labelled && label && label->IsText() ? *label : Value(""));
          sizes.push_back(Number(gap - 1));
          labelled = true;
        }
        gap = 0;
        // The sum picture (element 4) is used, or else the column picture. EvaluateOne evaluates
        // it if it is a block.
        Value picture = col.Len() >= 4 ? *col.At(4) : col.Len() >= 2 ? *col.At(2) : Value();
        // The block captures kind and n and reads the sum from the builder passed to it, so it
        // shows the value at the time the sum line is evaluated.
        Value sum = Value(xb::MakeNativeBlock([kind, n](Args& a) {
          auto* self = dynamic_cast<NPrintSum*>(a[0].AsObject());
          return self ? Value(self->Sum(kind, n)) : Value(0);
        }));
        values.push_back(Value::FromItems({sum, picture}));
        sizes.push_back(Number(width));
      }
      sum_defs_[kind].push_back(Value::FromItems({Value::FromItems(std::move(values)), Value::FromItems(std::move(sizes))}));
    }
  }

  void PageBreak() {
    // The sum lines are built only when every kind has at least one definition.
    if (PageSums() && !sum_defs_[0].empty() && !sum_defs_[1].empty() && !sum_defs_[2].empty()) {
      // Carried sums gain this page's sums before they are printed. For example, page 1 sums 100
      // and carries 100. Page 2 then brings 100 forward, sums 50 and carries 150.
      for (size_t n = 1; n <= sums_[kPageSums].size(); ++n) Sum(kCarriedSums, static_cast<int>(n)) += sums_[kPageSums][n - 1];
      sum_lines_.clear();
      for (size_t kind = 0; kind < 3; ++kind)
        for (Value& l : Evaluate(sum_defs_[kind])) sum_lines_.push_back(std::move(l));
      if (Framed() && !sum_lines_.empty() && sum_lines_[0].IsText()) {
        size_t len = sum_lines_[0].AsText().size();
        // The rule matches the first sum line's width. For example, 32 characters give '|', 30
        // dashes and '|'.
        Value rule("|" + std::string(len > 2 ? len - 2 : 0, '-') + "|");
        sum_lines_.insert(sum_lines_.begin(), rule);
        sum_lines_.push_back(rule);
      }
    }
    // The paper question comes before each page. The strips are chosen once, on the first page,
    // from the widths of its header, body and footer lines.
    if (PaperQuestion()) {
      if (first_page_) {
        StartStrips({&page_header_lines_, &body_, &page_footer_lines_});
      }
    }
    if (going_on()) {
      std::vector<Value> page;
      if (IsHead() > 0) {
        std::array<std::string, 3> header;
        if (BoxPage()) {
          std::vector<Value> defs(rheader_.begin(), rheader_.end());
          std::vector<Value> lines;
          for (const Value& d : defs) lines.push_back(IsLineDefinition(d) ? EvaluateOne(d) : Value(""));
          // rheader_ always has three entries, so lines has three.
          for (size_t i = 0; i < 3; ++i) rheader_lines_[i] = TextOf(lines[i]);
          header = rheader_lines_;
        }
        page = TitleLines(BoxPage(), header);
      }
      page.insert(page.end(), page_header_lines_.begin(), page_header_lines_.end());
      std::vector<Value> end_lines;
      // The blank line and the end line need a head. The report footers are evaluated only now, on
      // the last page.
      if (last_page_) {
        if (IsHead() > 0) {
          end_lines.emplace_back("");
          end_lines.emplace_back(EndLine(false));
        }
        rfooter_lines_ = Evaluate(rfooters_);
      }
      const std::vector<Value> no_sums;
      const std::vector<Value>& sums = PageSums() ? sum_lines_ : no_sums;
      const size_t below = page_footer_lines_.size() + end_lines.size() + sums.size() +
                           (last_page_ ? rfooter_lines_.size() : 0);
      // room is the number of rows above the sums and footers. For example, a length of 66 with 3
      // sum lines and 2 footer lines gives 61. The page is resized to room rows, so the sums and
      // footers start at the same row on every page.
      const size_t room = pglength_ > 0 && static_cast<size_t>(pglength_) > below ? pglength_ - below : 0;
      page.insert(page.end(), body_.begin(), body_.end());
      page.resize(room, Value(""));
      page.insert(page.end(), sums.begin(), sums.end());
      page.insert(page.end(), page_footer_lines_.begin(), page_footer_lines_.end());
      if (last_page_) {
        page.insert(page.end(), end_lines.begin(), end_lines.end());
        page.insert(page.end(), rfooter_lines_.begin(), rfooter_lines_.end());
      }
      EmitPage(page);
      ++page_;
      first_page_ = false;
    }
    line_ = 1;
    body_.clear();
    // The sums carried to the next page become its brought sums, and the page sums start again
    // from zero.
    if (PageSums()) {
      sums_[kBroughtSums] = sums_[kCarriedSums];
      std::fill(sums_[kPageSums].begin(), sums_[kPageSums].end(), 0.0);
    }
  }

  std::vector<Value> page_footer_defs_, page_footer_lines_, page_header_lines_;
  std::vector<Value> line_defs_, sum_lines_, rfooter_lines_;
  std::array<std::vector<Value>, 3> sum_defs_;
  std::array<std::string, 3> rheader_lines_;
  std::array<std::vector<double>, 3> sums_;
  Value ispagesum_ = Value(false);
  Value textsum_;
  Value fillchar_ = Value(false);
  bool first_page_ = true;
};

// Each SP function takes the builder as its first argument and passes the message on through
// SendToSelf.
Value SendTo(Args& a, std::string_view message) { return xb::SendToSelf(a, "NPRINT", message); }

}  // namespace

Value SPrintSum(const Value& line_block) { return NPrintSum::New(line_block); }

namespace {

// SP_METHOD(PAGE) registers "SPPAGE", which sends "PAGE".
#define SP_METHOD(name) {"SP" #name, [](Args& a) { return SendTo(a, #name); }}

const xb::FunctionRegistrar kRegistrar(
    {
        {"SPRINTSUM", [](Args& a) { return SPrintSum(a[0]); }},
        {"DLEVAL",
         [](Args& a) {
           // The result is an empty array unless the first argument is a NPrintSum and the second
           // an array.
           auto* self = dynamic_cast<NPrintSum*>(a[0].AsObject());
           if (!self || !a[1].IsArray()) return Value::NewArray();
           return Value::FromItems(self->Evaluate(a[1].AsArray()->items));
         }},
        SP_METHOD(COUNT), SP_METHOD(RECCOUNT), SP_METHOD(FILE), SP_METHOD(LASTPAGE), SP_METHOD(LINE),
        SP_METHOD(PAGE), SP_METHOD(PGLENGTH), SP_METHOD(PGWIDTH), SP_METHOD(PGWIDMAX), SP_METHOD(ISFIRSTPAGE),
        SP_METHOD(PRNOBJECT), SP_METHOD(DIVIDER), SP_METHOD(CARGO), SP_METHOD(CONTINUE), SP_METHOD(ISHEAD),
        SP_METHOD(ISPAGESUM), SP_METHOD(ISEMPTY), SP_METHOD(NAME), SP_METHOD(TEXTSUM), SP_METHOD(FILLCHAR),
        SP_METHOD(ADDLINE), SP_METHOD(CLRLINE), SP_METHOD(RHEADER), SP_METHOD(ADDPHEADER), SP_METHOD(ADDPFOOTER),
        SP_METHOD(ADDRFOOTER), SP_METHOD(CLRPHEADER), SP_METHOD(CLRPFOOTER), SP_METHOD(PAGELEFT), SP_METHOD(PROLOGUE),
        SP_METHOD(DBEXECUTE), SP_METHOD(AREXECUTE), SP_METHOD(EPILOGUE), SP_METHOD(COLLECT), SP_METHOD(PAGEBEFORE),
        SP_METHOD(PAGEAFTER), SP_METHOD(STAYON), SP_METHOD(RESERVE), SP_METHOD(ADDDIVIDER), SP_METHOD(CLRDIVIDER),
    },
    /*system=*/true);

#undef SP_METHOD

}  // namespace
}  // namespace qor
