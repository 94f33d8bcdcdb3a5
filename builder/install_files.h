// "Install Files" in the script source: files and folders of the build machine that the
// setup carries in its data folder and installs into a target folder.
//
//   Install Files: SOURCE... to FOLDER [recursive] [read-only] [hidden] [system] [required]
//                  [self-register] [shared] [permanent] [only-if-absent]
//
// See docs/script-format.md. The compiler hands the statement's tokens to
// ReadInstallFilesTokens while it compiles, and the requests to ResolveInstallFiles once the
// statement list stands; the packer copies the data files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/source.h"
#include "formats/payload.h"

namespace vornik {

// A file the setup carries: where it is on the build machine and where its copy goes.
struct DataFile {
  std::string source;    // path on the build machine (UTF-8)
  std::string dataPath;  // relative to the data folder, backslashes, in the setup's code page
};

struct InstallFilesRequest {
  int32_t statement = 0;  // 0-based index in the script
  std::vector<SourceToken> sources;
  bool recursive = false;
  SourcePos pos;
  // The second text of each file pair: the subfolder below the target folder, or `second`
  // for every file ("Install ODBC Driver": its setup library's name), or `second` when given
  // and else the file name without its extension ("Install Assembly": the assembly's name).
  enum class Second { kSubfolder, kFixed, kNameOrStem } secondKind = Second::kSubfolder;
  std::string second;  // in the setup's code page
};

// Rewrites the readable form into the statement's numbered parameters (3 target folder,
// 4 to 7 and 9 to 12 the flags as "TRUE"/"FALSE"). False, with the error recorded, when the
// statement is not written in that form.
bool ReadInstallFilesTokens(const SourceStatement& statement, std::vector<SourceToken>& tokens,
                            InstallFilesRequest& request, std::vector<BuildError>& errors);

// Finds the files of every request on the build machine (sources relative to the folder of
// the script file that names them; `mainFolder` is the main script's folder, null: nothing is
// looked up and the statements carry no files) and writes the
// command headers (section 17), the file table (section 22) and the native progress total
// (section 21: the bytes of the files plus the weights of the other recording statements).
// Errors name the source's file:line:column. `requestBytes`, when given, receives the bytes of
// each request's files, in request order.
void ResolveInstallFiles(const std::vector<InstallFilesRequest>& requests, const std::string* mainFolder,
                         Payload& payload, std::vector<DataFile>& dataFiles, std::vector<BuildError>& errors,
                         std::vector<int64_t>* requestBytes = nullptr);

// Windows-style wildcard match of a file name: "*" any run, "?" one character, letter case
// of A to Z ignored; "*.*" matches every name.
bool MatchesWildcard(const std::string& name, const std::string& pattern);

}  // namespace vornik
