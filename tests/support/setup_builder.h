// Setups for whole-system tests: a script compiled with the builder (or a payload made by
// hand), packed with the engine and the archive library of the build tree into a scratch
// folder, run under Wine with the temporary folder inside that scratch folder.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "builder/install_files.h"
#include "builder/web_media.h"
#include "formats/payload.h"
#include "tests/support/win_test.h"

namespace vornik::test {

class TestSetup {
 public:
  // `script`: the source of main.zel; further files of the script folder as name, text (their
  // folders are made). The files that "Install Files" names go into the setup's data folder;
  // `support` files (name, text) go into its support archive; `packages` (".msi" or ".msp",
  // content) are carried as its Windows Installer package and patch.
  static std::unique_ptr<TestSetup> FromScript(const std::string& name, const std::string& script,
                                               const std::vector<std::pair<std::string, std::string>>& files = {},
                                               const std::vector<std::pair<std::string, std::string>>& support = {},
                                               const std::vector<std::pair<std::string, std::string>>& packages = {});
  // The same as a web-media setup (zelbuild --web-media): the block archives go into the
  // setup's "web" folder, encrypted when `password` is not empty.
  static std::unique_ptr<TestSetup> FromWebScript(const std::string& name, const std::string& script,
                                                  const std::vector<std::pair<std::string, std::string>>& files,
                                                  const std::string& password = "");
  static std::unique_ptr<TestSetup> FromPayload(const std::string& name, const Payload& payload,
                                                const std::string& engineTexts = "");

  const std::string& Folder() const { return folder_; }  // the setup folder (trailing backslash)
  std::string Exe() const { return folder_ + base_ + ".exe"; }
  // Gives the setup program (and its support archive, which follows the program's name)
  // another name, for Wine's per-program settings that must reach this setup only.
  bool Rename(const std::string& base);
  std::string WebArchive(const std::string& block) const { return folder_ + "web\\" + block + ".7zip"; }
  std::string Scratch() const { return scratch_.path(); }
  std::string Temp() const { return scratch_ / "tmp\\"; }  // TMP and TEMP of the runs
  std::string TraceFile() const { return scratch_ / "trace.log"; }

  // Runs setup.exe with the arguments (and "/l=<trace file>" added); the environment of
  // the run has TMP and TEMP pointing into the scratch folder.
  RunResult Run(const std::string& args, DWORD timeoutMs = 60000) const;
  HANDLE Start(const std::string& args) const;
  TextList Trace() const { return ReadUtf16Lines(TraceFile()); }

  // The copy in the data folder of a file that "Install Files" carries, the file named by its
  // path below the script's folder ("app\\bin\\a.dll"); empty when the setup does not carry it.
  std::string DataCopy(const std::string& source) const;

 private:
  explicit TestSetup(const std::string& name);
  void Pack(const Payload& payload, const std::string& engineTexts = "", const std::vector<DataFile>& dataFiles = {},
            const std::vector<WebMediaBlock>& webBlocks = {}, const std::string& webPassword = "");
  static std::unique_ptr<TestSetup> Compile(const std::string& name, const std::string& script,
                                            const std::vector<std::pair<std::string, std::string>>& files, bool web,
                                            const std::string& password,
                                            const std::vector<std::pair<std::string, std::string>>& support,
                                            const std::vector<std::pair<std::string, std::string>>& packages = {});
  RunOptions Options() const;

  ScratchFolder scratch_;
  std::string folder_;
  std::vector<DataFile> dataFiles_;
  std::string supportFolder_;                       // the files of the support archive; empty: none
  std::string translationsFolder_;                  // the script's folder, where its PO files lie; empty: none
  std::string packageFile_, patchFile_;             // carried as setup.msi and setup.msp; empty: none
  std::string base_ = "setup";                      // the program's name without ".exe"
  std::map<std::string, std::string> pluginFiles_;  // plug-in libraries of the support archive
};

// The trace lines of a run from start to the script, and from the script to the end.
TextList TraceBeforeScript();
TextList TraceAfterScript();

}  // namespace vornik::test
