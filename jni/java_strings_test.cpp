/*
 * Checks the string bridge against FakeJni: both copies of a Java string, null input, the release
 * of every handed-out buffer, registry bytes in either encoding, and the exception guard.
 */
#include "jni/java_strings.h"

#include <gtest/gtest.h>

#include <new>

#include "jni/testing/fake_jni.h"

namespace vornik {
namespace {

using testing::FakeJni;

TEST(JavaStrings, CopiesTextAndReleasesTheCharacters) {
  FakeJni jni;
  jstring text = jni.String(L"Gr\u00fc\u00dfe \U0001F600");
  EXPECT_EQ(JavaWideText(jni.env(), text), L"Gr\u00fc\u00dfe \U0001F600");
  EXPECT_EQ(JavaModifiedUtf8(jni.env(), text), "Gr\xC3\xBC\xC3\x9F" "e \xED\xA0\xBD\xED\xB8\x80");
  EXPECT_FALSE(JavaWideText(jni.env(), FakeJni::JavaNull()));
  EXPECT_FALSE(JavaModifiedUtf8(jni.env(), FakeJni::JavaNull()));
  EXPECT_EQ(jni.Outstanding(), 0u);
}

TEST(JavaStrings, RegistryBytesBecomeTextEitherWay) {
  FakeJni jni;
  // what the preferences write: modified UTF-8
  EXPECT_EQ(jni.Text(NewJavaStringFromBytes(jni.env(), "Gr\xC3\xBC\xC3\x9F" "e")), L"Gr\u00fc\u00dfe");
  // what others write: text in the ANSI code page
  EXPECT_EQ(jni.Text(NewJavaStringFromBytes(jni.env(), "M\xFCller \x80")), L"M\u00fcller \u20ac");
  // Empty bytes count as valid modified UTF-8, because the decoding loop never runs, so they take
  // the NewStringUTF path.
  EXPECT_EQ(jni.Text(NewJavaStringFromBytes(jni.env(), "")), L"");
  // MalformedUtf counts the NewStringUTF calls the fake refused; zero shows that the ANSI text
  // never reached that path.
  EXPECT_EQ(jni.MalformedUtf(), 0);
}

TEST(JavaStrings, GuardTurnsExceptionsIntoTheFailureResult) {
  EXPECT_EQ(JniGuard<jint>(-1, []() -> jint { throw std::bad_alloc(); }), -1);
  EXPECT_EQ(JniGuard<jint>(-1, []() -> jint { return 7; }), 7);
}

}  // namespace
}  // namespace vornik
