// The pop-up browsers: modal pick lists in a window of their own over the
// records of the current table (VEXABROWSE) or the rows of an array
// (VEXAABROWSE), with a title, header and footer, incremental search in one
// column, keys and mouse. The pieces here (the window's size, the window
// stack, the scroll marks, the search) also serve the multi-select chooser.
//
// A column (BrowseColumn) is {heading, expression text (table) or element
// number as text (array), picture, frozen flag, expression flag (array),
// width}; the texts (BrowseTexts) {title, header, footer} or a title alone,
// ";" starting a new line of the header and footer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/browse.h"
#include "xbase/value.h"

namespace qor::popup {

struct Texts {
  std::string title, header, footer;
};
Texts ReadTexts(const xb::Value& texts);

// FRMHEAD: the text split at ";" into lines of at most width bytes; width
// <= 0 stands for the screen width and becomes the widest line.
std::vector<std::string> FrmHead(std::string_view text, int* width);

// BROW_DLUGOSC: the larger of the heading's length and the length of the
// expression's value on the current record (text as it is, number through
// the picture, date as date text, logical 1).
int BrowDlugosc(const xb::Value& heading, const xb::Value& expression, const xb::Value& picture);

struct Rect {
  int top = 0, left = 0, bottom = 0, right = 0;
};
// UST_WSP: a centred window for the columns and the rows needed; *width is
// the width asked for (at least) and comes back as the width used; *wide is
// set when the columns do not fit on the screen.
Rect UstWsp(const xb::Value& columns, int rows_needed, int* width, bool* wide, int extra);

// PREPRED's answer: the browse area and the search row, window-relative.
struct Frame {
  int top = 0, left = 0, bottom = 0, right = 0;
  int search_row = 0;
  int width = 0;  // the window's columns
  bool wide = false;  // the columns do not fit: ">>" on the search row
};
// PREPRED: works out a missing window (rows: the rows array, or the number
// of records), opens it (BROWSEPROLOG), draws title, header and footer.
Frame Prepred(const xb::Value& columns, const Texts& texts, xb::Value top, xb::Value bottom, xb::Value left,
              xb::Value right, const xb::Value& rows, int align, int extra);

// BROWSEPROLOG / BROWSEEPILOG: the browser window stack. The epilog keeps
// LASTKEY() as the key that ended the browser.
void BrowseProlog(int top, int left, int bottom, int right, bool wide = false);
void BrowseEpilog();
// Browser windows open now.
int BrowseDepth();
// Closes the browser windows opened after it was made, however the browser
// is left (an error in a column's expression too).
class WindowGuard {
 public:
  WindowGuard() : depth_(BrowseDepth()) {}
  ~WindowGuard() {
    while (BrowseDepth() > depth_) BrowseEpilog();
  }
  WindowGuard(const WindowGuard&) = delete;
  WindowGuard& operator=(const WindowGuard&) = delete;

 private:
  int depth_;
};

// BROWSESTAB: stabilises the browse completely.
void BrowseStab(xb::con::TBrowse& b);
// Whether rows stand above the first shown row or below the last one.
bool MoreAbove(xb::con::TBrowse& b);
bool MoreBelow(xb::con::TBrowse& b);
// The scroll-mark cells beside the browse's top and bottom data rows.
int MarkColumn(xb::con::TBrowse& b);
int TopDataRow(xb::con::TBrowse& b);
int BottomDataRow(xb::con::TBrowse& b);

// The controlling order's key of the current record as a block (NIL key
// without an order), and a key value as the text typed searches compare.
xb::Value OrderKeyBlock();
std::string KeyText(const xb::Value& key);

// Limits a table browse to the records whose key begins with scope.
void LimitToScope(xb::con::TBrowse& b, const std::string& scope, const xb::Value& key_block);
// Puts the current table on the first record whose key begins with scope
// unless it stands on one already.
void EnterScope(const std::string& scope, const xb::Value& key_block);
// The moves of a table browse: within the scope, or over all the records
// (as TBROWSEDB's) when the scope is empty.
void TableMoves(xb::con::TBrowse& b, const std::string& scope, const xb::Value& key_block);
// Makes column search_col (kept within the columns) the current one: the
// search column; answers its picture.
std::string UseSearchColumn(xb::con::TBrowse& b, int* search_col);

// LOOKUPDOWN: up to |count| records from the current one in count's
// direction (skip moves them), the nearest whose key begins with value:
// answers the signed number of records moved to it, or 0 with the record
// kept.
int LookUpDown(int count, const std::string& value, const xb::Value& key_block,
               const std::function<int(int)>& skip);

// LOOKFOR: moves the table to the first record whose key begins with
// sought unless the current one does; false ("Brak szukanej wartości.")
// when none does, the record kept. The browse is rebuilt from the record.
bool LookFor(xb::con::TBrowse& b, const std::string& sought, const xb::Value& key_block);
// A typed character (upper case where upper) added to the search text and
// looked for after the prefix; taken back when no record matches.
void TypeAhead(xb::con::TBrowse& b, std::string& typed, int key, bool upper, const std::string& prefix,
               const xb::Value& key_block);

// The search line: text at column col of row, padded to width and formatted
// by the picture, in C_I; an empty text clears the row.
void ShowSearch(const Frame& f, int col, int width, const std::string& text, const std::string& picture);

// The search column's width: the largest of its heading's, its picture's
// and its current value's length.
int SearchWidth(xb::con::TBrowse& b, int column);
// A primary click on the browse: on a mark one row, on a cell the cursor
// goes there; true when it was on a data cell.
bool ClickOnBrowse(xb::con::TBrowse& b, int row, int col);
// The marks beside the browse: more rows above, more below.
void DrawMarks(xb::con::TBrowse& b);

// The mouse codes of the session (DODMOUSEBTN, DODMOUSEDBL).
int PrimaryClick();
int DoubleClick();

// Printable keys of the searches: code page 852 letters up to 228.
inline bool Printable(int key) { return key >= 32 && key <= 228; }

}  // namespace qor::popup
