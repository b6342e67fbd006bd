#include "xbase/dbf_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "xbase/clock.h"
#include "xbase/error.h"
#include "xbase/fileio.h"
#include "xbase/files.h"
#include "xbase/lock.h"

namespace xb {
namespace {

// Appended records buffered in an exclusive table before they are written.
constexpr size_t kTailBytes = 4u << 20;
// Records read at once when reading ahead.
constexpr size_t kReadAheadBytes = 256u << 10;


void TodayYmd(int* y, int* m, int* d) { DateFromDay(Now().day, y, m, d); }

}  // namespace

std::string CompanionPath(const std::string& path, std::string_view ext) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  std::string want = stem + std::string(ext);
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strcasecmp(e->d_name, want.c_str()) == 0) {
        want = e->d_name;
        break;
      }
    }
    closedir(d);
  }
  if (want == stem + std::string(ext) && dot != std::string::npos) {
    // None there: follow the case of the table's own extension.
    bool upper = base.size() > dot + 1 && std::isupper(static_cast<unsigned char>(base[dot + 1]));
    for (size_t i = stem.size(); i < want.size(); ++i)
      want[i] = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(want[i]))
                                        : std::tolower(static_cast<unsigned char>(want[i])));
  }
  return slash == std::string::npos ? want : path.substr(0, slash + 1) + want;
}

// ---- creating and opening ----------------------------------------------------

namespace {

// The bytes of an empty table of the fields (checked first), and whether it
// has a memo.
Status EmptyTable(std::vector<FieldInfo> fields, const std::string& path, std::string* bytes, bool* memo) {
  Status s = ValidateStructure(&fields);
  if (!s.ok()) return s.WithFile(path);
  DbfStructure st = DbfStructure::ForFields(fields);
  *bytes = st.Encode();
  bytes->push_back(static_cast<char>(kDbfEofByte));
  *memo = st.HasMemo();
  return Status::OK();
}

// Whether the file at path is the one made: a table that took its name
// keeps its memo, even where the name could not be put on the disk.
bool StandsAt(const std::string& path, const FileIdentity& made) {
  struct stat sb;
  return ::stat(path.c_str(), &sb) == 0 && FileIdentity{sb.st_dev, sb.st_ino} == made;
}

}  // namespace

Status DbfTable::Create(const std::string& path, std::vector<FieldInfo> fields) {
  std::string bytes;
  bool has_memo = false;
  Status s = EmptyTable(std::move(fields), path, &bytes, &has_memo);
  if (!s.ok()) return s;
  // The memo first: the table's file taking its name is the moment the table
  // exists, and then it exists whole.
  std::string memo;
  bool memo_was_there = false;
  if (has_memo) {
    memo = CompanionPath(path, ".dbt");
    struct stat sb;
    memo_was_there = ::stat(memo.c_str(), &sb) == 0;
    s = DbtFile::Create(memo);
    if (!s.ok()) return s;
  }
  FileIdentity made;
  s = CreateWholeFile(path, bytes, &made);
  if (!s.ok() && !memo.empty() && !memo_was_there && !StandsAt(path, made)) ::unlink(memo.c_str());
  return s;
}

Status DbfTable::CreateIn(const std::string& path, const std::string& memo_path, std::vector<FieldInfo> fields) {
  std::string bytes;
  bool has_memo = false;
  Status s = EmptyTable(std::move(fields), path, &bytes, &has_memo);
  if (!s.ok()) return s;
  if (has_memo) {
    if (memo_path.empty()) return Status::Error(EG_CREATE, "Create error: no memo file", 0, path);
    s = DbtFile::CreateIn(memo_path);
    if (!s.ok()) return s;
  }
  return WriteWholeInto(path, bytes);
}

Status DbfTable::CreateNew(const std::string& path, std::vector<FieldInfo> fields, Made* made) {
  std::string bytes;
  bool has_memo = false;
  Status s = EmptyTable(std::move(fields), path, &bytes, &has_memo);
  if (!s.ok()) return s;
  auto exists = [](const std::string& p) {
    return Status::Error(EG_CREATE, "Create error: file exists", WE_FILE_EXISTS, p);
  };
  struct stat sb;
  if (::lstat(path.c_str(), &sb) == 0) return exists(path);
  Made ids;
  std::string memo;
  bool memo_was_there = false;
  if (has_memo) {
    memo = CompanionPath(path, ".dbt");
    memo_was_there = ::stat(memo.c_str(), &sb) == 0;
    if (memo_was_there && sb.st_size > static_cast<off_t>(kDbtBlockSize)) return exists(memo);
    // Made where none stood, or over the empty one looked at: a memo that
    // took the name since (an upgrade's copy's) or was written meanwhile
    // stays.
    s = DbtFile::CreateNew(memo, memo_was_there, &ids.memo);
    if (!s.ok()) return s;
  }
  s = CreateWholeNewFile(path, bytes, &ids.table);
  if (!s.ok()) {
    // A memo made for it goes too, while it is still the one made (one that
    // stood there empty is left empty) and the table did not take its name.
    if (!memo.empty() && !memo_was_there && StandsAt(memo, ids.memo) && !StandsAt(path, ids.table))
      ::unlink(memo.c_str());
    return s;
  }
  if (made) *made = ids;
  return s;
}

Status DbfTable::Open(const std::string& path, bool shared, bool readonly, std::unique_ptr<DbfTable>* out) {
  int fd = -1;
  Status s = OpenTableFile(path, (readonly ? O_RDONLY : O_RDWR) | O_CLOEXEC, !shared, &fd);
  if (!s.ok()) return s;
  std::unique_ptr<DbfTable> t(new DbfTable);
  t->fd_ = fd;
  t->path_ = path;
  t->shared_ = shared;
  t->readonly_ = readonly;

  char fixed[kDbfHeaderSize];
  size_t got = 0;
  if (!PreadAll(fd, fixed, sizeof fixed, 0, &got)) return OsError(EG_READ, "Read error", path);
  DbfHeader h;
  s = h.DecodeFrom(fixed, got);
  if (!s.ok()) return s.WithFile(path);
  std::string head(h.header_length, '\0');
  if (!PreadAll(fd, head.data(), head.size(), 0, &got)) return OsError(EG_READ, "Read error", path);
  s = t->st_.DecodeFrom(head.data(), got);
  if (!s.ok()) return s.WithFile(path);

  if (t->st_.HasMemo()) {
    std::string memo = CompanionPath(path, ".dbt");
    s = DbtFile::Open(memo, shared, readonly, &t->dbt_);
    if (!s.ok()) return s.WithFile(memo);
  }
  s = t->CountFromFile(&t->count_);
  if (!s.ok()) return s;
  t->rec_.assign(t->record_length(), ' ');
  t->recno_ = t->count_ + 1;
  *out = std::move(t);
  return Status::OK();
}

DbfTable::~DbfTable() { Close(); }

bool DbfTable::AtItsPath() const {
  struct stat held, named;
  return fd_ >= 0 && ::fstat(fd_, &held) == 0 && held.st_nlink > 0 && ::stat(path_.c_str(), &named) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

int DbfTable::ShareLockHolder() const { return fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1; }

Status DbfTable::Close() {
  if (fd_ < 0) return Status::OK();
  Status s = Commit();
  // Appends still held could not be written: the table keeps the records it
  // held before them, whole, and s says what failed.
  DropTail();
  if (s.ok() && modified_ && !readonly_) {
    int y, m, d;
    TodayYmd(&y, &m, &d);
    char date[3] = {static_cast<char>((y - 1900) & 0xFF), static_cast<char>(m), static_cast<char>(d)};
    if (!PwriteAll(fd_, date, 3, 1)) s = OsError(EG_WRITE, "Write error", path_);
  }
  UnlockAll();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && s.ok()) s = OsError(EG_WRITE, "Write error", path_);
  if (dbt_) {
    Status memo = dbt_->Close();
    if (s.ok()) s = memo;
    dbt_.reset();
  }
  return s;
}

int DbfTable::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < st_.fields.size(); ++i) {
    const std::string& f = st_.fields[i].name;
    if (f.size() == name.size() && strncasecmp(f.data(), name.data(), f.size()) == 0) return static_cast<int>(i);
  }
  return -1;
}

void DbfTable::LastUpdate(int* y, int* m, int* d) const {
  *y = st_.header.year;
  *m = st_.header.month;
  *d = st_.header.day;
}

// ---- the record count --------------------------------------------------------

Status DbfTable::CountFromFile(uint32_t* count) {
  char fixed[kDbfHeaderSize];
  size_t got = 0;
  if (!PreadAll(fd_, fixed, sizeof fixed, 0, &got)) return OsError(EG_READ, "Read error", path_);
  DbfHeader h;
  Status s = h.DecodeFrom(fixed, got);
  if (!s.ok()) return s.WithFile(path_);
  if (h.header_length != st_.header.header_length || h.record_length != st_.header.record_length)
    return Status::Error(EG_CORRUPTION, "Corruption detected: table header changed under us", 0, path_);
  st_.header.year = h.year;
  st_.header.month = h.month;
  st_.header.day = h.day;
  struct stat sb;
  if (fstat(fd_, &sb) != 0) return OsError(EG_READ, "Read error", path_);
  // The count is the number of whole records the file holds, whatever the
  // header says, as the other programs sharing the table count them: a
  // writer that died between extending the file and rewriting the count
  // left a record that they see (and that a reindex must cover), and a
  // header that counts more than the file holds is read to the last whole
  // record. A trailing EOF byte or a partial record is no record.
  uint64_t size = static_cast<uint64_t>(sb.st_size);
  uint64_t fits = size > header_length() ? (size - header_length()) / record_length() : 0;
  *count = static_cast<uint32_t>(std::min<uint64_t>(fits, UINT32_MAX - 1));
  return Status::OK();
}

Status DbfTable::RefreshCount() {
  if (!shared_) return Status::OK();
  uint32_t c = 0;
  Status s = CountFromFile(&c);
  if (!s.ok()) return s;
  // Keep the current record where it is; only the count moves.
  bool was_phantom = at_phantom();
  count_ = c;
  if (was_phantom && !dirty_) recno_ = count_ + 1;
  return Status::OK();
}

Status DbfTable::WriteHeaderCount(uint32_t count, bool with_date) {
  char b[7];
  int y, m, d;
  TodayYmd(&y, &m, &d);
  b[0] = static_cast<char>((y - 1900) & 0xFF);
  b[1] = static_cast<char>(m);
  b[2] = static_cast<char>(d);
  for (int i = 0; i < 4; ++i) b[3 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  bool ok = with_date ? PwriteAll(fd_, b, 7, 1) : PwriteAll(fd_, b + 3, 4, 4);
  if (!ok) return OsError(EG_WRITE, "Write error", path_);
  if (with_date) {
    st_.header.year = y;
    st_.header.month = m;
    st_.header.day = d;
  }
  st_.header.record_count = count;
  return Status::OK();
}

// ---- records -------------------------------------------------------------------

void DbfTable::BlankRecord() {
  rec_.assign(record_length(), ' ');
  pending_ = false;
}

Status DbfTable::Fill() const {
  if (!pending_) return Status::OK();
  Status s = ReadRecord(recno_, rec_.data());
  if (s.ok()) {
    pending_ = false;
    return s;
  }
  // Blank while it cannot be read; read again at the next use.
  rec_.assign(record_length(), ' ');
  return s;
}

Status DbfTable::ReadRecord(uint32_t recno, char* out) const {
  const size_t len = record_length();
  if (!tail_.empty() && recno >= tail_first_) {
    std::memcpy(out, tail_.data() + (recno - tail_first_) * len, len);
    return Status::OK();
  }
  size_t got = 0;
  off_t off = static_cast<off_t>(header_length()) + static_cast<off_t>(recno - 1) * static_cast<off_t>(len);
  if (!PreadAll(fd_, out, len, off, &got)) return OsError(EG_READ, "Read error", path_);
  if (got != len)
    return Status::Error(EG_READ, "Read error: record " + std::to_string(recno) + " past the end of the file", 0,
                         path_);
  return Status::OK();
}

Status DbfTable::WriteRecord(uint32_t recno, const char* data) {
  const size_t len = record_length();
  if (cache_n_ && recno >= cache_first_ && recno < cache_first_ + cache_n_)
    std::memcpy(cache_.data() + (recno - cache_first_) * len, data, len);
  if (!tail_.empty() && recno >= tail_first_) {
    std::memcpy(tail_.data() + (recno - tail_first_) * len, data, len);
    return Status::OK();
  }
  off_t off = static_cast<off_t>(header_length()) + static_cast<off_t>(recno - 1) * static_cast<off_t>(len);
  if (!PwriteAll(fd_, data, len, off)) return OsError(EG_WRITE, "Write error", path_);
  modified_ = unsynced_ = true;
  return Status::OK();
}

Status DbfTable::Load(uint32_t recno) {
  dirty_ = false;
  fresh_memos_.clear();
  if (recno == 0 || recno > count_) {
    if (shared_ && recno > count_) {
      Status s = RefreshCount();
      if (!s.ok()) return s;
    }
    if (recno == 0 || recno > count_) {
      recno_ = count_ + 1;
      BlankRecord();
      return Status::OK();
    }
  }
  recno_ = recno;
  pending_ = true;
  return Status::OK();
}

Status DbfTable::LoadNow(uint32_t recno) {
  Status s = Load(recno);
  return s.ok() ? Fill() : s;
}

Status DbfTable::ScanLoad(uint32_t recno) {
  dirty_ = false;
  fresh_memos_.clear();
  const size_t len = record_length();
  if (recno == 0 || recno > count_) {
    recno_ = count_ + 1;
    BlankRecord();
    return Status::OK();
  }
  if (!(cache_n_ && recno >= cache_first_ && recno < cache_first_ + cache_n_)) {
    if (!tail_.empty() && recno >= tail_first_) return LoadNow(recno);
    uint32_t n = static_cast<uint32_t>(std::max<size_t>(1, kReadAheadBytes / len));
    uint32_t last = tail_.empty() ? count_ : tail_first_ - 1;
    n = std::min(n, last - recno + 1);
    cache_.resize(static_cast<size_t>(n) * len);
    size_t got = 0;
    off_t off = static_cast<off_t>(header_length()) + static_cast<off_t>(recno - 1) * static_cast<off_t>(len);
    if (!PreadAll(fd_, cache_.data(), cache_.size(), off, &got)) {
      cache_n_ = 0;
      return OsError(EG_READ, "Read error", path_);
    }
    cache_first_ = recno;
    cache_n_ = static_cast<uint32_t>(got / len);
    if (cache_n_ == 0) return LoadNow(recno);
  }
  std::memcpy(rec_.data(), cache_.data() + (recno - cache_first_) * len, len);
  pending_ = false;
  recno_ = recno;
  return Status::OK();
}

Status DbfTable::ReadRecords(uint32_t first, uint32_t n, char* out, uint32_t* got) {
  *got = 0;
  const size_t len = record_length();
  if (first == 0 || first > count_) return Status::OK();
  n = std::min(n, count_ - first + 1);
  // From the file up to the appended records still held here, then those.
  uint32_t in_file = tail_.empty() ? n : (first < tail_first_ ? std::min(n, tail_first_ - first) : 0);
  if (in_file) {
    size_t read = 0;
    off_t off = static_cast<off_t>(header_length()) + static_cast<off_t>(first - 1) * static_cast<off_t>(len);
    if (!PreadAll(fd_, out, static_cast<size_t>(in_file) * len, off, &read))
      return OsError(EG_READ, "Read error", path_);
    *got = static_cast<uint32_t>(read / len);
    if (*got < in_file) return Status::OK();  // the file was cut meanwhile
  }
  if (n > in_file) {
    uint32_t from = first + in_file;
    std::memcpy(out + static_cast<size_t>(in_file) * len, tail_.data() + static_cast<size_t>(from - tail_first_) * len,
                static_cast<size_t>(n - in_file) * len);
    *got = n;
  }
  return Status::OK();
}

Status DbfTable::GetField(int index, Value* out) const {
  if (index < 0 || index >= static_cast<int>(st_.fields.size()))
    return Status::Error(EG_ARG, "Argument error: no field " + std::to_string(index + 1));
  Status read = Fill();
  if (!read.ok()) return read;
  const FieldInfo& f = st_.fields[static_cast<size_t>(index)];
  const char* p = rec_.data() + st_.offsets[static_cast<size_t>(index)];
  if (f.type == 'M') {
    std::string text;
    uint32_t block = DecodeMemoBlock(p);
    if (block && dbt_) {
      Status s = dbt_->Read(block, &text);
      if (!s.ok()) {
        *out = Value::Memo("");
        return s;
      }
    }
    *out = Value::Memo(std::move(text));
    return Status::OK();
  }
  *out = DecodeField(f, p);
  return Status::OK();
}

bool DbfTable::CanWrite() const {
  return !shared_ || file_locked_ || locks_.count(recno_) != 0;
}

Status DbfTable::PutField(int index, const Value& v) {
  if (index < 0 || index >= static_cast<int>(st_.fields.size()))
    return Status::Error(EG_ARG, "Argument error: no field " + std::to_string(index + 1));
  if (readonly_) return Status::Error(EG_READONLY, "Table is read-only", 0, path_);
  if (at_phantom()) return Status::OK();
  if (!CanWrite()) return Status::Error(EG_UNLOCKED, "Lock required", 0, path_);
  Status read = Fill();
  if (!read.ok()) return read;
  const FieldInfo& f = st_.fields[static_cast<size_t>(index)];
  char* p = rec_.data() + st_.offsets[static_cast<size_t>(index)];
  if (f.type == 'M') {
    if (!v.IsText()) return Status::Error(EG_DATATYPE, "Data type error: field " + f.name + " is M");
    if (!dbt_) return Status::Error(EG_OPEN, "Memo file not open", 0, path_);
    uint32_t block = 0, old = DecodeMemoBlock(p);
    bool in_place = std::find(fresh_memos_.begin(), fresh_memos_.end(), old) != fresh_memos_.end();
    Status s = dbt_->Write(old, v.AsText(), &block, old != 0 && in_place);
    if (!s.ok()) return s;
    if (block != 0 && block != old) fresh_memos_.push_back(block);
    EncodeMemoBlock(block, p);
    dirty_ = true;
    return Status::OK();
  }
  Status s = EncodeField(f, v, p);
  if (!s.ok()) return s;
  dirty_ = true;
  return Status::OK();
}

Status DbfTable::SetDeleted(bool deleted) {
  if (readonly_) return Status::Error(EG_READONLY, "Table is read-only", 0, path_);
  if (at_phantom()) return Status::OK();
  if (!CanWrite()) return Status::Error(EG_UNLOCKED, "Lock required", 0, path_);
  Status read = Fill();
  if (!read.ok()) return read;
  char flag = deleted ? kRecordDeleted : kRecordLive;
  if (rec_[0] != flag) {
    rec_[0] = flag;
    dirty_ = true;
  }
  return Status::OK();
}

Status DbfTable::Flush() {
  if (!dirty_) return Status::OK();
  if (!at_phantom()) {
    // A change whose write fails stays pending, its fresh memo blocks with
    // it: a COMMIT asked again, or the close, writes it (a move, Load, lets
    // it go).
    Status s = WriteRecord(recno_, rec_.data());
    if (!s.ok()) return s;
  }
  dirty_ = false;
  fresh_memos_.clear();
  return Status::OK();
}

Status DbfTable::FlushTail() {
  if (tail_.empty()) return Status::OK();
  off_t off = static_cast<off_t>(header_length()) +
              static_cast<off_t>(tail_first_ - 1) * static_cast<off_t>(record_length());
  tail_.push_back(static_cast<char>(kDbfEofByte));
  const bool ok = PwriteAll(fd_, tail_.data(), tail_.size(), off);
  const Status s = ok ? Status::OK() : OsError(EG_WRITE, "Write error", path_);
  tail_.pop_back();
  // Even a write that fails may have put part of the records in the file (a
  // full disk takes what fits): it is a change, and the records stay held
  // until a write of them all succeeds, over whatever part it left.
  modified_ = unsynced_ = true;
  if (!s.ok()) return s;
  tail_.clear();
  return Status::OK();
}

void DbfTable::DropTail() {
  if (tail_.empty()) return;
  // Only an exclusive table holds appends back, so no other program has the
  // file open, and nothing in it from record tail_first_ on is a record
  // whole and counted: at most part of the held ones, from a write that
  // failed. The file is cut back to the records before them (and its EOF
  // byte, which overwrites the byte kept for it rather than grow the file
  // again: the disk may be full), and the header counts those records.
  const off_t end = static_cast<off_t>(header_length()) +
                    static_cast<off_t>(tail_first_ - 1) * static_cast<off_t>(record_length());
  const char eof = static_cast<char>(kDbfEofByte);
  const uint32_t held_to = count_;
  count_ = tail_first_ - 1;
  if ((!SetFileSize(fd_, end + 1) || !PwriteAll(fd_, &eof, 1, end)) && !SetFileSize(fd_, end)) {
    // The file could not be cut: the held records a write that failed put
    // in it whole stay there, and every program counts them from its size.
    // They are records of the table then, counted here and by the header
    // as the file holds them (never more).
    uint32_t whole = 0;
    if (CountFromFile(&whole).ok()) count_ = std::min(whole, held_to);
  }
  tail_.clear();
  if (recno_ >= tail_first_) {
    // The current record was held: read again from the file, or the blank
    // one past the end.
    dirty_ = false;
    fresh_memos_.clear();
    if (recno_ > count_) {
      recno_ = count_ + 1;
      BlankRecord();
    } else {
      pending_ = true;
    }
  }
  if (WriteHeaderCount(count_, true).ok()) header_dirty_ = false;
}

Status DbfTable::Commit() {
  if (fd_ < 0) return Status::OK();
  // Each part is tried whatever the others gave; the first failure is
  // returned. The header never counts records the file does not hold: it is
  // written only once the held appends are.
  Status s = Flush();
  Status tail = FlushTail();
  if (s.ok()) s = tail;
  if (tail.ok() && header_dirty_) {
    Status header = WriteHeaderCount(count_, true);
    if (header.ok()) header_dirty_ = false;
    else if (s.ok()) s = header;
  }
  return s;
}

Status DbfTable::Sync() {
  if (fd_ < 0 || readonly_) return Status::OK();
  if (dbt_) {
    Status s = dbt_->Sync();
    if (!s.ok()) return s;
  }
  return SyncWrites(fd_, &unsynced_, &sync_failed_, path_);
}

Status DbfTable::Append() {
  if (readonly_) return Status::Error(EG_READONLY, "Table is read-only", 0, path_);
  Status s = Flush();
  if (!s.ok()) return s;
  const size_t len = record_length();
  if (!shared_) {
    if (count_ == UINT32_MAX - 1) return Status::Error(EG_LIMIT, "Table full", 0, path_);
    if (tail_.size() + len > kTailBytes) {
      s = FlushTail();
      if (!s.ok()) return s;
    }
    if (tail_.empty()) tail_first_ = count_ + 1;
    ++count_;
    tail_.append(len, ' ');
    header_dirty_ = true;
    recno_ = count_;
    BlankRecord();
    return Status::OK();
  }

  if (!LockRangeWait(fd_, kAppendLockOffset, 1, LockWaitSeconds()))
    return Status::Error(EG_APPENDLOCK, "Append lock failed", 0, path_);
  struct Release {
    int fd;
    ~Release() { UnlockRange(fd, kAppendLockOffset, 1); }
  } release{fd_};
  uint32_t c = 0;
  s = CountFromFile(&c);
  if (!s.ok()) return s;
  if (c == UINT32_MAX - 1) return Status::Error(EG_LIMIT, "Table full", 0, path_);
  uint32_t n = c + 1;
  BlankRecord();
  std::string rec = rec_;
  rec.push_back(static_cast<char>(kDbfEofByte));
  off_t off = static_cast<off_t>(header_length()) + static_cast<off_t>(n - 1) * static_cast<off_t>(len);
  // The new record is locked before it exists: the others count records
  // from the file's size, so they see it once it is written, and none may
  // take it (a blank record to reuse) before its appender has it.
  bool locked = !file_locked_ && TryLockRange(fd_, RecordLockOffset(n), 1, true);
  // The record first, then the count: a writer that dies between the two
  // leaves a whole blank record, which every program counts from the size.
  if (!PwriteAll(fd_, rec.data(), rec.size(), off)) {
    s = OsError(EG_WRITE, "Write error", path_);
    // A write cut short (a full disk takes what fits) may have put the
    // record in the file whole but for its EOF byte, and every program
    // counts the records from the size: the file is cut back to where it
    // ended, and its EOF byte put back in place (the disk may be full),
    // while the append lock and the record's own keep the others from it.
    const char eof = static_cast<char>(kDbfEofByte);
    if (!SetFileSize(fd_, off + 1) || !PwriteAll(fd_, &eof, 1, off)) (void)SetFileSize(fd_, off);
    if (locked) UnlockRange(fd_, RecordLockOffset(n), 1);
    return s;
  }
  if (locked) locks_.insert(n);
  s = WriteHeaderCount(n, true);
  modified_ = unsynced_ = true;
  count_ = n;
  recno_ = n;
  return s;
}

Status DbfTable::Zap(bool* changed) {
  if (readonly_) return Status::Error(EG_READONLY, "Table is read-only", 0, path_);
  if (shared_) return Status::Error(EG_SHARED, "Exclusive required", 0, path_);
  // A cut that fails changes nothing: what was pending stays so. The byte
  // after the header is kept for the EOF byte, which then overwrites it
  // rather than grow the file again: a ZAP makes room on a full disk.
  if (!SetFileSize(fd_, static_cast<off_t>(header_length()) + 1)) return OsError(EG_WRITE, "Write error", path_);
  if (changed) *changed = true;
  // From here the file holds no record: the header counts none from its
  // first write that succeeds (a later Commit or the close, when it is not
  // this one).
  dirty_ = false;
  fresh_memos_.clear();
  tail_.clear();
  cache_n_ = 0;
  count_ = 0;
  header_dirty_ = true;
  modified_ = unsynced_ = true;
  recno_ = 1;
  BlankRecord();
  char eof = static_cast<char>(kDbfEofByte);
  if (!PwriteAll(fd_, &eof, 1, header_length())) return OsError(EG_WRITE, "Write error", path_);
  Status s = WriteHeaderCount(0, true);
  if (!s.ok()) return s;
  header_dirty_ = false;
  if (dbt_) {
    s = dbt_->Zap();
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Status DbfTable::Pack(bool* changed) {
  if (readonly_) return Status::Error(EG_READONLY, "Table is read-only", 0, path_);
  if (shared_) return Status::Error(EG_SHARED, "Exclusive required", 0, path_);
  Status s = Commit();
  if (!s.ok()) return s;
  if (changed) *changed = true;
  const size_t len = record_length();
  uint32_t kept = 0;
  std::string rec(len, ' ');
  cache_n_ = 0;
  for (uint32_t r = 1; r <= count_; ++r) {
    s = ScanLoad(r);
    if (!s.ok()) return s;
    if (rec_[0] == kRecordDeleted) continue;
    ++kept;
    if (kept != r) {
      // Later reads come from the read-ahead buffer, which WriteRecord keeps
      // current; records before r are never read again.
      s = WriteRecord(kept, rec_.data());
      if (!s.ok()) return s;
    }
  }
  cache_n_ = 0;
  off_t end = static_cast<off_t>(header_length()) + static_cast<off_t>(kept) * static_cast<off_t>(len);
  char eof = static_cast<char>(kDbfEofByte);
  modified_ = unsynced_ = true;
  // The records past those kept are copies of records moved down, or
  // deleted ones: the file is cut after the kept records first, so that a
  // failure after it leaves none of them counted (the byte kept for the EOF
  // byte is a part of a record, which no program counts, when its write
  // fails).
  if (!SetFileSize(fd_, end + 1)) return OsError(EG_WRITE, "Write error", path_);
  // The file holds `kept` records: the header counts no more from its first
  // write that succeeds (this one, or a later Commit or the close).
  count_ = kept;
  header_dirty_ = true;
  if (!PwriteAll(fd_, &eof, 1, end)) s = OsError(EG_WRITE, "Write error", path_);
  if (s.ok()) s = WriteHeaderCount(kept, true);
  if (s.ok()) header_dirty_ = false;
  Status at = Load(1);
  return s.ok() ? at : s;
}

// ---- locks ---------------------------------------------------------------------

bool DbfTable::LockRecord(uint32_t recno) {
  if (!shared_ || file_locked_) return true;
  if (recno == 0) return false;
  if (locks_.count(recno)) return true;
  // No such record (yet): nothing to lock. Taking its byte would keep the
  // program that appends it from locking its new record.
  if (recno > count_ && (!RefreshCount().ok() || recno > count_)) return false;
  if (!TryLockRange(fd_, RecordLockOffset(recno), 1, !readonly_)) return false;
  locks_.insert(recno);
  return true;
}

void DbfTable::UnlockRecord(uint32_t recno) {
  // Under the file lock the record bytes are part of its range: releasing one
  // would cut a hole in it.
  if (!shared_ || file_locked_) return;
  if (locks_.erase(recno)) UnlockRange(fd_, RecordLockOffset(recno), 1);
}

bool DbfTable::LockFile() {
  if (!shared_ || file_locked_) return true;
  if (!TryLockRange(fd_, kFileLockOffset, kFileLockLength, !readonly_)) return false;
  // Our record locks lie inside the range and are now part of it.
  for (uint32_t r : locks_)
    if (static_cast<int64_t>(RecordLockOffset(r)) >= kFileLockOffset + kFileLockLength)
      UnlockRange(fd_, RecordLockOffset(r), 1);
  locks_.clear();
  file_locked_ = true;
  return true;
}

void DbfTable::UnlockAll() {
  if (fd_ < 0 || !shared_) return;
  if (file_locked_) {
    UnlockRange(fd_, kFileLockOffset, kFileLockLength);
    file_locked_ = false;
  }
  for (uint32_t r : locks_) UnlockRange(fd_, RecordLockOffset(r), 1);
  locks_.clear();
}

bool DbfTable::FileLockToRecords(const std::vector<uint32_t>& records) {
  if (!shared_) return true;
  if (!file_locked_) {
    bool all = true;
    for (uint32_t r : records) all = LockRecord(r) && all;
    return all;
  }
  std::set<uint32_t> keep;
  for (uint32_t r : records)
    if (r != 0 && r <= count_) keep.insert(r);
  // Bytes past the file lock's range are not covered by it: locked first.
  constexpr int64_t kEnd = kFileLockOffset + kFileLockLength;
  bool all = true;
  for (auto it = keep.begin(); it != keep.end();) {
    if (RecordLockOffset(*it) >= kEnd && !TryLockRange(fd_, RecordLockOffset(*it), 1, !readonly_)) {
      all = false;
      it = keep.erase(it);
    } else {
      ++it;
    }
  }
  // The range is released piece by piece between the kept bytes, which stay
  // locked throughout.
  int64_t from = kFileLockOffset;
  for (uint32_t r : keep) {
    const int64_t at = RecordLockOffset(r);
    if (at >= kEnd) break;
    if (at > from) UnlockRange(fd_, from, at - from);
    from = std::max(from, at + 1);
  }
  if (from < kEnd) UnlockRange(fd_, from, kEnd - from);
  file_locked_ = false;
  locks_ = std::move(keep);
  return all;
}

bool DbfTable::IsLocked(uint32_t recno) const {
  return !shared_ || file_locked_ || locks_.count(recno) != 0;
}

}  // namespace xb
