// The headless back end: keys and mouse events from a script, the screen
// as text. Tests install it with UseHeadless() and keep the reference it
// returns (the console owns it until the next install or reset).
//
// Waits on an exhausted script throw ScriptExhausted instead of waiting:
// a wait without limit at once, timed waits after kIdleLimit of them in a
// row found nothing (a loop polling for a key that never comes).
#pragma once

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"

namespace xb::con {

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("key script exhausted") {}
};

class HeadlessBackend : public Backend {
 public:
  static constexpr int kIdleLimit = 10000;

  HeadlessBackend(int rows = 25, int cols = 80);

  // --- The script ------------------------------------------------------
  HeadlessBackend& Key(int code, unsigned char mods = 0);
  HeadlessBackend& Keys(std::initializer_list<int> codes);
  // Each character of UTF-8 text as the key of its code page 852 byte.
  HeadlessBackend& Type(std::string_view utf8);
  // A mouse event at a screen cell.
  HeadlessBackend& Mouse(int code, int row, int col, unsigned char mods = 0);
  // Time passing (on the runtime clock) before the next event.
  HeadlessBackend& Pause(double seconds);
  // fn runs when the program asks for the next event after the items before
  // it were taken (a test looks at the screen or the files at that point).
  HeadlessBackend& Call(std::function<void()> fn);
  // Script items not yet taken.
  size_t Pending() const noexcept { return script_.size() - next_; }

  // --- The screen, as the back end was told it --------------------------
  // Row text in UTF-8 (code page 852 shown as Unicode), trailing blanks kept.
  std::string Line(int row) const;
  // The cells col .. col+len-1 of a row in UTF-8.
  std::string Span(int row, int col, int len) const;
  // All rows, each with trailing blanks removed, joined by "\n".
  std::string Text() const;
  Cell CellAt(int row, int col) const;
  // The attributes of a row as two hex digits a cell ("1F1F70...").
  std::string AttrLine(int row) const;
  // Whether `utf8` occurs anywhere on the screen.
  bool Contains(std::string_view utf8) const;
  int CaretRow() const noexcept { return caret_row_; }
  int CaretCol() const noexcept { return caret_col_; }
  int CaretShape() const noexcept { return caret_shape_; }
  const std::string& Title() const noexcept { return title_; }
  int Tones() const noexcept { return tones_; }
  // How many cells the console sent since the counter was last reset.
  long CellsWritten() const noexcept { return cells_written_; }
  void ResetCounters() noexcept { cells_written_ = 0; }
  int Flushes() const noexcept { return flushes_; }

  // --- Backend ---------------------------------------------------------
  int Rows() const override { return rows_; }
  int Cols() const override { return cols_; }
  void WriteCell(int row, int col, Cell cell) override;
  void Clear() override;
  void SetCaret(int row, int col, int shape) override;
  void Flush() override { ++flushes_; }
  void SetTitle(std::string_view cp852) override;
  void Tone(double frequency, double seconds) override { ++tones_; }
  bool ReadEvent(double timeout, Event* event) override;

 private:
  struct Item {
    Event event;
    double pause = 0;  // > 0: time passing, not an event
    std::function<void()> call{};  // set: a step of the test, not an event
  };
  int rows_, cols_;
  std::vector<Cell> cells_;
  std::vector<Item> script_;  // consumed from the front
  size_t next_ = 0;
  int idle_ = 0;
  int caret_row_ = 0, caret_col_ = 0, caret_shape_ = 1;
  std::string title_;
  int tones_ = 0;
  long cells_written_ = 0;
  int flushes_ = 0;
};

// Installs a new headless back end of the given size and returns it.
HeadlessBackend& UseHeadless(int rows = 25, int cols = 80);

}  // namespace xb::con
