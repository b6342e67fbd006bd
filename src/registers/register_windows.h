// The titles of the register windows open in the multi-window mode, shared
// by every thread. This module opens no register group, so the list stays
// empty here; the end of work still asks it (CHECKMTEWID).
#pragma once

#include <string>
#include <vector>

namespace qor {

// Titles as the windows carry them (Windows-1250), in the order opened.
void AddRegisterWindow(const std::string& title_1250);
void RemoveRegisterWindow(const std::string& title_1250);
// CHECKMTEWID(): the titles of the register windows still open, in the
// console code page.
std::vector<std::string> CheckMtEwid();

}  // namespace qor
