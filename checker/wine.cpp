/*
 * Finds the machine's Wine and runs Windows programs in a private prefix. FindWine picks the
 * loader and server paths that a WinePrefix keeps. Prepare must run before Run: it fills the
 * prefix by copying a per-user template, which is built once, under a file lock, in the cache
 * folder. Every program, including the template's wineboot and reg.exe, starts through RunProcess
 * with an environment that overrides the caller's. WaitIdle and Kill drive the wineserver of the
 * same prefix, so its registry files are written before anything reads them.
 */
#include "checker/wine.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

// Declared here because no POSIX header has to declare it; RunProcess copies the caller's
// environment from it.
extern char** environ;

namespace vornik::check {

namespace fs = std::filesystem;

namespace {

// Empty paths are rejected first, since a candidate list may hold the empty result of OnPath.
bool Executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// The program on PATH, or "".
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to the two usual folders; an empty one yields no folder at all.
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t pos = 0;
  // Splits on ':'. For PATH "/a::/b" it tries /a/name, skips the empty entry, then tries /b/name.
  // The last entry is reached when find returns npos, after which pos passes the end.
  while (pos <= folders.size()) {
    size_t end = folders.find(':', pos);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(pos, end - pos) + "/" + name;
    // An empty entry would give "/name", so it is skipped rather than read as the current folder.
    if (end > pos && Executable(candidate)) return candidate;
    pos = end + 1;
  }
  return std::string();
}

// Returns the first executable candidate in list order, so fixed install paths win over PATH hits;
// empty when none is executable.
std::string First(std::initializer_list<std::string> candidates) {
  for (const std::string& candidate : candidates)
    if (Executable(candidate)) return candidate;
  return std::string();
}

// Tries XDG_CACHE_HOME, then $HOME/.cache, then /tmp; an empty variable counts as unset.
std::string CacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) return cache;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache";
  return "/tmp";
}

// Holds an exclusive lock on a file while it lives.
class FileLock {
 public:
  // The lock is released when the destructor closes the descriptor. O_CLOEXEC keeps the descriptor
  // out of processes spawned while the lock is held, so they cannot keep the lock after this
  // object ends.
  explicit FileLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// Wine links the user's documents, desktop and other shell folders to the Linux home folder:
// what a setup put there would land outside the prefix. Plain folders take their place.
void UnlinkShellFolders(const std::string& prefix) {
  std::error_code ec;
  // An error at any step goes to ec and ends the walk quietly; a prefix without a users folder
  // yields nothing.
  for (const auto& user : fs::directory_iterator(prefix + "/drive_c/users", ec)) {
    // Links are gathered first and replaced afterwards, because changing the tree would disturb
    // the recursive iterator during its walk. The iterator does not follow directory links, so
    // nothing outside the prefix is visited.
    std::vector<fs::path> links;
    for (auto it = fs::recursive_directory_iterator(user.path(), ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (ec) break;
      if (it->is_symlink(ec)) links.push_back(it->path());
    }
    for (const fs::path& link : links) {
      // Each removed link becomes an empty real folder of the same name.
      fs::remove(link, ec);
      fs::create_directories(link, ec);
    }
  }
}

}  // namespace

WineTools FindWine() {
  WineTools tools;
  // Fixed library paths are tried before PATH, and wine64 before wine; both a loader and a server
  // must be found.
  tools.loader = First({"/usr/lib/wine/wine64", "/usr/lib64/wine/wine64", OnPath("wine64"), OnPath("wine")});
  tools.server =
      First({"/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver", OnPath("wineserver64"), OnPath("wineserver")});
  if (tools.loader.empty() || tools.server.empty())
    throw std::runtime_error(
        "Wine is not installed: on Debian or Ubuntu install it with\n"
        "  sudo apt-get install wine64\n"
        "(and, for setups built with the 32-bit engine, see --help about wine32)");
  std::error_code ec;
  // Any one of these 32-bit paths counts as the 32-bit part being present.
  tools.has32 = Executable("/usr/lib/wine/wine") || fs::is_directory("/usr/lib/i386-linux-gnu/wine", ec) ||
                fs::is_directory("/usr/lib/wine/i386-windows", ec) || fs::is_directory("/usr/lib32/wine", ec);
  return tools;
}

std::string Wine32Advice() {
  return "the setup is a 32-bit program (the engine as shipped), which needs Wine's 32-bit part: on Debian or "
         "Ubuntu install it with\n"
         "  sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install wine32\n"
         "(a Linux kernel without 32-bit support cannot run it at all: build the setup with "
         "zelbuild --arch x64 to check it there)";
}

unsigned ProgramMachine(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[64];
  // Needs the full 64-byte DOS header, starting with MZ. Its last four bytes, read little-endian,
  // give the offset of the PE signature.
  if (!file.read(reinterpret_cast<char*>(header), sizeof header) || header[0] != 'M' || header[1] != 'Z') return 0;
  uint32_t offset =
      uint32_t(header[60]) | uint32_t(header[61]) << 8 | uint32_t(header[62]) << 16 | uint32_t(header[63]) << 24;
  unsigned char pe[6];
  file.seekg(offset);
  // The four signature bytes are followed by the two little-endian bytes of the machine field; a
  // short read or a wrong signature gives 0.
  if (!file.read(reinterpret_cast<char*>(pe), sizeof pe) || std::memcmp(pe, "PE\0\0", 4) != 0) return 0;
  return unsigned(pe[4]) | unsigned(pe[5]) << 8;
}

std::string WindowsPath(const std::string& unixPath) {
  // Relative paths are made absolute against the current folder and then normalised, so
  // "/tmp/a/../b.exe" becomes "Z:\tmp\b.exe".
  std::string path = fs::absolute(unixPath).lexically_normal().string();
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
}

int RunProcess(const std::vector<std::string>& argv,
               const std::vector<std::pair<std::string, std::string>>& environment, const std::string& output,
               int timeoutSeconds) {
  std::vector<std::string> env;
  // Keeps each inherited entry whose name is not in environment, then appends the settings with
  // non-empty values, so {DISPLAY, ""} drops DISPLAY altogether.
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& set : environment) replaced = replaced || set.first == name;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& set : environment)
    if (!set.second.empty()) env.push_back(set.first + "=" + set.second);
  std::vector<char*> envp, args;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawn takes mutable char pointers, so the arguments are copied into strings this
  // function owns; both pointer vectors must outlive the spawn.
  std::vector<std::string> argCopy = argv;
  for (std::string& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads /dev/null. Output is appended to the given file (created with mode 0644),
  // or goes to /dev/null, and errors share that descriptor.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // args[0] is used as a path, with no PATH search.
  int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return -2;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int status = 0;
    // With no limit, waitpid blocks; with a limit, it polls every 50 ms. A death by signal maps to
    // 128 plus the signal number, so SIGKILL gives 137.
    pid_t done = waitpid(pid, &status, timeoutSeconds ? WNOHANG : 0);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // An interrupted wait is retried.
    if (done < 0 && errno != EINTR) return -2;
    if (timeoutSeconds && std::chrono::steady_clock::now() - start > std::chrono::seconds(timeoutSeconds)) {
      // Only the direct child is killed; it is then reaped so that no zombie remains.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    if (timeoutSeconds) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

WinePrefix::WinePrefix(WineTools tools, std::string path) : tools_(std::move(tools)), path_(std::move(path)) {}

std::vector<std::pair<std::string, std::string>> WinePrefix::Environment(bool display) const {
  std::vector<std::pair<std::string, std::string>> env = {
      {"WINEPREFIX", path_},
      {"WINEDEBUG", "-all"},
      // no downloads of Wine's .NET and HTML engines, and no debugger waiting on a crash
      {"WINEDLLOVERRIDES", "mscoree,mshtml=;winedbg.exe=d"},
      {"WINEARCH", "win64"},
      {"WINELOADER", tools_.loader},
      {"WINESERVER", tools_.server},
  };
  // The empty value makes RunProcess drop DISPLAY, so windows have no display to open on.
  if (!display) env.push_back({"DISPLAY", ""});
  return env;
}

void WinePrefix::Prepare(const std::string& log) {
  std::error_code ec;
  // A prefix that already has its registry is left as it is.
  if (fs::exists(path_ + "/system.reg", ec)) return;
  const std::string cache = CacheFolder() + "/vornik";
  fs::create_directories(cache, ec);
  const std::string templ = cache + "/zelcheck-win64";
  {
    // Concurrent runs wait here, so only one builds the template and the others then find its
    // ready marker.
    FileLock lock(templ + ".lock");
    if (!fs::exists(templ + "/.zelcheck-ready", ec)) {
      // The template is built under a .new name and renamed into place only when complete, so a
      // failed start-up never leaves a template that looks ready.
      const std::string made = templ + ".new";
      fs::remove_all(made, ec);
      fs::create_directories(made, ec);
      WinePrefix fresh(tools_, made);
      // wineboot -i creates the prefix and reg.exe sets its graphics drivers. WaitIdle then lets
      // the server end and write system.reg, which is checked next.
      fresh.Run({"wineboot", "-i"}, log, false);
      // the x11 driver where a display exists, the null driver otherwise: hidden windows need one
      fresh.Run({"C:\\windows\\system32\\reg.exe", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d",
                 "x11,null", "/f"},
                log, false);
      fresh.WaitIdle();
      if (!fs::exists(made + "/system.reg", ec))
        throw std::runtime_error("Wine could not make a prefix in " + made + " (see " + log + ")");
      UnlinkShellFolders(made);
      fs::remove(made + "/.update-timestamp.lock", ec);
      // The marker is written last, just before the rename, and it is what later runs test for.
      std::ofstream(made + "/.zelcheck-ready").put('\n');
      fs::remove_all(templ, ec);
      fs::rename(made, templ, ec);
      if (ec) throw std::runtime_error("cannot move " + made + " to " + templ + ": " + ec.message());
    }
  }
  fs::create_directories(path_, ec);
  // The trailing "/." copies the template's contents, hidden files included, and -a keeps modes
  // and links.
  if (RunProcess({"/bin/cp", "-a", templ + "/.", path_ + "/"}, {}, log) != 0)
    throw std::runtime_error("cannot copy the prefix " + templ + " to " + path_);
  // the copy would otherwise share the template's Wine server
  fs::remove(path_ + "/wineserver", ec);
  // The copied marker is removed so that the prefix is not taken for a template.
  fs::remove(path_ + "/.zelcheck-ready", ec);
}

int WinePrefix::Run(const std::vector<std::string>& arguments, const std::string& output, bool display,
                    int timeoutSeconds) {
  std::vector<std::string> argv = {tools_.loader};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  int status = RunProcess(argv, Environment(display), output, timeoutSeconds);
  // A timeout ends only the loader, so the prefix's server is killed as well, which ends any
  // Windows programs it still runs.
  if (status == -1) Kill();
  return status;
}

// wineserver -w returns once the server has exited, which follows the end of its last client.
void WinePrefix::WaitIdle() { RunProcess({tools_.server, "-w"}, Environment(false), std::string()); }

void WinePrefix::Kill() {
  // Waiting afterwards makes sure the server is gone before the prefix is used or read again.
  RunProcess({tools_.server, "-k"}, Environment(false), std::string());
  WaitIdle();
}

}  // namespace vornik::check
