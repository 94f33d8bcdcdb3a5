// Engine-wide values of the entry point. They live for the whole process; the interpreter
// reads them and turns several into predefined variables.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "formats/text.h"

namespace vornik {

struct EngineState {
  std::string EnginePath;        // the engine executable (command-line argument 0)
  std::string EngineFolder;      // its folder, with a trailing backslash
  std::string EngineBaseName;    // its file name without the extension
  std::string TempFolder;        // the user's temporary folder, trailing backslash
  std::string SupportFolder;     // per-run folder zel<N>, trailing backslash
  std::string ArchiveFile;       // EngineFolder + EngineBaseName + ".res"
  std::string CommandLineTail;   // the raw command line without the program path
  std::atomic<bool> Silent{false};
  bool UpdateSwitch = false;     // "update" or "updatesetup": no start-up windows
  bool HelpSwitch = false;       // "?" or "help": the switches are shown, the script does not run
  std::string GroupPolicyPath;   // "/g="
  std::string SelfExtractorPath; // "/m="
  std::string TraceLogPath;      // "/l=" or "-l=", later the variable LOGGED
  std::string MediaOverridePath; // "/p=" or "-p="
  std::string MediaFolder;       // EngineFolder + "data\"
  TextList CommandLineOverrides; // NAME, VALUE, NAME, VALUE ... (NAME upper-cased)
  int32_t ExitCode = 0;
  bool TraceFirstWrite = true;
  std::string CaptionTitle;      // TITLE as the interpreter last copied it
  bool CaptionBranding = false;  // VESKLOGO equals "TRUE", as last copied
  std::string SingleInstanceMarker;  // the marker file while a single-instance run holds it
  // the product's identity: from the payload, or from "instance.dat" beside the engine
  std::string ProductCode, RevisionCode, ProductTitle;
  std::string MsiPath;  // the package path given to the interpreter
  int32_t WebTimeoutSeconds = 10;  // web downloads; "Set Variable" of VESK_TIMEOUT sets it
  // set while progress arrives through the thread-progress variables; the dialogs' timers
  // refresh their progress display while it is set
  std::atomic<bool> ProgressRefreshActive{false};

  void Reset();
};

EngineState& Engine();

}  // namespace vornik
