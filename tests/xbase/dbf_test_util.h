// Helpers shared by the table tests: temporary directories, fixture copies,
// an error handler that records errors and answers "default".
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "xbase/dbf_table.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace xb::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qor_dbf_XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    WorkAreas::Get().CloseAll();
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The folder of the reference files: $QOR_SHARED_FIXTURES, the build's
// idea of it, or the shared folder beside the worktrees.
inline std::string SharedFixtures() {
  const char* env = std::getenv("QOR_SHARED_FIXTURES");
  for (std::string dir : {std::string(env ? env : ""), std::string(QOR_SHARED_FIXTURES),
                          std::string("/work/shared/fixtures")})
    if (!dir.empty() && std::filesystem::exists(dir + "/xbase")) return dir + "/xbase/";
  return "";
}

// Copies a reference file into dir, writable.
inline std::string CopyFixture(const TempDir& dir, const std::string& name) {
  std::string from = SharedFixtures() + name;
  EXPECT_TRUE(std::filesystem::exists(from)) << "no reference file " << name;
  std::string to = dir / name;
  WriteAll(to, ReadAll(from));
  return to;
}

// While alive, errors go to a handler that keeps the last error object and
// answers false (the caller's default: NETERR() set, the operation skipped).
class DefaultingErrors {
 public:
  DefaultingErrors() {
    prev_ = SetErrorBlock(Value(MakeNativeBlock([this](Args& a) {
      last_ = std::static_pointer_cast<ErrorObject>(a[0].AsObjectRef());
      ++count_;
      return Value(false);
    })));
  }
  ~DefaultingErrors() { SetErrorBlock(prev_); }
  int last_gen_code() const { return last_ ? last_->genCode : 0; }
  const ErrorRef& last() const { return last_; }
  int count() const { return count_; }

 private:
  Value prev_;
  ErrorRef last_;
  int count_ = 0;
};

// The genCode of the error a call raises with no handler installed, 0 when none.
template <typename F>
int RaisedCode(F&& f) {
  try {
    f();
  } catch (UnhandledError& e) {
    return e.error->genCode;
  }
  return 0;
}

// Creates NAME C 3, N N 3 in dir/file and opens it in a new area under alias:
// record i holds names[i-1] and N = i; the records listed in deleted are deleted.
inline void OpenNamesTable(const TempDir& dir, const std::string& file, const std::string& alias,
                           const std::vector<std::string>& names, const std::set<int>& deleted = {}) {
  ASSERT_TRUE(DbfTable::Create(dir / file, {{"NAME", 'C', 3, 0}, {"N", 'N', 3, 0}}).ok());
  ASSERT_TRUE(WorkAreas::Get().Use(true, dir / file, alias, false, false));
  WorkArea& w = CurrentTable();
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(w.Append());
    w.PutField(0, Value(names[i]));
    w.PutField(1, Value(static_cast<int>(i + 1)));
    if (deleted.count(static_cast<int>(i + 1))) w.Delete();
  }
  w.Commit();
}

// SET DELETED for the life of the scope.
class SetDeletedScope {
 public:
  explicit SetDeletedScope(bool on) : prev_(SetSetting(_SET_DELETED, Value(on))) {}
  ~SetDeletedScope() { SetSetting(_SET_DELETED, prev_); }

 private:
  Value prev_;
};

}  // namespace xb::testing
