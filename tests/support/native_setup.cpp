/*
 * Builds whole-system setups for the native engine and handles what their runs leave behind.
 * NativeSetup puts NativePreamble in front of a script and hands it, with the source files, to
 * TestSetup::FromScript. RunNative runs such a setup silently against a chosen engine cache.
 * UndoLogTexts and DeleteKeyTree read and clear the undo logs and registry keys that a run leaves.
 */
#include "tests/support/native_setup.h"

#include "formats/text_lines.h"

namespace vornik::test {

namespace {

const char kSharedProduct[] = "{5A5A5A5A-1111-4000-8000-000000000001}";

}  // namespace

const char kInstallAppScript[] =
    "Set Variable: MODE install\n"
    "Set Variable: APP $TEMPDIR$app\n"
    "If: MODE equals uninstall\n"
    "  Apply Changes: \"\" RESULT FALSE TRUE\n"
    "Else\n"
    "  Install Files: app to $APP$ recursive\n"
    "  Apply Changes: \"\" RESULT TRUE FALSE\n"
    "End\n"
    "Terminate with Exit Code: 100\n";

std::string NativePreamble(const std::string& title, const std::string& productCode, const std::string& revisionCode) {
  return "@title " + title + "\n@product-code " + productCode + "\n@revision-code " + revisionCode +
         "\nSet Variable: NATIVE_ENGINE TRUE\n";
}

std::unique_ptr<TestSetup> NativeSetup(const std::string& name, const std::string& script,
                                       const std::vector<SourceFile>& files, const std::string& productCode) {
  // An empty productCode falls back to kSharedProduct, while the revision code is the same fixed
  // one for every native setup.
  const std::string preamble = NativePreamble("NativeTest", productCode.empty() ? kSharedProduct : productCode,
                                              "{5A5A5A5A-1111-4000-8000-000000000002}");
  return TestSetup::FromScript(name, preamble + script, files);
}

RunResult RunNative(const TestSetup& setup, const std::string& cache, const std::string& args) {
  // The whole "OVERRIDECACHE=..." argument is quoted so that a cache path with spaces stays one
  // argument; the caller's arguments follow it.
  return setup.Run("/s \"OVERRIDECACHE=" + cache + "\" " + args);
}

std::vector<std::string> UndoLogTexts(const std::string& base) {
  std::vector<std::string> texts;
  // The texts come back in this order, and "<missing>" marks a log that could not be read, so a
  // test can compare them index by index and see which log differs.
  for (const char* s : {".native.elements.log", ".native.data.log", ".native.weight.log", ".native.bitness.log"}) {
    std::string t;
    texts.push_back(ReadFileBytes(base + s, t) ? t : "<missing>");
  }
  return texts;
}

void DeleteKeyTree(HKEY root, const std::string& key, REGSAM view) {
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &k) == ERROR_SUCCESS) {
    // The subkey names are gathered and the key is closed before recursing, because deleting
    // children while enumerating by index would shift the indices.
    std::vector<std::string> subkeys;
    char name[1024];
    for (DWORD i = 0;; ++i) {
      // RegEnumKeyExA overwrites n with the name's length, so it is reset to the buffer size
      // before every call.
      DWORD n = sizeof name;
      if (RegEnumKeyExA(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      subkeys.push_back(name);
    }
    RegCloseKey(k);
    for (const auto& s : subkeys) DeleteKeyTree(root, key + "\\" + s, view);
  }
  // RegDeleteKeyExA removes only a key without subkeys, which is why the children are deleted
  // first; it is called even when the open failed, and its result is not checked.
  RegDeleteKeyExA(root, key.c_str(), view, 0);
}

}  // namespace vornik::test
