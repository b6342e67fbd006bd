// The printer list and job submission over CUPS, our PDF printer and devices.
#include "platform/printers.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace plat {
namespace fs = std::filesystem;
namespace {

// An unset variable and one set to the empty string both give "".
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Short writes are continued and EINTR is retried. Any other failure returns false and leaves
// errno for the caller.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The source is always closed here, while to_fd is left for the caller to close. *error holds the
// system's message only, without a path.
bool CopyFileTo(const std::string& from, int to_fd, std::string* error) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = std::strerror(errno);
    return false;
  }
  char buf[32768];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      *error = std::strerror(errno);
      break;
    }
    if (n == 0) break;
    if (!WriteAll(to_fd, std::string_view(buf, static_cast<size_t>(n)))) {
      ok = false;
      *error = std::strerror(errno);
      break;
    }
  }
  ::close(in);
  return ok;
}

// A new file in the PDF directory: <stem>_<yyyymmdd-hhmmss>[-n]<ext>, never
// one that exists.
int CreateKeptFile(std::string_view title, std::string_view ext, std::string* path, std::string* error) {
  std::string dir = PdfOutputDir();
  std::error_code ec;
  // A failure to create the directory is ignored here. It surfaces as the open error below.
  fs::create_directories(dir, ec);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string base = dir + "/" + SafeFileStem(title) + "_" + stamp;
  // O_EXCL makes claiming a name atomic. "Raport" at a given second tries Raport_<stamp>.pdf, then
  // Raport_<stamp>-1.pdf, and so on up to -999. After that, the call gives up.
  for (int n = 0; n < 1000; ++n) {
    std::string p = base + (n ? "-" + std::to_string(n) : std::string()) + std::string(ext);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      *path = p;
      return fd;
    }
    // Any error other than an existing name stops the search at once.
    if (errno != EEXIST) {
      *error = p + ": " + std::strerror(errno);
      return -1;
    }
  }
  *error = base + ": too many files";
  return -1;
}

// Devices: the parallel and USB printer ports that exist and may be written,
// and whatever QORADM_PRINTER_DEVICES names (paths separated by ':').
std::vector<SystemPrinter> Devices() {
  std::vector<SystemPrinter> out;
  // Each path is added once; a later duplicate is skipped.
  auto add = [&](const std::string& p) {
    for (const auto& d : out)
      if (d.name == p) return;
    SystemPrinter s;
    s.name = p;
    s.port = p;
    s.path = PrinterPath::kDevice;
    out.push_back(std::move(s));
  };
  for (int i = 0; i < 4; ++i) {
    std::string p = "/dev/usb/lp" + std::to_string(i);
    // Only ports that exist and that access reports as writable are listed: usb lp0 to lp3, then
    // lp0 to lp2.
    if (::access(p.c_str(), W_OK) == 0) add(p);
  }
  for (int i = 0; i < 3; ++i) {
    std::string p = "/dev/lp" + std::to_string(i);
    if (::access(p.c_str(), W_OK) == 0) add(p);
  }
  std::string list = Env("QORADM_PRINTER_DEVICES");
  size_t start = 0;
  // Using <= lets the part after the last ':' be read. Empty parts are skipped, so "a::b:" yields
  // a and b.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) add(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// --- CUPS -----------------------------------------------------------------

class CupsSpooler : public Spooler {
 public:
  std::vector<SystemPrinter> Destinations() override {
    std::vector<SystemPrinter> out;
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < n; ++i) {
      const cups_dest_t& d = dests[i];
      if (d.instance) continue;  // instances share their printer's queue
      SystemPrinter p;
      p.name = d.name;
      p.path = PrinterPath::kCups;
      p.is_default = d.is_default != 0;
      if (const char* uri = cupsGetOption("device-uri", d.num_options, d.options)) p.port = uri;
      if (const char* mm = cupsGetOption("printer-make-and-model", d.num_options, d.options)) p.driver = mm;
      if (const char* type = cupsGetOption("printer-type", d.num_options, d.options))
        p.network = (std::strtoul(type, nullptr, 10) & CUPS_PRINTER_REMOTE) != 0;
      out.push_back(std::move(p));
    }
    // The names and options were copied into std::string above, so freeing the list here leaves
    // the results intact.
    cupsFreeDests(n, dests);
    return out;
  }

  int SubmitFile(const std::string& destination, const std::string& file, const std::string& title, bool raw,
                 std::string* error) override {
    // A return of 0 means no job, the same value SubmitFile returns on every failure.
    int job = cupsCreateJob(CUPS_HTTP_DEFAULT, destination.c_str(), title.c_str(), 0, nullptr);
    if (job <= 0) {
      *error = cupsLastErrorString();
      return 0;
    }
    const char* format = raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_PDF;
    // The final-document flag is 1, so this file is the job's only document. On failure the job is
    // cancelled so that no empty job remains.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, destination.c_str(), job, title.c_str(), format, 1) !=
        HTTP_STATUS_CONTINUE) {
      *error = cupsLastErrorString();
      cupsCancelJob2(CUPS_HTTP_DEFAULT, destination.c_str(), job, 0);
      return 0;
    }
    int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = in >= 0;
    if (!ok) *error = std::strerror(errno);
    char buf[32768];
    while (ok) {
      ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) {
          ok = false;
          *error = std::strerror(errno);
        }
        break;
      }
      // On a failed send, ok turns false and the loop ends. The first error message is kept.
      if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, buf, static_cast<size_t>(n)) != HTTP_STATUS_CONTINUE) {
        ok = false;
        *error = cupsLastErrorString();
      }
    }
    if (in >= 0) ::close(in);
    // The document is finished even after a failure, which closes the request. Its status counts
    // only when nothing failed before it, so an earlier error message is not overwritten.
    ipp_status_t st = cupsFinishDocument(CUPS_HTTP_DEFAULT, destination.c_str());
    if (ok && st > IPP_STATUS_OK_EVENTS_COMPLETE) {
      ok = false;
      *error = cupsLastErrorString();
    }
    if (!ok) {
      cupsCancelJob2(CUPS_HTTP_DEFAULT, destination.c_str(), job, 0);
      return 0;
    }
    return job;
  }
};

// This is one spooler for the process, made on first use. SetSpooler can replace it with another
// implementation, and CurrentSpooler falls back to CUPS when none is set.
std::unique_ptr<Spooler>& Installed() {
  static std::unique_ptr<Spooler> s;
  return s;
}

}  // namespace

std::string PdfOutputDir() {
  std::string d = Env("QORADM_PDF_DIR");
  if (!d.empty()) return d;
  std::string home = Env("HOME");
  if (!home.empty()) return home + "/PDF";
  std::error_code ec;
  // The order is QORADM_PDF_DIR, then $HOME/PDF, then the working directory. If the working
  // directory cannot be read, the result is empty.
  return fs::current_path(ec).string();
}

std::unique_ptr<Spooler> MakeCupsSpooler() { return std::make_unique<CupsSpooler>(); }

Spooler& CurrentSpooler() {
  auto& s = Installed();
  if (!s) s = MakeCupsSpooler();
  return *s;
}

void SetSpooler(std::unique_ptr<Spooler> spooler) { Installed() = std::move(spooler); }

// The list order is CUPS queues, then devices whose path no queue uses as a name, then the PDF
// printer. The PDF printer is the default only when CUPS marked none.
std::vector<SystemPrinter> ListPrinters() {
  std::vector<SystemPrinter> out = CurrentSpooler().Destinations();
  bool has_default = false;
  for (const auto& p : out) has_default = has_default || p.is_default;
  for (auto& d : Devices()) {
    bool taken = false;
    for (const auto& p : out) taken = taken || p.name == d.name;
    if (!taken) out.push_back(std::move(d));
  }
  SystemPrinter pdf;
  pdf.name = std::string(kPdfPrinterName);
  pdf.path = PrinterPath::kPdf;
  pdf.port = PdfOutputDir();
  pdf.is_default = !has_default;
  bool taken = false;
  for (const auto& p : out) taken = taken || p.name == pdf.name;
  if (!taken) out.push_back(std::move(pdf));
  return out;
}

std::string DefaultPrinterName() {
  for (const auto& p : ListPrinters())
    if (p.is_default) return p.name;
  // Empty when no entry is marked default. That happens when CUPS marks none and a queue has taken
  // the PDF printer's name.
  return {};
}

bool FindPrinter(std::string_view name, SystemPrinter* out) {
  // The list is rebuilt on every call, so each lookup queries the spooler again.
  for (auto& p : ListPrinters()) {
    if (p.name == name) {
      if (out) *out = std::move(p);
      return true;
    }
  }
  return false;
}

std::string SafeFileStem(std::string_view title) {
  // The Polish letters in UTF-8 and the letters they are written with.
  static const std::pair<std::string_view, char> kPolish[] = {
      {"ą", 'a'}, {"ć", 'c'}, {"ę", 'e'}, {"ł", 'l'}, {"ń", 'n'}, {"ó", 'o'}, {"ś", 's'}, {"ź", 'z'}, {"ż", 'z'},
      {"Ą", 'A'}, {"Ć", 'C'}, {"Ę", 'E'}, {"Ł", 'L'}, {"Ń", 'N'}, {"Ó", 'O'}, {"Ś", 'S'}, {"Ź", 'Z'}, {"Ż", 'Z'}};
  auto word = [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.';
  };
  std::string s;
  std::string gap;  // the separators since the last kept character
  auto flush_gap = [&] {
    if (gap.empty()) return;
    // A lone '-' or '_' between two words stays; any other run is one '_'.
    s += gap.size() == 1 && (gap[0] == '-' || gap[0] == '_') ? gap : "_";
    gap.clear();
  };
  // At most 60 characters are kept. From 59, a flushed gap plus a letter reaches 61, which the
  // resize below cuts back to 60.
  for (size_t i = 0; i < title.size() && s.size() < 60;) {
    unsigned char c = static_cast<unsigned char>(title[i]);
    char letter = 0;
    size_t len = 1;
    // A kept character is an ASCII letter, a digit or '.', or a Polish letter written as its base
    // letter.
    if (word(c)) {
      letter = static_cast<char>(c);
    } else {
      for (const auto& [utf8, base] : kPolish)
        if (title.substr(i, utf8.size()) == utf8) {
          letter = base;
          len = utf8.size();
          break;
        }
    }
    if (letter) {
      flush_gap();
      s += letter;
    } else {
      // Every other byte starts or extends a gap, and that includes each byte of other UTF-8
      // letters. "Zestawienie ąę / 2" becomes "Zestawienie_ae_2", and "a-b" keeps its '-'.
      gap += c == '-' || c == '_' ? static_cast<char>(c) : ' ';
    }
    i += len;
  }
  if (s.size() > 60) s.resize(60);
  while (!s.empty() && (s.back() == '_' || s.back() == '.' || s.back() == '-')) s.pop_back();
  while (!s.empty() && (s.front() == '_' || s.front() == '.' || s.front() == '-')) s.erase(0, 1);
  // When nothing is left, the name falls back to "wydruk".
  return s.empty() ? "wydruk" : s;
}

bool PrintPdf(const SystemPrinter& printer, const std::string& pdf_file, const std::string& title,
              std::string* kept, std::string* error, std::string_view file_stem) {
  switch (printer.path) {
    case PrinterPath::kCups:
      // A CUPS printer gets the PDF as a PDF job. A job number above 0 means it was accepted.
      return CurrentSpooler().SubmitFile(printer.name, pdf_file, title, false, error) > 0;
    case PrinterPath::kPdf: {
      std::string path;
      int fd = CreateKeptFile(file_stem.empty() ? title : file_stem, ".pdf", &path, error);
      if (fd < 0) return false;
      bool ok = CopyFileTo(pdf_file, fd, error);
      // close runs first, even after a failed copy. A write error it reports still fails the call.
      ok = (::close(fd) == 0) && ok;
      if (!ok) {
        ::unlink(path.c_str());
        return false;
      }
      if (kept) *kept = path;
      return true;
    }
    case PrinterPath::kDevice: {
      // The device is opened for appending. A path that does not exist is created as a regular
      // file, and O_NOCTTY keeps a terminal from becoming the controlling one.
      int fd = ::open(printer.port.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
      if (fd < 0) {
        *error = printer.port + ": " + std::strerror(errno);
        return false;
      }
      bool ok = CopyFileTo(pdf_file, fd, error);
      ok = (::close(fd) == 0) && ok;
      return ok;
    }
  }
  // Reached only for a path value not handled above.
  return false;
}

// --- RawJob -----------------------------------------------------------------

RawJob::~RawJob() {
  if (fd_ >= 0) {
    std::string ignored;
    // Closing from the destructor still submits a CUPS job, but its error is dropped.
    Close(&ignored);
  }
}

bool RawJob::Open(const SystemPrinter& printer, const std::string& title, std::string* error,
                  std::string_view file_stem) {
  // Reopening first closes the previous job, which submits it for a CUPS printer. That job's error
  // can be left in *error even when the new open succeeds.
  if (fd_ >= 0) Close(error);
  printer_ = printer;
  title_ = title;
  spool_.clear();
  kept_.clear();
  written_ = 0;
  switch (printer.path) {
    case PrinterPath::kDevice:
      fd_ = ::open(printer.port.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
      if (fd_ < 0) *error = printer.port + ": " + std::strerror(errno);
      break;
    case PrinterPath::kPdf:
      fd_ = CreateKeptFile(file_stem.empty() ? title : file_stem, ".prn", &kept_, error);
      break;
    case PrinterPath::kCups: {
      // For CUPS, the bytes are spooled into a temporary file and submitted raw at Close. mkstemp
      // writes the real name into tmpl, and that is what spool_ keeps.
      std::string tmpl = (fs::temp_directory_path() / "qoradm-raw-XXXXXX").string();
      fd_ = ::mkstemp(tmpl.data());
      if (fd_ < 0) {
        *error = std::strerror(errno);
      } else {
        spool_ = tmpl;
      }
      break;
    }
  }
  return fd_ >= 0;
}

bool RawJob::Write(std::string_view bytes) {
  if (fd_ < 0) return false;
  if (!WriteAll(fd_, bytes)) return false;
  // written_ counts only fully written calls. Close relies on it to tell an empty job.
  written_ += bytes.size();
  return true;
}

bool RawJob::Close(std::string* error) {
  // A job that is not open closes as a success.
  if (fd_ < 0) return true;
  bool ok = ::close(fd_) == 0;
  if (!ok) *error = std::strerror(errno);
  fd_ = -1;
  if (printer_.path == PrinterPath::kCups) {
    // Submission happens only when the close succeeded and something was written. The spool file
    // is removed whatever the outcome.
    if (ok && written_ > 0) ok = CurrentSpooler().SubmitFile(printer_.name, spool_, title_, true, error) > 0;
    ::unlink(spool_.c_str());
    spool_.clear();
  } else if (printer_.path == PrinterPath::kPdf && written_ == 0) {
    ::unlink(kept_.c_str());
    kept_.clear();
  }
  return ok;
}

}  // namespace plat
