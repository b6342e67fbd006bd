// What the files of the swap share: the looks and steps of swap.cpp that
// the finish of an earlier version's journal (swap_earlier.cpp) takes too,
// and that file's part of the journal's decode and of the recovery. Each is
// described where it is defined.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tables/swap.h"
#include "xbase/error.h"

namespace qor::swapping {

// ---- swap.cpp -------------------------------------------------------------------

// The host path of a stored name.
std::optional<std::string> Host(const std::string& stored);
// The errno of the pass's first look that failed otherwise than for no file
// there (0 for none); NoteLook notes one; LooksHeld: none failed, FERROR set
// where one did (rule 5).
int& FailedLook();
void NoteLook(int e);
bool LooksHeld();
// Whether a file stands under the stored name (a failed look noted).
bool Exists(const std::string& stored);
// A rename of the swap, never over a file (rule 6).
bool Move(const std::string& from, const std::string& to, const CopiedTable* old, bool gives_name = false);
// Whether t's file of ext stands and is the swap's own (rule 7).
bool Ours(const SwapPlan& plan, const SwapFiles& f, const std::string& ext);
// Whether the copy has had the table's name (rule 2).
bool CopyHadTheName(const SwapPlan& plan, const SwapFiles& f);
// Drops the scratch name of a file a rename that died left under two (rule 6).
bool SettleBothNames(const SwapPlan& plan, const SwapFiles& f);
// Puts the names in the table's directory on the disk (rule 8).
bool SyncNames(const SwapFiles& f);
// What the header of the table at a host path says of its memo: 1, 0, or -1
// where none could be read.
int MemoHeaderSays(const std::string& path, int* err);
// The other table of the memo's stem whose header says it has a memo.
std::string MemoHolder(const SwapFiles& f, int* err);
// Puts the old table back (rules 3 and 4).
xb::ErrorRef UndoSwap(const SwapPlan& plan, const SwapFiles& f, const CopiedTable* old);

// ---- swap_earlier.cpp -----------------------------------------------------------

// Whether text is an earlier version's journal; if so *record is its one
// record up to its end line ("" where it is cut short) and *end whether it
// has that line.
bool EarlierRecord(const std::string& text, std::string_view* record, bool* end);
// The recovery of an earlier version's swap where the memo it took needs
// more than CompleteSwap: the outcome (nullptr: done), or none where the
// plain finish goes on.
std::optional<xb::ErrorRef> RecoverEarlierMemo(const SwapPlan& plan, const SwapFiles& f);

}  // namespace qor::swapping
