// picscale: scales an image file to a given size with GDI+ and replaces the file by the
// scaled image in PNG format (com.pellory.bufferedimage.ImageUtil.nativeResize). The GDI+
// session lives as long as the library is loaded.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <jni.h>

#include <cwchar>
#include <string>
#include <vector>

#include "jni/java_strings.h"

namespace vornik {
namespace {

// Result codes of nativeResize.
constexpr jint kResized = 0, kTooSmall = 2, kUnreadable = 4, kNotSaved = 5;
constexpr size_t kPathLimit = 519;  // paths of this length or longer are not read

ULONG_PTR gdiplusToken = 0;
bool gdiplusStarted = false;

// The first installed encoder whose MIME type is exactly "image/png"; all zeros when none.
CLSID PngEncoder() {
  UINT count = 0, bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return CLSID{};
  std::vector<BYTE> buffer(bytes);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return CLSID{};
  for (UINT i = 0; i < count; ++i)
    if (codecs[i].MimeType && std::wcscmp(codecs[i].MimeType, L"image/png") == 0) return codecs[i].Clsid;
  return CLSID{};
}

// Draws the source into a new bitmap of the given size (aspect ratio not kept) and saves it
// as PNG to `scaled`. An indexed source gives no drawing surface: that counts as a failure,
// so no blank image ever replaces the picture.
jint ScaleInto(const std::wstring& source, const std::wstring& scaled, jint width, jint height) {
  Gdiplus::Image original(source.c_str());
  if (original.GetLastStatus() != Gdiplus::Ok) return kUnreadable;
  Gdiplus::Bitmap bitmap(width, height, original.GetPixelFormat());
  if (bitmap.GetLastStatus() != Gdiplus::Ok) return kNotSaved;
  Gdiplus::Graphics surface(&bitmap);
  if (surface.GetLastStatus() != Gdiplus::Ok) return kNotSaved;
  if (surface.DrawImage(&original, 0, 0, width, height) != Gdiplus::Ok) return kNotSaved;
  const CLSID png = PngEncoder();
  if (bitmap.Save(scaled.c_str(), &png, nullptr) != Gdiplus::Ok) {
    DeleteFileW(scaled.c_str());  // no half-written file is left behind
    return kNotSaved;
  }
  return kResized;
}

jint Resize(const std::wstring& source, jint width, jint height) {
  const std::wstring scaled = source + L".png";
  jint result = ScaleInto(source, scaled, width, height);  // every GDI+ object is released here
  // One step replaces the file, so a failure leaves the original in place and is reported.
  if (result == kResized && !MoveFileExW(scaled.c_str(), source.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(scaled.c_str());
    result = kNotSaved;
  }
  return result;
}

}  // namespace
}  // namespace vornik

using namespace vornik;

// Exported through the module-definition file only: the 32-bit build publishes the name
// with a leading underscore and the "@20" of its stack arguments.
extern "C" jint JNICALL Java_com_pellory_bufferedimage_ImageUtil_nativeResize(JNIEnv* env, jclass, jstring path,
                                                                            jint width, jint height) {
  if (width < 10 || height < 10) return kTooSmall;
  return JniGuard<jint>(kNotSaved, [&]() -> jint {
    auto source = JavaWideText(env, path);
    if (!source || source->size() >= kPathLimit) return kUnreadable;
    return Resize(*source, width, height);
  });
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    Gdiplus::GdiplusStartupInput input;  // version 1, no debug callback, background thread and codecs on
    gdiplusStarted = Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr) == Gdiplus::Ok;
  } else if (reason == DLL_PROCESS_DETACH && gdiplusStarted && reserved == nullptr) {
    // Unloaded while the process goes on. When the process ends (reserved set), its other
    // threads are gone already and the system reclaims everything: nothing to shut down.
    Gdiplus::GdiplusShutdown(gdiplusToken);
  }
  return TRUE;
}
