// Sending mail through a real SMTP server started by the test.
#include "platform/mail.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/iconv_text.h"
#include "platform/smtp_server.h"
#include "xbase/temp_root.h"

namespace plat {
namespace {

using testing::SmtpServer;

// Makes the ISO-8859-2 bytes with iconv, outside the mail code, so the code's own encoding is not
// used to check itself.
std::string Iso(const std::string& utf8) { return testing::Iconv(utf8, "ISO-8859-2"); }

class MailTest : public ::testing::Test {
 protected:
  // Skips when the Python SMTP server helper is missing. It clears QORADM_MAIL_CA so a value from
  // the environment cannot change which certificate the client accepts.
  void SetUp() override {
    if (!testing::HaveSmtpServer()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    dir = xb::testing::MakeTempRoot("qor_mail");
    unsetenv("QORADM_MAIL_CA");
  }
  void TearDown() override {
    unsetenv("QORADM_MAIL_CA");
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing in TearDown. An empty dir means
    // SetUp skipped before making it.
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A plain message to the local test server with two To addresses; each test changes only the
  // fields it checks.
  MailMessage Message(int port) {
    MailMessage m;
    m.server = "127.0.0.1";
    m.port = port;
    m.from = "nadawca@firma.test";
    m.to = {"a@x", "b@y"};
    m.subject = "plain";
    m.body = "body";
    return m;
  }
  std::string dir;
};

// Splitting on ';' trims blanks and drops empty parts, so a trailing ';', a lone ';;' and empty
// text add no address.
TEST(MailRecipients, NonEmptyTrimmedPartsOfTheText) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"a@x;b@y;", {"a@x", "b@y"}},
      {"  a@x ; ;  b@y   ", {"a@x", "b@y"}},
      {";;", {}},
      {"", {}},
      {"jeden@adres", {"jeden@adres"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitRecipients(c.text), c.want) << c.text;
}

TEST_F(MailTest, RecipientsPolishTextsAndAttachmentsArriveAsSent) {
  SmtpServer server(dir + "/got");
  ASSERT_TRUE(server.running());
  MailMessage m = Message(server.port());
  m.copy_to = {m.from};
  m.subject = Iso("Faktura za styczeń: Zażółć gęślą jaźń ŻÓŁW");
  m.body = Iso("Dzień dobry,\r\nw załączeniu ściągnięte wydruki.\r\nŁączę pozdrowienia");
  m.high_priority = true;
  std::string binary;
  // Every byte value from 0 to 255, twice over, so an attachment encoding that mangles NUL, CR, LF
  // or high bytes shows up.
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
  binary += binary;
  m.attachments = {Write("raport.prn", binary), Write("zestawienie_ćwiczeń.txt", "linia 1\r\nlinia 2\r\n")};
  std::string error;
  ASSERT_TRUE(SendMail(m, &error)) << error;
  // The copy adds the sender once more to the envelope after a@x and b@y, while the To header
  // checked below names only those two.
  EXPECT_EQ(server.Read(1, "rcpt"), "nadawca@firma.test\na@x\nb@y\nnadawca@firma.test\n");
  EXPECT_EQ(server.Read(1, "subject"), "Faktura za styczeń: Zażółć gęślą jaźń ŻÓŁW");
  EXPECT_EQ(server.Read(1, "charset"), "iso-8859-2");
  EXPECT_EQ(server.Read(1, "body"), "Dzień dobry,\r\nw załączeniu ściągnięte wydruki.\r\nŁączę pozdrowienia");
  EXPECT_EQ(server.Read(1, "priority"), "1");
  EXPECT_EQ(server.Read(1, "names"), "raport.prn\nzestawienie_ćwiczeń.txt\n");
  // EXPECT_TRUE rather than EXPECT_EQ keeps a mismatch from dumping 512 raw bytes into the report.
  EXPECT_TRUE(server.Read(1, "att.1") == binary);
  EXPECT_EQ(server.Read(1, "att.2"), "linia 1\r\nlinia 2\r\n");
  // The copy goes to the envelope only.
  std::string raw = server.Read(1, "raw");
  EXPECT_NE(raw.find("To: a@x, b@y\r\n"), std::string::npos);

  // Normal priority; no copy.
  m.high_priority = false;
  m.copy_to.clear();
  m.attachments.clear();
  ASSERT_TRUE(SendMail(m, &error)) << error;
  // Priority 1 above marks high priority; the same message without it carries 3.
  EXPECT_EQ(server.Read(2, "priority"), "3");
  EXPECT_EQ(server.Read(2, "rcpt"), "nadawca@firma.test\na@x\nb@y\n");
}

TEST_F(MailTest, ARefusedMessageAndUnsafeAddressesFail) {
  SmtpServer server(dir + "/got", {"--refuse-data"});
  ASSERT_TRUE(server.running());
  MailMessage m = Message(server.port());
  std::string error;
  EXPECT_FALSE(SendMail(m, &error));
  EXPECT_FALSE(error.empty());
  // Nothing that could end an SMTP command or a header is taken as an address or a host.
  for (const char* bad : {"a@x>\r\nRSET", "a b@x", "<a@x>"}) {
    MailMessage r = Message(server.port());
    r.to = {bad};
    EXPECT_FALSE(SendMail(r, &error)) << bad;
  }
  MailMessage h = Message(server.port());
  h.server = "127.0.0.1/x?y";
  EXPECT_FALSE(SendMail(h, &error));
  // No send in this test left a stored first message, including the one the server refused at
  // DATA.
  EXPECT_FALSE(server.Has("1.rcpt"));
}

TEST_F(MailTest, StartTlsWithACheckedCertificateCarriesTheLoginAndTheLogKeepsItSecret) {
  ASSERT_TRUE(testing::MakeCertificate(dir));
  const std::string user = "nadawca@firma.test", password = "S3kretne#Haslo!";
  SmtpServer server(dir + "/got", {"--tls", dir + "/cert.pem", dir + "/key.pem", "--login", user, password});
  ASSERT_TRUE(server.running());
  MailMessage m = Message(server.port());
  m.user = user;
  m.password = password;
  m.log_path = dir + "/POCZTA.LOG";
  std::string error;
  // The server's certificate is not trusted until the file of its authority is named.
  EXPECT_FALSE(SendMail(m, &error));
  EXPECT_FALSE(server.Has("auth-ok"));
  setenv("QORADM_MAIL_CA", (dir + "/cert.pem").c_str(), 1);
  // Without a password the client does not log in, and the server refuses the mail.
  MailMessage anonymous = m;
  anonymous.password.clear();
  EXPECT_FALSE(SendMail(anonymous, &error));
  ASSERT_TRUE(SendMail(m, &error)) << error;
  EXPECT_TRUE(server.Has("auth-ok"));
  EXPECT_EQ(server.Read(1, "rcpt"), user + "\na@x\nb@y\n");

  std::string log = SmtpServer::ReadFile(m.log_path);
  EXPECT_NE(log.find("STARTTLS"), std::string::npos);
  EXPECT_NE(log.find("AUTH "), std::string::npos);
  EXPECT_NE(log.find("RCPT TO:<b@y>"), std::string::npos);
  // The log must hold none of these: the password in the clear, in base64, or in the two base64
  // forms of a SASL PLAIN answer (with an empty authorization name or with the user's).
  const std::string secrets[] = {password, Base64(password), Base64(std::string(1, '\0') + user + '\0' + password),
                                 Base64(user + '\0' + user + '\0' + password)};
  for (const std::string& s : secrets) EXPECT_TRUE(log.find(s) == std::string::npos) << "a form of the password is in the log";
  // A missing certificate file stops the send before anything is sent.
  setenv("QORADM_MAIL_CA", (dir + "/missing.pem").c_str(), 1);
  EXPECT_FALSE(SendMail(m, &error));
  EXPECT_EQ(server.Read(2, "rcpt"), "");
}

}  // namespace
}  // namespace plat
