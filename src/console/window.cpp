// The console's state, the window stack, and composing the windows into
// what the back end shows.
#include "console/window.h"

#include <algorithm>

#include "console/console.h"
#include "console/state.h"
#include "xbase/contexts.h"
#include "xbase/settings.h"

namespace xb::con {
namespace detail {

// Made on the first call and never deleted; the shown buffer starts at 25 x 80, so the first flush
// repaints whole only if the main screen has a different size or a repaint was asked for.
Device& D() {
  static Device* d = [] {
    auto* dv = new Device;  // lives for the whole run (used by static destructors' output too)
    dv->shown.Resize(25, 80);
    return dv;
  }();
  return *d;
}

namespace {

// What a new window context takes from its opener: the colours and the
// cursor shape in force where it was opened.
struct Inherited {
  std::string colour_text;
  int shape = SC_NORMAL;
};
// One handover for all contexts, never destroyed: the start hook puts the opener's colours and
// cursor shape under the new context's id, and the new context's State constructor takes them.
ctx::Handover<Inherited>& Handed() {
  static auto* h = new ctx::Handover<Inherited>;
  return *h;
}

}  // namespace

// Built on the first S() inside each context: a blank 25 x 80 main screen in the default colours.
// Inside a window context, the opener's colour text is parsed over those defaults, and its cursor
// shape is taken, when a handover is waiting.
State::State() {
  Window main;
  main.cells.Resize(25, 80);
  windows.push_back(std::move(main));
  colour_text = ColourString(colours);
  if (ctx::InWindow()) {
    if (auto handed = Handed().Take()) {
      colours = ParseColourString(handed->colour_text, colours);
      colour_text = ColourString(colours);
      shape = handed->shape;
    }
  }
}

// Each context owns its own State, so the window stack, colours and batch count switch with the
// context.
State& S() { return ctx::Own<State>(); }

// A linear search of the stack; nullptr when no window has the handle.
Window* Find(int handle) {
  for (auto& w : S().windows)
    if (w.handle == handle) return &w;
  return nullptr;
}

// An unknown or stale current handle falls back to the main screen, so a current of 0 always means
// window 0.
Window& Cur() {
  Window* w = Find(S().current);
  return w ? *w : S().windows.front();
}

namespace {

// Composes screen rows top..bottom of out from the windows, lowest first,
// and the bar rows of the main screen over them.
void Compose(CellBuffer& out, int top, int bottom) {
  State& s = S();
  const CellBuffer& main = s.windows.front().cells;
  // The output follows the main screen's size, so a SetMode resize reaches the composed buffer
  // here.
  if (out.Rows() != main.Rows() || out.Cols() != main.Cols()) out.Resize(main.Rows(), main.Cols());
  for (int r = top; r <= bottom; ++r)
    for (int c = 0; c < main.Cols(); ++c) out.Put(r, c, main.At(r, c));
  for (size_t i = 1; i < s.windows.size(); ++i) {
    const Window& w = s.windows[i];
    int rows = w.cells.Rows(), cols = w.cells.Cols();
    // Skips a window whose frame rows (top-1 .. top+rows) lie wholly outside the band. For
    // example, a window at top 5 with 3 rows spans rows 4..8, so a band starting at row 9 skips
    // it.
    if (w.top + rows < top || w.top - 1 > bottom) continue;
    if (w.frame) {
      out.Box(w.top - 1, w.left - 1, w.top + rows, w.left + cols,
              std::string_view(FrameSingle()).substr(0, 8), w.frame_attr);
      if (!w.title.empty()) {
        std::string t = " " + w.title + " ";
        // A title wider than the window is cut to the window's width, and the centring then gives
        // offset 0. For example, " Ab " (4 cells) over 20 columns starts at left + 8.
        if (static_cast<int>(t.size()) > cols) t.resize(std::max(cols, 0));
        out.Write(w.top - 1, w.left + (cols - static_cast<int>(t.size())) / 2, t, w.frame_attr);
      }
    }
    // The first row is clipped to the band's top, and the loop stops at its bottom. Cells outside
    // the screen are left to the buffer's Put.
    for (int r = std::max(0, top - w.top); r < rows && w.top + r <= bottom; ++r)
      for (int c = 0; c < cols; ++c) out.Put(w.top + r, w.left + c, w.cells.At(r, c));
  }
  // The bar rows are copied from the main screen again over the children. With no child open, the
  // main screen was already copied as it is.
  if (s.windows.size() > 1)
    for (int r = std::max(top, 0); r < s.bar_rows && r <= bottom; ++r)
      for (int c = 0; c < main.Cols(); ++c) out.Put(r, c, main.At(r, c));
}

}  // namespace

// Without a back end only the flag is cleared; nothing is composed.
void FlushNow() {
  Device& d = D();
  if (!d.backend) {
    d.dirty = false;
    return;
  }
  State& s = S();
  Backend& b = *d.backend;
  bool sent = false;
  if (d.dirty || d.repaint) {
    const CellBuffer& main = s.windows.front().cells;
    int rows = main.Rows(), cols = main.Cols();
    // A forced repaint or a size change redraws everything; otherwise only the dirty band is
    // composed and diffed against what the back end holds.
    bool full = d.repaint || d.shown.Rows() != rows || d.shown.Cols() != cols;
    int top = full ? 0 : std::max(d.dirty_top, 0);
    int bottom = full ? rows - 1 : std::min(d.dirty_bottom, rows - 1);
    Compose(d.composed, top, bottom);
    if (full) {
      b.Clear();
      d.shown = d.composed;
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) b.WriteCell(r, c, d.composed.At(r, c));
      d.repaint = false;
      // After Clear the caret state on the terminal is unknown; -1 differs from every shape, so
      // the caret is sent below.
      d.caret_shape = -1;
      sent = true;
    } else {
      // Only cells that differ from the shown copy are written, keeping terminal output small.
      for (int r = top; r <= bottom; ++r)
        for (int c = 0; c < cols; ++c) {
          Cell n = d.composed.At(r, c);
          if (!(n == d.shown.At(r, c))) {
            b.WriteCell(r, c, n);
            d.shown.Put(r, c, n);
            sent = true;
          }
        }
    }
    d.dirty = false;
    // An empty band (top above bottom), so the next Changed's min/max starts afresh.
    d.dirty_top = 1 << 20;
    d.dirty_bottom = -(1 << 20);
  }
  const Window& w = Cur();
  int shape = CursorShapeNow();
  int row = w.top + w.row, col = w.left + w.col;
  // The caret is hidden when it lies outside its window's cells or outside the screen.
  if (!w.cells.Inside(w.row, w.col) || !d.shown.Inside(row, col)) shape = SC_NONE;
  // A hidden caret always reports 0,0, so moves of an invisible caret send nothing.
  if (shape == SC_NONE) row = col = 0;
  if (row != d.caret_row || col != d.caret_col || shape != d.caret_shape) {
    b.SetCaret(row, col, shape);
    d.caret_row = row;
    d.caret_col = col;
    d.caret_shape = shape;
    sent = true;
  }
  // The back end is flushed only when a cell or the caret was sent.
  if (sent) b.Flush();
}

// Rows are given in the selected window's coordinates and are moved to the screen by its top. For
// example, window top 5 and Changed(2, 3) mark screen rows 7..8. When either bound is at the ±(1
// << 20) sentinel, the whole main screen is marked. The draw happens at once unless a display
// batch is open.
void Changed(int top, int bottom) {
  State& s = S();
  Device& d = D();
  const Window& w = Cur();
  int t = 0, b = s.windows.front().cells.Rows() - 1;
  if (top > -(1 << 20) && bottom < (1 << 20)) {
    t = w.top + std::max(top, 0);
    b = w.top + std::min(bottom, w.cells.Rows() - 1);
  }
  d.dirty_top = std::min(d.dirty_top, t);
  d.dirty_bottom = std::max(d.dirty_bottom, b);
  d.dirty = true;
  if (s.disp_count == 0) FlushNow();
}

// Used when only the selection or caret changes; no cells are marked.
void CaretMoved() {
  if (S().disp_count == 0) FlushNow();
}

// Brings the running context back to one blank 25 x 80 screen, default colours and cursor. It
// writes the colour and cursor settings to match, and repaints whole.
void ResetState() {
  State& s = S();
  Device& d = D();
  s.windows.clear();
  Window main;
  main.cells.Resize(25, 80, Cell{' ', 0x07});
  s.windows.push_back(std::move(main));
  s.current = 0;
  s.next_handle = 1;
  s.shape = SC_NORMAL;
  s.disp_count = 0;
  s.colours = ColourSet{};
  s.colour_text = ColourString(s.colours);
  s.colour_slot = 0;
  s.bar_rows = 0;
  s.own_window = 0;
  SetSetting(_SET_COLOR, Value(s.colour_text));
  SetSetting(_SET_CURSOR, Value(SC_NORMAL));
  d.blink = false;
  if (d.backend) d.backend->SetBlink(false);
  d.repaint = true;
  d.dirty = true;
  FlushNow();
}

namespace {

// A switch between contexts: the leaving one takes in what was set through
// SET() alone; the entering one puts its colour and cursor back into the
// settings (one set for the program) and is drawn whole.
const bool kHooked = [] {
  // Runs when a context is started: Colours() is called before colour_text is read, so the handed
  // colours include any set through SET() alone.
  ctx::AddStartHook([](int id) {
    State& s = S();
    Colours();
    Handed().Put(id, Inherited{s.colour_text, CursorShapeNow()});
  });
  ctx::AddSwitchHooks(
      [] {
        Colours();
        CursorShapeNow();
      },
      [] {
        State& s = S();
        SetSetting(_SET_COLOR, Value(s.colour_text));
        SetSetting(_SET_CURSOR, Value(s.shape));
        ShowInFront();
      });
  return true;
}();

}  // namespace

}  // namespace detail

using detail::D;
using detail::S;

// The back end goes in before the resets, so ResetState's flush draws the fresh screen on it.
void InstallBackend(std::unique_ptr<Backend> backend) {
  D().backend = std::move(backend);
  detail::ResetInput();
  detail::ResetPrinter();
  detail::ResetState();
}

Backend* CurrentBackend() { return D().backend.get(); }

void ResetConsole() {
  detail::ResetInput();
  detail::ResetPrinter();
  detail::ResetState();
}

void ShutdownConsole() { D().backend.reset(); }

// False when no back end is installed; otherwise the back end's answer.
bool SuspendTerminal(bool clear, std::string_view text) {
  return D().backend && D().backend->Suspend(clear, text);
}

void PauseForKey(std::string_view text) {
  if (D().backend) D().backend->PauseForKey(text);
}

void ResumeTerminal() {
  detail::Device& d = D();
  if (!d.backend) return;
  d.backend->Resume();
  // The title is sent again after the resume.
  if (!d.title.empty()) d.backend->SetTitle(d.title);  // a shell may have set its own
  ShowInFront();
}

void ShowInFront() {
  detail::Device& d = D();
  d.repaint = true;
  d.dirty = true;
  // Forces the caret to be sent too, since what the terminal shows is in doubt.
  d.caret_shape = -1;
  detail::FlushNow();
}

int OpenWindow(const WindowSpec& spec) {
  auto& s = S();
  const detail::Window& parent = detail::Cur();
  detail::Window w;
  w.handle = s.next_handle++;
  // Each dimension is clamped to 1..500 cells.
  int rows = std::clamp(spec.rows, 1, 500), cols = std::clamp(spec.cols, 1, 500);
  // A negative row centres the window in its parent: parent rows 25 and rows 10 give parent.top +
  // 7. Positions are relative to the parent's origin, not to the screen.
  w.top = spec.row < 0 ? parent.top + (parent.cells.Rows() - rows) / 2 : parent.top + spec.row;
  w.left = spec.col < 0 ? parent.left + (parent.cells.Cols() - cols) / 2 : parent.left + spec.col;
  w.cells.Resize(rows, cols, Cell{' ', spec.attr});
  // The parent is the window selected at opening; closing this window selects it again if it still
  // exists.
  w.parent = s.current;
  w.title = spec.title;
  w.frame = spec.frame;
  w.frame_attr = spec.attr;
  s.windows.push_back(std::move(w));
  s.current = s.windows.back().handle;
  detail::Changed();
  return s.current;
}

int OpenScreenWindow() {
  auto& s = S();
  const detail::Window& selected = detail::Cur();
  detail::Window w;
  w.handle = s.next_handle++;
  // The new window holds a full composed copy of the screen, bar rows included, so drawing into it
  // covers everything below.
  detail::Compose(w.cells, 0, s.windows.front().cells.Rows() - 1);
  // The caret keeps the selected window's position, turned into screen coordinates.
  w.row = selected.top + selected.row;
  w.col = selected.left + selected.col;
  w.parent = s.current;
  w.frame = false;
  s.windows.push_back(std::move(w));
  s.current = s.windows.back().handle;
  detail::Changed();
  return s.current;
}

// With no child open no window is opened; the handle stays 0 and the destructor closes nothing.
WholeScreen::WholeScreen() : handle_(WindowCount() > 0 ? OpenScreenWindow() : 0) {}
WholeScreen::~WholeScreen() {
  if (handle_) CloseWindow(handle_);
}

bool CloseWindow(int handle) {
  auto& s = S();
  // Handles at or below 0 are refused, so window 0 stays.
  if (handle <= 0) return false;
  auto it = std::find_if(s.windows.begin(), s.windows.end(), [&](const detail::Window& w) { return w.handle == handle; });
  if (it == s.windows.end()) return false;
  int parent = it->parent;
  bool current_closed = false;
  // Everything from the closed window to the top of the stack goes with it. The selection is moved
  // only when the selected window was among those.
  for (auto j = it; j != s.windows.end(); ++j)
    if (j->handle == s.current) current_closed = true;
  s.windows.erase(it, s.windows.end());
  // Falls back to the top remaining window when the parent was closed too.
  if (current_closed) s.current = detail::Find(parent) ? parent : s.windows.back().handle;
  detail::Changed();
  return true;
}

bool SelectWindow(int handle) {
  if (!detail::Find(handle)) return false;
  S().current = handle;
  detail::CaretMoved();
  return true;
}

int CurrentWindow() { return S().current; }
int TopWindow() { return S().windows.back().handle; }
// The main screen is not counted; 0 means no child is open.
int WindowCount() { return static_cast<int>(S().windows.size()) - 1; }
int WindowTop() { return detail::Cur().top; }
int WindowLeft() { return detail::Cur().left; }

void SetWindowCargo(Value cargo) { detail::Cur().cargo = std::move(cargo); }
const Value& WindowCargo() { return detail::Cur().cargo; }
int DesktopRows() { return S().windows.front().cells.Rows(); }
int DesktopCols() { return S().windows.front().cells.Cols(); }

void SetTerminalTitle(std::string_view cp852) {
  D().title = std::string(cp852);
  if (D().backend) D().backend->SetTitle(cp852);
}

// Closes every child, resets the caret to 0,0, selects the main screen and forces a whole repaint
// at the new size.
bool SetMode(int rows, int cols) {
  if (rows < 1 || cols < 1 || rows > 500 || cols > 500) return false;
  auto& s = S();
  s.windows.resize(1);
  s.windows[0].cells.Resize(rows, cols, Cell{' ', 0x07});
  s.windows[0].row = s.windows[0].col = 0;
  s.current = 0;
  D().repaint = true;
  detail::Changed();
  return true;
}

void SetBarRows(int rows) {
  // Clamped to 0..500. Rows beyond the screen are simply not drawn by Compose.
  S().bar_rows = std::clamp(rows, 0, 500);
  detail::Changed();
}

int BarRows() { return S().bar_rows; }

void SetOwnWindow(int handle) { S().own_window = handle; }
int OwnWindow() {
  const detail::State& s = S();
  // An explicit handle wins. Outside a register window, or with no child open, the stored value (0
  // unless set) is returned.
  if (s.own_window != 0 || !ctx::InWindow() || s.windows.size() < 2) return s.own_window;
  return s.windows[1].handle;  // a register window runs in the first window it opens
}
bool OnlyOwnWindowOpen() { return TopWindow() == OwnWindow(); }

// When the handle is unknown the selection stays. At the end the previous window is selected again
// only if it still exists.
SelectedWindow::SelectedWindow(int handle) : previous_(CurrentWindow()) { SelectWindow(handle); }
SelectedWindow::~SelectedWindow() { SelectWindow(previous_); }

}  // namespace xb::con
