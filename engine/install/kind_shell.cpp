// "Create Shortcut" and "Advertised Shortcut" (a link file, undone by "Delete File") and
// "Create File Type" (registry keys under HKEY_CLASSES_ROOT, each undone by "Delete
// Registry").
#include <windows.h>

#include "engine/common/file_ops.h"
#include "engine/install/change_kinds.h"
#include "engine/install/native_thread.h"
#include "engine/install/run_backups.h"
#include "engine/install/shell_links.h"
#include "engine/install/undo_log.h"
#include "engine/script/engine_texts.h"
#include "engine/script/statement_text.h"
#include "formats/comma_text.h"

namespace vornik::kinds {

namespace {

// Text before the first '|', or all of it when there is none.
std::string BeforeBar(const std::string& text) { return text.substr(0, text.find('|')); }

// Fields from parameters 7 to 9, each cut at '|', the first also expanded as a path.
void BuildShortcut(const CompiledScript& s, int32_t i, TextList& f) {
  f.push_back(ExpandPathText(BeforeBar(RawParameter(s, i, 7))));
  f.push_back(BeforeBar(RawParameter(s, i, 8)));
  f.push_back(BeforeBar(RawParameter(s, i, 9)));
}

bool ApplyShortcut(TNativeThread& t, const TextList& f) {
  // The trailing backslash is removed so that the link path below has exactly one separator.
  const std::string name = FieldAt(f, 0), folder = ExcludeTrailingBackslash(FieldAt(f, 2));
  if (!t.EnsureFolder(folder)) return false;
  const std::string link = folder + "\\" + name + ".lnk";
  // 10240 is the same weight that the shortcut kinds report.
  if (!t.ReportApplyProgress(link, 10240)) return false;
  ShellLinkFields fields;
  fields.target = FieldAt(f, 3);
  fields.arguments = FieldAt(f, 4);
  fields.workingFolder = FieldAt(f, 5).empty() ? std::string() : IncludeTrailingBackslash(FieldAt(f, 5));
  fields.description = FieldAt(f, 1);
  fields.iconFile = FieldAt(f, 6);
  fields.iconIndex = int(ParseInt64(FieldAt(f, 7)).value_or(0));
  const std::string& show = FieldAt(f, 8);
  // Show code "1" is maximized, "2" minimized without activation, anything else normal.
  fields.showCommand = show == "1" ? SW_SHOWMAXIMIZED : show == "2" ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL;
  if (FileExists(link)) BackUpFile(link);
  // Logged before saving, and dropped again when the save is ignored.
  AppendUndoEntry("Create File", link);
  // SaveShellLink's result is taken as an error code, where zero is success.
  RetryResult r = t.Retry([&]() -> DWORD { return DWORD(SaveShellLink(link, fields)); }, link);
  if (r == RetryResult::Aborted) return false;
  if (r == RetryResult::Ignored) {
    DropLastUndoEntry();
    return true;
  }
  TraceItem(link);
  return true;
}

bool ApplyFileType(TNativeThread& t, const TextList& f) {
  const std::string id = FieldAt(f, 0), application = FieldAt(f, 1), description = FieldAt(f, 2);
  const std::string icon = FieldAt(f, 3), index = FieldAt(f, 4);
  const std::string object = id + ": " + description + "/" + application;
  if (!t.ReportApplyProgress(object, 5120)) return false;
  // Each write sets the default value of a key under HKEY_CLASSES_ROOT.
  auto write = [&](const std::string& key, const std::string& value) {
    return t.WriteRegistryString(HKEY_CLASSES_ROOT, key, "", value, false);
  };
  if (!write(id, description)) return false;
  // Icon and index become "icon,index", for example "app.exe,1"; without an index, the icon is
  // written alone.
  if (!icon.empty() && !write(id + "\\DefaultIcon", index.empty() ? icon : icon + "," + index)) return false;
  for (const std::string& extension : FromCommaText(FieldAt(f, 5)))
    if (!extension.empty() && !write(extension, id)) return false;
  // Each verb is itself comma text: name, arguments, DDE command, DDE application and DDE topic.
  // Verb "print,/p" with application C:\App\a.exe writes id\Shell\print\Command as "C:\App\a.exe"
  // /p.
  for (const std::string& item : FromCommaText(FieldAt(f, 6))) {
    const TextList verb = FromCommaText(item);
    if (FieldAt(verb, 0).empty()) continue;
    const std::string key = id + "\\Shell\\" + FieldAt(verb, 0);
    if (!write(key + "\\Command", "\"" + application + "\" " + FieldAt(verb, 1))) return false;
    // DDE keys are written only when the verb has a DDE command.
    if (FieldAt(verb, 2).empty()) continue;
    if (!write(key + "\\ddeexec", FieldAt(verb, 2)) || !write(key + "\\ddeexec\\application", FieldAt(verb, 3)) ||
        !write(key + "\\ddeexec\\topic", FieldAt(verb, 4)))
      return false;
  }
  TraceItem(object);
  return true;
}

}  // namespace

const ChangeKind kCreateShortcut{"Create Shortcut", true, BuildShortcut,
                                 [](const TextList&) -> uint64_t { return 10240; }, ApplyShortcut};
// Both shortcut kinds share one builder, one weight and one apply.
const ChangeKind kAdvertisedShortcut{"Advertised Shortcut", true, BuildShortcut,
                                     [](const TextList&) -> uint64_t { return 10240; }, ApplyShortcut};

const ChangeKind kCreateFileType{"Create File Type", true,
                                 [](const CompiledScript& s, int32_t i, TextList& f) {
                                   f.push_back(RawParameter(s, i, 6));
                                   f.push_back(RawParameter(s, i, 7));
                                 },
                                 [](const TextList&) -> uint64_t { return 5120; }, ApplyFileType};

}  // namespace vornik::kinds
