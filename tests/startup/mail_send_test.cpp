// The mail dialogs on the headless console, sending to a real SMTP server
// started by the test: the settings form, the send with its attachments,
// its failures, and the address chooser.
#include <filesystem>

#include "console/input.h"
#include "console/keys.h"
#include "platform/smtp_server.h"
#include "startup/mail.h"
#include "startup/program_fixture.h"
#include "users/session_user.h"
#include "util/text_trim.h"
#include "xbase/dbf_table.h"

namespace qor::testing {
namespace {

using xb::Value;
using namespace xb::con;
using plat::testing::SmtpServer;

Value Call(const char* name, std::initializer_list<Value> args = {}) { return xb::CallFunction(name, args); }
Value C(const char* utf8) { return Value(xb::Cp852(utf8)); }

class MailSendTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (!plat::testing::HaveSmtpServer()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    std::filesystem::create_directories(Work("OUT"));
  }

  // The session user JAN; the mail settings of an active account on port.
  void Account(int port, bool active = true) {
    Value u = DefaultSessionUser();
    *u.At(kUserIdent) = Value("JAN");
    SetSessionUser(u);
    Call("GETVEXAMAIL", {Value::FromItems({Value(active), Value("127.0.0.1"), Value("nadawca@firma.test"), Value(""),
                                           Value(false), Value(port), Value("C:\\work\\OUT"), Value(true),
                                           Value(true)})});
  }

  // Messages (MYALERT with a text alone) are recorded in `dialogs`; forms
  // and lists go to the real dialog.
  void RecordMessages() {
    xb::NativeFunction real = xb::FindFunction("MYALERT")->fn;
    Stand("MYALERT", [this, real](xb::Args& a) {
      if (a.Count() <= 1 || a[1].IsNil()) {
        dialogs.push_back(xb::ToUtf8(a[0].AsText()));
        return Value(1);
      }
      return real(a);
    });
  }

  std::string Attach(const std::string& name, const std::string& bytes) {
    std::ofstream(Work("OUT/" + name), std::ios::binary) << bytes;
    return Work("OUT/" + name);
  }
};

TEST_F(MailSendTest, SendsToTheTypedRecipientsAndTheSenderThenDeletesTheAttachments) {
  SmtpServer server(root + "/got");
  ASSERT_TRUE(server.running());
  std::string binary;
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(255 - i));
  InChild([&] {
    Account(server.port());
    Call("SETTRACE", {Value(true)});
    RecordMessages();
    const std::string prn = Attach("faktura.prn", binary), txt = Attach("opis.txt", "opis\r\n");
    Value pgup = Value(xb::MakeNativeBlock([](xb::Args&) { return Value(); }));
    SetKey(K_PGUP, pgup);
    bool pgup_bound_in_form = true;
    // The picker: every file. The form: the body typed, high priority, accepted.
    term->Keys({'+', K_ENTER, K_DOWN, K_DOWN});
    for (unsigned char c : xb::Cp852("Treść: żółw")) term->Key(c);
    term->Call([&] { pgup_bound_in_form = GetKeyBlock(K_PGUP).IsBlock(); });
    term->Keys({K_DOWN, K_DOWN, K_DOWN, K_SPACE, K_PGDN});
    Value r = Call("VEXASENDMAIL", {Value("a@x;b@y;"), C("Raport za październik, Łódź")});
    EXPECT_TRUE(r.IsLogical() && r.AsLogical());
    EXPECT_EQ(dialogs, (std::vector<std::string>{"Poczta została wysłana."}));
    EXPECT_FALSE(std::filesystem::exists(prn));
    EXPECT_FALSE(std::filesystem::exists(txt));
    // The register's keys were away during the form and came back; Alt-S sends again.
    EXPECT_FALSE(pgup_bound_in_form);
    EXPECT_TRUE(GetKeyBlock(K_PGUP).IsBlock());
    EXPECT_TRUE(GetKeyBlock(K_ALT_S).IsBlock());
    EXPECT_EQ(term->Pending(), 0u);
  });
  // The log switch: the dialogue in the current directory's log.
  EXPECT_NE(ReadFile(Work("POCZTA.LOG")).find("> RCPT TO:<b@y>"), std::string::npos);
  EXPECT_EQ(server.Read(1, "rcpt"), "nadawca@firma.test\na@x\nb@y\nnadawca@firma.test\n");
  EXPECT_EQ(server.Read(1, "subject"), "Raport za październik, Łódź");
  EXPECT_EQ(server.Read(1, "charset"), "iso-8859-2");
  EXPECT_EQ(server.Read(1, "body"), "Treść: żółw");
  EXPECT_EQ(server.Read(1, "priority"), "1");
  EXPECT_EQ(server.Read(1, "names"), "faktura.prn\nopis.txt\n");
  EXPECT_TRUE(server.Read(1, "att.1") == binary);
  EXPECT_EQ(server.Read(1, "att.2"), "opis\r\n");
}

TEST_F(MailSendTest, FailuresSayWhyAndKeepTheAttachments) {
  SmtpServer server(root + "/got", {"--refuse-data"});
  ASSERT_TRUE(server.running());
  InChild([&] {
    RecordMessages();
    const std::string prn = Attach("faktura.prn", "dane");
    struct Case {
      const char* what;
      std::function<void()> prepare;
      std::vector<int> keys;
      std::vector<std::string> messages;
      const char* to = "a@x";
    } cases[] = {
        {"no settings", [] { Call("GETVEXAMAIL", {Value::FromItems({Value(true)})}); }, {}, {"Brak parametrów poczty."}},
        {"inactive", [&] { Account(server.port(), false); }, {}, {"Obsługa poczty nieaktywna."}},
        {"no file", [&] { Account(server.port()); }, {K_ESC}, {"Nie wybrano plików do wysłania."}},
        {"form left", [] {}, {K_END, K_ENTER, K_ESC}, {"Rezygnacja z wysłania poczty."}},
        {"no recipient", [] {}, {K_END, K_ENTER, K_PGDN, K_ESC},
         {"Pole musi być wypełnione!", "Rezygnacja z wysłania poczty."}, ""},
        {"refused", [] {}, {K_END, K_ENTER, K_PGDN}, {"Wystąpił błąd podczas wysyłania poczty."}},
    };
    for (const Case& c : cases) {
      dialogs.clear();
      c.prepare();
      for (int k : c.keys) term->Key(k);
      Value r = Call("VEXASENDMAIL", {Value(c.to)});
      EXPECT_EQ(dialogs, c.messages) << c.what;
      EXPECT_TRUE(std::filesystem::exists(prn)) << c.what;
      EXPECT_EQ(r.IsLogical(), std::string(c.what) == "refused") << c.what;
      EXPECT_EQ(term->Pending(), 0u) << c.what;
    }
    // A send that did not unbind the register's keys does not bind them either.
    SetKey(K_PGUP, Value(xb::MakeNativeBlock([](xb::Args&) { return Value(); })));
    Call("SECUNSETT");
    Account(server.port(), false);
    Call("VEXASENDMAIL");
    EXPECT_TRUE(GetKeyBlock(K_PGUP).IsNil());
  });
  EXPECT_FALSE(server.Has("1.rcpt"));
}

// A table of addresses in the work area a module keeps it in.
void OpenAddressTable(int area, const char* alias, const std::vector<xb::FieldInfo>& fields, int address_field,
                      const std::vector<std::string>& addresses) {
  const std::string file = std::string(alias) + ".DBF";
  ASSERT_TRUE(xb::DbfTable::Create(file, fields).ok());
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const int before = wa.Current();
  wa.Select(area);
  ASSERT_TRUE(wa.Use(false, file, alias, true, false));
  xb::WorkArea& t = *wa.CurrentArea();
  for (const std::string& a : addresses) {
    ASSERT_TRUE(t.Append());
    t.PutField(address_field, Value(a));
  }
  t.Commit();
  t.Unlock();
  t.GoTop();
  wa.Select(before);
}

TEST_F(MailSendTest, WithADataSetTheChoiceButtonAddsCustomersOrEmployees) {
  SmtpServer server(root + "/got");
  ASSERT_TRUE(server.running());
  InChild([&] {
    Account(server.port());
    RecordMessages();
    Stand("SETDRVRPAR", [](xb::Args&) { return Value(1); });
    OpenAddressTable(33, "KL", {{"KLIENT", 'C', 15, 0}, {"NAZWA1", 'C', 40, 0}, {"TELEX", 'C', 50, 0}}, 2,
                     {"klient1@k.pl", "klient2@k.pl"});
    OpenAddressTable(150, "PRACOW", {{"NAZWISKO", 'C', 30, 0}, {"IMIE", 'C', 20, 0}, {"EMAIL", 'C', 50, 0}}, 2,
                     {"prac@k.pl"});
    for (const char* module : {"FAKT", "ZATR"}) {
      Call("TCFGNS", {Value(module)});
      Attach("faktura.prn", "dane");
      // The picker; then the button "Wybór" beside the recipients, every record, the form accepted.
      term->Keys({K_END, K_ENTER, K_DOWN, K_ENTER, '+', K_ENTER, K_DOWN, K_PGDN});
      EXPECT_TRUE(Call("VEXASENDMAIL", {Value("a@x")}).AsLogical()) << module;
    }
    EXPECT_EQ(dialogs, (std::vector<std::string>{"Poczta została wysłana.", "Poczta została wysłana."}));
  });
  EXPECT_EQ(server.Read(1, "rcpt"), "nadawca@firma.test\na@x\nklient1@k.pl\nklient2@k.pl\nnadawca@firma.test\n");
  EXPECT_EQ(server.Read(2, "rcpt"), "nadawca@firma.test\na@x\nprac@k.pl\nnadawca@firma.test\n");
}

TEST_F(MailSendTest, TheSettingsFormStoresPortZeroAs25AndTheTypedPasswordOnlyScrambled) {
  InChild([&] {
    // Accepted as they are: port 0 becomes 25.
    Account(0, false);
    RecordMessages();
    term->Keys({K_PGDN});
    Call("VEXAPARSMAIL");
    EXPECT_TRUE(dialogs.empty());
    Call("READMAILPARAMS");
    EXPECT_EQ(Call("GETVEXAMAIL").At(6)->AsNumber(), 25);
    // Mail switched on, a server, the password through its button, a sender and a folder.
    bool password_shown = true;
    term->Keys({K_SPACE, K_DOWN, K_CTRL_Y});
    for (char c : std::string("smtp.firma.test")) term->Key(c);
    term->Keys({K_DOWN, K_ENTER});  // the button "Hasło"
    for (char c : std::string("Tajne#1")) term->Key(c);
    term->Call([&] { password_shown = term->Contains("Tajne"); }).Key(K_ENTER);
    term->Keys({K_DOWN, K_CTRL_Y});
    for (char c : std::string("jan@firma.test")) term->Key(c);
    term->Keys({K_DOWN, K_DOWN, K_DOWN});
    for (char c : std::string("587")) term->Key(c);
    term->Keys({K_DOWN, K_CTRL_Y});
    for (char c : std::string("C:\\WYDRUKI")) term->Key(c);
    term->Keys({K_PGDN});
    Call("VEXAPARSMAIL");
    EXPECT_FALSE(password_shown);
    EXPECT_EQ(term->Pending(), 0u);
    EXPECT_TRUE(GetKeyBlock(K_ALT_S).IsBlock());
    Call("READMAILPARAMS");
    Value m = Call("GETVEXAMAIL");
    ASSERT_EQ(m.Len(), 9u);
    EXPECT_TRUE(m.At(1)->AsLogical());
    EXPECT_EQ(m.At(2)->AsText(), "smtp.firma.test");
    EXPECT_EQ(m.At(3)->AsText(), "jan@firma.test");
    EXPECT_TRUE(m.At(4)->AsText() != "Tajne#1" && m.At(4)->AsText() == mail::Scramble("Tajne#1"));
    EXPECT_EQ(m.At(6)->AsNumber(), 587);
    EXPECT_EQ(m.At(7)->AsText(), "C:\\WYDRUKI");
    EXPECT_TRUE(m.At(8)->AsLogical() && m.At(9)->AsLogical());
  });
  std::string stored = Reg("HKLM\\SOFTWARE\\ZIREZER\\MAIL", "JAN");
  EXPECT_EQ(stored.find("Tajne"), std::string::npos);
}

using MailBodyTest = ProgramTest;

TEST_F(MailBodyTest, TheEditorKeepsWithCtrlWAndPadsAShortBodyForTheField) {
  InChild([&] {
    auto more = [](const std::string& body) {
      Value b(body);
      xb::ArgList args;
      args.AddRef(&b);
      xb::Args view = args.View();
      xb::FindFunction("MOREBODY")->fn(view);
      return b.AsText();
    };
    xb::SetSetting(xb::_SET_SCOREBOARD, Value(false));  // as the environment start-up leaves it
    for (char c : std::string("Dzien dobry")) term->Key(c);
    term->Key(K_CTRL_W);
    EXPECT_EQ(more(std::string(255, ' ')), "Dzien dobry" + std::string(255 - 11, ' '));
    // A long body comes back trimmed, not padded; Esc leaves the body as it was.
    const std::string long_body(70, 'x');
    term->Keys({K_CTRL_W});
    EXPECT_EQ(more("  " + long_body + "  "), long_body);
    term->Keys({'a', 'b', K_ESC});
    EXPECT_EQ(more(long_body), long_body);
    EXPECT_EQ(term->Pending(), 0u);
  });
}

TEST(MailAddresses, WholeAddressesOnlyWithinTheField) {
  const std::string a60(59, 'a'), b60(59, 'b'), c60(59, 'c'), d60(59, 'd'), e60(59, 'e');
  struct Case {
    std::string own;
    std::vector<std::string> more;
    std::string want;
    bool all;
  } cases[] = {
      {"", {"x@k.pl", "y@k.pl"}, "x@k.pl;y@k.pl;", true},
      {"  w@k.pl ", {"x@k.pl"}, "w@k.pl;x@k.pl;", true},
      {"w@k.pl;", {"x@k.pl"}, "w@k.pl;x@k.pl;", true},
      // Four of 60 characters fit in 255, the fifth does not; a short one after it still does.
      {"", {a60, b60, c60, d60, e60, "z@k.pl"}, a60 + ";" + b60 + ";" + c60 + ";" + d60 + ";z@k.pl;", false},
      // A longer text of its own keeps its whole addresses that fit.
      {a60 + ";" + b60 + ";" + c60 + ";" + d60 + ";" + e60, {}, a60 + ";" + b60 + ";" + c60 + ";" + d60 + ";", false},
  };
  for (const Case& c : cases) {
    bool all = true;
    EXPECT_EQ(mail::FitAddresses(c.own, c.more, 255, &all), c.want) << c.own;
    EXPECT_EQ(all, c.all) << c.own;
  }
}

TEST_F(MailSendTest, TheChooserAddsTheMarkedAddressesAndNeverCutsOne) {
  InChild([&] {
    RecordMessages();
    const std::string path = Work("KLIENCI.DBF");
    ASSERT_TRUE(xb::DbfTable::Create(path, {{"KLIENT", 'C', 15, 0}, {"NAZWA1", 'C', 40, 0}, {"TELEX", 'C', 70, 0}}).ok());
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    wa.Select(33);
    ASSERT_TRUE(wa.Use(false, "KLIENCI.DBF", "KL", true, false));
    xb::WorkArea& t = *wa.CurrentArea();
    const std::vector<std::string> mails = {"jan@k.pl", "", std::string(60, 'x') + "@k.pl", std::string(60, 'y') + "@k.pl",
                                            std::string(60, 'z') + "@k.pl", "ola@k.pl"};
    for (size_t i = 0; i < mails.size(); ++i) {
      ASSERT_TRUE(t.Append());
      t.PutField(0, Value("K" + std::to_string(i)));
      t.PutField(2, Value(mails[i]));
    }
    t.Commit();
    t.Unlock();
    t.GoTop();
    wa.Select(1);
    // Two marked records: one address, one without.
    Value to("ala@k.pl");
    xb::ArgList args;
    args.AddRef(&to);
    term->Keys({K_SPACE, K_DOWN, K_SPACE, K_ENTER});
    xb::Args view = args.View();
    xb::FindFunction("GETADRESS")->fn(view);
    EXPECT_EQ(to.AsText(), std::string("ala@k.pl;jan@k.pl;") + std::string(255 - 18, ' '));
    EXPECT_TRUE(dialogs.empty());
    // Everything fits an empty field; with a long address of its own, the
    // addresses that would not fit whole are left out.
    to = Value("");
    term->Keys({'+', K_ENTER});
    view = args.View();
    xb::FindFunction("GETADRESS")->fn(view);
    EXPECT_EQ(RTrim(to.AsText()), "jan@k.pl;" + mails[2] + ";" + mails[3] + ";" + mails[4] + ";ola@k.pl;");
    EXPECT_EQ(to.AsText().size(), 255u);
    to = Value(std::string(100, 'w') + "@k.pl");
    term->Keys({'+', K_ENTER});
    view = args.View();
    xb::FindFunction("GETADRESS")->fn(view);
    EXPECT_EQ(RTrim(to.AsText()), std::string(100, 'w') + "@k.pl;jan@k.pl;" + mails[2] + ";" + mails[3] + ";");
    EXPECT_EQ(dialogs, (std::vector<std::string>{"Nie wszystkie adresy zmieściły się w polu Adresat."}));
    // The table stays open where it was, and the work area selected before is selected again.
    EXPECT_EQ(wa.Current(), 1);
    EXPECT_NE(wa.AreaOfAlias("KL"), 0);
  });
}

}  // namespace
}  // namespace qor::testing
