/*
 * Supplies the engine's built-in pictures from the running module's own resources and turns
 * picture files into bitmaps. The common controls' image-list functions and GDI+ are bound by name
 * from system libraries once, in function-local statics, and each entry point returns NULL when a
 * function or resource it needs is missing. The image lists, the overlay icon and the menu
 * pictures are built on first request and kept for the process. LoadPictureFile returns a bitmap
 * the caller owns, and it starts and shuts down GDI+ around each call.
 */
#include "engine/ui/engine_pictures.h"

#include <vector>

#include "engine/common/system_library.h"
#include "engine/res/resources.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

// Pixels of this colour in the resource strips count as transparent, both for the image-list mask
// and in MenuPicture.
constexpr COLORREF kTransparent = RGB(255, 0, 255);

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

// The image-list functions of the common controls library, loaded from the system.
struct ImageLists {
  using CreateFn = HIMAGELIST(WINAPI*)(int, int, UINT, int, int);
  using AddMaskedFn = int(WINAPI*)(HIMAGELIST, HBITMAP, COLORREF);
  using GetIconFn = HICON(WINAPI*)(HIMAGELIST, int, UINT);
  CreateFn create = nullptr;
  AddMaskedFn addMasked = nullptr;
  GetIconFn getIcon = nullptr;
  // Any of the three pointers stays null when the library or the export is missing, so each caller
  // checks the pointer it is about to use.
  ImageLists() {
    HMODULE comctl = LoadSystemLibrary("comctl32.dll");
    create = LibraryFunction<CreateFn>(comctl, "ImageList_Create");
    addMasked = LibraryFunction<AddMaskedFn>(comctl, "ImageList_AddMasked");
    getIcon = LibraryFunction<GetIconFn>(comctl, "ImageList_GetIcon");
  }
  static const ImageLists& Get() {
    static const ImageLists functions;
    return functions;
  }
};

// An image list of `width` x `height` pictures from a bitmap strip of the resources.
HIMAGELIST MakeImageList(int resource, int width, int height) {
  const ImageLists& f = ImageLists::Get();
  // The image list cuts the strip into images `width` pixels wide; for example, a 192 x 16 strip
  // added to a 32 x 16 list gives 6 images.
  if (!f.create || !f.addMasked) return nullptr;
  HBITMAP strip = static_cast<HBITMAP>(LoadImageA(Instance(), MAKEINTRESOURCEA(resource), IMAGE_BITMAP, 0, 0, 0));
  if (!strip) return nullptr;
  HIMAGELIST list = f.create(width, height, ILC_COLOR24 | ILC_MASK, 1, 1);
  if (list && f.addMasked(list, strip, kTransparent) < 0) list = nullptr;  // an empty list stays unused
  DeleteObject(strip);
  return list;
}

// GDI+ through its flat interface, bound by name at first use.
struct Gdiplus {
  // Matches the field layout of the startup record that GdiplusStartup reads, with version 1 and
  // no debug callback.
  struct StartupInput {
    UINT32 version = 1;
    void* debugCallback = nullptr;
    BOOL suppressBackgroundThread = FALSE;
    BOOL suppressExternalCodecs = FALSE;
  };
  using StartupFn = int(WINAPI*)(ULONG_PTR*, const StartupInput*, void*);
  using ShutdownFn = void(WINAPI*)(ULONG_PTR);
  using FromFileFn = int(WINAPI*)(const wchar_t*, void**);
  using ToHbitmapFn = int(WINAPI*)(void*, HBITMAP*, DWORD);
  using DisposeFn = int(WINAPI*)(void*);
  StartupFn startup = nullptr;
  ShutdownFn shutdown = nullptr;
  FromFileFn fromFile = nullptr;
  ToHbitmapFn toHbitmap = nullptr;
  DisposeFn dispose = nullptr;
  Gdiplus() {
    HMODULE module = LoadSystemLibrary("gdiplus.dll");
    startup = LibraryFunction<StartupFn>(module, "GdiplusStartup");
    shutdown = LibraryFunction<ShutdownFn>(module, "GdiplusShutdown");
    fromFile = LibraryFunction<FromFileFn>(module, "GdipCreateBitmapFromFile");
    toHbitmap = LibraryFunction<ToHbitmapFn>(module, "GdipCreateHBITMAPFromBitmap");
    dispose = LibraryFunction<DisposeFn>(module, "GdipDisposeImage");
  }
  bool Usable() const { return startup && shutdown && fromFile && toHbitmap && dispose; }
  static const Gdiplus& Get() {
    static const Gdiplus functions;
    return functions;
  }
};

}  // namespace

bool WriteEngineLogo(const std::string& path) {
  HRSRC found = FindResourceA(Instance(), MAKEINTRESOURCEA(ZEL_RES_LOGO), MAKEINTRESOURCEA(10));  // RT_RCDATA
  HGLOBAL loaded = found ? LoadResource(Instance(), found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return false;
  // Exactly SizeofResource bytes are copied, so zero bytes inside the logo are written as well.
  return WriteFileBytes(path, std::string(static_cast<const char*>(bytes), SizeofResource(Instance(), found)));
}

HBITMAP LoadPictureFile(const std::string& path, COLORREF background) {
  const Gdiplus& g = Gdiplus::Get();
  if (!g.Usable()) return nullptr;
  std::wstring wide(path.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), int(wide.size()));
  if (n <= 0) return nullptr;
  ULONG_PTR token = 0;
  Gdiplus::StartupInput input;
  // GDI+ is started for this one load and shut down before returning, so nothing of it stays
  // running between pictures; any status other than 0 counts as failure.
  if (g.startup(&token, &input, nullptr) != 0) return nullptr;
  HBITMAP picture = nullptr;
  void* image = nullptr;
  if (g.fromFile(wide.c_str(), &image) == 0 && image) {
    // The background goes to GDI+ as ARGB, but a COLORREF keeps red in its low byte, so the
    // channels are moved into place and full alpha is added. For example, RGB(255, 128, 0) becomes
    // 0xFFFF8000.
    const DWORD argb = 0xFF000000u | (DWORD(GetRValue(background)) << 16) | (DWORD(GetGValue(background)) << 8) |
                       GetBValue(background);
    if (g.toHbitmap(image, &picture, argb) != 0) picture = nullptr;
    g.dispose(image);  // the file is released here
  }
  g.shutdown(token);
  return picture;
}

HIMAGELIST ComponentImageList() {
  // The list is built once, on first call; a failure leaves NULL in the static for the rest of the
  // process.
  static const HIMAGELIST list = MakeImageList(ZEL_RES_COMPONENTS, 32, 16);
  return list;
}

HIMAGELIST OverlayImageList() {
  static const HIMAGELIST list = MakeImageList(ZEL_RES_OVERLAY, 32, 32);
  return list;
}

HIMAGELIST ThumbnailImageList() {
  static const HIMAGELIST list = MakeImageList(ZEL_RES_THUMBNAIL, 24, 24);
  return list;
}

HICON OverlayIcon() {
  // The list is fetched through OverlayImageList, so asking for the icon first also builds the
  // list.
  static const HICON icon = [] {
    const ImageLists& f = ImageLists::Get();
    return OverlayImageList() && f.getIcon ? f.getIcon(OverlayImageList(), 0, ILD_TRANSPARENT) : nullptr;
  }();
  return icon;
}

// Cut from the same strip as ComponentImageList, but into separate 32-bit DIB sections that carry
// their own alpha, all built on the first call with a valid index.
HBITMAP MenuPicture(int index) {
  constexpr int kWidth = 32, kHeight = 16, kCount = 6;
  static HBITMAP pictures[kCount] = {};
  static bool made = false;
  // An out-of-range index, such as the -1 of a separator entry, returns NULL before anything is
  // built.
  if (index < 0 || index >= kCount) return nullptr;
  if (!made) {
    made = true;
    HBITMAP strip = static_cast<HBITMAP>(
        LoadImageA(Instance(), MAKEINTRESOURCEA(ZEL_RES_COMPONENTS), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!strip) return nullptr;
    // the strip's pixels, top row first, as 32-bit BGRA
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth * kCount;
    // A negative height asks GetDIBits for top-down rows. The buffer holds the whole strip: 192 x
    // 16 pixels at 32 bits.
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(size_t(kWidth * kCount * kHeight));
    HDC screen = GetDC(nullptr);
    int rows = GetDIBits(screen, strip, 0, kHeight, pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(strip);
    // Pictures are cut only when all 16 rows were read. The same header, narrowed to one picture's
    // width, describes each new 32 x 16 DIB section.
    for (int k = 0; rows == kHeight && k < kCount; ++k) {
      info.bmiHeader.biWidth = kWidth;
      void* bits = nullptr;
      HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
      if (!picture || !bits) continue;
      auto* out = static_cast<DWORD*>(bits);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          // Pixel x of picture k in row y lies at y*192 + k*32 + x. For example, k = 2, y = 1, x =
          // 5 gives 192 + 64 + 5 = 261. The top byte is masked off before comparing with the
          // transparent colour.
          DWORD p = pixels[size_t(y * kWidth * kCount + k * kWidth + x)] & 0xFFFFFFu;
          out[y * kWidth + x] = p == 0xFF00FFu ? 0 : (p | 0xFF000000u);  // transparent, else opaque
        }
      pictures[k] = picture;
    }
    ReleaseDC(nullptr, screen);
  }
  return pictures[index];
}

}  // namespace vornik
