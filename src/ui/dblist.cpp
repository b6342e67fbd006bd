// The record picker: MYDBLIST (a list of the records whose index key begins
// with a value, shown in a dialog by the register's lookup browse EWIDTAB),
// MYDBCHOOSE and the row callback DS_SEARCH_.
#include <algorithm>

#include "console/colour.h"
#include "console/screen.h"
#include "ui/dialog.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
namespace con = xb::con;

constexpr int kCountLimit = 19;  // records counted without a footer
constexpr int kShownLimit = 17;  // rows the list shows at most

std::string PadRight(std::string_view s, size_t width) {
  if (s.size() >= width) return std::string(s.substr(0, width));
  return std::string(s) + std::string(width - s.size(), ' ');
}

// The scope of the picker: the current index key begins with key (texts
// compared as with exact comparison off) and the record is not deleted.
class KeyScope {
 public:
  KeyScope(xb::WorkArea* area, Value key) : area_(area), key_(std::move(key)) {
    block_ = Value(xb::MakeNativeBlock([k = key_](Args&) { return k; }));
    if (xb::Order* o = area_->Controlling()) key_expr_ = xb::Compile(o->KeyText()).expr;
  }
  const Value& Block() const { return block_; }
  // The record is in scope.
  bool Holds() const { return InKey() && !area_->Deleted(); }
  // Its key begins with the scope's value (deleted or not).
  bool InKey() const {
    if (area_->Eof()) return false;
    if (IsEmptyValue(key_)) return true;
    if (!key_expr_) return false;
    Value k = key_expr_->Eval();
    if (k.IsText() && key_.IsText()) return k.AsText().compare(0, key_.AsText().size(), key_.AsText()) == 0;
    return k.type() == key_.type() && ToChar(k) == ToChar(key_);
  }
  // Positions on the first record in scope; false when there is none.
  bool Home() {
    if (area_->Controlling() && !IsEmptyValue(key_)) area_->Seek(key_, false);
    else area_->GoTop();
    while (InKey() && !Holds()) area_->Skip(1);
    return Holds();
  }

 private:
  xb::WorkArea* area_;
  Value key_;
  Value block_;
  xb::ExpressionRef key_expr_;
};

// The order and (unless a record is chosen) the start record come back on every way out.
class AreaPosition {
 public:
  explicit AreaPosition(xb::WorkArea* area) : area_(area), order_(area->ControllingOrder()), recno_(area->RecNo()) {}
  ~AreaPosition() {
    if (!keep_record_) area_->GoTo(recno_);
    if (area_->ControllingOrder() != order_) area_->SetControllingOrder(order_);
  }
  void KeepRecord() { keep_record_ = true; }
  uint32_t Start() const { return recno_; }

 private:
  xb::WorkArea* area_;
  int order_;
  uint32_t recno_;
  bool keep_record_ = false;
};

// Sets a public or private variable for the life of this object.
class VarOverride {
 public:
  VarOverride(const char* name, Value v) : name_(name) {
    Value* var = xb::FindVar(name);
    had_ = var != nullptr;
    if (had_) before_ = *var;
    xb::AssignVar(name, std::move(v));
  }
  ~VarOverride() {
    if (Value* var = xb::FindVar(name_)) *var = had_ ? before_ : Value();
  }

 private:
  const char* name_;
  bool had_;
  Value before_;
};

Value MyDbList(Args& a) {
  const Value& line = a[0];
  Value header = a[1];
  int search_len = a[7].IsNumber() && a[7].AsNumber() > 0 ? IntOr(a[7], 0) : 0;
  int search_col = IntOr(a[8], 0);
  bool always = a[10].AsLogical();
  Value key = a[3];

  xb::WorkArea* area = xb::WorkAreas::Get().CurrentArea();
  if (!area) return Value(3);
  xb::PrivateScope privates;
  xb::DeclarePrivate("DS_BLOCK") = line;
  xb::DeclarePrivate("DS_LEFT") = Value(0);
  xb::DeclarePrivate("DS_LENGTH") = Value(0);
  Value prefix("");
  if (search_len > 0) prefix = a[9].IsBlock() ? xb::EvalBlock(a[9], {key}) : key;
  xb::DeclarePrivate("ZM_SS") = prefix;

  AreaPosition position(area);
  if (a[2].IsNumber() && IntOr(a[2], 0) != area->ControllingOrder()) area->SetControllingOrder(IntOr(a[2], 0));
  KeyScope scope(area, key);
  // Whether the start record is in scope, tested before any move.
  area->GoTo(position.Start());
  bool start_in_scope = scope.Holds();
  if (!scope.Home()) return Value(3);
  uint32_t first = area->RecNo();

  // Count the records in scope (all of them when a footer sums them).
  bool summing = a[5].IsBlock() && a[6].IsBlock();
  Value sum;
  int count = 0;
  for (; scope.InKey() && (summing || count < kCountLimit); area->Skip(1)) {
    if (!scope.Holds()) continue;
    ++count;
    if (summing) {
      xb::ArgList args;
      args.AddRef(&sum);
      xb::Args v = args.View();
      xb::EvalBlock(a[5], v);
    }
  }
  std::string footer;
  if (summing) {
    Value f = xb::EvalBlock(a[6], {sum});
    if (f.IsText()) footer = f.AsText();
  }
  area->GoTo(start_in_scope ? position.Start() : first);
  count = std::min(count, kShownLimit);
  if (count == 1 && !always) {
    area->GoTo(first);
    position.KeepRecord();
    return Value(2);
  }

  // The dialog with the list.
  bool has_footer = summing && !footer.empty();
  AlertBoxRequest req;
  req.text = TextOf(a[4]);
  req.list = true;
  req.item_rows = count + 1 + (has_footer ? 1 : 0);
  req.item_width = static_cast<int>(TextOf(xb::EvalBlock(line, {})).size()) + 2;
  req.header = Value();
  Value mask = xb::GetSetting(xb::_SET_EVENTMASK);
  xb::SetSetting(xb::_SET_EVENTMASK, Value(255));
  AlertArea box = MyAlertBox(req);
  struct Close {
    Value mask;
    ~Close() {
      DlgAlertEpilog();
      xb::SetSetting(xb::_SET_EVENTMASK, mask);
    }
  } close{mask};
  int length = std::max(0, box.right - box.left + 1 - 2);
  *xb::FindVar("DS_LEFT") = Value(box.left + 1);
  *xb::FindVar("DS_LENGTH") = Value(length);
  VarOverride c_s("C_S", Value(RoleColour("C_K", con::ColourString(con::Colours()))));
  VarOverride c_1("C_1", Value(RoleColour("C_I", "n/w")));
  if (has_footer) con::WriteAt(box.bottom, box.left, " " + PadRight(footer, length), con::StandardAttr());
  Value result = xb::CallFunction(
      "EWIDTAB", {Value(box.top + 1), Value(box.left), Value(box.bottom - (has_footer ? 1 : 0)), Value(box.right - 1),
                  scope.Block(), Value(), Value("SEARCH_"), Value(), Value(), Value(false),
                  Value(" " + PadRight(TextOf(header), length)), Value(false), Value(search_len > 0),
                  Value(search_len - static_cast<int>(TextOf(prefix).size())), Value(box.left + search_col), Value(1),
                  Value(), Value(), a[11]});
  if (IntOr(result, 0) == 1) {
    position.KeepRecord();
    return Value(1);
  }
  return Value(0);
}

Value MyDbChoose(Args& a) {
  Value key = a[3].IsBlock() ? xb::EvalBlock(a[3], {}) : a[3].IsText() ? a[3] : Value("");
  xb::ArgList args;
  args.Add(a[0]);
  args.Add(a[1]);
  args.Add(a[2]);
  args.Add(key);
  for (size_t i = 4; i < 12; ++i) args.Add(a[i]);
  xb::Args v = args.View();
  int r = IntOr(MyDbList(v), 0);
  xb::WorkArea* area = xb::WorkAreas::Get().CurrentArea();
  return Value(r == 1 || r == 2 ? static_cast<int>(area ? area->RecNo() : 0) : 0);
}

Value DsSearch(Args& a) {
  const Value* block = xb::FindVar("DS_BLOCK");
  int left = static_cast<int>(NumberVar("DS_LEFT", 0));
  int length = static_cast<int>(NumberVar("DS_LENGTH", 0));
  int row = IntOr(a[0], con::Row());
  if (!block || !block->IsBlock()) return Value();
  std::string text = TextOf(xb::EvalBlock(*block, {Value(row), Value(left)}));
  if (static_cast<int>(text.size()) > length) text.resize(std::max(0, length));
  con::WriteAt(row, left, text, con::StandardAttr());
  return Value();
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"MYDBLIST", MyDbList},
        {"MYDBCHOOSE", MyDbChoose},
        {"DS_SEARCH_", DsSearch},
    },
    true);

}  // namespace
}  // namespace qor
