// A JNIEnv for tests: no Windows Java VM exists on the build machines, so the JNI libraries
// are driven through this table. It has the string functions the libraries call (UTF-16 and
// modified UTF-8); every other entry is empty, so a call the libraries should not make fails
// loudly. It counts the characters handed out, so a test sees any that are never released.
#pragma once

#include <jni.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornik::testing {

class FakeJni {
 public:
  FakeJni();
  ~FakeJni();
  FakeJni(const FakeJni&) = delete;
  FakeJni& operator=(const FakeJni&) = delete;

  JNIEnv* env() { return &env_; }

  // A Java string owned by this environment; JavaNull() stands for null.
  jstring String(std::wstring_view text);
  static jstring JavaNull() { return nullptr; }

  // The text of a string the library returned; nothing for null.
  std::optional<std::wstring> Text(jstring text) const;

  // Characters handed out by Get...Chars and not yet released.
  size_t Outstanding() const { return handedOut_.size(); }
  // Malformed modified UTF-8 handed to NewStringUTF (undefined behaviour in a real VM).
  int MalformedUtf() const { return malformedUtf_; }

 private:
  struct JavaString;
  static FakeJni& Of(JNIEnv* env);
  static JavaString& Of(jstring text);
  jstring Keep(std::u16string text);

  static jsize JNICALL GetStringLength(JNIEnv*, jstring);
  static const jchar* JNICALL GetStringChars(JNIEnv*, jstring, jboolean*);
  static void JNICALL ReleaseStringChars(JNIEnv*, jstring, const jchar*);
  static jstring JNICALL NewString(JNIEnv*, const jchar*, jsize);
  static jsize JNICALL GetStringUTFLength(JNIEnv*, jstring);
  static const char* JNICALL GetStringUTFChars(JNIEnv*, jstring, jboolean*);
  static void JNICALL ReleaseStringUTFChars(JNIEnv*, jstring, const char*);
  static jstring JNICALL NewStringUTF(JNIEnv*, const char*);
  static jboolean JNICALL ExceptionCheck(JNIEnv*);
  static jthrowable JNICALL ExceptionOccurred(JNIEnv*);
  static void JNICALL DeleteLocalRef(JNIEnv*, jobject);

  JNINativeInterface_ table_{};
  JNIEnv env_{};
  std::vector<std::unique_ptr<JavaString>> strings_;
  std::map<const void*, std::unique_ptr<std::vector<char>>> handedOut_;
  int malformedUtf_ = 0;
};

}  // namespace vornik::testing
