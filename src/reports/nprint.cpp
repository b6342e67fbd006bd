// NPRINT: the page builder of lines given as they are.
#include <algorithm>
#include <cstdio>

#include "reports/nprint.h"
#include "reports/page_builder.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/gc.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

// Every number the builder answers is built with the two extra arguments set to 0.
Value Number(double n) { return Value(n, 0, 0); }

class NPrint : public PageBuilder {
 public:
  NPrint() {
    // Nothing that makes heap items here: see HeapItem.
  }

  static Value New(const Value& line_block) { return Make<NPrint>(line_block); }

  void Init(const Value& line_block) {
    // A line block that is not a block is replaced by the default one built by CountingLineBlock.
    line_block_ = line_block.IsBlock() ? line_block : DefaultLineBlock();
    rheader_ = {Value(""), Value(""), Value("")};
    ReadPrinterSetup(/*with_feed=*/true);
  }

  static Value DefaultLineBlock() {
    return CountingLineBlock([](const std::string& text) { return Value(text); });
  }

  // pending_, footer_copy_ and divideblock_ are reported to the collector next to the base class's
  // values, and GcRelease hands the same three to the bag.
  bool GcTrace(xb::GcVisitor& v) const override {
    PageBuilder::GcTrace(v);
    for (const auto* list : {&pending_, &footer_copy_}) v(*list);
    v(divideblock_);
    return true;
  }
  void GcRelease(xb::GcBag& bag) override {
    PageBuilder::GcRelease(bag);
    for (auto* list : {&pending_, &footer_copy_}) bag.TakeAll(*list);
    bag.Take(divideblock_);
  }

  // The message is upper-cased, then PAGE, BEFORELPAGE and DIVIDEBLOCK are tried, then the shared
  // messages, and ADDLINE last. Anything else raises error 1004.
  Value Send(std::string_view message_in, Args& a) override {
    std::string message = xb::Upper(message_in);
    std::string_view m = message;
    Value out;
    if (m == "PAGE" || m == "_PAGE") return Number(page_);
    if (m == "BEFORELPAGE" || m == "_BEFORELPAGE") return Value(before_last_page_);
    // Whether the message began with "_" is passed to Property as its last argument.
    if (m == "DIVIDEBLOCK" || m == "_DIVIDEBLOCK") return Property(&divideblock_, a, m.front() == '_');
    if (SendShared(m, a, &out)) return out;
    // ADDLINE queues the line for the item being collected and answers the builder itself.
    if (m == "ADDLINE") pending_.push_back(a[0]);
    else return xb::RaiseSubstitute(xb::EG_NOMETHOD, 1004, "No exported method", message, {});
    return Self();
  }

  bool Slot(size_t index1, Value* out) const override {
    auto list = [](const std::vector<Value>& v) { return Value::FromItems(v); };
    switch (index1) {
      // Slot 17 answers pending_ as a chunked list, and an empty array when nothing is pending.
      case 17: {
        Value chunked;
        for (const Value& v : pending_) AAdd2Array(&chunked, v);
        *out = chunked.IsArray() ? chunked : Value::NewArray();
        return true;
      }
      case 29: *out = list(footer_copy_); return true;
      case 30: *out = Number(reccount_); return true;
      case 31: *out = isempty_; return true;
      case 32: *out = list(rfooters_); return true;
      case 33: *out = divideblock_; return true;
      case 34: *out = Value(before_last_page_); return true;
      case 35: *out = prnobject_; return true;
      default: return SharedSlot(index1, out);
    }
  }

  // Each run starts on page 1 with no queued lines.
  void Prologue() override {
    PageBuilder::Prologue();
    page_ = 1;
    pending_.clear();
  }

  // PageLeft is the page length minus the title rows, page headers, body lines so far, page
  // footers and reserve. On the last pages it also takes off the end lines and report footers. For
  // example, with length 60, 4 title rows, 1 header, 10 body lines, 1 footer and reserve 0, it
  // answers 44.
  int PageLeft() const override {
    const int head = IsHead();
    int fixed = TitleRows(BoxPage());
    fixed += static_cast<int>(pheaders_.size() + body_.size() + footer_copy_.size());
    // The end lines and the report footers are kept within the last page.
    if (head > 0 && before_last_page_) fixed += 2;
    if (before_last_page_ || last_page_) fixed += static_cast<int>(rfooters_.size());
    return pglength_ - fixed - reserve_;
  }

  void Collect(const Value& item) override {
    footer_copy_ = pfooters_;
    // The line block is not called once the last page is under way.
    if (!last_page_) CallLineBlock(item);
    if (!ContinueCheck()) return;
    // A break is made when one is asked for before this item, on the last page, or when the item's
    // queued lines do not fit. Only the last of these counts as spread.
    if (page_before_ || last_page_ || PageLeft() < static_cast<int>(pending_.size())) {
      const bool spread = !page_before_ && !last_page_;
      page_before_ = page_after_ = false;
      // With an empty body and no last page, nothing is broken, so an oversize first item starts
      // the page instead of producing a blank one.
      if (!body_.empty() || last_page_) PageBreak(spread);
    }
    if (ContinueCheck()) {
      // The item's lines are counted into line_ and moved onto the page body as one block.
      line_ += static_cast<int>(pending_.size());
      if (body_.empty()) body_ = std::move(pending_);
      else body_.insert(body_.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
      pending_.clear();
    }
    // A PAGEAFTER request closes the page right after this item.
    if (page_after_) {
      page_before_ = page_after_ = false;
      footer_copy_ = pfooters_;
      PageBreak();
    }
  }

 private:
  bool BoxPage() const { return page_ == 1 || IsHead() > 1; }
  bool DivideBlock() const { return divideblock_.IsLogical() && divideblock_.AsLogical(); }

  // With DIVIDEBLOCK the body runs over as many pages as it needs. A break
  // because the next lines do not fit (spread) keeps the lines left after a
  // full page as the body of the page in progress, so a long item flows on
  // and the end lines follow it on its last page.
  void PageBreak(bool spread = false) {
    if (!DivideBlock()) {
      PageBreak0();
      return;
    }
    // The collected body is cut into pages. PageLeft is taken with an empty body each time, since
    // PageBreak0 clears it.
    std::vector<Value> all = std::move(body_);
    body_.clear();
    const bool last = last_page_;
    size_t pos = 0;
    bool output_one = false;
    while (true) {
      const size_t rest = all.size() - pos;
      size_t take;
      bool final_page;
      // On the last page, as many lines as fit are kept so the footers land with them. If they do
      // not fit, that page is printed as not the last, with at least one line.
      if (last) {
        last_page_ = true;
        if (rest <= static_cast<size_t>(std::max(0, PageLeft()))) {
          take = rest;
          final_page = true;
        } else {
          last_page_ = false;
          take = std::min(rest, static_cast<size_t>(std::max(1, PageLeft())));
          final_page = false;
        }
      } else {
        // For a spread break, once at least one page has gone out, a rest that fits stays as the
        // body of the page in progress. For example, 25 lines with 10 left per page give two pages
        // of 10, and 5 lines stay with line_ at 6.
        if (spread && output_one && rest <= static_cast<size_t>(std::max(0, PageLeft()))) {
          body_.assign(all.begin() + static_cast<long>(pos), all.end());
          line_ = 1 + static_cast<int>(body_.size());
          break;
        }
        // No room for a body line still takes one a page: the run goes on.
        take = std::min(rest, static_cast<size_t>(std::max(1, PageLeft())));
        final_page = pos + take >= all.size();
      }
      body_.assign(all.begin() + static_cast<long>(pos), all.begin() + static_cast<long>(pos + take));
      pos += take;
      line_ = 1 + static_cast<int>(take);
      PageBreak0();
      output_one = true;
      if (final_page || !going_on()) break;
    }
    // last_page_ is restored after being toggled for each page.
    last_page_ = last;
  }

  void PageBreak0() {
    // When PaperQuestion answers false, the page is dropped, not printed.
    if (!PaperQuestion()) {
      body_.clear();
      line_ = 1;
      return;
    }
    if (page_ == 1) {
      StartStrips({&pheaders_, &body_, &footer_copy_});
    }
    if (going_on()) {
      std::vector<Value> page;
      if (IsHead() > 0) {
        std::array<std::string, 3> header;
        for (size_t i = 0; i < 3; ++i) header[i] = TextOf(rheader_[i]);
        page = TitleLines(BoxPage(), header);
      }
      page.insert(page.end(), pheaders_.begin(), pheaders_.end());
      std::vector<Value> footer = footer_copy_;
      if (last_page_ && IsHead() > 0) {
        footer.emplace_back("");
        footer.emplace_back(EndLine(true));
      }
      const size_t below = footer.size() + (last_page_ ? rfooters_.size() : 0);
      // room is the page length less the footer lines, and less the report footers on the last
      // page; it is 0 when these fill the page. For example, length 60 with 2 footer lines gives
      // 58, and a page of 40 lines is padded with 18 blank lines.
      const size_t room = pglength_ > 0 && static_cast<size_t>(pglength_) > below ? pglength_ - below : 0;
      page.insert(page.end(), std::make_move_iterator(body_.begin()), std::make_move_iterator(body_.end()));
      // With DIVIDEBLOCK a page too small for its fixed parts still prints
      // its one body line; otherwise the page is cut to its length.
      if (page.size() < room) page.resize(room, Value(""));
      else if (!DivideBlock()) page.resize(room);
      // Report footers go after the padding and before the page footers.
      if (last_page_) page.insert(page.end(), rfooters_.begin(), rfooters_.end());
      page.insert(page.end(), footer.begin(), footer.end());
      EmitPage(page);
      ++page_;
    }
    line_ = 1;
    body_.clear();
  }

  std::vector<Value> pending_;
  std::vector<Value> footer_copy_;
  Value divideblock_ = Value(false);
};

// np + message: the message sent to the builder in the first argument.
Value SendTo(Args& a, std::string_view message) { return xb::SendToSelf(a, "NPRINT", message); }

}  // namespace

Value NPrintNew(const Value& line_block) {
  return NPrint::New(line_block);
}

namespace {

// NPxxx sends the message xxx to the builder given in the first argument.
#define NP_METHOD(name) {"NP" #name, [](Args& a) { return SendTo(a, #name); }}

const xb::FunctionRegistrar kRegistrar(
    {
        {"NPRINTNEW", [](Args& a) { return NPrintNew(a[0]); }},
        NP_METHOD(COUNT), NP_METHOD(RECCOUNT), NP_METHOD(FILE), NP_METHOD(LASTPAGE), NP_METHOD(BEFORELPAGE),
        NP_METHOD(LINE), NP_METHOD(PAGE), NP_METHOD(PGLENGTH), NP_METHOD(PGWIDTH), NP_METHOD(PGWIDMAX),
        NP_METHOD(PRNOBJECT), NP_METHOD(DIVIDER), NP_METHOD(CARGO), NP_METHOD(CONTINUE), NP_METHOD(ISHEAD),
        NP_METHOD(ISEMPTY), NP_METHOD(NAME), NP_METHOD(DIVIDEBLOCK), NP_METHOD(ADDLINE), NP_METHOD(RHEADER),
        NP_METHOD(ADDPHEADER), NP_METHOD(ADDPFOOTER), NP_METHOD(ADDRFOOTER), NP_METHOD(CLRPHEADER),
        NP_METHOD(CLRPFOOTER), NP_METHOD(PAGELEFT), NP_METHOD(PROLOGUE), NP_METHOD(DBEXECUTE), NP_METHOD(AREXECUTE),
        NP_METHOD(EPILOGUE), NP_METHOD(COLLECT), NP_METHOD(PAGEBEFORE), NP_METHOD(PAGEAFTER), NP_METHOD(STAYON),
        NP_METHOD(RESERVE), NP_METHOD(ADDDIVIDER), NP_METHOD(CLRDIVIDER),
        // The chunked list.
        {"AADD2ARRAY",
         [](Args& a) {
           // The first argument must be passed by reference; otherwise the answer is false.
           Value* list = a.Ref(0);
           if (!list) return Value(false);
           return Value(AAdd2Array(list, a[1]));
         }},
        {"LEN2ARRAY", [](Args& a) { return Number(static_cast<double>(Len2Array(a[0]))); }},
        {"GET2ARRAY", [](Args& a) { return a[1].IsNumber() ? Get2Array(a[0], a[1].AsNumber()) : Value(); }},
        {"FINDFIRSTINDEX",
         [](Args& a) {
           // The sub-list an element is appended to.
           size_t n = a[0].Len();
           // An empty list answers 0. When the last sub-list already holds kChunk items, the next
           // one is named. For example, 3 sub-lists with the third one full answer 4.
           if (n == 0) return Number(0);
           return Number(a[0].At(n)->Len() >= kChunk ? static_cast<double>(n + 1) : static_cast<double>(n));
         }},
        {"AEVAL2ARRAY",
         [](Args& a) {
           // The block runs once for each element of each sub-list in order, and elements that are
           // not arrays are skipped.
           Value list = a[0];
           if (const xb::Array* arr = list.AsArray())
             for (size_t i = 0; i < arr->items.size(); ++i)
               if (const xb::Array* sub = arr->items[i].AsArray())
                 for (size_t j = 0; j < sub->items.size(); ++j) xb::EvalBlock(a[1], {sub->items[j]});
           return list;
         }},
        {"ACOPY2ARRAY",
         [](Args& a) {
           // From defaults to 1 and count to the length. Positions run from from to from+count-1,
           // stopping at the length, so with length 5, from 4 and count 3 the copy holds elements
           // 4 and 5. A from below 1 gives an empty copy, and the copy is also stored into
           // argument 1.
           size_t len = Len2Array(a[0]);
           double from = a[2].IsNumber() ? a[2].AsNumber() : 1;
           double count = a[3].IsNumber() ? a[3].AsNumber() : static_cast<double>(len);
           std::vector<Value> out;
           if (from >= 1)
             for (double n = from; n < from + count && n <= static_cast<double>(len); ++n) out.push_back(Get2Array(a[0], n));
           Value result = Value::FromItems(std::move(out));
           a.Store(1, result);
           return result;
         }},
    },
    /*system=*/true);

#undef NP_METHOD

}  // namespace
}  // namespace qor
