/*
 * Wraps one runtime file handle in a BINARYFILE object that script code drives by messages.
 * Create, Open and Append share Opened, which stores the trimmed, upper-cased name, resets
 * position, count and buffer, and takes the runtime's error code. Seek, Read and Write then record
 * the error, bytes moved, new position and any data read, so callers check the outcome afterwards
 * through the six slots. Send maps message names to slots or operations, and the registrar exposes
 * FILENEW plus O_F functions that forward to Send.
 */
#include "tables/binfile.h"

#include <sys/stat.h>

#include <algorithm>

#include "util/text_trim.h"
#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/paths.h"

namespace tables {
namespace {

// Reads are taken in pieces of this size, so a request for more bytes than
// the file holds allocates only what comes.
constexpr int64_t kReadPiece = 64 * 1024;

using qor::Trim;

// A name the runtime cannot map counts as absent, and so does a directory of that name, so Append
// creates rather than opens it and Erase answers true.
bool FileThere(std::string_view stored) {
  auto p = xb::MapPath(stored);
  struct stat st;
  return p && ::stat(p->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Any non-numeric argument gives def, e.g. OPEN with no mode opens with mode 0.
int IntArg(const xb::Value& v, int def) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : def; }

}  // namespace

BinaryFile::~BinaryFile() {
  if (is_open()) xb::FClose(handle_);
}

void BinaryFile::Reset() noexcept {
  position_ = 0;
  count_ = 0;
  buffer_.clear();
}

bool BinaryFile::Opened(std::string_view name, int handle) {
  filename_ = xb::Upper(Trim(name));
  // A negative handle from a failed FCreate or FOpen becomes kClosed, so is_open stays false and a
  // later open is allowed.
  handle_ = handle < 0 ? kClosed : handle;
  Reset();
  error_ = xb::FError();
  return is_open() && error_ == 0;
}

bool BinaryFile::Create(std::string_view name, int attr) {
  if (is_open()) return false;
  return Opened(name, xb::FCreate(Trim(name), attr));
}

bool BinaryFile::Open(std::string_view name, int mode) {
  if (is_open()) return false;
  return Opened(name, xb::FOpen(Trim(name), mode));
}

bool BinaryFile::Append(std::string_view name) {
  if (is_open()) return false;
  if (!FileThere(Trim(name))) return Create(name);
  // A failed seek answers false but leaves the file open for writing.
  return Open(name, xb::FO_WRITE) && Seek(0, xb::FS_END);
}

bool BinaryFile::Close() {
  if (!is_open()) return false;
  Reset();
  // error_ is refreshed only when FClose worked; either way the handle is dropped, so the object
  // can be opened again.
  bool ok = xb::FClose(handle_);
  if (ok) error_ = xb::FError();
  handle_ = kClosed;
  return ok && error_ == 0;
}

bool BinaryFile::Seek(int64_t offset, int origin) {
  int64_t pos = xb::FSeek(handle_, offset, origin);
  error_ = xb::FError();
  // A negative result keeps the old position; count and buffer are cleared regardless, so no
  // earlier read's data outlives a seek.
  if (pos >= 0) position_ = pos;
  count_ = 0;
  buffer_.clear();
  return error_ == 0;
}

// A negative n counts as zero and answers true with an empty buffer. Example: n = 150000 with
// 100000 bytes left reads 65536, then asks 65536 and gets 34464, stops on the short piece, and
// answers false with count 100000.
bool BinaryFile::Read(int64_t n) {
  if (n < 0) n = 0;
  buffer_.clear();
  int64_t got = 0;
  error_ = 0;
  while (got < n) {
    int64_t piece = std::min(kReadPiece, n - got);
    size_t old = buffer_.size();
    buffer_.resize(old + static_cast<size_t>(piece));
    int64_t r = xb::FRead(handle_, buffer_.data() + old, static_cast<size_t>(piece));
    error_ = xb::FError();
    if (r < 0) r = 0;
    // The buffer shrinks back to the bytes actually read, so BUFFER never holds unread filler.
    buffer_.resize(old + static_cast<size_t>(r));
    got += r;
    if (r < piece || error_ != 0) break;
  }
  position_ += got;
  count_ = got;
  return got == n;
}

bool BinaryFile::Write(std::string_view data) {
  int64_t put = xb::FWrite(handle_, data);
  error_ = xb::FError();
  // A negative result counts as no bytes written, keeping position and count from going backwards.
  if (put < 0) put = 0;
  position_ += put;
  count_ = put;
  buffer_.clear();
  return put == static_cast<int64_t>(data.size()) && error_ == 0;
}

bool BinaryFile::Erase() {
  if (is_open()) Close();
  // A file already gone counts as erased.
  if (!FileThere(filename_)) return true;
  return xb::FErase(filename_);
}

bool BinaryFile::Slot(size_t index1, xb::Value* out) const {
  switch (index1) {
    case kFileName: *out = xb::Value(filename_); return true;
    case kHandle: *out = xb::Value(handle_); return true;
    case kError: *out = xb::Value(error_); return true;
    case kPosition: *out = xb::Value(static_cast<double>(position_), 0, 0); return true;
    case kCount: *out = xb::Value(static_cast<double>(count_), 0, 0); return true;
    case kBuffer: *out = xb::Value(buffer_); return true;
    default: return false;
  }
}

xb::Value BinaryFile::Send(std::string_view message_in, xb::Args& a) {
  std::string message = xb::Upper(message_in);
  std::string_view m = message;
  // Only slot lookups drop the underscore: "_POSITION" answers POSITION without changing it, while
  // "_OPEN" matches no operation and raises the no-method error.
  if (!m.empty() && m.front() == '_') m.remove_prefix(1);  // assignments answer the value
  static constexpr std::pair<std::string_view, SlotIndex> kSlots[] = {
      {"FILENAME", kFileName}, {"HANDLE", kHandle}, {"ERROR", kError},
      {"POSITION", kPosition}, {"COUNT", kCount},   {"BUFFER", kBuffer}};
  for (const auto& [name, index] : kSlots) {
    if (m == name) {
      xb::Value v;
      Slot(index, &v);
      return v;
    }
  }
  if (message == "CREATE") return xb::Value(Create(a[0].AsText(), IntArg(a[1], 0)));
  if (message == "OPEN") return xb::Value(Open(a[0].AsText(), IntArg(a[1], 0)));
  if (message == "APPEND") return xb::Value(Append(a[0].AsText()));
  if (message == "CLOSE") return xb::Value(Close());
  if (message == "SEEK") return xb::Value(Seek(static_cast<int64_t>(a[0].AsNumber()), IntArg(a[1], 0)));
  if (message == "READ") return xb::Value(Read(static_cast<int64_t>(a[0].AsNumber())));
  if (message == "WRITE") return xb::Value(Write(a[0].AsText()));
  if (message == "ERASE") return xb::Value(Erase());
  return xb::RaiseSubstitute(xb::EG_NOMETHOD, 1004, "No exported method", message, {});
}

xb::Value FileNew() { return xb::Value(xb::ObjectRef(std::make_shared<BinaryFile>())); }

namespace {

// O_F<message>(oSelf, ...): the message sent to oSelf with the other arguments.
template <const char* kMessage>
xb::Value Method(xb::Args& a) {
  // Each registered O_F function sends its fixed message to the object passed as the first
  // argument; the message arrays below have static storage so they can serve as template
  // arguments.
  return xb::SendToSelf(a, "BINARYFILE", kMessage);
}

constexpr char kCreate[] = "CREATE", kOpen[] = "OPEN", kAppend[] = "APPEND", kClose[] = "CLOSE", kSeek[] = "SEEK",
               kRead[] = "READ", kWrite[] = "WRITE", kErase[] = "ERASE", kHandleMsg[] = "HANDLE",
               kErrorMsg[] = "ERROR", kNameMsg[] = "FILENAME", kPosMsg[] = "POSITION", kBufMsg[] = "BUFFER",
               kCountMsg[] = "COUNT";

const xb::FunctionRegistrar kRegistrar(
    {
        {"FILENEW", [](xb::Args&) { return FileNew(); }},
        {"O_FCREATE", Method<kCreate>},
        {"O_FOPEN", Method<kOpen>},
        {"O_FAPPEND", Method<kAppend>},
        {"O_FCLOSE", Method<kClose>},
        {"O_FSEEK", Method<kSeek>},
        {"O_FREAD", Method<kRead>},
        {"O_FWRITE", Method<kWrite>},
        {"O_FERASE", Method<kErase>},
        {"O_FHANDLE", Method<kHandleMsg>},
        {"O_FERROR", Method<kErrorMsg>},
        {"O_FFILENAME", Method<kNameMsg>},
        {"O_FPOSITION", Method<kPosMsg>},
        {"O_FBUFFER", Method<kBufMsg>},
        {"O_FCOUNT", Method<kCountMsg>},
    },
    /*system=*/true);

}  // namespace
}  // namespace tables
