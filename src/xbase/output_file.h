// The rule for the files the program writes as output: print files (the
// console's printer device, which the XML spreadsheet writes through too),
// .xlsx workbooks and PDF documents. Whoever opens such a file asks here
// first, so that no name typed in a dialog, however careless, writes over the
// installation's data. The printer device, the workbook and the PDF writers
// open their files here too (OpenOutputFile), looking for locks on the
// descriptor they write through.
//
// An output file is refused when
//   - its name (or, for a symbolic link, the name the link leads to, link
//     after link, whether or not a file stands there yet) has the
//     extension of a table, memo or index (DBF, DBT, NTX, and the backups
//     $$F, $$T a structure upgrade leaves), of a memory file (MEM) or of a
//     configuration file (CFG), whether or not such a file exists yet; or
//   - it is an existing regular file that another open of it holds locked:
//     a whole-file share lock (flock, as every table file and FOPEN take
//     one), probed with a non-blocking exclusive flock that is given back at
//     once (by OpenOutputFile once the file is emptied); or any byte-range
//     lock (fcntl or open-file-description locks, read or write, anywhere
//     in the file: this covers the record, file and append locks at
//     1,000,000,000 and up, the index lock and the memo lock), probed with
//     F_OFD_GETLK, which places nothing. Either probe refused otherwise than
//     as held, as an unreachable NFS lock service refuses it with ENOLCK,
//     counts as held.
// A lock held by this program's own other opens counts as well: the table
// the program has open is as much in use as one another program has open.
// A file opened by another program without any lock cannot be seen.
#pragma once

#include <string>
#include <string_view>

namespace xb {

enum class OutputRefusal {
  kNone,      // may be written
  kDataFile,  // the name of a table, memo, index, .MEM or .CFG file
  kInUse,     // held under a share or byte-range lock
};

// What the rule says about writing host_path (a Linux path).
OutputRefusal CheckOutputFile(const std::string& host_path);

// Opens host_path (a Linux path) for writing under the rule. Where nothing
// stands there (or where a link there leads), the file is made, and being
// new it is written without a look for locks: a refusal never leaves behind
// a file this call made. An existing file is opened as it is: the locks are
// looked for on the descriptor opened, and only then is a regular file
// emptied (unless append; while its share lock is held), so a lock another
// program takes after an earlier look keeps its file as it is; a refused
// file is left as found, never erased. The descriptor (appending with
// append), or -1: refused with *refused saying why (errno EPERM), or the
// open's errno.
int OpenOutputFile(const std::string& host_path, bool append, OutputRefusal* refused);

// The name with ext (".PRN", ".XML") added when its last part (after the
// last "\" or "/") has no extension; an empty name stays empty.
std::string WithDefaultExtension(std::string_view name, std::string_view ext);

// The message for a refused output file: "Nie można zastąpić zbioru danych: "
// + name, in code page 852 (name as the user gave it).
std::string OutputRefusalText(std::string_view name);

}  // namespace xb
