/*
 * Keeps the engine's interface texts, addressed by line number from 1 to kEngineTextCount. A
 * mutable copy is built from the defaults on first use. Loading a message file overwrites it line
 * by line, skipping a reserved range, and ResetEngineTexts restores the defaults. The language
 * table converts between locale identifiers and language names in both directions, and
 * WizardCaption builds the window caption from the engine's caption fields.
 */
#include "engine/script/engine_texts.h"

#include <array>

#include "engine/script/engine_state.h"
#include "formats/message_file.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

// Entry i is engine text line i + 1, so the table's order is the line numbering; inserting or
// removing an entry shifts every later line.
const char* const kDefaults[] = {
    "Please install the common controls update from Microsoft before attempting to install this product.",
    "Setup resource not found",
    "Setup resource decompression failure",
    "Setup database not found",
    "Runtime error in install: ",
    "bytes",
    "KB",
    "MB",
    "Attempting to get value of undefined variable ",
    "Attempting to set value of undefined variable ",
    "Copying: ",
    "Unable to copy installation data to local folders",
    "Downloading Web Media: ",
    "Unable to download installation data from the web",
    "Extracting Web Media: ",
    "Unable to extract installation data downloaded from the web",
    "Please locate your original setup sources to continue operation",
    "Original setup sources required to complete operation, sources not found",
    "General setup failure",
    "Runtime error in setup script:",
    "% complete",
    "bytes received",
    "Vornik Wizard",
    "Vornik is preparing the Vornik Wizard which will install this application. Please wait.",
    "Retry Download?",
    "Downloading of installation data from the web has failed. Would you like to try again?",
    " Proxy Information (optional) ",
    "Proxy &Server:",
    "Proxy &Port:",
    "If you choose No, setup will exit. However, you will be able to resume your download from where it left off when you re-run setup.",
    "&Yes",
    "&No",
    "Retry Extraction?",
    "Extraction of installation data downloaded from the web has failed. What would you like to do?",
    "&Download a fresh copy of the installation data.",
    "Try to &extract the existing download data again.",
    "If you choose Cancel, setup will exit. Your existing download data will be preserved.",
    "&OK",
    "&Cancel",
    "Are you sure you want to cancel?",
    "Proxy &User:",
    "Proxy Pass&word:",
    "Fatal Error",
    "Error",
    "Warning",
    "Message",
    "Files in Use",
    "Out of Disk Space",
    "Downloading of installation data from the web has failed. Please make sure you are connected to the Internet.",
    "Would you like to:",
    "Try to &resume the broken download?",
    "Download a &new copy of the data instead?",
    "If you choose Cancel, setup will exit. However, you will be able to resume your download from where it left off when you re-run setup.",
    "",
    // 55 to 87: download status texts
    "Locating resource",
    "Connecting to",
    "Redirecting to",
    "Beginning data transfer",
    "Transferring data",
    "Finishing data transfer",
    "Beginning component download",
    "Installing components",
    "Finishing component download",
    "Resuming broken download",
    "Requesting data",
    "CLASSID available",
    "Download data recognized",
    "Saving download information",
    "Beginning synchronous operation",
    "Finishing synchronous operation",
    "Beginning data upload",
    "Uploading data",
    "Finishing data upload",
    "Protocol CLASSID",
    "Encoding",
    "Download data recognized and verified",
    "Class install location",
    "Decoding",
    "Loading data handler",
    "Content disposition attach",
    "Download data filtered",
    "CLSID can instantiate",
    "COM services unavailable",
    "Direct bind",
    "Unrecognized download data",
    "Detecting proxy information",
    "Accept ranges",
    "A previously executed setup still has pending operations on the system. Please restart your computer before attempting to install this product.",
    "Select Setup Language",
    "Please select the language to use during the installation:",
    // 91 to 111: read and ignored
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "Unable to play Flash movie",
    "Will be &installed on local hard drive",
    "&Entire feature will be installed on local hard drive",
    "Entire feature will be &unavailable",
    "Setup cancelled",
    "Would you like to try again?",
    "Unable to create shortcut",
    "Old file date: ",
    "Old file version: ",
    "New file date: ",
    "New file version: ",
    "Overwrite",
    "Would you like to overwrite this file?",
    "<unknown date>",
    "<no version information>",
};

// Ties the table's length to kEngineTextCount, so an entry added or removed without changing the
// count fails to compile.
static_assert(sizeof(kDefaults) / sizeof(kDefaults[0]) == kEngineTextCount, "126 engine texts");

constexpr int kFirstIgnored = 91, kLastIgnored = 111;

std::array<std::string, kEngineTextCount>& Texts() {
  // Filled once from the defaults on the first call; later calls return the same array, which
  // loads and resets modify in place.
  static std::array<std::string, kEngineTextCount> texts = [] {
    std::array<std::string, kEngineTextCount> t;
    for (size_t i = 0; i < kEngineTextCount; ++i) t[i] = kDefaults[i];
    return t;
  }();
  return texts;
}

// name is what LcidToLanguageName returns; matched is the upper-case form compared against
// ToUpperAZ of a given name.
struct LanguageRow {
  int32_t lcid;
  const char* name;     // as returned
  const char* matched;  // as matched
};

// Both lookups scan in order and stop at the first match; 1033 is the English row, which
// LanguageNameToLcid also returns as its fallback.
const LanguageRow kLanguages[] = {
    {1025, "Arabic", "ARABIC"},
    {1027, "Catalan", "CATALAN"},
    {1028, "Chinese (Taiwan)", "CHINESE (TAIWAN)"},
    {2052, "Chinese (PRC)", "CHINESE (PRC)"},
    {1029, "Czech", "CZECH"},
    {1030, "Danish", "DANISH"},
    {1031, "German", "GERMAN"},
    {1032, "Greek", "GREEK"},
    {1033, "English", "ENGLISH"},
    {3082, "Spanish", "SPANISH"},
    {1061, "Estonian", "ESTONIAN"},
    {1035, "Finnish", "FINNISH"},
    {1036, "French", "FRENCH"},
    {1037, "Hebrew", "HEBREW"},
    {1038, "Hungarian", "HUNGARIAN"},
    {1040, "Italian", "ITALIAN"},
    {1041, "Japanese", "JAPANESE"},
    {1042, "Korean", "KOREAN"},
    {1063, "Lithuanian", "LITHUANIAN"},
    {1062, "Latvian", "LATVIAN"},
    {1043, "Dutch", "DUTCH"},
    {1044, "Norwegian", "NORWEGIAN"},
    {1045, "Polish", "POLISH"},
    {1046, "Portugese (Brazil)", "PORTUGESE (BRAZIL)"},
    {2070, "Portugese (Portugal)", "PORTUGESE (PORTUGAL)"},
    {1048, "Romanian", "ROMANIAN"},
    {1049, "Russian", "RUSSIAN"},
    {1050, "Croatian", "CROATIAN"},
    {1051, "Slovak", "SLOVAK"},
    {1053, "Swedish", "SWEDISH"},
    {1054, "Thai", "THAI"},
    {1055, "Turkish", "TURKISH"},
    {1060, "Slovenian", "SLOVENIAN"},
    {1066, "Vietnamese", "VIETNAMESE"},
    {1069, "Basque", "BASQUE"},
};

}  // namespace

const std::string& EngineText(int line) {
  static const std::string empty;
  // Line numbers are 1-based, and anything outside the range yields a reference to a static empty
  // string rather than failing. The returned reference stays valid, but its text changes on the
  // next load or reset.
  if (line < 1 || line > int(kEngineTextCount)) return empty;
  return Texts()[size_t(line - 1)];
}

void ResetEngineTexts() {
  // Unlike a load, this also restores the ignored lines.
  for (size_t i = 0; i < kEngineTextCount; ++i) Texts()[i] = kDefaults[i];
}

void LoadEngineTextsFrom(std::string_view fileText, std::string_view userLanguage) {
  TextList block = SelectMessageBlock(fileText, userLanguage);
  for (size_t i = 0; i < kEngineTextCount; ++i) {
    int line = int(i) + 1;
    // Lines in the ignored range keep whatever they already hold; every other line is replaced by
    // the block's entry at the same index.
    if (line >= kFirstIgnored && line <= kLastIgnored) continue;
    Texts()[i] = block[i];
  }
}

void LoadEngineTexts(const std::string& path) {
  std::string bytes;
  // An unreadable file leaves every text as it was.
  if (!ReadFileBytes(path, bytes)) return;
  LoadEngineTextsFrom(bytes, UserLanguageName());
}

std::string UserLanguageName() { return LcidToLanguageName(SystemLanguageId(true, false)); }

std::string LanguageNameToLcid(std::string_view name) {
  // Matching is on the upper-cased name, so "german" finds 1031; an unknown name gives "1033", the
  // same as English.
  std::string upper = ToUpperAZ(name);
  for (const auto& row : kLanguages)
    if (upper == row.matched) return std::to_string(row.lcid);
  return "1033";
}

std::string LcidToLanguageName(int32_t lcid) {
  for (const auto& row : kLanguages)
    if (row.lcid == lcid) return row.name;
  // a regional variant maps to its base language through the system's English name
  std::string english = LocaleEnglishLanguageName(lcid);
  if (!english.empty()) {
    std::string id = LanguageNameToLcid(english);
    if (id != "1033") {
      // std::stoi cannot fail here, because id is always one of the table's identifiers.
      int32_t base = std::stoi(id);
      for (const auto& row : kLanguages)
        if (row.lcid == base) return row.name;
    }
  }
  return "English";
}

std::string WizardCaption() {
  const EngineState& e = Engine();
  // With branding set, the caption is the title alone, even when it is empty.
  if (e.CaptionBranding) return e.CaptionTitle;
  static const char kWizard[] = " Wizard";  // the localisable resource text
  // Otherwise a non-empty title gets " - " and the fixed product name plus " Wizard" appended; an
  // empty title gives only the product name and " Wizard".
  if (!e.CaptionTitle.empty()) return e.CaptionTitle + " - " + "Vornik" + kWizard;
  return std::string("Vornik") + kWizard;
}

}  // namespace vornik
