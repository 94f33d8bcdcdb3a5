// The setup payload: the compiled setup appended to the engine executable, copied to
// "zel.tmp" at start-up. ANSI text, CR LF lines, 23 sections in a fixed order. A list
// section ends with a line that is exactly "$"; a parameter line that is exactly "$" is
// stored as "$DOLLAR$" (older builders wrote "$WILD_DOLLAR$").
//
// Section 23 is the checksum record: what each file of the setup held when zelbuild wrote it.
// A setup's payload ends with its seal, the line "$CRC32:" and eight lower-case hexadecimal
// digits, the CRC-32 of every byte before that line; bytes after the seal (a signature that
// signing appended to the program) are not the payload's. Readers of 22 sections stop before
// the record and never see it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/text.h"

namespace vornik {

// The engine's own component, which every run defines and selects and no page lists; the
// component table (section 12) gives it the size of the files that belong to no component.
inline constexpr char kSetupComponent[] = "VESK-PREDEF-COMPONENT";

// A text list with hashed look-up of the first line equal to a text (letter case ignored).
class HashedList {
 public:
  HashedList() = default;
  explicit HashedList(TextList lines) : lines_(std::move(lines)) {}

  const TextList& Lines() const { return lines_; }
  TextList& MutableLines() {
    index_.clear();
    indexed_ = false;
    return lines_;
  }
  size_t size() const { return lines_.size(); }
  const std::string& operator[](size_t i) const { return lines_[i]; }
  // Index of the first line equal to text (A to Z folded), or -1.
  long IndexOf(std::string_view text) const;

 private:
  void BuildIndex() const;
  TextList lines_;
  mutable std::unordered_map<std::string, size_t, NoCaseHash, NoCaseEqual> index_;
  mutable bool indexed_ = false;
};

struct Payload {
  HashedList names;            // 1  statement names
  HashedList keys;             // 2  statement keys
  HashedList pool;             // 3  parameter pool
  HashedList flags;            // 4  statement flags ("C" = commented out)
  std::string productCode;     // 5
  std::string productTitle;    // 6
  TextList pluginStatements;   // 7
  std::string company;         // 8  six lines: company, contact, help link,
  std::string contact;         //    update information link, comments, version
  std::string helpLink;
  std::string updateInfoLink;
  std::string comments;
  std::string version;
  TextList webMedia;           // 9  pairs: block name, descriptor
  HashedList mediaLocations;   // 10 one per statement
  int32_t mediaMode = 0;       // 11
  TextList components;         // 12 pairs: name, size in bytes
  std::string revisionCode;    // 13
  HashedList webMediaFileMap;  // 14 triples: archive base name, path inside, target sub-folder
  bool languageChoice = false; // 15 exactly "TRUE"
  std::string defaultLanguage; // 16
  HashedList commandHeaders;   // 17 pairs: header, statement index
  HashedList buildSettings;    // 18 pairs: NAME, VALUE
  int32_t archiveCodePage = 0; // 19 lower 16 bits used
  HashedList sourceLocations;  // 20 one per statement: file "*" 0-based line
  int64_t nativeProgressTotal = 0;  // 21
  HashedList payloadFiles;     // 22 pairs: source file, kind-specific text ("NEWHEADER" ends a header)
  HashedList checksums;        // 23 pairs: file (names below), checksum ("crc32:..." or "sha256:...")
};

class PayloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a payload text. Reading stops at the end of the text: sections after it stay empty.
// Throws PayloadError when an integer section holds something else.
Payload ParsePayload(std::string_view text);

// The "Display Dialog" statements that are not commented out, in script order: the statement
// index and the dialog's name (its parameter 1, as written).
struct DialogStatement {
  size_t index;
  std::string dialog;
};
std::vector<DialogStatement> DisplayDialogStatements(const Payload& payload);
// Writes all 23 sections (no seal). Throws PayloadError for content the format cannot carry: a line
// break inside an entry, a "$" entry in a list other than the pool, or a pool line that
// would read back as "$".
std::string SerializePayload(const Payload& payload);

// The engine's reader: reads the file, deletes it, returns the lists. Throws PayloadError
// when the file cannot be read.
Payload ReadGlobalLists(const std::string& path);

// ---- The checksum record and the seal ----

// The names the record gives the setup's files. The files named after the engine (NAME.res,
// NAME.msi, NAME.msp: renaming the program renames them) go by their extension; the others by
// their path below the setup folder, with backslashes, in the setup's code page.
inline constexpr std::string_view kRecordSupportArchive = ".res";
inline constexpr std::string_view kRecordPackage = ".msi";
inline constexpr std::string_view kRecordPatch = ".msp";
inline constexpr std::string_view kRecordArchiveLibrary = "zel.lib";
inline constexpr std::string_view kRecordDataFolder = "data\\";  // + path below the data folder
inline constexpr std::string_view kRecordWebFolder = "web\\";    // + block name + ".7zip"

using Sha256Digest = std::array<uint8_t, 32>;
std::string Crc32Checksum(uint32_t crc);                 // "crc32:" and 8 lower-case hex digits
std::string Sha256Checksum(const Sha256Digest& digest);  // "sha256:" and 64 lower-case hex digits
std::optional<uint32_t> ParseCrc32Checksum(std::string_view text);
std::optional<Sha256Digest> ParseSha256Checksum(std::string_view text);
// The checksum the record holds for a name (letter case of A to Z ignored), or empty.
std::string RecordedChecksum(const Payload& payload, std::string_view name);

// The text followed by its seal line.
std::string SealPayload(std::string text);
enum class PayloadSeal {
  kSound,    // the 23 sections, then a seal that matches them
  kMissing,  // the text ends before its record is complete, or no seal follows it
  kBroken,   // a seal follows, but the bytes before it are not the ones it was made for
};
PayloadSeal CheckPayloadSeal(std::string_view text);

}  // namespace vornik
