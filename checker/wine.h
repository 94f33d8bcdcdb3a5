// Running Windows programs in a prefix of zelcheck's own with the Wine of the Linux machine:
// finding Wine, preparing a prefix from a template made once per user, starting programs with
// Wine quiet and waiting for the Wine server to end (which writes the registry files).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vornik::check {

struct WineTools {
  std::string loader;  // the 64-bit loader (wine64)
  std::string server;  // wineserver
  bool has32 = false;  // Wine's 32-bit part (Debian package wine32) is installed
};

// The machine's Wine; throws std::runtime_error saying what to install when there is none.
WineTools FindWine();
// What to do when a 32-bit program must run and Wine's 32-bit part is missing.
std::string Wine32Advice();

// The machine type of a Windows program: 0x14c (32-bit x86), 0x8664 (x86-64); 0 when the file
// is no Windows program.
unsigned ProgramMachine(const std::string& path);

// A Linux path as Wine shows it to Windows programs (drive Z is the Linux root).
std::string WindowsPath(const std::string& unixPath);

// Starts `argv` with `environment` (name, value; an empty value removes the variable), its
// standard input empty and its output and errors into `output`, and waits at most
// `timeoutSeconds` (0: no limit). Returns the exit status, or -1 when it was ended for taking
// too long, -2 when it did not start.
int RunProcess(const std::vector<std::string>& argv,
               const std::vector<std::pair<std::string, std::string>>& environment, const std::string& output,
               int timeoutSeconds = 0);

class WinePrefix {
 public:
  WinePrefix(WineTools tools, std::string path);
  const std::string& path() const { return path_; }
  // Makes the prefix from the template when it holds none yet; the template is made first
  // when it is missing (Wine's own start-up, about 15 s). `log` receives Wine's output.
  void Prepare(const std::string& log);
  // Runs a Windows program with arguments (`program` a Windows or Linux path); `display`
  // keeps DISPLAY (for the wizard), otherwise windows go nowhere.
  int Run(const std::vector<std::string>& arguments, const std::string& output, bool display, int timeoutSeconds = 0);
  // Waits until every program of the prefix and its server have ended.
  void WaitIdle();
  // Ends every program of the prefix.
  void Kill();

 private:
  std::vector<std::pair<std::string, std::string>> Environment(bool display) const;
  WineTools tools_;
  std::string path_;
};

}  // namespace vornik::check
