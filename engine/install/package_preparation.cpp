/*
 * Edits an installer package database before it is installed. It writes queued property pairs into
 * the Property table, renews component GUIDs for a new instance, changes the platform in the
 * summary template along with the component attributes, updates shortcut and ProgId texts, and
 * sets a word-count flag. PublishInstallerProperty queues name/value pairs in a process-wide
 * PreparationState, and InjectPackageProperties later writes and clears them. Each edit opens the
 * package, queries or updates it through dynamically looked-up MSI functions, and commits it.
 * ResetPackagePreparation drops all the queued state at once.
 */
#include "engine/install/package_preparation.h"

#include <objbase.h>

#include "engine/install/installer_properties.h"
#include "engine/install/msi_library.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"

namespace vornik {

namespace {

// summary information properties
constexpr UINT kTemplate = 7, kRevisionNumber = 9, kWordCount = 15;

// pending holds flat pairs: a name at each even index, its value after it. componentsRenewed makes
// component renewal happen once per state.
struct PreparationState {
  TextList pending;
  bool newInstance = false;
  bool componentsRenewed = false;
  std::string modifiedPackage;
};

// One instance shared by every function here. It lasts until ResetPackagePreparation replaces it.
PreparationState& State() {
  static PreparationState s;
  return s;
}

using SummaryInfo = UINT(WINAPI*)(MSIHANDLE, LPCSTR, UINT, MSIHANDLE*);
using SummaryGet = UINT(WINAPI*)(MSIHANDLE, UINT, UINT*, INT*, FILETIME*, LPSTR, DWORD*);
using SummarySet = UINT(WINAPI*)(MSIHANDLE, UINT, UINT, INT, FILETIME*, LPCSTR);
using SummaryPersist = UINT(WINAPI*)(MSIHANDLE);

MsiHandle Summary(MSIHANDLE database) {
  MsiHandle info;
  MsiFunction<SummaryInfo>("MsiGetSummaryInformationA")(database, nullptr, 20, info.put());
  return info;
}

// A summary property's text (template) or integer (word count).
std::string SummaryText(MSIHANDLE info, UINT property) {
  UINT type = 0;
  INT value = 0;
  FILETIME time{};
  char buf[1024] = {};
  DWORD size = sizeof buf;
  // On failure the result is empty. Text longer than the 1024-byte buffer is not read in full.
  if (MsiFunction<SummaryGet>("MsiSummaryInfoGetPropertyA")(info, property, &type, &value, &time, buf, &size) !=
      ERROR_SUCCESS)
    return std::string();
  return buf;
}

INT SummaryInteger(MSIHANDLE info, UINT property) {
  UINT type = 0;
  INT value = 0;
  FILETIME time{};
  char buf[16] = {};
  DWORD size = sizeof buf;
  // The return code is ignored: on failure the value stays 0.
  MsiFunction<SummaryGet>("MsiSummaryInfoGetPropertyA")(info, property, &type, &value, &time, buf, &size);
  return value;
}

// Runs `sql` and hands every fetched record to `each`, which may update it through the view.
template <typename Each>
void ForEachRecord(MSIHANDLE database, const std::string& sql, Each each) {
  auto openView = MsiFunction<UINT(WINAPI*)(MSIHANDLE, LPCSTR, MSIHANDLE*)>("MsiDatabaseOpenViewA");
  auto execute = MsiFunction<UINT(WINAPI*)(MSIHANDLE, MSIHANDLE)>("MsiViewExecute");
  auto fetch = MsiFunction<UINT(WINAPI*)(MSIHANDLE, MSIHANDLE*)>("MsiViewFetch");
  auto close = MsiFunction<UINT(WINAPI*)(MSIHANDLE)>("MsiViewClose");
  MsiHandle view;
  // A view that cannot be opened is skipped silently. A failed execute still reaches the close
  // below.
  if (openView(database, sql.c_str(), view.put()) != ERROR_SUCCESS) return;
  if (execute(view.get(), 0) == ERROR_SUCCESS) {
    for (;;) {
      MsiHandle record;
      // Fetching stops at the first result that is not success, which covers the end of the
      // records.
      if (fetch(view.get(), record.put()) != ERROR_SUCCESS) break;
      each(view.get(), record.get());
    }
  }
  close(view.get());
}

void UpdateThroughView(MSIHANDLE view, MSIHANDLE record) {
  MsiFunction<UINT(WINAPI*)(MSIHANDLE, MSIMODIFY, MSIHANDLE)>("MsiViewModify")(view, MSIMODIFY_UPDATE, record);
}

std::string Quoted(const std::string& value) { return ReplaceAll(value, "'", "$QUOTE$", false); }

}  // namespace

void PublishInstallerProperty(const std::string& name, const std::string& value) {
  // The value is also recorded at once through RecordInstallerProperty. The package itself changes
  // only when InjectPackageProperties runs.
  State().pending.push_back(name);
  State().pending.push_back(value);
  RecordInstallerProperty(name, value);
}

TextList& PendingInstallerProperties() { return State().pending; }

void SetNewInstanceFlag() { State().newInstance = true; }
bool NewInstanceFlag() { return State().newInstance; }
const std::string& ModifiedPackagePath() { return State().modifiedPackage; }

void ResetPackagePreparation() { State() = PreparationState(); }

std::string NewGuidText() {
  GUID g{};
  CoCreateGuid(&g);
  char buf[40];
  // Braced GUID text: 38 characters plus the terminator fit the 40-byte buffer.
  wsprintfA(buf, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned long>(g.Data1), g.Data2,
            g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

void InjectPackageProperties(const std::string& package) {
  PreparationState& s = State();
  // Renewal happens before the property check, so it runs even when no properties are queued.
  if (s.newInstance && !s.componentsRenewed) {
    s.componentsRenewed = true;
    RenewComponentIds(package);
  }
  // Fewer than two entries is not a complete pair. Any leftover is dropped.
  if (s.pending.size() < 2) {
    s.pending.clear();
    return;
  }
  MsiHandle db = OpenPackageDatabase(package);
  if (db) {
    // A trailing name without a value is ignored, since k + 1 must still be in range.
    for (size_t k = 0; k + 1 < s.pending.size(); k += 2) {
      const std::string& name = s.pending[k];
      // True only for the last pair: with 6 entries, k = 0 and k = 2 fail (3 < 6, 5 < 6) and k = 4
      // passes (7 >= 6). The revision and product code are therefore written once per injection.
      if (k + 3 >= s.pending.size() && s.newInstance) {
        MsiHandle info = Summary(db.get());
        MsiFunction<SummarySet>("MsiSummaryInfoSetPropertyA")(info.get(), kRevisionNumber, VT_LPSTR, 0, nullptr,
                                                              GetVariable("REVISIONCODE").c_str());
        MsiFunction<SummaryPersist>("MsiSummaryInfoPersist")(info.get());
        RunPackageQuery(db.get(), "UPDATE `Property` SET `Value`='" + GetVariable("PRODUCTCODE") +
                                      "' WHERE `Property`='ProductCode'");
        s.modifiedPackage = package;
      }
      // Each ' becomes the marker, so the value cannot end the SQL string literal.
      const std::string w = Quoted(DecodeNewlines(s.pending[k + 1]));
      // The INSERT adds a missing property and the UPDATE sets an existing one. Between them, each
      // name ends up holding the value.
      RunPackageQuery(db.get(),
                      "INSERT INTO `Property` ( `Property` , `Value` ) VALUES ( '" + name + "' , '" + w + "' )");
      RunPackageQuery(db.get(), "UPDATE `Property` SET `Value`='" + w + "' WHERE `Property`='" + name + "'");
    }
    CommitPackage(db.get());
  }
  s.pending.clear();
}

void RenewComponentIds(const std::string& package) {
  MsiHandle db = OpenPackageDatabase(package);
  if (!db) return;
  auto set = MsiFunction<UINT(WINAPI*)(MSIHANDLE, UINT, LPCSTR)>("MsiRecordSetStringA");
  // Every component gets a fresh GUID of its own, written back through the view it was fetched
  // from.
  ForEachRecord(db.get(), "SELECT `ComponentId` FROM `Component`", [&](MSIHANDLE view, MSIHANDLE record) {
    set(record, 1, NewGuidText().c_str());
    UpdateThroughView(view, record);
  });
  CommitPackage(db.get());
}

void RetargetPackagePlatform(const std::string& package, const std::string& bitnessMode) {
  bool changed = false;
  {
    MsiHandle db = OpenPackageDatabase(package);
    if (!db) return;
    MsiHandle info = Summary(db.get());
    std::string templ = SummaryText(info.get(), kTemplate);
    // "Intel;1033" splits into platform "Intel" and languages "1033". A template with no semicolon
    // is all platform, with empty languages, giving for example "x64;".
    const size_t semicolon = templ.find(';');
    const std::string platform = templ.substr(0, semicolon);
    const std::string languages = semicolon == std::string::npos ? std::string() : templ.substr(semicolon + 1);
    // "x64" maps to "x64" and "ia64" to "Intel64". Any other mode gives "Intel".
    const std::string wanted = bitnessMode == "x64" ? "x64" : bitnessMode == "ia64" ? "Intel64" : "Intel";
    if (platform != wanted) {
      templ = wanted + ";" + languages;
      changed = true;
    }
    // The template is written and persisted even when unchanged. Only a change leads on to the
    // attributes pass.
    MsiFunction<SummarySet>("MsiSummaryInfoSetPropertyA")(info.get(), kTemplate, VT_LPSTR, 0, nullptr, templ.c_str());
    MsiFunction<SummaryPersist>("MsiSummaryInfoPersist")(info.get());
    CommitPackage(db.get());
  }
  if (!changed) return;
  MsiHandle db = OpenPackageDatabase(package);
  if (!db) return;
  auto getInt = MsiFunction<int(WINAPI*)(MSIHANDLE, UINT)>("MsiRecordGetInteger");
  auto setInt = MsiFunction<UINT(WINAPI*)(MSIHANDLE, UINT, int)>("MsiRecordSetInteger");
  // Any mode other than "Win32" counts as wide.
  const bool wide = bitnessMode != "Win32";
  ForEachRecord(db.get(), "SELECT `Attributes` FROM `Component`", [&](MSIHANDLE view, MSIHANDLE record) {
    const int a = getInt(record, 1);
    // Bit 512 is always cleared. Bit 256 is set only when wide and 512 was clear: a = 0 gives 256,
    // while a = 512 gives 0.
    int updated = a & ~512;
    if (wide && !(a & 512))
      updated |= 256;
    else
      updated &= ~256;
    setInt(record, 1, updated);
    UpdateThroughView(view, record);
  });
  CommitPackage(db.get());
}

void UpdateShortcutTexts(const std::string& package) {
  const TextList& list = InstallerShortcutList();
  MsiHandle db = OpenPackageDatabase(package);
  if (!db) return;
  // The list holds triples of directory, name and description. An incomplete trailing triple is
  // ignored.
  for (size_t k = 0; k + 2 < list.size(); k += 3) {
    RunPackageQuery(db.get(),
                    "UPDATE `Shortcut` SET `Name`='" + list[k + 1] + "' WHERE `Directory_`='" + list[k] + "'");
    RunPackageQuery(db.get(),
                    "UPDATE `Shortcut` SET `Description`='" + list[k + 2] + "' WHERE `Directory_`='" + list[k] + "'");
  }
  CommitPackage(db.get());
}

void UpdateProgIdTexts(const std::string& package) {
  const TextList& list = InstallerFileTypeList();
  MsiHandle db = OpenPackageDatabase(package);
  if (!db) return;
  // Triples of old ProgId, new ProgId and description.
  for (size_t k = 0; k + 2 < list.size(); k += 3) {
    // The description must be set before the rename, because its WHERE matches the old ProgId,
    // which the rename changes.
    RunPackageQuery(db.get(),
                    "UPDATE `ProgId` SET `Description`='" + list[k + 2] + "' WHERE `ProgId`='" + list[k] + "'");
    RunPackageQuery(db.get(), "UPDATE `ProgId` SET `ProgId`='" + list[k + 1] + "' WHERE `ProgId`='" + list[k] + "'");
  }
  CommitPackage(db.get());
}

void MarkPackageWithoutElevation(const std::string& package) {
  MsiHandle db = OpenPackageDatabase(package);
  if (!db) return;
  MsiHandle info = Summary(db.get());
  const INT words = SummaryInteger(info.get(), kWordCount);
  // The other word-count bits are kept: the flag is ORed into the value already there.
  MsiFunction<SummarySet>("MsiSummaryInfoSetPropertyA")(info.get(), kWordCount, VT_I4, words | 8, nullptr, nullptr);
  MsiFunction<SummaryPersist>("MsiSummaryInfoPersist")(info.get());
  CommitPackage(db.get());
}

}  // namespace vornik
