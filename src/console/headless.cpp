/*
 * Plays back a queued script of keys, mouse events, pauses and test callbacks as the console's
 * input, and keeps each cell the console writes in a row-major grid that tests read back as UTF-8
 * text or attribute hex. The builder methods append to the script, and ReadEvent consumes it from
 * next_ onward, running callbacks, handing out events and spending pauses as time. Flush and Tone
 * only bump counters that tests inspect.
 */
#include "console/headless.h"

#include <algorithm>
#include <memory>

#include "console/console.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/runtime.h"

namespace xb::con {
namespace {

// Standard UTF-8 encoding of one code point in one to four bytes, used for the code point GlyphOf
// gives each cell's byte.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A poll that finds nothing lets this much scripted time pass, so that a
// loop polling for time to pass still gets there on a fixed clock.
constexpr double kPollStep = 0.01;

}  // namespace

HeadlessBackend::HeadlessBackend(int rows, int cols)
    : rows_(rows), cols_(cols), cells_(static_cast<size_t>(rows) * cols) {}

HeadlessBackend& HeadlessBackend::Key(int code, unsigned char mods) {
  script_.push_back(Item{Event{code, mods}, 0});
  return *this;
}

HeadlessBackend& HeadlessBackend::Keys(std::initializer_list<int> codes) {
  for (int c : codes) Key(c);
  return *this;
}

HeadlessBackend& HeadlessBackend::Type(std::string_view utf8) {
  for (unsigned char c : Cp852(utf8)) Key(c);
  return *this;
}

HeadlessBackend& HeadlessBackend::Mouse(int code, int row, int col, unsigned char mods) {
  script_.push_back(Item{Event{code, mods, row, col}, 0});
  return *this;
}

HeadlessBackend& HeadlessBackend::Call(std::function<void()> fn) {
  Item item;
  item.call = std::move(fn);
  script_.push_back(std::move(item));
  return *this;
}

HeadlessBackend& HeadlessBackend::Pause(double seconds) {
  // A zero or negative pause adds nothing to the script.
  if (seconds > 0) script_.push_back(Item{Event{}, seconds});
  return *this;
}

std::string HeadlessBackend::Line(int row) const { return Span(row, 0, cols_); }

std::string HeadlessBackend::Span(int row, int col, int len) const {
  std::string out;
  if (row < 0 || row >= rows_) return out;
  // Columns are clamped to the screen, so a span running off either side returns only its visible
  // part.
  for (int c = std::max(col, 0); c < std::min(col + len, cols_); ++c)
    AppendUtf8(out, GlyphOf(cells_[static_cast<size_t>(row) * cols_ + c].ch));
  return out;
}

std::string HeadlessBackend::Text() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) {
    std::string line = Line(r);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (r) out += '\n';
    out += line;
  }
  return out;
}

Cell HeadlessBackend::CellAt(int row, int col) const {
  if (row < 0 || col < 0 || row >= rows_ || col >= cols_) return Cell{};
  return cells_[static_cast<size_t>(row) * cols_ + col];
}

std::string HeadlessBackend::AttrLine(int row) const {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (int c = 0; c < cols_; ++c) {
    Attr a = CellAt(row, c).attr;
    // High nibble first, so an attribute 0x1F shows as "1F".
    out.push_back(hex[a >> 4]);
    out.push_back(hex[a & 15]);
  }
  return out;
}

bool HeadlessBackend::Contains(std::string_view utf8) const {
  for (int r = 0; r < rows_; ++r)
    if (Line(r).find(utf8) != std::string::npos) return true;
  return false;
}

void HeadlessBackend::WriteCell(int row, int col, Cell cell) {
  // Writes outside the screen are dropped and not counted.
  if (row < 0 || col < 0 || row >= rows_ || col >= cols_) return;
  cells_[static_cast<size_t>(row) * cols_ + col] = cell;
  ++cells_written_;
}

void HeadlessBackend::Clear() { std::fill(cells_.begin(), cells_.end(), Cell{}); }

void HeadlessBackend::SetCaret(int row, int col, int shape) {
  caret_row_ = row;
  caret_col_ = col;
  caret_shape_ = shape;
}

void HeadlessBackend::SetTitle(std::string_view cp852) { title_ = std::string(cp852); }

bool HeadlessBackend::ReadEvent(double timeout, Event* event) {
  const bool poll = timeout == 0;
  // Callbacks run one after another within the same wait; if one asks the run to end, the wait
  // returns empty as if a signal had cut it short.
  while (next_ < script_.size()) {
    if (script_[next_].call) {
      std::function<void()> fn = std::move(script_[next_].call);
      ++next_;
      fn();
      if (EndAsked()) return false;  // as a signal ends the terminal's wait
      continue;
    }
    Item& item = script_[next_];
    if (item.pause <= 0) {
      *event = item.event;
      ++next_;
      idle_ = 0;
      return true;
    }
    // A pause that fits the time left, or any pause when the wait has no limit, is slept through
    // whole and the loop moves on to the next item.
    if (timeout < 0 || item.pause <= timeout) {
      Sleep(item.pause);
      if (timeout > 0) timeout -= item.pause;
      ++next_;
      continue;
    }
    // A timed wait whose time earlier pauses used up returns with this pause kept. Otherwise the
    // pause shrinks by one poll step or by the whole timeout and the wait returns empty: a pause
    // of 1.0 under a 0.3 timeout leaves 0.7.
    if (!poll && timeout <= 0) return false;
    double step = poll ? kPollStep : timeout;
    if (step > item.pause) step = item.pause;
    item.pause -= step;
    Sleep(step);
    if (item.pause <= 0) ++next_;
    return false;
  }
  // Past the end of the script, a wait without limit throws at once; timed waits and polls throw
  // once more than kIdleLimit of them have come back empty, and only a returned event resets that
  // count.
  if (timeout < 0 || ++idle_ > kIdleLimit) throw ScriptExhausted();
  Sleep(timeout);
  return false;
}

HeadlessBackend& UseHeadless(int rows, int cols) {
  auto b = std::make_unique<HeadlessBackend>(rows, cols);
  // The reference is taken before ownership moves to the console and stays usable until the next
  // install or reset.
  HeadlessBackend& ref = *b;
  InstallBackend(std::move(b));
  return ref;
}

}  // namespace xb::con
