/*
 * Moves memory variables between the runtime and .MEM files. SaveMemFile collects the visible
 * variables in creation order and EncodeMemFile turns them into one image, which is then written
 * in a single create, write and close. ReadMemFile reads the whole file, capped at 64 MB, and
 * DecodeMemFile checks it entry by entry. RestoreMemFile assigns the result only after the whole
 * file has decoded. Each file failure goes through RaiseFileError and is tried again while the
 * user chooses retry. The functions are registered as __MVSAVE and __MVRESTORE.
 */
#include "xbase/memfile.h"

#include <cmath>
#include <cstring>

#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/settings.h"

namespace xb {
namespace {

// Each type byte is the letter with its high bit set, so 'C' (0x43) becomes 0xC3, as the header
// layout gives it.
constexpr unsigned char kTypeText = 'C' | 0x80;
constexpr unsigned char kTypeNumber = 'N' | 0x80;
constexpr unsigned char kTypeDate = 'D' | 0x80;
constexpr unsigned char kTypeLogical = 'L' | 0x80;
// The decoder stops at this byte, so anything after it is ignored. An image that lacks it is still
// accepted.
constexpr char kEndOfFile = 0x1A;
// Offsets within the 32-byte entry header.
constexpr size_t kTypeOffset = 11;
constexpr size_t kLengthOffset = 16;
constexpr size_t kDecimalsOffset = 17;
// The largest day number a date may carry (year 9999 and then some); a
// damaged date beyond it is refused rather than turned into nonsense.
constexpr double kMaxDay = 5373484.0 + 366.0;

// Subcodes of the errors raised by SAVE and RESTORE.
constexpr int kSubOpen = 2005;
constexpr int kSubCreate = 2006;
constexpr int kSubWrite = 2007;
constexpr int kSubCorrupt = 2008;

// Copies the raw 8 bytes, so the file holds the host's own double layout.
void PutDouble(std::string* out, double d) {
  unsigned char b[8];
  std::memcpy(b, &d, 8);  // little-endian hosts only, as the file is
  out->append(reinterpret_cast<const char*>(b), 8);
}

// Uses memcpy because entries are packed and p is not aligned. Callers check that 8 bytes remain.
double GetDouble(const char* p) {
  double d;
  std::memcpy(&d, p, 8);
  return d;
}

// Width and decimals of a number as SAVE writes them: its own when it has
// them, else the runtime's defaults (ten digits, plus the SET DECIMALS
// fraction for a number with one).
void NumberFormat(const Value& v, int* width, int* decimals) {
  // Example: 12345678901 with no width and no decimals gets dec 0, and the loop divides once past
  // 1e10, giving width 11. For 2.5 with SET DECIMALS 2, width is 10 + 2 + 1 = 13. Both values are
  // capped at 255 because each header field is one byte.
  double n = v.AsNumber();
  int dec = v.Decimals();
  if (dec < 0) dec = (std::isfinite(n) && n == std::floor(n)) ? 0 : SetDecimals();
  int w = v.Width();
  if (w <= 0) {
    w = 10;
    double whole = std::fabs(n);
    if (std::isfinite(whole))
      while (whole >= 1e10 && w < 20) {
        whole /= 10;
        ++w;
      }
    if (dec > 0) w += dec + 1;
  }
  *width = w > 255 ? 255 : w;
  *decimals = dec > 255 ? 255 : dec;
}

// Trailing blanks are trimmed first. ".mem" is added only when the name part, split from its
// directory, has no dot: "SETUP  " becomes "SETUP.mem", while "SETUP.X" is kept as it is.
std::string MemFileName(std::string_view file) {
  std::string f(file);
  while (!f.empty() && f.back() == ' ') f.pop_back();
  std::string dir, name;
  SplitStoredPath(f, &dir, &name);
  if (name.find('.') == std::string::npos) f += ".mem";
  return f;
}

// true only for a retry; any other outcome ends the SAVE or RESTORE.
bool AskAboutFileError(int gen, int sub, const char* description, const char* op, const std::string& file,
                       int os) {
  return RaiseFileError(gen, sub, description, op, file, os) == RaiseOutcome::kRetry;
}

}  // namespace

// Stops at the first text that is too long, leaving *out untouched. An empty list still gives a
// one-byte image, the end byte alone.
bool EncodeMemFile(const std::vector<MemVariable>& vars, std::string* out, std::string* error) {
  std::string img;
  for (const MemVariable& var : vars) {
    const Value& v = var.value;
    unsigned char type;
    switch (v.type()) {
      case Type::kText: type = kTypeText; break;
      case Type::kNumber: type = kTypeNumber; break;
      case Type::kDate: type = kTypeDate; break;
      case Type::kLogical: type = kTypeLogical; break;
      default: continue;  // arrays, blocks, objects and NIL are not saved
    }
    // Keeps ten characters at most, so head[10] stays the NUL from the zeroed header. A name that
    // is empty after this is skipped.
    std::string name = Upper(var.name).substr(0, kMemNameSize - 1);
    if (name.empty()) continue;
    char head[kMemEntryHeaderSize] = {};
    std::memcpy(head, name.data(), name.size());
    head[kTypeOffset] = static_cast<char>(type);
    if (type == kTypeText) {
      const std::string& s = v.AsText();
      if (s.size() > kMemMaxText) {
        if (error) *error = "text too long for a memory file: " + name;
        return false;
      }
      // The length counts the NUL and is split over two bytes: "ABC" gives 4 and 0, and a
      // 300-character text gives 301 = 0x12D, stored as 0x2D and 0x01. kMemMaxText keeps the
      // length within 65535.
      size_t len = s.size() + 1;
      head[kLengthOffset] = static_cast<char>(len & 0xFF);
      head[kDecimalsOffset] = static_cast<char>(len >> 8);
      img.append(head, sizeof head);
      img.append(s);
      img.push_back('\0');
    } else if (type == kTypeNumber) {
      int w, d;
      NumberFormat(v, &w, &d);
      head[kLengthOffset] = static_cast<char>(w);
      head[kDecimalsOffset] = static_cast<char>(d);
      img.append(head, sizeof head);
      PutDouble(&img, v.AsNumber());
    } else if (type == kTypeDate) {
      head[kLengthOffset] = 1;
      img.append(head, sizeof head);
      PutDouble(&img, static_cast<double>(v.AsDate()));
    } else {
      head[kLengthOffset] = 1;
      img.append(head, sizeof head);
      img.push_back(v.AsLogical() ? 1 : 0);
    }
  }
  img.push_back(kEndOfFile);
  *out = std::move(img);
  return true;
}

// Builds into a local list and moves it into *vars only on success, so a failure leaves *vars as
// it was.
bool DecodeMemFile(std::string_view data, std::vector<MemVariable>* vars, std::string* error) {
  auto fail = [&](size_t at, const char* what) {
    if (error) *error = std::string(what) + " at byte " + std::to_string(at);
    return false;
  };
  std::vector<MemVariable> out;
  size_t pos = 0;
  while (pos < data.size()) {
    if (data[pos] == kEndOfFile) break;
    // Every entry needs its full 32-byte header before any field is read.
    if (data.size() - pos < kMemEntryHeaderSize) return fail(pos, "truncated entry");
    const char* h = data.data() + pos;
    size_t name_len = 0;
    while (name_len < kMemNameSize && h[name_len] != '\0') ++name_len;
    // The name must end in a NUL within its 11 bytes and must not be empty.
    if (name_len == 0 || name_len == kMemNameSize) return fail(pos, "bad variable name");
    MemVariable var;
    var.name = Upper(std::string_view(h, name_len));
    // Spaces, control bytes and DEL are refused in names.
    for (unsigned char c : var.name)
      if (c < 0x21 || c == 0x7F) return fail(pos, "bad variable name");
    auto type = static_cast<unsigned char>(h[kTypeOffset]);
    auto len = static_cast<unsigned char>(h[kLengthOffset]);
    auto dec = static_cast<unsigned char>(h[kDecimalsOffset]);
    pos += kMemEntryHeaderSize;
    size_t left = data.size() - pos;
    const char* p = data.data() + pos;
    switch (type) {
      case kTypeText: {
        // For texts, the decimals byte is the high byte of the 16-bit length.
        size_t n = len | (static_cast<size_t>(dec) << 8);
        if (n > left) return fail(pos, "text runs past the end");
        // The stored length counts the terminating NUL.
        size_t text = n > 0 && p[n - 1] == '\0' ? n - 1 : n;
        var.value = Value(std::string(p, text));
        pos += n;
        break;
      }
      case kTypeNumber: {
        if (left < 8) return fail(pos, "number runs past the end");
        double d = GetDouble(p);
        // NaN and infinities are refused, so a damaged number cannot reach the runtime.
        if (!std::isfinite(d)) return fail(pos, "number is not finite");
        var.value = Value(d, len, dec);
        pos += 8;
        break;
      }
      case kTypeDate: {
        if (left < 8) return fail(pos, "date runs past the end");
        double d = GetDouble(p);
        // Written in negated form so that NaN fails as well.
        if (!(d >= 0 && d <= kMaxDay)) return fail(pos, "date out of range");
        var.value = Value::Date(static_cast<DayNumber>(d));
        pos += 8;
        break;
      }
      case kTypeLogical: {
        if (left < 1) return fail(pos, "logical runs past the end");
        var.value = Value(p[0] != 0);
        pos += 1;
        break;
      }
      default:
        // The error points back to the start of the entry's header.
        return fail(pos - kMemEntryHeaderSize, "unknown value type");
    }
    out.push_back(std::move(var));
  }
  *vars = std::move(out);
  return true;
}

// A failed encode raises EG_LIMIT before any file is created, so an existing file is left alone.
void SaveMemFile(std::string_view file, std::string_view mask, bool like) {
  std::vector<MemVariable> vars;
  for (const std::string& name : VisibleNamesByCreation(mask.empty() ? "*" : mask, like))
    if (Value* v = FindVar(name)) vars.push_back({name, *v});
  std::string img, why;
  std::string fname = MemFileName(file);
  if (!EncodeMemFile(vars, &img, &why)) {
    auto e = MakeError(EG_LIMIT, kSubWrite, why, "SAVE");
    e->filename = fname;
    e->canDefault = true;
    Raise(e);
    return;
  }
  for (;;) {
    int h = FCreate(fname);
    if (h < 0) {
      if (AskAboutFileError(EG_CREATE, kSubCreate, "Create error", "SAVE", fname, FError())) continue;
      return;
    }
    // The error code is taken before FClose so the close cannot replace the write's code. The
    // close's code is used only when the write reported none.
    bool ok = FWrite(h, img) == static_cast<int64_t>(img.size());
    int os = FError();
    // The handle is closed even after a short write.
    ok = FClose(h) && ok;
    if (ok) return;
    if (!os) os = FError();
    if (!AskAboutFileError(EG_WRITE, kSubWrite, "Write error", "SAVE", fname, os)) return;
  }
}

bool ReadMemFile(std::string_view file, std::vector<MemVariable>* vars) {
  std::string fname = MemFileName(file);
  std::string data;
  for (;;) {
    int h = FOpen(fname, FO_READ | FO_SHARED);
    if (h < 0) {
      if (AskAboutFileError(EG_OPEN, kSubOpen, "Open error", "RESTORE", fname, FError())) continue;
      return false;
    }
    // The size comes from seeking to the end, then the file is rewound for the read.
    int64_t size = FSeek(h, 0, FS_END);
    FSeek(h, 0, FS_SET);
    // A memory file is small; refuse absurd sizes instead of allocating them.
    constexpr int64_t kMaxFile = 64 << 20;
    bool ok = size >= 0 && size <= kMaxFile;
    if (ok) {
      data.resize(static_cast<size_t>(size));
      ok = FRead(h, data.data(), data.size()) == size;
    }
    int os = FError();
    FClose(h);
    if (ok) break;
    // A read failure is raised as EG_READ but keeps the open subcode.
    if (!AskAboutFileError(EG_READ, kSubOpen, "Read error", "RESTORE", fname, os)) return false;
  }
  std::string why;
  // The list is cleared so that a caller of ReadMemFile gets no partial variables.
  if (!DecodeMemFile(data, vars, &why)) {
    vars->clear();
    auto e = MakeError(EG_CORRUPTION, kSubCorrupt, "Corruption detected: " + why, "RESTORE");
    e->filename = fname;
    e->canDefault = true;
    Raise(e);
    return false;
  }
  return true;
}

// Assigns nothing until the whole file has decoded. When two entries share a name, the later one
// wins.
bool RestoreMemFile(std::string_view file, bool additive, bool as_public) {
  (void)additive;  // plain RESTORE releases nothing either (see memfile.h)
  std::vector<MemVariable> vars;
  if (!ReadMemFile(file, &vars)) return false;
  for (MemVariable& v : vars) {
    // A visible variable is assigned in place whatever its scope. Only names not yet visible are
    // declared.
    if (Value* visible = FindVar(v.name)) *visible = std::move(v.value);
    else if (as_public) DeclarePublic(v.name) = std::move(v.value);
    else DeclarePrivate(v.name) = std::move(v.value);
  }
  return true;
}

namespace {

const FunctionRegistrar kMemFileFunctions({
    // __MVSAVE(file, mask, like): SAVE TO file ALL LIKE mask (like .T.) or
    // EXCEPT mask (like .F.); no mask saves everything.
    {"__MVSAVE",
     [](Args& a) {
       // A missing, non-text or empty mask saves everything, and a non-logical third argument
       // means LIKE.
       std::string mask = a[1].IsText() && !a[1].AsText().empty() ? a[1].AsText() : "*";
       SaveMemFile(a[0].AsText(), mask, a[2].IsLogical() ? a[2].AsLogical() : true);
       return Value();
     }},
    // __MVRESTORE(file, additive): RESTORE FROM file [ADDITIVE]; .T. when restored.
    {"__MVRESTORE", [](Args& a) { return Value(RestoreMemFile(a[0].AsText(), a[1].AsLogical())); }},
});

}  // namespace

}  // namespace xb
