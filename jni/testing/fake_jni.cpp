/*
 * Implements a test JNIEnv whose function table fills in the string calls plus the exception-check
 * and local-reference calls. The table's reserved0 points back at the FakeJni, so each static
 * callback recovers its instance through Of(env). Java strings are JavaString objects owned by
 * strings_ until the FakeJni is destroyed. Each buffer handed out by a Get call stays in
 * handedOut_ until the matching release erases it, so buffers that were never released remain in
 * the map.
 */
#include "jni/testing/fake_jni.h"

#include <cstring>

#include "jni/modified_utf8.h"

namespace vornik::testing {

// A jstring made here points to one of these; its UTF-16 text is the whole Java string.
struct FakeJni::JavaString : _jstring {
  explicit JavaString(std::u16string t) : text(std::move(t)) {}
  std::u16string text;
};

FakeJni::FakeJni() {
  // reserved0 carries the instance pointer that Of(env) reads back inside every callback.
  table_.reserved0 = this;
  table_.GetStringLength = &FakeJni::GetStringLength;
  table_.GetStringChars = &FakeJni::GetStringChars;
  table_.ReleaseStringChars = &FakeJni::ReleaseStringChars;
  table_.NewString = &FakeJni::NewString;
  table_.GetStringUTFLength = &FakeJni::GetStringUTFLength;
  table_.GetStringUTFChars = &FakeJni::GetStringUTFChars;
  table_.ReleaseStringUTFChars = &FakeJni::ReleaseStringUTFChars;
  table_.NewStringUTF = &FakeJni::NewStringUTF;
  table_.ExceptionCheck = &FakeJni::ExceptionCheck;
  table_.ExceptionOccurred = &FakeJni::ExceptionOccurred;
  table_.DeleteLocalRef = &FakeJni::DeleteLocalRef;
  env_.functions = &table_;
}

FakeJni& FakeJni::Of(JNIEnv* env) { return *static_cast<FakeJni*>(env->functions->reserved0); }
FakeJni::~FakeJni() = default;

// Expects a jstring made by Keep, because the pointer is cast straight to JavaString.
FakeJni::JavaString& FakeJni::Of(jstring text) { return *static_cast<JavaString*>(text); }

// Each string lives in strings_ until the FakeJni is destroyed; the unique_ptr keeps every address
// stable while the vector grows.
jstring FakeJni::Keep(std::u16string text) {
  strings_.push_back(std::make_unique<JavaString>(std::move(text)));
  return strings_.back().get();
}

jstring FakeJni::String(std::wstring_view text) {
  return Keep(std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::optional<std::wstring> FakeJni::Text(jstring text) const {
  if (!text) return std::nullopt;
  const std::u16string& chars = static_cast<JavaString*>(text)->text;
  return std::wstring(reinterpret_cast<const wchar_t*>(chars.data()), chars.size());
}

jsize JNICALL FakeJni::GetStringLength(JNIEnv*, jstring text) { return jsize(Of(text).text.size()); }

// A real VM may hand out a copy or its own characters; a copy without a terminator shows
// any reader that relies on one.
const jchar* JNICALL FakeJni::GetStringChars(JNIEnv* env, jstring text, jboolean* isCopy) {
  const std::u16string& chars = Of(text).text;
  // The copy holds two bytes per code unit plus two bytes of 0x55 where a terminator would be: for
  // "ab" that makes 6 bytes, and the last two are nonzero.
  auto copy = std::make_unique<std::vector<char>>(chars.size() * 2 + 2, '\x55');
  std::memcpy(copy->data(), chars.data(), chars.size() * 2);
  if (isCopy) *isCopy = JNI_TRUE;
  const void* key = copy->data();
  // The buffer's own address is the key, and the release call passes that address back.
  Of(env).handedOut_[key] = std::move(copy);
  return static_cast<const jchar*>(key);
}

void JNICALL FakeJni::ReleaseStringChars(JNIEnv* env, jstring, const jchar* chars) {
  // An address that is not in the map erases nothing.
  Of(env).handedOut_.erase(chars);
}

jstring JNICALL FakeJni::NewString(JNIEnv* env, const jchar* chars, jsize length) {
  return Of(env).Keep(std::u16string(reinterpret_cast<const char16_t*>(chars), size_t(length)));
}

jsize JNICALL FakeJni::GetStringUTFLength(JNIEnv*, jstring text) {
  // Reports the byte count of the modified UTF-8 form, matching the length of what
  // GetStringUTFChars hands out, not counting its terminator.
  return jsize(ToModifiedUtf8(Of(text).text).size());
}

const char* JNICALL FakeJni::GetStringUTFChars(JNIEnv* env, jstring text, jboolean* isCopy) {
  std::string bytes = ToModifiedUtf8(Of(text).text);
  auto copy = std::make_unique<std::vector<char>>(bytes.begin(), bytes.end());
  // Unlike the UTF-16 copy, this one ends in a zero, because the UTF chars are handed out as a C
  // string.
  copy->push_back('\0');
  if (isCopy) *isCopy = JNI_TRUE;
  const char* key = copy->data();
  Of(env).handedOut_[key] = std::move(copy);
  return key;
}

void JNICALL FakeJni::ReleaseStringUTFChars(JNIEnv* env, jstring, const char* chars) {
  Of(env).handedOut_.erase(chars);
}

jstring JNICALL FakeJni::NewStringUTF(JNIEnv* env, const char* bytes) {
  if (!bytes) return nullptr;
  // Malformed input is counted in malformedUtf_ and gives null, so tests can check that no bad
  // bytes reached NewStringUTF.
  auto text = FromModifiedUtf8(bytes);
  if (!text) {
    ++Of(env).malformedUtf_;
    return nullptr;
  }
  return Of(env).Keep(std::move(*text));
}

// No Java exception is ever pending in the fake.
jboolean JNICALL FakeJni::ExceptionCheck(JNIEnv*) { return JNI_FALSE; }
jthrowable JNICALL FakeJni::ExceptionOccurred(JNIEnv*) { return nullptr; }
void JNICALL FakeJni::DeleteLocalRef(JNIEnv*, jobject) {}

}  // namespace vornik::testing
