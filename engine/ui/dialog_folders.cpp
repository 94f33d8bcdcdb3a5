// File, folder and drive pickers and the shell controls: a list of a folder's entries
// (".." goes up) or of the drives, whose text is the folder (or the chosen file).
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "engine/ui/dialog_internal.h"
#include "formats/text.h"

namespace vornik::dialogs {

bool IsFolderKind(Kind k) {
  return k == Kind::DirectoryListBox || k == Kind::FileListBox || k == Kind::ShellTree || k == Kind::ShellList ||
         k == Kind::ShellCombo || k == Kind::DriveComboBox;
}

namespace {

// A folder picker lists ".." and the entries of its folder; its text is the folder (with a
// file list, the selected file).
void FillFolderList(DialogControl& c) {
  bool combo = c.kind == Kind::ShellCombo || c.kind == Kind::DriveComboBox;
  UINT reset = combo ? CB_RESETCONTENT : LB_RESETCONTENT, add = combo ? CB_ADDSTRING : LB_ADDSTRING;
  SendMessageA(c.hwnd, reset, 0, 0);
  if (combo) {
    char drives[256] = "";
    GetLogicalDriveStringsA(sizeof drives, drives);
    for (const char* p = drives; *p; p += strlen(p) + 1) SendMessageA(c.hwnd, add, 0, LPARAM(p));
    std::string drive = c.caption.substr(0, std::min<size_t>(3, c.caption.size()));
    SendMessageA(c.hwnd, CB_SELECTSTRING, WPARAM(-1), LPARAM(drive.c_str()));
    return;
  }
  std::string folder = c.caption;
  if (folder.empty()) return;
  if (c.kind == Kind::FileListBox || c.kind == Kind::ShellList) {
    DWORD a = GetFileAttributesA(folder.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) folder = ExtractFilePath(folder);
  }
  folder = IncludeTrailingBackslash(folder);
  if (folder.size() > 3) SendMessageA(c.hwnd, add, 0, LPARAM(".."));
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  bool files = c.kind == Kind::FileListBox || c.kind == Kind::ShellList;
  do {
    std::string name = found.cFileName;
    bool isFolder = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (name == "." || name == ".." || (!isFolder && !files)) continue;
    SendMessageA(c.hwnd, add, 0, LPARAM(name.c_str()));
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

}  // namespace

// The user picked an entry of a folder picker: its new folder (or file).
void FolderEntryPicked(DialogControl& c) {
  bool combo = c.kind == Kind::ShellCombo || c.kind == Kind::DriveComboBox;
  int at = int(SendMessageA(c.hwnd, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
  if (at < 0) return;
  char entry[MAX_PATH] = "";
  SendMessageA(c.hwnd, combo ? CB_GETLBTEXT : LB_GETTEXT, at, LPARAM(entry));
  std::string folder = c.caption;
  DWORD a = GetFileAttributesA(folder.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) folder = ExtractFilePath(folder);
  folder = IncludeTrailingBackslash(folder);
  std::string next = combo ? std::string(entry)
                     : std::string(entry) == ".."
                         ? IncludeTrailingBackslash(ExtractFileDir(ExcludeTrailingBackslash(folder)))
                         : folder + entry;
  a = GetFileAttributesA(next.c_str());
  c.caption = (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) ? IncludeTrailingBackslash(next) : next;
  if (!combo && (a & FILE_ATTRIBUTE_DIRECTORY)) PostMessageA(c.dialog->hwnd, WM_APP + 2, WPARAM(&c), 0);
}

void RefillFolderList(DialogControl& c) {
  if (c.hwnd) FillFolderList(c);
}

}  // namespace vornik::dialogs
