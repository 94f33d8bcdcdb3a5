// picscale driven through its export, as the Java VM calls it. Test images are made with
// GDI+ here and the results read back with it.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>
#include <jni.h>

#include <cwchar>
#include <string>
#include <vector>

#include "jni/testing/fake_jni.h"
#include "tests/launchers/win_test_support.h"

namespace vornik {
namespace {

using testing::FakeJni;
using testing::FileExists;
using testing::ReadWholeFile;
using testing::TempFolder;

using ResizeFn = jint(JNICALL*)(JNIEnv*, jclass, jstring, jint, jint);

// Returns the CLSID of the encoder with exactly this MIME type, or a zero CLSID when none matches.
CLSID Encoder(const wchar_t* mime) {
  UINT count = 0, bytes = 0;
  Gdiplus::GetImageEncodersSize(&count, &bytes);
  std::vector<BYTE> buffer(bytes);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, bytes, codecs);
  for (UINT i = 0; i < count; ++i)
    if (std::wcscmp(codecs[i].MimeType, mime) == 0) return codecs[i].Clsid;
  return CLSID{};
}

// A picture of the given size: a red field with a blue square, so scaling has work to do.
bool MakeImage(const std::wstring& path, int width, int height, const wchar_t* mime = L"image/jpeg",
               Gdiplus::PixelFormat format = PixelFormat24bppRGB) {
  Gdiplus::Bitmap bitmap(width, height, format);
  // An indexed bitmap gives no drawing surface, as picscale notes for its sources, so such a
  // bitmap is saved unfilled.
  if (!(format & PixelFormatIndexed)) {
    Gdiplus::Graphics surface(&bitmap);
    Gdiplus::SolidBrush red(Gdiplus::Color(255, 200, 30, 30)), blue(Gdiplus::Color(255, 30, 30, 200));
    surface.FillRectangle(&red, 0, 0, width, height);
    // For 40x30 the blue square spans x 10 to 30 and y 7 to 22.
    surface.FillRectangle(&blue, width / 4, height / 4, width / 2, height / 2);
  }
  const CLSID encoder = Encoder(mime);
  return bitmap.Save(path.c_str(), &encoder, nullptr) == Gdiplus::Ok;
}

struct ImageInfo {
  UINT width = 0, height = 0;
  GUID format{};
};
// Reads the size and container format back through GDI+; returns nothing when the file doesn't
// load as an image.
std::optional<ImageInfo> ReadImage(const std::wstring& path) {
  Gdiplus::Image image(path.c_str());
  if (image.GetLastStatus() != Gdiplus::Ok) return std::nullopt;
  ImageInfo info{image.GetWidth(), image.GetHeight(), {}};
  image.GetRawFormat(&info.format);
  return info;
}

class Picscale : public ::testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    // The test's own GDI+ session serves MakeImage and ReadImage and is separate from the
    // library's session.
    ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr), Gdiplus::Ok);
    // Loading the DLL runs its DllMain, which starts the library's GDI+ session.
    module_.reset(LoadLibraryW(testing::BuiltFile(PICSCALE_DLL).c_str()));
    ASSERT_TRUE(module_) << "picscale.dll not loaded";
    // The export is called through a pointer typed to its JNICALL signature, as the VM would call
    // it.
    resize_ = reinterpret_cast<ResizeFn>(reinterpret_cast<void*>(
        GetProcAddress(module_.get(), "Java_com_pellory_bufferedimage_ImageUtil_nativeResize")));
    ASSERT_NE(resize_, nullptr);
  }
  void TearDown() override {
    module_.reset();  // the library's GDI+ session ends with it
    Gdiplus::GdiplusShutdown(gdiplus_);
    // Checked after both unload steps: every character buffer the export took from a Java string
    // must have been released by now.
    EXPECT_EQ(jni_.Outstanding(), 0u);
  }

  jint Resize(const std::wstring& path, jint width, jint height) {
    // Each call wraps the path in a new fake Java string owned by jni_.
    return resize_(jni_.env(), nullptr, jni_.String(path), width, height);
  }

  ULONG_PTR gdiplus_ = 0;
  UniqueModule module_;
  ResizeFn resize_ = nullptr;
  FakeJni jni_;
  // The ü in the folder name puts a non-ASCII character into every path the export receives.
  TempFolder folder_{L"picscale \u00fc"};
};

TEST_F(Picscale, ScalesToAPngUnderTheSameName) {
  const std::wstring photo = folder_ / L"photo.jpg";
  ASSERT_TRUE(MakeImage(photo, 40, 30));
  // 0 is kResized; the file keeps its .jpg name but now holds PNG data.
  EXPECT_EQ(Resize(photo, 100, 50), 0);
  auto info = ReadImage(photo);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 100u);
  EXPECT_EQ(info->height, 50u);
  EXPECT_EQ(info->format, Gdiplus::ImageFormatPNG);
  // The bytes on disk, not only GDI+'s reading of them, must begin with the PNG signature.
  EXPECT_EQ(ReadWholeFile(photo).substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The intermediate file, named with .png appended to the source path, is gone once the move has
  // replaced the source.
  EXPECT_FALSE(FileExists(photo + L".png"));
}

TEST_F(Picscale, TooSmallASizeLeavesTheFileUntouched) {
  const std::wstring photo = folder_ / L"photo.jpg";
  ASSERT_TRUE(MakeImage(photo, 40, 30));
  const std::string before = ReadWholeFile(photo);
  // Each pair has a side below 10, including negative and zero sizes, so the export returns 2
  // before it reads the path.
  for (auto [width, height] : {std::pair{9, 50}, {100, 9}, {-100, 50}, {0, 0}}) {
    EXPECT_EQ(Resize(photo, width, height), 2) << width << "x" << height;
  }
  EXPECT_EQ(resize_(jni_.env(), nullptr, FakeJni::JavaNull(), 9, 50), 2);  // the path is not even read
  EXPECT_EQ(ReadWholeFile(photo), before);
}

TEST_F(Picscale, UnreadableSourcesGiveFour) {
  const std::wstring text = folder_ / L"notes.jpg";
  ASSERT_TRUE(testing::WriteWholeFile(text, "not a picture"));
  EXPECT_EQ(Resize(folder_ / L"missing.jpg", 100, 50), 4);
  EXPECT_EQ(Resize(text, 100, 50), 4);
  // An empty path passes the length check, but no image loads from it, which gives 4.
  EXPECT_EQ(Resize(L"", 100, 50), 4);
  // With valid sizes, a null string reaches JavaWideText, which returns nothing, so the result is
  // 4.
  EXPECT_EQ(resize_(jni_.env(), nullptr, FakeJni::JavaNull(), 100, 50), 4);
  EXPECT_EQ(ReadWholeFile(text), "not a picture");
  EXPECT_FALSE(FileExists(folder_ / L"missing.jpg.png"));
  EXPECT_FALSE(FileExists(text + L".png"));
}

TEST_F(Picscale, FailuresAfterReadingLeaveTheOriginalAlone) {
  const std::wstring photo = folder_ / L"photo.jpg";
  ASSERT_TRUE(MakeImage(photo, 40, 30));
  const std::string before = ReadWholeFile(photo);
  // a bitmap no memory can hold
  EXPECT_EQ(Resize(photo, 1 << 30, 1 << 30), 5);
  EXPECT_EQ(ReadWholeFile(photo), before);
  {
    // an original that cannot be replaced (open elsewhere, readable but not deletable):
    // reported, and the scaled image is not left behind as photo.jpg.png
    UniqueFile reader(CreateFileW(photo.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    EXPECT_EQ(Resize(photo, 100, 50), 5);
  }
  EXPECT_EQ(ReadWholeFile(photo), before);
  EXPECT_FALSE(FileExists(photo + L".png"));
}

// The path limit counts the Java string's characters; "\\?\" lets the system take paths
// beyond MAX_PATH.
std::wstring PathOfLength(const std::wstring& base, size_t length) {
  std::wstring path = L"\\\\?\\" + base;
  // Each round adds a directory of 201 characters until at most 220 characters remain for the
  // final separator and file name.
  while (length - path.size() > 220) {
    path += L"\\" + std::wstring(200, L'd');
    CreateDirectoryW(path.c_str(), nullptr);
  }
  // Example: with 300 characters left, the loop adds one directory and leaves 99; the name is then
  // 98 characters long, 94 p's and .jpg.
  size_t nameLength = length - path.size() - 1;
  return path + L"\\" + std::wstring(nameLength - 4, L'p') + L".jpg";
}

// 518 is one below kPathLimit, so it is the longest path the export reads.
TEST_F(Picscale, PathsUpTo518CharactersAreRead) {
  const std::wstring longest = PathOfLength(folder_.path(), 518);
  const std::wstring tooLong = PathOfLength(folder_.path(), 519);
  ASSERT_EQ(longest.size(), 518u);
  ASSERT_EQ(tooLong.size(), 519u);
  ASSERT_TRUE(MakeImage(longest, 40, 30));
  ASSERT_TRUE(MakeImage(tooLong, 40, 30));
  const std::string before = ReadWholeFile(tooLong);

  EXPECT_EQ(Resize(longest, 100, 50), 0);
  auto info = ReadImage(longest);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 100u);
  // 519 reaches the limit, so the export returns 4 and leaves the file untouched.
  EXPECT_EQ(Resize(tooLong, 100, 50), 4);
  EXPECT_EQ(ReadWholeFile(tooLong), before);
}

}  // namespace
}  // namespace vornik
