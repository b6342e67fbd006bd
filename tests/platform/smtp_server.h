// A test SMTP server (tests/fixtures/smtp_server.py on python3-aiosmtpd)
// started on 127.0.0.1 at a free port for one test, and ended with it; what
// it accepted is read back from its output directory.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace plat::testing {

// The system's Python, which the aiosmtpd package belongs to.
inline std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

inline bool HaveSmtpServer() {
  return std::system((Python() + " -c 'import aiosmtpd' >/dev/null 2>&1").c_str()) == 0;
}

// A self-signed certificate for 127.0.0.1 and localhost: dir/cert.pem, dir/key.pem.
inline bool MakeCertificate(const std::string& dir) {
  std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost"
                    " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
                    dir + "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class SmtpServer {
 public:
  // out: the directory for what the server accepts; extra: its options.
  SmtpServer(const std::string& out, const std::vector<std::string>& extra = {}) : out_(out) {
    std::filesystem::create_directories(out);
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> args = {Python(), std::string(QOR_FIXTURES) + "/smtp_server.py", out};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0) {
      char buf[64];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    port_ = std::atoi(line.c_str());
  }
  ~SmtpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  int port() const { return port_; }
  bool running() const { return port_ > 0; }

  // A file of message n ("rcpt", "subject", "body", "charset", "priority",
  // "names", "att.1" ...); "" when absent.
  std::string Read(int n, const std::string& what) const { return ReadFile(out_ + "/" + std::to_string(n) + "." + what); }
  bool Has(const std::string& name) const { return std::filesystem::exists(out_ + "/" + name); }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string out_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace plat::testing
