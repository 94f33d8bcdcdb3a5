/*
 * Copies Java strings into owned C++ strings and builds Java strings from wide text or from
 * registry bytes. Each Get call for a string's characters is paired with its release by a scope
 * guard, so the characters go back to the machine once the copy is made, or if making the copy
 * throws. Bytes that parse as modified UTF-8 go straight to NewStringUTF; any other bytes are
 * first converted from the ANSI code page to UTF-16.
 */
#include "jni/java_strings.h"

#include "formats/ansi.h"
#include "jni/modified_utf8.h"

namespace vornik {

namespace {

// Gives the characters back to the virtual machine however the copy ends.
template <typename Chars, void (JNIEnv::*Release)(jstring, const Chars*)>
struct ReleaseOnExit {
  JNIEnv* env;
  jstring text;
  const Chars* chars;
  ~ReleaseOnExit() { (env->*Release)(text, chars); }
};

}  // namespace

std::optional<std::wstring> JavaWideText(JNIEnv* env, jstring text) {
  if (!text) return std::nullopt;
  const jchar* chars = env->GetStringChars(text, nullptr);
  if (!chars) return std::nullopt;
  ReleaseOnExit<jchar, &JNIEnv::ReleaseStringChars> release{env, text, chars};
  // The length comes from GetStringLength because the characters need not end in a zero. wchar_t
  // is 16 bits on Windows, so each jchar becomes one wchar_t.
  return std::wstring(reinterpret_cast<const wchar_t*>(chars), size_t(env->GetStringLength(text)));
}

std::optional<std::string> JavaModifiedUtf8(JNIEnv* env, jstring text) {
  if (!text) return std::nullopt;
  const char* chars = env->GetStringUTFChars(text, nullptr);
  if (!chars) return std::nullopt;
  ReleaseOnExit<char, &JNIEnv::ReleaseStringUTFChars> release{env, text, chars};
  return std::string(chars);
}

jstring NewJavaString(JNIEnv* env, std::wstring_view text) {
  return env->NewString(reinterpret_cast<const jchar*>(text.data()), jsize(text.size()));
}

jstring NewJavaStringFromBytes(JNIEnv* env, const std::string& bytes) {
  if (IsModifiedUtf8(bytes)) return env->NewStringUTF(bytes.c_str());
  std::u16string wide = AnsiToUtf16(bytes);
  return env->NewString(reinterpret_cast<const jchar*>(wide.data()), jsize(wide.size()));
}

}  // namespace vornik
