/*
 * Implements the GET input field: a value block is read into an edit buffer shaped by a parsed
 * picture and its EditMask, the cursor and editing methods change that buffer at 1-based editing
 * positions, and Assign or VarPut writes the converted value back through the block. SetFocus must
 * come first: the moves and edits return early without the focus, and most of them end by calling
 * Display, which draws the slice of the buffer visible under @S. Script code reaches the same
 * methods through Send, which tries blocks added at run time from one shared per-class table
 * before the built-in name switch. GETNEW and __GET are registered as functions, and NewGet builds
 * fields by calling GETNEW by name.
 */
#include "console/get.h"

#include <map>
#include <unordered_map>

#include "console/keys.h"
#include "console/screen.h"
#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/gc.h"
#include "xbase/settings.h"

namespace xb::con {
namespace {

// --- Messages added at run time --------------------------------------------

std::map<std::string, std::map<std::string, Value, std::less<>>, std::less<>>& AddedMessages() {
  // Function-local static, built on first use and shared by every field and class: the outer key
  // is the class name, the inner key the message name. std::less<> lets lookups take a string_view
  // without building a string.
  static std::map<std::string, std::map<std::string, Value, std::less<>>, std::less<>> table;
  return table;
}

// Splits a colour string into its pairs.
std::vector<std::string> SplitPairs(std::string_view spec) {
  // Splits at every comma and keeps empty pairs: "W/B,,N/W" gives "W/B", "", "N/W". An empty spec
  // gives one empty string, and a trailing comma adds a final empty one, because the <= lets the
  // text after the last comma be taken.
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= spec.size()) {
    size_t comma = spec.find(',', start);
    if (comma == std::string_view::npos) comma = spec.size();
    out.emplace_back(spec.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

// Strips only spaces from both ends; an empty or all-space string gives "".
std::string Trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

// A non-number keeps dflt, so assigning NIL to ROW leaves the row as it was; a number is truncated
// by the cast (3.7 gives 3).
int ToInt(const Value& v, int dflt) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : dflt; }

}  // namespace

void AddClassMessage(std::string_view class_name, std::string_view message, Value block) {
  // The keys go through Upper. operator[] creates the class entry even when a NIL block only
  // erases, and that entry stays afterwards, so FindClassMessage's empty-table shortcut no longer
  // applies once any call has been made.
  auto& cls = AddedMessages()[Upper(class_name)];
  std::string m = Upper(message);
  if (block.IsNil()) cls.erase(m);
  else cls[m] = std::move(block);
}

// Looks up both names exactly as given. The pointer refers into the map: its value changes if the
// message is added again, and it dangles if the message is removed, which is why SendAdded copies
// the block before running it.
const Value* FindClassMessage(std::string_view class_name, std::string_view message) {
  auto& table = AddedMessages();
  if (table.empty()) return nullptr;
  auto c = table.find(class_name);
  if (c == table.end()) return nullptr;
  auto m = c->second.find(message);
  return m == c->second.end() ? nullptr : &m->second;
}

Value CallWithSelf(const Value& block, const Value& self, Args& args) {
  // Builds a fresh list with self at index 0, so each message argument moves up by one;
  // by-reference arguments are passed on as references, so the block can write through them.
  ArgList list;
  list.Add(self);
  for (size_t i = 0; i < args.Count(); ++i) {
    if (args.ByRef(i)) list.AddRef(args.Ref(i));
    else list.Add(args[i]);
  }
  Args a = list.View();
  return EvalBlock(block, a);
}

Get* AsGet(const Value& v) noexcept { return dynamic_cast<Get*>(v.AsObject()); }

// --- Construction ----------------------------------------------------------

Get::Get(int row, int col, Value block, std::string name, std::string picture,
         std::string color_spec)
    : row_(row), col_(col), block_(std::move(block)), name_(std::move(name)) {
  // These run in the body after the member initialisers; has_focus_ is still false here, so
  // SetPicture only parses and builds no buffer.
  SetPicture(std::move(picture));
  SetColorSpec(std::move(color_spec));
}

void Get::SetPicture(std::string picture) {
  // The raw text is kept for the PICTURE message and for formatting without the focus. With the
  // focus, the buffer is rebuilt from the variable's current value rather than from original_, and
  // the cursor and scrolling restart; changed_ and the other flags are left as they were.
  picture_text_ = std::move(picture);
  picture_ = Picture::Parse(picture_text_);
  if (has_focus_) {
    MakeBuffer(VarGet());
    pos_ = mask_.FirstEditable();
    type_out_ = pos_ == 0;
    disp_first_ = 1;
  }
}

void Get::SetColorSpec(std::string spec) {
  // Four colours are kept. The defaults are unselected, enhanced, standard and enhanced from the
  // current set; with _SET_INTENSITY off, the first two fall back to standard. A pair that parses
  // replaces its default, and a missing or unparsable pair keeps it, so "W/B" sets only colour 0.
  const ColourSet& cur = Colours();
  Attr dflt[4] = {cur.slot[kUnselected], cur.slot[kEnhanced], cur.slot[kStandard], cur.slot[kEnhanced]};
  if (!GetSetting(_SET_INTENSITY).AsLogical()) dflt[0] = dflt[1] = cur.slot[kStandard];
  std::vector<std::string> pairs = SplitPairs(spec);
  for (int i = 0; i < 4; ++i) {
    std::optional<Attr> a;
    if (i < static_cast<int>(pairs.size())) a = ParseColourPair(Trimmed(pairs[i]));
    colors_[i] = a ? *a : dflt[i];
  }
  // An empty spec is replaced by the text of the first three colours in use, so COLORSPEC reports
  // them; a non-empty spec is stored as given, even when some of its pairs failed to parse.
  if (spec.empty()) {
    spec = ColourPairText(colors_[0]) + "," + ColourPairText(colors_[1]) + "," +
           ColourPairText(colors_[2]);
  }
  color_spec_ = std::move(spec);
}

// --- The variable ----------------------------------------------------------

Value Get::VarGet() {
  // Without a block the value is NIL. Called with no argument, the block answers the variable.
  // Each number in the subscript array then selects one level of nested element, so {2,1} reads
  // the element that 1 selects inside the one that 2 selects. A missing element answers NIL.
  if (!block_.IsBlock()) return Value();
  Value v = EvalBlock(block_);
  if (Array* subs = subscript_.AsArray()) {
    for (const Value& s : subs->items) {
      Value* e = v.At(static_cast<size_t>(s.AsNumber()));
      if (!e) return Value();
      // e points into v, so the element is copied out before v is replaced; moving *e straight
      // into v would read from the value being overwritten.
      Value next = *e;
      v = std::move(next);
    }
  }
  return v;
}

void Get::VarPut(const Value& v) {
  if (!block_.IsBlock()) return;
  Array* subs = subscript_.AsArray();
  // Without subscripts, the block is called with the value as its only argument, which assigns the
  // variable.
  if (!subs || subs->items.empty()) {
    EvalBlock(block_, {v});
    return;
  }
  // With subscripts, the block is read once to get the outer value, the path is walked down, and
  // the last element is overwritten through the pointer that At returns. A missing element at any
  // level raises a bound error carrying the holder and the failing index, and nothing is written.
  Value holder = EvalBlock(block_);
  Value* e = nullptr;
  for (const Value& s : subs->items) {
    e = holder.At(static_cast<size_t>(s.AsNumber()));
    if (!e) {
      RaiseSubstitute(EG_BOUND, 1133, "Bound error", "array assign", {holder, s});
      return;
    }
    // Only the intermediate levels replace holder; at the last level e is left pointing into the
    // current holder, so the assignment below lands there.
    if (&s != &subs->items.back()) {
      Value next = *e;
      holder = std::move(next);
    }
  }
  *e = v;
}

Value Get::UnTransform() const {
  // Answers NIL without the focus. With it, the mask converts the buffer back to a value and is
  // also given original_.
  if (!has_focus_) return Value();
  return mask_.FromBuffer(buffer_, original_);
}

void Get::Assign() {
  if (has_focus_) VarPut(UnTransform());
}

bool Get::BadDate() const { return has_focus_ && mask_.IsBadDate(buffer_); }

void Get::MakeBuffer(const Value& v) {
  // The mask is chosen from the picture and the value. minus_ is set only for a numeric mask with
  // a negative value, so zero or a positive number clears it.
  mask_ = EditMask::For(picture_, v);
  buffer_ = mask_.ToBuffer(v);
  minus_ = mask_.type == 'N' && v.AsNumber() < 0;
}

void Get::SetBuffer(std::string b) {
  if (!has_focus_) return;
  // Pads with spaces or cuts to the template length, so positions 1..Length stay valid: a template
  // of 5 with "12" gives "12   ". For numbers, minus_ follows any '-' or '(' in the new text.
  b.resize(mask_.tmpl.size(), ' ');
  buffer_ = std::move(b);
  if (mask_.type == 'N') minus_ = buffer_.find_first_of("-(") != std::string::npos;
}

void Get::SetPos(int p) {
  if (!has_focus_) return;
  int len = mask_.Length();
  if (len == 0) {
    pos_ = 0;
    return;
  }
  // Clamps into 1..Length, then leaves a non-editing position for the next editing one, or for the
  // previous one when none follows. With a length of 5, SetPos(9) becomes 5; if only position 3 is
  // a literal, SetPos(3) lands on 4.
  p = std::clamp(p, 1, len);
  if (!mask_.Editable(p)) {
    int n = mask_.NextEditable(p);
    p = n ? n : mask_.PrevEditable(p);
  }
  pos_ = p;
}

// --- Focus and display -----------------------------------------------------

void Get::SetFocus() {
  // A second call while focused does nothing, so original_ is read once here; it is what Undo
  // restores. clear_ is set for @K pictures and for every number, so the first character typed at
  // the first editing position blanks the field. type_out_ reports a mask with no editing
  // position, where FirstEditable answers 0.
  if (has_focus_) return;
  original_ = VarGet();
  has_focus_ = true;
  MakeBuffer(original_);
  pos_ = mask_.FirstEditable();
  type_out_ = pos_ == 0;
  past_edge_ = false;
  changed_ = false;
  rejected_ = false;
  clear_ = picture_.fn.clear_first || mask_.type == 'N';
  disp_first_ = 1;
  Display();
}

void Get::KillFocus() {
  // Does not call Assign, so the edit is kept only if the caller assigned it first. The buffer is
  // left in place, but with has_focus_ false the BUFFER message answers NIL and Display draws the
  // formatted variable instead.
  has_focus_ = false;
  pos_ = 0;
  clear_ = false;
  type_out_ = false;
  disp_first_ = 1;
  Display();
}

void Get::Reset() {
  // Resets the same state as SetFocus, but rereads the variable and keeps original_; it does
  // nothing without the focus.
  if (!has_focus_) return;
  MakeBuffer(VarGet());
  pos_ = mask_.FirstEditable();
  type_out_ = pos_ == 0;
  past_edge_ = false;
  changed_ = false;
  rejected_ = false;
  clear_ = picture_.fn.clear_first || mask_.type == 'N';
  disp_first_ = 1;
  Display();
}

void Get::UpdateBuffer() {
  // Without the focus it only redraws. With it, SetPos re-clamps the old cursor onto the new mask,
  // which matters when the value's width has changed.
  if (!has_focus_) {
    Display();
    return;
  }
  int keep = pos_;
  MakeBuffer(VarGet());
  SetPos(keep);
  Display();
}

void Get::Undo() {
  if (!has_focus_) return;
  // The variable gets original_ first, so the Reset that follows rebuilds the buffer from it.
  VarPut(original_);
  Reset();
  changed_ = false;
}

int Get::DisplayWidth() const noexcept {
  // Without the focus it answers the @S width, or 0 without @S. With the focus it answers the @S
  // width when that is smaller than the buffer, otherwise the buffer's length: @S10 on a
  // 25-character buffer gives 10, and @S30 gives 25.
  int len = has_focus_ ? static_cast<int>(buffer_.size()) : -1;
  if (len < 0) return picture_.fn.scroll_width;  // unknown until formatted
  int w = picture_.fn.scroll_width;
  return w > 0 && w < len ? w : len;
}

void Get::ScrollToCursor() {
  // Moves the window [disp_first_, disp_first_+w-1] just enough to contain pos_ and never lets it
  // run past the buffer's end. With w=10, len=25 and disp_first_=1, pos 14 gives 5 (positions
  // 5..14 shown); moving back to pos 3 then gives 3.
  int w = DisplayWidth();
  if (w <= 0 || pos_ <= 0) {
    disp_first_ = 1;
    return;
  }
  if (pos_ < disp_first_) disp_first_ = pos_;
  if (pos_ >= disp_first_ + w) disp_first_ = pos_ - w + 1;
  int len = static_cast<int>(buffer_.size());
  if (disp_first_ > len - w + 1) disp_first_ = std::max(1, len - w + 1);
}

std::string Get::DisplayedText() {
  // ScrollToCursor runs first so that disp_first_ is current for the slice. Without the focus, the
  // variable is formatted afresh through the picture text on every call and cut to the @S width.
  if (has_focus_) {
    ScrollToCursor();
    return buffer_.substr(disp_first_ - 1, DisplayWidth());
  }
  std::string s = FormatForDisplay(picture_text_, VarGet());
  int w = picture_.fn.scroll_width;
  if (w > 0 && static_cast<int>(s.size()) > w) s.resize(w);
  return s;
}

void Get::Display() {
  std::string text = DisplayedText();
  // Colour 1 is used with the focus and colour 0 without it.
  Attr a = has_focus_ ? colors_[1] : colors_[0];
  WriteAt(row_, col_, text, a);
  // The qualified name calls the free console cursor function, not the member SetPos(int). With
  // col 10, pos 14 and disp_first_ 5, the cursor goes to column 19.
  if (has_focus_ && pos_ > 0) ::xb::con::SetPos(row_, col_ + pos_ - disp_first_);
}

void Get::ColorDisp(std::string spec) {
  SetColorSpec(std::move(spec));
  Display();
}

// --- Moves -----------------------------------------------------------------

void Get::Home() {
  if (!has_focus_) return;
  // Dropping clear_ means the first character typed after any move no longer blanks a number.
  clear_ = false;
  type_out_ = false;
  past_edge_ = false;
  pos_ = mask_.FirstEditable();
  Display();
}

void Get::End() {
  if (!has_focus_) return;
  clear_ = false;
  type_out_ = false;
  past_edge_ = false;
  // After the last character typed, or on the last position when the field is full.
  int last = mask_.LastEditable();
  int p = 0;
  for (int i = last; i >= 1; --i) {
    if (mask_.Editable(i) && buffer_[i - 1] != ' ') {
      p = i;
      break;
    }
  }
  if (p == 0) p = mask_.FirstEditable();
  else if (int n = mask_.NextEditable(p)) p = n;
  pos_ = p;
  Display();
}

void Get::Right() {
  if (!has_focus_) return;
  clear_ = false;
  // On the last editing position the cursor stays put, and both flags record the attempt to leave.
  int n = mask_.NextEditable(pos_);
  if (n) {
    pos_ = n;
    type_out_ = past_edge_ = false;
  } else {
    type_out_ = past_edge_ = true;
  }
  Display();
}

void Get::Left() {
  if (!has_focus_) return;
  clear_ = false;
  int n = mask_.PrevEditable(pos_);
  if (n) {
    pos_ = n;
    type_out_ = past_edge_ = false;
  } else {
    type_out_ = past_edge_ = true;
  }
  Display();
}

void Get::WordRight() {
  if (!has_focus_) return;
  clear_ = false;
  // Starting on a blank skips only the blanks. For "AB CD" at position 1, the first loop passes 1
  // and 2, and the second loop passes 3, landing on 4. If no word follows, p reaches 0 and the
  // cursor stays with the flags set.
  int p = pos_;
  // Past the rest of this word, then past the blanks to the next word.
  while (p && buffer_[p - 1] != ' ') p = mask_.NextEditable(p);
  while (p && buffer_[p - 1] == ' ') p = mask_.NextEditable(p);
  if (p) {
    pos_ = p;
    type_out_ = past_edge_ = false;
  } else {
    type_out_ = past_edge_ = true;
  }
  Display();
}

void Get::WordLeft() {
  if (!has_focus_) return;
  clear_ = false;
  // The search starts one position before the cursor, so a cursor already at a word's start goes
  // to the previous word. For "AB CD" at position 4, 3 is blank, 2 is reached, then 1, giving 1.
  // If only blanks lie before the cursor, it goes to the first editing position.
  int p = mask_.PrevEditable(pos_);
  if (!p) {
    type_out_ = past_edge_ = true;
    Display();
    return;
  }
  while (p && buffer_[p - 1] == ' ') p = mask_.PrevEditable(p);
  if (!p) {
    pos_ = mask_.FirstEditable();
  } else {
    // Back to the first character of this word.
    for (int q = mask_.PrevEditable(p); q && buffer_[q - 1] != ' '; q = mask_.PrevEditable(q)) p = q;
    pos_ = p;
  }
  type_out_ = past_edge_ = false;
  Display();
}

void Get::ToDecPos() {
  // Does nothing unless the field holds a number. The buffer is converted to a value and back,
  // which re-aligns what was typed into the mask's format. The cursor then goes to the first
  // editing position after dec_pos, or to the last editing position without a decimal point, and
  // the field counts as changed.
  if (!has_focus_ || mask_.type != 'N') return;
  clear_ = false;
  bool was_minus = minus_;
  Value v = UnTransform();
  buffer_ = mask_.ToBuffer(v);
  if (was_minus && v.AsNumber() == 0 && buffer_.find('-') == std::string::npos) {
    // "-" typed before any digit: keep the sign beside the zero.
    int end = mask_.dec_pos ? mask_.dec_pos - 1 : mask_.Length();
    int last = mask_.PrevEditable(end + 1);
    int before = last ? mask_.PrevEditable(last) : 0;
    if (before && buffer_[before - 1] == ' ') buffer_[before - 1] = '-';
  }
  minus_ = buffer_.find_first_of("-(") != std::string::npos;
  int p = mask_.dec_pos ? mask_.NextEditable(mask_.dec_pos) : 0;
  pos_ = p ? p : mask_.LastEditable();
  type_out_ = past_edge_ = false;
  changed_ = true;
  Display();
}

// --- Editing ---------------------------------------------------------------

int Get::RunEnd(int p) const {
  // Integer positions of a number form their own run, which ends before the point, so shifting
  // never pushes a digit across it: with "999.99" and p=2 the run ends at 3. Any other position
  // runs to the last editing position.
  if (mask_.type == 'N' && mask_.dec_pos && p < mask_.dec_pos) return mask_.PrevEditable(mask_.dec_pos);
  return mask_.LastEditable();
}

void Get::ShiftRight(int p) {
  int end = RunEnd(p);
  // Collect the editing positions p..end, move each character one along.
  std::vector<int> ps;
  // Literals are skipped. Copying from the end backwards moves each character one editing position
  // along: "AB " at p=1 gives "AAB". The character at the run's end is lost, and p keeps its old
  // character until PutChar overwrites it.
  for (int q = p; q && q <= end; q = mask_.NextEditable(q)) ps.push_back(q);
  for (size_t i = ps.size(); i-- > 1;) buffer_[ps[i] - 1] = buffer_[ps[i - 1] - 1];
}

void Get::ShiftLeft(int p) {
  int end = RunEnd(p);
  std::vector<int> ps;
  // Each editing position takes its follower's character and the last one gets a blank: "ABC" at
  // p=1 gives "BC ".
  for (int q = p; q && q <= end; q = mask_.NextEditable(q)) ps.push_back(q);
  if (ps.empty()) return;
  for (size_t i = 0; i + 1 < ps.size(); ++i) buffer_[ps[i] - 1] = buffer_[ps[i + 1] - 1];
  buffer_[ps.back() - 1] = ' ';
}

void Get::BufferEdited() {
  // Shifts and deletions can move or remove the sign, so minus_ is recomputed from the buffer and
  // not tracked per key.
  if (mask_.type == 'N') minus_ = buffer_.find_first_of("-(") != std::string::npos;
  changed_ = true;
}

void Get::PutChar(unsigned char c, bool insert) {
  if (!has_focus_ || pos_ == 0) return;
  // In a number, '.' or ',' jumps to the decimal point and is never stored.
  if (mask_.type == 'N' && (c == '.' || c == ',')) {
    ToDecPos();
    return;
  }
  char ch = AcceptChar(mask_.tmpl[pos_ - 1], c, mask_.type, mask_.fn);
  // A 0 from AcceptChar means the template refuses the character: rejected_ is set, and the buffer
  // and the display are left untouched.
  if (!ch) {
    rejected_ = true;
    return;
  }
  if (clear_ && pos_ == mask_.FirstEditable()) {
    // The field starts afresh: blanks with the template's literals.
    for (int i = 1; i <= mask_.Length(); ++i) {
      char t = mask_.tmpl[i - 1];
      // With the european flag, '.' and ',' swap in the literals, so "999,999.99" is laid out as "
      // .   ,  ".
      if (mask_.type == 'N' && mask_.fn.european) t = t == '.' ? ',' : t == ',' ? '.' : t;
      buffer_[i - 1] = mask_.Editable(i) ? ' ' : t;
    }
    if (mask_.type == 'N') minus_ = false;
  }
  clear_ = false;
  // In insert mode the run shifts first, so the typed character opens room instead of replacing
  // one.
  if (insert) ShiftRight(pos_);
  buffer_[pos_ - 1] = ch;
  rejected_ = false;
  BufferEdited();
  int n = mask_.NextEditable(pos_);
  if (n) {
    pos_ = n;
    type_out_ = past_edge_ = false;
  } else {
    // After the last editing position the character is still stored, but the cursor stays and the
    // flags record the edge.
    type_out_ = past_edge_ = true;
  }
  Display();
}

void Get::Insert(unsigned char c) { PutChar(c, true); }
void Get::Overstrike(unsigned char c) { PutChar(c, false); }

void Get::Delete() {
  if (!has_focus_ || pos_ == 0) return;
  clear_ = false;
  type_out_ = false;
  // Removes the character under the cursor, and the rest of its run slides left; the cursor does
  // not move.
  ShiftLeft(pos_);
  BufferEdited();
  Display();
}

void Get::BackSpace() {
  if (!has_focus_) return;
  // At the first editing position only clear_ drops and nothing is redrawn; otherwise the cursor
  // steps back and the character there is deleted.
  int p = mask_.PrevEditable(pos_);
  if (!p) {
    clear_ = false;
    return;
  }
  pos_ = p;
  Delete();
}

void Get::DelLeft() { BackSpace(); }

void Get::DelRight() {
  if (!has_focus_) return;
  // Deletes the character after the cursor and keeps the cursor; nothing happens on the last
  // editing position.
  int n = mask_.NextEditable(pos_);
  if (!n) return;
  clear_ = false;
  ShiftLeft(n);
  BufferEdited();
  Display();
}

void Get::DelWordLeft() {
  if (!has_focus_ || pos_ == 0) return;
  int end = pos_;
  // Finds the word start as WordLeft does, counts the editing positions from there up to the
  // cursor, then deletes that many at the start. For "AB CD" at position 4, the start is 1 and the
  // count is 3, giving "CD   " with the cursor on 1.
  int p = mask_.PrevEditable(pos_);
  if (!p) return;
  while (p && buffer_[p - 1] == ' ') p = mask_.PrevEditable(p);
  if (!p) p = mask_.FirstEditable();
  else
    for (int q = mask_.PrevEditable(p); q && buffer_[q - 1] != ' '; q = mask_.PrevEditable(q)) p = q;
  int count = 0;
  for (int q = p; q && q < end; q = mask_.NextEditable(q)) ++count;
  pos_ = p;
  clear_ = false;
  for (int i = 0; i < count; ++i) ShiftLeft(pos_);
  BufferEdited();
  Display();
}

void Get::DelWordRight() {
  if (!has_focus_ || pos_ == 0) return;
  int count = 0;
  int q = pos_;
  // Counts the rest of this word plus the blanks after it, then deletes that many at the cursor:
  // "AB CD" at position 1 gives "CD   ". From a blank, only the blanks are counted.
  while (q && buffer_[q - 1] != ' ') {
    ++count;
    q = mask_.NextEditable(q);
  }
  while (q && buffer_[q - 1] == ' ') {
    ++count;
    q = mask_.NextEditable(q);
  }
  clear_ = false;
  for (int i = 0; i < count; ++i) ShiftLeft(pos_);
  BufferEdited();
  Display();
}

void Get::DelEnd() {
  if (!has_focus_ || pos_ == 0) return;
  clear_ = false;
  // Blanks every editing position from the cursor to the mask's end, across the decimal point too;
  // literals are kept.
  for (int q = pos_; q; q = mask_.NextEditable(q)) buffer_[q - 1] = ' ';
  BufferEdited();
  Display();
}

// --- Messages --------------------------------------------------------------

namespace {

// One id per name, shared by variable reads, '_' assignments and method calls.
enum Msg {
  M_ROW, M_COL, M_NAME, M_BLOCK, M_PICTURE, M_COLORSPEC, M_BUFFER, M_POS, M_CHANGED, M_HASFOCUS,
  M_TYPEOUT, M_PASTEDGE, M_REJECTED, M_CLEAR, M_MINUS, M_BADDATE, M_DECPOS, M_TYPE, M_ORIGINAL,
  M_EXITSTATE, M_CARGO, M_PREBLOCK, M_POSTBLOCK, M_READER, M_SUBSCRIPT, M_CLASSNAME,
  // methods
  M_SETFOCUS, M_KILLFOCUS, M_DISPLAY, M_COLORDISP, M_RESET, M_UPDATEBUFFER, M_UNDO, M_HOME, M_END,
  M_LEFT, M_RIGHT, M_WORDLEFT, M_WORDRIGHT, M_TODECPOS, M_INSERT, M_OVERSTRIKE, M_BACKSPACE,
  M_DELETE, M_DELLEFT, M_DELRIGHT, M_DELWORDLEFT, M_DELWORDRIGHT, M_DELEND, M_UNTRANSFORM,
  M_VARGET, M_VARPUT, M_ASSIGN,
};

const std::unordered_map<std::string_view, Msg>& MessageIds() {
  // The keys are upper-case string literals, which live for the whole program; the lookup is
  // case-sensitive.
  static const std::unordered_map<std::string_view, Msg> ids = {
      {"ROW", M_ROW}, {"COL", M_COL}, {"NAME", M_NAME}, {"BLOCK", M_BLOCK}, {"PICTURE", M_PICTURE},
      {"COLORSPEC", M_COLORSPEC}, {"BUFFER", M_BUFFER}, {"POS", M_POS}, {"CHANGED", M_CHANGED},
      {"HASFOCUS", M_HASFOCUS}, {"TYPEOUT", M_TYPEOUT}, {"PASTEDGE", M_PASTEDGE},
      {"REJECTED", M_REJECTED}, {"CLEAR", M_CLEAR}, {"MINUS", M_MINUS}, {"BADDATE", M_BADDATE},
      {"DECPOS", M_DECPOS}, {"TYPE", M_TYPE}, {"ORIGINAL", M_ORIGINAL}, {"EXITSTATE", M_EXITSTATE},
      {"CARGO", M_CARGO}, {"PREBLOCK", M_PREBLOCK}, {"POSTBLOCK", M_POSTBLOCK},
      {"READER", M_READER}, {"SUBSCRIPT", M_SUBSCRIPT}, {"CLASSNAME", M_CLASSNAME},
      {"SETFOCUS", M_SETFOCUS}, {"KILLFOCUS", M_KILLFOCUS}, {"DISPLAY", M_DISPLAY},
      {"COLORDISP", M_COLORDISP}, {"RESET", M_RESET}, {"UPDATEBUFFER", M_UPDATEBUFFER},
      {"UNDO", M_UNDO}, {"HOME", M_HOME}, {"END", M_END}, {"LEFT", M_LEFT}, {"RIGHT", M_RIGHT},
      {"WORDLEFT", M_WORDLEFT}, {"WORDRIGHT", M_WORDRIGHT}, {"TODECPOS", M_TODECPOS},
      {"INSERT", M_INSERT}, {"OVERSTRIKE", M_OVERSTRIKE}, {"BACKSPACE", M_BACKSPACE},
      {"DELETE", M_DELETE}, {"DELLEFT", M_DELLEFT}, {"DELRIGHT", M_DELRIGHT},
      {"DELWORDLEFT", M_DELWORDLEFT}, {"DELWORDRIGHT", M_DELWORDRIGHT}, {"DELEND", M_DELEND},
      {"UNTRANSFORM", M_UNTRANSFORM}, {"VARGET", M_VARGET}, {"VARPUT", M_VARPUT},
      {"ASSIGN", M_ASSIGN},
  };
  return ids;
}

unsigned char FirstByte(const Value& v) {
  // Text gives its first byte, and a number gives its value as a character code reduced to one
  // byte (65 and 321 both give 'A'); anything else gives 0.
  if (v.IsText() && !v.AsText().empty()) return static_cast<unsigned char>(v.AsText()[0]);
  if (v.IsNumber()) return static_cast<unsigned char>(static_cast<int>(v.AsNumber()));
  return 0;
}

}  // namespace

bool Get::SendAdded(std::string_view message, Args& args, Value* result) {
  std::string cls = ClassName();
  // Tries the object's own class, then "GET". For a plain Get the class is "GET", so the break
  // ends the loop after one pass. The exact message is tried before an added NAME answers _NAME.
  for (std::string_view c : {std::string_view(cls), std::string_view("GET")}) {
    const Value* b = FindClassMessage(c, message);
    if (!b && message.size() > 1 && message[0] == '_') {
      // An added NAME answers _NAME too, with the value as its argument.
      b = FindClassMessage(c, message.substr(1));
    }
    if (b) {
      // If the object is not owned by a shared_ptr, the block receives NIL as self.
      std::shared_ptr<Get> self = weak_from_this().lock();
      Value keep = *b;  // the table may change while the block runs
      *result = CallWithSelf(keep, self ? Value(ObjectRef(self)) : Value(), args);
      return true;
    }
    if (c == "GET") break;
  }
  return false;
}

bool Get::GcTrace(GcVisitor& v) const {
  // The seven Value members are reported here and released below; a new Value member must be added
  // to both lists.
  for (const Value* p : {&block_, &original_, &cargo_, &pre_block_, &post_block_, &reader_, &subscript_}) v(*p);
  return true;
}

void Get::GcRelease(GcBag& bag) {
  for (Value* p : {&block_, &original_, &cargo_, &pre_block_, &post_block_, &reader_, &subscript_}) bag.Take(*p);
}

Value Get::Send(std::string_view message, Args& args) {
  Value r;
  // Added messages win over built-ins of the same name.
  if (SendAdded(message, args, &r)) return r;
  return SendBuiltin(message, args);
}

Value Get::SendBuiltin(std::string_view message, Args& args) {
  // A leading '_' makes the message an assignment. An unknown name raises the no-variable error
  // for assignments and the no-method error otherwise.
  bool assign = !message.empty() && message[0] == '_';
  std::string_view name = assign ? message.substr(1) : message;
  auto it = MessageIds().find(name);
  if (it == MessageIds().end()) {
    return RaiseSubstitute(assign ? EG_NOVARMETHOD : EG_NOMETHOD, assign ? 1005 : 1004,
                           assign ? "No exported variable" : "No exported method",
                           std::string(message), {});
  }
  std::shared_ptr<Get> keep = weak_from_this().lock();
  Value self = keep ? Value(ObjectRef(keep)) : Value();
  const Value& a0 = args[0];
  // Assignments answer their argument. Read-only names such as HASFOCUS reach the default branch
  // and raise the no-variable error.
  if (assign) {
    switch (it->second) {
      case M_ROW: row_ = ToInt(a0, row_); break;
      case M_COL: col_ = ToInt(a0, col_); break;
      case M_NAME: name_ = a0.AsText(); break;
      case M_BLOCK: block_ = a0; break;
      case M_PICTURE: SetPicture(a0.AsText()); break;
      case M_COLORSPEC: SetColorSpec(a0.AsText()); break;
      case M_BUFFER: SetBuffer(a0.AsText()); break;
      case M_POS: SetPos(ToInt(a0, pos_)); break;
      case M_CHANGED: changed_ = a0.AsLogical(); break;
      case M_TYPEOUT: type_out_ = a0.AsLogical(); break;
      case M_PASTEDGE: past_edge_ = a0.AsLogical(); break;
      case M_CLEAR: clear_ = a0.AsLogical(); break;
      case M_EXITSTATE: exit_state_ = ToInt(a0, exit_state_); break;
      case M_CARGO: cargo_ = a0; break;
      case M_PREBLOCK: pre_block_ = a0; break;
      case M_POSTBLOCK: post_block_ = a0; break;
      case M_READER: reader_ = a0; break;
      case M_SUBSCRIPT: subscript_ = a0; break;
      default:
        return RaiseSubstitute(EG_NOVARMETHOD, 1005, "No exported variable", std::string(message), {});
    }
    return a0;
  }
  switch (it->second) {
    case M_ROW: return Value(row_);
    case M_COL: return Value(col_);
    case M_NAME: return Value(name_);
    case M_BLOCK: return block_;
    // An empty picture answers NIL.
    case M_PICTURE: return picture_text_.empty() ? Value() : Value(picture_text_);
    case M_COLORSPEC: return Value(color_spec_);
    case M_BUFFER: return has_focus_ ? Value(buffer_) : Value();
    case M_POS: return Value(pos_);
    case M_CHANGED: return Value(changed_);
    case M_HASFOCUS: return Value(has_focus_);
    case M_TYPEOUT: return Value(type_out_);
    case M_PASTEDGE: return Value(past_edge_);
    case M_REJECTED: return Value(rejected_);
    case M_CLEAR: return Value(clear_);
    case M_MINUS: return Value(minus_);
    case M_BADDATE: return Value(BadDate());
    case M_DECPOS: return Value(mask_.dec_pos);
    // Without the focus this answers the letter of the variable's current value, whereas the
    // type() accessor answers 'U'.
    case M_TYPE: return has_focus_ ? Value(std::string(1, mask_.type)) : Value(std::string(1, VarGet().TypeLetter()));
    case M_ORIGINAL: return original_;
    case M_EXITSTATE: return Value(exit_state_);
    case M_CARGO: return cargo_;
    case M_PREBLOCK: return pre_block_;
    case M_POSTBLOCK: return post_block_;
    case M_READER: return reader_;
    case M_SUBSCRIPT: return subscript_;
    case M_CLASSNAME: return Value(ClassName());
    case M_SETFOCUS: SetFocus(); break;
    case M_KILLFOCUS: KillFocus(); break;
    case M_DISPLAY: Display(); break;
    case M_COLORDISP: ColorDisp(a0.AsText()); break;
    case M_RESET: Reset(); break;
    case M_UPDATEBUFFER: UpdateBuffer(); break;
    case M_UNDO: Undo(); break;
    case M_HOME: Home(); break;
    case M_END: End(); break;
    case M_LEFT: Left(); break;
    case M_RIGHT: Right(); break;
    case M_WORDLEFT: WordLeft(); break;
    case M_WORDRIGHT: WordRight(); break;
    case M_TODECPOS: ToDecPos(); break;
    case M_INSERT: Insert(FirstByte(a0)); break;
    case M_OVERSTRIKE: Overstrike(FirstByte(a0)); break;
    case M_BACKSPACE: BackSpace(); break;
    case M_DELETE: Delete(); break;
    case M_DELLEFT: DelLeft(); break;
    case M_DELRIGHT: DelRight(); break;
    case M_DELWORDLEFT: DelWordLeft(); break;
    case M_DELWORDRIGHT: DelWordRight(); break;
    case M_DELEND: DelEnd(); break;
    case M_UNTRANSFORM: return UnTransform();
    case M_VARGET: return VarGet();
    // VARPUT answers its argument; the other method calls break out of the switch and answer self,
    // so calls can be chained.
    case M_VARPUT: VarPut(a0); return a0;
    case M_ASSIGN: Assign(); break;
  }
  return self;
}

bool ApplyEditKey(Get& g, int key, bool insert_mode) {
  // Editing keys are handled first; Ctrl+T and Ctrl+Del both delete a word to the right.
  switch (key) {
    case K_HOME: g.Home(); return true;
    case K_END: g.End(); return true;
    case K_LEFT: g.Left(); return true;
    case K_RIGHT: g.Right(); return true;
    case K_CTRL_LEFT: g.WordLeft(); return true;
    case K_CTRL_RIGHT: g.WordRight(); return true;
    case K_BS: g.BackSpace(); return true;
    case K_CTRL_BS: g.DelWordLeft(); return true;
    case K_DEL: g.Delete(); return true;
    case K_CTRL_T:
    case K_CTRL_DEL: g.DelWordRight(); return true;
    case K_CTRL_Y: g.DelEnd(); return true;
    case K_CTRL_U: g.Undo(); return true;
    default: break;
  }
  // Any other key from 32 to 255 is typed, so a '.' in a number reaches ToDecPos through PutChar;
  // keys outside that range answer false and are left to the caller.
  if (key < 32 || key > 255) return false;
  if (insert_mode) g.Insert(static_cast<unsigned char>(key));
  else g.Overstrike(static_cast<unsigned char>(key));
  return true;
}

// --- Construction by name ----------------------------------------------------

GetRef NewGet(int row, int col, const Value& block, std::string_view name,
              std::string_view picture, std::string_view color_spec) {
  // Calling GETNEW by name means a replacement registration builds the field. An empty picture or
  // colour string is passed as NIL, and an answer that is not a Get becomes nullptr.
  Value v = CallFunction("GETNEW", {Value(row), Value(col), block, Value(name),
                                    picture.empty() ? Value() : Value(picture),
                                    color_spec.empty() ? Value() : Value(color_spec)});
  ObjectRef o = v.AsObjectRef();
  return std::dynamic_pointer_cast<Get>(o);
}

namespace {

Value GetNewFn(Args& a) {
  // A non-numeric row or column takes the cursor's current row or column.
  int row = a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : Row();
  int col = a[1].IsNumber() ? static_cast<int>(a[1].AsNumber()) : Col();
  auto g = std::make_shared<Get>(row, col, a[2], a[3].AsText(), a[4].AsText(), a[5].AsText());
  return Value(ObjectRef(g));
}

// __GET(bVar, cName, cPicture, bValid, bWhen): a field at the cursor, as the
// @ ... GET command makes it.
Value UnderGetFn(Args& a) {
  // The field goes at the cursor with no colour string. The VALID block goes to post_block and the
  // WHEN block to pre_block, and NIL is answered when GETNEW made no field.
  GetRef g = NewGet(Row(), Col(), a[0], a[1].AsText(), a[2].AsText());
  if (!g) return Value();
  g->post_block() = a[3];
  g->pre_block() = a[4];
  return Value(ObjectRef(g));
}

// A namespace-scope object, built during static initialisation with the two name and function
// pairs.
const FunctionRegistrar kRegistrar({
    {"GETNEW", GetNewFn},
    {"__GET", UnderGetFn},
});

}  // namespace

}  // namespace xb::con
