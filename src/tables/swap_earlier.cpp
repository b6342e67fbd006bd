// The journal of an earlier version of the upgrade, and the finish of the
// swap it records.
//
// That version kept its journal under TAB.$$J (the table's file name with
// "$$J" for its extension, one name for the tables of a stem) as one
// record, begun with kEarlierHead, ended with a bare "END" line and
// rewritten in place at each state, so that a power loss could cut it short
// after the old table was aside (see MayDropUnread). The open finishes such
// a journal first where it names this table; one that names another table
// of the stem is never written over nor erased but by that table's open.
// Its swap is finished as today's is, but for the memo: that version took a
// file under the memo's name for the table's own wherever one stood, and it
// may be another table's of the stem (RecoverEarlierMemo). Its journal names
// no birth time, and one of a version yet earlier no identity at all: the
// files of t are then taken by their names (Ours, rule 7), and an upgrade
// never chooses a t that a journal standing in the directory names
// (TempsOfJournals).
#include "tables/swap_internal.h"

#include <optional>
#include <string>
#include <string_view>

#include "xbase/files.h"

namespace qor {
namespace swapping {
namespace {

// The first line of an earlier version's record.
constexpr std::string_view kEarlierHead = "QORADM SWAP 1\n";

// Whether the table under the stored name says it has a memo. One that
// cannot be read is taken as having one (the journal's word then stands);
// an open or read of it that fails otherwise than for no file there (EIO)
// is a failed look (rule 5), which the caller checks before its next step.
bool SaysItHasAMemo(const std::string& stored) {
  const std::optional<std::string> path = Host(stored);
  int err = 0;
  const int says = path ? MemoHeaderSays(*path, &err) : -1;
  if (err != 0) NoteLook(err);
  return says != 0;
}

// Whether another table than the swap's may have its memo under the swap's
// memo's name (MemoHolder): one says so, or a look that would tell failed.
bool AnotherTablesMemo(const SwapFiles& f) {
  int err = 0;
  return !MemoHolder(f, &err).empty() || err != 0;
}

}  // namespace

bool EarlierRecord(const std::string& text, std::string_view* record, bool* end) {
  if (!std::string_view(text).starts_with(kEarlierHead)) return false;
  const size_t at = text.find("\nEND\n");
  *end = at != std::string::npos;
  *record = std::string_view(text).substr(0, *end ? at + 1 : 0);
  return true;
}

std::optional<xb::ErrorRef> RecoverEarlierMemo(const SwapPlan& plan, const SwapFiles& f) {
  // An earlier version took a memo under the memo's name for the table's own
  // wherever one stood. Where the copy has none, the table had no memo field
  // (the copy keeps every field), so the memo its swap moved aside may be
  // another table's of the stem (RAP.DBT of RAP.DBF beside RAP.EDY): it is
  // neither moved aside nor erased, but put back under its name; where that
  // name is taken, every file stays (rule 5).
  if (plan.earlier && plan.old_memo && !plan.new_memo) {
    FailedLook() = 0;
    if (!SettleBothNames(plan, f)) return SwapError(xb::FError());
    if (Ours(plan, f, ".$$T")) {
      if (Exists(f.dbt) || !LooksHeld()) return SwapError(LooksHeld() ? xb::WE_FILE_EXISTS : xb::FError());
      if (!Move(f.t + ".$$T", f.dbt, nullptr, /*gives_name=*/true) || !SyncNames(f)) return SwapError(xb::FError());
    }
    if (!LooksHeld()) return SwapError(xb::FError());
    SwapPlan without = plan;
    without.old_memo = false;
    without.old_dbt = {};
    without.old_dbt_born = {};
    return CompleteSwap(without, f);
  }
  // The same where the copy has a memo of its own (a memo field added): the
  // old table's header, aside, tells whether the memo was its own. Where it
  // was not, the copy's memo would need the name of another table's memo:
  // the swap is undone while the copy has never had the table's name (the
  // memo back under its name, the old table under its own, the copy
  // erased), and once it has, every file stays (rule 5).
  if (plan.earlier && plan.old_memo && plan.new_memo) {
    FailedLook() = 0;
    const bool old_aside = Ours(plan, f, ".$$F");
    if (old_aside && !SaysItHasAMemo(f.t + ".$$F")) {
      const bool copy_out = !CopyHadTheName(plan, f);
      if (!LooksHeld()) return SwapError(xb::FError());
      if (!copy_out) return SwapError(xb::WE_FILE_EXISTS);
      SwapPlan back = plan;
      back.undo = true;
      return UndoSwap(back, f, nullptr);
    }
    // The old table erased already (the copy has had the name), the memo
    // aside not yet: its header is gone, and only another table of the stem
    // that says it has its memo under the memo's name tells whose the memo
    // aside may be. Where one does, every file stays.
    if (!old_aside && Ours(plan, f, ".$$T") && LooksHeld() && AnotherTablesMemo(f))
      return SwapError(xb::WE_FILE_EXISTS);
    if (!LooksHeld()) return SwapError(xb::FError());
  }
  return std::nullopt;
}

}  // namespace swapping

std::string EarlierJournalName(const std::string& name) {
  return (name.size() >= 3 ? name.substr(0, name.size() - 3) : name + ".") + "$$J";
}

}  // namespace qor
