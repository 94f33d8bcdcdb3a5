/*
 * Checks JoinSelection on hand-built dialog buffers: one path ending in two zeros, a folder with
 * several names, an empty buffer, and buffers that stop at their capacity without closing zeros,
 * where a lone zero still separates names.
 */
#include "jni/hostbridge_choosers.h"

#include <gtest/gtest.h>

namespace vornik {
namespace {

TEST(JoinSelection, OneFileIsItsPathSeveralAreFolderAndNames) {
  struct Case {
    std::wstring buffer;
    const wchar_t* expected;
  } cases[] = {
      {std::wstring(L"C:\\Docs\\a.pdf\0\0", 15), L"C:\\Docs\\a.pdf"},
      {std::wstring(L"C:\\Docs\0a.pdf\0b.pdf\0c.pdf\0\0", 27), L"C:\\Docs|a.pdf|b.pdf|c.pdf"},
      {std::wstring(L"\0\0", 2), L""},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinSelection(c.buffer.data(), c.buffer.size()), c.expected);
}

TEST(JoinSelection, StopsAtTheBufferEnd) {
  const wchar_t full[] = {L'a', L'\0', L'b', L'c'};  // no closing zeros
  EXPECT_EQ(JoinSelection(full, 4), L"a|bc");
  const wchar_t cut[] = {L'a', L'\0'};
  EXPECT_EQ(JoinSelection(cut, 2), L"a");
}

}  // namespace
}  // namespace vornik
