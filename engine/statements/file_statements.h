// File, folder, registry, INI, XML and environment statements that act while they run.
#pragma once

#include <functional>
#include <string>

#include "formats/text.h"

namespace vornik {

void RegisterFileStatements();      // file_statements.cpp, text_file_statements.cpp
void RegisterRegistryStatements();  // registry_statements.cpp
void RegisterXmlStatements();       // xml_statements.cpp

void RegisterTextFileStatements();

// The file search of "Find All Files" and "Delete Files Recursive". `pattern` is a folder
// part (up to its last backslash) and a file mask. For every entry of the folder but "." and
// "..": a subfolder is searched first (with `subfolders`) and then listed itself (with
// `folders`); after all subfolders come the files of the folder that match the mask. The
// mask applies to files only. A folder link (junction) is listed but never entered.
struct FileSearchHooks {
  std::function<bool()> stop;                // true ends the search early
  std::function<void()> folderVisited;       // once per folder listed
  std::function<void(std::string&&)> found;  // set: every item goes here instead of `out`
};
void SearchFiles(const std::string& pattern, bool subfolders, bool folders, TextList& out,
                 const FileSearchHooks* hooks = nullptr);

// The items of "Find All Files" joined with "|": an item with a blank, a control character,
// a double quote or "|" in double quotes, inner double quotes doubled.
std::string JoinFoundItems(const TextList& items);

}  // namespace vornik
