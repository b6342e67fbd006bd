/*
 * Implements the INI_FILE object: OpenFile reads the whole file in chunks into one string. Parse
 * then splits it into an ordered list of sections, loose-key groups and comments, kept in
 * entries_. GetValue, SetValue and the index messages work only on that in-memory list; Close
 * formats the list with FormatIni and replaces the file's contents when the mode allows writing.
 * xBase code reaches the object through Send, either directly by message or via the O_XV*
 * functions, which forward to it. OpenFile must come first, and only Close writes anything back.
 */
#include "util/inifile.h"

#include <sys/stat.h>

#include "util/arrayfile.h"
#include "util/screenkeep.h"
#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/paths.h"

namespace util {
namespace {

constexpr int kModeReadOnly = 0;
// With this mode, OpenFile calls FCreate even when the file already exists.
constexpr int kModeEmpty = 2;    // start from an empty file
// The read loop repeats until the file is exhausted, so the chunk size does not limit the file
// size.
constexpr size_t kReadChunk = 64000;
// Progress is reported on every 1000th line and once more after the last line.
constexpr size_t kProgressEvery = 1000;  // lines between two updates of the progress box

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Returns true only when MapPath gives a path and stat finds a non-directory. A directory of that
// name counts as missing, so OpenFile would try FCreate on it.
bool FileThere(std::string_view stored) {
  auto p = xb::MapPath(stored);
  struct stat st;
  return p && ::stat(p->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

const std::string& ReadingTitle() {
  static const std::string t = xb::Cp852("Odczyt pliku");
  return t;
}

using LineProgress = std::function<void(size_t done, size_t total)>;

// The total line count is made only when progress is wanted: the number of '\n' characters, plus
// one if the text does not end with one. "a\nb" gives 2 and "a\n" gives 1. Lines are tested in
// this order: a bracketed section, then any line containing '=', then a ';' comment. Every other
// line, blank ones included, is dropped and never written back.
std::vector<IniEntry> Parse(std::string_view text, const LineProgress& progress) {
  size_t total = 0;
  if (progress) {
    for (char c : text) total += c == '\n';
    if (!text.empty() && text.back() != '\n') ++total;
  }
  std::vector<IniEntry> entries;
  size_t done = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // When no newline is left, the rest of the text is consumed, which ends the loop.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // done counts every line, including the lines that are dropped, so it reaches total.
    if (progress && ++done % kProgressEvery == 0) progress(done, total);

    std::string_view t = TrimRight(TrimLeft(line));
    // The trimmed line must be at least two characters, so "[]" becomes a section with an empty
    // name.
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      entries.push_back({IniEntry::kSection, std::string(t.substr(1, t.size() - 2)), {}});
      continue;
    }
    // The '=' test runs before the comment test, so "; x = 1" is stored as key "; x", not as a
    // comment. The key is trimmed of blanks and tabs; the value loses only leading spaces and
    // keeps trailing ones.
    size_t eq = line.find('=');
    if (eq != std::string_view::npos) {
      std::string key(TrimRight(TrimLeft(line.substr(0, eq))));
      std::string_view value = line.substr(eq + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      // Keys outside a section (before the first one or after a comment) are
      // kept in an entry of their own, so they survive a write-back.
      if (entries.empty() || entries.back().kind == IniEntry::kComment)
        entries.push_back({IniEntry::kLooseKeys, std::string(), {}});
      // The pair goes to whichever entry is last, a section or a loose-keys entry, so keys keep
      // their file order within it.
      entries.back().pairs.emplace_back(std::move(key), std::string(value));
      continue;
    }
    if (!t.empty() && t.front() == ';') {
      std::string comment(line);
      // Shorter comment lines are padded with blanks to 254; longer ones keep their full length.
      // FormatIni writes the padded text, so written comment lines carry the trailing blanks.
      if (comment.size() < kIniLineWidth) comment.resize(kIniLineWidth, ' ');
      entries.push_back({IniEntry::kComment, std::move(comment), {}});
    }
  }
  // This final call with done equal to total shows completion even when the line count is not a
  // multiple of 1000.
  if (progress) progress(total, total);
  return entries;
}

}  // namespace

// The kind is given as its number (0, 1 or 2), followed by the name and one two-item array per
// pair. This is the shape slot 5 delivers.
xb::Value IniEntry::ToValue() const {
  std::vector<xb::Value> items;
  for (const auto& [k, v] : pairs) items.push_back(xb::Value::FromItems({xb::Value(k), xb::Value(v)}));
  return xb::Value::FromItems({xb::Value(static_cast<int>(kind)), xb::Value(name), xb::Value::FromItems(std::move(items))});
}

std::vector<IniEntry> ParseIni(std::string_view text) { return Parse(text, {}); }

// Each section gets a blank line before its header. Loose keys are written with no header, and
// since entry order is kept, a re-read puts them back as loose keys. A pair ("Kod", "12") is
// written as "\tKod = 12\r\n" and reads back as the same pair, apart from any leading spaces the
// value had.
std::string FormatIni(const std::vector<IniEntry>& entries) {
  std::string out;
  for (const IniEntry& e : entries) {
    if (e.kind == IniEntry::kComment) {
      out += e.name;
      out += "\r\n";
      continue;
    }
    if (e.kind == IniEntry::kSection) out += "\r\n[" + e.name + "]\r\n";
    for (const auto& [k, v] : e.pairs) out += "\t" + k + " = " + v + "\r\n";
  }
  return out;
}

// Only Close writes entries_ back, so changes made with SetValue are lost when the object goes
// away unclosed.
IniFile::~IniFile() {
  if (IsOpen()) xb::FClose(handle_);
}

bool IniFile::OpenFile(std::string_view name, const xb::Value& mode_arg) {
  // Reopening closes the previous handle without writing back and drops its entries.
  if (IsOpen()) xb::FClose(handle_);
  entries_.clear();
  name_ = std::string(name);
  // A mode that is not a number counts as 0, read only.
  int mode = mode_arg.IsNumber() ? static_cast<int>(mode_arg.AsNumber()) : kModeReadOnly;
  write_mode_ = xb::Value(mode);
  // The file is created when a writing mode finds it missing, and always for mode 2. The created
  // handle is closed at once; the FOpen below is what decides whether the open succeeds.
  if ((mode != kModeReadOnly && !FileThere(name_)) || mode == kModeEmpty) {
    int h = xb::FCreate(name_);
    if (h >= 0) xb::FClose(h);
  }
  handle_ = xb::FOpen(name_, mode == kModeReadOnly ? xb::FO_READ : xb::FO_READWRITE | xb::FO_DENYWRITE);
  // error_ is taken after every open, successful or not, so it holds the latest open's FError.
  error_ = xb::FError();
  // A failed open stores -1, which slot 2 shows as a number, unlike kNotOpened. IsOpen is false in
  // both cases because it needs a handle above 0.
  if (handle_ < 0) {
    handle_ = -1;
    return false;
  }
  std::string text;
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    // Reading stops at the first result of 0 or less; the text read up to then is parsed.
    int64_t n = xb::FRead(handle_, chunk.data(), chunk.size());
    if (n <= 0) break;
    text.append(chunk.data(), static_cast<size_t>(n));
  }
  // keep lives until OpenFile returns, spanning the Parse call and its progress calls.
  ScreenKeep keep;
  LineProgress progress;
  // A progress box is shown only when ODOMETER1 is registered. It receives the title, the file
  // name, the total and the lines done.
  if (xb::FindFunction("ODOMETER1")) {
    progress = [this](size_t done, size_t total) {
      xb::CallFunction("ODOMETER1", {xb::Value(ReadingTitle()), xb::Value(name_), xb::Value(static_cast<double>(total)),
                                     xb::Value(static_cast<double>(done))});
    };
  }
  entries_ = Parse(text, progress);
  return true;
}

// Only section entries are searched, so loose keys are never found. The first matching section and
// key win, and the comparison is case-sensitive. A found value is returned as text, whatever type
// def has.
xb::Value IniFile::GetValue(std::string_view section, std::string_view key, const xb::Value& def) const {
  for (const IniEntry& e : entries_) {
    if (e.kind != IniEntry::kSection || e.name != section) continue;
    for (const auto& [k, v] : e.pairs)
      if (k == key) return xb::Value(v);
  }
  return def;
}

xb::Value IniFile::SetValue(std::string_view section, std::string_view key, const xb::Value& value) {
  // When the file is closed, read only, or the value is not text, the answer is NIL; so a number
  // value is refused, not converted.
  if (!IsOpen() || write_mode_.AsNumber() == kModeReadOnly || !value.IsText()) return xb::Value();
  IniEntry* target = nullptr;
  for (IniEntry& e : entries_) {
    if (e.kind == IniEntry::kSection && e.name == section) {
      target = &e;
      break;
    }
  }
  // A new section is appended after every existing entry. target is taken from back() after
  // push_back, so a reallocation of entries_ cannot leave it pointing at freed memory.
  if (!target) {
    entries_.push_back({IniEntry::kSection, std::string(section), {}});
    target = &entries_.back();
  }
  // An existing key is replaced in place, so its position is kept.
  for (auto& [k, v] : target->pairs) {
    if (k == key) {
      v = value.AsText();
      return value;
    }
  }
  target->pairs.emplace_back(std::string(key), value.AsText());
  return value;
}

bool IniFile::Close() {
  bool ok = true;
  if (IsOpen()) {
    // The write goes by name through ReplaceFileContents, not through handle_. Its errno is turned
    // into error_.
    if (write_mode_.AsNumber() != kModeReadOnly) {
      int err = 0;
      ok = ReplaceFileContents(name_, FormatIni(entries_), &err);
      if (!ok) error_ = xb::WinErrorFromErrno(err);
    }
    xb::FClose(handle_);
  }
  // After Close, slot 2 shows NIL, even when the open had failed with -1.
  handle_ = kNotOpened;
  entries_.clear();
  return ok;
}

// n is a 1-based index, and fractions are truncated, so 2.9 selects the second entry. Values below
// 1 or past the end give nullptr.
const IniEntry* IniFile::Entry(const xb::Value& n) const {
  double i = n.AsNumber();
  if (i < 1 || i > static_cast<double>(entries_.size())) return nullptr;
  return &entries_[static_cast<size_t>(i) - 1];
}

// m is 1-based within that entry's pairs. If either index is out of range, the result is nullptr.
const std::pair<std::string, std::string>* IniFile::Pair(const xb::Value& n, const xb::Value& m) const {
  const IniEntry* e = Entry(n);
  double j = m.AsNumber();
  if (!e || j < 1 || j > static_cast<double>(e->pairs.size())) return nullptr;
  return &e->pairs[static_cast<size_t>(j) - 1];
}

// Any position other than 1..5 answers false.
bool IniFile::Slot(size_t index1, xb::Value* out) const {
  switch (index1) {
    case 1: *out = xb::Value(name_); return true;
    case 2: *out = handle_ == kNotOpened ? xb::Value() : xb::Value(handle_); return true;
    case 3: *out = write_mode_; return true;
    case 4: *out = xb::Value(error_); return true;
    case 5: {
      std::vector<xb::Value> items;
      for (const IniEntry& e : entries_) items.push_back(e.ToValue());
      *out = xb::Value::FromItems(std::move(items));
      return true;
    }
    default: return false;
  }
}

// The message is upper-cased. A leading '_' is stripped only for the four slot messages, so
// "_NAME" answers the name without changing it, while "_CLOSE" matches nothing. An unknown message
// is raised as EG_NOMETHOD.
xb::Value IniFile::Send(std::string_view message_in, xb::Args& a) {
  std::string message = xb::Upper(message_in);
  std::string_view m = message;
  if (!m.empty() && m.front() == '_') m.remove_prefix(1);  // setters answer the value
  xb::Value v;
  // The comma operator runs Slot to fill v, then returns v.
  if (m == "NAME") return Slot(1, &v), v;
  if (m == "HANDLE") return Slot(2, &v), v;
  if (m == "WRITE") return Slot(3, &v), v;
  if (m == "ERROR") return Slot(4, &v), v;
  if (message == "OPENFILE") return xb::Value(OpenFile(a[0].AsText(), a[1]));
  if (message == "GETVALUE") return GetValue(a[0].AsText(), a[1].AsText(), a[2]);
  if (message == "SETVALUE") return SetValue(a[0].AsText(), a[1].AsText(), a[2]);
  if (message == "CLOSE") return xb::Value(Close());
  if (message == "ISOPEN") return xb::Value(IsOpen());
  // SECTIONS counts every entry, comments and loose-key groups included, matching the indices that
  // SECNAME, PARAMS, PARNAM and PVALUE take.
  if (message == "SECTIONS") return xb::Value(static_cast<double>(entries_.size()), 0, 0);
  if (message == "SECNAME") {
    const IniEntry* e = Entry(a[0]);
    return xb::Value(e ? e->name : std::string());
  }
  if (message == "PARAMS") {
    const IniEntry* e = Entry(a[0]);
    return xb::Value(static_cast<double>(e ? e->pairs.size() : 0), 0, 0);
  }
  if (message == "PARNAM") {
    const auto* p = Pair(a[0], a[1]);
    return xb::Value(p ? p->first : std::string());
  }
  // The message "2" also answers a pair's value.
  if (message == "PVALUE" || message == "2") {
    const auto* p = Pair(a[0], a[1]);
    return xb::Value(p ? p->second : std::string());
  }
  return xb::RaiseSubstitute(xb::EG_NOMETHOD, 1004, "No exported method", message, {});
}

// The object is returned even when the open fails, so callers must check ISOPEN or HANDLE. A name
// that is not text opens an empty name.
xb::Value IniFileNew(const xb::Value& name, const xb::Value& mode) {
  auto ini = std::make_shared<IniFile>();
  ini->OpenFile(name.IsText() ? name.AsText() : std::string(), mode);
  return xb::Value(xb::ObjectRef(std::move(ini)));
}

namespace {

// O_XV<name>(oSelf, ...): the message sent to oSelf with the other arguments.
template <const char* kMessage>
xb::Value Method(xb::Args& a) {
  // Each registered function gets its message as a template argument, which needs the named char
  // arrays below rather than string literals.
  return xb::SendToSelf(a, "INI_FILE", kMessage);
}

constexpr char kName[] = "NAME", kHandle[] = "HANDLE", kWrite[] = "WRITE", kError[] = "ERROR",
               kOpenFile[] = "OPENFILE", kGetValue[] = "GETVALUE", kSetValue[] = "SETVALUE", kClose[] = "CLOSE",
               kIsOpen[] = "ISOPEN", kSections[] = "SECTIONS", kSecName[] = "SECNAME", kParams[] = "PARAMS",
               kParNam[] = "PARNAM", kPValue[] = "PVALUE";

// Three xBase names differ from their messages: O_XVSECVAL sends SECNAME, O_XVPARVAL sends PARNAM,
// and O_XVVAL sends PVALUE.
const xb::FunctionRegistrar kRegistrar(
    {
        {"INIFILE", [](xb::Args& a) { return IniFileNew(a[0], a[1]); }},
        {"O_XVNAME", Method<kName>},
        {"O_XVHANDLE", Method<kHandle>},
        {"O_XVWRITE", Method<kWrite>},
        {"O_XVERROR", Method<kError>},
        {"O_XVOPENFILE", Method<kOpenFile>},
        {"O_XVGETVALUE", Method<kGetValue>},
        {"O_XVSETVALUE", Method<kSetValue>},
        {"O_XVCLOSE", Method<kClose>},
        {"O_XVISOPEN", Method<kIsOpen>},
        {"O_XVSECTIONS", Method<kSections>},
        {"O_XVSECVAL", Method<kSecName>},
        {"O_XVPARAMS", Method<kParams>},
        {"O_XVPARVAL", Method<kParNam>},
        {"O_XVVAL", Method<kPValue>},
    },
    /*system=*/true);

}  // namespace
}  // namespace util
