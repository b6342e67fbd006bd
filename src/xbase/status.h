// The result of an operation on a table file: ok, or the runtime's generic
// error code (error.h GenCode) with the OS error and a description.
//
// The file classes (DBF, DBT, NTX) return a Status and never raise; the work
// area turns a failed Status into a raised error (RaiseStatus in workarea.h),
// so the same code serves callers with and without an error handler.
#pragma once

#include <string>
#include <utility>

namespace xb {

class Status {
 public:
  Status() noexcept = default;  // ok
  static Status OK() noexcept { return Status(); }
  static Status Error(int gen_code, std::string description, int os_code = 0,
                      std::string filename = {}) {
    Status s;
    s.gen_code_ = gen_code;
    s.os_code_ = os_code;
    s.description_ = std::move(description);
    s.filename_ = std::move(filename);
    return s;
  }

  bool ok() const noexcept { return gen_code_ == 0; }
  explicit operator bool() const noexcept { return ok(); }
  int gen_code() const noexcept { return gen_code_; }
  int os_code() const noexcept { return os_code_; }
  const std::string& description() const noexcept { return description_; }
  const std::string& filename() const noexcept { return filename_; }
  Status& WithFile(std::string filename) {
    if (filename_.empty()) filename_ = std::move(filename);
    return *this;
  }
  std::string ToString() const {
    if (ok()) return "OK";
    std::string s = "error " + std::to_string(gen_code_) + ": " + description_;
    if (!filename_.empty()) s += " (" + filename_ + ")";
    if (os_code_) s += " [os " + std::to_string(os_code_) + "]";
    return s;
  }

 private:
  int gen_code_ = 0;
  int os_code_ = 0;
  std::string description_;
  std::string filename_;
};

}  // namespace xb
