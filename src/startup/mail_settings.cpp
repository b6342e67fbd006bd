// The session user's mail settings, kept in the registry per user
// identifier under HKLM\SOFTWARE\ZIREZER\MAIL\ as the ValueText of a
// nine-element array: active, SMTP server, sender, scrambled password, send
// log, port, folder of files to send, delete after sending, copy to sender.
#include <cstdlib>
#include <string>
#include <string_view>

#include "startup/launcher.h"
#include "startup/mail.h"
#include "startup/module.h"
#include "users/session_user.h"
#include "util/valuetext.h"
#include "xbase/functions.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
using namespace mail;

// The settings key under HKLM\SOFTWARE\ZIREZER.
constexpr const char* kMailRegistryKey = "MAIL";

// The key the stored password is scrambled with (XOR, byte by byte, the key
// repeated). Every program reading the settings must use the same key: it
// comes from QORADM_MAIL_KEY, with this default. Its bytes lie between 0x01
// and 0x1F, so that a typed character (32 to 254) never scrambles to a zero
// byte or below a blank; a key of other bytes, or of another length, is
// refused and the default used.
constexpr size_t kMailKeySize = 20;
constexpr unsigned char kDefaultMailKey[kMailKeySize] = {0x13, 0x05, 0x1B, 0x0A, 0x11, 0x02, 0x1E, 0x07, 0x0D, 0x19,
                                                         0x04, 0x16, 0x0F, 0x1C, 0x08, 0x12, 0x01, 0x1A, 0x0B, 0x15};

bool UsableKey(std::string_view key) {
  if (key.size() != kMailKeySize) return false;
  for (unsigned char c : key)
    if (c < 0x01 || c > 0x1F) return false;
  return true;
}

std::string MailKey() {
  const char* e = std::getenv("QORADM_MAIL_KEY");
  if (e && UsableKey(e)) return std::string(e);
  return std::string(reinterpret_cast<const char*>(kDefaultMailKey), kMailKeySize);
}

}  // namespace

namespace mail {

Value Defaults() {
  return Value::FromItems({Value(false), Value(""), Value(""), Value(""), Value(false), Value(25), Value(""),
                           Value(true), Value(true)});
}

Mail& M() {
  static Mail m;
  return m;
}

std::string Scramble(const std::string& text) {
  std::string key = MailKey(), out = text;
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
  return out;
}

Value& Settings() {
  if (!M().settings.IsArray()) M().settings = Defaults();
  return M().settings;
}

bool WriteMailParams() { return RegAddText(kMailRegistryKey, UserIdent(), util::ValueToText(Settings())); }

}  // namespace mail

namespace {

// An accessor: the previous value; the element set when the argument has the type asked.
Value Access(int element, char type, Args& a) {
  Value* slot = mail::Settings().At(static_cast<size_t>(element));
  Value prev = *slot;
  if (a[0].TypeLetter() == type) *slot = a[0];
  return prev;
}

}  // namespace

void ReadMailParams() {
  Value settings = Defaults();
  std::string stored = RegReadText(kMailRegistryKey, UserIdent());
  if (!stored.empty()) {
    std::string_view text = stored;
    Value got;
    if (util::ReadValueText(text, &got) && got.IsArray()) {
      for (size_t i = 1; i <= got.Len() && i <= kMailSize; ++i) *settings.At(i) = *got.At(i);
    }
  }
  M().settings = settings;
}

Value MailSettings() { return M().settings.IsArray() ? M().settings.DeepCopy() : Value(); }

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"READMAILPARAMS",
         [](Args&) {
           ReadMailParams();
           return Value();
         }},
        {"WRITEMAILPARAMS", [](Args&) { return Value(WriteMailParams()); }},
        {"CODEPASSWD", [](Args& a) { return Value(Scramble(a[0].AsText())); }},
        {"GETVEXAMAIL",
         [](Args& a) {
           Value prev = MailSettings();
           if (a[0].IsArray()) M().settings = a[0].DeepCopy();
           return prev;
         }},
        {"SETMAILACTIVE", [](Args& a) { return Access(kMailActive, 'L', a); }},
        {"SETSERVEROUT", [](Args& a) { return Access(kMailServer, 'C', a); }},
        {"SETADRESS", [](Args& a) { return Access(kMailSender, 'C', a); }},
        {"SETPASSWORD", [](Args& a) { return Access(kMailPassword, 'C', a); }},
        {"SETTRACE", [](Args& a) { return Access(kMailLog, 'L', a); }},
        {"SETPORT", [](Args& a) { return Access(kMailPort, 'N', a); }},
        {"SETOUT", [](Args& a) { return Access(kMailFolder, 'C', a); }},
        {"SETSENDTO",
         [](Args& a) {
           Value prev(M().send_to);
           if (a[0].IsText()) M().send_to = a[0].AsText();
           return prev;
         }},
        {"SETSUBJECT",
         [](Args& a) {
           Value prev(M().subject);
           if (a[0].IsText()) M().subject = a[0].AsText();
           return prev;
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
