// Colour schemes: the eight colours of the ColorScheme, the colour roles
// built from them (the public variables C_S, C_1, C_I, C_I1, C_R, C_R1, C_K,
// C_H), the file COLOR.CFG in the current directory that keeps a user's
// scheme, the scheme editor (KOLOR, RUNCOLORS) and the colour picker
// (MYCOLOR), and the role setters (KOLORS, COLSTANDARD ...).
//
// The scheme is process-wide state of the toolkit. Every function is also
// registered by its own name. Colours are the runtime's colour texts
// ("W+/B", "N/BG*").
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "xbase/value.h"

namespace qor {

inline constexpr int kSchemeSlots = 8;
using ColorScheme = std::array<std::string, kSchemeSlots>;

// The scheme a session starts with.
const ColorScheme& DefaultScheme();
// The scheme in force (module state).
ColorScheme& CurrentScheme();

// Applies the text of a COLOR.CFG to *scheme: every line of exactly eight
// fields is taken in turn (its empty fields keep their slot), so the last
// one wins; then slot 3 becomes "W+/W" when slots 3 and 4 are both "N/W".
// Returns whether any line was taken (nothing changes otherwise).
bool ApplyColorCfg(std::string_view text, ColorScheme* scheme);
// The file's text for a scheme: one line, every colour followed by ", ", CR LF.
std::string ColorCfgText(const ColorScheme& scheme);

// GET_COLORS: reads COLOR.CFG into the current scheme (a missing file
// changes nothing). WriteColorCfg replaces the file as a whole, the new one
// and its name on the disk before it returns; false when it could not be
// written (the old file is then left as it was) or its name not put on the
// disk (the new file then stands under it all the same).
void GetColors();
bool WriteColorCfg(const ColorScheme& scheme);

// The role texts of a scheme: a, b, "N/N", "N/N", c joined by ", ".
std::string RoleText(const ColorScheme& scheme, std::string_view role);
// ASSIGN_COLORS: the eight role variables from the current scheme.
void AssignColors();
// UST_KOLORC: GetColors, AssignColors, then the colour C_S.
void UstKolorc();
// COLORGET: slot 4 + ", " + slot 3.
std::string ColorGet();

// MYCOLOR: the picker; the chosen colour, or colour upper-cased after Esc.
std::string MyColor(int top, int left, std::string_view colour, std::string_view title);
// KOLOR: the scheme editor; RUNCOLORS: the editor of one role (by its
// place in the editor's list).
void Kolor();
void RunColors(const xb::Value& n);

}  // namespace qor
