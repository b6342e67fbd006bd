// The text viewer (VIEWFILE, VIEWTXT) and its line functions over an open file.
#include "reports/text_viewer.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "console/browse.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/screen.h"
#include "reports/report_util.h"
#include "ui/bget.h"
#include "ui/ctl_button.h"
#include "ui/dialog.h"
#include "ui/screen_helpers.h"
#include "util/errorsys.h"
#include "xbase/cp852.h"
#include "xbase/fileio.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
namespace con = xb::con;

constexpr size_t kWindow = 64 * 1024;     // bytes of the file read at a time
constexpr size_t kScanBlock = 4096;        // bytes looked at a time when looking back for a line start
constexpr int64_t kSlack = 4096;           // bytes a window keeps on the other side of where it is read
constexpr int kSearchWidth = 20;           // the search text's field
constexpr int kPan = 10;                   // columns moved by Left and Right
constexpr long kProgressEvery = 64;        // lines between two progress texts of a search

// An unknown handle (negative descriptor) or a negative position yields zero bytes and false;
// otherwise the answer and *got come from PreadAll.
bool ReadBytes(int handle, int64_t pos, char* buf, size_t n, size_t* got) {
  int fd = xb::FileDescriptor(handle);
  if (fd < 0 || pos < 0) {
    *got = 0;
    return false;
  }
  return xb::PreadAll(fd, buf, n, static_cast<off_t>(pos), got);
}

}  // namespace

// --- LineFile ---------------------------------------------------------------

int64_t LineFile::Size() const {
  // The end is found by seeking to it and the handle is then put back where it stood; a failed
  // seek (negative) counts as size 0.
  int64_t here = xb::FSeek(handle_, 0, xb::FS_RELATIVE);
  int64_t end = xb::FSeek(handle_, 0, xb::FS_END);
  xb::FSeek(handle_, here, xb::FS_SET);
  return std::max<int64_t>(end, 0);
}

// A window read going backward reaches a little past what was asked, and one
// read going forward starts a little before it, so that stepping back and
// reading the line found (or the reverse) stays inside one window.
std::string_view LineFile::Bytes(int64_t pos, size_t n, bool backward) const {
  const int64_t end = window_start_ + static_cast<int64_t>(window_len_);
  const int64_t want_end = pos + static_cast<int64_t>(n);
  // A request is served from the window when it starts inside it and either ends inside it or the
  // window already reaches the end of file, where a short answer is all the file holds.
  bool covered = pos >= window_start_ && (want_end <= end || (window_at_end_ && pos <= end));
  if (!covered) {
    // The window is at least kWindow bytes and grows to n plus the slack when that is larger, so
    // one request always fits in a single read.
    size_t size = std::max(kWindow, n + static_cast<size_t>(kSlack));
    // Example, n 4097 at 100000: backward gives want_end 104097 and start 104097 + 4096 - 65536 =
    // 42657, so the window ends 4096 past the request; forward starts at 95904.
    window_start_ = backward ? std::max<int64_t>(0, want_end + kSlack - static_cast<int64_t>(size))
                             : std::max<int64_t>(0, pos - kSlack);
    if (window_.size() < size) window_.resize(size);
    size_t got = 0;
    ReadBytes(handle_, window_start_, window_.data(), size, &got);
    window_len_ = got;
    // A short read marks the window as reaching the end of file, which lets the check above accept
    // requests running past it without reading again.
    window_at_end_ = got < size;
  }
  size_t from = static_cast<size_t>(pos - window_start_);
  // pos may lie at or beyond the bytes read (end of file); the answer is then empty.
  if (from >= window_len_) return {};
  return std::string_view(window_.data() + from, std::min(n, window_len_ - from));
}

// A chunk and two bytes more are read, so that a CR LF right after a full
// chunk still ends its line (the line is not followed by an empty one).
LineFile::Piece LineFile::ReadAt(int64_t pos) const {
  Piece p;
  std::string_view buf = Bytes(pos, chunk_ + 2, false);
  size_t got = buf.size();
  p.got = got;
  size_t cr = buf.find("\r\n");
  // cr <= chunk_ accepts a CR LF that starts right after a full chunk; one further on belongs to a
  // later chunk, so this piece is cut at chunk bytes. With chunk 1024, a CR at 1025 leaves a
  // 1024-byte piece, and the next piece, at 1024, holds one byte and the CR LF.
  if (cr != std::string_view::npos && cr <= chunk_) {
    p.len = cr;
    p.crlf = true;
    p.text = std::string(buf.substr(0, cr));
  } else {
    p.len = std::min(got, chunk_);
    p.text = std::string(buf.substr(0, p.len));
    // The padding changes only the text: len stays the bytes moved over, so the next position is
    // unaffected, and an empty read stays empty.
    if (got > 0) p.text.resize(chunk_, ' ');
  }
  return p;
}

// line_start_ is left alone; each caller decides whether the piece begins a new whole line.
void LineFile::Take(int64_t pos, Piece p) {
  pos_ = pos;
  len_ = p.len;
  crlf_ = p.crlf;
  line_ = std::move(p.text);
}

void LineFile::Settle() const { xb::FSeek(handle_, pos_, xb::FS_SET); }

void LineFile::Restore(const Mark& m) {
  pos_ = m.pos;
  line_start_ = m.line_start;
  len_ = m.len;
  crlf_ = m.crlf;
  line_ = m.line;
}

bool LineFile::CrLfBefore(int64_t pos) const {
  if (pos < 2) return false;
  // Read as a backward request, so the window is placed to end here and the line scan that follows
  // can be served from it.
  return Bytes(pos - 2, 2, true) == "\r\n";
}

int64_t LineFile::LineStartBefore(int64_t end) const {
  // Blocks are looked at backwards, each one byte longer than the step, so
  // that a CR LF across two blocks is seen.
  int64_t hi = end;
  while (hi > 0) {
    int64_t lo = std::max<int64_t>(0, hi - static_cast<int64_t>(kScanBlock));
    // The extra byte at hi is capped at end, so no byte after the line's text is looked at. With
    // end 10000: the first block is 5904 to 9999, the next 1808 to 5904, so a CR at 5903 with LF
    // at 5904 is found and 5905 is answered.
    size_t n = static_cast<size_t>(std::min<int64_t>(end, hi + 1) - lo);
    std::string_view buf = Bytes(lo, n, true);
    // Going down from the block's end finds the CR LF nearest to end; the answer is the byte right
    // after its LF.
    for (size_t i = buf.size(); i >= 2; --i) {
      if (buf[i - 2] == '\r' && buf[i - 1] == '\n' && lo + static_cast<int64_t>(i) <= end)
        return lo + static_cast<int64_t>(i);
    }
    if (buf.size() < n) return lo;  // the file ended early (it shrank)
    hi = lo;
  }
  // With no CR LF before end, the line starts at the file's beginning.
  return 0;
}

bool LineFile::First() {
  window_len_ = 0;  // read the file afresh: it may have grown
  window_at_end_ = false;
  Piece p = ReadAt(0);
  line_start_ = 0;
  // got, not the padded text, tells whether the file has any byte; a zero-byte file leaves Line
  // empty and answers false.
  bool any = p.got > 0;
  Take(0, std::move(p));
  return any;
}

bool LineFile::Last() {
  window_len_ = 0;
  window_at_end_ = false;
  int64_t size = Size();
  // The state is set as if standing on an empty line at the end of file, so Prev takes its
  // whole-line branch and finds the last line.
  pos_ = size;
  line_start_ = size;
  len_ = 0;
  crlf_ = false;
  line_.clear();
  // An empty file gets the same empty first line as First and answers false.
  if (size == 0) {
    Take(0, ReadAt(0));
    return false;
  }
  return Prev();
}

bool LineFile::Next() {
  // A 30-byte line at 100 ended by CR LF gives 132; a first 1024-byte chunk at 0 without one gives
  // 1024.
  int64_t next = pos_ + static_cast<int64_t>(len_) + (crlf_ ? 2 : 0);
  Piece p = ReadAt(next);
  // At the end of file nothing changes, so the current line stays the last one.
  if (p.got == 0) return false;
  // Only after a CR LF does a whole new line begin; otherwise the piece is a further chunk of the
  // same line.
  if (crlf_) line_start_ = next;
  Take(next, std::move(p));
  return true;
}

bool LineFile::Prev() {
  if (pos_ <= 0) return false;
  int64_t start;
  if (pos_ > line_start_) {
    // A later chunk of a long line: the chunk before it.
    start = std::max(line_start_, pos_ - static_cast<int64_t>(chunk_));
  } else {
    // A file ending in CR LF thus has no empty line after it; without a CR LF before pos_ (Last on
    // a file whose final line has none) the line ends at pos_ itself.
    int64_t end = CrLfBefore(pos_) ? pos_ - 2 : pos_;
    int64_t s = LineStartBefore(end);
    int64_t len = end - s;
    line_start_ = s;
    // The last chunk of the line is chosen so that chunks match the forward steps: a 2500-byte
    // line gives s + 2048 (452 bytes), a 2048-byte line gives s + 1024 (no empty chunk), an empty
    // line gives s.
    start = s + (len > 0 ? (len - 1) / static_cast<int64_t>(chunk_) * static_cast<int64_t>(chunk_) : 0);
  }
  Take(start, ReadAt(start));
  return true;
}

// One line at a time, so the count stops short at either end of the file; n of 0 moves nothing and
// answers 0.
long LineFile::Skip(long n) {
  long moved = 0;
  while (moved < n && Next()) ++moved;
  while (moved > n && Prev()) --moved;
  return moved;
}

bool FReadLn(int handle, std::string* line, size_t n) {
  int64_t pos = xb::FSeek(handle, 0, xb::FS_RELATIVE);
  std::string buf(n, '\0');
  // FRead moves the handle past every byte read; when a CR LF is found the position is set back to
  // just after it, e.g. "abc" CR LF read at 500 leaves the handle at 505.
  int64_t got = xb::FRead(handle, buf.data(), n);
  if (got <= 0) {
    line->clear();
    return false;
  }
  buf.resize(static_cast<size_t>(got));
  size_t cr = buf.find("\r\n");
  if (cr != std::string::npos) {
    *line = buf.substr(0, cr);
    xb::FSeek(handle, pos + static_cast<int64_t>(cr) + 2, xb::FS_SET);
  } else {
    *line = buf;
    line->resize(n, ' ');
  }
  return true;
}

bool LineMatches(std::string_view line, std::string_view text, bool case_sensitive) {
  // An empty search text matches every line, so such a search stops on the very next line.
  if (text.empty()) return true;
  if (case_sensitive) return line.find(text) != std::string_view::npos;
  // The plain find comes first, which avoids making the two upper-case copies whenever the text
  // occurs as typed.
  if (line.find(text) != std::string_view::npos) return true;
  return xb::Upper(line).find(xb::Upper(text)) != std::string::npos;
}

bool SearchLines(LineFile& f, std::string_view text, bool case_sensitive, bool forward,
                 const std::function<void(long)>& progress) {
  // Kept before moving because a failed search walks to the end or start of the file; Restore puts
  // the current line back.
  LineFile::Mark kept = f.Keep();
  long passed = 0;
  while (forward ? f.Next() : f.Prev()) {
    ++passed;
    // Progress is told every kProgressEvery lines passed and once more when the search ends, found
    // or not.
    if (progress && passed % kProgressEvery == 0) progress(passed);
    if (LineMatches(f.Line(), text, case_sensitive)) {
      if (progress) progress(passed);
      return true;
    }
  }
  if (progress) progress(passed);
  f.Restore(kept);
  return false;
}

// --- The viewer ---------------------------------------------------------------

namespace {

// The open viewers, innermost last: the line functions act on it.
std::vector<LineFile*>& OpenViewers() {
  // Allocated once and never freed, so it stays usable whatever order static objects are destroyed
  // in.
  static auto* v = new std::vector<LineFile*>;
  return *v;
}

LineFile* Innermost() { return OpenViewers().empty() ? nullptr : OpenViewers().back(); }

// FILELINE follows the current line, and FILEHANDLE stands at its start.
void ShowLine(const LineFile& f) {
  f.Settle();
  // FILELINE is assigned only when a variable of that name is visible, as ViewTxt declares it
  // private.
  if (Value* v = xb::FindVar("FILELINE")) *v = Value(f.Line());
}

struct SearchOptions {
  std::string text;  // as entered, trimmed
  bool forward = true;
  bool case_sensitive = false;
};

Value CheckBox(bool* flag, const std::string& label, int row) {
  // The caption is a block that reads *flag each time it is evaluated, and the action only flips
  // the flag; flag points at AskSearch's locals, which live through the dialog call.
  Value caption(xb::MakeNativeBlock([flag, label](Args&) { return Value((*flag ? "[X]" : "[ ]") + label); }));
  Value action(xb::MakeNativeBlock([flag](Args&) {
    *flag = !*flag;
    return Value();
  }));
  return ButtonNew(caption, action, Value(), row, 0, kCheckBox);
}

// The search window; false after Esc.
bool AskSearch(SearchOptions& o) {
  // Padded to the field width so the input field has kSearchWidth columns; the trailing blanks are
  // cut again after the dialog.
  Value text(rep::PadTo(o.text, kSearchWidth));
  // The check boxes change copies, so Esc leaves the stored options as they were.
  bool forward = o.forward, case_sensitive = o.case_sensitive;
  std::vector<Value> fields;
  fields.push_back(xb::CallFunction("ALERTGET", {rep::VarBlock(&text), Value("cSzukaj"), Value(), Value(), Value(),
                                                 Value(rep::C("Łańcuch ")), Value(), Value(), Value(), Value(0),
                                                 Value(0)}));
  fields.push_back(CheckBox(&forward, rep::C(" w przód"), 1));
  fields.push_back(CheckBox(&case_sensitive, rep::C(" rozróżniaj małe/duże"), 2));
  Value r = xb::CallFunction("MYALERT", {Value("Szukanie"), Value::FromItems(std::move(fields))});
  // Only a result of 1 counts as confirmed; any other answer leaves the options untouched.
  if (!r.IsNumber() || r.AsNumber() != 1) return false;
  std::string t = text.IsText() ? text.AsText() : std::string();
  while (!t.empty() && t.back() == ' ') t.pop_back();
  o.text = t;
  o.forward = forward;
  o.case_sensitive = case_sensitive;
  return true;
}

// Runs the search of the options from the current line; true when found.
bool RunSearch(LineFile& f, const SearchOptions& o) {
  bool found = SearchLines(f, o.text, o.case_sensitive, o.forward, [](long passed) {
    Koment(Value(rep::C("Przeszukano: ") + std::to_string(passed)));
  });
  Cmt(Value(""));
  if (!found) MyAlert(rep::C("Brak: ") + o.text);
  return found;
}

const std::string& ViewerHint() {
  static const std::string h = rep::C("Strzałki,PgUp,PgDn,Home,End, F2-szukaj, F3-ponów, Esc-wyjście");
  return h;
}

}  // namespace

void ViewTxt(const std::string& file, int top, int left, int bottom, int right) {
  int handle = xb::FOpen(file, xb::FO_READ | xb::FO_SHARED);
  if (handle < 0) {
    MyAlert(rep::C("Brak dostępu do zbioru: ") + file + ";" + ErrDosDesc(xb::FError()));
    return;
  }
  // FILEHANDLE and FILELINE are declared inside this scope, so each nested viewer has its own pair
  // for the line functions to use.
  xb::PrivateScope privates;
  xb::DeclarePrivate("FILEHANDLE") = Value(handle);
  xb::DeclarePrivate("FILELINE") = Value("");
  LineFile lines(handle);
  OpenViewers().push_back(&lines);
  // Closer runs on every return, so the viewer leaves the list and the file is closed when Esc
  // ends the loop; being declared after lines, it is destroyed before lines is.
  struct Closer {
    int handle;
    ~Closer() {
      OpenViewers().pop_back();
      xb::FClose(handle);
    }
  } closer{handle};

  const int width = std::max(1, right - left + 1);
  // The first column shown, 1-based, shared with the column block and changed by Left and Right.
  auto offset = std::make_shared<int>(1);
  auto browse = std::make_shared<con::TBrowse>(top, left, bottom, right);
  LineFile* lf = &lines;
  browse->AddColumn(std::make_shared<con::TBColumn>(
      "", Value(xb::MakeNativeBlock([lf, offset, width](Args&) {
        const std::string& l = lf->Line();
        size_t from = static_cast<size_t>(*offset - 1);
        // Bytes before offset are dropped and the rest padded or cut to the window's width; e.g.
        // offset 11 shows from the eleventh byte, and a shorter line shows blank.
        return Value(rep::PadTo(from < l.size() ? std::string_view(l).substr(from) : std::string_view(), width));
      }))));
  // The browse moves through the file only through these blocks; each one leaves FILELINE and the
  // handle on the new current line.
  browse->skip_block = Value(xb::MakeNativeBlock([lf](Args& a) {
    long n = a[0].IsNumber() ? static_cast<long>(a[0].AsNumber()) : 0;
    long moved = lf->Skip(n);
    ShowLine(*lf);
    return Value(static_cast<double>(moved));
  }));
  browse->go_top_block = Value(xb::MakeNativeBlock([lf](Args&) {
    lf->First();
    ShowLine(*lf);
    return Value();
  }));
  browse->go_bottom_block = Value(xb::MakeNativeBlock([lf](Args&) {
    lf->Last();
    ShowLine(*lf);
    return Value();
  }));
  lines.First();
  ShowLine(lines);
  Koment(Value(ViewerHint()));
  SearchOptions search;  // each viewer starts without a search text

  while (true) {
    browse->ForceStable();
    int key = con::Inkey(0.0, con::INKEY_KEYBOARD | con::INKEY_MWHEEL);
    switch (key) {
      case con::K_ESC: return;
      case con::K_LEFT:
        if (*offset > 1) {
          *offset = std::max(1, *offset - kPan);
          browse->RefreshAll();
        }
        break;
      case con::K_RIGHT:
        // Judged by the current line alone: for a 25-byte line the offset goes 1, 11, 21 and then
        // stops.
        if (*offset <= static_cast<int>(lines.Line().size()) - kPan) {
          *offset += kPan;
          browse->RefreshAll();
        }
        break;
      case con::K_DOWN:
      case con::K_MWBACKWARD: browse->Down(); break;
      case con::K_UP:
      case con::K_MWFORWARD: browse->Up(); break;
      case con::K_PGDN: browse->PageDown(); break;
      case con::K_PGUP: browse->PageUp(); break;
      case con::K_HOME: browse->GoTop(); break;
      case con::K_END: browse->GoBottom(); break;
      case con::K_F2:
      case con::K_F3:
        // F3 repeats the last search without asking only once a text has been entered; otherwise,
        // and for F2, the search window opens first, and Esc there searches nothing.
        if ((key == con::K_F3 && !search.text.empty()) || AskSearch(search)) {
          // The search moves the LineFile past the browse, so the handle and FILELINE are updated
          // and the browse redrawn from the new current line.
          if (RunSearch(lines, search)) {
            ShowLine(lines);
            browse->RefreshAll();
          }
          Koment(Value(ViewerHint()));
        }
        break;
      default: break;
    }
  }
}

void ViewFile(const std::string& file) {
  std::string screen = con::SaveScreen(0, 0, con::MaxRow(), con::MaxCol());
  int cursor = con::SetCursor(con::SC_NONE);
  std::string title = rep::C("Przeglądanie zbioru: ") + file;
  // Without a registered RAMA0 the screen is cleared and the title centred on row 0: with MaxCol
  // 79 and a 30-byte title it starts at column 25.
  if (xb::FindFunction("RAMA0")) {
    xb::CallFunction("RAMA0", {Value(title)});
  } else {
    con::ClearScreen();
    con::WriteAt(0, std::max(0, (con::MaxCol() + 1 - static_cast<int>(title.size())) / 2), title,
                 con::StandardAttr());
  }
  // The frame starts at the command bar's row when one is set, else at row 2; the viewer sits one
  // cell inside the frame.
  int top = rep::MenuRow() > 0 ? rep::MenuRow() : 2;
  int bottom = con::MaxRow() - 1;
  con::DispBox(top, 0, bottom, con::MaxCol(), con::FrameSingle(), con::StandardAttr());
  ViewTxt(file, top + 1, 1, bottom - 1, con::MaxCol() - 1);
  con::RestScreen(0, 0, con::MaxRow(), con::MaxCol(), screen);
  con::SetCursor(cursor);
}

namespace {

int IntArg(const Value& v, int fallback) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : fallback; }

// The line functions act on the innermost viewer; with none they answer as
// at the end of an empty file.
Value LineFn(bool (LineFile::*move)()) {
  LineFile* f = Innermost();
  if (!f) return Value(false);
  bool ok = (f->*move)();
  // ShowLine runs even when the move failed, so FILELINE and the handle follow the line still
  // current.
  ShowLine(*f);
  return Value(ok);
}

bool SearchFn(Args& a, bool forward) {
  LineFile* f = Innermost();
  // a[1] is the text searched for; anything else answers false without moving.
  if (!f || !a[1].IsText()) return false;
  bool found = SearchLines(*f, a[1].AsText(), a[2].AsLogical(), forward, [](long passed) {
    Koment(Value(rep::C("Przeszukano: ") + std::to_string(passed)));
  });
  Cmt(Value(""));
  ShowLine(*f);
  if (found)
    if (con::TBrowse* b = con::AsBrowse(a[0])) b->RefreshAll();
  return found;
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"VIEWFILE",
         [](Args& a) {
           if (a[0].IsText()) ViewFile(a[0].AsText());
           return Value();
         }},
        {"VIEWTXT",
         [](Args& a) {
           if (a[0].IsText())
             ViewTxt(a[0].AsText(), IntArg(a[1], 0), IntArg(a[2], 0), IntArg(a[3], con::MaxRow()),
                     IntArg(a[4], con::MaxCol()));
           return Value();
         }},
        {"FREADLN",
         [](Args& a) {
           std::string line;
           // n defaults to the viewer's chunk and is raised to at least 1.
           int n = IntArg(a[2], static_cast<int>(kViewerChunk));
           bool any = FReadLn(IntArg(a[0], -1), &line, static_cast<size_t>(std::max(n, 1)));
           // The line goes back through argument 1; the answer is only whether any byte was read.
           a.Store(1, Value(line));
           return Value(any);
         }},
        {"FILEGOFIRST", [](Args&) { return LineFn(&LineFile::First); }},
        {"FILEGOLAST", [](Args&) { return LineFn(&LineFile::Last); }},
        {"GONEXTLN", [](Args&) { return LineFn(&LineFile::Next); }},
        {"GOPREVLN", [](Args&) { return LineFn(&LineFile::Prev); }},
        {"FILESKIP",
         [](Args& a) {
           LineFile* f = Innermost();
           // With no open viewer, nothing moves and 0 is answered.
           if (!f) return Value(0);
           long moved = f->Skip(IntArg(a[0], 0));
           ShowLine(*f);
           return Value(static_cast<double>(moved));
         }},
        {"FRWDSRCH", [](Args& a) { return Value(SearchFn(a, true)); }},
        {"BKWDSRCH", [](Args& a) { return Value(SearchFn(a, false)); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
