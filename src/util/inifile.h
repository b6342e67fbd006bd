// INI_FILE: a text file of [sections] and key = value lines read into memory,
// asked and changed there, and (when opened for writing) written back whole
// on CLOSE. The transfer-form exchange file of the bank transfers uses it.
//
// Slots as xBase code reads them by position: 1 file name, 2 handle (NIL once
// closed, -1 when the open failed), 3 write mode (0 read only), 4 the open's
// error code, 5 the entries ({kind, name, pairs} arrays, in file order).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/value.h"

namespace util {

// One element of the parsed data (IniEntry).
struct IniEntry {
  enum Kind : int {
    kLooseKeys = 0,  // key lines outside any section (before the first, or after a comment)
    kComment = 1,    // name: the line as read, padded with blanks to kIniLineWidth
    kSection = 2,    // name: the text between the brackets
  };
  Kind kind = kSection;
  std::string name;
  std::vector<std::pair<std::string, std::string>> pairs;

  xb::Value ToValue() const;  // {kind, name, {{key, value}, ...}}
};

inline constexpr size_t kIniLineWidth = 254;

// Parses the bytes of an INI file. Lines of any length are read whole.
std::vector<IniEntry> ParseIni(std::string_view text);
// The bytes written back: "\r\n[name]\r\n" per section, "\tkey = value\r\n"
// per pair, a comment's line and "\r\n".
std::string FormatIni(const std::vector<IniEntry>& entries);

class IniFile : public xb::Object {
 public:
  IniFile() = default;
  ~IniFile() override;  // closes without writing back
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // OPENFILE: mode 0 reads; any other number reads and writes (writing denied
  // to others); mode 2 starts from an empty file. False when it cannot be opened.
  bool OpenFile(std::string_view name, const xb::Value& mode);
  // GETVALUE: the value of key in section (exact match), else def.
  xb::Value GetValue(std::string_view section, std::string_view key, const xb::Value& def) const;
  // SETVALUE: in write mode with the file open, sets (creating the section and
  // key when missing) and returns value; else NIL and nothing changes.
  xb::Value SetValue(std::string_view section, std::string_view key, const xb::Value& value);
  // CLOSE: in write mode, while open, writes the data back (a new file renamed
  // over the old one, so a failed write keeps the old file); closes and
  // empties the data. False when the write-back failed.
  bool Close();
  bool IsOpen() const noexcept { return handle_ > 0; }

  const std::vector<IniEntry>& entries() const noexcept { return entries_; }
  int error() const noexcept { return error_; }

  std::string ClassName() const override { return "INI_FILE"; }
  xb::Value Send(std::string_view message, xb::Args& args) override;
  bool Slot(size_t index1, xb::Value* out) const override;

 private:
  static constexpr int kNotOpened = -2;  // shown as NIL
  const IniEntry* Entry(const xb::Value& n) const;
  const std::pair<std::string, std::string>* Pair(const xb::Value& n, const xb::Value& m) const;

  std::string name_;
  int handle_ = kNotOpened;
  xb::Value write_mode_ = xb::Value(false);
  int error_ = 0;
  std::vector<IniEntry> entries_;
};

// INIFILE(cName, nMode): a new object, opened.
xb::Value IniFileNew(const xb::Value& name, const xb::Value& mode);

}  // namespace util
