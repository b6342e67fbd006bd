/*
 * Sends one plain-text mail with optional file attachments over SMTP through libcurl, and can
 * append the SMTP dialogue to a log file with the credentials masked. SendMail checks the server,
 * the port and every address before building anything. It then sets up a curl handle with the
 * certificate authorities, timeouts, envelope sender and recipients, headers and a MIME body, and
 * performs the transfer once. The Dialogue object receives curl's debug callbacks during that
 * transfer. It, the header and recipient lists, the MIME tree and the CA blob string all live in
 * SendMail's locals until curl_easy_perform returns.
 */
#include "platform/mail.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

namespace plat {
namespace {

// curl_global_init runs once per process, on the first send, through the static local's
// initialiser.
void EnsureCurl() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ready;
}

std::string TrimBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// An address as the envelope and the headers take it: printable ASCII
// without blanks, brackets or separators (nothing that could end a command).
bool PlainAddress(std::string_view a) {
  // Control characters, blanks and non-ASCII bytes are refused, and so are the brackets and
  // separators that would break the "<...>" envelope form or a header list.
  if (a.empty() || a.size() > 254) return false;
  for (unsigned char c : a)
    if (c <= ' ' || c >= 127 || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '(' || c == ')')
      return false;
  return true;
}

// A host name, an IPv4 address or a bracketed IPv6 address.
bool PlainHost(std::string_view h) {
  if (h.empty() || h.size() > 253) return false;
  // Inside brackets only hex digits, ':' and '.' are allowed, as in "[::1]".
  if (h.front() == '[') {
    if (h.back() != ']') return false;
    for (unsigned char c : h.substr(1, h.size() - 2))
      if (!std::isxdigit(c) && c != ':' && c != '.') return false;
    return true;
  }
  for (unsigned char c : h)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

// CR and LF become blanks so the value cannot start a new header line.
std::string OneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// RFC 5322 date, English names whatever the locale.
std::string MailDate() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_gmtoff is in seconds east of UTC, turned into minutes here: 7200 gives 120 and prints
  // "+0200"; -16200 gives -270 and prints "-0430".
  long offset = tm.tm_gmtoff / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return buf;
}

std::string MessageId(const std::string& from) {
  size_t at = from.find('@');
  // The domain is the text after the first '@', or "localhost" when the sender has none.
  std::string domain = at == std::string::npos ? "localhost" : from.substr(at + 1);
  std::random_device rd;
  char buf[96];
  // The local part joins the current time, the process id and 32 random bits.
  std::snprintf(buf, sizeof buf, "<%lld.%d.%08x@", static_cast<long long>(std::time(nullptr)),
                static_cast<int>(getpid()), static_cast<unsigned>(rd()));
  return buf + domain + ">";
}

// The SMTP dialogue appended to the log file. The AUTH command and every
// line the client sends until the server ends the exchange are written
// without their content; the message itself is not written.
class Dialogue {
 public:
  // An empty path opens no file, and then every Write does nothing.
  Dialogue(const std::string& path, const std::string& password) : password_(password) {
    if (!path.empty()) file_ = std::fopen(path.c_str(), "ab");
  }
  ~Dialogue() {
    if (file_) std::fclose(file_);
  }
  Dialogue(const Dialogue&) = delete;
  Dialogue& operator=(const Dialogue&) = delete;

  bool open() const { return file_ != nullptr; }

  void Note(const std::string& text) { Write("* ", text); }

  void Chunk(curl_infotype type, std::string_view data) {
    // Data chunks, which carry the message itself, are dropped; only curl's info text and the
    // protocol lines are logged.
    if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return;
    while (!data.empty()) {
      size_t nl = data.find('\n');
      std::string_view line = data.substr(0, nl);
      // A chunk is split at newlines, and a last piece without a newline is still logged as a
      // line.
      data = nl == std::string_view::npos ? std::string_view() : data.substr(nl + 1);
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
      // The TLS handshake's own steps are left out; its outcome is kept.
      if (type == CURLINFO_TEXT) {
        if (line.substr(0, 4) != "TLSv") Write("* ", std::string(line));
      }
      else if (type == CURLINFO_HEADER_IN) In(line);
      else Out(line);
    }
  }

 private:
  void Out(std::string_view line) {
    std::string upper;
    for (char c : line.substr(0, 5)) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    // The first five characters are upper-cased, so "auth" in any case matches. The mechanism is
    // kept and any initial response after it becomes "****": "AUTH PLAIN <data>" is logged as
    // "AUTH PLAIN ****", while "AUTH LOGIN" stays as it is.
    if (upper == "AUTH" || upper == "AUTH ") {
      std::string_view rest = line.size() > 5 ? line.substr(5) : std::string_view();
      size_t sp = rest.find(' ');
      std::string mechanism(rest.substr(0, sp));
      Write("> ", "AUTH " + mechanism + (sp == std::string_view::npos ? "" : " ****"));
      in_auth_ = true;
    } else if (in_auth_) {
      // Every client line after AUTH is masked until the server's reply ends the exchange.
      Write("> ", "****");
    } else {
      Write("> ", std::string(line));
    }
  }

  void In(std::string_view line) {
    Write("< ", std::string(line));
    // 334 is the server's continuation reply during authentication; any other reply ends the
    // masked span.
    if (in_auth_ && line.substr(0, 3) != "334") in_auth_ = false;
  }

  void Write(const char* prefix, std::string line) {
    if (!file_) return;
    // Whatever else happens, the password itself never reaches the file.
    if (!password_.empty()) {
      for (size_t p; (p = line.find(password_)) != std::string::npos;) line.replace(p, password_.size(), "****");
    }
    std::fputs(prefix, file_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputs("\r\n", file_);
  }

  std::FILE* file_ = nullptr;
  std::string password_;
  bool in_auth_ = false;
};

// Returning 0 is what libcurl expects from a debug callback.
int DebugCallback(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  static_cast<Dialogue*>(user)->Chunk(type, std::string_view(data, size));
  return 0;
}

// These deleters free each libcurl object on every early return from SendMail.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// curl_slist_append answers the head of the list, which is the old head when the list was not
// empty. The pointer is released before reset so the list it still belongs to is not freed. On
// failure the list stays owned unchanged.
bool Append(std::unique_ptr<curl_slist, SlistDeleter>& list, const std::string& item) {
  curl_slist* l = curl_slist_append(list.get(), item.c_str());
  if (!l) return false;
  (void)list.release();
  list.reset(l);
  return true;
}

bool ReadWhole(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

// The certificate authorities: the system's bundle and, when QORADM_MAIL_CA
// names a file, that file's as well. False when the named file cannot be read.
bool AddAuthorities(CURL* curl, std::string* blob, std::string* error) {
  const char* extra = std::getenv("QORADM_MAIL_CA");
  // Without QORADM_MAIL_CA, or with it empty, curl's default authorities are left in place.
  if (!extra || !*extra) return true;
  std::string mine;
  if (!ReadWhole(extra, &mine)) {
    *error = std::string("cannot read the certificate file ") + extra;
    return false;
  }
  char* system_bundle = nullptr;
  std::string system;
  // CURLINFO_CAINFO names curl's default bundle. Its contents are joined with the named file's, so
  // the blob adds to the defaults instead of replacing them. When the default bundle cannot be
  // read, the blob holds only the named file's certificates.
  if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &system_bundle) == CURLE_OK && system_bundle)
    ReadWhole(system_bundle, &system);
  *blob = system + "\n" + mine;
  // With CURL_BLOB_NOCOPY curl uses the bytes in place, so *blob must outlive the transfer; this
  // is why SendMail keeps `authorities` until perform.
  curl_blob b{blob->data(), blob->size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &b);
  return true;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Splits at ';', trims blanks and tabs and drops empty parts: " a@x ; ;b@y" gives {"a@x", "b@y"}.
std::vector<std::string> SplitRecipients(std::string_view text) {
  std::vector<std::string> out;
  while (true) {
    size_t semi = text.find(';');
    std::string part = TrimBlanks(text.substr(0, semi));
    if (!part.empty()) out.push_back(part);
    if (semi == std::string_view::npos) break;
    text = text.substr(semi + 1);
  }
  return out;
}

std::string Base64(std::string_view bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Full three-byte groups come first; one or two bytes left over give two or three characters
  // padded with "==" or "=" ("M" gives "TQ==").
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

std::string EncodeHeaderText(std::string_view text, std::string_view charset) {
  bool plain = true;
  for (unsigned char c : text) plain = plain && c >= 32 && c < 127;
  // Printable ASCII without "=?" is returned as it is; anything else becomes RFC 2047 base64
  // encoded words.
  if (plain && text.find("=?") == std::string_view::npos) return std::string(text);
  // Words of at most 45 bytes (60 encoded), never splitting a UTF-8 character.
  const bool utf8 = charset == "UTF-8" || charset == "utf-8";
  std::string out;
  while (!text.empty()) {
    size_t n = std::min<size_t>(45, text.size());
    while (utf8 && n < text.size() && n > 1 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    if (!out.empty()) out += ' ';
    out += "=?" + std::string(charset) + "?B?" + Base64(text.substr(0, n)) + "?=";
    text = text.substr(n);
  }
  return out;
}

bool SendMail(const MailMessage& m, std::string* error) {
  std::string ignored;
  // A null error pointer is pointed at a local, so every path can write the reason.
  if (!error) error = &ignored;
  error->clear();
  // These checks run before curl or the log is touched, so a refused message writes no log line.
  if (!PlainHost(m.server)) {
    *error = "the mail server's name is not a host name";
    return false;
  }
  if (m.port <= 0 || m.port > 65535) {
    *error = "the port is not a port number";
    return false;
  }
  if (!PlainAddress(m.from)) {
    *error = "the sender's address is not an address";
    return false;
  }
  if (m.to.empty() && m.copy_to.empty()) {
    *error = "no recipients";
    return false;
  }
  for (const auto* list : {&m.to, &m.copy_to})
    for (const std::string& r : *list)
      if (!PlainAddress(r)) {
        *error = "a recipient's address is not an address: " + OneLine(r);
        return false;
      }

  EnsureCurl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    *error = "the mail library cannot start";
    return false;
  }
  CURL* c = curl.get();
  Dialogue log(m.log_path, m.password);
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  log.Note(std::string("---- ") + stamp + " " + m.server + ":" + std::to_string(m.port));

  // Port 465 uses TLS from the start (smtps). On other ports CURLUSESSL_TRY upgrades with STARTTLS
  // when the server offers it and goes on unencrypted when it does not.
  const bool tls_at_once = m.port == 465;
  std::string url = std::string(tls_at_once ? "smtps://" : "smtp://") + m.server + ":" + std::to_string(m.port);
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // NOSIGNAL keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USE_SSL, tls_at_once ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_TRY));
  // Both the certificate chain and the host name must match.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  std::string authorities;
  if (!AddAuthorities(c, &authorities, error)) {
    log.Note("not sent: " + *error);
    return false;
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, m.connect_timeout);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, m.stall_timeout);
  // A transfer slower than 1 byte a second for stall_timeout seconds is ended.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, m.stall_timeout);
  // The login is sent only when a password is given; a user name alone sends none.
  if (!m.password.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, m.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, m.password.c_str());
  }
  // The debug callback is set only with an open log; &log stays valid in this frame through
  // perform.
  if (log.open()) {
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, DebugCallback);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &log);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  }

  std::string from = "<" + m.from + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  std::unique_ptr<curl_slist, SlistDeleter> rcpt;
  // Every To and Cc address becomes an envelope recipient, but only the To addresses go into a
  // header, so copy recipients receive the mail with no Cc header.
  for (const auto* list : {&m.to, &m.copy_to})
    for (const std::string& r : *list)
      if (!Append(rcpt, "<" + r + ">")) {
        *error = "out of memory";
        return false;
      }
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

  std::string to_header;
  // Joined with ", "; with copy recipients only, no To header is written.
  for (const std::string& r : m.to) to_header += (to_header.empty() ? "" : ", ") + r;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  // The && chain stops at the first failed append.
  bool ok = Append(headers, "Date: " + MailDate()) && Append(headers, "From: " + m.from) &&
            (to_header.empty() || Append(headers, "To: " + to_header)) &&
            Append(headers, "Message-ID: " + MessageId(m.from)) &&
            Append(headers, "Subject: " + EncodeHeaderText(OneLine(m.subject), m.charset)) &&
            Append(headers, std::string("X-Priority: ") + (m.high_priority ? "1" : "3"));
  if (!ok) {
    *error = "out of memory";
    return false;
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(c));
  curl_mimepart* text = curl_mime_addpart(mime.get());
  curl_mime_data(text, m.body.data(), m.body.size());
  curl_mime_type(text, ("text/plain; charset=" + m.charset).c_str());
  // The text body is sent quoted-printable in the given charset.
  curl_mime_encoder(text, "quoted-printable");
  for (const std::string& path : m.attachments) {
    // Each attachment's readability is checked before the connection, and the error names only its
    // base name.
    if (access(path.c_str(), R_OK) != 0) {
      *error = "cannot read the attachment " + BaseName(path);
      log.Note("not sent: " + *error);
      return false;
    }
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_filedata(part, path.c_str());
    // The file name is encoded as UTF-8 whatever the body's charset.
    curl_mime_filename(part, EncodeHeaderText(BaseName(path), "UTF-8").c_str());
    curl_mime_type(part, "application/octet-stream");
    curl_mime_encoder(part, "base64");
  }
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    *error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    log.Note("not sent: " + *error);
    return false;
  }
  log.Note("sent");
  return true;
}

}  // namespace plat
