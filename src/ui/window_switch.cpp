#include "ui/window_switch.h"

#include <climits>
#include <string>
#include <vector>

#include "console/input.h"
#include "console/keys.h"
#include "console/window.h"
#include "ui/dialog.h"
#include "ui/read.h"
#include "ui/text_util.h"
#include "util/text_trim.h"
#include "util/codepage.h"
#include "xbase/contexts.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"

namespace qor {

namespace con = xb::con;
namespace ctx = xb::ctx;

namespace {

// 1..9 for Alt+1..Alt+9, 0 for Alt+0, -1 for any other key.
int WindowKey(int key) {
  if (key >= con::K_ALT_1 && key <= con::K_ALT_9) return key - con::K_ALT_1 + 1;
  return key == con::K_ALT_0 ? 0 : -1;
}

// Hands the front to context id (when it is not the running one) and comes
// back when the running context is in front again.
void GoTo(int id) {
  if (id != ctx::Current() && ctx::RequestFront(id)) ctx::SwitchPoint();
}

std::string ProgramLabel() {
  std::string title = Trim(TextOf(xb::CallIfThere("TCFGNSS")));
  return title.empty() ? xb::Cp852("Ekran programu") : title;
}

}  // namespace

bool AtSwitchPoint() { return ReadDepth() == 0 && con::OnlyOwnWindowOpen(); }

bool PickOpenWindow() {
  // While the list is shown, the keys bound by whatever waits under it (a
  // register's commands, a menu's hot keys) are put aside: a key in the list
  // must never run them.
  struct KeysAside {
    con::SavedKeys keys = con::SaveKeys(INT_MIN, INT_MAX);
    KeysAside() { con::ClearKeys(keys.from, keys.to); }
    ~KeysAside() { con::RestoreKeys(keys); }
  } aside;
  const std::vector<int> ids = ctx::Windows();
  std::vector<std::string> items{"0 " + ProgramLabel()};
  int current = 1;
  for (size_t i = 0; i < ids.size(); ++i) {
    items.push_back(std::to_string(i + 1) + " " +
                    util::CodePageChange(ctx::Title(ids[i]), util::kWindows1250, util::kCp852));
    if (ids[i] == ctx::Current()) current = static_cast<int>(i) + 2;
  }
  const int picked = MyAlertList("Otwarte okna", items, current);
  if (picked <= 0) return false;
  const int id = picked == 1 ? 0 : ids[static_cast<size_t>(picked) - 2];
  return id != ctx::Current() && ctx::RequestFront(id);
}

bool SwitchIfPending() { return ctx::SwitchPending() && AtSwitchPoint() && ctx::SwitchPoint(); }

int SwitchPointKey(std::optional<double> secs, int mask) {
  const bool wait_on = secs && *secs == 0;
  for (;;) {
    if (SwitchIfPending() && !wait_on) return 0;
    const int key = con::Inkey(secs, mask);
    const int n = WindowKey(key);
    if (n < 0 || con::GetKeyBlock(key).IsBlock() || !AtSwitchPoint()) return key;
    const std::vector<int> ids = ctx::Windows();
    if (ids.empty() || n > static_cast<int>(ids.size())) return key;
    if (n == 0) {
      if (PickOpenWindow()) ctx::SwitchPoint();
    } else {
      GoTo(ids[static_cast<size_t>(n) - 1]);
    }
    if (!wait_on) return 0;
  }
}

}  // namespace qor
