/*
 * BWvgCrt is a window object whose settings (modal, title bar, resizable, title, position and
 * size) are set through Send's messages before CREATE opens a console window from them. handle_
 * holds the window while it is open, and DESTROY closes it. The icon value is reported to the
 * collector through GcTrace and GcRelease. The BWVGCRT function makes a new instance.
 */
#include "ui/bwvgcrt.h"

#include "console/window.h"
#include "ui/text_util.h"
#include "xbase/functions.h"
#include "xbase/gc.h"

namespace qor {

using xb::Args;
using xb::Value;

bool BWvgCrt::Create() {
  // An open window makes CREATE answer false with nothing changed. Only a modal object opens a
  // window; otherwise it answers true with handle_ and style_ left at 0.
  if (handle_ > 0) return false;
  style_ = 0;
  if (modal) {
    style_ = WS_POPUP | WS_SYSMENU;
    if (title_bar) style_ |= WS_CAPTION;
    if (resizable) style_ |= WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    xb::con::WindowSpec spec;
    spec.row = row;
    spec.col = col;
    // The size pair holds the last row and column, so {24, 79} opens 25 rows by 80 columns.
    spec.rows = last_row + 1;
    spec.cols = last_col + 1;
    // The title is shown only with a title bar.
    spec.title = title_bar ? title : std::string();
    spec.frame = true;
    spec.attr = attr;
    handle_ = xb::con::OpenWindow(spec);
  }
  return true;
}

void BWvgCrt::Destroy() {
  // handle_ is zeroed so a second Destroy does nothing and a later Create can open again.
  if (handle_ > 0) xb::con::CloseWindow(handle_);
  handle_ = 0;
}

namespace {

Value PairOf(int a, int b) { return Value::FromItems({Value(a), Value(b)}); }

// A non-array, or a missing or non-number element, leaves the target as it was.
void ReadPair(const Value& v, int* a, int* b) {
  if (!v.IsArray()) return;
  if (v.At(1) && v.At(1)->IsNumber()) *a = IntOr(*v.At(1), *a);
  if (v.At(2) && v.At(2)->IsNumber()) *b = IntOr(*v.At(2), *b);
}

}  // namespace

bool BWvgCrt::GcTrace(xb::GcVisitor& v) const {
  v(icon);
  return true;
}

void BWvgCrt::GcRelease(xb::GcBag& bag) { bag.Take(icon); }

Value BWvgCrt::Send(std::string_view message, Args& a) {
  // NEW, INIT and CREATE all take the position from a[2], the size from a[3] and visibility from
  // a[5]; only CREATE opens the window.
  if (message == "NEW" || message == "INIT" || message == "CREATE") {
    // (parent, owner, position {row, col}, size {last row, last col}, presentation, visible)
    ReadPair(a[2], &row, &col);
    ReadPair(a[3], &last_row, &last_col);
    if (a[5].IsLogical()) visible = a[5].AsLogical();
    if (message == "CREATE") return Value(Create());
    return Value(true);
  }
  if (message == "DESTROY") {
    Destroy();
    return Value();
  }
  if (message == "LMODAL") return Value(modal);
  if (message == "TITLEBAR") return Value(title_bar);
  if (message == "RESIZABLE") return Value(resizable);
  if (message == "CLOSABLE") return Value(closable);
  if (message == "VISIBLE") return Value(visible);
  if (message == "TITLE") return Value(title);
  if (message == "ICON") return icon;
  if (message == "APOS") return PairOf(row, col);
  if (message == "ASIZE") return PairOf(last_row, last_col);
  // style_ is nonzero only after a modal CREATE.
  if (message == "STYLE") return Value(static_cast<double>(style_));
  if (message == "HANDLE") return Value(handle_);
  // Each setter answers its argument and an unknown message answers NIL; VISIBLE is changed only
  // through the constructor messages.
  if (message == "_LMODAL") modal = a[0].AsLogical();
  else if (message == "_TITLEBAR") title_bar = a[0].AsLogical();
  else if (message == "_RESIZABLE") resizable = a[0].AsLogical();
  else if (message == "_CLOSABLE") closable = a[0].AsLogical();
  else if (message == "_TITLE") title = TextOf(a[0]);
  else if (message == "_ICON") icon = a[0];
  else if (message == "_APOS") ReadPair(a[0], &row, &col);
  else if (message == "_ASIZE") ReadPair(a[0], &last_row, &last_col);
  else return Value();
  return a[0];
}

namespace {

const xb::FunctionRegistrar kRegistrar({{"BWVGCRT", [](Args&) { return Value(std::make_shared<BWvgCrt>()); }}},
                                       true);

}  // namespace

}  // namespace qor
