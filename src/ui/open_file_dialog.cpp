/*
 * Shows a text-screen picker over one directory at a time. Picker checks the start directory, Load
 * fills and orders the entries for the current filter, and Run loops, redrawing the window and
 * dispatching each key or click. Every bar move goes through Move, which clamps the bar and
 * scrolls first_ so the bar stays among the kListRows visible rows. Enter, Backspace and clicks
 * change dir_ through Enter, which reloads and clears the marks, while Choose builds the answer
 * from the marks or from the bar. OpenFilesDialog builds one Picker per call and returns what Run
 * answers.
 */
#include "ui/open_file_dialog.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "ui/bget.h"
#include "ui/dialog.h"
#include "ui/dir_listing.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "xbase/cp852.h"
#include "xbase/paths.h"

namespace qor {
namespace {

namespace con = xb::con;

constexpr int kWidth = 70;     // the window's columns
constexpr int kTypeRow = 1;    // the type of files
constexpr int kListTop = 3;    // first row of the list
constexpr int kListRows = 13;  // rows of the list
// The hint row sits one below the list: 3 + 13 + 1 = 17. Run also passes it, with kWidth - 1, to
// DlgAlertProlog.
constexpr int kHintRow = kListTop + kListRows + 1;

// Joins the drive letter, ":\" and the current directory's text; WithSlash later makes sure one
// backslash ends it.
std::string CurrentDirectory() { return std::string(1, xb::CurrentDrive()) + ":\\" + xb::CurDirText(); }

// "C:\DATA" and "C:\DATA\" both give "C:\DATA\"; an empty text gives "\".
std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}

// A text that fits width: its end kept, "..." in front when cut.
std::string FitEnd(const std::string& s, size_t width) {
  // A 10-character text at width 6 is cut to "..." plus its last 3 characters; a shorter text is
  // padded with spaces to exactly width.
  if (s.size() <= width) return s + std::string(width - s.size(), ' ');
  return "..." + s.substr(s.size() - (width - 3));
}

// Cuts at width or pads with spaces to exactly width, so "abc" at 5 gives "abc  ".
std::string FitStart(const std::string& s, size_t width) {
  std::string out = s.substr(0, width);
  return out + std::string(width - out.size(), ' ');
}

// filter_ indexes filters_, entries_ lists dir_ under that filter, marks_ holds the marked file
// names, current_ is the bar's index and first_ is the entry shown on the list's top row.
class Picker {
 public:
  Picker(const std::vector<FileFilter>& filters, const std::string& start) : filters_(filters) {
    std::string dir = Trim(start);
    if (!dir.empty()) {
      // A folder that does not exist gives way to the current one.
      auto host = xb::MapPath(WithSlash(dir));
      struct stat st;
      // MapPath turns the Windows form into a host path before stat is called. The start is kept
      // only when that path exists and is a directory.
      if (!host || stat(host->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) dir.clear();
    }
    dir_ = WithSlash(dir.empty() ? CurrentDirectory() : dir);
    // An empty filter list gets one entry matching every file, so filters_[filter_] always has an
    // element.
    if (filters_.empty()) filters_.push_back({"*.*", "*.*"});
    Load();
  }

  std::vector<std::string> Run(const std::string& title) {
    // The cursor is hidden while the dialog runs and its old shape is put back after the epilog.
    const int shape = con::SetCursor(con::SC_NONE);
    DlgAlertProlog(-1, -1, kHintRow, kWidth - 1, xb::Value(), true, title);
    std::vector<std::string> result;
    for (bool done = false; !done;) {
      Draw();
      const int key = con::Inkey(0.0, con::INKEY_ALL);
      if (key == MouseBtn() || key == MouseDbl()) {
        // A click puts the bar on a row of the list, or switches the type of
        // files on its row; a double click on a row chooses as Enter does.
        const int row = con::MRow();
        if (row == kTypeRow) NextFilter(1);
        // A click on the type row has already switched the filter, and this test then drops it
        // because that row lies above kListTop. Clicks below the last entry are ignored too.
        if (row < kListTop || row >= kListTop + kListRows || first_ + row - kListTop >= Count()) continue;
        // Move takes a difference, so the target index minus current_ lands the bar on the clicked
        // entry.
        Move(first_ + row - kListTop - current_);
        if (key == MouseDbl()) done = Choose(&result);
        continue;
      }
      switch (key) {
        case con::K_ESC: done = true; break;
        case con::K_UP:
        case con::K_MWFORWARD: Move(-1); break;
        case con::K_DOWN:
        case con::K_MWBACKWARD: Move(1); break;
        case con::K_PGUP: Move(-kListRows); break;
        case con::K_PGDN: Move(kListRows); break;
        // Home moves by -current_ to reach index 0. End moves by Count(), which Move clamps to the
        // last entry.
        case con::K_HOME: Move(-current_); break;
        case con::K_END: Move(Count()); break;
        case con::K_TAB: NextFilter(1); break;
        case con::K_SH_TAB: NextFilter(-1); break;
        // Backspace goes up even when files are marked; Enter clears the marks.
        case con::K_BS: Enter(".."); break;
        case con::K_SPACE:
          if (HasCurrent() && !entries_[current_].directory) {
            const std::string& n = entries_[current_].name;
            // erase answers 0 when the name was not marked, so Space toggles the mark. The bar
            // then steps down, so a run of files can be marked by repeated presses.
            if (!marks_.erase(n)) marks_.insert(n);
            Move(1);
          }
          break;
        case '+':
          for (const DirEntry& e : entries_)
            if (!e.directory) marks_.insert(e.name);
          break;
        case '-': marks_.clear(); break;
        case con::K_ENTER: done = Choose(&result); break;
        default: break;
      }
    }
    DlgAlertEpilog();
    con::SetCursor(shape);
    return result;
  }

 private:
  int Count() const { return static_cast<int>(entries_.size()); }
  bool HasCurrent() const { return current_ >= 0 && current_ < Count(); }

  void NextFilter(int step) {
    const int n = static_cast<int>(filters_.size());
    // Adding n before % keeps the index non-negative when stepping back from 0: with 3 filters, (0
    // - 1 + 3) % 3 = 2.
    filter_ = static_cast<size_t>((static_cast<int>(filter_) + step + n) % n);
    Load();
  }

  // Enter: a directory is entered while nothing is marked; otherwise the
  // marked files (or the file under the bar) are the answer.
  bool Choose(std::vector<std::string>* result) {
    // Answers true only once result is filled, which ends Run; false keeps the dialog open. The
    // files go out in list order, each as dir_ plus its name.
    if (!HasCurrent()) return false;
    if (marks_.empty() && entries_[current_].directory) {
      Enter(entries_[current_].name);
      return false;
    }
    for (int i = 0; i < Count(); ++i) {
      const DirEntry& e = entries_[i];
      if (!e.directory && (marks_.count(e.name) || (marks_.empty() && i == current_))) result->push_back(dir_ + e.name);
    }
    return true;
  }

  void Load() {
    entries_ = ListDirectory(dir_, filters_[filter_].mask);
    // ".." is added everywhere except at a root. It counts as a directory, so the partition keeps
    // it at the very top.
    if (!IsRootDirectory(dir_)) entries_.insert(entries_.begin(), DirEntry{"..", true});
    // The directories first, then the files, each in name order.
    std::stable_partition(entries_.begin(), entries_.end(), [](const DirEntry& e) { return e.directory; });
    // Marks whose names are no longer listed under the new mask are dropped, so Choose never
    // answers a file the list does not show.
    std::set<std::string> kept;
    for (const DirEntry& e : entries_)
      if (!e.directory && marks_.count(e.name)) kept.insert(e.name);
    marks_ = kept;
    current_ = 0;
    first_ = 0;
  }

  void Enter(const std::string& name) {
    if (name == "..") {
      if (IsRootDirectory(dir_)) return;
      std::string from = dir_;
      dir_ = ParentDirectory(dir_);
      marks_.clear();
      Load();
      // The bar stands on the directory we came from.
      std::string left = from.substr(dir_.size());
      if (!left.empty() && left.back() == '\\') left.pop_back();
      for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].directory && entries_[i].name == left) Move(static_cast<int>(i));
      return;
    }
    dir_ += name + "\\";
    marks_.clear();
    Load();
  }

  void Move(int by) {
    if (entries_.empty()) return;
    // The clamp to [0, size - 1] also stops large steps such as PgDn or End at the ends of the
    // list.
    current_ = std::clamp(current_ + by, 0, static_cast<int>(entries_.size()) - 1);
    // first_ scrolls only as far as needed to keep the bar visible. With 13 rows, current_ 20 and
    // first_ 0, it becomes 20 - 13 + 1 = 8.
    if (current_ < first_) first_ = current_;
    if (current_ >= first_ + kListRows) first_ = current_ - kListRows + 1;
  }

  void Draw() {
    con::DispBegin();
    const con::Attr normal = con::StandardAttr();
    const con::Attr bar = RoleAttr("C_I", "N/W");
    con::WriteAt(0, 1, FitEnd(xb::Cp852("Katalog: ") + dir_, kWidth - 2), normal);
    const FileFilter& f = filters_[filter_];
    con::WriteAt(kTypeRow, 1, FitStart(xb::Cp852("Typ plików: ") + f.label + " (" + f.mask + ")", kWidth - 2), normal);
    for (int r = 0; r < kListRows; ++r) {
      const int i = first_ + r;
      std::string line;
      con::Attr attr = normal;
      if (i < static_cast<int>(entries_.size())) {
        const DirEntry& e = entries_[i];
        // Marked files get a glyph in the first two columns, others get two spaces; directories
        // are shown in square brackets.
        line = std::string(marks_.count(e.name) ? "\xFE " : "  ") + (e.directory ? "[" + e.name + "]" : e.name);
        if (i == current_) attr = bar;
      } else if (i == 0) {
        line = xb::Cp852("  (brak plików)");
      }
      con::WriteAt(kListTop + r, 1, FitStart(line, kWidth - 2), attr);
    }
    con::WriteAt(kHintRow, 1,
                 FitStart(xb::Cp852("Spacja zaznacz  Enter wybierz  Tab typ plików  Esc rezygnacja"), kWidth - 2),
                 normal);
    con::DispEnd();
  }

  std::vector<FileFilter> filters_;
  size_t filter_ = 0;
  std::string dir_;
  std::vector<DirEntry> entries_;
  std::set<std::string> marks_;
  int current_ = 0, first_ = 0;
};

}  // namespace

std::vector<std::string> OpenFilesDialog(const std::string& title, const std::vector<FileFilter>& filters,
                                         const std::string& start_dir) {
  // The Picker lives for one call, so each dialog opens on the first filter with nothing marked.
  Picker p(filters, start_dir);
  return p.Run(title);
}

}  // namespace qor
