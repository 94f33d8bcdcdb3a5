/*
 * Locates the engine of an installed layout: OwnExecutablePath reports where the running program
 * is, and InstalledEngine climbs from that program's folder to the prefix and down to
 * lib/vornik/ARCH/zelstub.exe, throwing with the path it tried when no regular file stands there.
 */
#include "builder/installed_layout.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vornik {

namespace fs = std::filesystem;

bool IsLayoutArch(const std::string& arch) { return arch == "x86" || arch == "x64"; }

std::string OwnExecutablePath() {
#ifdef _WIN32
  // 32768 wide characters hold the longest path Windows accepts; a result that fills the buffer
  // was cut off and counts as unknown.
  std::wstring buffer(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, &buffer[0], DWORD(buffer.size()));
  if (n == 0 || n >= buffer.size()) return std::string();
  buffer.resize(n);
  try {
    return fs::path(buffer).string();
  } catch (const std::exception&) {
    return std::string();  // a name the narrow code page cannot carry
  }
#else
  std::error_code ec;
  // On Linux /proc/self/exe is a link to the running executable.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
#endif
}

std::string InstalledEngine(const std::string& arch, const std::string& exe) {
  if (!IsLayoutArch(arch)) throw std::invalid_argument("--arch takes x86 or x64, not \"" + arch + "\"");
  if (exe.empty())
    throw std::runtime_error("no engine for " + arch +
                             ": zelbuild cannot tell where it is installed; give --engine FILE");
  // bin/zelbuild -> lib/vornik/<arch>/zelstub.exe
  const fs::path engine = (fs::path(exe).parent_path().parent_path() / "lib" / "vornik" / arch / "zelstub.exe");
  std::error_code ec;
  // An error code in place of an exception: an unreadable path counts as no engine.
  if (fs::is_regular_file(engine, ec)) return engine.string();
  throw std::runtime_error("no engine for " + arch + " next to zelbuild: looked in \"" +
                           engine.lexically_normal().string() +
                           "\"; give --engine FILE (and --archive-library FILE), or install the layout "
                           "with tools/make-dist.sh --prefix DIR and run DIR/bin/zelbuild");
}

}  // namespace vornik
