// The run, the questions, the title and box, the strips and the output of
// pages shared by both page builders.
#include "reports/page_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/input.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/printdev.h"
#include "printing/control_codes.h"
#include "printing/output_switch.h"
#include "printing/printer_config.h"
#include "printing/printer_drivers.h"
#include "printing/spreadsheet.h"
#include "reports/report_util.h"
#include "tables/temp_name.h"
#include "ui/dialog.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "util/errorsys.h"
#include "util/text_trim.h"
#include "xbase/clock.h"
#include "xbase/expr.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/gc.h"
#include "xbase/numfmt.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Value;
namespace con = xb::con;

// The widest strip: the rest of a line.
constexpr size_t kWholeLine = 66000;
// Strip files are copied to the output in blocks of this size.
constexpr int64_t kStripBlock = 2048;

// Provides the run, the output and the strip handling that both page builders share. Prologue
// resets the counters and opens the output file. DbExecute or ArExecute then pass each record or
// element to the derived Collect, and Epilogue makes two closing Collect(NIL) passes before
// FinishRun. Derived builders hand finished pages to EmitPage. It writes each page to the output
// file or the printer device, and when dividers are set it also writes the columns past the first
// divider to strip files, which OutputStrips prints after all pages. ESC, write failures,
// unopenable files and the paper question set cont_ to false, and the loops run only while
// going_on() holds.
std::string Today() { return xb::DateToText(xb::Now().day); }

// The result is empty when TIME does not return text.
std::string NowTime() {
  Value t = xb::CallFunction("TIME", {});
  return t.IsText() ? t.AsText() : std::string();
}

// A non-number, NaN or infinity gives the fallback. Other numbers are truncated toward zero.
int IntOf(const Value& v, int fallback) {
  if (!v.IsNumber() || !std::isfinite(v.AsNumber())) return fallback;
  return static_cast<int>(v.AsNumber());
}

void Status(const std::string& text) { Cmt(Value(text)); }

bool Direct() { return PrnFieldBool(kPrnDirect); }

}  // namespace

// --- The chunked list ----------------------------------------------------------

bool AAdd2Array(Value* list, const Value& v) {
  // A non-array list is replaced by an empty array, and the values are kept in sub-arrays of at
  // most kChunk items.
  if (!list->IsArray()) *list = Value::NewArray();
  xb::Array* a = list->AsArray();
  if (a->items.empty() || !a->items.back().IsArray()) a->items.push_back(Value::NewArray());
  // A full last chunk starts a new one, so value number k*kChunk+1 opens chunk k+1.
  if (a->items.back().AsArray()->items.size() >= kChunk) a->items.push_back(Value::NewArray());
  a->items.back().AsArray()->items.push_back(v);
  return true;
}

size_t Len2Array(const Value& list) {
  const xb::Array* a = list.AsArray();
  if (!a || a->items.empty()) return 0;
  // Every chunk but the last is assumed to be full. For example, three chunks with 5 values in the
  // last give 2*kChunk+5.
  return (a->items.size() - 1) * kChunk + a->items.back().Len();
}

Value Get2Array(const Value& list, double n) {
  const xb::Array* a = list.AsArray();
  // A fraction is truncated. Positions below 1, past kChunk*kChunk or past the stored chunks give
  // NIL.
  if (!a || !(n >= 1) || n > static_cast<double>(kChunk) * kChunk) return Value();
  size_t i = static_cast<size_t>(n) - 1;
  size_t sub = i / kChunk;
  if (sub >= a->items.size()) return Value();
  const Value* v = a->items[sub].At(i % kChunk + 1);
  return v ? *v : Value();
}

// --- The builder ------------------------------------------------------------------

PageBuilder::PageBuilder() {}

// Strip files still open when the builder goes away are closed.
PageBuilder::~PageBuilder() {
  for (auto& s : strips_)
    if (s && s->is_open()) s->Close();
}

bool PageBuilder::GcTrace(xb::GcVisitor& v) const {
  for (const Value* p : {&file_, &cargo_, &cont_, &ishead_, &name_, &line_block_, &isempty_, &prnobject_}) v(*p);
  for (const auto* list : {&body_, &pheaders_, &pfooters_, &rfooters_}) v(*list);
  for (const Value& h : rheader_) v(h);
  return true;
}

void PageBuilder::GcRelease(xb::GcBag& bag) {
  for (Value* p : {&file_, &cargo_, &cont_, &ishead_, &name_, &line_block_, &isempty_, &prnobject_}) bag.Take(*p);
  for (auto* list : {&body_, &pheaders_, &pfooters_, &rfooters_}) bag.TakeAll(*list);
  for (Value& h : rheader_) bag.Take(h);
}

// The block sends COUNT and then ADDLINE to the object in its first argument, with "Linia " plus
// the count right-aligned in ten places. A missing object gives NIL.
Value PageBuilder::CountingLineBlock(Value (*line)(const std::string& text)) {
  return Value(xb::MakeNativeBlock([line](xb::Args& a) {
    xb::Object* o = a[0].AsObject();
    if (!o) return Value();
    Value count = o->Send("COUNT", a);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%10d", count.IsNumber() ? static_cast<int>(count.AsNumber()) : 0);
    xb::ArgList args{line(std::string("Linia ") + buf)};
    xb::Args view = args.View();
    return o->Send("ADDLINE", view);
  }));
}

// self_ is a weak reference, so the result is NIL once the builder is gone.
Value PageBuilder::Self() {
  auto self = self_.lock();
  return self ? Value(xb::ObjectRef(self)) : Value();
}

// An assignment or any argument sets the field, even to NIL. Otherwise the field is only read.
Value PageBuilder::Property(Value* field, xb::Args& args, bool assign) {
  if (assign || args.Count() > 0) *field = args[0];
  return *field;
}

int PageBuilder::IsHead() const { return IntOf(ishead_, 0); }
int PageBuilder::IsEmpty() const { return IntOf(isempty_, 0); }
std::string PageBuilder::Name() const { return name_.IsText() ? name_.AsText() : std::string(); }

tables::BinaryFile* PageBuilder::File() const {
  xb::Object* o = file_.AsObject();
  return o ? dynamic_cast<tables::BinaryFile*>(o) : nullptr;
}

// The page length is 66 when the setup gives none. The new-page and new-line codes are what
// PageImage places around each page and line.
void PageBuilder::ReadPrinterSetup(bool with_feed) {
  if (with_feed) auto_feed_ = PrnFieldBool(kPrnAutoFeed);
  pglength_ = PrnFieldInt(kPrnPageLength, 66);
  np_code_ = PrnParGet(kCodeNewPage);
  nl_code_ = PrnParGet(kCodeNewLine);
  pgwidmax_ = PrnWidMax();
}

void PageBuilder::CallLineBlock(const Value& item) {
  if (line_block_.IsBlock()) xb::EvalBlock(line_block_, {Self(), item});
}

// An output file error stops the run. ESC stops it only when the second button of the question is
// chosen.
bool PageBuilder::ContinueCheck() {
  if (tables::BinaryFile* f = File(); f && f->error() != 0) return false;
  if (!going_on()) return false;
  if (con::Inkey() == con::K_ESC &&
      MyAlertButtons(Name() + rep::C(". Wciśnięto klawisz ESC.;Przerwać wydruk ?"), {"Nie", "Tak"}) == 2)
    cont_ = Value(false);
  return going_on();
}

// The first button returns, so WriteOutput tries again. The second erases the current file and,
// when file output is set, opens a new file; otherwise the run stops. The third calls LeaveModule.
// The result is always true.
bool PageBuilder::ObjError() {
  con::Tone(300, 3);
  int choice = MyAlertButtons(rep::C("BŁĄD WYDRUKU !;; sprawdź drukarkę (papier, włączenie)"),
                              {rep::C("Powtórzyć"), rep::C("Do zbioru"), rep::C("Wyjście z modułu")});
  if (choice == 2) {
    if (tables::BinaryFile* f = File()) f->Erase();
    if (PrnSetOutFile()) {
      con::SetPrinterFile("");  // the builder writes the file itself
      file_ = tables::FileNew();
      cont_ = Value(OpenOutputFile(true));
    } else {
      cont_ = Value(false);
    }
  } else if (choice == 3) {
    LeaveModule();
  }
  return true;
}

bool PageBuilder::OpenOutputFile(bool say) {
  // The name comes from CHKGENFNAME, applied to the output setting, and the file is opened with
  // Append.
  std::string name = TextOf(xb::CallFunction("CHKGENFNAME", {Value(PrnFieldText(kPrnOutput))}));
  tables::BinaryFile* f = File();
  bool ok = f && f->Append(Trim(name));
  if (!ok && say) MyAlert(rep::C("Brak dostępu do zbioru: ") + Trim(name));
  return ok;
}

// Every counter and flag of a run starts over, and a new file object and the default printer
// object are taken.
void PageBuilder::Prologue() {
  count_ = 0;
  reccount_ = 0;
  file_ = tables::FileNew();
  last_page_ = false;
  before_last_page_ = false;
  line_ = 1;
  stay_on_ = false;
  reserve_ = 0;
  cont_ = Value(true);
  strips_.clear();
  strips_failed_ = false;
  doc_started_ = false;
  first_of_run_ = true;
  body_.clear();
  prnobject_ = xb::CallFunction("GETDEFPRINTER", {});
  ReadPrinterSetup();
  con::SetDevicePrinter(false);
  // The print file is the builder's own from here (the XML sheet, written
  // through the printer device, stays open).
  if (!IsExcel()) con::SetPrinterFile("");
  // Direct output goes to the printer object or the spreadsheet: no file
  // named after the printer is made for it.
  if (!Direct()) cont_ = Value(OpenOutputFile(true));
  Status("Trwa wydruk - klawisz Esc przerywa drukowanie");
}

void PageBuilder::ShowProgress() {
  Status("Trwa wydruk - klawisz Esc przerywa drukowanie,  strona: " + std::to_string(page_) + " (" +
         std::to_string(count_) + ")");
}

// The current record is restored after the run. With a text key and a controlling order, the loop
// starts at a soft seek and ends at the first key that does not start with the text. For example,
// "AB" covers the keys beginning with "AB". Otherwise it runs from the top over the whole table.
void PageBuilder::DbExecute(const Value& key, const Value& for_block) {
  xb::WorkArea* area = xb::WorkAreas::Get().CurrentArea();
  uint32_t recno = area ? area->RecNo() : 0;
  Prologue();
  if (going_on() && area) {
    Value for_each = for_block.IsBlock() ? for_block : Value();
    std::string wanted;
    Value key_block;
    if (key.IsText() && area->Controlling()) {
      if (xb::BlockRef b = xb::CompileBlock(area->Controlling()->KeyText())) {
        wanted = key.AsText();
        key_block = Value(b);
        area->Seek(key, /*soft=*/true);
      }
    }
    if (!key_block.IsBlock()) area->GoTop();
    while (going_on() && !area->Eof()) {
      if (key_block.IsBlock()) {
        Value k = xb::EvalBlock(key_block);
        if (!k.IsText() || k.AsText().compare(0, wanted.size(), wanted) != 0) break;
      }
      ShowProgress();
      if (!for_each.IsBlock() || xb::EvalBlock(for_each).AsLogical()) {
        ++count_;
        Collect(Value(static_cast<double>(area->RecNo()), 0, 0));
      }
      // STAYON gives the same record again, without counting it twice.
      if (stay_on_) {
        stay_on_ = false;
        --count_;
      } else {
        area->Skip(1);
      }
    }
    area->GoTo(recno);
  }
  // With no records, ISEMPTY 0 closes the file without a last page. Any other value prints it, and
  // a value above 127 also warns.
  if (count_ == 0) {
    if (IsEmpty() == 0) {
      if (tables::BinaryFile* f = File()) f->Close();
      Status("");
    } else {
      Epilogue();
    }
    if (IsEmpty() > 127) MyAlert("Brak danych do wydruku.");
  } else {
    Epilogue();
  }
}

// The start is at least 1, and the count defaults to the length and is cut to the elements left.
// For example, with 10 elements, start 4 and count 20, elements 4 to 10 are used. A missing
// element is passed as NIL. Epilogue runs even when nothing was collected.
void PageBuilder::ArExecute(const Value& items, const Value& start, const Value& count) {
  Prologue();
  if (going_on() && items.IsArray()) {
    long len = static_cast<long>(items.Len());
    long first = std::max(1, IntOf(start, 1));
    long n = start.IsNumber() || count.IsNumber() ? IntOf(count, static_cast<int>(len)) : len;
    n = std::min(len - first + 1, n);
    long last = first + n - 1;
    for (long i = first; i <= last && going_on();) {
      ShowProgress();
      ++count_;
      const Value* item = items.At(static_cast<size_t>(i));
      Collect(item ? *item : Value());
      if (stay_on_) {
        stay_on_ = false;
        --count_;
      } else {
        ++i;
      }
    }
  }
  Epilogue();
}

// The first NIL pass, with before_last_page_ set, breaks the page if the end lines no longer fit.
// The second, with last_page_, prints the last page. FinishRun runs even when the run was stopped.
void PageBuilder::Epilogue() {
  if (ContinueCheck()) {
    reccount_ = count_;
    count_ = 0;
    before_last_page_ = true;
    Collect(Value());
    if (ContinueCheck()) {
      last_page_ = true;
      Collect(Value());
    }
  }
  FinishRun();
}

// With auto feed the question is skipped. Choosing the second button stops the run.
bool PageBuilder::PaperQuestion() {
  if (auto_feed_) return true;
  bool go = MyAlertButtons(Name() + rep::C("Proszę założyć papier na drukarkę."), {"Kontynuacja", "Przerwanie"}) == 1;
  cont_ = Value(go);
  return go;
}

// pgwidth_ grows to the longest text line, and its width code is added to prefix_.
void PageBuilder::FixWidth(std::initializer_list<const std::vector<Value>*> groups) {
  for (const auto* g : groups)
    for (const Value& line : *g)
      if (line.IsText()) pgwidth_ = std::max(pgwidth_, static_cast<int>(line.AsText().size()));
  prefix_ += PrnWidth(pgwidth_);
}

void PageBuilder::ChooseStrips() {
  // A sheet has no paper width: spreadsheet output is never cut.
  bool cut = pgwidth_ > pgwidmax_ && !(Direct() && IsExcel()) &&
             (!dividers_.empty() ||
              MyAlertButtons(rep::C("Długość linii wydruku jest większa od szerokości papieru!;Podzielić wydruk?"),
                             {"Tak", "Nie"}) == 1);
  if (!cut) {
    dividers_.clear();
    return;
  }
  std::vector<int> chosen;
  if (!dividers_.empty()) {
    std::vector<int> given = dividers_;
    given.push_back(1000000);
    int limit = pgwidmax_;
    // Each chosen divider is the last given one still within limit, which then moves to that
    // divider plus the paper width. For example, with a width of 80 and dividers {50,75,120,150}
    // on a 200-column page, {75,150} are chosen.
    for (size_t i = 0; i + 1 < given.size(); ++i) {
      int s = given[i];
      if (s > pgwidth_) break;
      if (s <= limit && limit < given[i + 1]) {
        chosen.push_back(s);
        limit = s + pgwidmax_;
      }
    }
  }
  // Without usable dividers the page is cut every paper width. For example, 200 columns on width
  // 80 give {81,161}.
  if (chosen.empty() && pgwidmax_ > 0)
    for (int k = 1; pgwidth_ - k * pgwidmax_ > 0; ++k) chosen.push_back(1 + k * pgwidmax_);
  dividers_ = chosen;
}

void PageBuilder::StartStrips(std::initializer_list<const std::vector<Value>*> groups) {
  FixWidth(groups);
  ChooseStrips();
  if (!dividers_.empty()) OpenStrips();
}

// Strip k is written to the claimed base name with extension .001, .002 and so on. The claim makes
// the first file, and the others are created exclusively. Any failure erases the strips made so
// far and stops the run.
bool PageBuilder::OpenStrips() {
  auto fail = [&](const std::string& name) {
    EraseStrips();
    MyAlert(rep::C("Brak dostępu do zbioru: ") + name);
    cont_ = Value(false);
    return false;
  };
  tables::ClaimedName first = tables::ClaimTempName("", "", ".001");
  if (!first.ok()) {
    return fail("$" + std::to_string(static_cast<long>(xb::Now().seconds)) + ".001");
  }
  std::string base = tables::TempBaseOf(first, ".001");
  for (size_t k = 0; k < dividers_.size(); ++k) {
    char ext[24];  // "." and up to 20 digits
    std::snprintf(ext, sizeof ext, ".%03zu", k + 1);
    std::string name = base + ext;
    if (k > 0 && !tables::CreateExclusive(name)) return fail(name);
    auto file = std::make_shared<tables::BinaryFile>();
    bool opened = file->Open(name, xb::FO_READWRITE);
    strips_.push_back(file);
    if (!opened) return fail(name);
  }
  return true;
}

void PageBuilder::EraseStrips() {
  for (auto& s : strips_) s->Erase();
  strips_.clear();
}

// The first line has the date on the left and the page on the right, with the TCFGNSSS text
// centred between. The rule under it carries "<page><page>" centred on each divider column. Each
// box line is 1+(width-38)+1+35+1 = width characters, with the company text taken from SETDRVRPAR
// 7, 8 and 9.
std::vector<Value> PageBuilder::TitleLines(bool with_box, const std::array<std::string, 3>& header) const {
  std::vector<Value> out;
  const size_t width = static_cast<size_t>(std::max(0, pgwidth_));
  std::string left = "DATA " + Today() + " ";
  std::string right = " Str. " + std::to_string(page_);
  size_t middle = width > left.size() + right.size() ? width - left.size() - right.size() : 0;
  out.emplace_back(left + rep::CentreIn(Trim(TextOf(xb::CallIfThere("TCFGNSSS"))), middle) + right);
  std::string rule(width, '-');
  std::string marker = "<" + std::to_string(page_) + "><" + std::to_string(page_) + ">";
  for (int s : dividers_) {
    long from = static_cast<long>(s) - 1 - static_cast<long>(marker.size() / 2);
    for (size_t j = 0; j < marker.size(); ++j) {
      long at = from + static_cast<long>(j);
      if (at >= 0 && at < static_cast<long>(rule.size())) rule[static_cast<size_t>(at)] = marker[j];
    }
  }
  out.emplace_back(rule);
  if (with_box) {
    size_t inner = width > 38 ? width - 38 : 0;
    for (int i = 0; i < 3; ++i) {
      std::string company = Trim(TextOf(xb::CallIfThere("SETDRVRPAR", {Value(7 + i)})));
      out.emplace_back("|" + rep::CentreIn(header[static_cast<size_t>(i)], inner) + "|" + rep::CentreIn(company, 35) +
                       "|");
    }
    out.emplace_back(std::string(width, '-'));
  }
  return out;
}

std::string PageBuilder::EndLine(bool with_time) const {
  std::string line = "KONIEC WYDRUKU, DATA " + Today();
  if (with_time) line += " GODZ:" + NowTime();
  return line;
}

// from is 1-based. A line shorter than from adds only the new-line code, so every strip keeps the
// same number of rows.
std::string PageBuilder::PageImage(const std::vector<Value>& lines, size_t from, size_t len, bool new_page) const {
  std::string image;
  if (new_page) image += np_code_;
  image += prefix_;
  for (const Value& line : lines) {
    if (line.IsText() && from >= 1 && from <= line.AsText().size()) image += line.AsText().substr(from - 1, len);
    image += nl_code_;
  }
  return image;
}

// The print document is started on the first output that has a printer object. Spreadsheet rows
// take only array lines, and closed_sheet_rows_ chooses between the two sheet calls.
void PageBuilder::ToPrinter(const std::vector<Value>& lines, bool sheet_rows, const std::string& image) {
  if (!doc_started_ && prnobject_.IsObject()) {
    doc_started_ = true;
    StartPrintDoc(Name());
    WinSetPrc(1, 0);
  }
  con::SetDevicePrinter(true);
  // Spreadsheet output: array lines become sheet rows, text lines are left out.
  if (sheet_rows && IsPrnExcel()) {
    for (const Value& line : lines) {
      if (!line.IsArray()) continue;
      if (closed_sheet_rows_) ExcelDevOutRow(line);
      else ExcelDevOut(line);
    }
  } else {
    WinDevOut(Value(image));
  }
  con::SetDevicePrinter(false);
}

// The loop keeps trying until the bytes are written or no open file is left. Choosing retry in
// ObjError writes only the part still missing.
void PageBuilder::WriteOutput(const std::string& bytes) {
  std::string_view rest = bytes;
  while (true) {
    tables::BinaryFile* f = File();
    if (!f || !f->is_open()) {
      cont_ = Value(false);
      return;
    }
    if (f->Write(rest)) return;
    // What was written stays in the file; a new file takes the whole page.
    rest.remove_prefix(static_cast<size_t>(std::min<int64_t>(f->count(), static_cast<int64_t>(rest.size()))));
    ObjError();
    if (File() != f) rest = bytes;
  }
}

// After the first failure the run stops and all later strip writes are ignored.
void PageBuilder::WriteStrip(size_t k, const std::string& bytes) {
  if (strips_failed_ || k >= strips_.size()) return;
  tables::BinaryFile& s = *strips_[k];
  if (s.Write(bytes)) return;
  strips_failed_ = true;
  cont_ = Value(false);
  MyAlert(rep::C("Błąd zapisu do: ") + s.filename());
}

void PageBuilder::EmitPage(const std::vector<Value>& lines) {
  // The first page of a run gets no new-page code.
  const bool new_page = !first_of_run_;
  first_of_run_ = false;
  const bool direct = Direct();
  if (dividers_.empty()) {
    if (direct) ToPrinter(lines, true, PageImage(lines, 1, kWholeLine, new_page));
    else WriteOutput(PageImage(lines, 1, kWholeLine, new_page));
    return;
  }
  // With dividers {81,161}, columns 1 to 80 go to the output, 81 to 160 to strip 1 and 161 to the
  // end to strip 2. Direct output then sends text, not sheet rows.
  std::string first = PageImage(lines, 1, static_cast<size_t>(std::max(0, dividers_[0] - 1)), new_page);
  if (direct) ToPrinter(lines, false, first);
  else WriteOutput(first);
  for (size_t k = 0; k < dividers_.size(); ++k) {
    size_t from = static_cast<size_t>(dividers_[k]);
    size_t len = k + 1 < dividers_.size() ? static_cast<size_t>(dividers_[k + 1] - dividers_[k]) : kWholeLine;
    WriteStrip(k, PageImage(lines, from, len, new_page));
  }
}

void PageBuilder::OutputStrips() {
  if (strips_.empty()) return;
  for (auto& s : strips_) s->Close();
  if (strips_failed_) {
    EraseStrips();
    return;
  }
  // Every strip file is read back before any is output: one that cannot be
  // read stays on disk for the user and no later strip is printed.
  for (auto& s : strips_) {
    if (!s->Open(s->filename(), xb::FO_READ)) {
      std::string name = s->filename();
      for (auto& other : strips_)
        if (other->filename() != name) other->Erase();
        else other->Close();
      strips_.clear();
      MyAlert(rep::C("Brak dostępu do zbioru: ") + name);
      return;
    }
  }
  const bool direct = Direct();
  long reads = 0;
  // Each strip is copied in blocks of kStripBlock, and the first block gets the new-page code, so
  // each strip starts on a new page.
  for (auto& s : strips_) {
    bool first_block = true;
    while (true) {
      s->Read(kStripBlock);
      ++reads;
      Status(rep::C("Trwa wydruk - przetwarzanie zbiorów roboczych. (") + std::to_string(reads) + ")");
      // When a read fails, that file is closed and kept, the other strips are erased, and nothing
      // more is printed.
      if (s->error() != 0) {
        std::string name = s->filename();
        for (auto& other : strips_)
          if (other->filename() != name) other->Erase();
          else other->Close();
        strips_.clear();
        MyAlert(rep::C("Brak dostępu do zbioru: ") + name);
        return;
      }
      if (s->buffer().empty()) break;
      std::string block = first_block ? np_code_ + s->buffer() : s->buffer();
      first_block = false;
      if (direct) ToPrinter({}, false, block);
      else WriteOutput(block);
    }
  }
  EraseStrips();
}

void PageBuilder::FinishRun() {
  OutputStrips();
  if (tables::BinaryFile* f = File()) f->Close();
  Status("");
  if (doc_started_) {
    doc_started_ = false;
    EndPrintDoc();
  }
}

bool PageBuilder::SendShared(std::string_view message, xb::Args& a, Value* out) {
  // An assignment is accepted only for the five writable properties. Any other assigned name
  // returns false, so the caller can report it.
  const bool assign = !message.empty() && message.front() == '_';
  std::string_view m = assign ? message.substr(1) : message;
  auto number = [](double n) { return Value(n, 0, 0); };
  if (m == "COUNT") *out = number(count_);
  else if (m == "RECCOUNT") *out = number(reccount_);
  else if (m == "FILE") *out = file_;
  else if (m == "LASTPAGE") *out = Value(last_page_);
  else if (m == "LINE") *out = number(line_);
  else if (m == "PGLENGTH") *out = number(pglength_);
  else if (m == "PGWIDTH") *out = number(pgwidth_);
  else if (m == "PGWIDMAX") *out = number(pgwidmax_);
  else if (m == "PRNOBJECT") *out = prnobject_;
  else if (m == "DIVIDER") {
    std::vector<Value> d;
    for (int s : dividers_) d.push_back(number(s));
    *out = Value::FromItems(std::move(d));
  } else if (m == "CARGO") *out = Property(&cargo_, a, assign);
  else if (m == "CONTINUE") *out = Property(&cont_, a, assign);
  else if (m == "ISHEAD") *out = Property(&ishead_, a, assign);
  else if (m == "ISEMPTY") *out = Property(&isempty_, a, assign);
  else if (m == "NAME") *out = Property(&name_, a, assign);
  else if (assign) return false;
  else if (m == "PAGELEFT") *out = number(PageLeft());
  else {
    // Each method answered here returns the builder.
    if (m == "PROLOGUE") Prologue();
    else if (m == "DBEXECUTE") DbExecute(a[0], a[1]);
    else if (m == "AREXECUTE") ArExecute(a[0], a[1], a[2]);
    else if (m == "EPILOGUE") Epilogue();
    else if (m == "COLLECT") Collect(a[0]);
    else if (m == "PAGEBEFORE") page_before_ = true;
    else if (m == "PAGEAFTER") page_after_ = true;
    else if (m == "STAYON") stay_on_ = true;
    else if (m == "RESERVE") {
      // The reserve must be between 0 and one less than the page length. Other values are ignored.
      if (a[0].IsNumber() && a[0].AsNumber() >= 0 && a[0].AsNumber() <= pglength_ - 1)
        reserve_ = static_cast<int>(a[0].AsNumber());
    } else if (m == "ADDDIVIDER") {
      // A divider is kept only when it is positive and greater than the last one, so the list
      // stays rising.
      if (a[0].IsNumber() && a[0].AsNumber() > 0 && (dividers_.empty() || a[0].AsNumber() > dividers_.back()))
        dividers_.push_back(static_cast<int>(a[0].AsNumber()));
    } else if (m == "CLRDIVIDER") dividers_.clear();
    else if (m == "RHEADER") {
      // Numbers outside 1 to 3, and a missing number, set the first header.
      int n = a[1].IsNumber() ? static_cast<int>(a[1].AsNumber()) : 1;
      if (n < 1 || n > 3) n = 1;
      rheader_[static_cast<size_t>(n - 1)] = a[0];
    } else if (m == "ADDPHEADER") pheaders_.push_back(a[0]);
    else if (m == "ADDPFOOTER") pfooters_.push_back(a[0]);
    else if (m == "ADDRFOOTER") rfooters_.push_back(a[0]);
    else if (m == "CLRPHEADER") pheaders_.clear();
    else if (m == "CLRPFOOTER") pfooters_.clear();
    else return false;
    *out = Self();
  }
  return true;
}

bool PageBuilder::SharedSlot(size_t index1, Value* out) const {
  auto number = [](double n) { return Value(n, 0, 0); };
  auto list = [](const std::vector<Value>& v) { return Value::FromItems(v); };
  // Position 17 and everything above 28 are left to the derived builder. Position 26 is always an
  // empty array.
  switch (index1) {
    case 1: *out = number(count_); return true;
    case 2: *out = file_; return true;
    case 3: *out = Value(last_page_); return true;
    case 4: *out = number(line_); return true;
    case 5: *out = number(page_); return true;
    case 6: *out = number(pglength_); return true;
    case 7: *out = number(pgwidth_); return true;
    case 8: *out = cargo_; return true;
    case 9: *out = cont_; return true;
    case 10: *out = ishead_; return true;
    case 11: *out = name_; return true;
    case 12: *out = list(pfooters_); return true;
    case 13: *out = list(pheaders_); return true;
    case 14: *out = Value::FromItems({rheader_[0], rheader_[1], rheader_[2]}); return true;
    case 15: *out = line_block_; return true;
    case 16: *out = number(reserve_); return true;
    case 18: *out = list(body_); return true;
    case 19: *out = Value(prefix_); return true;
    case 20: *out = Value(np_code_); return true;
    case 21: *out = Value(nl_code_); return true;
    case 22: *out = Value(auto_feed_); return true;
    case 23: *out = Value(stay_on_); return true;
    case 24: {
      std::vector<Value> d;
      for (int s : dividers_) d.push_back(number(s));
      *out = Value::FromItems(std::move(d));
      return true;
    }
    case 25: *out = number(pgwidmax_); return true;
    case 26: *out = Value::NewArray(); return true;
    case 27: *out = Value(page_before_); return true;
    case 28: *out = Value(page_after_); return true;
    default: return false;
  }
}

}  // namespace qor
