// The text viewer: a text file (a print file, the output of a register
// printout) shown line by line in a framed window, with horizontal
// scrolling and a text search, without loading the file (VIEWFILE,
// VIEWTXT). Lines end with CR LF; a line longer than the viewer's chunk
// (1024 bytes) is shown as several lines of chunk bytes each.
//
// Registered: VIEWFILE, VIEWTXT, the line functions FREADLN, FILEGOFIRST,
// FILEGOLAST, GONEXTLN, GOPREVLN, FILESKIP (on the innermost open viewer)
// and the searches FRWDSRCH, BKWDSRCH.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qor {

inline constexpr size_t kViewerChunk = 1024;

// The lines of an open file (a handle of the runtime's file table), read
// where they are needed. The current line is the one the viewer stands on;
// its start is the file position the handle is left at.
//
// Chunks of a long line begin at the line's start and every chunk bytes
// after it, going forward and backward alike; a step moves over exactly the
// bytes the current line took and over its CR LF only when it had one.
class LineFile {
 public:
  explicit LineFile(int handle, size_t chunk = kViewerChunk) : handle_(handle), chunk_(chunk) {}

  // FILEGOFIRST: the first line; false for an empty file.
  bool First();
  // FILEGOLAST: the last line; false for an empty file.
  bool Last();
  // GONEXTLN / GOPREVLN: the next / previous line; false (and nothing moves)
  // at the end / the beginning.
  bool Next();
  bool Prev();
  // FILESKIP: n lines forward (n > 0) or back; the number moved, signed.
  long Skip(long n);

  // The current line: the text before its CR LF, or, for a part of a line
  // without one, the bytes read blank-padded to the chunk size.
  const std::string& Line() const noexcept { return line_; }
  int64_t Position() const noexcept { return pos_; }
  // Leaves the handle at the current line's start (moves leave it where the
  // last read did; whoever hands the handle on calls this first).
  void Settle() const;

  // The state of the current line, kept and put back by the searches.
  struct Mark {
    int64_t pos, line_start;
    size_t len;
    bool crlf;
    std::string line;
  };
  Mark Keep() const { return {pos_, line_start_, len_, crlf_, line_}; }
  void Restore(const Mark& m);

 private:
  struct Piece {
    size_t got = 0;    // bytes read at the position
    size_t len = 0;    // bytes of text
    bool crlf = false; // ended by CR LF
    std::string text;
  };
  Piece ReadAt(int64_t pos) const;
  void Take(int64_t pos, Piece p);
  // The bytes [pos, pos + n) as far as the file holds them, read through a
  // window of the file kept in memory (going backward, the window is read
  // so that it ends at pos + n). Valid until the next call.
  std::string_view Bytes(int64_t pos, size_t n, bool backward) const;
  // The start of the line whose text ends at `end` (just before its CR LF).
  int64_t LineStartBefore(int64_t end) const;
  bool CrLfBefore(int64_t pos) const;
  int64_t Size() const;

  int handle_;
  size_t chunk_;
  int64_t pos_ = 0;         // start of the current line (a chunk of a long line)
  int64_t line_start_ = 0;  // start of the whole line the chunk belongs to
  size_t len_ = 0;
  bool crlf_ = false;
  std::string line_;
  mutable int64_t window_start_ = 0;
  mutable std::string window_;          // its size is the capacity read into
  mutable size_t window_len_ = 0;       // bytes of it the file filled
  mutable bool window_at_end_ = false;  // the window reaches the end of the file
};

// FREADLN on a handle: up to n bytes from the handle's position; *line the
// text before the first CR LF (the position moves past it), or without one
// all the bytes read blank-padded to n (the position stays after them).
// Whether any byte was read.
bool FReadLn(int handle, std::string* line, size_t n = kViewerChunk);

// Whether line holds text, exactly or (case_sensitive false) in either case.
bool LineMatches(std::string_view line, std::string_view text, bool case_sensitive);

// FRWDSRCH / BKWDSRCH over a LineFile: from the next / previous line on,
// the first line that matches becomes current (true); with no match the
// current line stays (false). progress is told the lines passed.
bool SearchLines(LineFile& f, std::string_view text, bool case_sensitive, bool forward,
                 const std::function<void(long)>& progress = {});

// VIEWFILE and VIEWTXT.
void ViewFile(const std::string& file);
void ViewTxt(const std::string& file, int top, int left, int bottom, int right);

}  // namespace qor
