/*
 * Saves and restores a work area's position and its open order files, builds index files with an
 * optional progress display, and offers file-system probes and small value helpers, each also
 * registered by an upper-case name. SArea and RArea pass a three-item array {area, record, order}
 * between them. InfoInd and RestInd pass the list of stored order-file names, which DelIndex and
 * AddIndex edit in between. CrtIndex builds on the current table through BuildIndex and reports
 * failures through MYALERT. AddIndex wraps that build with InfoInd before it and RestInd after it,
 * so the area's other orders are open again around the new one.
 */
#include "tables/areas.h"
#include "ui/text_util.h"

#include <vector>

#include "console/screen.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/paths.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Value;

// Converts the UTF-8 literals to the code page 852 texts the screen and tables use.
std::string S(const char* utf8) { return xb::Cp852(utf8); }


void Alert(const std::string& text) {
  // MYALERT gets the text and a one-item array holding its single button label.
  xb::CallFunction("MYALERT", {Value(text), Value::FromItems({Value(S("   Naciśnij ENTER lub ESC   "))})});
}

std::string ErrorText(const xb::ErrorRef& err) {
  const Value e{xb::ObjectRef(err)};
  return xb::CallFunction("ERRDESC", {e}).AsText() + xb::CallFunction("ERRDOS", {e}).AsText();
}

// The stored (Windows) form of an order's file, so that the list can be
// opened again through the path mapping.
std::string StoredName(const xb::Order& order) {
  std::string linux_path = order.FileName();
  // When the path has no stored form, the Linux path is listed as it is.
  if (auto stored = xb::ToStoredPath(linux_path)) return *stored;
  return linux_path;
}

}  // namespace

Value SArea() {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  xb::WorkArea* a = wa.CurrentArea();
  return Value::FromItems({Value(wa.Current()), Value(a ? static_cast<double>(a->RecNo()) : 0.0),
                           Value(a ? a->ControllingOrder() : 0)});
}

void RArea(const Value& pos) {
  // Positions are read 1-based through At. An area number that holds no table leaves everything
  // unchanged.
  if (!pos.IsArray() || pos.Len() < 3) return;
  xb::WorkArea* a = xb::WorkAreas::Get().Area(static_cast<int>(pos.At(1)->AsNumber()));
  if (!a) return;
  a->GoTo(static_cast<uint32_t>(pos.At(2)->AsNumber()));
  int order = static_cast<int>(pos.At(3)->AsNumber());
  // Order 0 is always set; any other order only when it exists with a non-empty key, otherwise the
  // current order stays.
  if (order == 0 || (a->OrderAt(order) && !a->OrderAt(order)->KeyText().empty())) a->SetControllingOrder(order);
}

Value InfoInd() {
  std::vector<Value> list;
  if (xb::WorkArea* a = xb::WorkAreas::Get().CurrentArea())
    for (int i = 1; i <= a->OrderCount(); ++i) list.push_back(Value(StoredName(*a->OrderAt(i))));
  return Value::FromItems(std::move(list));
}

int LastIndex() {
  xb::WorkArea* a = xb::WorkAreas::Get().CurrentArea();
  return a ? a->OrderCount() : 0;
}

bool RestInd(const Value& list) {
  if (!list.IsArray()) return false;
  xb::WorkArea* a = xb::WorkAreas::Get().CurrentArea();
  if (!a) return false;
  std::vector<std::string> files;
  // Files are reopened in the list's order, so their order numbers follow their positions in the
  // list.
  for (size_t i = 1; i <= list.Len(); ++i) files.push_back(list.At(i)->AsText());
  OpenIndexFiles(*a, files);
  return true;
}

bool DelIndex(const std::string& name) {
  Value list = InfoInd();
  // Only the first entry whose upper-cased name starts with the upper-cased name is dropped. With
  // no match, the list is reopened unchanged.
  std::string prefix = xb::Upper(name);
  auto& items = list.AsArray()->items;
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (xb::Upper(it->AsText()).rfind(prefix, 0) == 0) {
      items.erase(it);
      break;
    }
  }
  return RestInd(list);
}

bool CrtIndex(const IndexBuild& build) {
  xb::WorkArea& area = xb::CurrentTable();
  const std::string screen = xb::con::SaveScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol());
  auto restore = [&] { xb::con::RestScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol(), screen); };
  xb::CallFunction("CMT", {Value()});
  if (xb::FileExists(build.file) && !xb::FErase(build.file)) {
    auto err = xb::MakeError(xb::EG_CREATE, 0,
                             S("Skasowanie starego zbioru indeksowego;") + build.file +
                                 S(" nie jest możliwe;Prawdopodobnie zbiór w użyciu;z innego stanowiska."));
    // osCode takes the error of the failed erase, so ERRDOS can add it to the message.
    err->osCode = xb::FError();
    Alert(ErrorText(err));
    return false;
  }
  IndexBuild b = build;
  if (xb::FindFunction("ODOMETER1")) {
    const double total = area.LastRec();
    // For example, 1000 records give step 25. The callback fires at done 0, 25, 50 and so on,
    // showing (1 + done / 25) * 25 with integer division, so 25 at done 0. Fewer than 40 records
    // give step 1.
    const uint32_t step = std::max<uint32_t>(1, static_cast<uint32_t>(total / 40));
    const std::string title = S("Indeksowanie bieżącego zbioru"), text = S("Indeks: ") + build.file;
    // The capture is by value, so title, text, step and total stay valid for as long as BuildIndex
    // holds the callback.
    b.progress = [=](uint32_t done) {
      if (done % step == 0) {
        double shown = (1.0 + done / step) * step;
        xb::CallFunction("ODOMETER1", {Value(title), Value(text), Value(total), Value(shown)});
      }
    };
  }
  xb::ErrorRef err = BuildIndex(area, b);
  restore();
  if (err) {
    Alert(ErrorText(err));
    return false;
  }
  return true;
}

bool AddIndex(const IndexBuild& build) {
  xb::WorkArea& area = xb::CurrentTable();
  Value pos = SArea();
  Value list = InfoInd();
  bool built = CrtIndex(build);
  // The new file is appended only after a successful build, so RestInd opens it last; it then
  // becomes the controlling order and the table goes to the top. On failure the old list is
  // reopened and the saved position put back.
  if (built) list.AsArray()->items.push_back(Value(build.file));
  RestInd(list);
  if (!built) {
    RArea(pos);
    return false;
  }
  area.SetControllingOrder(area.OrderCount());
  area.GoTop();
  return true;
}

bool CanOpen(const Value& n) {
  // Non-numbers and values of 0 or less ask for zero handles, which always succeeds.
  long want = n.IsNumber() && n.AsNumber() > 0 ? static_cast<long>(n.AsNumber()) : 0;
  std::vector<int> handles;
  while (static_cast<long>(handles.size()) < want) {
    // "NUL" is opened until want handles are held or an open fails. All of them are closed again,
    // so only the count is tested.
    int h = xb::FOpen("NUL");
    if (h < 0) break;
    handles.push_back(h);
  }
  bool ok = static_cast<long>(handles.size()) == want;
  for (int h : handles) xb::FClose(h);
  return ok;
}

int Files() {
  std::vector<int> handles;
  // Counts how many handles can be opened at once, stopping at 255.
  while (handles.size() < 255) {
    int h = xb::FOpen("NUL");
    if (h < 0) break;
    handles.push_back(h);
  }
  for (int h : handles) xb::FClose(h);
  return static_cast<int>(handles.size());
}

bool CanCreate(const std::string& name, bool show) {
  std::string trimmed = Trim(name);
  if (trimmed.empty()) {
    if (show) Alert(S("Nazwa zbioru nie może być pusta"));
    return false;
  }
  if (trimmed.find_first_of("?*") != std::string::npos) {
    if (show) Alert(S("Nazwa zbioru;") + trimmed + S(";nie może zawierać znaków;\"*\" i \"?\""));
    return false;
  }
  // An existing file of that name is erased first. The probe is then created, closed and erased,
  // so success leaves no file by that name.
  bool ok = !xb::FileExists(trimmed) || xb::FErase(trimmed);
  if (ok) {
    int h = xb::FCreate(trimmed);
    ok = h >= 0;
    if (ok) ok = xb::FClose(h) && xb::FErase(trimmed);
  }
  if (!ok && show) Alert(S("Utworzenie zbioru;") + trimmed + S(";nie jest możliwe!!!"));
  return ok;
}

std::string Extension(const Value& name, const Value& ext) {
  if (!name.IsText() || name.AsText().empty()) return name.AsText();
  std::string full = name.AsText();
  // For example, "KLIENT  " trims to "KLIENT", and its tail "IENT" has no point, giving
  // "KLIENT.DBF  ". Only the last four characters, after any backslash among them, are searched
  // for a point.
  std::string trimmed = full.substr(0, full.find_last_not_of(' ') == std::string::npos ? 0 : full.find_last_not_of(' ') + 1);
  std::string tail = trimmed.size() > 4 ? trimmed.substr(trimmed.size() - 4) : trimmed;
  if (size_t bs = tail.rfind('\\'); bs != std::string::npos) tail = tail.substr(bs + 1);
  if (tail.empty() || tail.find('.') != std::string::npos) return full;
  std::string suffix = "." + (ext.IsText() ? ext.AsText() : std::string("DBF"));
  // Trailing blanks move behind the extension.
  return trimmed + suffix + full.substr(trimmed.size());
}

Value Puste(const Value& v) {
  switch (v.type()) {
    // A text becomes blanks of the same length, and the other listed types their empty value; any
    // other type gives NIL.
    case xb::Type::kText: return Value(std::string(v.Len(), ' '));
    case xb::Type::kNumber: return Value(0);
    case xb::Type::kDate: return Value::Date(0);
    case xb::Type::kLogical: return Value(false);
    default: return Value();
  }
}

double DiskFree(const Value& path) {
  int drive = 0;
  if (path.IsText() && path.AsText().size() >= 2 && path.AsText()[1] == ':')
    drive = xb::UpperByte(static_cast<unsigned char>(path.AsText()[0])) - 'A' + 1;
  return xb::DiskSpace(drive);
}

double FileSize(const std::string& mask) {
  double total = 0;
  // Sizes of every entry matching the mask are summed as doubles, so an empty match gives 0.
  for (const xb::DirEntry& e : xb::Directory(mask)) total += static_cast<double>(e.size);
  return total;
}

namespace {

bool Flag(const Value& v) { return v.IsLogical() && v.AsLogical(); }

// A missing WHILE or FOR text becomes "" and a missing NEXT becomes 0; each flag is set only by a
// logical true.
IndexBuild FromArgs(xb::Args& a) {
  IndexBuild b;
  b.file = a[0].AsText();
  b.key = a[1].AsText();
  b.while_text = a[2].IsText() ? a[2].AsText() : std::string();
  b.for_text = a[3].IsText() ? a[3].AsText() : std::string();
  b.next = a[4].IsNumber() ? static_cast<long>(a[4].AsNumber()) : 0;
  b.rest = Flag(a[5]);
  b.descending = Flag(a[6]);
  b.unique = Flag(a[7]);
  return b;
}

xb::FunctionRegistrar registrar(
    {
        {"SAREA", [](xb::Args&) { return SArea(); }},
        {"RAREA",
         [](xb::Args& a) {
           RArea(a[0]);
           return Value();
         }},
        {"INFOIND", [](xb::Args&) { return InfoInd(); }},
        {"LASTINDEX", [](xb::Args&) { return Value(LastIndex()); }},
        {"RESTIND", [](xb::Args& a) { return Value(RestInd(a[0])); }},
        {"DELINDEX", [](xb::Args& a) { return Value(DelIndex(a[0].AsText())); }},
        {"CRTINDEX", [](xb::Args& a) { return Value(CrtIndex(FromArgs(a))); }},
        {"ADDINDEX", [](xb::Args& a) { return Value(AddIndex(FromArgs(a))); }},
        {"CAN_OPEN", [](xb::Args& a) { return Value(CanOpen(a[0])); }},
        {"FILES", [](xb::Args&) { return Value(Files()); }},
        {"CAN_CREATE", [](xb::Args& a) { return Value(CanCreate(a[0].AsText(), Flag(a[1]))); }},
        {"EXTENSION",
         [](xb::Args& a) {
           // EXTENSION stores its result back into the first argument, so a caller passing by
           // reference sees the extended name.
           Value r = a[0].IsText() ? Value(Extension(a[0], a[1])) : a[0];
           a.Store(0, r);
           return r;
         }},
        {"IS_FILE", [](xb::Args& a) { return Value(xb::FileExists(Trim(Extension(a[0], a[1])))); }},
        {"PUSTE", [](xb::Args& a) { return Puste(a[0]); }},
        {"DISKFREE", [](xb::Args& a) { return Value(DiskFree(a[0])); }},
        {"FILESIZE", [](xb::Args& a) { return Value(FileSize(a[0].AsText())); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
