// The engine's own pictures, from the resources of the running program: the start-up logo,
// the image lists of the hidden main window (component pictures, taskbar overlay, thumbnail
// button) and the pictures of the component popup; and the decoding of a PNG picture through
// GDI+, which is loaded at first use and may be missing.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>

namespace vornik {

// The embedded logo picture written to a file; false when it cannot be written.
bool WriteEngineLogo(const std::string& path);

// A picture file that GDI+ reads (PNG, also BMP and others), its transparent parts laid on
// `background`; NULL when GDI+ is missing or the file cannot be read. The caller owns it.
HBITMAP LoadPictureFile(const std::string& path, COLORREF background);

// The image lists, made once and kept for the process; NULL when the common controls or
// the resource are missing. ImageList (32 x 16): 0 not selected, 1 selected, 2 to 5 the
// component popup's pictures. ImageList7 (32 x 32): its first image is the taskbar overlay.
// ImageListWin7 (24 x 24): the thumbnail button's pictures.
HIMAGELIST ComponentImageList();
HIMAGELIST OverlayImageList();
HIMAGELIST ThumbnailImageList();
// The first image of ImageList7 as an icon, kept for the process; NULL when missing.
HICON OverlayIcon();

// Picture `index` of ImageList as a 32-bit bitmap whose transparent parts have alpha 0, for
// a menu item; kept for the process. NULL when the resource is missing.
HBITMAP MenuPicture(int index);

}  // namespace vornik
