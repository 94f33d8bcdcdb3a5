#include "tests/support/native_setup.h"

#include <stdexcept>

#include "builder/compiler.h"
#include "formats/text_lines.h"

namespace vornik::test {

namespace {

const char kPreamble[] =
    "@title NativeTest\n"
    "@product-code {5A5A5A5A-1111-4000-8000-000000000001}\n"
    "@revision-code {5A5A5A5A-1111-4000-8000-000000000002}\n"
    "Set Variable: NATIVE_ENGINE TRUE\n";

void MakeFolders(const std::string& path) {
  for (size_t p = path.find('\\', 3); p != std::string::npos; p = path.find('\\', p + 1))
    CreateDirectoryA(path.substr(0, p).c_str(), nullptr);
}

std::string Hex(const std::string& bytes) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

void WalkFolder(const std::string& root, const std::string& rel, Snapshot& s) {
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA((root + rel + "*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::string n = d.cFileName;
    if (n == "." || n == "..") continue;
    std::string path = rel + n;
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      s["D " + path] = "";
      WalkFolder(root, path + "\\", s);
    } else {
      std::string bytes;
      ReadFileBytes(root + path, bytes);
      s["F " + path] =
          std::to_string(d.dwFileAttributes & 0x7) + ":" +
          (bytes.size() > 256 ? std::to_string(bytes.size()) + ":" + Hex(bytes.substr(0, 64)) : Hex(bytes));
    }
  } while (FindNextFileA(h, &d));
  FindClose(h);
}

void WalkKey(HKEY root, const std::string& key, REGSAM view, Snapshot& s) {
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &k) != ERROR_SUCCESS) return;
  s["K " + key] = "";
  char name[16384];
  std::vector<BYTE> data(1 << 16);
  for (DWORD i = 0;; ++i) {
    DWORD nameSize = sizeof name, dataSize = DWORD(data.size()), type = 0;
    if (RegEnumValueA(k, i, name, &nameSize, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS) break;
    s["V " + key + "\\" + name] =
        std::to_string(type) + ":" + Hex(std::string(reinterpret_cast<char*>(data.data()), dataSize));
  }
  std::vector<std::string> subkeys;
  for (DWORD i = 0;; ++i) {
    DWORD nameSize = sizeof name;
    if (RegEnumKeyExA(k, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.push_back(name);
  }
  RegCloseKey(k);
  for (const auto& sub : subkeys) WalkKey(root, key + "\\" + sub, view, s);
}

}  // namespace

std::unique_ptr<TestSetup> NativeSetup(const std::string& name, const std::string& script,
                                       const std::vector<NativeFile>& files) {
  ScratchFolder src(name + "-src");
  if (!WriteFileBytes(src / "main.zel", kPreamble + script)) throw std::runtime_error("cannot write the script");
  Payload payload = CompileScriptFile(src / "main.zel", ReadFileBytes).payload;
  TextList headers, table;
  int install = 0;
  int64_t total = 0;
  for (size_t i = 0; i < payload.names.size(); ++i) {
    if (payload.names[i] != "Install Files") continue;
    std::string header = "{HDR-" + std::to_string(install) + "}";
    headers.push_back(header);
    headers.push_back(std::to_string(i));
    table.push_back(header);
    table.push_back("NEWHEADER");
    for (const NativeFile& f : files)
      if (f.statement == install) {
        table.push_back(f.source);
        table.push_back(f.subfolder);
        total += int64_t(f.content.size());
      }
    ++install;
  }
  payload.commandHeaders = HashedList(headers);
  payload.payloadFiles = HashedList(table);
  payload.nativeProgressTotal = total;
  auto setup = TestSetup::FromPayload(name, payload);
  for (const NativeFile& f : files) {
    std::string path = setup->Folder() + "data\\" + f.source;
    MakeFolders(path);
    if (!WriteFileBytes(path, f.content)) throw std::runtime_error("cannot write " + path);
  }
  return setup;
}

RunResult RunNative(const TestSetup& setup, const std::string& cache, const std::string& args) {
  return setup.Run("/s \"OVERRIDECACHE=" + cache + "\" " + args);
}

Snapshot SnapshotFolder(const std::string& folder) {
  Snapshot s;
  WalkFolder(folder, "", s);
  return s;
}

Snapshot SnapshotKey(HKEY root, const std::string& key, REGSAM view) {
  Snapshot s;
  WalkKey(root, key, view, s);
  return s;
}

std::vector<std::string> SnapshotDiff(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> d;
  for (const auto& [k, v] : before) {
    auto it = after.find(k);
    if (it == after.end())
      d.push_back("- " + k + " = " + v);
    else if (it->second != v)
      d.push_back("~ " + k + " = " + v + " -> " + it->second);
  }
  for (const auto& [k, v] : after)
    if (!before.count(k)) d.push_back("+ " + k + " = " + v);
  return d;
}

std::vector<std::string> UndoLogTexts(const std::string& base) {
  std::vector<std::string> texts;
  for (const char* s : {".native.elements.log", ".native.data.log", ".native.weight.log", ".native.bitness.log"}) {
    std::string t;
    texts.push_back(ReadFileBytes(base + s, t) ? t : "<missing>");
  }
  return texts;
}

void DeleteKeyTree(HKEY root, const std::string& key, REGSAM view) {
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &k) == ERROR_SUCCESS) {
    std::vector<std::string> subkeys;
    char name[1024];
    for (DWORD i = 0;; ++i) {
      DWORD n = sizeof name;
      if (RegEnumKeyExA(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      subkeys.push_back(name);
    }
    RegCloseKey(k);
    for (const auto& s : subkeys) DeleteKeyTree(root, key + "\\" + s, view);
  }
  RegDeleteKeyExA(root, key.c_str(), view, 0);
}

}  // namespace vornik::test
