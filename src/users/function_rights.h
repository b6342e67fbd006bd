// The function-rights scheme: users (TUZ) in groups (TUPR), functions in
// groups (TG), the symbols and names of both (TNFG), all reached through the
// own table catalogue and its alias map (QOROPEN, QORCLOSE). Helpers shared by
// the checks, the passwords, the check list and the registers.
//
// Keys are fixed-width texts: an exact seek pads each part to its field's
// width (PESEL 11, SYMBOL, GRUPA and FUNKCJA 10), since a shorter key would
// match every longer symbol it begins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "users/user_register.h"
#include "xbase/value.h"

namespace xb {
class WorkArea;
}

namespace qor::sou {

inline constexpr size_t kPeselWidth = 11;
inline constexpr size_t kSymbolWidth = 10;
inline constexpr size_t kPasswordWidth = 8;

// A text of the system (UTF-8 source) in code page 852, and a message window.
using uz::Message;
using uz::T;
// A text cut or padded with blanks to width.
std::string Pad(std::string_view s, size_t width);
// The text of a value (trimmed), "" for anything but text.
std::string Trimmed(const xb::Value& v);

// A table of the scheme for the length of a call: the area that already
// holds the alias, else opened through QOROPEN and closed again (QORCLOSE)
// when the object goes, so a caller closes only what it opened.
class Table {
 public:
  explicit Table(const char* alias);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  bool ok() const noexcept { return area_ > 0; }
  int area() const noexcept { return area_; }
  bool opened() const noexcept { return opened_; }
  xb::WorkArea& operator*() const;
  xb::WorkArea* operator->() const;

 private:
  std::string alias_;
  int area_ = 0;
  bool opened_ = false;
};

// Keeps an area's order and record and puts them back when it goes (a
// look-up in a table that a register may be showing).
class KeepPlace {
 public:
  explicit KeepPlace(xb::WorkArea& t);
  ~KeepPlace();
  KeepPlace(const KeepPlace&) = delete;
  KeepPlace& operator=(const KeepPlace&) = delete;

 private:
  xb::WorkArea& t_;
  int order_;
  uint32_t record_;
  bool eof_;
};

// An exact seek of key in the given order (left controlling); whether found.
bool SeekIn(xb::WorkArea& t, int order, const std::string& key);
// Fields by name (NIL or "" when the table has none).
xb::Value Get(xb::WorkArea& t, std::string_view field);
std::string GetText(xb::WorkArea& t, std::string_view field);
void Put(xb::WorkArea& t, std::string_view field, const xb::Value& v);
// Appends a record to the table (ADDRECALL on it, asking, keeping other
// locks), fills it and commits; false when no record could be had.
bool AppendRow(xb::WorkArea& t, std::initializer_list<std::pair<const char*, std::string>> fields);

// The work area of an open table of the scheme, 0 when none holds it.
int OpenArea(std::string_view alias);

// --- The current function-rights user ------------------------------------------

// {PESEL, SYMBOL, NAZWISKO, IMIE, HASLO}, all NIL until SOUSET.
xb::Value& CurrentUser();
// SOUSET: the current TUZ row becomes the user (NIL elements when TUZ is not
// open or stands past its end).
void SouSet();
// The user's PESEL, "" when no user is set.
std::string UserPesel();

// --- Passwords --------------------------------------------------------------------

// ENCRPASSWD: the check value of a password (trailing blanks removed): a
// one-way digest in 8 characters whose first byte no password box accepts.
std::string EncrPasswd(const std::string& password);
// Whether a stored value holds nothing but blanks (no password).
bool EmptyPasswd(const std::string& stored);
// Whether the typed password matches the stored value: through its digest,
// or, for a value written in the clear by earlier versions (one that cannot
// be a digest), compared padded to 8 characters.
bool PasswordMatches(const std::string& typed, const std::string& stored);
// Whether a stored value is a digest (and not text in the clear).
bool IsDigest(const std::string& stored);
// PASSWORD: the form of one 8-character field showing "*" for each typed
// character; the typed password (blanks where nothing was typed), NIL after Esc.
xb::Value Password(const std::string& prompt);

}  // namespace qor::sou
