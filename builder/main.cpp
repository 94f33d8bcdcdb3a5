// zelbuild: the setup builder.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "builder/append.h"
#include "builder/command_headers.h"
#include "builder/compiler.h"
#include "builder/default_dialogs.h"
#include "builder/dialogs.h"
#include "builder/installed_layout.h"
#include "builder/package_check.h"
#include "builder/packer.h"
#include "builder/progress.h"
#include "builder/statement_catalog.h"
#include "builder/web_media.h"
#include "formats/payload.h"
#include "formats/text_lines.h"

namespace {

const char kUsage[] =
    "usage: zelbuild SCRIPT [options]\n"
    "  --payload FILE     write the compiled payload to FILE\n"
    "  --engine FILE      the engine executable (zelstub.exe) to append the payload to\n"
    "  --arch x86|x64     without --engine: the installed engine and zel.lib of that architecture,\n"
    "                     PREFIX/lib/vornik/ARCH beside zelbuild's PREFIX/bin (default: x86)\n"
    "  --output FILE      the setup executable to write (with --engine); NAME.res and zel.lib\n"
    "                     must already stand beside it (--setup writes all of them)\n"
    "  --check            compile and check only\n"
    "  --quiet, -q        print only warnings and errors\n"
    "  --verbose, -v      also name every file written (instead of the progress)\n"
    "  --setup FOLDER     write a runnable setup folder: <name>.exe, <name>.res, zel.lib, data;\n"
    "                     FOLDER must be new, empty or an earlier zelbuild output\n"
    "  --name NAME        base name of the setup's files (default: setup)\n"
    "  --archive-library FILE  zel.lib to copy beside the engine (with --setup; default: the\n"
    "                     zel.lib beside the engine)\n"
    "  --engine-texts FILE  a message file of the engine's own texts, appended to zel.lib\n"
    "  --support FOLDER   files for the support archive <name>.res (dialogs, logo, translations ...)\n"
    "  --data FOLDER      the setup's data folder, copied as it stands\n"
    "  --package FILE     a Windows Installer package the setup carries, written as NAME.msi\n"
    "  --patch FILE       a Windows Installer patch the setup carries, written as NAME.msp\n"
    "  --msi PACKAGE      the same as --package; the package is checked (it must open) and the\n"
    "                     installer properties the script publishes are looked for in it\n"
    "  --list-properties  print the installer properties the script publishes (Windows Installer\n"
    "                     mode), one a line\n"
    "  --web-media        a web-media setup (with --setup): the files of \"Install Files\" go into\n"
    "                     one archive per \"Web Media Block\", <block>.7zip in FOLDER/web, to upload\n"
    "                     to the block's URLs\n"
    "  --web-password TEXT  encrypt the web media archives; the setup carries the password\n"
    "  --list-statements  print every statement with its parameters\n"
    "  --statement-reference FILE  write the statement reference (Markdown) to FILE\n"
    "  --version          print the version\n"
    "Errors are reported as FILE:LINE:COLUMN; nothing is written when there is one. Errors, warnings\n"
    "and the progress go to the standard error (a bar on a terminal, a line now and then elsewhere);\n"
    "what was built, and a summary, to the standard output.\n";

#ifndef ZEL_VERSION
#define ZEL_VERSION "0.0.0"
#endif

namespace fs = std::filesystem;

// A path as the author would write it on this system.
std::string Shown(std::string path) {
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
#else
  for (char& c : path)
    if (c == '\\') c = '/';
#endif
  return path;
}

std::string Reason() { return std::strerror(errno); }

// "1 file", "2 files".
std::string Counted(size_t n, const char* thing) { return std::to_string(n) + " " + thing + (n == 1 ? "" : "s"); }

// The one line that ends a build of a setup folder: what it holds, how long it took.
std::string Summary(const std::string& folder, const std::vector<std::string>& written, double seconds,
                    size_t warnings) {
  uint64_t bytes = 0, dataBytes = 0;
  size_t dataFiles = 0;
  for (const std::string& f : written) {
    std::error_code ec;
    const uint64_t size = fs::file_size(fs::u8path(folder) / fs::u8path(f), ec);
    if (ec) continue;
    bytes += size;
    if (f.rfind("data/", 0) == 0) {
      ++dataFiles;
      dataBytes += size;
    }
  }
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", seconds);
  return "wrote " + folder + ": " + Counted(written.size(), "file") + ", " + vornik::ReadableBytes(bytes) + " (" +
         Counted(dataFiles, "data file") + ", " + vornik::ReadableBytes(dataBytes) + ") in " + time + "; " +
         Counted(warnings, "warning");
}

// "file:line:column: error: message", the file as it was read (the path typed, and the
// includes relative to it).
std::string Located(const vornik::BuildError& e, const std::map<std::string, std::string>& readFrom) {
  auto it = readFrom.find(e.pos.file);
  std::string file = Shown(it == readFrom.end() ? e.pos.file : it->second);
  return file + ":" + std::to_string(e.pos.line) + ":" + std::to_string(e.pos.column) +
         (e.warning ? ": warning: " : ": error: ") + e.message;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

bool ReadSource(const std::string& path, std::string& bytes) { return vornik::ReadFileBytes(path, bytes); }

// Writes a file as a whole or not at all: into a new temporary name beside it first, then
// renamed over it. Errors name the file as typed and the system's reason.
void WriteWhole(const std::string& path, const std::string& bytes) {
  std::string temp;
  for (int n = 1;; ++n) {
    temp = path + ".zelbuild-" + std::to_string(n);
    std::error_code ec;
    if (!fs::exists(temp, ec)) break;
  }
  if (!vornik::WriteFileBytes(temp, bytes)) {
    std::string reason = Reason();
    std::remove(temp.c_str());
    throw std::runtime_error("cannot write \"" + path + "\": " + reason);
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    std::remove(temp.c_str());
    throw std::runtime_error("cannot write \"" + path + "\": " + ec.message());
  }
}

int Run(int argc, char** argv) {
  using namespace vornik;
  std::string script, payloadFile, engineFile, outputFile, arch;
  PackOptions pack;
  bool check = false, webMedia = false, listProperties = false;
  Verbosity verbosity = Verbosity::kNormal;
  std::string referenceFile;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      into = argv[++i];
    };
    if (a == "--payload")
      value(payloadFile);
    else if (a == "--engine")
      value(engineFile);
    else if (a == "--arch")
      value(arch);
    else if (a == "--output" || a == "-o")
      value(outputFile);
    else if (a == "--check")
      check = true;
    else if (a == "--quiet" || a == "-q")
      verbosity = Verbosity::kQuiet;
    else if (a == "--verbose" || a == "-v")
      verbosity = Verbosity::kVerbose;
    else if (a == "--setup")
      value(pack.outputFolder);
    else if (a == "--name")
      value(pack.baseName);
    else if (a == "--archive-library")
      value(pack.archiveLibraryPath);
    else if (a == "--support")
      value(pack.supportFolder);
    else if (a == "--engine-texts")
      value(pack.engineTextsPath);
    else if (a == "--data")
      value(pack.dataFolder);
    else if (a == "--package" || a == "--msi")
      value(pack.packageFile);
    else if (a == "--list-properties")
      listProperties = true;
    else if (a == "--patch")
      value(pack.patchFile);
    else if (a == "--web-media")
      webMedia = true;
    else if (a == "--web-password")
      value(pack.webPassword);
    else if (a == "--statement-reference")
      value(referenceFile);
    else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("zelbuild %s\n", ZEL_VERSION);
      return 0;
    } else if (a == "--list-statements") {
      std::fputs(StatementListText().c_str(), stdout);
      return 0;
    } else if (!a.empty() && a[0] == '-')
      throw std::invalid_argument("unknown option " + a);
    else if (script.empty())
      script = a;
    else
      throw std::invalid_argument("more than one script given");
  }
  // what a person reads: messages, the progress, the summary
  BuildProgress progress(stderr, IsTerminal(stderr), verbosity);
  size_t warnings = 0;
  auto note = [&](const std::string& text) {
    if (verbosity != Verbosity::kQuiet) progress.Line(stdout, text);
  };
  auto warn = [&](const std::string& text) {
    progress.Line(stderr, text);
    ++warnings;
  };
  if (!referenceFile.empty() && script.empty()) {
    WriteWhole(referenceFile, StatementReferenceMarkdown());
    note("wrote " + referenceFile);
    return 0;
  }
  const bool packing = !pack.outputFolder.empty();
  // without --engine, the engine of the installed layout around zelbuild
  if (!arch.empty() && !IsLayoutArch(arch))
    throw std::invalid_argument("--arch takes x86 or x64, not \"" + arch + "\"");
  if (!arch.empty() && !engineFile.empty())
    throw std::invalid_argument("--arch picks the installed engine; with --engine give the engine itself");
  if (engineFile.empty() && !script.empty() && (packing || !outputFile.empty()))
    engineFile = InstalledEngine(arch.empty() ? "x86" : arch, OwnExecutablePath());
  if ((webMedia || !pack.webPassword.empty()) && !packing)
    throw std::invalid_argument(webMedia ? "--web-media needs --setup FOLDER" : "--web-password needs --web-media");
  if (!pack.webPassword.empty() && !webMedia) throw std::invalid_argument("--web-password needs --web-media");
  if ((!pack.packageFile.empty() || !pack.patchFile.empty()) && !packing && !listProperties)
    throw std::invalid_argument(std::string(pack.packageFile.empty() ? "--patch" : "--package") +
                                " needs --setup FOLDER");
  if (script.empty() || (!check && !listProperties && payloadFile.empty() && outputFile.empty() && !packing) ||
      ((!outputFile.empty() || packing) && engineFile.empty()) ||
      (!engineFile.empty() && outputFile.empty() && !packing)) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  // what is written must not be a source, and must be able to start
  for (const std::string* out : {&payloadFile, &outputFile})
    for (const std::string* in : {&script, &engineFile})
      if (!out->empty() && !in->empty() && SameFile(*out, *in))
        throw std::runtime_error("\"" + *out + "\" is also an input (\"" + *in + "\"); nothing was written");
  if (packing) {
    if (pack.archiveLibraryPath.empty()) {
      fs::path beside = fs::path(engineFile).parent_path() / "zel.lib";
      std::error_code ec;
      if (fs::is_regular_file(beside, ec))
        pack.archiveLibraryPath = beside.string();
      else
        throw std::runtime_error(
            "--setup needs --archive-library FILE: the setup unpacks its support archive "
            "through zel.lib and cannot start without it, and there is none beside \"" +
            engineFile + "\"; nothing was written");
    }
    pack.enginePath = engineFile;
    pack.sourceFiles = {script};
    // "out/" and "out" name the same folder; messages name it without the separator
    while (pack.outputFolder.size() > 1 && (pack.outputFolder.back() == '/' || pack.outputFolder.back() == '\\') &&
           pack.outputFolder[pack.outputFolder.size() - 2] != ':')
      pack.outputFolder.pop_back();
    CheckSetupTarget(pack);
  }
  if (!outputFile.empty()) {
    // the engine finds its support archive and archive library beside itself
    fs::path folder = fs::path(outputFile).parent_path();
    std::vector<std::string> missing;
    for (const std::string& name : {fs::path(outputFile).stem().string() + ".res", std::string("zel.lib")}) {
      std::error_code ec;
      if (!fs::is_regular_file((folder.empty() ? fs::path(".") : folder) / name, ec)) missing.push_back(name);
    }
    if (!missing.empty())
      throw std::runtime_error("--output writes only the engine with its payload, and the setup could not start: \"" +
                               missing.front() + "\"" +
                               (missing.size() > 1 ? " and \"" + missing[1] + "\"" : std::string()) +
                               " must stand beside \"" + outputFile +
                               "\". Write a complete setup folder with --setup FOLDER (and --archive-library zel.lib); "
                               "nothing was written");
  }

  SourceScript source = ParseScriptSource(script, ReadSource);
  CompileResult compiled;
  try {
    // the files that "Install Files" names are found beside the script, wherever zelbuild runs
    const size_t slash = script.find_last_of("/\\");
    compiled = CompileScript(source, slash == std::string::npos ? std::string() : script.substr(0, slash ? slash : 1));
  } catch (const BuildErrors& e) {
    for (const auto& err : e.errors()) std::fprintf(stderr, "%s\n", Located(err, source.readFrom).c_str());
    std::fprintf(stderr, "zelbuild: %zu error%s, nothing written\n", e.errors().size(),
                 e.errors().size() == 1 ? "" : "s");
    return 1;
  }
  for (const auto& w : compiled.warnings) warn(Located(w, source.readFrom));
  // Windows Installer mode: the properties the script publishes, and the package that reads them
  {
    const std::vector<std::string> properties = PublishedProperties(compiled.payload);
    if (listProperties)
      for (const std::string& name : properties) std::printf("%s\n", name.c_str());
    if (!pack.packageFile.empty()) {
      const PackageCheck checked = CheckInstallerPackage(pack.packageFile, properties);
      if (!checked.error.empty()) {
        std::fprintf(stderr, "%s: error: %s\nzelbuild: 1 error, nothing written\n", Shown(pack.packageFile).c_str(),
                     checked.error.c_str());
        return 1;
      }
      for (const std::string& w : checked.warnings) warn(Shown(pack.packageFile) + ": warning: " + w);
    }
    if (listProperties && !packing && payloadFile.empty() && outputFile.empty()) return 0;
  }
  // the dialogs of the support folder: text dialogs compiled, every dialog and rules file
  // checked; a default page for every dialog the script shows that the folder lacks
  {
    SupportDialogs dialogs;
    if (!pack.supportFolder.empty()) {
      std::error_code ec;
      if (!fs::is_directory(pack.supportFolder, ec))
        throw std::runtime_error("the support folder \"" + pack.supportFolder + "\" does not exist");
      dialogs = CompileSupportDialogs(pack.supportFolder, pack.supportFolder);
    }
    AddDefaultDialogs(compiled.payload, pack.supportFolder, dialogs);
    size_t failures = 0;
    for (const auto& e : dialogs.errors) {
      if (e.warning)
        warn(Located(e, {}));
      else
        std::fprintf(stderr, "%s\n", Located(e, {}).c_str());
      failures += e.warning ? 0 : 1;
    }
    if (failures) {
      std::fprintf(stderr, "zelbuild: %zu error%s in the dialogs, nothing written\n", failures,
                   failures == 1 ? "" : "s");
      return 1;
    }
    if (dialogs.dialogs) note("checked " + Counted(dialogs.dialogs, "dialog"));
    pack.supportFiles = std::move(dialogs.files);
    pack.supportLeftOut = std::move(dialogs.replaced);
  }
  if (webMedia) pack.webBlocks = AssignWebMediaBlocks(compiled.payload, compiled.dataFiles, pack.webPassword);
  std::string payload = SerializePayload(compiled.payload);
  note("compiled " + script + ": " + Counted(compiled.statements, "statement"));
  if (!referenceFile.empty()) {
    WriteWhole(referenceFile, StatementReferenceMarkdown());
    note("wrote " + referenceFile);
  }
  if (check) return 0;

  // everything is built before anything is written; the program records what stands beside it
  std::string setup;
  if (!outputFile.empty()) {
    std::string engine;
    if (!ReadFileBytes(engineFile, engine)) throw std::runtime_error("cannot read \"" + engineFile + "\": " + Reason());
    const fs::path out = fs::u8path(outputFile);
    const std::string folder = out.parent_path().empty() ? std::string(".") : out.parent_path().u8string();
    setup = AppendPayload(engine, SealedPayloadFor(compiled.payload, folder, out.stem().u8string()));
  }
  if (!payloadFile.empty()) {
    WriteWhole(payloadFile, payload);
    note("wrote " + payloadFile + " (" + Counted(payload.size(), "byte") + ")");
  }
  if (!outputFile.empty()) {
    WriteWhole(outputFile, setup);
    note("wrote " + outputFile + " (" + Counted(setup.size(), "byte") + ")");
  }
  if (!packing && !compiled.dataFiles.empty())
    note("note: the " + std::to_string(compiled.dataFiles.size()) +
         " files that \"Install Files\" names are copied only into a setup folder (--setup)");
  if (packing) {
    pack.enginePath = engineFile;
    pack.dataFiles = compiled.dataFiles;
    pack.progress = &progress;
    const std::vector<std::string> written = PackSetup(compiled.payload, pack);
    progress.End();
    if (verbosity == Verbosity::kVerbose)
      for (const auto& f : written) note("wrote " + pack.outputFolder + "/" + f);
    note(Summary(pack.outputFolder, written, progress.Elapsed(), warnings));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "zelbuild: %s\n%s", e.what(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelbuild: %s\n", e.what());
    return 1;
  }
}
