// The global error handler DEFERROR, its installation by ERRORSYS, guarded
// execution (ERREXECUTE, S2B) and the printer-error helpers.
#include "util/errorsys.h"

#include <cstdlib>
#include <optional>

#include "console/get.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/printdev.h"
#include "console/screen.h"
#include "util/errorsys_internal.h"
#include "util/text_trim.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/files.h"
#include "xbase/memvar.h"
#include "xbase/output_file.h"
#include "xbase/runtime.h"
#include "xbase/workarea.h"

namespace qor {

namespace detail {

bool Quietly(const std::function<bool()>& body) {
  xb::Value prev = xb::SetErrorBlock(
      xb::Value(xb::MakeNativeBlock([](xb::Args& a) -> xb::Value { throw xb::BreakSignal{a[0]}; })));
  struct Restore {
    xb::Value prev;
    ~Restore() { xb::SetErrorBlock(std::move(prev)); }
  } restore{std::move(prev)};
  bool ok = false;
  xb::GuardResult g = xb::Guard([&] {
    ok = body();
    return xb::Value();
  });
  return g.ok && ok;
}

xb::Value QuietCall(const char* name, std::initializer_list<xb::Value> args) {
  if (!xb::FindFunction(name)) return xb::Value();
  xb::Value out;
  Quietly([&] {
    out = xb::CallFunction(name, args);
    return true;
  });
  return out;
}

const std::string& RuntimeVersion() {
  static const std::string v = "Qor xBase runtime 1.0";
  return v;
}

}  // namespace detail

namespace {

using xb::Value;

// The moment of the error being handled, for CALLSTACK() called while the
// fatal message is built; empty outside the handler.
std::optional<ErrorMoment>& Handling() {
  static std::optional<ErrorMoment> m;
  return m;
}

int& FatalDepth() {
  static int depth = 0;
  return depth;
}

bool EmptyText(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

xb::ErrorRef ErrorOf(const Value& v) {
  if (!v.IsObject() || !dynamic_cast<xb::ErrorObject*>(v.AsObject())) return nullptr;
  return std::static_pointer_cast<xb::ErrorObject>(v.AsObjectRef());
}

std::string VarText(const char* name) {
  const Value* v = xb::FindVar(name);
  return v && v->IsText() ? v->AsText() : std::string();
}

// Removes the session's login record for the current system when a user
// is logged in.
void ClearLoggedUser() {
  detail::Quietly([] {
    if (!xb::FindFunction("REGCLEARLOGGEDUSER") || !xb::FindFunction("USER_IDENT")) return false;
    Value ident = xb::CallFunction("USER_IDENT");
    if (!ident.IsText() || EmptyText(ident.AsText())) return false;
    Value system = xb::FindFunction("USER_SYSTEM") ? xb::CallFunction("USER_SYSTEM") : Value();
    return xb::CallFunction("REGCLEARLOGGEDUSER", {ident, system}).AsLogical();
  });
}

Value PrinterError() {
  xb::con::Tone(300, 3);
  Value buttons = Value::FromItems(
      {Value(xb::Cp852("Powtórzyć")), Value(xb::Cp852("Do zbioru")), Value(xb::Cp852("Wyjście z modułu"))});
  Value answer =
      xb::CallFunction("MYALERT", {Value(xb::Cp852("BŁĄD WYDRUKU !;; sprawdź drukarkę (papier, włączenie)")), buttons});
  int choice = static_cast<int>(answer.AsNumber());
  if (choice == 2) PrnRedirect();
  if (choice == 3) LeaveModule();
  return Value(true);
}

// The exit status of a run that a fatal error ended.
constexpr int kFatalExitCode = 1;

[[noreturn]] void Fatal(const xb::ErrorRef& e, const ErrorMoment& at) {
  // An error while the fatal path itself runs ends the run at once.
  if (FatalDepth() > 0) {
    xb::SetErrorLevel(kFatalExitCode);
    throw xb::QuitSignal{kFatalExitCode};
  }
  ++FatalDepth();
  Handling() = at;
  struct Done {
    ~Done() {
      --FatalDepth();
      Handling().reset();
    }
  } done;

  ClearLoggedUser();
  WriteErrorLog(*e, at);
  std::string text = xb::Cp852("Te informacje wraz z opisem wykonywanej operacji;przekaż do firmy ") +
                     SupplierName() + ":;;" + ErrDesc(*e) + " (" + ErrType(*e) + ")" + ErrDos(*e) + ";" +
                     CallStackText(at.stack);
  Value choice = detail::QuietCall(
      "MYALERT", {Value(text), Value::FromItems({Value(xb::Cp852("Koniec")), Value(xb::Cp852("Wydruk"))})});
  if (choice.AsNumber() == 2) AppendErrorReport(*e, at);
  // A run that a fatal error ended did not succeed: whoever started the
  // program (the launcher, a script) sees it in the exit status.
  xb::SetErrorLevel(kFatalExitCode);
  throw xb::QuitSignal{kFatalExitCode};
}

}  // namespace

namespace {

// Runs body under an error handler that asks no one, for work done on the
// way out of the program: each error is told on standard error naming its
// file, as the close of a table at the end of a run tells a write that
// failed (ReportWithoutHandler: the run's exit status then says it failed),
// and answered "default" where it may be, so that the work goes on with the
// next table; one that may not be ends body.
void TellingErrors(const std::function<void()>& body) {
  Value prev = xb::SetErrorBlock(Value(xb::MakeNativeBlock([](xb::Args& a) -> Value {
    if (xb::ErrorRef e = ErrorOf(a[0])) {
      xb::ReportWithoutHandler(e->filename.empty() ? e->description : e->filename + ": " + e->description);
      if (e->canDefault) return Value(false);
    }
    throw xb::BreakSignal{a[0]};
  })));
  struct Restore {
    Value prev;
    ~Restore() { xb::SetErrorBlock(std::move(prev)); }
  } restore{std::move(prev)};
  xb::Guard([&] {
    body();
    return Value();
  });
}

}  // namespace

// "Wyjście z modułu" after a printer error: the tables are written and
// closed, the login record removed as the fatal path removes it, and the
// program ends. A table that cannot be written or closed is told on
// standard error and fails the run's exit status, as at the end of a run.
void LeaveModule() {
  TellingErrors([] { xb::WorkAreas::Get().CommitAll(); });
  TellingErrors([] { xb::CallFunction("DBCLOSEANY"); });
  ClearLoggedUser();
  xb::Quit();
}

std::string SupplierName() {
  const char* env = std::getenv("QORADM_SUPPLIER");
  if (env && *env) return xb::Cp852(env);
  return "ZIREZER";
}

Value DefError(const xb::ErrorRef& e) {
  if (!e) return Value();
  ErrorMoment at = TakeErrorMoment();
  // An error before the environment start-up still gets readable colours.
  xb::PrivateScope scope;
  static const std::pair<const char*, const char*> kColours[] = {{"C_K", "W/N"}, {"C_I", "W/N"}, {"C_S", "N/W"}};
  for (const auto& [name, colour] : kColours) {
    const Value* v = xb::FindVar(name);
    if (!v || !v->IsText()) xb::DeclarePrivate(name) = Value(colour);
  }

  switch (e->genCode) {
    case xb::EG_ZERODIV:
      return Value(0);
    case xb::EG_OPEN:
      if (e->osCode == xb::WE_SHARING_VIOLATION && e->canDefault) {
        xb::WorkAreas::Get().SetNetErr(true);
        return Value(false);
      }
      break;
    case xb::EG_APPENDLOCK:
      if (e->canDefault) {
        xb::WorkAreas::Get().SetNetErr(true);
        return Value(false);
      }
      break;
    case xb::EG_PRINT:
      return PrinterError();
    default:
      break;
  }
  Fatal(e, at);
}

namespace {
std::string& CodePageName() {
  static std::string cp = "EN";
  return cp;
}
}  // namespace

// Texts are code page 852 throughout the runtime; the name is what the
// system asks for and reports.
void InitPlSet() { CodePageName() = "PL852"; }

const std::string& RuntimeCodePage() { return CodePageName(); }

void ErrorSys() {
  xb::SetErrorBlock(Value(xb::MakeNativeBlock(
      [](xb::Args& a) { return xb::CallFunction("DEFERROR", a); }, "{|e| DEFERROR(e)}")));
  detail::QuietCall("GETSYSPREPARE", {});
  InitPlSet();
}

Value ErrExecute(Value* result, const Value& block, xb::Args& args) {
  Value prev = xb::SetErrorBlock(Value(xb::MakeNativeBlock(
      [](xb::Args& a) -> Value { throw xb::BreakSignal{a[0]}; }, "{|e| MYERROR(e)}")));
  struct Restore {
    Value prev;
    ~Restore() { xb::SetErrorBlock(std::move(prev)); }
  } restore{std::move(prev)};
  xb::GuardResult g = xb::Guard([&] { return xb::EvalBlock(block, args); });
  if (g.ok) {
    if (result) *result = std::move(g.value);
    return Value();
  }
  if (result) *result = Value();
  return g.value;
}

Value S2B(const Value& text, const Value& params, Value* error) {
  if (error) *error = Value();
  if (!text.IsText() || EmptyText(text.AsText())) return Value();
  std::string p = params.IsText() && !EmptyText(params.AsText()) ? params.AsText() : std::string();
  std::string source = "{|" + p + "| " + text.AsText() + " }";
  Value block;
  xb::Args none;
  Value err = ErrExecute(&block, Value(xb::MakeNativeBlock([&source](xb::Args&) { return xb::EvalText(source); })), none);
  if (!err.IsNil()) {
    if (error) *error = err;
    return Value();
  }
  return block.IsBlock() ? block : Value();
}

std::string Window(int top, int left, int bottom, int right, const Value& frame, const Value& colour) {
  std::string saved = xb::con::SaveScreen(top, left, bottom, right);
  std::string cs = VarText("C_S");
  xb::con::Attr fill = cs.empty() ? xb::con::StandardAttr() : xb::con::AttrOfColourString(cs);
  xb::con::Fill(top, left, bottom, right, xb::con::Cell{' ', fill});
  if (frame.IsNumber()) {
    int f = static_cast<int>(frame.AsNumber());
    std::string c = colour.IsText() ? colour.AsText() : VarText(f == 2 ? "C_R1" : "C_R");
    xb::con::Attr a = c.empty() ? xb::con::StandardAttr() : xb::con::AttrOfColourString(c);
    xb::con::DispBox(top, left, bottom, right, f == 2 ? 2 : 1, a);
  }
  return saved;
}

namespace {

// Reads the file name: through the system's READ engine when the program
// has one (help, mouse and the field's own keys), else with the editing
// keys every reader shares. The name must not be empty. True on Esc.
bool ReadName(const xb::con::GetRef& get, const Value& name) {
  Value field{xb::ObjectRef(get)};
  auto not_empty = [&name](xb::Args&) { return Value(!EmptyText(name.AsText())); };
  if (xb::FindFunction("READMODAL")) {
    detail::QuietCall("GETCARGOPREPARE", {field, Value("_ERRPRFILE")});
    get->post_block() = Value(xb::MakeNativeBlock(not_empty, "{|| !EMPTY(cName) }"));
    xb::CallFunction("READMODAL", {Value::FromItems({field})});
    return xb::con::LastKey() == xb::con::K_ESC;
  }
  get->SetFocus();
  for (;;) {
    get->Display();
    int key = xb::con::WaitKey();
    if (key == xb::con::K_ESC) {
      get->KillFocus();
      return true;
    }
    if (key == xb::con::K_ENTER && !EmptyText(get->buffer())) {
      get->Assign();
      get->KillFocus();
      return false;
    }
    if (key != xb::con::K_ENTER) xb::con::ApplyEditKey(*get, key, false);
  }
}

}  // namespace

void PrnRedirect() {
  constexpr int kTop = 5, kLeft = 40, kBottom = 7, kRight = 71, kRow = 6, kCol = 42;
  std::string saved = Window(kTop, kLeft, kBottom, kRight, Value(2), Value());
  bool device_printer = xb::con::DeviceIsPrinter();
  bool printer_on = xb::con::PrinterOn();
  xb::con::SetDevicePrinter(false);
  xb::con::SetPrinterOn(false);

  static const std::string kPrompt = xb::Cp852("Podaj nazwę zbioru:");
  xb::con::Say(kRow, kCol, Value(kPrompt));
  Value name("NUL     ");
  auto get = xb::con::NewGet(kRow, kCol + static_cast<int>(kPrompt.size()) + 1,
                             Value(xb::MakeNativeBlock([&name](xb::Args& a) {
                               if (a.Count() > 0 && a[0].IsText()) name = a[0];
                               return name;
                             })),
                             "CNAME", "@! NNNNNNNN");
  bool escaped = get ? ReadName(get, name) : true;
  xb::con::RestScreen(kTop, kLeft, kBottom, kRight, saved);
  if (!escaped && !xb::con::SetPrinterFile(Trim(name.AsText()), false) && xb::con::PrinterFileRefused())
    detail::QuietCall("MYALERT", {Value(xb::OutputRefusalText(xb::WithDefaultExtension(Trim(name.AsText()), ".PRN")))});
  xb::con::SetDevicePrinter(device_printer);
  xb::con::SetPrinterOn(printer_on);
}

namespace {

int IntArg(const Value& v, int def = 0) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : def; }

// ERRORSYS runs before the main body of every run.
const xb::InitRegistrar kInit("ERRORSYS", [] { ErrorSys(); }, -1000);

const xb::FunctionRegistrar kRegistrar(
    {
        {"ERRORSYS",
         [](xb::Args&) {
           ErrorSys();
           return Value();
         }},
        {"ERRSYSLINK", [](xb::Args&) { return Value(); }},
        {"INITPLSET",
         [](xb::Args&) {
           InitPlSet();
           return Value();
         }},
        {"DEFERROR",
         [](xb::Args& a) {
           xb::ErrorRef e = ErrorOf(a[0]);
           return e ? DefError(e) : Value();
         }},
        {"MYERROR", [](xb::Args& a) -> Value { throw xb::BreakSignal{a[0]}; }},
        {"ERREXECUTE",
         [](xb::Args& a) {
           xb::ArgList rest;
           for (size_t i = 2; i < a.Count() && i < 12; ++i) {
             if (a.ByRef(i))
               rest.AddRef(a.Ref(i));
             else
               rest.Add(a[i]);
           }
           xb::Args view = rest.View();
           Value result;
           Value err = ErrExecute(&result, a[1], view);
           a.Store(0, result);
           return err;
         }},
        {"S2B",
         [](xb::Args& a) {
           Value err;
           Value b = S2B(a[0], a[1], &err);
           a.Store(2, err);
           return b;
         }},
        {"CALLSTACK",
         [](xb::Args&) {
           if (Handling()) return Value(CallStackText(Handling()->stack));
           std::vector<StackFrame> frames = CurrentStack();
           return Value(CallStackText(frames));
         }},
        {"PRNREDIRECT",
         [](xb::Args&) {
           PrnRedirect();
           return Value();
         }},
        {"WINDOW",
         [](xb::Args& a) {
           return Value(Window(IntArg(a[0]), IntArg(a[1]), IntArg(a[2]), IntArg(a[3]), a[4], a[5]));
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
