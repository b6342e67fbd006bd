// The mail module's state and its pieces shared by the settings
// (mail_settings.cpp) and the sending dialogs (mail_send.cpp).
#pragma once

#include <string>
#include <vector>

#include "xbase/value.h"

namespace qor::mail {

// Elements of the MailSettings array.
enum MailElement : int {
  kMailActive = 1,
  kMailServer,
  kMailSender,
  kMailPassword,
  kMailLog,
  kMailPort,
  kMailFolder,
  kMailDelete,
  kMailCopy,
  kMailSize = 9,
};

struct Mail {
  xb::Value settings;  // NIL until read
  std::string send_to, subject;  // preset for the next send
};
Mail& M();

// The default MailSettings.
xb::Value Defaults();
// The session's settings, the defaults until they are read or set.
xb::Value& Settings();
// CODEPASSWD: the XOR scrambling of the stored password (its own inverse).
std::string Scramble(const std::string& text);
// WRITEMAILPARAMS: the current settings stored for the session user.
bool WriteMailParams();

// The addresses of own (a recipients text) followed by more, each ended by
// ";", in at most limit characters: an address that does not fit whole is
// left out (own's too, when own is longer). *all tells whether every one
// went in.
std::string FitAddresses(const std::string& own, const std::vector<std::string>& more, size_t limit, bool* all);

}  // namespace qor::mail
