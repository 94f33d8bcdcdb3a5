// "Install ODBC Driver" (the driver's files copied from the payload, the driver written into
// the ODBC driver list directly; undone by "Delete ODBC Driver") and "Create ODBC DSN" (a data
// source made by the driver's own configuration function through the ODBC installer;
// undone by "Remove ODBC DSN").
#include <windows.h>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/common/registry.h"
#include "engine/common/system_library.h"
#include "engine/install/change_kinds.h"
#include "engine/install/native_thread.h"
#include "engine/install/payload_files.h"
#include "engine/install/restart_ops.h"
#include "engine/install/run_backups.h"
#include "engine/install/undo_log.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"
#include "formats/comma_text.h"
#include "formats/text_lines.h"

namespace vornik::kinds {

namespace {

// Prefix of each driver's key: the driver name is appended directly, so "X" gives the key
// "SOFTWARE\ODBC\ODBCINST.INI\X".
const char kDrivers[] = "SOFTWARE\\ODBC\\ODBCINST.INI\\";
// Holds one value per installed driver, named after the driver, with the text "Installed";
// UndoDeleteOdbcDriver removes that value when the last use goes.
const char kDriverList[] = "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers";

// The configuration requests of the ODBC installer.
constexpr WORD kAddDsn = 1, kRemoveDsn = 3, kAddSystemDsn = 4, kRemoveSystemDsn = 6;

// A parameter expanded as path text, as the file install kinds do for their target folder.
std::string Path(const CompiledScript& s, int32_t i, int n) { return ExpandPathText(RawParameter(s, i, n)); }

// "[" and "]" turned into "$", then expanded.
std::string Attributes(const CompiledScript& s, int32_t i, int n) {
  // Each bracket becomes '$' before expansion, so "[X]" reaches ExpandVariables as "$X$".
  std::string t = RawParameter(s, i, n);
  for (char& c : t)
    if (c == '[' || c == ']') c = '$';
  return ExpandVariables(t);
}

// The ODBC installer's configuration call for a data source (the driver's own ConfigDSN does
// the work; no window is shown without an owner). False when the installer is missing.
bool ConfigDataSource(WORD request, const std::string& driver, const std::string& attributes) {
  using Config = BOOL(WINAPI*)(HWND, WORD, LPCSTR, LPCSTR);
  // Loaded once, on the first call, and kept for every later data source request in the process.
  static HMODULE library = LoadSystemLibrary("odbccp32.dll");
  Config config = LibraryFunction<Config>(library, "SQLConfigDataSource");
  // Without the installer's function nothing is configured; both callers then carry on without an
  // undo entry or a trace line.
  if (!config) return false;
  // a missing driver library must not bring up the system's error box
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const BOOL ok = config(nullptr, request, driver.c_str(), attributes.c_str());
  SetErrorMode(mode);
  return ok != FALSE;
}

bool KeyPresent(const std::string& key) {
  UniqueKey k;
  return RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | RegistryView(), k.put()) == ERROR_SUCCESS;
}

// Copies the payload files of the header into the folder, then writes the driver's key once, after
// the first file. Fields: header, driver name, folder, attribute lines with encoded newlines.
bool ApplyInstallDriver(TNativeThread& t, const TextList& f) {
  t.SetByteProgress(true);
  const std::string header = FieldAt(f, 0), name = FieldAt(f, 1);
  const std::string folder = IncludeTrailingBackslash(FieldAt(f, 2));
  const std::string attributes = DecodeNewlines(FieldAt(f, 3));
  const std::string data = IncludeTrailingBackslash(GetVariable("DATADIR"));
  bool first = true;
  for (const PayloadFile& pair : PayloadFilesOf(header)) {
    const std::string source = data + std::string(pair.source), target = folder + ExtractFileName(source);
    if (!t.ReportApplyProgress(target, 0)) return false;
    // Only an existing target goes through the overwrite policy and is backed up; a new one is
    // copied without a question.
    const bool existed = FileExists(target);
    bool copied = true;
    if (existed) {
      bool abort = false, proceed = true;
      t.ProcessOverwrite(source, target, abort, proceed);
      if (abort) return false;
      // A declined overwrite skips the copy, but the driver can still be written below because the
      // old first file is there.
      copied = proceed;
    }
    if (copied) {
      if (!t.EnsureFolder(folder)) return false;
      if (existed) BackUpFile(target);
      const PlannedCopy copy = t.PrepareTarget(target);
      // The entry and the temporary name are journaled before the copy, and the entry is dropped
      // again when the copy ends ignored.
      AppendUndoEntries("Create File", {target}, {copy.written});
      RetryResult r = t.CopyIntoPlace(source, copy, true, source + "\r->\r" + target, DataFileCheck(pair.source));
      // Temporary files are settled after every copy, whether it succeeded or not, before an abort
      // returns.
      SettleTemporaryFiles();
      if (r == RetryResult::Aborted) return false;
      copied = r == RetryResult::Done;
      if (copied)
        TraceItem(target);
      else
        DropLastUndoEntry();
    }
    // the driver is written once, after its first file, and only when that file is there
    if (!first) continue;
    first = false;
    // When the first file is neither copied nor present, no key is written, and later files never
    // retry since first is already false.
    if (!copied && !FileExists(target)) continue;
    const std::string key = kDrivers + name;
    if (!t.ReportApplyProgress(name, 0)) return false;
    int64_t count = 0;
    // A missing UsageCount reads as 1, so a new key gets 1, an existing key without the value gets
    // 2, and a count of 3 becomes 4.
    if (KeyPresent(key)) count = ReadRegistryDword(HKEY_LOCAL_MACHINE, key, "UsageCount", RegistryView()).value_or(1);
    ++count;
    // the key itself, without a default value
    if (!t.WriteRegistryString(HKEY_LOCAL_MACHINE, key, "", "", true)) return false;
    DeleteRegistryValue(HKEY_LOCAL_MACHINE, key, "", RegistryView());
    if (!t.WriteRegistryInteger(HKEY_LOCAL_MACHINE, key, "UsageCount", count, true)) return false;
    for (const std::string& line : SplitLines(attributes)) {
      // Split at the first '=', so "Options=a=b" writes the value "Options" as "a=b"; lines
      // without '=' are skipped.
      const size_t eq = line.find('=');
      if (line.empty() || eq == std::string::npos) continue;
      if (!t.WriteRegistryString(HKEY_LOCAL_MACHINE, key, line.substr(0, eq), line.substr(eq + 1), true)) return false;
    }
    // Driver points at the first payload file's target.
    if (!t.WriteRegistryString(HKEY_LOCAL_MACHINE, key, "Driver", target, true)) return false;
    const std::string setupName(pair.second);
    // The first file's second name, when given, is the setup library in the same folder; when it
    // is empty, no Setup value is written and the undo entry's third field stays empty.
    const std::string setup = setupName.empty() ? std::string() : folder + setupName;
    if (!setup.empty() && !t.WriteRegistryString(HKEY_LOCAL_MACHINE, key, "Setup", setup, true)) return false;
    if (!t.WriteRegistryString(HKEY_LOCAL_MACHINE, kDriverList, name, "Installed", true)) return false;
    TraceItem(name);
    // UndoDeleteOdbcDriver reads these three fields back as the name, the driver file and the
    // setup file.
    AppendUndoEntry("Install ODBC Driver", ToCommaText({name, target, setup}, CommaRules::Records));
  }
  return true;
}

// Fields: data source name, driver name, system flag text, attribute lines with encoded newlines.
bool ApplyCreateDsn(TNativeThread& t, const TextList& f) {
  const std::string name = FieldAt(f, 0), driver = FieldAt(f, 1);
  const bool system = ToBool(FieldAt(f, 2));
  // The weight matches the fixed 5120 the kind declares.
  if (!t.ReportApplyProgress(name, 5120)) return false;
  // "DSN=" + name, then each attribute line, each ended by a NUL, and a closing NUL
  std::string block = "DSN=" + name + '\0';
  // Empty lines are skipped so that no double NUL ends the block early; name "S" with line "A=1"
  // gives "DSN=S\0A=1\0\0".
  for (const std::string& line : SplitLines(DecodeNewlines(FieldAt(f, 3))))
    if (!line.empty()) block += line + '\0';
  block += '\0';
  // A failed or unavailable configuration still counts as applied: no undo entry and no trace
  // line.
  if (!ConfigDataSource(system ? kAddSystemDsn : kAddDsn, driver, block)) return true;  // not retried
  // The system flag is kept as its raw text so that the undo reads it with the same ToBool.
  AppendUndoEntry("Create ODBC DSN", ToCommaText({name, driver, FieldAt(f, 2)}, CommaRules::Records));
  TraceItem(name);
  return true;
}

}  // namespace

// Fields: parameters 1 and 2 expanded, 3 raw as the system flag, 4 as attribute text.
const ChangeKind kCreateOdbcDsn{"Create ODBC DSN", false,
                                [](const CompiledScript& s, int32_t i, TextList& f) {
                                  f.push_back(ExpandedParameter(s, i, 1));
                                  f.push_back(ExpandedParameter(s, i, 2));
                                  f.push_back(RawParameter(s, i, 3));
                                  f.push_back(Attributes(s, i, 4));
                                },
                                [](const TextList&) -> uint64_t { return 5120; }, ApplyCreateDsn};

// Fields: parameter 1 expanded as the driver name, 4 as a path, 6 as attribute text.
const ChangeKind kInstallOdbcDriver{"Install ODBC Driver", true,
                                    [](const CompiledScript& s, int32_t i, TextList& f) {
                                      f.push_back(ExpandedParameter(s, i, 1));
                                      f.push_back(Path(s, i, 4));
                                      f.push_back(Attributes(s, i, 6));
                                    },
                                    [](const TextList&) -> uint64_t { return 0; }, ApplyInstallDriver};

bool UndoRemoveOdbcDsn(TNativeThread& t, const TextList& items, uint64_t weight) {
  const std::string name = FieldAt(items, 0);
  if (!t.ReportApplyProgress(name, weight) && !t.Rollback()) return false;
  // Removal needs only the name: "DSN=" + name followed by two NULs ends the block.
  const std::string block = "DSN=" + name + std::string(2, '\0');
  // A failed removal is not reported; it only leaves out the trace line.
  if (ConfigDataSource(ToBool(FieldAt(items, 2)) ? kRemoveSystemDsn : kRemoveDsn, FieldAt(items, 1), block))
    TraceItem(name, 10);
  return true;
}

bool UndoDeleteOdbcDriver(TNativeThread& t, const TextList& items, uint64_t weight) {
  const std::string name = FieldAt(items, 0), driver = FieldAt(items, 1), setup = FieldAt(items, 2);
  const std::string key = kDrivers + name;
  if (!t.ReportApplyProgress(key, weight) && !t.Rollback()) return false;
  // a driver key that is already gone counts as the last use: its files and list entry go
  int64_t count =
      KeyPresent(key) ? ReadRegistryDword(HKEY_LOCAL_MACHINE, key, "UsageCount", RegistryView()).value_or(1) : 0;
  // A count of 3 becomes 2 and is written back; a count of 1, or a missing key, reaches 0 and
  // removes everything below.
  count = count > 0 ? count - 1 : 0;
  if (count != 0) {
    // Names the new count in the progress and trace text, such as "...\X\UsageCount\2".
    const std::string object = key + "\\UsageCount\\" + std::to_string(count);
    RetryResult r = t.Retry(
        [&]() -> DWORD {
          UniqueKey k;
          const DWORD value = DWORD(count);
          LONG e = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE | RegistryView(), k.put());
          if (e == ERROR_SUCCESS)
            e = RegSetValueExA(k.get(), "UsageCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                               sizeof value);
          return DWORD(e);
        },
        object);
    if (r == RetryResult::Aborted) return false;
    TraceItem(object, 10);
    return true;
  }
  for (const std::string& file : {driver, setup}) {
    if (file.empty() || !FileExists(file)) continue;
    // Each file is deleted now, at the next restart when in use, or moved aside, as Delete File
    // entries are.
    if (!UndoDeleteFile(t, {file}, 0)) return false;
  }
  RetryResult r = t.Retry(
      [&]() -> DWORD {
        DWORD e = DeleteRegistryKey(HKEY_LOCAL_MACHINE, key, RegistryView());
        // A key that is gone after a failed delete counts as done.
        return (e == ERROR_SUCCESS || !KeyPresent(key)) ? 0 : e;
      },
      "HKEY_LOCAL_MACHINE\\" + key);
  if (r == RetryResult::Aborted) return false;
  TraceItem("HKEY_LOCAL_MACHINE\\" + key, 10);
  r = t.Retry(
      [&]() -> DWORD {
        UniqueKey k;
        LONG e = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDriverList, 0, KEY_SET_VALUE | RegistryView(), k.put());
        // A missing driver list or a missing value counts as already removed.
        if (e == ERROR_FILE_NOT_FOUND) return 0;
        if (e == ERROR_SUCCESS) e = RegDeleteValueA(k.get(), name.c_str());
        return e == ERROR_FILE_NOT_FOUND ? 0 : DWORD(e);
      },
      std::string("HKEY_LOCAL_MACHINE\\") + kDriverList + "\\" + name);
  if (r == RetryResult::Aborted) return false;
  TraceItem(std::string("HKEY_LOCAL_MACHINE\\") + kDriverList + "\\" + name, 10);
  return true;
}

}  // namespace vornik::kinds
