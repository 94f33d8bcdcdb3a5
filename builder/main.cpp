// zelbuild: the setup builder.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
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
#include "builder/program_image.h"
#include "builder/progress.h"
#include "builder/signing.h"
#include "builder/single_file.h"
#include "builder/statement_catalog.h"
#include "builder/translations.h"
#include "builder/web_media.h"
#include "formats/payload.h"
#include "formats/text_lines.h"

namespace {

// Printed by --help to the standard output, and to the standard error after an argument error or a
// command line that asks for nothing.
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
    "  --single-file OUT.exe  also write the whole setup as one program: the extractor\n"
    "                     (zelextract.exe) followed by the setup folder as a 7z archive (LZMA2);\n"
    "                     its program is setup.exe; without --setup the folder is made aside\n"
    "  --extractor FILE   the extractor for --single-file (default: zelextract.exe beside the engine)\n"
    "  --sign COMMAND     sign every program written (the setup program, the single file): COMMAND\n"
    "                     runs through the shell with {file} standing for the program's path\n"
    "  --translations FOLDER  translators' PO files (de.po, zh_CN.po ...) besides those beside the\n"
    "                     script; a languages.txt there adds languages (code code-page name)\n"
    "  --extract-pot FILE  write the template of every translatable text (gettext .pot)\n"
    "  --list-statements  print every statement with its parameters\n"
    "  --statement-reference FILE  write the statement reference (Markdown) to FILE\n"
    "  --version          print the version\n"
    "Errors are reported as FILE:LINE:COLUMN; nothing is written when there is one. Errors, warnings\n"
    "and the progress go to the standard error (a bar on a terminal, a line now and then elsewhere);\n"
    "what was built, and a summary, to the standard output.\n"
    "The programs' time stamps and the single file's archive times come from SOURCE_DATE_EPOCH\n"
    "(seconds since 1970; 2000-01-01 00:00:00 UTC when unset): the same sources give the same bytes.\n";

#ifndef ZEL_VERSION
// The version --version prints when the build defines none.
#define ZEL_VERSION "0.0.0"
#endif

namespace fs = std::filesystem;

// A path as the author would write it on this system.
std::string Shown(std::string path) {
#ifdef _WIN32
  // On Windows slashes become backslashes; elsewhere backslashes become slashes, so a path mixing
  // both reads in one style.
  for (char& c : path)
    if (c == '/') c = '\\';
#else
  for (char& c : path)
    if (c == '\\') c = '/';
#endif
  return path;
}

// Reads errno as text; a caller takes it before any further call can change errno, as WriteWhole
// does before removing its temporary.
std::string Reason() { return std::strerror(errno); }

// "1 file", "2 files".
std::string Counted(size_t n, const char* thing) { return std::to_string(n) + " " + thing + (n == 1 ? "" : "s"); }

// The one line that ends a build of a setup folder: what it holds, how long it took.
std::string Summary(const std::string& folder, const std::vector<std::string>& written, double seconds,
                    size_t warnings) {
  // A listed file that cannot be sized is left out of the byte counts but still counted as
  // written; a file counts as data when its path within the folder starts with "data/".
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
  // Errors carry the file name the compiler used; readFrom maps it back to the path the author
  // typed, and a name it lacks is shown as it stands.
  auto it = readFrom.find(e.pos.file);
  std::string file = Shown(it == readFrom.end() ? e.pos.file : it->second);
  return file + ":" + std::to_string(e.pos.line) + ":" + std::to_string(e.pos.column) +
         (e.warning ? ": warning: " : ": error: ") + e.message;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // fs::equivalent with an error code answers false when either path does not exist yet, so a new
  // output is not taken for an input.
  return fs::equivalent(a, b, ec);
}

// A number for a scratch folder's name that another zelbuild running at once does not pick.
unsigned long long RandomSuffix() {
  std::random_device random;
  // Two draws from std::random_device, the first shifted up 32 bits and the second XORed in.
  return (static_cast<unsigned long long>(random()) << 32) ^ random();
}

// Adapts ReadFileBytes to the reader that ParseScriptSource takes.
bool ReadSource(const std::string& path, std::string& bytes) { return vornik::ReadFileBytes(path, bytes); }

// Writes a file as a whole or not at all: into a new temporary name beside it first, then
// renamed over it. Errors name the file as typed and the system's reason.
void WriteWhole(const std::string& path, const std::string& bytes) {
  // The temporary is the path plus ".zelbuild-" and the first number from 1 whose name does not
  // exist, so a leftover is not overwritten. A failed write or rename removes the temporary and
  // throws with the path as typed; the reason is read before std::remove can change errno. The
  // target itself is touched only by the rename.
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

// Reads the command line, checks which combination of outputs it asks for, compiles the script,
// then checks the package, dialogs and translations, and only after every check writes the
// payload, the setup program, the setup folder and the single file, in that order. Returns 0, 1
// when the script, dialogs, translations, package or plug-ins fail, and 2 for a command line that
// asks for nothing; other failures leave as exceptions for main.
int Run(int argc, char** argv) {
  using namespace vornik;
  std::string script, payloadFile, engineFile, outputFile, arch;
  PackOptions pack;
  bool check = false, webMedia = false, listProperties = false;
  Verbosity verbosity = Verbosity::kNormal;
  std::string referenceFile;
  std::string singleFile, extractorFile, signCommand;
  bool nameGiven = false;
  std::string potFile;
  std::vector<std::string> poFolders;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the option's value from the next argument and skips it; an option at the end of the
    // line throws, which main reports with the usage.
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
    else if (a == "--name") {
      value(pack.baseName);
      nameGiven = true;
    } else if (a == "--archive-library")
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
    else if (a == "--single-file")
      value(singleFile);
    else if (a == "--extractor")
      value(extractorFile);
    else if (a == "--sign") {
      value(signCommand);
      // The result is dropped: only the check is wanted, and it runs before anything is compiled.
      SigningCommandFor(signCommand, "");  // names {file}, or the usage follows
    } else if (a == "--extract-pot")
      value(potFile);
    else if (a == "--translations") {
      // --translations may be given more than once; each adds a folder, in the order given.
      poFolders.emplace_back();
      value(poFolders.back());
    } else if (a == "--help" || a == "-h") {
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
  // note goes to the standard output unless --quiet; warn always goes to the standard error and
  // counts toward the summary's warnings.
  auto note = [&](const std::string& text) {
    if (verbosity != Verbosity::kQuiet) progress.Line(stdout, text);
  };
  auto warn = [&](const std::string& text) {
    progress.Line(stderr, text);
    ++warnings;
  };
  // With --statement-reference and no script, only the reference is written; with a script it is
  // written after the compile instead.
  if (!referenceFile.empty() && script.empty()) {
    WriteWhole(referenceFile, StatementReferenceMarkdown());
    note("wrote " + referenceFile);
    return 0;
  }
  // a single file is packed from a setup folder: the one given, or one made aside
  std::unique_ptr<fs::path, void (*)(fs::path*)> singleFileStaging(nullptr, [](fs::path* p) {
    std::error_code ec;
    fs::remove_all(*p, ec);
    delete p;
  });
  if (!singleFile.empty()) {
    // The single file's program always takes the name kSingleFileSetupName, so a different --name
    // is refused rather than ignored.
    if (nameGiven && pack.baseName != kSingleFileSetupName)
      throw std::invalid_argument(std::string("--single-file runs the setup program as ") + kSingleFileSetupName +
                                  ".exe: leave out --name");
    if (webMedia) throw std::invalid_argument("--single-file carries the setup's data: not with --web-media");
    // Without --setup, the setup folder becomes the "setup" subfolder of a fresh temporary folder
    // with a random suffix; without a script nothing is made, and the usage check below stops the
    // run.
    if (pack.outputFolder.empty() && !script.empty()) {
      fs::path aside = fs::temp_directory_path() / ("zelbuild-single-file-" + std::to_string(RandomSuffix()));
      fs::create_directories(aside);
      singleFileStaging.reset(new fs::path(aside));
      pack.outputFolder = (aside / "setup").string();
    }
  }
  // From here on, packing means a setup folder will be written, whether given or staged.
  const bool packing = !pack.outputFolder.empty();
  // without --engine, the engine of the installed layout around zelbuild
  if (!arch.empty() && !IsLayoutArch(arch))
    throw std::invalid_argument("--arch takes x86 or x64, not \"" + arch + "\"");
  if (!arch.empty() && !engineFile.empty())
    throw std::invalid_argument("--arch picks the installed engine; with --engine give the engine itself");
  // The installed layout is looked up only when a script will be packed or written with --output,
  // x86 when --arch is absent; a payload-only or check run needs no engine.
  if (engineFile.empty() && !script.empty() && (packing || !outputFile.empty()))
    engineFile = InstalledEngine(arch.empty() ? "x86" : arch, OwnExecutablePath());
  if ((webMedia || !pack.webPassword.empty()) && !packing)
    throw std::invalid_argument(webMedia ? "--web-media needs --setup FOLDER" : "--web-password needs --web-media");
  if (!pack.webPassword.empty() && !webMedia) throw std::invalid_argument("--web-password needs --web-media");
  if ((!pack.packageFile.empty() || !pack.patchFile.empty()) && !packing && !listProperties)
    throw std::invalid_argument(std::string(pack.packageFile.empty() ? "--patch" : "--package") +
                                " needs --setup FOLDER");
  // Usage and exit 2 when there is no script; when nothing would be produced (no --check,
  // --list-properties, --payload, --output, --setup or --extract-pot); when a program is to be
  // written but no engine is known; or when --engine is given with neither --output nor --setup.
  if (script.empty() ||
      (!check && !listProperties && payloadFile.empty() && outputFile.empty() && !packing && potFile.empty()) ||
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
      // Without --archive-library, the zel.lib beside the engine is taken; the check uses an error
      // code, so an unreadable folder counts as no file.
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
    // Checks the setup folder before the compile, so an unusable target stops the run early.
    CheckSetupTarget(pack);
  }
  if (!outputFile.empty()) {
    // the engine finds its support archive and archive library beside itself
    fs::path folder = fs::path(outputFile).parent_path();
    std::vector<std::string> missing;
    // The program --output writes looks for STEM.res and zel.lib in its own folder, "." for a bare
    // file name; both names are checked so the message can name each one missing.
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

  // source.readFrom, filled while the script and its includes are read, gives the paths as typed
  // for every message below.
  SourceScript source = ParseScriptSource(script, ReadSource);
  CompileResult compiled;
  try {
    // the files that "Install Files" names are found beside the script, wherever zelbuild runs
    const size_t slash = script.find_last_of("/\\");
    // The script's folder, as the base of its relative sources: "dir/main.zel" gives "dir",
    // "/main.zel" gives "/" (a slash at 0 keeps one character), and a bare "main.zel" gives the
    // empty string.
    compiled = CompileScript(source, slash == std::string::npos ? std::string() : script.substr(0, slash ? slash : 1));
  } catch (const BuildErrors& e) {
    // Every error of the compile is printed, then their count; exit 1 with nothing written.
    for (const auto& err : e.errors()) std::fprintf(stderr, "%s\n", Located(err, source.readFrom).c_str());
    std::fprintf(stderr, "zelbuild: %zu error%s, nothing written\n", e.errors().size(),
                 e.errors().size() == 1 ? "" : "s");
    return 1;
  }
  for (const auto& w : compiled.warnings) warn(Located(w, source.readFrom));
  // Windows Installer mode: the properties the script publishes, and the package that reads them
  {
    // The property list is made on every run; it is printed only with --list-properties and
    // otherwise serves the check of a --package or --msi.
    const std::vector<std::string> properties = PublishedProperties(compiled.payload);
    if (listProperties)
      for (const std::string& name : properties) std::printf("%s\n", name.c_str());
    if (!pack.packageFile.empty()) {
      // An error from the package check ends the run before anything is written; its warnings are
      // reported and counted.
      const PackageCheck checked = CheckInstallerPackage(pack.packageFile, properties);
      if (!checked.error.empty()) {
        std::fprintf(stderr, "%s: error: %s\nzelbuild: 1 error, nothing written\n", Shown(pack.packageFile).c_str(),
                     checked.error.c_str());
        return 1;
      }
      for (const std::string& w : checked.warnings) warn(Shown(pack.packageFile) + ": warning: " + w);
    }
    // A run that only lists properties stops here, before the dialogs and translations are
    // checked.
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
    // Runs with an empty support folder too, so a script without --support still gets its default
    // pages.
    AddDefaultDialogs(compiled.payload, pack.supportFolder, dialogs);
    size_t failures = 0;
    for (const auto& e : dialogs.errors) {
      if (e.warning)
        warn(Located(e, {}));
      else
        std::fprintf(stderr, "%s\n", Located(e, {}).c_str());
      // Warnings pass through warn; only errors count as failures, and any failure ends the run
      // with exit 1 after all are printed.
      failures += e.warning ? 0 : 1;
    }
    if (failures) {
      std::fprintf(stderr, "zelbuild: %zu error%s in the dialogs, nothing written\n", failures,
                   failures == 1 ? "" : "s");
      return 1;
    }
    if (dialogs.dialogs) note("checked " + Counted(dialogs.dialogs, "dialog"));
    // The checked files and the names they replace go to the pack; translations are merged into
    // the same support files next.
    pack.supportFiles = std::move(dialogs.files);
    pack.supportLeftOut = std::move(dialogs.replaced);
  }
  // what every program written carries: the build's time, the level the script asks for
  const int64_t buildTime = BuildTime(std::getenv("SOURCE_DATE_EPOCH"));
  std::string executionLevel;
  // buildSettings is read as name/value pairs: a name counts only at an even index with a value
  // after it, so a value that equals the setting's name is not taken for it.
  if (long at = compiled.payload.buildSettings.IndexOf(kExecutionLevelSetting);
      at >= 0 && size_t(at) % 2 == 0 && size_t(at) + 1 < compiled.payload.buildSettings.size()) {
    executionLevel = compiled.payload.buildSettings[size_t(at) + 1];
    if (!IsExecutionLevel(executionLevel))
      throw std::runtime_error(
          "@setting EXECUTIONLEVEL takes asInvoker, highestAvailable or requireAdministrator, not \"" + executionLevel +
          "\"; nothing was written");
  }
  // Captured by value, so this one lambda stamps the --output program here and the programs
  // PackSetup writes later, all with the same time and level.
  pack.prepareProgram = [buildTime, executionLevel](std::string& image) {
    SetImageTimeStamp(image, buildTime);
    if (!executionLevel.empty()) SetExecutionLevel(image, executionLevel);
  };
  if (!signCommand.empty())
    pack.signProgram = [signCommand](const std::string& path) { SignProgram(signCommand, path); };
  // translations: the PO files beside the script and in --translations folders become the
  // engine's translation files in the support archive; --extract-pot writes their template
  {
    const size_t slash = script.find_last_of("/\\");
    // The script's folder goes first, so the PO files beside the script come before those of the
    // --translations folders, which follow in the order given.
    poFolders.insert(poFolders.begin(),
                     slash == std::string::npos ? std::string() : script.substr(0, slash ? slash : 1));
    TranslationRun translated =
        TranslateSetup(compiled.payload, pack.supportFiles, pack.supportFolder, poFolders, source.readFrom);
    size_t failures = 0;
    for (const auto& e : translated.messages) {
      if (e.warning)
        warn(Located(e, source.readFrom));
      else
        std::fprintf(stderr, "%s\n", Located(e, source.readFrom).c_str());
      failures += e.warning ? 0 : 1;
    }
    if (failures) {
      std::fprintf(stderr, "zelbuild: %zu error%s in the translations, nothing written\n", failures,
                   failures == 1 ? "" : "s");
      return 1;
    }
    // the language question comes before any translation is loaded: zel.lib carries it
    if (pack.engineTextsPath.empty()) pack.engineTexts = StartupEngineTexts(translated.files, translated.languages);
    // A translation file replaces any support file of the same path.
    for (auto& [path, bytes] : translated.files) pack.supportFiles[path] = std::move(bytes);
    if (!translated.languages.empty()) note("translated into " + Counted(translated.languages.size(), "language"));
    if (!potFile.empty()) {
      WriteWhole(potFile, TranslationTemplate(translated.texts, compiled.payload.productTitle));
      note("wrote " + potFile);
      // With --extract-pot and nothing else to write, the run ends after the template.
      if (payloadFile.empty() && outputFile.empty() && !packing) return 0;
    }
  }
  // Web media blocks are assigned before SerializePayload runs below.
  if (webMedia) pack.webBlocks = AssignWebMediaBlocks(compiled.payload, compiled.dataFiles, pack.webPassword);
  std::string payload = SerializePayload(compiled.payload);
  note("compiled " + script + ": " + Counted(compiled.statements, "statement"));
  if (!referenceFile.empty()) {
    WriteWhole(referenceFile, StatementReferenceMarkdown());
    note("wrote " + referenceFile);
  }
  // --check stops after the compile, every check above and the statement reference when one was
  // asked for; nothing else is written.
  if (check) return 0;

  // everything is built before anything is written; the program records what stands beside it
  std::string setup;
  // The setup program is built in memory first: the engine's bytes with the sealed payload
  // appended, then stamped; SealedPayloadFor gets the folder, "." for a bare name, and the stem of
  // the program to be written.
  if (!outputFile.empty()) {
    std::string engine;
    if (!ReadFileBytes(engineFile, engine)) throw std::runtime_error("cannot read \"" + engineFile + "\": " + Reason());
    const fs::path out = fs::u8path(outputFile);
    const std::string folder = out.parent_path().empty() ? std::string(".") : out.parent_path().u8string();
    setup = AppendPayload(engine, SealedPayloadFor(compiled.payload, folder, out.stem().u8string()));
    pack.prepareProgram(setup);
  }
  if (!payloadFile.empty()) {
    WriteWhole(payloadFile, payload);
    note("wrote " + payloadFile + " (" + Counted(payload.size(), "byte") + ")");
  }
  if (!outputFile.empty()) {
    WriteWhole(outputFile, setup);
    if (pack.signProgram) pack.signProgram(outputFile);
    note("wrote " + outputFile + " (" + Counted(setup.size(), "byte") + ")");
  }
  // Without --setup the data files are copied nowhere; the note says so instead of failing.
  if (!packing && !compiled.dataFiles.empty())
    note("note: the " + std::to_string(compiled.dataFiles.size()) +
         " files that \"Install Files\" names are copied only into a setup folder (--setup)");
  // Plug-in libraries are checked against the engine's bytes and added to the support files before
  // PackSetup runs; their errors end the run like compile errors.
  if (packing && !compiled.pluginLibraries.empty()) {
    // the plug-ins' libraries, checked against the engine that will load them
    std::string engine;
    if (!ReadFileBytes(engineFile, engine)) throw std::runtime_error("cannot read \"" + engineFile + "\": " + Reason());
    std::vector<std::string> found;
    try {
      CarryPluginLibraries(compiled.pluginLibraries, engine, pack.supportFiles, &found);
    } catch (const BuildErrors& e) {
      for (const auto& err : e.errors()) std::fprintf(stderr, "%s\n", Located(err, source.readFrom).c_str());
      std::fprintf(stderr, "zelbuild: %zu error%s, nothing written\n", e.errors().size(),
                   e.errors().size() == 1 ? "" : "s");
      return 1;
    }
    for (const auto& line : found) note(line);
  }
  if (packing) {
    pack.enginePath = engineFile;
    pack.dataFiles = compiled.dataFiles;
    pack.progress = &progress;
    // PackSetup returns the paths it wrote, relative to the folder, used for the verbose list and
    // the summary.
    const std::vector<std::string> written = PackSetup(compiled.payload, pack);
    progress.End();
    if (verbosity == Verbosity::kVerbose)
      for (const auto& f : written) note("wrote " + pack.outputFolder + "/" + f);
    // A staged folder is only a step toward the single file, so no summary names it.
    if (!singleFileStaging) note(Summary(pack.outputFolder, written, progress.Elapsed(), warnings));
  }
  if (!singleFile.empty() && packing) {
    SingleFileOptions single;
    // Without --extractor, zelextract.exe beside the engine; the single file gets the same time,
    // level and signing as the setup program.
    single.extractorPath =
        !extractorFile.empty() ? extractorFile : (fs::path(engineFile).parent_path() / "zelextract.exe").string();
    single.buildTime = buildTime;
    single.executionLevel = executionLevel;
    single.sign = pack.signProgram;
    single.progress = &progress;
    WriteSingleFile(pack.outputFolder, singleFile, single);
    progress.End();
    std::error_code ec;
    note("wrote " + singleFile + " (" + Counted(size_t(fs::file_size(fs::u8path(singleFile), ec)), "byte") + ")");
  }
  return 0;
}

}  // namespace

// std::invalid_argument marks a command-line mistake: its message and the usage, exit 2; any other
// exception is a build failure, exit 1 with its message.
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
