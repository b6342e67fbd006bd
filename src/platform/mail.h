// Sending a message with attachments through an SMTP server (libcurl).
//
// The connection takes STARTTLS whenever the server offers it, and TLS
// from the start on port 465; the server's certificate is always checked
// against the system's certificate store and, when QORADM_MAIL_CA names a
// PEM file, the authorities in that file as well. The client authenticates
// (as the user given) only when a password is given. The message is
// text/plain in the given character set (quoted-printable) with the
// attachments in base64; non-ASCII header texts are RFC 2047 words.
//
// With a log file named, the SMTP dialogue of the send is appended to it;
// the AUTH exchange is written without its arguments, and the message
// itself is never written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct MailMessage {
  std::string server;                    // host name or address
  int port = 25;                         // 465: TLS from the start
  std::string from;                      // sender address
  std::vector<std::string> to;           // the typed recipients (the To header and the envelope)
  std::vector<std::string> copy_to;      // more envelope recipients, not in the header (the sender's copy)
  std::string subject;                   // in charset
  std::string body;                      // in charset
  std::string charset = "ISO-8859-2";
  std::vector<std::string> attachments;  // Linux paths
  std::string user;                      // AUTH as this user ...
  std::string password;                  // ... only when this is not empty
  bool high_priority = false;            // X-Priority 1, else 3
  std::string log_path;                  // "" writes no log
  long connect_timeout = 30;             // seconds to connect
  long stall_timeout = 120;              // seconds without progress or answer
};

// Sends the message. False, with *error a short English description (never
// holding the password), when the message was not accepted.
bool SendMail(const MailMessage& message, std::string* error);

// The recipients of a ";"-separated text: its non-empty trimmed parts.
std::vector<std::string> SplitRecipients(std::string_view text);

// A header text as one or more RFC 2047 "B" words in charset; a text of
// printable ASCII alone comes back as it is.
std::string EncodeHeaderText(std::string_view text, std::string_view charset);

// Base64 of bytes (RFC 4648, with padding, no line breaks).
std::string Base64(std::string_view bytes);

}  // namespace plat
