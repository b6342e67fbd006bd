// Document identifiers: five bytes, each a digit 0-127 of a number written in
// base 128, most significant first, so that their index order is their
// numeric order. IDOBR (64) registers every identifier handed out; DO_NEW
// hands the next one out under the lock of the highest registered one (the
// first one, while none is registered, under the lock of IDOBR's record 1),
// so identifiers are unique across workstations.
#pragma once

#include <string>

#include "xbase/value.h"

namespace qor {

inline constexpr size_t kDocIdSize = 5;
// The identifier that means none: five bytes 0.
const std::string& NoDocId();

// NEXTDOKID: the next identifier, never holding the bytes 32, 34 or 39 and
// never made only of the bytes 9, 10, 13 and 32. A shorter text counts as
// padded with bytes 0 on the left.
std::string NextDocId(std::string id);
// KONWERTID: the base-128 value.
double DocIdValue(const std::string& id);

// DO_NEW: registers a new identifier in IDOBR and appends (or reuses) a DOBR
// row holding it, left current and locked for the caller to fill and release;
// committed unless no_commit. False when a lock or the append is refused.
bool NewDocument(bool no_commit);

// ISARC: whether the installation holds an archive (\ZQ\INSTAL\ARCDEF.DBF).
bool HasArchive();
// OBSPRCHECKID: IDOBR and DOBR hold the same identifiers in the same order;
// with an archive every DOBR identifier must be in IDOBR.
bool IdRegistryConsistent();
// REBUILDID: 1 with an archive (nothing done); else IDOBR rebuilt from DOBR,
// then 2 when the check was asked for and failed (or IDOBR could not be
// opened exclusively), else 0.
int RebuildIdRegistry(const xb::Value& descriptor, bool check);

}  // namespace qor
