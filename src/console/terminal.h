// The ncurses back end for a real terminal: code page 852 shown as Unicode
// (the bytes 0x00-0x1F and 0x7F as the PC glyphs), 16 colours, the mouse
// through the terminal's mouse reporting, resize, and the terminal's keys
// turned into the runtime's codes (Alt+letter as ESC prefix, Ctrl and Shift
// with arrows and function keys where the terminal reports them).
#pragma once

#include <cstdio>
#include <memory>

#include "console/backend.h"
#include "console/keyseq.h"

namespace xb::con {

// A back end on the given streams (nullptr: the process's terminal). Sets a
// UTF-8 locale for the program when the environment's is not one. Returns
// nullptr when the terminal cannot be opened (no TERM, not a terminal).
std::unique_ptr<Backend> MakeTerminalBackend(FILE* out = nullptr, FILE* in = nullptr);

// The key decoder the back end makes for a terminal named `term`: the
// built-in forms as that terminal means them and the strings of its terminfo
// entry (none when terminfo does not know the name).
KeyDecoder TerminalKeyDecoder(const char* term);

}  // namespace xb::con
