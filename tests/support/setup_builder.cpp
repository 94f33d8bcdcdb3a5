/*
 * Compiles and packs test setups into a scratch folder and runs them. Compile writes main.zel, the
 * script's files, the support files and any packages below the scratch folder, then compiles the
 * script. It sets supportFolder_, packageFile_, patchFile_, pluginFiles_ and translationsFolder_
 * before calling Pack, because Pack builds its PackOptions from those members. Pack writes the
 * setup into folder_ and remembers the data files, and DataCopy later looks them up. Run and Start
 * launch the packed program with a trace file and with TMP and TEMP inside the scratch folder.
 */
#include "tests/support/setup_builder.h"

#include <algorithm>
#include <stdexcept>

#include "builder/compiler.h"
#include "builder/default_dialogs.h"
#include "builder/dialogs.h"
#include "builder/packer.h"
#include "builder/translations.h"
#include "formats/text_lines.h"

namespace vornik::test {

// folder_ keeps its trailing backslash, so Exe() and the other paths simply append to it; the
// temporary folder is made here, before any run points TMP and TEMP at it.
TestSetup::TestSetup(const std::string& name) : scratch_(name), folder_(scratch_ / "setup\\") {
  CreateDirectoryA(Temp().c_str(), nullptr);
}

std::unique_ptr<TestSetup> TestSetup::FromScript(const std::string& name, const std::string& script,
                                                 const std::vector<std::pair<std::string, std::string>>& files,
                                                 const std::vector<std::pair<std::string, std::string>>& support,
                                                 const std::vector<std::pair<std::string, std::string>>& packages) {
  // This is a plain setup with no web blocks and no password.
  return Compile(name, script, files, false, "", support, packages);
}

std::unique_ptr<TestSetup> TestSetup::FromWebScript(const std::string& name, const std::string& script,
                                                    const std::vector<std::pair<std::string, std::string>>& files,
                                                    const std::string& password) {
  // A web-media setup carries no support files and no packages.
  return Compile(name, script, files, true, password, {});
}

std::unique_ptr<TestSetup> TestSetup::Compile(const std::string& name, const std::string& script,
                                              const std::vector<std::pair<std::string, std::string>>& files, bool web,
                                              const std::string& password,
                                              const std::vector<std::pair<std::string, std::string>>& support,
                                              const std::vector<std::pair<std::string, std::string>>& packages) {
  std::unique_ptr<TestSetup> s(new TestSetup(name));
  for (const auto& [extension, bytes] : packages) {
    // A ".msp" entry fills patchFile_ and any other extension fills packageFile_, written as
    // "package" plus the extension in the scratch folder; a second entry of the same kind replaces
    // the first path.
    std::string& file = extension == ".msp" ? s->patchFile_ : s->packageFile_;
    file = s->scratch_ / ("package" + extension);
    if (!WriteFileBytes(file, bytes)) throw std::runtime_error("cannot write the package " + file);
  }
  std::string src = s->scratch_ / "src\\";
  CreateDirectoryA(src.c_str(), nullptr);
  if (!WriteFileBytes(src + "main.zel", script)) throw std::runtime_error("cannot write the script");
  for (const auto& [file, text] : files) {
    // the file's folders first: "app\\bin\\a.dll" names two
    for (size_t at = file.find('\\'); at != std::string::npos; at = file.find('\\', at + 1))
      CreateDirectoryA((src + file.substr(0, at)).c_str(), nullptr);
    if (!WriteFileBytes(src + file, text)) throw std::runtime_error("cannot write " + file);
  }
  if (!support.empty()) {
    s->supportFolder_ = s->scratch_ / "support";
    CreateDirectoryA(s->supportFolder_.c_str(), nullptr);
    for (const auto& [file, text] : support)
      if (!WriteFileBytes(s->supportFolder_ + "\\" + file, text)) throw std::runtime_error("cannot write " + file);
  }
  CompileResult compiled = CompileScriptFile(src + "main.zel", ReadFileBytes);
  if (!compiled.pluginLibraries.empty()) {
    // as zelbuild does: the plug-ins' libraries checked against the engine, carried along
    std::string engine;
    ReadFileBytes(BuildFile("engine/zelstub.exe"), engine);
    // pluginFiles_ is filled here and only read in Pack, where it is added to the support files.
    CarryPluginLibraries(compiled.pluginLibraries, engine, s->pluginFiles_);
  }
  // Pack looks for PO files in this folder; FromPayload never sets it, so hand-made payloads skip
  // translation.
  s->translationsFolder_ = ExcludeTrailingBackslash(src);
  std::vector<WebMediaBlock> blocks;
  // Only web setups get blocks; for the others the vector stays empty and the password is empty.
  if (web) blocks = AssignWebMediaBlocks(compiled.payload, compiled.dataFiles, password);
  // The data files are handed to Pack so that it can store them in dataFiles_ for DataCopy.
  s->Pack(compiled.payload, "", compiled.dataFiles, blocks, password);
  return s;
}

std::unique_ptr<TestSetup> TestSetup::FromPayload(const std::string& name, const Payload& payload,
                                                  const std::string& engineTexts) {
  // There is no source folder and no compilation here, so the setup has no data files, no support
  // folder and no translations.
  std::unique_ptr<TestSetup> s(new TestSetup(name));
  s->Pack(payload, engineTexts);
  return s;
}

void TestSetup::Pack(const Payload& payload, const std::string& engineTexts, const std::vector<DataFile>& dataFiles,
                     const std::vector<WebMediaBlock>& webBlocks, const std::string& webPassword) {
  PackOptions o;
  o.dataFiles = dataFiles;
  o.webBlocks = webBlocks;
  o.webPassword = webPassword;
  o.outputFolder = ExcludeTrailingBackslash(folder_);
  o.enginePath = BuildFile("engine/zelstub.exe");
  o.supportFolder = supportFolder_;
  o.packageFile = packageFile_;
  o.patchFile = patchFile_;
  std::string library = BuildFile("archive/zel.lib");
  // The archive library is set only when the build tree has one; otherwise the option keeps its
  // default.
  if (GetFileAttributesA(library.c_str()) != INVALID_FILE_ATTRIBUTES) o.archiveLibraryPath = library;
  if (!engineTexts.empty()) {
    // Engine texts given by the caller go to lang.loc in the scratch folder, and a set path stops
    // startup engine texts from being derived from the translations further down.
    o.engineTextsPath = scratch_ / "lang.loc";
    if (!WriteFileBytes(o.engineTextsPath, engineTexts)) throw std::runtime_error("cannot write the engine texts");
  }
  // as zelbuild does: the support folder's text dialogs compiled, and the default page of
  // every dialog the script shows that the folder lacks
  SupportDialogs dialogs;
  if (!supportFolder_.empty()) dialogs = CompileSupportDialogs(supportFolder_, supportFolder_);
  AddDefaultDialogs(payload, supportFolder_, dialogs);
  // Warnings are ignored, and the first real error aborts with its text.
  for (const BuildError& e : dialogs.errors)
    if (!e.warning) throw std::runtime_error(e.Text());
  o.supportFiles = std::move(dialogs.files);
  o.supportLeftOut = std::move(dialogs.replaced);
  // Plug-in libraries override dialog files of the same path, and translation files, added after
  // them, override both.
  for (const auto& [path, bytes] : pluginFiles_) o.supportFiles[path] = bytes;
  // as zelbuild does: the PO files beside the script become the translation files
  if (!translationsFolder_.empty()) {
    TranslationRun translated = TranslateSetup(payload, o.supportFiles, supportFolder_, {translationsFolder_});
    for (const BuildError& e : translated.messages)
      if (!e.warning) throw std::runtime_error(e.Text());
    if (o.engineTextsPath.empty()) o.engineTexts = StartupEngineTexts(translated.files, translated.languages);
    for (auto& [path, bytes] : translated.files) o.supportFiles[path] = std::move(bytes);
  }
  PackSetup(payload, o);
  // dataFiles_ changes only after PackSetup returns, so a throwing pack leaves it as it was.
  dataFiles_ = dataFiles;
}

bool TestSetup::Rename(const std::string& base) {
  if (!MoveFileA(Exe().c_str(), (folder_ + base + ".exe").c_str())) return false;
  // The support archive is moved only when it exists, and base_ changes only after both moves
  // succeed.
  const std::string archive = folder_ + base_ + ".res";
  if (GetFileAttributesA(archive.c_str()) != INVALID_FILE_ATTRIBUTES &&
      !MoveFileA(archive.c_str(), (folder_ + base + ".res").c_str()))
    return false;
  base_ = base;
  return true;
}

namespace {

// A path as Windows names it: backslashes, no doubled separators, no "." parts.
std::string WindowsPath(std::string path) {
  // As an example, "C:/s/./a//b" becomes "C:\s\.\a\\b", then "C:\s\a\\b" below, and finally
  // "C:\s\a\b".
  std::replace(path.begin(), path.end(), '/', '\\');
  // Erasing two characters of "\.\" leaves one backslash, and the search restarts at the same
  // place, so runs such as "\.\.\" collapse fully.
  for (size_t at = path.find("\\.\\"); at != std::string::npos; at = path.find("\\.\\", at)) path.erase(at, 2);
  // The search starts at index 1, so a leading "\\" pair is kept.
  for (size_t at = path.find("\\\\", 1); at != std::string::npos; at = path.find("\\\\", at)) path.erase(at, 1);
  return path;
}

}  // namespace

std::string TestSetup::DataCopy(const std::string& source) const {
  // Both sides are normalised and compared without case, so separators and "." parts in the
  // builder's source paths don't matter.
  const std::string wanted = WindowsPath(scratch_ / "src\\" + source);
  for (const DataFile& f : dataFiles_)
    if (EqualsNoCase(WindowsPath(f.source), wanted)) return folder_ + "data\\" + f.dataPath;
  return std::string();
}

RunOptions TestSetup::Options() const {
  RunOptions o;
  o.env = {{"TMP", Temp()}, {"TEMP", Temp()}};
  return o;
}

RunResult TestSetup::Run(const std::string& args, DWORD timeoutMs) const {
  RunOptions o = Options();
  o.timeoutMs = timeoutMs;
  // The program and trace paths are quoted, but args is appended as it stands, so callers quote
  // their own arguments.
  return RunProgram("\"" + Exe() + "\" \"/l=" + TraceFile() + "\" " + args, o);
}

HANDLE TestSetup::Start(const std::string& args) const {
  return StartProgram("\"" + Exe() + "\" \"/l=" + TraceFile() + "\" " + args, Options());
}

TextList TraceBeforeScript() {
  return {"<Vornik>",           "    <SupportDir>",    "    </SupportDir>",    "  <SetupSplash>",
          "    <StubSize>",     "    </StubSize>",     "    <StubData>",       "    </StubData>",
          "    <GlobalLists>",  "    </GlobalLists>",  "    <ExtractArchive>", "    </ExtractArchive>",
          "    <ResourcePath>", "    </ResourcePath>", "    <Dialogs>",        "    </Dialogs>",
          "  </SetupSplash>",   "  <RunScript>"};
}

TextList TraceAfterScript() {
  return {"  </RunScript>", "  <Free>", "  </Free>", "  <CachedSupportDir>", "  </CachedSupportDir>", "</Vornik>"};
}

}  // namespace vornik::test
