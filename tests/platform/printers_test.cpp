/*
 * Exercises the platform printing layer: listing printers from CUPS, device files and the built-in
 * PDF printer, sending raw jobs to each, drawing PDF pages and saving XLSX workbooks. A
 * FakeSpooler installed with SetSpooler stands in for CUPS and records each job. Environment
 * variables point the rest at the test directory. The failure tests run the writer in a child
 * process under an xb::testing system-call filter that fails chosen calls or stops at one. The
 * child's exit code says whether it wrote, was refused or failed otherwise, and 77 means the
 * filter could not be set, so the test is skipped.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/pdf_canvas.h"
#include "platform/printers.h"
#include "platform/shell_output.h"
#include "platform/xlsx_book.h"
#include "xbase/syscall_trap.h"

namespace fs = std::filesystem;
using namespace plat;

namespace {

// Reads a whole file as bytes; a file that cannot be opened reads as empty.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

using plat::testing::Shell;

// A spooler that keeps what it was given.
struct FakeSpooler : Spooler {
  // Handed back unchanged, in this order, by Destinations.
  std::vector<SystemPrinter> dests;
  struct Job {
    std::string dest, bytes, title;
    bool raw;
  };
  // Not owned: it points at the test's vector, so the jobs stay readable after the spooler has
  // been moved into SetSpooler.
  std::vector<Job>* jobs;
  explicit FakeSpooler(std::vector<Job>* j) : jobs(j) {}
  std::vector<SystemPrinter> Destinations() override { return dests; }
  int SubmitFile(const std::string& d, const std::string& file, const std::string& title, bool raw,
                 std::string*) override {
    // Copies the file's bytes when the job is submitted, and answers with the job count as the job
    // number, 1 for the first.
    jobs->push_back({d, ReadFile(file), title, raw});
    return static_cast<int>(jobs->size());
  }
};

SystemPrinter Dest(const char* name, bool is_default) {
  SystemPrinter p;
  p.name = name;
  p.is_default = is_default;
  return p;
}

class PlatformPrinters : public ::testing::Test {
 protected:
  void SetUp() override {
    // One directory per process id, so test runs in parallel processes do not share files.
    dir_ = fs::temp_directory_path() / ("qor_plat_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // PDF printouts land under the test directory, where the PDF tests look for them.
    setenv("QORADM_PDF_DIR", (dir_ / "pdf").c_str(), 1);
    // No CUPS scheduler answers here: the list must not wait for one.
    setenv("CUPS_SERVER", (dir_ / "no-cups.sock").c_str(), 1);
    unsetenv("QORADM_PRINTER_DEVICES");
    SetSpooler(nullptr);
  }
  void TearDown() override {
    SetSpooler(nullptr);
    unsetenv("QORADM_PRINTER_DEVICES");
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

}  // namespace

TEST_F(PlatformPrinters, WithoutCupsThePdfPrinterIsTheDefault) {
  auto t0 = std::chrono::steady_clock::now();
  // The time bound catches a listing that waits on the unreachable CUPS_SERVER socket set in
  // SetUp.
  auto list = ListPrinters();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  ASSERT_FALSE(list.empty());
  // With no CUPS destination, the PDF printer comes last and is the default.
  EXPECT_EQ(list.back().name, kPdfPrinterName);
  EXPECT_TRUE(list.back().is_default);
  EXPECT_EQ(DefaultPrinterName(), kPdfPrinterName);
}

TEST_F(PlatformPrinters, CupsDefaultWinsAndDevicesAreListed) {
  std::vector<FakeSpooler::Job> jobs;
  auto sp = std::make_unique<FakeSpooler>(&jobs);
  sp->dests = {Dest("Biuro", false), Dest("Igla", true)};
  SetSpooler(std::move(sp));
  std::string dev = (dir_ / "lpt.out").string();
  setenv("QORADM_PRINTER_DEVICES", dev.c_str(), 1);
  auto list = ListPrinters();
  // Two CUPS destinations come first, then the device from QORADM_PRINTER_DEVICES, then the PDF
  // printer.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, "Biuro");
  EXPECT_EQ(list[2].name, dev);
  EXPECT_EQ(list[2].path, PrinterPath::kDevice);
  EXPECT_FALSE(list[3].is_default);  // the PDF printer is not the default beside CUPS's
  EXPECT_EQ(DefaultPrinterName(), "Igla");
  SystemPrinter p;
  EXPECT_TRUE(FindPrinter("Biuro", &p));
  EXPECT_FALSE(FindPrinter("biuro", &p));  // printer names keep their case
}

TEST_F(PlatformPrinters, RawJobsReachDeviceQueueAndPdfDirectory) {
  std::vector<FakeSpooler::Job> jobs;
  auto sp = std::make_unique<FakeSpooler>(&jobs);
  sp->dests = {Dest("Igla", false)};
  SetSpooler(std::move(sp));
  std::string dev = (dir_ / "lpt.out").string();
  setenv("QORADM_PRINTER_DEVICES", dev.c_str(), 1);
  std::string err;
  // One job each goes through a CUPS queue, a device file and the PDF printer. The title carries
  // shell characters, which reach the PDF file name only as underscores.
  for (const char* name : {"Igla", dev.c_str(), "Plik PDF"}) {
    SystemPrinter p;
    ASSERT_TRUE(FindPrinter(name, &p)) << name;
    RawJob job;
    ASSERT_TRUE(job.Open(p, "Lista; rm -rf /", &err)) << err;
    EXPECT_TRUE(job.Write("\x1b@AB"));
    EXPECT_TRUE(job.Write("\r\n\f"));
    ASSERT_TRUE(job.Close(&err)) << err;
    if (p.path == PrinterPath::kPdf) {
      EXPECT_EQ(fs::path(job.kept()).parent_path(), dir_ / "pdf");
      EXPECT_EQ(fs::path(job.kept()).extension(), ".prn");
      // rfind at position 0 acts as a starts-with check: the stem Lista_rm_rf_ comes first, and
      // the rest of the name may vary.
      EXPECT_EQ(fs::path(job.kept()).filename().string().rfind("Lista_rm_rf_", 0), 0u);
      EXPECT_EQ(ReadFile(job.kept()), "\x1b@AB\r\n\f");
    }
  }
  // Only the CUPS job passes through the spooler; the device file gets its bytes written straight
  // to it.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].dest, "Igla");
  EXPECT_TRUE(jobs[0].raw);
  EXPECT_EQ(jobs[0].bytes, "\x1b@AB\r\n\f");
  EXPECT_EQ(ReadFile(dev), "\x1b@AB\r\n\f");
  // A second job on the device appends; an empty CUPS job is not submitted.
  SystemPrinter p;
  ASSERT_TRUE(FindPrinter(dev, &p));
  RawJob again;
  ASSERT_TRUE(again.Open(p, "x", &err));
  again.Write("C");
  again.Close(&err);
  EXPECT_EQ(ReadFile(dev), "\x1b@AB\r\n\fC");
  ASSERT_TRUE(FindPrinter("Igla", &p));
  RawJob empty;
  ASSERT_TRUE(empty.Open(p, "x", &err));
  empty.Close(&err);
  // Closing a job that holds no bytes submits nothing, so the count stays at one.
  EXPECT_EQ(jobs.size(), 1u);
}

// Reads the PDF back with the pdftotext, pdffonts and pdfinfo tools, so the Polish letters are
// checked as extracted text and not as glyph bytes.
TEST_F(PlatformPrinters, PdfCellsKeepPolishLettersAndBoldFace) {
  std::string path = (dir_ / "t.pdf").string();
  PdfCanvas c;
  std::string err;
  ASSERT_TRUE(c.Begin(path, 595, 842, &err)) << err;
  CellFont f;
  f.points = 12;
  f.chars_per_inch = 10;
  c.SetFont(f);
  c.Text(36, 36, "Zażółć gęślą jaźń");
  f.bold = true;
  c.SetFont(f);
  c.Text(36, 50, "ĄĆĘŁŃÓŚŹŻ");
  c.NewPage();
  f.bold = false;
  f.chars_per_inch = 17;
  c.SetFont(f);
  c.Text(36, 36, "strona 2");
  c.NewPage();  // an eject at the end leaves no blank page
  ASSERT_TRUE(c.End(&err)) << err;
  // The trailing NewPage before End adds no page, so two pages remain.
  EXPECT_EQ(c.Pages(), 2);
  std::string text = Shell("pdftotext -layout " + path + " -");
  EXPECT_NE(text.find("Zażółć gęślą jaźń"), std::string::npos) << text;
  EXPECT_NE(text.find("ĄĆĘŁŃÓŚŹŻ"), std::string::npos) << text;
  EXPECT_NE(text.find("strona 2"), std::string::npos) << text;
  std::string fonts = Shell("pdffonts " + path);
  EXPECT_NE(fonts.find("DejaVuSansMono-Bold"), std::string::npos) << fonts;
  // The blank after the name tells the regular face apart from DejaVuSansMono-Bold.
  EXPECT_NE(fonts.find("DejaVuSansMono "), std::string::npos) << fonts;
  std::string info = Shell("pdfinfo " + path);
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
  EXPECT_NE(info.find("595 x 842"), std::string::npos) << info;
}

TEST_F(PlatformPrinters, PdfPrinterKeepsTheFileUnderItsTitle) {
  std::string path = (dir_ / "t.pdf").string();
  {
    std::ofstream(path) << "%PDF-1.5 test";
  }
  SystemPrinter p;
  ASSERT_TRUE(FindPrinter(kPdfPrinterName, &p));
  std::string kept, err;
  // The kept copy is named from the title as SafeFileStem makes it, hence the Rejestr_u prefix.
  ASSERT_TRUE(PrintPdf(p, path, "Rejestr użytkowników", &kept, &err)) << err;
  EXPECT_EQ(ReadFile(kept), "%PDF-1.5 test");
  EXPECT_EQ(fs::path(kept).filename().string().rfind("Rejestr_u", 0), 0u);
  std::string kept2;
  ASSERT_TRUE(PrintPdf(p, path, "Rejestr użytkowników", &kept2, &err));
  EXPECT_NE(kept, kept2);  // never overwrites an earlier printout
  // File names of titles: Polish letters by their base letters, one '_' for
  // a run of other characters.
  struct Case {
    const char* title;
    const char* stem;
  } cases[] = {{"Qor [26.12.15 - 12:45:35]", "Qor_26.12.15_12_45_35"},
               {"Rejestr użytkowników", "Rejestr_uzytkownikow"},
               {"Zestawienie_2026-12  (kopia)", "Zestawienie_2026-12_kopia"},
               {"__.--", "wydruk"}};
  // As the cases show, Polish letters map to their base letters and runs of other characters
  // collapse to one underscore. A title with no letter or digit, such as __.--, gets the stem
  // wydruk.
  for (const Case& c : cases) EXPECT_EQ(SafeFileStem(c.title), c.stem) << c.title;
}

// A PDF document or workbook named after a file that another program locks
// in the moment before the writer opens it for writing (after the look made
// before that open) is refused, and the file keeps its bytes: the locks are
// looked for on the descriptor the writer writes through, and the file is
// emptied only then.
TEST_F(PlatformPrinters, APdfOrWorkbookOverAFileLockedJustBeforeItsOpenKeepsItsBytes) {
  struct Case {
    const char* name;
    std::function<bool(const std::string& path, bool* refused)> write;
  } cases[] = {
      {"locked.pdf",
       [](const std::string& path, bool* refused) {
         PdfCanvas c;
         std::string err;
         if (!c.Begin(path, 595, 842, &err, refused)) return false;
         c.Text(36, 36, "nowy");
         return c.End(&err);
       }},
      {"locked.xlsx",
       [](const std::string& path, bool* refused) {
         XlsxBook b;
         b.SetText(1, 1, "nowy");
         std::string err;
         return b.Save(path, "Arkusz1", &err, refused);
       }},
  };
  // Both openat and, where the platform defines it, the older open call are watched, since either
  // can open the file.
  std::vector<int> opens = {__NR_openat};
#ifdef __NR_open
  opens.push_back(__NR_open);
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir_ / c.name).string();
    std::ofstream(path, std::ios::binary) << "kept";
    int held = -1;
    // Runs the writer so it halts at the first open of the file for writing. The last callback
    // then takes a shared lock before that open goes on, and rc is the writer's exit code.
    const int rc = xb::testing::StoppedAtCallWhere(
        opens,
        [&](const seccomp_data& call) {
          return xb::testing::DescribeCall(call).ends_with(c.name) &&
                 (xb::testing::OpenFlags(call) & O_ACCMODE) != O_RDONLY;
        },
        [&] {
          bool refused = false;
          // 1 means written, 0 refused, 2 failed some other way.
          return c.write(path, &refused) ? 1 : refused ? 0 : 2;
        },
        [&] {
          held = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
          EXPECT_EQ(::flock(held, LOCK_SH | LOCK_NB), 0);
        });
    // -1 means the stop could not be set up, and 90 that the watched open never came.
    if (rc == -1) GTEST_SKIP() << "the kernel refused to stop the child's calls";
    ASSERT_NE(rc, 90) << "the writer never opened the file for writing";
    EXPECT_EQ(rc, 0) << "the file was written";
    const std::string now = ReadFile(path);
    // Prints only the size and the first 8 bytes, since a written file may be binary.
    EXPECT_TRUE(now == "kept") << now.size() << " bytes: " << now.substr(0, 8);
    ::close(held);
  }
}

// A PDF document or workbook over a file another program holds, whose look
// for locks is refused otherwise than as held (an NFS lock service
// unreachable answers ENOLCK), is refused: the file keeps its bytes.
TEST_F(PlatformPrinters, APdfOrWorkbookOverAHeldFileWhoseLockIsRefusedKeepsItsBytes) {
  for (const char* name : {"held.pdf", "held.xlsx"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << "kept";
    const int held = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // The parent holds a shared lock for the whole child run. The child's exclusive flock on the
    // file is answered with ENOLCK rather than as a held lock, and the write must still be
    // refused.
    ASSERT_EQ(::flock(held, LOCK_SH | LOCK_NB), 0);
    const std::string n = name;
    const pid_t pid = xb::testing::Spawn([&] {
      if (!xb::testing::AnswerSystemCalls({__NR_flock}, [n](const seccomp_data& call) {
            return (call.args[1] & LOCK_EX) && xb::testing::DescriptorPath(call.args[0]).ends_with(n) ? ENOLCK : 0;
          }))
        return 77;
      std::string err;
      bool refused = false;
      bool written;
      if (n.ends_with(".pdf")) {
        PdfCanvas canvas;
        written = canvas.Begin(path, 595, 842, &err, &refused) && canvas.End(&err);
      } else {
        XlsxBook b;
        b.SetText(1, 1, "nowy");
        written = b.Save(path, "Arkusz1", &err, &refused);
      }
      return written ? 1 : refused ? 0 : 2;
    });
    // The held descriptor is closed only after WaitFor, so the lock lasts for the whole child run.
    const int rc = xb::testing::WaitFor(pid);
    ::close(held);
    if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
    EXPECT_EQ(rc, 0);
    const std::string now = ReadFile(path);
    EXPECT_TRUE(now == "kept") << now.size() << " bytes: " << now.substr(0, 8);
  }
}

// A PDF document or workbook whose file refuses its bytes, as a full disk
// refuses a write or a network file system reports at the close a write it
// could not make, is written in vain: the writer says so.
TEST_F(PlatformPrinters, APdfOrWorkbookWhoseFileRefusesItsBytesIsNotSaid) {
  // Each case fails one call on its own file: a write refused for lack of space, or a close that
  // reports a write it could not make.
  struct Case {
    const char* name;
    int call;
    int error;
  } cases[] = {
      {"full.pdf", __NR_write, ENOSPC},
      {"late.pdf", __NR_close, EIO},
      {"full.xlsx", __NR_pwrite64, ENOSPC},
      {"late.xlsx", __NR_close, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir_ / c.name).string();
    const std::string name = c.name;
    const pid_t pid = xb::testing::Spawn([&] {
      const int call = c.call, error = c.error;
      if (!xb::testing::AnswerSystemCalls({call}, [name, call, error](const seccomp_data& sc) {
            // Only calls whose first argument is a descriptor of this case's file get the error;
            // every other call goes through.
            return static_cast<int>(sc.nr) == call && xb::testing::DescriptorPath(sc.args[0]).ends_with(name) ? error
                                                                                                           : 0;
          }))
        return 77;
      std::string err;
      bool refused = false;
      if (name.ends_with(".pdf")) {
        PdfCanvas canvas;
        // 3 marks a Begin that failed, which the check below reports as failed otherwise.
        if (!canvas.Begin(path, 595, 842, &err, &refused)) return 3;
        canvas.Text(36, 36, "nowy");
        return canvas.End(&err) ? 1 : 0;
      }
      XlsxBook b;
      b.SetText(1, 1, "nowy");
      return b.Save(path, "Arkusz1", &err, &refused) ? 1 : 0;
    });
    const int rc = xb::testing::WaitFor(pid);
    if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
    // 0 is the wanted result: the write was tried, and the writer reported that it was not done.
    EXPECT_EQ(rc, 0) << (rc == 1 ? "said written" : "failed otherwise");
  }
}

// A workbook saved over an old one whose new bytes cannot be read back from
// the passing file they are made in (its open or its read refused) is not
// saved, and the old workbook keeps its bytes.
TEST_F(PlatformPrinters, AWorkbookThatCannotBeReadBackLeavesTheOldOne) {
  struct Case {
    const char* what;
    int call;
  } cases[] = {{"its open refused", __NR_openat}, {"its read refused", __NR_pread64}};
  const std::string path = (dir_ / "old.xlsx").string();
  const std::string passing_prefix = (dir_ / "$").string();  // CreateUniqueFile's names in that directory
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path, std::ios::binary) << "old";
    const pid_t pid = xb::testing::Spawn([&] {
      const int call = c.call;
      // For pread64 the error falls on descriptors of passing files. For opens, only a read-only
      // open of a passing path is refused, so the passing file can still be created and written.
      if (!xb::testing::AnswerSystemCalls({call}, [call, passing_prefix](const seccomp_data& sc) {
            if (call == __NR_pread64)
              return xb::testing::DescriptorPath(sc.args[0]).starts_with(passing_prefix) ? EIO : 0;
            const bool reading = (xb::testing::OpenFlags(sc) & O_ACCMODE) == O_RDONLY;
            return reading && xb::testing::CallText(sc.args[1]).starts_with(passing_prefix) ? EACCES : 0;
          }))
        return 77;
      XlsxBook b;
      b.SetText(1, 1, "nowy");
      std::string err;
      bool refused = false;
      // Here 2 stands for refused and 0 for failed, the reverse of the locking tests. Only a plain
      // failure that keeps the old bytes passes.
      return b.Save(path, "Arkusz1", &err, &refused) ? 1 : refused ? 2 : 0;
    });
    const int rc = xb::testing::WaitFor(pid);
    if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
    EXPECT_EQ(rc, 0) << (rc == 1 ? "said saved" : "refused");
    EXPECT_EQ(ReadFile(path), "old");
  }
}

// A workbook over a file this user may write, in a directory where he may
// make none, is written into that file.
TEST_F(PlatformPrinters, AWorkbookOverAWritableFileInADirectoryClosedToNewFilesIsWritten) {
  const fs::path closed = dir_ / "closed";
  fs::create_directories(closed);
  const std::string path = (closed / "shared.xlsx").string();
  std::ofstream(path, std::ios::binary) << "old";
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  // The test directory must stay searchable for the unprivileged user. closed gets 0555 so no new
  // entry can be made in it, while the file itself stays writable.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
  const pid_t pid = xb::testing::Spawn([&] {
    // Root ignores permission bits, so a root run drops to user and group 65534 first. setgid
    // comes before setuid because after setuid the process could no longer change its group.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 77;
    XlsxBook b;
    b.SetText(1, 1, "nowy");
    std::string err;
    bool refused = false;
    if (b.Save(path, "Arkusz1", &err, &refused)) return 0;
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  });
  // Once the child ends, closed is made writable again so TearDown can remove it.
  const int rc = xb::testing::WaitFor(pid);
  ::chmod(closed.c_str(), 0755);
  if (rc == 77) GTEST_SKIP() << "cannot give up root";
  EXPECT_EQ(rc, 0);
  // PK shows the file now holds a zip. A directory with only one entry shows that no other file
  // was left beside it.
  EXPECT_EQ(ReadFile(path).substr(0, 2), "PK");
  EXPECT_EQ(std::distance(fs::directory_iterator(closed), fs::directory_iterator{}), 1);
}

TEST_F(PlatformPrinters, XlsxBookIsAZipOpenedByTheDesktopProgram) {
  XlsxBook b;
  b.SetFont("Arial", 10);
  b.SetText(1, 1, "Nazwa ąę");
  b.SetNumber(1, 2, 12.5);
  // A digit string set as text stays text, so its leading zeros survive.
  b.SetText(2, 1, "0012");
  EXPECT_EQ(b.LastRow(), 2);
  EXPECT_EQ(std::get<std::string>(b.Cell(2, 1)), "0012");
  EXPECT_EQ(std::get<double>(b.Cell(1, 2)), 12.5);
  std::string path = (dir_ / "a b.xlsx").string(), err;
  ASSERT_TRUE(b.Save(path, "Arkusz1", &err)) << err;
  // The four bytes of a zip local file header must start the saved workbook.
  EXPECT_EQ(ReadFile(path).substr(0, 4), std::string("PK\x03\x04", 4));
  // Saving into a directory that does not exist fails.
  EXPECT_FALSE(b.Save((dir_ / "none" / "x.xlsx").string(), "Arkusz1", &err));
  // The opener gets the file name as one argument, blanks and all.
  std::string script = (dir_ / "opener.sh").string();
  {
    std::ofstream s(script);
    // The script writes the argument count and then the first argument, each followed by |, so
    // 1|path| proves the name with a blank arrived as one argument.
    s << "#!/bin/sh\nprintf '%s|' \"$#\" \"$1\" > " << (dir_ / "opened").string() << "\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  setenv("QORADM_OPEN", script.c_str(), 1);
  ASSERT_TRUE(OpenWithDesktop(path, &err)) << err;
  // Polls up to 100 times at 20 ms, about two seconds, since the file may appear only after
  // OpenWithDesktop returns.
  for (int i = 0; i < 100 && !fs::exists(dir_ / "opened"); ++i) usleep(20000);
  EXPECT_EQ(ReadFile(dir_ / "opened"), "1|" + path + "|");
  setenv("QORADM_OPEN", (dir_ / "missing-program").c_str(), 1);
  // A QORADM_OPEN naming no program makes OpenWithDesktop fail.
  EXPECT_FALSE(OpenWithDesktop(path, &err));
  unsetenv("QORADM_OPEN");
}
