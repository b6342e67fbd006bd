// Context help: the help table VEXAHELP (one record per help key and
// module: a hint line for the bottom row and a longer text for F1), the help
// variables that texts may name, the help viewer (F1) and the help editor
// (Shift+F1, only while the environment variable RMAKE is not empty).
//
// HelpItem: {hint line, record number of the text or 0}, NIL for no help.
// HelpMarkup, the conventions of the texts: a hint line "#KEY" stands for
// the record of KEY; "#" + a 10-character key in a text is replaced by that
// key's text (nested inclusions are followed to a bounded depth, so texts
// that include each other still end); "$" + a help variable's name is
// replaced by the variable's text; soft line breaks (141, 10) are removed.
//
// The help table is opened on first need (table code 1) and stays open; when
// it cannot be opened help switches itself off for the rest of the run. The
// table's record, the selected area and the screen are given back as they
// were by every function here. Every function is registered by its name.
#pragma once

#include <string>
#include <string_view>

#include "xbase/value.h"

namespace qor {

// The depth to which included texts are expanded: an inclusion deeper than
// this is left as written ("#" and the key).
inline constexpr int kHelpIncludeDepth = 8;

// SETHELPING: the help switch; lOn a logical sets it. Returns the old value.
bool SetHelping(const xb::Value& on = {});
// CHKFORHELP: the help table is open (opening it when no area holds it).
bool ChkForHelp();
// FINDHELPRECORD: positions the help table on the key's record for system,
// else for system 0.
bool FindHelpRecord(const xb::Value& key, int system);
// GETHELPITEM.
xb::Value GetHelpItem(const xb::Value& key);
// GETHELPLINE: the bottom row's text of a HelpItem.
std::string GetHelpLine(const xb::Value& item);
// DISPHELPLINE: the hint on the bottom row (nothing inside a dialog window);
// without an item the row is blanked.
void DispHelpLine(const xb::Value& item = {});
// DISPHELPTEXT: the viewer; true when a text was shown.
bool DispHelpText(const xb::Value& item);
// The text of a help record with every inclusion and help variable expanded
// and soft breaks removed ("" when it has none).
std::string ExpandedHelpText(uint32_t record);
// HelpMarkup's expansion of a text (the help table positioned as it likes;
// the caller keeps its record).
std::string ExpandHelpText(std::string text);

// The help variables (HLPINIT, HLPPUT, HLPDEL, HLPGET).
void HlpInit();
void HlpPut(const xb::Value& name, const xb::Value& text);
void HlpDel(const xb::Value& name);
xb::Value HlpGet(const xb::Value& name);

// EDITHELP and EDITXTHELP.
bool EditHelp(const xb::Value& key);
void EditTxtHelp(const xb::Value& key);

// VE_HELP: the descriptor of the module's own copy of the help table.
xb::Value VeHelp(const xb::Value& name);

}  // namespace qor
