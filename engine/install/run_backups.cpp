/*
 * Keeps the run's backups in a folder named after the run log base plus ".backup", created when
 * the first line is written. Each backup is one flushed comma-text line of list.log: "F" (path,
 * copy), "A" (absent path), "R" (view, root, key, name, type, hex data) or "RA" (missing value); a
 * "#" line only creates the folder. A case-insensitive set of seen keys keeps each path's first
 * backup only, and rollback replays the list from its last line back.
 */
#include "engine/install/run_backups.h"

#include <unordered_set>
#include <vector>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/install/file_copy.h"
#include "engine/install/native_thread.h"
#include "engine/install/undo_log.h"
#include "engine/script/variables.h"
#include "formats/comma_text.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

struct Backups {
  std::string folder;  // trailing backslash; "" until the first backup
  std::unordered_set<std::string, NoCaseHash, NoCaseEqual> seen;
  // Numbers the copies file.0, file.1 and so on; it advances even when a copy fails.
  int files = 0;
};

Backups& State() {
  static Backups b;
  return b;
}

std::string ListPath(const std::string& folder) { return folder + "list.log"; }

// Appends one line to the list, on disk before the change it guards.
bool AppendLine(const TextList& items) {
  Backups& b = State();
  if (b.folder.empty()) {
    std::string base = RunLogBase();
    if (base.empty()) return false;
    b.folder = base + ".backup\\";
    if (!ForceDirectories(b.folder)) {
      b.folder.clear();
      return false;
    }
  }
  std::string line = ToCommaText(items, CommaRules::Records) + "\r\n";
  UniqueFile f(CreateFileA(ListPath(b.folder).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!f || !WriteFile(f.get(), line.data(), DWORD(line.size()), &written, nullptr) || written != line.size())
    return false;
  FlushFileBuffers(f.get());
  return true;
}

// Any value other than "FALSE", empty included, keeps backups on.
bool Logging() { return !EqualsNoCase(GetVariable("NATIVE_LOGGING"), "FALSE"); }

// Lowercase, two digits a byte: bytes 0x0A 0xFF give "0aff".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& text) {
  std::string out;
  auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  // Reads lowercase pairs as Hex writes them; a trailing odd digit is dropped.
  for (size_t k = 0; k + 1 < text.size(); k += 2) out += char(v(text[k]) * 16 + v(text[k + 1]));
  return out;
}

REGSAM ViewOf(const std::string& text) {
  if (RegistryView() == 0) return 0;
  return text == "64" ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

void RestoreLine(const TextList& l) {
  if (l.empty()) return;
  if (l[0] == "F" && l.size() >= 3) {
    ForceDirectories(ExtractFileDir(l[1]));
    SetFileAttributesA(l[1].c_str(), FILE_ATTRIBUTE_NORMAL);
    // The copy is moved back over the original, whose read-only attribute was cleared; a move that
    // fails falls back to copying.
    if (!MoveFileExA(l[2].c_str(), l[1].c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
      CopyFileChunked(l[2], l[1], nullptr);
  } else if (l[0] == "A" && l.size() >= 2) {
    SetFileAttributesA(l[1].c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(l[1].c_str());
  } else if ((l[0] == "R" && l.size() >= 7) || (l[0] == "RA" && l.size() >= 5)) {
    HKEY root = RootFromHandleText(l[2]);
    if (!root) return;
    REGSAM view = ViewOf(l[1]);
    UniqueKey key;
    if (l[0] == "RA") {
      if (RegOpenKeyExA(root, l[3].c_str(), 0, KEY_SET_VALUE | view, key.put()) == ERROR_SUCCESS)
        RegDeleteValueA(key.get(), l[4].c_str());
      return;
    }
    if (RegCreateKeyExA(root, l[3].c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS)
      return;
    std::string data = Unhex(l[6]);
    // The recorded type is used, or REG_SZ when its text does not parse.
    RegSetValueExA(key.get(), l[4].c_str(), 0, DWORD(ToInt32Def(l[5], REG_SZ)),
                   reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size()));
  }
}

}  // namespace

void BackUpFile(const std::string& path, bool evenAbsent) {
  if (!Logging() || path.empty()) return;
  Backups& b = State();
  // The key is marked seen before any check, so a path first found missing is never backed up
  // later, after the run created it.
  if (!b.seen.insert("F" + path).second) return;
  if (!FileExists(path)) {
    if (evenAbsent) AppendLine({"A", path});
    return;
  }
  // A "#" line creates the folder that the copy needs.
  if (b.folder.empty() && !AppendLine({"#"})) return;
  std::string copy = b.folder + "file." + std::to_string(b.files++);
  if (CopyFileChunked(path, copy, nullptr) == 0) AppendLine({"F", path, copy});
}

void BackUpRegistryValue(HKEY root, const std::string& key, const std::string& name) {
  if (!Logging()) return;
  const std::string view = RegistryView() == KEY_WOW64_64KEY ? "64" : "32";
  // The view is part of the key, as the 32- and 64-bit views hold separate values.
  if (!State().seen.insert("R" + view + HandleText(root) + "\\" + key + "\\" + name).second) return;
  UniqueKey k;
  DWORD type = 0, size = 0;
  // The first query gets the size only; a missing key or value is recorded as "RA".
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE | RegistryView(), k.put()) != ERROR_SUCCESS ||
      RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    AppendLine({"RA", view, HandleText(root), key, name});
    return;
  }
  std::string data(size, '\0');
  if (RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) !=
      ERROR_SUCCESS)
    return;
  // The size may shrink between the two queries, so the data is cut to what the second one
  // returned.
  data.resize(size);
  AppendLine({"R", view, HandleText(root), key, name, std::to_string(type), Hex(data)});
}

void RestoreRunBackups() {
  Backups& b = State();
  if (!b.folder.empty()) {
    std::string text;
    ReadFileBytes(ListPath(b.folder), text);
    TextList lines = SplitLines(text);
    // Last line first, undoing changes in the reverse of their order.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) RestoreLine(FromCommaText(*it));
  }
  DiscardRunBackups();
}

void DiscardRunBackups() {
  Backups& b = State();
  if (!b.folder.empty()) DeleteFolderTree(b.folder);
  // Clears the seen set and the copy counter too, so a new run starts backing up afresh.
  b = Backups();
}

std::string RunBackupFolder() { return State().folder; }

}  // namespace vornik
