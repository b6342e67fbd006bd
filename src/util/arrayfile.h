// Array files: a value kept in a file as its ValueText (the .CFG files,
// dictionaries, remembered values), and the safe replacing of a file's
// contents that every writer of a whole file uses.
#pragma once

#include <string>
#include <string_view>

#include "util/valuetext.h"
#include "xbase/value.h"

namespace util {

// Makes data the whole content of the file at a stored (Windows) path: a new
// file is written beside it, flushed to disk and renamed over the old one, so
// a failed save keeps the previous file and leaves nothing behind; the name
// is on the disk too before it returns. Returns false with *err (errno) set
// on failure (also where only the name could not be put on the disk: the new
// file then stands under it all the same).
bool ReplaceFileContents(std::string_view stored_path, std::string_view data, int* err = nullptr);

// Reads a whole file. False with *err (errno) set when it cannot be opened or read.
bool ReadFileContents(std::string_view stored_path, std::string* data, int* err = nullptr);

// WRITEARRAY: the file holds the ValueText of v afterwards, or (on failure)
// what it held before.
bool WriteArray(std::string_view stored_path, const xb::Value& v, const Progress& progress = {});

// READARRAY: false with *out unchanged when the file cannot be opened; false
// with *out NIL when it is damaged or truncated; true with the value read.
bool ReadArray(std::string_view stored_path, xb::Value* out, const Progress& progress = {});

}  // namespace util
