// "Register Library" (a type library, a COM server program or a self-registering library,
// at once) and the recording statements of this family: "Install ODBC Driver", "Create ODBC
// DSN" and "Install Assembly", whose changes the installation engine or Windows Installer
// carries out.
#include <windows.h>
// after windows.h
#include <oleauto.h>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/common/system_library.h"
#include "engine/common/wide_text.h"
#include "engine/install/change_list.h"
#include "engine/install/recording.h"
#include "engine/install/restart_ops.h"
#include "engine/media/web_media.h"
#include "engine/script/compiled_script.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/statements/program_statements.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

// COM for the statement's thread, and the current folder changed to the library's, both
// restored when the statement ends, also after a failure.
class LibraryScope {
 public:
  explicit LibraryScope(const std::string& folder) {
    com_ = SUCCEEDED(CoInitialize(nullptr));
    char current[MAX_PATH * 2] = {};
    if (GetCurrentDirectoryA(sizeof current, current)) saved_ = current;
    if (!folder.empty()) SetCurrentDirectoryA(folder.c_str());
  }
  ~LibraryScope() {
    if (!saved_.empty()) SetCurrentDirectoryA(saved_.c_str());
    if (com_) CoUninitialize();
  }
  LibraryScope(const LibraryScope&) = delete;
  LibraryScope& operator=(const LibraryScope&) = delete;

 private:
  bool com_ = false;
  std::string saved_;
};

std::string FullPath(const std::string& path) {
  char full[MAX_PATH * 2] = {};
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return n > 0 && n < sizeof full ? std::string(full, n) : path;
}

uint32_t Word32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// Whether a type library file holds together before the system's loader reads it: a
// damaged one must give FALSE, and not every loader survives offsets that point outside the
// file. The common format ("MSFT") is checked: its header, type-information offsets and
// segment directory lie in the file, and so does every segment. Other formats (the older
// "SLTG", a library inside a program file) are left to the loader; anything else is no
// type library.
bool PlausibleTypeLibrary(const std::string& path) {
  std::string b;
  if (!ReadFileBytes(path, b) || b.size() < 4) return false;
  if (b.compare(0, 4, "SLTG") == 0 || b.compare(0, 2, "MZ") == 0) return true;
  if (b.compare(0, 4, "MSFT") != 0) return false;
  constexpr size_t kHeader = 0x54, kSegments = 15, kSegment = 16;
  if (b.size() < kHeader) return false;
  const uint64_t typeInfos = Word32(b, 0x20);
  const uint64_t directory = kHeader + ((Word32(b, 0x14) & 0x100) ? 4 : 0) + typeInfos * 4;
  if (typeInfos > b.size() || directory + kSegments * kSegment > b.size()) return false;
  for (size_t k = 0; k < kSegments; ++k) {
    const uint32_t offset = Word32(b, size_t(directory) + k * kSegment);
    const uint32_t length = Word32(b, size_t(directory) + k * kSegment + 4);
    if (offset == 0xFFFFFFFFu) continue;
    if (uint64_t(offset) + length > b.size()) return false;
  }
  return true;
}

bool RegisterTypeLibrary(const std::string& path, bool registerIt) {
  if (!FileExists(path) || !PlausibleTypeLibrary(path)) return false;
  const std::wstring wide = WideText(path);
  ITypeLib* raw = nullptr;
  // loaded only: registering is this statement's own step
  if (FAILED(LoadTypeLibEx(wide.c_str(), REGKIND_NONE, &raw)) || !raw) return false;
  struct Release {
    ITypeLib* p;
    ~Release() { p->Release(); }
  } release{raw};
  if (registerIt) {
    BSTR help = nullptr;
    std::wstring helpFolder;
    if (SUCCEEDED(raw->GetDocumentation(-1, nullptr, nullptr, nullptr, &help)) && help) {
      helpFolder = help;
      const size_t cut = helpFolder.find_last_of(L"\\/");
      helpFolder = cut == std::wstring::npos ? std::wstring() : helpFolder.substr(0, cut);
      SysFreeString(help);
    }
    return SUCCEEDED(RegisterTypeLib(raw, const_cast<wchar_t*>(wide.c_str()),
                                     helpFolder.empty() ? nullptr : const_cast<wchar_t*>(helpFolder.c_str())));
  }
  TLIBATTR* attributes = nullptr;
  if (FAILED(raw->GetLibAttr(&attributes)) || !attributes) return false;
  const TLIBATTR a = *attributes;
  raw->ReleaseTLibAttr(attributes);
  using Unregister = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);
  static HMODULE oleaut = LoadSystemLibrary("oleaut32.dll");
  Unregister unregister = LibraryFunction<Unregister>(oleaut, "UnRegisterTypeLib");
  return unregister && SUCCEEDED(unregister(a.guid, a.wMajorVerNum, a.wMinorVerNum, a.lcid, a.syskind));
}

bool RegisterServerLibrary(const std::string& path, bool registerIt) {
  HMODULE module = LoadServerLibrary(path);
  if (!module) return false;
  using Entry = HRESULT(STDAPICALLTYPE*)();
  Entry entry = LibraryFunction<Entry>(module, registerIt ? "DllRegisterServer" : "DllUnregisterServer");
  const bool ok = entry && entry() == S_OK;
  FreeLibrary(module);
  return ok;
}

void RegisterLibraryStatement(const CompiledScript& s, int32_t i) {
  // a relative path is taken from the current folder, before the statement changes it
  const std::string path = FullPath(ExpandPathText(RawParameter(s, i, 1)));
  const bool registerIt = ToBool(RawParameter(s, i, 2));
  bool ok = false;
  {
    SystemViewScope view;
    LibraryScope scope(ExcludeTrailingBackslash(ExtractFilePath(path)));
    const std::string extension = ExtractFileExt(path);
    try {
      if (EqualsNoCase(extension, ".tlb"))
        ok = RegisterTypeLibrary(path, registerIt);
      else if (EqualsNoCase(extension, ".exe"))
        ok = RunServerRegistration(path, registerIt);
      else
        ok = RegisterServerLibrary(path, registerIt);
    } catch (...) {
      ok = false;
    }
  }
  const std::string result = RawParameter(s, i, 3);
  if (result.empty()) return;
  DefineFirst(result, ActionOrigin(s, i));
  AssignVariable(result, BoolText(ok), ActionOrigin(s, i));
}

// "Install ODBC Driver" and "Install Assembly": the command header, the web media block,
// then the record (native) or the target folder published (Windows Installer).
void InstallWithHeader(const CompiledScript& s, int32_t i, const std::string& kind, int folderParameter) {
  const std::string header = RequiredCommandHeader(i);
  if (NativeMode()) {
    ChangePrefix().clear();
    ChangePrefix().push_back(header);
  } else {
    PublishStatementRan(i, header);
  }
  // the statement's web media block, before anything is recorded
  if (!FetchStatementBlock(s, i)) return;
  if (NativeMode())
    RecordOrEnd(kind, s, i);
  else
    PublishParameter(header, 1, ExpandPathText(ExpandedParameter(s, i, folderParameter)));
}

void InstallOdbcDriverStatement(const CompiledScript& s, int32_t i) {
  InstallWithHeader(s, i, "Install ODBC Driver", 4);
}

void InstallAssemblyStatement(const CompiledScript& s, int32_t i) { InstallWithHeader(s, i, "Install Assembly", 3); }

void CreateOdbcDsnStatement(const CompiledScript& s, int32_t i) {
  if (NativeMode()) {
    ChangePrefix().clear();
    RecordOrEnd("Create ODBC DSN", s, i);
    return;
  }
  PublishStatementRan(i, RequiredCommandHeader(i));
}

}  // namespace

void RegisterComOdbcStatements() {
  RegisterStatement("Register Library", RegisterLibraryStatement);
  RegisterStatement("Install ODBC Driver", InstallOdbcDriverStatement);
  RegisterStatement("Create ODBC DSN", CreateOdbcDsnStatement);
  RegisterStatement("Install Assembly", InstallAssemblyStatement);
}

}  // namespace vornik
