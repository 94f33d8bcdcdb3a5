// Shortcuts, file types and Media Center entries made by built setups under Wine, read back
// through the shell's link object and the registry, and taken away by the uninstall.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "engine/install/shell_links.h"
#include "tests/e2e/native_test_util.h"

namespace vornik {
namespace {

using namespace native_test;

// A text as one quoted script parameter.
std::string Quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

struct Link {
  std::string path, arguments, folder, description, icon;
  int iconIndex = -1;
  // the show command is not compared: Wine's link object writes and reads 1 whatever it was given
};

Link ReadLink(const std::string& file) {
  Link l;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* persist = nullptr;
    link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
    wchar_t wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
    if (persist && SUCCEEDED(persist->Load(wide, STGM_READ))) {
      char buf[1024] = {};
      link->GetPath(buf, sizeof buf, nullptr, SLGP_RAWPATH);
      l.path = buf;
      link->GetArguments(buf, sizeof buf);
      l.arguments = buf;
      link->GetWorkingDirectory(buf, sizeof buf);
      l.folder = buf;
      link->GetDescription(buf, sizeof buf);
      l.description = buf;
      link->GetIconLocation(buf, sizeof buf, &l.iconIndex);
      l.icon = buf;
    }
    if (persist) persist->Release();
    link->Release();
  }
  CoUninitialize();
  return l;
}

// The pinned-link folders under the user's Quick Launch folder.
std::string PinnedFolder(const char* part) {
  char appData[MAX_PATH] = {};
  DWORD size = sizeof appData - 1;
  RegGetValueA(HKEY_CURRENT_USER, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "AppData",
               RRF_RT_REG_SZ, nullptr, appData, &size);
  return std::string(appData) + "\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\" + part + "\\";
}

const char kTypeKey[] = "Vornik.TestDoc";

TEST(ShellStatements, ShortcutsAndFileTypesInstallAndUninstall) {
  for (const char* k : {kTypeKey, ".vzt1", ".vzt2"}) test::DeleteKeyTree(HKEY_CLASSES_ROOT, k, KEY_WOW64_32KEY);
  const std::string verbs = Comma(
      {Comma({"open", "\"%1\"", "", "", ""}), Comma({"print", "/p \"%1\"", "[print(\"%1\")]", "VornikApp", "System"})});
  const std::string script =
      "Set Variable: MODE install\n"
      "Set Variable: NATIVE_ERROR IGNORE\n"
      "Set Variable: MENU \"$TEMPDIR$menu dir\\Vornik Group\"\n"
      "Set Variable: TOOL $TEMPDIR$app\\shelltool.exe\n"
      "If: MODE equals uninstall\n"
      "  Apply Changes: \"\" RESULT FALSE TRUE\n"
      "Else\n"
      "  Create Shortcut: $TOOL$ \"Vornik Tool\" $MENU$ \"The tool\" \"--open \"\"a b\"\"\" $TEMPDIR$work "
      "\"$TEMPDIR$app\\tool.ico|TRUE\" \"2|Vornik.Tool.1\" \"2|X7\"\n"
      "  Advertised Shortcut: $TOOL$ \"Vornik Plain\" $MENU$ \"\" \"\" \"\" \"\" x \"1\"\n"
      // a folder below a file cannot be made: the error is ignored, the script goes on
      "  Create Shortcut: $TOOL$ Blocked $TEMPDIR$blocker\\sub \"\" \"\" \"\" \"\" 0 0\n"
      "  Create File Type: " +
      std::string(kTypeKey) + " $TOOL$ \"Vornik document\" $TOOL$ 1 \".vzt1,.vzt2\" " + Quoted(verbs) +
      "\n"
      "  Apply Changes: \"\" RESULT TRUE FALSE\n"
      "End\n"
      "If: not RESULT equals COMPLETE\n"
      "  Terminate with Exit Code: 1\n"
      "End\n"
      "Terminate with Exit Code: 100\n";
  // a product of its own: the uninstall must find this installation to unpin what it pinned
  auto setup = NativeSetup("shell", script, {}, "{5A5A5A5A-5E11-4000-8000-000000000001}");
  const std::string temp = setup->Temp(), cache = temp + "cache", menu = temp + "menu dir\\Vornik Group";
  CreateDirectoryA((temp + "app").c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(temp + "app\\shelltool.exe", "not a program"));
  ASSERT_TRUE(WriteFileBytes(temp + "blocker", "a file where a folder would go"));
  // the shell had pinned the tool itself before (Wine offers no pin verbs: the pin step falls
  // back to renaming the links of the pinned-link folders)
  const std::string pinned[] = {PinnedFolder("TaskBar"), PinnedFolder("StartMenu")};
  ShellLinkFields toolLink;
  toolLink.target = temp + "app\\shelltool.exe";
  for (const std::string& folder : pinned) {
    SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
    DeleteFileA((folder + "Vornik Tool.lnk").c_str());  // left by a run that ended early
    ASSERT_EQ(SaveShellLink(folder + "shelltool.lnk", toolLink), S_OK);
  }
  ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);
  // pinned in both places, and the pin list kept for the runs to come
  for (const std::string& folder : pinned) {
    EXPECT_TRUE(Exists(folder + "Vornik Tool.lnk")) << folder;
    EXPECT_FALSE(Exists(folder + "shelltool.lnk")) << folder;
  }
  std::string pinList;
  EXPECT_TRUE(ReadFileBytes(cache + "\\" + kRevision + "\\setup.lnk", pinList));
  EXPECT_EQ(pinList, menu + "\\Vornik Tool.lnk|X7|" + temp + "app\\shelltool.exe\r\n");

  Link tool = ReadLink(menu + "\\Vornik Tool.lnk");
  EXPECT_EQ(tool.path, temp + "app\\shelltool.exe");
  EXPECT_EQ(tool.arguments, "--open \"a b\"");
  EXPECT_EQ(tool.folder, temp + "work\\");
  EXPECT_EQ(tool.description, "The tool");
  EXPECT_EQ(tool.icon, temp + "app\\tool.ico");
  EXPECT_EQ(tool.iconIndex, 2);
  Link plain = ReadLink(menu + "\\Vornik Plain.lnk");
  EXPECT_EQ(plain.path, temp + "app\\shelltool.exe");
  EXPECT_EQ(plain.iconIndex, 0);  // "x" is no number
  EXPECT_FALSE(Exists(temp + "blocker\\sub\\Blocked.lnk"));
  // the application identity goes through the link's property store (Wine accepts it and keeps nothing)
  EXPECT_TRUE(SUCCEEDED(SetShellLinkAppId(menu + "\\Vornik Tool.lnk", "Vornik.Tool.1")));
  EXPECT_TRUE(SUCCEEDED(SetShellLinkNotNew(menu + "\\Vornik Tool.lnk")));

  const std::string id = kTypeKey;
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, id, ""), "Vornik document");
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, id + "\\DefaultIcon", ""), temp + "app\\shelltool.exe,1");
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, ".vzt1", ""), id);
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, ".vzt2", ""), id);
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, id + "\\Shell\\open\\Command", ""), "\"" + temp + "app\\shelltool.exe\" \"%1\"");
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, id + "\\Shell\\open\\ddeexec", ""), "<no key>");
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, id + "\\Shell\\print\\Command", ""),
            "\"" + temp + "app\\shelltool.exe\" /p \"%1\"");
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, id + "\\Shell\\print\\ddeexec", ""), "[print(\"%1\")]");
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, id + "\\Shell\\print\\ddeexec\\application", ""), "VornikApp");
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, id + "\\Shell\\print\\ddeexec\\topic", ""), "System");

  ASSERT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
  // the uninstall unpins what the installation's pin list names
  for (const std::string& folder : pinned) {
    EXPECT_TRUE(Exists(folder + "shelltool.lnk")) << folder;
    EXPECT_FALSE(Exists(folder + "Vornik Tool.lnk")) << folder;
    DeleteFileA((folder + "shelltool.lnk").c_str());
    DeleteFileA((folder + "Vornik Tool.lnk").c_str());
  }
  EXPECT_FALSE(Exists(menu + "\\Vornik Tool.lnk"));
  EXPECT_FALSE(Exists(temp + "menu dir"));  // the folders the install made go with it
  for (const std::string& k : {id, std::string(".vzt1"), std::string(".vzt2")})
    EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, k, ""), "<no key>") << k;
}

TEST(ShellStatements, MediaCenterEntries) {
  const char apps[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Extensibility\\Applications\\";
  const char start[] =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Extensibility\\Categories\\Start Menu\\";
  const std::string id = "{5E5E5E5E-0000-4000-8000-0000000000AA}";
  const std::string script = "Set Variable: MODE keep\nCreate Media Center: \"$TEMPDIR$app\\\\tool.exe\" \"\" \"\" " +
                             id +
                             " \"Vornik Centre\"\n"
                             "If: MODE equals delete\n"
                             "  Delete Media Center: " +
                             id + "\nEnd\nTerminate with Exit Code: 100\n";
  auto setup = test::TestSetup::FromScript("media-center", script);
  ASSERT_EQ(setup->Run("/s MODE=keep").exitCode, 100u);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, apps + id, "Title"), "Vornik Centre");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, start + id, "AppId"), id);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, start + id, "Run"), setup->Temp() + "app\\tool.exe");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, start + id, "TimeStamp"), "dword:141509460");
  // empty context and image write neither value
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, start + id, "Context"), "<no value>");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, start + id, "ImageUrl"), "<no value>");
  ASSERT_EQ(setup->Run("/s MODE=delete").exitCode, 100u);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, apps + id, "Title"), "<no key>");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, start + id, "AppId"), "<no key>");
}

}  // namespace
}  // namespace vornik

namespace vornik {
namespace {

// The helper library's calls. Registering a game is left to Windows: Wine's own Games
// Explorer (x86_64, Wine 8) ends the calling process in its AddGame, whoever calls it. Wine
// also takes its own gameux.dll for any library of that name, so the test loads the helper
// under another name.
TEST(ShellStatements, GamesExplorerHelper) {
  test::ScratchFolder scratch("games-helper");
  const std::string helper = scratch / "vornik_gameux.dll";
  ASSERT_TRUE(CopyFileA(test::BuildFile("engine/gameux/gameux.dll").c_str(), helper.c_str(), FALSE));
  HMODULE module = LoadLibraryA(helper.c_str());
  ASSERT_TRUE(module);
  using Install = HRESULT(WINAPI*)(const char*, const char*, DWORD);
  using Uninstall = HRESULT(WINAPI*)(const char*);
  auto install = reinterpret_cast<Install>(reinterpret_cast<void*>(GetProcAddress(module, "GameExplorerInstallA")));
  auto uninstall =
      reinterpret_cast<Uninstall>(reinterpret_cast<void*>(GetProcAddress(module, "GameExplorerUninstallA")));
  ASSERT_TRUE(install && uninstall);
  EXPECT_EQ(install("", "C:\\games", 2), E_INVALIDARG);
  EXPECT_EQ(uninstall(nullptr), E_INVALIDARG);
  // a definition it never registered: nothing to take away
  EXPECT_EQ(uninstall((scratch / "never.dll").c_str()), S_FALSE);
  FreeLibrary(module);
}

// The statements write the helper out and call it on a worker; under Wine the system's own
// library of that name answers, which lacks the calls, so the statements end without effect.
TEST(ShellStatements, GamesExplorerStatementsRun) {
  const std::string script =
      "Create Games Explorer: \"$TEMPDIR$game dir\\\\game.dll\" \"$TEMPDIR$game dir\"\n"
      "Delete Games Explorer: \"$TEMPDIR$game dir\\game.dll\"\n"
      "Terminate with Exit Code: 100\n";
  auto setup = test::TestSetup::FromScript("games", script);
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
}

}  // namespace
}  // namespace vornik

namespace vornik {
namespace {

// Where the shell offers no pin verbs (Wine has no shell32.dll.mui), pinning falls back to
// the pinned-link folders: the target's link there takes the shortcut's name, and unpinning
// gives it back. The pin phase leaves alone what the previous installation already pinned.
TEST(ShellStatements, PinStepFallsBackToThePinnedLinkFolders) {
  test::ScratchFolder scratch("pin");
  const std::string target = scratch / "tool.exe", shortcut = scratch / "Vornik Tool.lnk";
  ASSERT_TRUE(WriteFileBytes(target, "not a program"));
  ShellLinkFields fields;
  fields.target = target;
  ASSERT_EQ(SaveShellLink(shortcut, fields), S_OK);
  const std::string taskbar = PinnedFolder("TaskBar"), start = PinnedFolder("StartMenu");
  for (const std::string& folder : {taskbar, start}) {
    SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
    ASSERT_EQ(SaveShellLink(folder + "tool.lnk", fields), S_OK);  // as the shell would have pinned the target
  }
  const std::string entry = shortcut + "|7X|" + target;
  // pinned to the taskbar before: only the Start menu is pinned now
  RunPinStep(true, {shortcut + "|7|" + target}, {entry});
  EXPECT_TRUE(Exists(taskbar + "tool.lnk"));
  EXPECT_FALSE(Exists(taskbar + "Vornik Tool.lnk"));
  EXPECT_TRUE(Exists(start + "Vornik Tool.lnk"));
  EXPECT_FALSE(Exists(start + "tool.lnk"));
  // the unpin phase gives the Start menu's link back its target's name
  RunPinStep(false, {shortcut + "|X|" + target}, {});
  EXPECT_TRUE(Exists(start + "tool.lnk"));
  EXPECT_FALSE(Exists(start + "Vornik Tool.lnk"));
  // neither the shortcut nor the target exists: nothing happens
  PinShortcut(scratch / "none.lnk", scratch / "none.exe", true, true, true);
  for (const std::string& folder : {taskbar, start}) DeleteFileA((folder + "tool.lnk").c_str());
}

}  // namespace
}  // namespace vornik
