// hostbridge driven through its exports, as the Java VM calls them, with a JNIEnv of our own.
#include <windows.h>

#include <gtest/gtest.h>
#include <jni.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <shlobj.h>

#include <cwctype>
#include <optional>
#include <string>
#include <thread>

#include "jni/modified_utf8.h"
#include "jni/testing/fake_jni.h"
#include "launchers/instance_name.h"
#include "tests/launchers/win_test_support.h"

namespace vornik {
namespace {

using namespace std::string_literals;
using testing::FakeJni;
using testing::UniqueTag;

using StringOfString = jstring(JNICALL*)(JNIEnv*, jclass, jstring);
using BoolOfStrings = jboolean(JNICALL*)(JNIEnv*, jclass, jstring, jstring);
using LongOfString = jlong(JNICALL*)(JNIEnv*, jclass, jstring);
using IntOfLong = jint(JNICALL*)(JNIEnv*, jclass, jlong);
using IntOfLongInt = jint(JNICALL*)(JNIEnv*, jclass, jlong, jint);
using StringOfStringInt = jstring(JNICALL*)(JNIEnv*, jclass, jstring, jint);
using BoolOfStringInt = jboolean(JNICALL*)(JNIEnv*, jclass, jstring, jint);
using IntOfNothing = jint(JNICALL*)(JNIEnv*, jclass);
using StringOfNothing = jstring(JNICALL*)(JNIEnv*, jclass);
using BoolOfNothing = jboolean(JNICALL*)(JNIEnv*, jclass);
using Chooser = jstring(JNICALL*)(JNIEnv*, jclass, jint, jstring, jstring, jstring);
using VoidOfInt = void(JNICALL*)(JNIEnv*, jclass, jint);
using VoidOfThreeInts = void(JNICALL*)(JNIEnv*, jclass, jint, jint, jint);

// The same key the library uses, repeated here so the tests can open the stored values directly.
constexpr char kPreferencesKey[] = "SOFTWARE\\Pellory\\Mirrowen";

// Loads the built hostbridge library afresh for each test and drives it through a FakeJni
// environment. That environment's bookkeeping is checked when the test ends.
class Hostbridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // UniqueModule frees the library when the fixture is destroyed.
    module_.reset(LoadLibraryW(testing::BuiltFile(HOSTBRIDGE_DLL).c_str()));
    ASSERT_TRUE(module_) << "hostbridge.dll not loaded";
  }
  void TearDown() override {
    // every character handed out was given back, and no malformed text reached the VM
    EXPECT_EQ(jni_.Outstanding(), 0u);
    EXPECT_EQ(jni_.MalformedUtf(), 0);
  }

  template <typename Fn>
  Fn Export(const char* cls, const char* method) {
    // Example: cls "OSEvent" and method "init" give the exported name ending in "_OSEvent_init",
    // the name the VM would look up.
    std::string name = std::string("Java_com_pellory_common_os_") + cls + "_" + method;
    FARPROC address = GetProcAddress(module_.get(), name.c_str());
    // This is an EXPECT rather than an ASSERT because ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
  }

  JNIEnv* env() { return jni_.env(); }
  // S turns wide text into a Java string held by FakeJni. Text reads one back, with no value for a
  // null result.
  jstring S(const std::wstring& text) { return jni_.String(text); }
  std::optional<std::wstring> Text(jstring text) { return jni_.Text(text); }

  // Get and Set look up the preference exports afresh on each call. Set's jboolean converts to
  // bool.
  std::optional<std::wstring> Get(const std::wstring& name) {
    return Text(Export<StringOfString>("OSAppPreferences", "get")(env(), nullptr, S(name)));
  }
  bool Set(const std::wstring& name, const std::wstring& value) {
    return Export<BoolOfStrings>("OSAppPreferences", "set")(env(), nullptr, S(name), S(value));
  }

  FakeJni jni_;
  UniqueModule module_;
};

// A registry value put back as it was when the test ends.
class SavedValue {
 public:
  // Reads the value's type and size first with no buffer, then reads its bytes. existed_ is set
  // only when both reads succeed, so an absent value is deleted again at the end.
  SavedValue(HKEY root, std::string path, std::string name) : root_(root), path_(std::move(path)), name_(std::move(name)) {
    UniqueKey key;
    if (RegOpenKeyExA(root_, path_.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
    DWORD size = 0;
    if (RegQueryValueExA(key.get(), name_.c_str(), nullptr, &type_, nullptr, &size) != ERROR_SUCCESS) return;
    data_.resize(size);
    if (RegQueryValueExA(key.get(), name_.c_str(), nullptr, &type_, reinterpret_cast<BYTE*>(data_.data()), &size) ==
        ERROR_SUCCESS)
      existed_ = true;
  }
  // Restores the original bytes and type, or removes whatever the test wrote. The key itself
  // stays.
  ~SavedValue() {
    if (existed_)
      Write(type_, data_);
    else
      Remove();
  }
  void Write(DWORD type, const std::string& data) const {
    UniqueKey key;
    // Creates the key when it is missing and opens it otherwise. Failures are not checked here but
    // show up in the assertions that read the value back.
    RegCreateKeyExA(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
    RegSetValueExA(key.get(), name_.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size()));
  }
  // Adds the terminating zero a REG_SZ value normally carries, so "" is stored as one zero byte.
  void WriteText(const std::string& text) const { Write(REG_SZ, text + '\0'); }
  // The DWORD's own four bytes in memory order, which is what REG_DWORD expects on this platform.
  void WriteDword(DWORD value) const { Write(REG_DWORD, std::string(reinterpret_cast<const char*>(&value), 4)); }
  void Remove() const {
    UniqueKey key;
    // Deletes only the value; the key is left in place.
    if (RegOpenKeyExA(root_, path_.c_str(), 0, KEY_ALL_ACCESS, key.put()) == ERROR_SUCCESS)
      RegDeleteValueA(key.get(), name_.c_str());
  }

 private:
  HKEY root_;
  std::string path_, name_;
  DWORD type_ = 0;
  std::string data_;
  bool existed_ = false;
};

// Each wide character is cut to a char, so only ASCII text survives unchanged.
std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

// ---- preferences

TEST_F(Hostbridge, PreferencesRoundTripAnyText) {
  const std::wstring name = UniqueTag(L"pref");
  SavedValue stored(HKEY_LOCAL_MACHINE, kPreferencesKey, Narrow(name));  // none yet: removed at the end
  // Covers ASCII, accented and Cyrillic letters, CJK text, a character outside the Basic
  // Multilingual Plane that needs a surrogate pair, empty text, and 16,000 bytes, just under the
  // read buffer.
  const std::wstring values[] = {L"plain", L"Gr\u00fc\u00dfe \u00c1\u044d \u6771\u4eac \U0001F600", L"",
                                 std::wstring(16000, L'x')};
  for (const std::wstring& value : values) {
    ASSERT_TRUE(Set(name, value));
    EXPECT_EQ(Get(name), value) << value.size();
  }
  // stored machine-wide as the modified UTF-8 bytes of the text, without a terminating zero
  ASSERT_TRUE(Set(name, L"Gr\u00fc\u00dfe"));
  UniqueKey key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPreferencesKey, 0, KEY_READ, key.put()), ERROR_SUCCESS);
  // Zero-filled, so the stored bytes, which carry no terminator, still end as a C string.
  char data[64] = {};
  DWORD size = sizeof data;
  ASSERT_EQ(RegQueryValueExA(key.get(), Narrow(name).c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size),
            ERROR_SUCCESS);
  // ü and ß each take two bytes in modified UTF-8, the same as in standard UTF-8 for these
  // characters.
  EXPECT_EQ(std::string(data), "Gr\xC3\xBC\xC3\x9F" "e");

  // a name of any text works as well
  const std::wstring wideName = name + L"-\u00e9t\u00e9";
  // The guard must name the value by the bytes the library stores, which are the modified UTF-8
  // form of the name.
  SavedValue wideStored(HKEY_LOCAL_MACHINE, kPreferencesKey,
                        ToModifiedUtf8(std::u16string(wideName.begin(), wideName.end())));
  ASSERT_TRUE(Set(wideName, L"summer"));
  EXPECT_EQ(Get(wideName), L"summer");
}

TEST_F(Hostbridge, PreferencesFallBackToTheUserAndReadMachineWideFirst) {
  const std::string name = Narrow(UniqueTag(L"pref"));
  SavedValue machine(HKEY_LOCAL_MACHINE, kPreferencesKey, name);
  SavedValue user(HKEY_CURRENT_USER, kPreferencesKey, name);
  machine.WriteText("");  // the machine-wide key exists...
  machine.Remove();       // ...without this value
  user.WriteText("from the user");
  // The machine-wide key opens but lacks the value, so the user's key answers.
  EXPECT_EQ(Get(testing::Utf8ToWide(name)), L"from the user");
  machine.WriteText("from the machine");
  // Once both roots hold the value, the machine-wide one wins.
  EXPECT_EQ(Get(testing::Utf8ToWide(name)), L"from the machine");
  machine.Remove();
  user.Remove();
  // Neither root holds the value any more, so the export returns null.
  EXPECT_EQ(Get(testing::Utf8ToWide(name)), std::nullopt);
}

TEST_F(Hostbridge, PreferencesWrittenByOthersInTheAnsiCodePageReadAsText) {
  const std::string name = Narrow(UniqueTag(L"pref"));
  SavedValue machine(HKEY_LOCAL_MACHINE, kPreferencesKey, name);
  machine.WriteText("C:\\Programme\\M\xFCller");  // as a setup writes it
  // The single byte reads back as the matching character. This expectation assumes an ANSI code
  // page in which that byte is ü.
  EXPECT_EQ(Get(testing::Utf8ToWide(name)), L"C:\\Programme\\M\u00fcller");
}

TEST_F(Hostbridge, PreferencesRefuseBadInput) {
  auto get = Export<StringOfString>("OSAppPreferences", "get");
  auto set = Export<BoolOfStrings>("OSAppPreferences", "set");
  const std::wstring name = UniqueTag(L"pref");
  SavedValue stored(HKEY_LOCAL_MACHINE, kPreferencesKey, Narrow(name));
  // A null name is refused before any registry call.
  EXPECT_EQ(get(env(), nullptr, FakeJni::JavaNull()), nullptr);
  EXPECT_EQ(get(env(), nullptr, S(L"")), nullptr);  // not the key's default value
  EXPECT_FALSE(set(env(), nullptr, FakeJni::JavaNull(), S(L"v")));
  EXPECT_FALSE(set(env(), nullptr, S(L""), S(L"v")));
  EXPECT_FALSE(set(env(), nullptr, S(name), FakeJni::JavaNull()));
  // None of the refused calls stored anything under this name.
  EXPECT_EQ(Get(name), std::nullopt);
  // a value beyond the 16,384-byte buffer is stored but cannot be read back
  ASSERT_TRUE(Set(name, std::wstring(16385, L'x')));
  EXPECT_EQ(Get(name), std::nullopt);
}

// ---- events

TEST_F(Hostbridge, EventsSignalOnceAndTimeOut) {
  auto init = Export<LongOfString>("OSEvent", "init");
  auto signal = Export<IntOfLong>("OSEvent", "signal");
  auto waitFor = Export<IntOfLongInt>("OSEvent", "waitFor");
  auto destroy = Export<IntOfLong>("OSEvent", "destroy");
  const std::wstring name = UniqueTag(L"event");

  jlong event = init(env(), nullptr, S(name));
  ASSERT_NE(event, -1);
  // A zero-millisecond wait on the fresh, unsignalled event returns the timeout code 2 at once.
  EXPECT_EQ(waitFor(env(), nullptr, event, 0), 2);
  EXPECT_EQ(signal(env(), nullptr, event), 0);
  // The 10-second limit keeps a missing signal from blocking the test indefinitely.
  EXPECT_EQ(waitFor(env(), nullptr, event, 10000), 0);
  EXPECT_EQ(waitFor(env(), nullptr, event, 20), 2);  // auto-reset: one signal, one wait

  // the same name is the same event, for this process or any other
  jlong same = init(env(), nullptr, S(name));
  // Opening an existing event by name yields a second, distinct handle to the same event.
  ASSERT_NE(same, -1);
  EXPECT_EQ(signal(env(), nullptr, same), 0);
  // A signal sent through one handle releases a wait on the other.
  EXPECT_EQ(waitFor(env(), nullptr, event, 10000), 0);
  // A handle opened directly through the system plays another process. The ASCII name reads the
  // same in its narrow and wide forms.
  UniqueHandle opened(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
  ASSERT_TRUE(opened);
  SetEvent(opened.get());
  EXPECT_EQ(waitFor(env(), nullptr, same, 10000), 0);

  // Each handle closes separately, and destroy reports success with a nonzero result.
  EXPECT_NE(destroy(env(), nullptr, same), 0);
  EXPECT_NE(destroy(env(), nullptr, event), 0);
}

TEST_F(Hostbridge, EventsRefuseBadInputWithoutWaiting) {
  auto init = Export<LongOfString>("OSEvent", "init");
  auto signal = Export<IntOfLong>("OSEvent", "signal");
  auto waitFor = Export<IntOfLongInt>("OSEvent", "waitFor");
  auto destroy = Export<IntOfLong>("OSEvent", "destroy");
  EXPECT_EQ(init(env(), nullptr, FakeJni::JavaNull()), -1);
  EXPECT_EQ(init(env(), nullptr, S(L"")), -1);
  // A backslash names a kernel namespace, and no such namespace exists here, so creation fails.
  EXPECT_EQ(init(env(), nullptr, S(L"no\\such\\namespace")), -1);
  // "no handle", zero and the pseudo-handles of the process and thread: a wait on those
  // would block for the whole time (for ever with -1), so none may reach the system
  for (jlong bad : {jlong(-1), jlong(0), jlong(-2), jlong(-6)}) {
    EXPECT_EQ(signal(env(), nullptr, bad), -1) << bad;
    EXPECT_EQ(waitFor(env(), nullptr, bad, -1), -1) << bad;
    // destroy reports 0 for these handles, the same result as a failed close.
    EXPECT_EQ(destroy(env(), nullptr, bad), 0) << bad;
  }
}

// ---- single instance

TEST_F(Hostbridge, UniqueNamesAreTheLaunchersNames) {
  auto create = Export<StringOfStringInt>("Hostbridge", "createUniqueName");
  // Flags 0 leave the prefix on its own.
  EXPECT_EQ(Text(create(env(), nullptr, S(L"X"), 0)), L"X");
  // Flags 3 add the desktop name and then 16 hexadecimal digits, each after a hyphen.
  std::wstring name = Text(create(env(), nullptr, S(L"X"), 3)).value_or(L"");
  wchar_t desktop[256] = {};
  // The buffer size is given in bytes, as this call expects.
  GetUserObjectInformationW(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, desktop, sizeof desktop, nullptr);
  // Example: with prefix "X" and a desktop named Default, the length is 2 + 7 + 17 = 26
  // characters.
  ASSERT_EQ(name.size(), 2 + wcslen(desktop) + 17) << name;
  EXPECT_EQ(name.substr(0, name.size() - 16), std::wstring(L"X-") + desktop + L"-");
  for (size_t i = name.size() - 16; i < name.size(); ++i) EXPECT_TRUE(std::iswxdigit(name[i])) << name;

  // exactly what applaunch looks for
  EXPECT_EQ(Text(create(env(), nullptr, S(kMirrowenInstancePrefix), 1)),
            UniqueInstanceName(kMirrowenInstancePrefix, kInstanceBySession));
  // A non-ASCII prefix passes through unchanged, because the name is built in UTF-16.
  EXPECT_EQ(Text(create(env(), nullptr, S(L"\u00dcn\u00efc\u00f6d\u00e9"), 0)), L"\u00dcn\u00efc\u00f6d\u00e9");
  // no prefix, or one far too long
  EXPECT_EQ(Text(create(env(), nullptr, FakeJni::JavaNull(), 0)), L"");
  // A null prefix counts as an empty one, so flags 2 give only the hyphen and the desktop name.
  EXPECT_EQ(Text(create(env(), nullptr, FakeJni::JavaNull(), 2)), std::wstring(L"-") + desktop);
  // The result is cut to 259 characters. A long prefix fills all of them, so the suffixes flags 7
  // would add never appear.
  EXPECT_EQ(Text(create(env(), nullptr, S(std::wstring(100000, L'p')), 7)), std::wstring(259, L'p'));
}

TEST_F(Hostbridge, SecondInstanceTestInOneProcessAnswersFalse) {
  auto present = Export<BoolOfStringInt>("Hostbridge", "isInstancePresent");
  const std::wstring prefix = UniqueTag(L"instance");
  // The test's own handle plays the other instance. It is created without ownership, so only the
  // existence of the name matters.
  UniqueHandle other(CreateMutexW(nullptr, FALSE, UniqueInstanceName(prefix, 1).c_str()));
  ASSERT_TRUE(other);
  // Flags 0 give a different name, and nothing holds an object under it.
  EXPECT_FALSE(present(env(), nullptr, FakeJni::JavaNull(), 0));  // names nothing, holds nothing
  EXPECT_TRUE(present(env(), nullptr, S(prefix), 1));
  EXPECT_FALSE(present(env(), nullptr, S(prefix), 1));  // even while the other holder goes on
  // Closing the test's handle would destroy a mutex that nothing else holds. The open below
  // succeeding therefore shows that the library still holds a handle.
  other.reset();
  UniqueHandle held(OpenMutexW(SYNCHRONIZE, FALSE, UniqueInstanceName(prefix, 1).c_str()));
  EXPECT_TRUE(held) << "the library keeps its mutex";
}

TEST_F(Hostbridge, NoOtherHolderMeansNoInstance) {
  auto present = Export<BoolOfStringInt>("Hostbridge", "isInstancePresent");
  // A fresh tag with nothing created under it beforehand.
  EXPECT_FALSE(present(env(), nullptr, S(UniqueTag(L"instance")), 3));
}

// ---- choosers, driven from the test's main thread while the export runs on another

// The first visible dialog box of this process, once it appears.
HWND AwaitDialog() {
  // Up to 600 polls 50 ms apart, about 30 seconds, before giving up.
  for (int tries = 0; tries < 600; ++tries) {
    // "#32770" is the system's dialog box class, shared by the open and save dialogs and the
    // folder browser.
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w; w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
      DWORD process = 0;
      GetWindowThreadProcessId(w, &process);
      // Dialogs of other processes, and hidden ones, are passed over.
      if (process == GetCurrentProcessId() && IsWindowVisible(w)) return w;
    }
    Sleep(50);
  }
  return nullptr;
}

class Choosers : public Hostbridge {
 protected:
  void SetUp() override {
    Hostbridge::SetUp();
    // Three files to choose from, in a folder whose name contains a non-ASCII character.
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"}) testing::WriteWholeFile(docs_ / name, "text");
    GetCurrentDirectoryW(MAX_PATH, original_);
    // Moves the current folder away from docs_, so Choose can see whether the chooser puts it back
    // rather than leaving the dialog's folder in place.
    ASSERT_TRUE(SetCurrentDirectoryW(elsewhere_.path().c_str()));
  }
  void TearDown() override {
    SetCurrentDirectoryW(original_);  // lets the folder go
    Hostbridge::TearDown();
  }
  // Runs a chooser on its own thread; `drive` answers its dialog. The chooser's result.
  template <typename Call, typename Drive>
  std::optional<std::wstring> Choose(Call call, Drive drive) {
    jstring result = nullptr;
    // The dialog is modal and blocks its thread until answered. The chooser therefore runs on its
    // own thread while this one finds and drives the dialog.
    std::thread chooser([&] { result = call(); });
    HWND dialog = AwaitDialog();
    EXPECT_TRUE(dialog) << "no dialog";
    if (dialog) drive(dialog);
    // result is read only after join, once the chooser thread has written it.
    chooser.join();
    // the dialogs move the current folder; the caller's is back
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    // Confirms that CurrentFolderKeeper restored the folder set in SetUp.
    EXPECT_EQ(std::wstring(current), elsewhere_.path());
    return Text(result);
  }
  // The text of the selected item of a dialog's tree control (the folder browser's).
  static std::wstring SelectedTreeText(HWND dialog) {
    // Looks for the tree among the dialog's children, then one level below each child.
    HWND tree = FindWindowExW(dialog, nullptr, L"SysTreeView32", nullptr);
    for (HWND child = GetWindow(dialog, GW_CHILD); !tree && child; child = GetWindow(child, GW_HWNDNEXT))
      tree = FindWindowExW(child, nullptr, L"SysTreeView32", nullptr);
    if (!tree) return std::wstring();
    // TVGN_CARET asks for the selected item.
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!item) return std::wstring();
    wchar_t text[MAX_PATH] = {};
    TVITEMW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = MAX_PATH;
    SendMessageW(tree, TVM_GETITEMW, 0, LPARAM(&tv));
    return text;
  }
  static void Press(HWND dialog, int button) {
    // Posted rather than sent, so this thread does not wait inside the dialog while it closes and
    // the chooser returns.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(dialog, button)));
  }
  static void TypeFileNameAndOk(HWND dialog, const wchar_t* text) {
    // Both file-name controls get the text, so whichever one the dialog shows receives it.
    SendMessageW(dialog, CDM_SETCONTROLTEXT, edt1, LPARAM(text));
    SendMessageW(dialog, CDM_SETCONTROLTEXT, cmb13, LPARAM(text));
    Press(dialog, IDOK);
  }
  jstring Files(const char* method, jstring folder, jstring filter, jstring extension) {
    // The leading int is passed as 0 and ignored by the library.
    return Export<Chooser>("Hostbridge", method)(env(), nullptr, 0, folder, filter, extension);
  }

  testing::TempFolder docs_{L"docs \u00fc"}, elsewhere_{L"elsewhere"};
  wchar_t original_[MAX_PATH] = {};
};

TEST_F(Choosers, OpenReturnsOnePathOrFolderAndNames) {
  // the filter as the Java side builds it: pairs separated by zero characters
  const std::wstring filter = L"Text files\0*.txt\0All files\0*.*\0"s;
  auto open = [&] { return Files("chooseFiles", S(docs_.path()), S(filter), S(L"txt")); };
  // Quoted names typed together select several files, which come back as the folder followed by
  // each name.
  EXPECT_EQ(Choose(open, [](HWND d) { TypeFileNameAndOk(d, L"\"a.txt\" \"b.txt\" \"c.txt\""); }),
            docs_.path() + L"|a.txt|b.txt|c.txt");
  // A single selection returns its full path, not the folder and name.
  EXPECT_EQ(Choose(open, [](HWND d) { TypeFileNameAndOk(d, L"b.txt"); }), docs_ / L"b.txt");
  EXPECT_EQ(Choose(open, [](HWND d) { Press(d, IDCANCEL); }), std::nullopt);
}

TEST_F(Choosers, SaveAsReturnsThePath) {
  // The s suffix keeps the embedded zeros. Without it, the literal would stop at its first zero.
  auto save = [&] { return Files("saveAs", S(docs_.path()), S(L"All\0*.*\0"s), S(L"txt")); };
  EXPECT_EQ(Choose(save, [](HWND d) { TypeFileNameAndOk(d, L"c.txt"); }), docs_ / L"c.txt");
  EXPECT_EQ(Choose(save, [](HWND d) { Press(d, IDCANCEL); }), std::nullopt);
}

TEST_F(Choosers, NullParametersMeanNone) {
  auto open = [&] { return Files("chooseFiles", nullptr, nullptr, nullptr); };
  // With no initial folder, the name is typed as a full path.
  EXPECT_EQ(Choose(open, [&](HWND d) { TypeFileNameAndOk(d, (docs_ / L"a.txt").c_str()); }), docs_ / L"a.txt");
  auto save = [&] { return Files("saveAs", nullptr, nullptr, nullptr); };
  EXPECT_EQ(Choose(save, [](HWND d) { Press(d, IDCANCEL); }), std::nullopt);
}

TEST_F(Choosers, DirectoryReturnsTheChosenFolder) {
  using DirectoryChooser = jstring(JNICALL*)(JNIEnv*, jclass, jint, jstring, jstring);
  auto chooseDirectory = Export<DirectoryChooser>("Hostbridge", "chooseDirectory");
  // The title is set, and the trailing string is ignored.
  auto choose = [&] { return chooseDirectory(env(), nullptr, 0, S(L"Pick a folder"), nullptr); };
  // The browser finds a path in its tree by comparing each folder's recorded times, and the
  // other tests change the temporary folder all the time: once TEMP changed after the tree
  // read it, no selection below it would ever match. The folder to choose sits in a parent of
  // its own at the top of the drive, which nothing else touches.
  testing::TempFolder quiet(L"zel-choosers", L"C:");
  testing::TempFolder chosen(L"docs \u00fc", quiet.path());
  EXPECT_EQ(Choose(choose,
                   [&](HWND d) {
                     // the browser fills its tree and selects its start folder after it shows:
                     // select ours until the tree's selection is ours
                     std::wstring name = chosen.path().substr(chosen.path().find_last_of(L'\\') + 1);
                     // Up to 400 tries 50 ms apart, about 20 seconds.
                     for (int tries = 0; tries < 400 && SelectedTreeText(d) != name; ++tries) {
                       // TRUE tells the browser that lParam is a path rather than an item list.
                       SendMessageW(d, BFFM_SETSELECTIONW, TRUE, LPARAM(chosen.path().c_str()));
                       Sleep(50);
                     }
                     Press(d, IDOK);
                   }),
            chosen.path());
  // With no title at all, cancelling returns null.
  auto untitled = [&] { return chooseDirectory(env(), nullptr, 0, nullptr, nullptr); };
  EXPECT_EQ(Choose(untitled, [](HWND d) { Press(d, IDCANCEL); }), std::nullopt);
}

// ---- system information

TEST_F(Hostbridge, OsNameAndVersion) {
  // getOSName always returns 1.
  EXPECT_EQ(Export<IntOfNothing>("Hostbridge", "getOSName")(env(), nullptr), 1);
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExW(&version));
  // Compared with the major.minor pair that GetVersionExW reports.
  EXPECT_EQ(Text(Export<StringOfNothing>("Hostbridge", "getOSVersion")(env(), nullptr)),
            std::to_wstring(version.dwMajorVersion) + L"." + std::to_wstring(version.dwMinorVersion));
}

TEST_F(Hostbridge, MeasurementSystemFromTheDefaultUser) {
  auto isMetric = Export<BoolOfNothing>("Hostbridge", "isMetric");
  SavedValue measure(HKEY_USERS, ".DEFAULT\\Control Panel\\International", "iMeasure");
  struct Case {
    const char* text;
    bool metric;
  } cases[] = {{"1", false}, {"0", true}, {"2", false}, {"abc", true}, {"", true}};
  for (const Case& c : cases) {
    measure.WriteText(c.text);
    EXPECT_EQ(bool(isMetric(env(), nullptr)), c.metric) << c.text;
  }
  measure.Remove();
  // With the value gone, the default of 0 makes it metric.
  EXPECT_TRUE(isMetric(env(), nullptr));
}

TEST_F(Hostbridge, ProxySettingsOfTheUser) {
  auto usingProxy = Export<BoolOfNothing>("Hostbridge", "isUsingProxy");
  auto proxyHost = Export<StringOfNothing>("Hostbridge", "getProxyHost");
  const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  SavedValue enable(HKEY_CURRENT_USER, key, "ProxyEnable");
  SavedValue server(HKEY_CURRENT_USER, key, "ProxyServer");

  enable.WriteDword(1);
  server.WriteText("proxy.example:8080");
  EXPECT_TRUE(usingProxy(env(), nullptr));
  EXPECT_EQ(Text(proxyHost(env(), nullptr)), L"proxy.example:8080");

  enable.WriteDword(0);
  EXPECT_FALSE(usingProxy(env(), nullptr));
  // A REG_SZ "1" is two bytes with its zero, so the size check refuses it.
  enable.WriteText("1");  // not four bytes
  EXPECT_FALSE(usingProxy(env(), nullptr));
  // An eight-byte value does not fit the four-byte buffer and reads as missing.
  enable.Write(REG_QWORD, std::string("\x01\0\0\0\0\0\0\0", 8));
  EXPECT_FALSE(usingProxy(env(), nullptr));

  enable.Remove();
  server.Remove();
  EXPECT_FALSE(usingProxy(env(), nullptr));
  // A missing ProxyServer gives an empty string, not null.
  EXPECT_EQ(Text(proxyHost(env(), nullptr)), L"");
}

TEST_F(Hostbridge, TerminalServicesOrCitrix) {
  auto underTs = Export<BoolOfNothing>("Hostbridge", "isUnderWindowsTerminalServices");
  SavedValue compat(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Terminal Server", "TSAppCompat");
  SavedValue citrix(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Citrix", "ProductVersion");
  // Removing the second value first lets TSAppCompat alone decide the next three checks.
  citrix.Remove();
  compat.WriteDword(1);
  EXPECT_TRUE(underTs(env(), nullptr));
  compat.WriteDword(0);
  // Both 0 and a missing value fall through to the absent second value.
  EXPECT_FALSE(underTs(env(), nullptr));
  compat.Remove();
  EXPECT_FALSE(underTs(env(), nullptr));
  citrix.WriteText("7.15.2000.1234");  // longer than four bytes still counts
  EXPECT_TRUE(underTs(env(), nullptr));
}

TEST_F(Hostbridge, SplashAndSkinCallsDoNothing) {
  // Shows only that both exports exist and return.
  Export<VoidOfInt>("Hostbridge", "nativeCancelSplash")(env(), nullptr, 0);
  Export<VoidOfThreeInts>("Hostbridge", "skinMainWindow")(env(), nullptr, 0, 0, 0);
}

}  // namespace
}  // namespace vornik
