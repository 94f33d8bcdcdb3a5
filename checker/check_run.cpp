/*
 * Runs one check of a setup program in a Wine prefix and reports what it installed and what its
 * uninstall left behind. RunCheck first validates the setup, Wine and the driver, then makes a
 * work folder and a prefix and takes a snapshot. It runs the install through the driver and
 * snapshots again, then runs the uninstall command that the install registered, if there is one,
 * and takes a last snapshot. Each run is followed by WaitIdle before its snapshot is taken. The
 * Cleanup object kills the prefix and deletes the work folder on every exit, including a throw,
 * unless keep is set.
 */
#include "checker/check_run.h"

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "checker/wine.h"

namespace vornik::check {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, because nothing is inserted into the stream.
// RunThroughDriver relies on this when the driver wrote no output or log.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Both lookups use lower-case text, which is how the snapshot's key and value maps are indexed.
// The result is null when either the key or the value is absent.
const RegistryValue* FindValue(const Snapshot& snapshot, const std::string& lowerKey, const std::string& lowerName) {
  auto key = snapshot.keys.find(lowerKey);
  if (key == snapshot.keys.end()) return nullptr;
  auto value = key->second.values.find(lowerName);
  return value == key->second.values.end() ? nullptr : &value->second;
}

// Joins the pending-rename data of both control-set views. RunCheck only compares the result
// before and after the uninstall, so only a change in it matters, and absent values contribute
// nothing.
std::string PendingRenames(const Snapshot& snapshot) {
  std::string renames;
  for (const char* set : {"controlset001", "currentcontrolset"}) {
    const std::string key = std::string("hklm\\system\\") + set + "\\control\\session manager";
    if (const RegistryValue* value = FindValue(snapshot, key, "pendingfilerenameoperations")) renames += value->data;
  }
  return renames;
}

// A run of the setup through the driver, which reads its exit code whole: silently, or (with
// a wizard folder) through its wizard on the display.
RunReport RunThroughDriver(WinePrefix& wine, const CheckOptions& options, const std::vector<std::string>& command,
                           const std::string& work, const std::string& name, bool wizard) {
  // The command, pages, exit code, note and reasons are filled in here.
  RunReport run;
  // The log and output paths are named after `name`, so the install and uninstall runs keep
  // separate files in the work folder.
  const std::string log = work + "/" + name + ".log", output = work + "/" + name + ".out";
  std::vector<std::string> arguments = {WindowsPath(options.driver)};
  // Wizard mode passes the program, the wizard folder, the optional steps file and then the
  // setup's own arguments. Run mode passes the whole command and appends /s.
  if (wizard) {
    arguments.insert(arguments.end(), {"wizard", command[0], WindowsPath(options.wizardFolder)});
    if (!options.stepsFile.empty()) arguments.insert(arguments.end(), {"--steps", WindowsPath(options.stepsFile)});
    arguments.insert(arguments.end(), command.begin() + 1, command.end());
  } else {
    arguments.push_back("run");
    arguments.insert(arguments.end(), command.begin(), command.end());
    arguments.push_back("/s");
  }
  // Both modes end with a /l= log path, whose contents TraceReasons reads after the run.
  arguments.push_back("/l=" + WindowsPath(log));
  // This text is only for the report, quoting parts that contain spaces. For example, {C:\a
  // b\x.exe, A=1} in run mode becomes "C:\a b\x.exe" A=1 /s, with the first part in quotes.
  for (size_t i = 0; i < command.size(); ++i) {
    const bool quote = command[i].find(' ') != std::string::npos;
    run.command += (i ? " " : "") + std::string(quote ? "\"" : "") + command[i] + (quote ? "\"" : "");
  }
  run.command += wizard ? " (through its wizard)" : " /s";
  int status = wine.Run(arguments, output, wizard, options.timeoutSeconds);
  const std::string said = ReadFile(output);
  // `ran` holds only when the output has an "exit code:" line; otherwise DriverExitCode gives -1.
  run.code = DriverExitCode(said);
  run.ran = run.code >= 0;
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, 5, "page ") == 0 || line.compare(0, 17, "zelcheck-driver: ") == 0) run.pages.push_back(line);
  // Only one note is set, in this order: a timeout, then an unpassable page (only in wizard mode,
  // status 90), then a run that never started.
  if (status == -1)
    run.note = "still running after " + std::to_string(options.timeoutSeconds) + " s: ended";
  else if (status == 90 && wizard)
    run.note = "a page could not be passed: " + said;
  else if (!run.ran)
    run.note = "did not start" + (said.empty() ? std::string(" (the driver wrote nothing)") : ": " + said);
  run.reasons = TraceReasons(ReadFile(log));
  return run;
}

// Adds the entries of `more` whose subjects `into` does not hold yet.
void Merge(std::vector<Change>& into, const std::vector<Change>& more) {
  // A change is kept only if no entry already in `into` has exactly the same subject string. The
  // comparison is case-sensitive and costs a scan of `into` for each entry.
  for (const Change& change : more) {
    bool there = false;
    for (const Change& have : into) there = there || have.subject == change.subject;
    if (!there) into.push_back(change);
  }
}

std::string WorkFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // Uses TMPDIR when it is set and not empty, and /tmp otherwise.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelcheck.XXXXXX";
  // mkdtemp replaces the XXXXXX in place, which is why it gets the string's writable buffer. The
  // returned path is the folder it created.
  if (!mkdtemp(pattern.data())) throw CannotRun("cannot make a folder for the check in " + pattern);
  return pattern;
}

// Wine, the driver and the setup, checked before anything runs.
struct Prepared {
  WineTools tools;
  std::string program;
};

// The setup is resolved first, so a bad path is reported as a UsageError before anything looks for
// Wine.
Prepared Prepare(const CheckOptions& options) {
  Prepared p;
  p.program = SetupProgram(options.setup);
  const unsigned machine = ProgramMachine(p.program);
  // ProgramMachine giving 0 means the file is not taken as a Windows program.
  if (machine == 0) throw UsageError(p.program + " is not a Windows program");
  try {
    p.tools = FindWine();
  } catch (const std::runtime_error& e) {
    // Wine lookup failures are rethrown as CannotRun, so callers can tell an unusable machine from
    // a wrong command line.
    throw CannotRun(e.what());
  }
  // A program whose machine value is 0x14c needs the 32-bit part of Wine, which `has32` reports.
  if (machine == 0x14c && !p.tools.has32) throw CannotRun(Wine32Advice());
  std::error_code ec;
  if (!fs::is_regular_file(options.driver, ec))
    throw CannotRun("no zelcheck-driver.exe at " + options.driver +
                    ": it is installed beside zelcheck (lib/vornik/x64/); give --driver FILE");
  return p;
}

}  // namespace

std::string SetupProgram(const std::string& setup) {
  std::error_code ec;
  // A path to a file is taken as the program itself, whatever its name.
  if (fs::is_regular_file(setup, ec)) return fs::absolute(setup).string();
  if (!fs::is_directory(setup, ec)) throw UsageError("no setup at " + setup);
  // This test is case-sensitive on a case-sensitive filesystem. A folder holding only Setup.EXE
  // therefore misses it, but the scan below still finds that file as its one program.
  if (fs::is_regular_file(fs::path(setup) / "setup.exe", ec))
    return fs::absolute(fs::path(setup) / "setup.exe").string();
  std::vector<fs::path> programs;
  // With the error code, an unreadable folder gives an empty range and so ends in the "no program"
  // error.
  for (const auto& entry : fs::directory_iterator(setup, ec)) {
    std::string extension = Lower(entry.path().extension().string());
    if (extension == ".exe" && entry.is_regular_file(ec)) programs.push_back(entry.path());
  }
  if (programs.size() != 1)
    throw UsageError(setup + " holds " + (programs.empty() ? "no program" : "more than one program") +
                     ": name the setup program itself");
  return fs::absolute(programs.front()).string();
}

// Only Uninstall keys that are new since `before` and that have a non-empty UninstallString count.
// The first such key in map order wins unless a later one has a DisplayName and the current pick
// has none. For example, unnamed A, then named B, then named C gives B.
std::string RegisteredUninstall(const Snapshot& before, const Snapshot& after) {
  std::string found;
  bool named = false;
  for (const auto& [lower, key] : after.keys) {
    size_t at = lower.find("\\microsoft\\windows\\currentversion\\uninstall\\");
    if (at == std::string::npos || before.keys.count(lower)) continue;
    auto command = key.values.find("uninstallstring");
    if (command == key.values.end() || command->second.data.empty()) continue;
    const bool hasName = key.values.count("displayname") > 0;
    if (found.empty() || (hasName && !named)) {
      found = command->second.data;
      named = hasName;
    }
  }
  return found;
}

// A quote toggles quoting and is dropped, and a space or tab splits only outside quotes. `any`
// lets "" produce an empty argument: a "" b gives {a, (empty), b}. Backslashes are kept as they
// are.
std::vector<std::string> SplitCommandLine(const std::string& command) {
  std::vector<std::string> parts;
  std::string part;
  bool quoted = false, any = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) parts.push_back(part);
      part.clear();
      any = false;
    } else {
      part += c;
      any = true;
    }
  }
  if (any) parts.push_back(part);
  return parts;
}

// The last matching line wins. atoll turns text that is not a number into 0, so such a line still
// counts as a run.
long long DriverExitCode(const std::string& output) {
  long long code = -1;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line))
    if (line.compare(0, 11, "exit code: ") == 0) code = std::atoll(line.c_str() + 11);
  return code;
}

CheckReport RunCheck(const CheckOptions& options, std::ostream& progress) {
  const auto start = std::chrono::steady_clock::now();
  Prepared p = Prepare(options);
  // The display is checked before any folder or prefix is made, so this failure leaves nothing
  // behind.
  if (!options.wizardFolder.empty()) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
      throw CannotRun(
          "--wizard needs a display: run zelcheck on a virtual one, "
          "xvfb-run -a -s \"-screen 0 1280x1024x24\" zelcheck --wizard ...");
  }
  PatternList allow;
  // The allow-list is read in full before the run, so an unreadable file stops the check early.
  if (!options.allowFile.empty()) {
    std::ifstream file(options.allowFile);
    if (!file) throw UsageError("cannot read the allow-list " + options.allowFile);
    std::stringstream text;
    text << file.rdbuf();
    allow.AddLines(text.str());
  }
  CheckReport report;
  report.setup = p.program;
  report.allowFile = options.allowFile;
  // The work folder is made only after every check that can throw, so those failures leave no
  // folder.
  const std::string work = WorkFolder();
  // The default prefix lies inside the work folder and goes with it. A prefix that was given is
  // only killed, never deleted.
  const std::string prefix = options.prefix.empty() ? work + "/prefix" : fs::absolute(options.prefix).string();
  WinePrefix wine(p.tools, prefix);
  // the throw-away prefix and the logs go however the check ends, unless they are to be kept
  struct Cleanup {
    WinePrefix& wine;
    std::string work;
    bool keep;
    ~Cleanup() {
      if (keep) return;
      wine.Kill();
      std::error_code ec;
      fs::remove_all(work, ec);
    }
  } cleanup{wine, work, options.keep};
  progress << "zelcheck: the Wine prefix " << prefix << "\n";
  wine.Prepare(work + "/wine.log");
  const bool wizard = !options.wizardFolder.empty();
  if (wizard) {
    // Wine's own desktop window draws the pages' captions (there is no window manager) and
    // spares a wait for one with every hidden window
    const std::string reg = "C:\\windows\\system32\\reg.exe";
    wine.Run({reg, "add", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/d", "Default", "/f"}, work + "/wine.log",
             false);
    wine.Run({reg, "add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", "Default", "/d", "1024x768", "/f"},
             work + "/wine.log", false);
    std::error_code ec;
    fs::create_directories(options.wizardFolder, ec);
  }
  // Wine's first program in a prefix (and its first window) rewrites a few keys of Wine's own:
  // they are written before the first snapshot, not reported as the setup's
  wine.Run({"rundll32.exe", "user32.dll,GetDesktopWindow"}, work + "/wine.log", false);
  wine.WaitIdle();
  const Snapshot before = TakeSnapshot(prefix);

  progress << "zelcheck: installing" << (wizard ? " through the wizard" : "") << "\n";
  std::vector<std::string> install = {WindowsPath(p.program)};
  install.insert(install.end(), options.arguments.begin(), options.arguments.end());
  report.install = RunThroughDriver(wine, options, install, work, "install", wizard);
  wine.WaitIdle();
  const Snapshot installed = TakeSnapshot(prefix);
  // The baseline is keyed on the setup's file name because the engine registers itself under that
  // name.
  const PatternList baseline = Baseline(fs::path(p.program).filename().string());
  report.installed = Compare(before, installed);
  // Wine's and the engine's own writes go to noise, while `installed` keeps what the setup did.
  SplitOff(report.installed, baseline, report.noise);

  // Without a registered uninstall, `last` stays the post-install snapshot, so `left` covers
  // everything the install did.
  Snapshot last = installed;
  const std::string uninstall = RegisteredUninstall(before, installed);
  if (!uninstall.empty()) {
    progress << "zelcheck: uninstalling: " << uninstall << "\n";
    // The uninstall always runs silently through the driver, even when the install used the
    // wizard.
    report.uninstall = RunThroughDriver(wine, options, SplitCommandLine(uninstall), work, "uninstall", false);
    wine.WaitIdle();
    last = TakeSnapshot(prefix);
    if (PendingRenames(last) != PendingRenames(before)) {
      // what could not go while it was in use (the engine itself) goes at the next restart
      report.notes.push_back(
          "the uninstall left files to delete at the next restart: a restart was simulated "
          "(wineboot -r) before the last snapshot");
      // The restart runs with the same timeout as the setup, and a fresh snapshot replaces the
      // uninstall one.
      wine.Run({"wineboot", "-r"}, work + "/wine.log", false, options.timeoutSeconds);
      wine.WaitIdle();
      last = TakeSnapshot(prefix);
    }
  }
  report.left = Compare(before, last);
  std::vector<Change> noise;
  // The same Wine writes often appear after both install and uninstall. Merge keeps one entry per
  // subject in `noise`.
  SplitOff(report.left, baseline, noise);
  Merge(report.noise, noise);
  // The allow-list is applied to what was left only, never to what was installed.
  SplitOff(report.left, allow, report.allowed);

  if (options.keep)
    report.notes.push_back("the prefix and the logs are kept in " +
                           (options.prefix.empty() ? work : prefix + " and " + work));
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return report;
}

}  // namespace vornik::check
