// The mail dialogs: the settings form VEXAPARSMAIL, the sending dialog
// VEXASENDMAIL (bound to Alt-S) with the choice of attachments
// GETFILETOSEND, the body editor MOREBODY and the address choosers
// GETADRESS (customers) and GETADRESSP (employees). The message goes out
// in ISO-8859-2 through the platform's SMTP client; the scrambled password
// is unscrambled only to be handed to it, and is never shown.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/editor.h"
#include "console/get.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "platform/mail.h"
#include "startup/mail.h"
#include "ui/bget.h"
#include "ui/ctl_button.h"
#include "ui/dialog.h"
#include "ui/open_file_dialog.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "util/codepage.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/selected_area.h"
#include "xbase/paths.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
using namespace mail;
namespace con = xb::con;

// The send log in the current directory.
constexpr const char* kSendLogFile = "POCZTA.LOG";
constexpr size_t kAddressWidth = 255;
constexpr size_t kSubjectWidth = 60;
constexpr size_t kBodyWidth = 255;
// The buttons beside the fields: the fields scroll in fewer columns than the
// windows of the Windows version had, so that every control fits the
// 80-column screen.
constexpr int kButtonCol = 64;

// Converts a UTF-8 literal to code page 852, the code page the screen and the forms use.
std::string C(const char* utf8) { return xb::Cp852(utf8); }

void Message(const char* utf8) { xb::CallIfThere("MYALERT", {Value(C(utf8))}); }

// Only lengthens a text. For example, "ab" with width 4 becomes "ab  ", and a text longer than the
// width is returned unchanged.
std::string PadTo(std::string s, size_t width) {
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

// Wraps a C++ callable as a native code block value, which the form functions call as a
// getter/setter, a VALID, a WHEN or a button action.
Value Block(std::function<Value(Args&)> fn) { return Value(xb::MakeNativeBlock(std::move(fn))); }

// The block of a form field over a text.
Value TextVar(std::string* s) {
  // Works as getter and setter: when called with a text it stores it, and it always returns the
  // current value. The pointed-to string must outlive the form that holds the block.
  return Block([s](Args& a) {
    if (a.Count() > 0 && a[0].IsText()) *s = a[0].AsText();
    return Value(*s);
  });
}

// Builds a GET through ALERTGET in the group "MAIL", passing NIL when there is no picture. The
// argument order is the positional one ALERTGET takes.
Value Field(const Value& var, const std::string& prompt, const char* picture, int row, int col, const Value& valid,
            const Value& when) {
  return xb::CallFunction("ALERTGET", {var, Value("MAIL"), picture ? Value(picture) : Value(), when, valid,
                                       Value(prompt), Value(), Value(), Value(), Value(row), Value(col)});
}

void SetPrompt(const Value& f, const std::string& prompt) {
  if (con::Get* g = con::AsGet(f)) SetCargo(*g, kCargoPrompt, Value(prompt));
}

// The caption block is evaluated again at each redraw, so it follows the bool that the action
// toggles. The check box always sits in column 0.
Value CheckBox(bool* on, const std::string& prompt, int row, const Value& when) {
  Value caption = Block([on](Args&) { return Value(*on ? "[X]" : "[ ]"); });
  Value action = Block([on](Args&) {
    *on = !*on;
    return Value();
  });
  Value f = ButtonNew(caption, action, Value(), row, 0, kCheckBox, when);
  SetPrompt(f, prompt);
  return f;
}

// A VALID of a field that must not be empty.
Value NotEmpty() {
  return Block([](Args& a) { return xb::CallFunction("NKONTRW", {a[0]}); });
}

// Redraws every GET after a button has changed a variable behind one of them outside the GET's own
// editing.
void Redisplay(const std::vector<Value>& fields) {
  for (const Value& f : fields)
    if (con::Get* g = con::AsGet(f)) g->Display();
}

// Both dialogs unbind Alt-S while they run, so neither can be started again from inside itself.
// Each of them calls this at its end to bind the key again.
void BindAltS() {
  con::SetKey(con::K_ALT_S, Block([](Args&) {
                return xb::CallFunction("VEXASENDMAIL", {});
              }));
}

// Fills in the defaults on first use, so the array accessors below always find an array.
Value& Settings() {
  if (!M().settings.IsArray()) M().settings = Defaults();
  return M().settings;
}

// Does not create defaults, unlike Settings. It gives NIL when the settings are not an array or
// the index is out of range.
Value Element(int i) {
  const Value* v = M().settings.IsArray() ? M().settings.At(static_cast<size_t>(i)) : nullptr;
  return v ? *v : Value();
}

bool Flag(int i, bool dflt) {
  Value v = Element(i);
  return v.IsLogical() ? v.AsLogical() : dflt;
}

}  // namespace

// Example with limit 10, own "" and more {"abc@d", "ef@gh"}: "abc@d;" takes 6 characters, then
// 6+5+1=12 exceeds 10, so "ef@gh" is dropped and *all becomes false. When own alone is too long,
// only its whole addresses that fit are kept, each followed by ";".
std::string mail::FitAddresses(const std::string& own, const std::vector<std::string>& more, size_t limit, bool* all) {
  *all = true;
  std::string out = Trim(own);
  if (out.size() > limit) {
    out.clear();
    for (const std::string& a : plat::SplitRecipients(own)) {
      if (out.size() + a.size() + 1 <= limit) out += a + ";";
      else *all = false;
    }
  } else if (!out.empty() && !more.empty() && out.back() != ';') {
    if (out.size() + 1 <= limit) out += ";";
  }
  for (const std::string& a : more) {
    if (out.size() + a.size() + 1 <= limit) out += a + ";";
    else *all = false;
  }
  return out;
}

namespace {

void TooManyAddresses() { Message("Nie wszystkie adresy zmieściły się w polu Adresat."); }

// GETADRESS / GETADRESSP: the chooser over one table; the marked records'
// addresses are added to the recipients text.
struct AddressBook {
  int code;
  const char* alias;
  // Each pair is a column heading and the expression the chooser evaluates for that column.
  const char* columns[3][2];  // heading, expression
  // The field whose trimmed text is taken from every marked record.
  const char* address;        // the address field
};
constexpr AddressBook kCustomers = {
    33, "KL", {{"Symbol", "KL->Klient"}, {"Nazwa", "KL->Nazwa1"}, {"E-mail", "KL->Telex"}}, "TELEX"};
constexpr AddressBook kEmployees = {
    150, "PRACOW", {{"Nazwisko", "PRACOW->Nazwisko"}, {"Imię", "PRACOW->imie"}, {"E-mail", "PRACOW->email"}}, "EMAIL"};

std::string ChooseAddresses(const AddressBook& book, const std::string& to) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const xb::SelectedAreaKeeper keep;
  bool opened = false;
  // If the alias is not open, VEXAOPEN is asked to open the table with the book's code. If that
  // fails, the recipients come back unchanged.
  if (!wa.AreaOfAlias(book.alias)) {
    opened = xb::CallFunction("VEXAOPEN", {Value(book.code)}).AsLogical() && wa.AreaOfAlias(book.alias);
    if (!opened) return to;
  }
  const int area_no = wa.AreaOfAlias(book.alias);
  wa.Select(area_no);
  xb::WorkArea* area = wa.CurrentArea();
  // Kept so that a table the caller already had open gets its record pointer back at 188.
  const uint32_t former = area->RecNo();
  std::vector<Value> columns;
  for (const auto& c : book.columns)
    columns.push_back(Value::FromItems({Value(C(c[0])), Value(c[1]), Value("@!"), Value(false)}));
  // The result is used as a 1-based array of record numbers: each entry is passed to GoTo below.
  Value marks = xb::CallFunction("MYLISTCHOOSE", {Value(), Value(), Value(), Value(), Value::FromItems(std::move(columns)),
                                                  Value(), Value::FromItems({Value(""), Value(""), Value("Zaz:")})});
  std::vector<std::string> addresses;
  const int field = area->FieldIndex(book.address);
  // No address is read when the address field does not exist or nothing was marked.
  for (size_t i = 1; marks.IsArray() && i <= marks.Len() && field >= 0; ++i) {
    area->GoTo(static_cast<uint32_t>(marks.At(i)->AsNumber()));
    std::string a = Trim(TextOf(area->GetField(field)));
    if (!a.empty()) addresses.push_back(a);
  }
  // A table opened here is closed again; a table that was already open only gets its former record
  // back.
  if (opened) {
    wa.Close(area_no);
  } else {
    area->GoTo(former);
  }
  bool all = true;
  // The chosen addresses are appended after the ones already typed, up to the 255-character field.
  std::string out = FitAddresses(to, addresses, kAddressWidth, &all);
  if (!all) TooManyAddresses();
  return out;
}

Value GetAdress(Args& a, const AddressBook& book) {
  std::string to = ChooseAddresses(book, TextOf(a[0]));
  // Argument 0 is passed by reference and is replaced with the padded recipients. The function
  // itself returns NIL.
  a.Store(0, Value(PadTo(to, kAddressWidth)));
  return Value();
}

// MOREBODY: the body in the editor; Ctrl+W keeps the edit, Esc leaves it.
std::string MoreBody(const std::string& body) {
  // The cursor shape is saved here because the editor changes it; it is restored at 211.
  const int shape = con::CursorShapeNow();
  DlgAlertProlog(5, 1, 10, 77, Value(), false);
  con::WriteAt(0, 0, C("Ctrl+W - wyjście z zapisem; Esc - rezygnacja"), con::StandardAttr());
  // The editor uses the colour of role C_I1, falling back to the current colour string. The
  // previous colour comes back at 209.
  std::string colour = con::SetColour(RoleColour("C_I1", con::ColourString(con::Colours())));
  std::string edited = con::MemoEdit(Trim(body), 1, 0, 10, 77, true, Value(), 77, 4, 1, 0, 0, 0);
  con::SetColour(colour);
  DlgAlertEpilog();
  con::SetCursor(shape);
  std::string out = Trim(edited);
  // Example: "hello" is padded to 255 characters so the form field keeps its full width. A text of
  // 70 characters is returned as it is.
  return out.size() < 60 ? PadTo(out, kBodyWidth) : out;
}

std::vector<std::string> GetFileToSend() {
  const std::vector<FileFilter> filters = {
      {"Wszystkie pliki", "*.*"}, {"Wydruki", "*.prn"}, {"Pliki tekstowe", "*.txt"}, {"Pliki PDF", "*.pdf"}};
  // The dialog opens in the configured folder of files to send. An empty list means nothing was
  // chosen.
  return OpenFilesDialog(C("Wybór załączników do wysyłki"), filters, Trim(TextOf(Element(kMailFolder))));
}

// --- The settings ------------------------------------------------------------

void VexaParsMail() {
  // Alt-S is unbound while the settings form is open; it is bound again at 262 whichever way the
  // form ends.
  con::SetKey(con::K_ALT_S, Value());
  Settings();
  bool active = Flag(kMailActive, false), log = Flag(kMailLog, false), remove = Flag(kMailDelete, true),
       copy = Flag(kMailCopy, true);
  std::string server = PadTo(TextOf(Element(kMailServer)), 40), sender = PadTo(TextOf(Element(kMailSender)), 40),
              folder = PadTo(TextOf(Element(kMailFolder)), 60);
  // Scramble XORs with the same key, so applied to the stored text it gives back the typed
  // password. The password is kept only in this variable and is never put into a field.
  std::string password = Trim(Scramble(TextOf(Element(kMailPassword))));
  double port = Element(kMailPort).IsNumber() ? Element(kMailPort).AsNumber() : 25;

  // The blocks capture locals by reference. This holds only because MYALERT at 255 finishes before
  // these locals go out of scope.
  Value when_active = Block([&active](Args&) { return Value(active); });
  Value port_var = Block([&port](Args& a) {
    if (a.Count() > 0 && a[0].IsNumber()) port = a[0].AsNumber();
    return Value(port);
  });
  // A blank answer keeps the previous password, so pressing Enter without typing cannot erase it.
  Value ask_password = Block([&password](Args&) {
    Value typed = xb::CallFunction("H_GETBOXED", {Value(C("Hasło dostępu do serwera")), Value(), Value(), Value(20)});
    if (typed.IsText() && !Trim(typed.AsText()).empty()) password = Trim(typed.AsText());
    return Value();
  });
  // Every field except the first and last check box has the WHEN when_active, so it can be edited
  // only while mail handling is ticked.
  std::vector<Value> fields = {
      CheckBox(&active, C("        Obsługa poczty aktywna: "), 1, Value()),
      Field(TextVar(&server), C("     Serwer poczty wychodzącej: "), "@S30", 3, 0, NotEmpty(), when_active),
      ButtonNew(Value(C("Hasło")), ask_password, Value(), 3, kButtonCol, kPushButton, when_active),
      Field(TextVar(&sender), C("                 Adres nadawcy: "), "@S30", 4, 0, NotEmpty(), when_active),
      CheckBox(&copy, C("       Kopia poczty do nadawcy: "), 5, when_active),
      CheckBox(&log, C("Zapis historii wysyłki do logu: "), 6, when_active),
      Field(port_var, C("                   Numer portu: "), "99999", 7, 0, NotEmpty(), when_active),
      Field(TextVar(&folder), C("      Folder plików do wysyłki: "), "@S40", 8, 0, NotEmpty(), when_active),
      CheckBox(&remove, C("  Kasowanie plików po wysłaniu: "), 9, Value()),
  };
  Value r = xb::CallFunction("MYALERT", {Value(C("Obsługa poczty")), Value::FromItems(std::move(fields))});
  if (r.IsNumber() && r.AsNumber() == 1) {
    // The items follow the positional order of the stored nine-element array. The password is
    // scrambled again before storing, and a port of 0 is stored as 25.
    M().settings = Value::FromItems({Value(active), Value(Trim(server)), Value(Trim(sender)),
                                     Value(Scramble(Trim(password))), Value(log), Value(port == 0 ? 25 : port),
                                     Value(Trim(folder)), Value(remove), Value(copy)});
    WriteMailParams();
  }
  BindAltS();
}

// --- Sending -----------------------------------------------------------------

// The recipients a send starts with: at most 255 characters of whole addresses.
std::string StartRecipients(const Value& to) {
  // A non-blank argument takes precedence; otherwise the text set earlier through SETSENDTO is
  // used.
  std::string text = to.IsText() && !Trim(to.AsText()).empty() ? to.AsText() : M().send_to;
  // Trimming may already bring the text within 255 characters. Only if it does not are whole
  // addresses fitted and the user told that some were dropped.
  if (text.size() > kAddressWidth) text = Trim(text);
  if (text.size() <= kAddressWidth) return PadTo(text, kAddressWidth);
  bool all = true;
  std::string fitted = FitAddresses(text, {}, kAddressWidth, &all);
  if (!all) TooManyAddresses();
  return PadTo(fitted, kAddressWidth);
}

bool DataSetInUse() {
  Value branch = xb::CallIfThere("SETDRVRPAR", {Value(1)});
  Value set = xb::CallIfThere("SETDRVRPAR", {Value(4)});
  // The "Wybór" button is offered only when both driver parameters are positive numbers.
  return branch.IsNumber() && branch.AsNumber() > 0 && set.IsNumber() && set.AsNumber() > 0;
}

// The form "Przygotowanie wiadomości"; true when it was accepted.
bool PrepareMessage(std::string* to, std::string* subject, std::string* body, int* priority) {
  // When TCFGNS answers "ZATR", the chooser uses the employees table instead of the customers
  // table.
  const bool employees = Trim(TextOf(xb::CallIfThere("TCFGNS"))) == "ZATR";
  // Shared by the button blocks so they can redraw the whole form. It is filled at 327 once all
  // fields exist.
  auto all = std::make_shared<std::vector<Value>>();
  // Moving backwards (Up, Shift-Tab or Esc) may leave the recipients empty; moving forwards
  // requires them to be non-empty.
  Value forwards_not_empty = Block([](Args& a) {
    const int key = con::LastKey();
    if (key == con::K_UP || key == con::K_SH_TAB || key == con::K_ESC) return Value(true);
    return xb::CallFunction("NKONTRW", {a[0]});
  });
  std::vector<Value> fields;
  fields.push_back(Field(TextVar(to), C("Adresat: "), "@S54", 0, 0, forwards_not_empty, Value()));
  if (DataSetInUse()) {
    Value choose = Block([to, employees, all](Args&) {
      *to = PadTo(ChooseAddresses(employees ? kEmployees : kCustomers, *to), kAddressWidth);
      Redisplay(*all);
      return Value();
    });
    fields.push_back(ButtonNew(Value(C("Wybór")), choose, Value(), 0, kButtonCol, kPushButton));
  }
  fields.push_back(Field(TextVar(subject), C("  Temat: "), "@S54", 1, 0, Value(), Value()));
  fields.push_back(Field(TextVar(body), C("  Treść: "), "@S54", 2, 0, Value(), Value()));
  Value more = Block([body, all](Args&) {
    *body = MoreBody(*body);
    Redisplay(*all);
    return Value();
  });
  fields.push_back(ButtonNew(Value(C("Więcej")), more, Value(), 2, kButtonCol, kPushButton));
  // Priority 3 is normal and 1 is high; Send turns 1 into high priority. The caption marks the
  // button whose value is the current one.
  auto radio = [&](int value, const char* label, const char* prompt, int row) {
    Value caption = Block([priority, value, label](Args&) {
      return Value((*priority == value ? C("(■)") : std::string("( )")) + C(label));
    });
    Value action = Block([priority, value, all](Args&) {
      *priority = value;
      Redisplay(*all);
      return Value();
    });
    Value f = ButtonNew(caption, action, Value(), row, 0, kRadioButton);
    SetPrompt(f, C(prompt));
    return f;
  };
  fields.push_back(radio(3, " Normalna", "Ważność: ", 3));
  fields.push_back(radio(1, " Wysoka", "         ", 4));
  fields.push_back(ButtonNew(Value("OK"), Value(), Value(), 6, 10, kOkButton));
  *all = fields;
  // The waiting text is shown ahead of the send; Cmt clears it at 372 or 402.
  Koment(Value(C("Proszę czekać, trwa wysyłanie poczty...")));
  // Pending keystrokes are dropped so they cannot drive the form.
  con::ClearKeyboard();
  Value r = xb::CallFunction("MYALERT", {Value(C("Przygotowanie wiadomości")), Value::FromItems(std::move(fields))});
  // The fields hold blocks that hold this list, so clearing it breaks that cycle once the form is
  // closed.
  all->clear();
  return r.IsNumber() && r.AsNumber() == 1;
}

Value Send(const std::vector<std::string>& files, const std::string& to, const std::string& subject,
           const std::string& body, int priority) {
  // The message text is converted from code page 852 to ISO-8859-2.
  auto iso = [](const std::string& s) { return util::CodePageChange(s, util::kCp852, util::kIso88592); };
  plat::MailMessage m;
  m.server = Trim(TextOf(Element(kMailServer)));
  const Value port = Element(kMailPort);
  // A missing, zero or negative port falls back to 25.
  m.port = port.IsNumber() && port.AsNumber() > 0 ? static_cast<int>(port.AsNumber()) : 25;
  m.from = iso(Trim(TextOf(Element(kMailSender))));
  m.to = plat::SplitRecipients(iso(Trim(to)));
  // A copy goes back to the sender only when there is at least one recipient and the copy flag is
  // set.
  if (!m.to.empty() && Flag(kMailCopy, true)) m.copy_to.push_back(m.from);
  m.subject = iso(Trim(subject));
  m.body = iso(RTrim(body));
  // The SMTP user name is the sender's address.
  m.user = m.from;
  m.password = Scramble(TextOf(Element(kMailPassword)));
  m.high_priority = priority == 1;
  // When the log cannot be mapped, its bare name is used, which refers to the current directory.
  if (Flag(kMailLog, false)) {
    auto host = xb::MapPath(kSendLogFile);
    m.log_path = host ? *host : kSendLogFile;
  }
  bool ok = true;
  for (const std::string& f : files) {
    auto host = xb::MapPath(f);
    // If any attachment cannot be mapped, the send fails before SendMail is called (the
    // short-circuit at 361).
    if (!host) ok = false;
    else m.attachments.push_back(*host);
  }
  std::string error;
  ok = ok && plat::SendMail(m, &error);
  // The plain password is overwritten once the client has used it, so it does not stay in m.
  std::fill(m.password.begin(), m.password.end(), '\0');
  if (ok) {
    Message("Poczta została wysłana.");
    // Only the mapped attachment paths are removed. The error_code overload means a file that
    // cannot be deleted does not stop the others.
    if (Flag(kMailDelete, true)) {
      std::error_code ec;
      for (const std::string& path : m.attachments) std::filesystem::remove(path, ec);
    }
  } else {
    Message("Wystąpił błąd podczas wysyłania poczty.");
  }
  Cmt(Value());
  return Value(ok);
}

Value VexaSendMail(const Value& to_arg, const Value& subject_arg) {
  // Settings that are missing or have any other element count stop the send before anything is
  // unbound.
  if (!M().settings.IsArray() || M().settings.Len() != kMailSize) {
    Message("Brak parametrów poczty.");
    return Value();
  }
  std::string to = StartRecipients(to_arg);
  std::string subject =
      subject_arg.IsText() && !Trim(subject_arg.AsText()).empty() ? subject_arg.AsText() : M().subject;
  // Example: a 75-character subject keeps its first 60 characters, and a shorter one is padded to
  // 60.
  subject = PadTo(subject.substr(0, std::min(subject.size(), kSubjectWidth)), kSubjectWidth);
  std::string body(kBodyWidth, ' ');
  int priority = 3;
  con::SetKey(con::K_ALT_S, Value());
  Value result;
  bool unbound = false;
  if (!Flag(kMailActive, false)) {
    Message("Obsługa poczty nieaktywna.");
  } else {
    std::vector<std::string> files = GetFileToSend();
    if (files.empty()) {
      Message("Nie wybrano plików do wysłania.");
    } else {
      // The navigation keys are unbound only once attachments are chosen; unbound records that, so
      // SECSETT at 408 restores them only when this send took them away.
      xb::CallIfThere("SECUNSETT");
      unbound = true;
      if (PrepareMessage(&to, &subject, &body, &priority)) {
        result = Send(files, to, subject, body, priority);
      } else {
        Cmt(Value());
        Message("Rezygnacja z wysłania poczty.");
      }
    }
  }
  // The navigation keys go back only when this send took them away.
  if (unbound) xb::CallIfThere("SECSETT");
  BindAltS();
  return result;
}

// Turns the chosen paths into an array of texts, which is empty when nothing was chosen.
Value FilesAsValue(const std::vector<std::string>& files) {
  std::vector<Value> items;
  for (const std::string& f : files) items.push_back(Value(f));
  return Value::FromItems(std::move(items));
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"VEXAPARSMAIL",
         [](Args&) {
           VexaParsMail();
           return Value();
         }},
        {"VEXASENDMAIL", [](Args& a) { return VexaSendMail(a[0], a[1]); }},
        {"GETFILETOSEND", [](Args&) { return FilesAsValue(GetFileToSend()); }},
        {"MOREBODY",
         [](Args& a) {
           // Argument 0 is passed by reference and receives the edited body.
           a.Store(0, Value(MoreBody(TextOf(a[0]))));
           return Value();
         }},
        {"GETADRESS", [](Args& a) { return GetAdress(a, kCustomers); }},
        {"GETADRESSP", [](Args& a) { return GetAdress(a, kEmployees); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
