// Java strings in and out of the JNI libraries. Every text is copied at once and the
// virtual machine's characters released, so no call keeps them across a failure.
#pragma once

#include <jni.h>

#include <optional>
#include <string>
#include <string_view>

namespace vornik {

// The UTF-16 characters of a Java string; nothing for null (or when the machine has no memory).
std::optional<std::wstring> JavaWideText(JNIEnv* env, jstring text);

// The modified UTF-8 bytes of a Java string; nothing for null.
std::optional<std::string> JavaModifiedUtf8(JNIEnv* env, jstring text);

jstring NewJavaString(JNIEnv* env, std::wstring_view text);

// Text read back from the registry: the modified UTF-8 that the preferences write, or else
// text in the ANSI code page written by someone else. The virtual machine is never handed
// malformed modified UTF-8.
jstring NewJavaStringFromBytes(JNIEnv* env, const std::string& bytes);

// Runs an export's body; no C++ exception may cross into the virtual machine.
template <typename Result, typename Body>
Result JniGuard(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace vornik
