// BINARYFILE: one operating-system file behind a small object that keeps the
// outcome of its last call (error code, bytes moved, data read). The page
// builders of the reports keep their column files and output file in such
// objects. Files are opened through the runtime's file table (xbase/files.h),
// so share modes and error numbers are the runtime's.
//
// The object's six values, in the order callers read them by position:
// 1 FILENAME, 2 HANDLE, 3 ERROR, 4 POSITION, 5 COUNT, 6 BUFFER. They change
// only through the operations; the assignment messages change nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xbase/value.h"

namespace tables {

class BinaryFile : public xb::Object {
 public:
  enum SlotIndex : size_t { kFileName = 1, kHandle, kError, kPosition, kCount, kBuffer, kSlotCount = kBuffer };
  static constexpr int kClosed = -1;

  BinaryFile() = default;
  ~BinaryFile() override;  // a file still open is closed
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  const std::string& filename() const noexcept { return filename_; }
  int handle() const noexcept { return handle_; }
  int error() const noexcept { return error_; }
  int64_t position() const noexcept { return position_; }
  int64_t count() const noexcept { return count_; }
  const std::string& buffer() const noexcept { return buffer_; }
  bool is_open() const noexcept { return handle_ != kClosed; }

  // Each answers whether it worked; when already open, Create, Open and
  // Append answer false and change nothing.
  bool Create(std::string_view name, int attr = 0);
  bool Open(std::string_view name, int mode = 0);
  bool Append(std::string_view name);  // write at the end; a missing file is created
  bool Close();                        // false when closed
  bool Seek(int64_t offset, int origin);
  bool Read(int64_t n);                // true when all n bytes came
  bool Write(std::string_view data);   // true when every byte went
  bool Erase();                        // closes; true when no file of that name is left

  std::string ClassName() const override { return "BINARYFILE"; }
  xb::Value Send(std::string_view message, xb::Args& args) override;
  bool Slot(size_t index1, xb::Value* out) const override;

 private:
  void Reset() noexcept;
  bool Opened(std::string_view name, int handle);

  std::string filename_;
  int handle_ = kClosed;
  int error_ = 0;
  int64_t position_ = 0;
  int64_t count_ = 0;
  std::string buffer_;
};

// FILENEW(): a new BINARYFILE object.
xb::Value FileNew();

}  // namespace tables
