// The printers of this machine, in place of the Windows printer list: the
// destinations of the Linux printing system (CUPS), a printer of our own that
// writes PDF files (so that a machine without printers still has a default
// destination), and printer devices (a parallel or USB port, or a file named
// by QORADM_PRINTER_DEVICES). Jobs go to them without a shell: a CUPS job
// through the CUPS client library, a device or file through open(2).
//
// Names are UTF-8 here; the printing subsystem converts them at its edge.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The name of our PDF printer, and where its files go: the directory named by
// QORADM_PDF_DIR, else ~/PDF, else the working directory. The directory is
// created when a file is written into it.
inline constexpr std::string_view kPdfPrinterName = "Plik PDF";
std::string PdfOutputDir();

enum class PrinterPath {
  kCups,    // a CUPS destination
  kPdf,     // our PDF printer
  kDevice,  // a device node or a file written directly
};

struct SystemPrinter {
  std::string name;
  PrinterPath path = PrinterPath::kCups;
  std::string port;          // the device or file of a kDevice printer; the CUPS device URI when known
  bool is_default = false;
  bool network = false;      // a CUPS destination on another machine
  std::string driver;        // the CUPS make and model, "" when unknown
  // The edges of the page the printer cannot print on (left, top, right,
  // bottom, millimetres); 0 for our PDF printer and where nothing is known.
  double hardware_margin_mm[4] = {0, 0, 0, 0};
};

// The machine's printing system as the printer list needs it: its
// destinations, its default and job submission. One implementation talks to
// CUPS; tests install their own.
class Spooler {
 public:
  virtual ~Spooler() = default;
  // Every destination (with its default mark); empty when the printing
  // system does not answer.
  virtual std::vector<SystemPrinter> Destinations() = 0;
  // Submits a file as one job: a PDF, or raw bytes passed to the printer
  // unchanged. Returns the job number (> 0), or 0 with *error filled.
  virtual int SubmitFile(const std::string& destination, const std::string& file, const std::string& title,
                         bool raw, std::string* error) = 0;
};

// The installed spooler (CUPS unless a test replaced it). SetSpooler takes
// ownership; nullptr puts CUPS back.
Spooler& CurrentSpooler();
void SetSpooler(std::unique_ptr<Spooler> spooler);
std::unique_ptr<Spooler> MakeCupsSpooler();

// Every printer: the spooler's destinations, then the devices, then our PDF
// printer. The default is the spooler's; without one, our PDF printer.
std::vector<SystemPrinter> ListPrinters();
// The default printer's name ("" only when there is no printer at all, which
// cannot happen while the PDF printer is listed).
std::string DefaultPrinterName();
// The printer of that exact name (case counts, as printer names do), or false.
bool FindPrinter(std::string_view name, SystemPrinter* out);

// A finished PDF file printed on a printer: a CUPS job, a copy kept in the
// PDF directory (*kept names it), or the bytes written to the device. The
// file itself is left where it is. A kept file is named after file_stem
// (the title when empty), then the date and time of the printout.
bool PrintPdf(const SystemPrinter& printer, const std::string& pdf_file, const std::string& title,
              std::string* kept, std::string* error, std::string_view file_stem = {});

// Raw bytes for a printer, written as they come: to the device or file at
// once; for a CUPS destination into a spool file that Close() submits as a
// raw job; for our PDF printer into a ".prn" file kept in its directory.
class RawJob {
 public:
  RawJob() = default;
  ~RawJob();
  RawJob(const RawJob&) = delete;
  RawJob& operator=(const RawJob&) = delete;

  // file_stem: as for PrintPdf.
  bool Open(const SystemPrinter& printer, const std::string& title, std::string* error,
            std::string_view file_stem = {});
  // Writes every byte or answers false (the job stays open).
  bool Write(std::string_view bytes);
  // Ends the job; an empty job is dropped. False when it could not be
  // delivered (*error says why).
  bool Close(std::string* error);
  bool IsOpen() const noexcept { return fd_ >= 0; }
  // The file the bytes were kept in (our PDF printer), after Close.
  const std::string& kept() const noexcept { return kept_; }

 private:
  SystemPrinter printer_;
  std::string title_;
  std::string spool_;  // temporary file of a CUPS job
  std::string kept_;
  int fd_ = -1;
  size_t written_ = 0;
};

// A file name made of a document title: letters, digits, '-', '_' and '.'
// kept, the Polish letters (UTF-8) as their base letters, and every run of
// other characters (with the '_' and '-' around them) one '_'; at most 60
// bytes, no '_' or '.' at either end; "wydruk" when nothing is left.
std::string SafeFileStem(std::string_view title);

}  // namespace plat
