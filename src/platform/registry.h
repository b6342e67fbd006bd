// The registry of this host: a tree of keys holding named values (texts and
// numbers), kept in one file per host as HKLM is kept per machine: printers,
// window positions, mail settings and the launcher's session records belong
// to the workstation, not to the shared installation.
//
// The file lives in the directory named by QORADM_REGISTRY; without it in
// /var/lib/qoradm when that directory exists and may be written, else in
// $XDG_STATE_HOME/qoradm (~/.local/state/qoradm). Its name carries the host
// name, so a directory shared between hosts still keeps one tree per host.
//
// Several programs of the host update it at once: every change reads the
// current tree under an exclusive lock, changes it and puts the whole new
// file in place by rename, so no program loses another's values and a reader
// never sees half a file. Key and value names match without regard to case
// (as Windows registry names do) and keep the case they were created with.
//
// Paths are written as the registry functions of the system write them:
// "HKLM\SOFTWARE\ZIREZER\WINDOWS\Qor Adm " is the value "Qor Adm " of the
// key HKLM\SOFTWARE\ZIREZER\WINDOWS; a path ending with "\" names the key's
// default value (the name ""). The hives are "HKLM" and "HKCU" (also written
// HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER); both are kept in the host's tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace plat {

enum class RegStatus {
  kOk,
  kAbsent,   // the key (or the value) does not exist
  kDenied,   // the registry may not be read or written by this user
  kFailed,   // anything else: a key with subkeys to delete, a broken file, a full disk
  kNotEmpty, // RegDeleteKeyIfEmpty: the key holds subkeys or values and stays
};

// A registry path split into its key and value name.
struct RegPath {
  std::string key;    // "HKLM\SOFTWARE\ZIREZER\WINDOWS" (no trailing "\")
  std::string value;  // "Qor Adm "; "" for the default value
};
// Splits at the last "\". A path without "\" is a key of its own with the
// default value.
RegPath SplitRegPath(std::string_view path);
// The components of a key path, the hive first in its short name ("HKLM");
// empty components are dropped ("HKEY_LOCAL_MACHINE\A\" -> HKLM, A).
std::vector<std::string> SplitRegKey(std::string_view key);

// The directory and the file of this host's tree.
std::string RegistryDir();
std::string RegistryFile();
// The registry file when the last call found it damaged (not a tree this
// program wrote: a change failed with kFailed for it); empty otherwise.
std::string RegDamagedFile();
// Points the registry at another directory for the rest of the run (tests);
// an empty text goes back to the environment's choice.
void SetRegistryDir(std::string dir);

// --- Reading ---------------------------------------------------------------

// The value (text or number) into *out; kAbsent when the key or the value
// does not exist.
RegStatus RegRead(std::string_view key, std::string_view name, xb::Value* out);
// Whether the key exists (kOk) or not (kAbsent).
RegStatus RegKeyExists(std::string_view key);
// The names of the subkeys and the values of a key, in the order they were
// created; either pointer may be null.
RegStatus RegListKey(std::string_view key, std::vector<std::string>* subkeys, std::vector<std::string>* values);

// --- Writing (each call is one atomic change of the file) -------------------

// Writes a text or number value, creating the key and its parents.
RegStatus RegWrite(std::string_view key, std::string_view name, const xb::Value& value);
// Creates the key (and its parents) when missing.
RegStatus RegCreateKey(std::string_view key);
// Deletes one value; kAbsent when the key or the value does not exist.
RegStatus RegDeleteValue(std::string_view key, std::string_view name);
// Deletes a key that has no subkeys (kFailed when it has some); kAbsent when
// it does not exist. A hive is never deleted.
RegStatus RegDeleteKey(std::string_view key);
// Deletes a key only when it holds neither subkeys nor values, in one
// change (kNotEmpty otherwise): another program's value written meanwhile
// is never deleted with it.
RegStatus RegDeleteKeyIfEmpty(std::string_view key);
// Deletes a key with its whole tree; kAbsent when it does not exist.
RegStatus RegDeleteTree(std::string_view key);

// --- Open keys -------------------------------------------------------------------
//
// The functions that work on an open key take a handle: a number above 0
// naming a key path. Opening checks that the key exists (and, with create,
// makes it); the handle stays valid until closed, whatever happens to the key.

RegStatus RegOpenHandle(std::string_view key, bool create, int* handle);
// The key a handle names; false for a handle not open.
bool RegHandleKey(int handle, std::string* key);
void RegCloseHandle(int handle);

// --- Test support --------------------------------------------------------------

// Keys at or under `key` behave as keys this user has no rights to: reading
// and writing them answers kDenied. The real cause (a registry file the user
// may not write) cannot be made for a test that runs as root. Empty: none.
void DenyKeyForTest(std::string key);

}  // namespace plat
