// The form register's state and the helpers its files share.
//
// A form register shows one table (the positions part P) and, when it
// has one, a second (the header part N) to which P is scoped. Each part
// has a window, a number of screen rows per record (0: a form of one
// record), a scope block and its own current line; one part is active at a
// time. The whole state belongs to the thread that runs the register.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "registers/form_register.h"
#include "xbase/functions.h"
#include "xbase/value.h"
#include "xbase/workarea.h"

namespace qor::fr {

// The values of one part that move with it when the active part switches.
struct PartValues {
  int top = 0, left = 0, bottom = 0, right = 0;
  int rows = 0;       // screen rows per record; 0 in form mode
  int lines = 0;      // records per page; 0 in form mode
  int last = 0;       // last screen row of the page
  xb::Value scope;    // a code block
  bool recall = true;
  bool cont = true;   // continuous append
  int filled = 0;     // lines filled on the page
  int line = 0;       // current line
};

enum Part : int { kP = 0, kN = 1 };

struct EventHooks {
  xb::Value pre, main, post;
};

constexpr int kEventCount = 34;

struct FormState {
  PartValues part[2];
  // The windows of the two parts as given (the saved windows): a part made
  // active takes its window from here.
  std::array<int, 4> window[2] = {};
  int active = kP;
  int p_area = 0;
  xb::Value n_area;  // NIL without a header part
  xb::Value fields[2];
  xb::Value active_list;
  std::vector<int> disp[2];  // display lists (1-based positions)
  int shown = 0;
  bool refresh = false;
  bool std_print = false;
  bool menu_changed = false;
  int mouse_count = 0;
  bool last_p = true;
  xb::Value help_ids;
  xb::Value overlap;
  std::string mark_top, mark_bottom;  // saved cells beside the active window
  bool marks_saved = false;
  std::string filter_text[2];         // the last accepted filter of each part
  std::array<EventHooks, kEventCount> hooks;
  xb::Value toggle_main;  // the main of the part toggle (set with code 21)
  bool running = false;
};

FormState& S();
// The default blocks in the event table when the thread has none yet.
void EnsureDefaults();
inline PartValues& Act() { return S().part[S().active]; }
inline bool HasN() { return S().n_area.IsNumber(); }
int NArea();
xb::WorkArea& Tab();
// The current work area is the P part's.
bool IsPArea();
void SelectArea(int area);
// Recomputes lines per page and the last row of a part from its window.
void Geometry(PartValues& p);

// The value of a scope (a block, or a text compiled into one).
xb::Value ScopeValue(const xb::Value& scope);
// Whether the current record belongs to a scope.
bool InScope(const xb::Value& scope);
bool InActiveScope();

// Events: the dispatchers as C++ (the ok flag is the result).
bool Event(int code, xb::Value* f, std::initializer_list<xb::Value> args = {});
// The main block of an event alone, with the given arguments (f and ok by reference).
bool Main(int code, xb::Value* f, std::initializer_list<xb::Value> args = {});
bool RunImage(bool p, xb::Value* part);
bool RunToggle(xb::Value* f);

// Texts of the system in code page 852.
std::string T(const char* utf8);
void Warn(const char* utf8);
void UseRole(const char* role);

// The display list of the current area's part from a field list.
void BuildDisplayList(const xb::Value& list);
// The filter dialog of the active part (event 30): true when a condition was accepted.
bool FilterDialog(xb::Value* f);

// Field elements.
xb::Value* Elem(const xb::Value& field, int n);

}  // namespace qor::fr
