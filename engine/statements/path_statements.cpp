// "Get Temporary File" and "Convert Path": the two text statements that ask the file system.
// Both run with the file-system redirection of the bitness mode switched off.
#include "engine/statements/path_statements.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "engine/common/bitness.h"
#include "engine/common/handles.h"
#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"

namespace vornik {

namespace {

void GetTemporaryFile(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  char path[MAX_PATH] = {};
  // the system makes the file ("zel" and hexadecimal digits, ".tmp"); when it cannot, the
  // variable is defined empty
  if (!GetTempFileNameA(Engine().TempFolder.c_str(), "zel", 0, path)) path[0] = '\0';
  DefineResult(PlainOrWrappedName(RawParameter(s, i, 1)), path, ActionOrigin(s, i));
}

void ConvertPath(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  std::string name = RawParameter(s, i, 1);
  std::string value = ExpandPathText(GetVariable(name));
  AssignVariable(name, BoolParameter(s, i, 2) ? ShortPathName(value) : LongPathName(value), ActionOrigin(s, i));
}

// The name of the file or folder `path` as the file system stores it; nothing when it is
// not found or the last component holds a wildcard (which would name some other entry).
bool StoredName(const std::string& path, std::string& name) {
  std::string last = ExtractFileName(path);
  if (last.empty() || last.find_first_of("*?") != std::string::npos) return false;
  WIN32_FIND_DATAA data;
  UniqueFind find(FindFirstFileA(path.c_str(), &data));
  if (!find) return false;
  name = data.cFileName;
  return true;
}

}  // namespace

std::string ShortPathName(const std::string& path) {
  char buf[MAX_PATH] = {};
  DWORD n = GetShortPathNameA(path.c_str(), buf, MAX_PATH);
  return (n == 0 || n >= MAX_PATH) ? std::string() : std::string(buf, n);
}

std::string LongPathName(const std::string& path) {
  // The levels of the path, the whole first: at each level the double quotes and one trailing
  // backslash go, and the folder part is the next level, until a root remains (C:, \). Every
  // level is a beginning of the text without quotes, so a level is its length.
  struct Level {
    size_t length;
    bool inFolder;  // has a folder part at all (a bare relative name has none)
  };
  std::string text = path;
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  if (!text.empty() && text.back() == '\\') text.pop_back();
  // the system's ANSI calls know no longer path: such a text is not found as it stands
  if (text.size() >= MAX_PATH) return text;
  std::vector<Level> levels;
  size_t length = text.size();
  for (;;) {
    size_t folder = ExtractFileDir(std::string_view(text).substr(0, length)).size();
    if (folder == length) break;
    levels.push_back({length, folder != 0});
    length = folder;
    if (length > 0 && text[length - 1] == '\\') --length;
  }
  // from the root down: each level is its folder's long form and its stored name, or, when
  // the file system does not know it, that level's text unchanged
  std::string result = text.substr(0, length);
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    std::string level = text.substr(0, it->length), name;
    if (!StoredName(level, name)) result = std::move(level);
    else result = it->inFolder ? result + "\\" + name : name;
  }
  return result;
}

void RegisterPathStatements() {
  RegisterStatement("Get Temporary File", GetTemporaryFile);
  RegisterStatement("Convert Path", ConvertPath);
}

}  // namespace vornik
