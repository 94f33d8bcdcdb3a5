// hostbridge: operating-system services for the installed Java application
// (com.pellory.common.os.Hostbridge, OSAppPreferences and OSEvent). Every export reports
// failure through its result only: null, -1, false or an empty string.
#include <windows.h>

#include <jni.h>

#include <cstring>
#include <limits>
#include <string>

#include "engine/common/handles.h"
#include "engine/common/os_version.h"
#include "formats/text.h"
#include "jni/hostbridge_choosers.h"
#include "jni/java_strings.h"
#include "launchers/instance_name.h"

namespace vornik {
namespace {

// Room for the text of one registry value, in bytes. The read buffer is one byte longer, so a
// value that fills all of it still ends in a zero.
constexpr DWORD kTextBufferBytes = 16384;
// The registry path of the application preferences, read and written under each root in
// kPreferenceRoots.
constexpr char kPreferencesKey[] = "SOFTWARE\\Pellory\\Mirrowen";
// Machine-wide first; the user's own key is the fallback.
const HKEY kPreferenceRoots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
// Holds the per-user proxy settings that getProxyHost and isUsingProxy read.
constexpr char kInternetSettingsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A value read into a zero-filled buffer, up to its first zero byte. A key that cannot be
// opened counts as a missing value; the value's type is not checked.
std::optional<std::string> ReadRegistryText(HKEY root, const char* path, const char* value) {
  UniqueKey key;
  // key.put() hands the UniqueKey's slot to the system, so the opened key is closed on every
  // return path when key leaves scope.
  if (RegOpenKeyExA(root, path, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return std::nullopt;
  std::string buffer(kTextBufferBytes + 1, '\0');  // a zero beyond what is offered ends any value
  // size goes in as the number of bytes offered and comes back as the number stored. A value
  // longer than 16,384 bytes makes the query fail with more data pending, so nothing is returned
  // rather than a cut value.
  DWORD size = kTextBufferBytes;
  if (RegQueryValueExA(key.get(), value, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // Trims at the first zero byte. A value stored without a terminator ends at the zero fill, and
  // one stored with a terminator loses it, so "ab" reads as the same two-byte text either way.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// A value that reads as exactly four bytes.
std::optional<DWORD> ReadRegistryDword(HKEY root, const char* path, const char* value) {
  UniqueKey key;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return std::nullopt;
  // data starts at zero, so only what the query writes can be returned.
  DWORD data = 0, size = sizeof data;
  // The type is never checked; the size test alone does the refusing. A string "1" is two bytes
  // with its zero and fails it, and an eight-byte QWORD fails the query for want of room.
  if (RegQueryValueExA(key.get(), value, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
      size != sizeof data)
    return std::nullopt;
  return data;
}

// True when the key opens and the value exists, whatever its type, size or content. Nothing is
// read.
bool RegistryValueExists(HKEY root, const char* path, const char* value) {
  UniqueKey key;
  return RegOpenKeyExA(root, path, 0, KEY_READ, key.put()) == ERROR_SUCCESS &&
         RegQueryValueExA(key.get(), value, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Names of preferences and events: an empty one names nothing.
std::optional<std::string> JavaName(JNIEnv* env, jstring name) {
  // Null Java strings and strings that cannot be read both come back without a value.
  auto bytes = JavaModifiedUtf8(env, name);
  // An empty name would address a key's default value in the registry, or make an unnamed event
  // that no other process could open, so it is refused.
  if (!bytes || bytes->empty()) return std::nullopt;
  return bytes;
}

// Event handles travel as Java longs. No real handle is zero or negative: -1 is "no handle",
// and the pseudo-handles (the current process and thread) are never events, so none of
// them may reach a wait.
HANDLE EventHandle(jlong value) {
  // Rejecting everything at or below zero covers -1 and every negative pseudo-handle value in one
  // test. Values above intptr_t's maximum can only occur where a pointer is narrower than a jlong.
  if (value <= 0 || value > std::numeric_limits<intptr_t>::max()) return nullptr;
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(value));
}

jboolean ToJava(bool value) { return value ? JNI_TRUE : JNI_FALSE; }

}  // namespace
}  // namespace vornik

using namespace vornik;

// ---- OSAppPreferences

extern "C" JNIEXPORT jstring JNICALL Java_com_pellory_common_os_OSAppPreferences_get(JNIEnv* env, jclass,
                                                                                   jstring name) {
  return JniGuard<jstring>(nullptr, [&]() -> jstring {
    auto valueName = JavaName(env, name);
    if (!valueName) return nullptr;
    // The machine-wide key is tried first. A root whose key is missing, lacks the value, or holds
    // one longer than the buffer falls through to the user's key, and null is returned only when
    // both roots fail.
    for (HKEY root : kPreferenceRoots)
      if (auto text = ReadRegistryText(root, kPreferencesKey, valueName->c_str()))
        return NewJavaStringFromBytes(env, *text);
    return nullptr;
  });
}

extern "C" JNIEXPORT jboolean JNICALL Java_com_pellory_common_os_OSAppPreferences_set(JNIEnv* env, jclass,
                                                                                    jstring name, jstring value) {
  return JniGuard<jboolean>(JNI_FALSE, [&]() -> jboolean {
    auto valueName = JavaName(env, name);
    auto data = JavaModifiedUtf8(env, value);
    // RegSetValueExA takes the length as a DWORD, so a longer text is refused here rather than
    // being cut by the cast below.
    if (!valueName || !data || data->size() > MAXDWORD) return JNI_FALSE;
    // Writing tries the machine-wide key first. It falls back to the user's key when that key
    // cannot be opened or created, or when the write itself fails.
    for (HKEY root : kPreferenceRoots) {
      UniqueKey key;
      // Opening for write is tried before creating, so an existing key is reused. Only a failed
      // open leads to RegCreateKeyExA, which also opens the key if it exists.
      if (RegOpenKeyExA(root, kPreferencesKey, 0, KEY_WRITE, key.put()) != ERROR_SUCCESS &&
          RegCreateKeyExA(root, kPreferencesKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                          key.put(), nullptr) != ERROR_SUCCESS)
        continue;
      // the modified UTF-8 bytes, without a terminating zero
      if (RegSetValueExA(key.get(), valueName->c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data->data()),
                         DWORD(data->size())) == ERROR_SUCCESS)
        return JNI_TRUE;
    }
    // Neither root accepted the value.
    return JNI_FALSE;
  });
}

// ---- OSEvent

extern "C" JNIEXPORT jlong JNICALL Java_com_pellory_common_os_OSEvent_init(JNIEnv* env, jclass, jstring name) {
  return JniGuard<jlong>(-1, [&]() -> jlong {
    // JavaName refuses null and empty names, so CreateEventA never makes an unnamed event here.
    auto eventName = JavaName(env, name);
    if (!eventName) return -1;
    // If an event with this name already exists, CreateEventA returns a new handle to that same
    // event. Every init with one name, in any process, therefore shares one event. A name the
    // system refuses, such as one with an unknown namespace before a backslash, gives -1.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, eventName->c_str());  // auto-reset, not signalled
    // The handle travels to Java as its pointer value, and EventHandle accepts it back because
    // real handles are positive.
    return event ? jlong(reinterpret_cast<intptr_t>(event)) : -1;
  });
}

extern "C" JNIEXPORT jint JNICALL Java_com_pellory_common_os_OSEvent_signal(JNIEnv*, jclass, jlong handle) {
  // Returns 0 when the event was set, and -1 for a refused handle or a failed SetEvent.
  HANDLE event = EventHandle(handle);
  return event && SetEvent(event) ? 0 : -1;
}

extern "C" JNIEXPORT jint JNICALL Java_com_pellory_common_os_OSEvent_waitFor(JNIEnv*, jclass, jlong handle,
                                                                           jint milliseconds) {
  HANDLE event = EventHandle(handle);
  if (!event) return -1;
  // The cast turns -1 milliseconds into 0xFFFFFFFF, which is INFINITE, so Java's -1 waits without
  // limit. Any other negative number becomes a long finite wait.
  switch (WaitForSingleObject(event, DWORD(milliseconds))) {
    case WAIT_OBJECT_0:
      return 0;
    case WAIT_TIMEOUT:
      return 2;
    // An abandoned wait and a failed wait both report -1. For this auto-reset event, the
    // successful wait itself resets it.
    default:
      return -1;
  }
}

extern "C" JNIEXPORT jint JNICALL Java_com_pellory_common_os_OSEvent_destroy(JNIEnv*, jclass, jlong handle) {
  HANDLE event = EventHandle(handle);
  // Returns CloseHandle's nonzero result on success. A refused handle gives 0 without any system
  // call, and so does a failed close.
  return event ? CloseHandle(event) : 0;
}

// ---- Hostbridge: choosers. The 32-bit first parameter is the Java side's own affair.

extern "C" JNIEXPORT jstring JNICALL Java_com_pellory_common_os_Hostbridge_chooseDirectory(JNIEnv* env, jclass,
                                                                                         jint, jstring title,
                                                                                         jstring) {
  return JniGuard<jstring>(nullptr, [&]() -> jstring {
    // Without a title the browser shows none. The trailing jstring is ignored.
    auto folder = ChooseDirectory(JavaWideText(env, title));
    return folder ? NewJavaString(env, *folder) : nullptr;
  });
}

namespace {
// Shared body of chooseFiles and saveAs. Each of the three texts may be absent, and then it
// reaches ChooseFiles without a value.
jstring ChooseFilesFromJava(FileDialog kind, JNIEnv* env, jstring folder, jstring filter, jstring extension) {
  return JniGuard<jstring>(nullptr, [&]() -> jstring {
    auto chosen =
        ChooseFiles(kind, JavaWideText(env, folder), JavaWideText(env, filter), JavaWideText(env, extension));
    return chosen ? NewJavaString(env, *chosen) : nullptr;
  });
}
}  // namespace

extern "C" JNIEXPORT jstring JNICALL Java_com_pellory_common_os_Hostbridge_chooseFiles(JNIEnv* env, jclass, jint,
                                                                                     jstring folder, jstring filter,
                                                                                     jstring extension) {
  // Several files come back as "folder|name|name", a single one as its full path, and a cancel as
  // null.
  return ChooseFilesFromJava(FileDialog::kOpenMany, env, folder, filter, extension);
}

extern "C" JNIEXPORT jstring JNICALL Java_com_pellory_common_os_Hostbridge_saveAs(JNIEnv* env, jclass, jint,
                                                                                jstring folder, jstring filter,
                                                                                jstring extension) {
  // Returns one full path, or null on cancel.
  return ChooseFilesFromJava(FileDialog::kSaveAs, env, folder, filter, extension);
}

// ---- Hostbridge: single instance. The name is built in UTF-16 exactly as applaunch builds it.

extern "C" JNIEXPORT jstring JNICALL Java_com_pellory_common_os_Hostbridge_createUniqueName(JNIEnv* env, jclass,
                                                                                          jstring prefix,
                                                                                          jint flags) {
  return JniGuard<jstring>(nullptr, [&]() -> jstring {
    // A null prefix is treated as an empty one. The flags pass through as unsigned bits.
    return NewJavaString(env, UniqueInstanceName(JavaWideText(env, prefix).value_or(L""), unsigned(flags)));
  });
}

extern "C" JNIEXPORT jboolean JNICALL Java_com_pellory_common_os_Hostbridge_isInstancePresent(JNIEnv* env, jclass,
                                                                                            jstring prefix,
                                                                                            jint flags) {
  return JniGuard<jboolean>(JNI_FALSE, [&]() -> jboolean {
    // Builds the same name createUniqueName would return for these arguments and asks
    // IsInstancePresent about it. A null prefix again means an empty one.
    return ToJava(IsInstancePresent(UniqueInstanceName(JavaWideText(env, prefix).value_or(L""), unsigned(flags))));
  });
}

// ---- Hostbridge: system information

extern "C" JNIEXPORT jint JNICALL Java_com_pellory_common_os_Hostbridge_getOSName(JNIEnv*, jclass) { return 1; }

extern "C" JNIEXPORT jstring JNICALL Java_com_pellory_common_os_Hostbridge_getOSVersion(JNIEnv* env, jclass) {
  return JniGuard<jstring>(nullptr, [&]() -> jstring {
    // A zero major version yields an empty string; otherwise, for example, major 10 and minor 0
    // give "10.0".
    const OsVersion& version = GetOsVersion();
    std::string text;
    if (version.major != 0) text = std::to_string(version.major) + "." + std::to_string(version.minor);
    // The text holds only digits and a dot, which are the same bytes in modified UTF-8, so
    // NewStringUTF can take it directly.
    return env->NewStringUTF(text.c_str());
  });
}

extern "C" JNIEXPORT jstring JNICALL Java_com_pellory_common_os_Hostbridge_getProxyHost(JNIEnv* env, jclass) {
  return JniGuard<jstring>(nullptr, [&]() -> jstring {
    // Only the current user's setting is read, and a missing value becomes an empty string rather
    // than null.
    auto host = ReadRegistryText(HKEY_CURRENT_USER, kInternetSettingsKey, "ProxyServer");
    return NewJavaStringFromBytes(env, host.value_or(""));
  });
}

extern "C" JNIEXPORT jboolean JNICALL Java_com_pellory_common_os_Hostbridge_isUsingProxy(JNIEnv*, jclass) {
  // A missing or wrongly sized value compares unequal to 1. Only a four-byte 1 therefore reports a
  // proxy; 0 or any other number reports none.
  return ToJava(ReadRegistryDword(HKEY_CURRENT_USER, kInternetSettingsKey, "ProxyEnable") == 1u);
}

extern "C" JNIEXPORT jboolean JNICALL Java_com_pellory_common_os_Hostbridge_isMetric(JNIEnv*, jclass) {
  return JniGuard<jboolean>(JNI_TRUE, []() -> jboolean {
    // "0" is metric, "1" U.S.; a missing value or text that is not a number counts as 0
    auto measure = ReadRegistryText(HKEY_USERS, ".DEFAULT\\Control Panel\\International", "iMeasure");
    // Example: "1" and "2" are not 0, so they give false. "abc", "" and a missing value all become
    // 0, so they give true.
    return ToJava(ToInt32Def(measure.value_or(""), 0) == 0);
  });
}

extern "C" JNIEXPORT jboolean JNICALL Java_com_pellory_common_os_Hostbridge_isUnderWindowsTerminalServices(JNIEnv*,
                                                                                                         jclass) {
  // TSAppCompat counts only as a four-byte value equal to 1. Otherwise the mere presence of the
  // second value decides.
  if (ReadRegistryDword(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Terminal Server", "TSAppCompat") ==
      1u)
    return JNI_TRUE;
  // a Citrix version of any length counts as present
  return ToJava(RegistryValueExists(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Citrix", "ProductVersion"));
}

// Accepts the call and does nothing.
extern "C" JNIEXPORT void JNICALL Java_com_pellory_common_os_Hostbridge_nativeCancelSplash(JNIEnv*, jclass, jint) {}

// Accepts its three ints and does nothing.
extern "C" JNIEXPORT void JNICALL Java_com_pellory_common_os_Hostbridge_skinMainWindow(JNIEnv*, jclass, jint, jint,
                                                                                     jint) {}
