// The texts of a Windows Installer run, built without the installer: the progress that its
// messages accumulate, the action text, the packed product code of its registry keys, the
// command line of each run kind, the hand-over file that the package's own actions read and
// the header the trace log gets before the installer logs into it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "formats/text.h"

namespace vornik {

// The four counters and the direction that the installer's progress messages move.
struct InstallerProgress {
  int64_t minimum = 0, total = 0, position = 0, step = 0;
  int direction = 1;
  // A progress message: up to four fields "N: number", one character apart.
  void Accumulate(const std::string& text);
  // An action-data message moves the position by the step.
  void ActionData() { position += step; }
};

// An action-start message ("Action 12:00:00: Name. Description") as the action text: the
// part after the first "." and the character after it; the whole text when it has no ".".
std::string ActionStartText(const std::string& text);

// A product code "{12345678-ABCD-...}" in the installer's packed form; empty when it is not
// a product code.
std::string PackedProductCode(const std::string& code);

// Property names the installer owns (a variable of that name is not handed over).
bool IsReservedPropertyName(const std::string& name);

// A variable whose value stays out of the trace: its name holds PASSWORD (any case), or the
// script listed it in SECRETVARIABLES (names separated by ";" or ",").
bool IsSecretVariable(const std::string& name, const std::string& secretList);
// The variables text (comma text of names and values) with the secret values as "*****".
std::string MaskSecretVariables(const std::string& variablesText, const std::string& secretList);

// What decides an installer command line.
struct InstallerCommandInput {
  bool patch = false, install = false, advertise = false;
  bool productInstalled = false;  // the product state is 5
  bool advertisedBefore = false;  // the engine cache holds "__ad"
  bool allUsers = false, disableRollback = false, disableRestartManager = false;
  bool quoteSourceList = false;  // Q1 or Q2
  bool quotePaths = false;       // Q2
  std::string targetFolder, dataFolder, packageFolder, sourceFolder, mediaPath;
};
// The SOURCELIST text: data folder ";" package folder, in double quotes when asked.
std::string SourceListText(const InstallerCommandInput& in);
std::string InstallerCommandLine(const InstallerCommandInput& in);

// The media path: the data folder's parent folder (trailing backslash) without its drive.
std::string MediaPathOf(const std::string& dataFolder);

// The hand-over file: triples of name, value and "$ex", lines ended by CR LF.
struct HandOverInput {
  bool patch = false, install = false;
  std::string sourceFolder, dataFolder, mediaPath;
  std::string propertyText, variablesText;  // comma texts
};
struct HandOverResult {
  std::string text;
  bool quiet = false;  // SILENT is "TRUE"
  std::string title;   // TITLE
};
// `exists` answers whether a path names an existing file or folder.
HandOverResult HandOverFileText(const HandOverInput& in, const std::function<bool(const std::string&)>& exists);

// The trace's header lines before the installer logs.
struct LogHeaderInput {
  std::string caption, timeText, variablesText, propertyText, package, productCode, dataFolder, mediaPath,
      shortPackageFolder;
};
TextList InstallerLogHeader(const LogHeaderInput& in);

// A system message for an installer result made fit for LASTERROR: trailing blanks, line
// breaks and periods removed.
std::string TrimMessageEnd(std::string text);
// The final error text: the first "." removed when it is the text's last character.
std::string DropSingleFinalPeriod(std::string text);

// The 1618 rule's counter text: ".", "..", "..." and back to ".".
std::string NextBusyDots(const std::string& dots);

}  // namespace vornik
