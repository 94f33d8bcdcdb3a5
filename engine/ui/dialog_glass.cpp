// The glass of a dialog (its TVistaGlass component): the window frame extended into the
// client area where the desktop composes windows; where it does not, a separator line below
// the top margin and, without visual themes, the system's face colour for a white form.
#include <windows.h>

#include "engine/common/os_version.h"
#include "engine/common/system_library.h"
#include "engine/ui/dialog_internal.h"

namespace vornik::dialogs {

namespace {

// Fields in the order DwmExtendFrameIntoClientArea reads its MARGINS: left, right, top, bottom
// widths in pixels.
struct Margins {
  int left, right, top, bottom;
};

bool CompositionEnabled() {
  using Fn = HRESULT(WINAPI*)(BOOL*);
  // Looked up once, on the first call; when the lookup gives null, composition counts as off.
  static Fn enabled = LibraryFunction<Fn>(LoadSystemLibrary("dwmapi.dll"), "DwmIsCompositionEnabled");
  BOOL on = FALSE;
  // Composition is on only when the call succeeds and also reports it on.
  return enabled && SUCCEEDED(enabled(&on)) && on;
}

bool ThemesActive() {
  using Fn = BOOL(WINAPI*)();
  static Fn active = LibraryFunction<Fn>(LoadSystemLibrary("uxtheme.dll"), "IsThemeActive");
  return active && active();
}

void ExtendFrame(TPoolTemplate& d) {
  using Fn = HRESULT(WINAPI*)(HWND, const Margins*);
  static Fn extend = LibraryFunction<Fn>(LoadSystemLibrary("dwmapi.dll"), "DwmExtendFrameIntoClientArea");
  Margins m{d.glassLeft, d.glassRight, d.glassTop, d.glassBottom};
  if (extend) extend(d.hwnd, &m);
}

void AddSeparator(TPoolTemplate& d, COLORREF colour) {
  // Nothing is added without a top margin, or when a control named VeskSmartShape already exists,
  // so running preparation again adds no second line.
  if (d.glassTop == 0 || d.Find("VeskSmartShape")) return;
  auto c = std::make_unique<DialogControl>();
  c->dialog = &d;
  c->kind = Kind::Shape;
  c->className = "TShape";
  c->name = "VeskSmartShape";
  // A one-pixel line along the lower edge of the top margin, as wide as the client area.
  c->top = d.glassTop;
  c->width = d.clientWidth;
  c->height = 1;
  c->color = c->penColor = colour;
  d.controls.push_back(std::move(c));
  InvalidateRect(d.hwnd, nullptr, TRUE);
}

}  // namespace

bool GlassInUse(const TPoolTemplate& d) {
  // Glass needs Windows 6.0 or later and desktop composition that is on now.
  return d.glassEnabled && GetOsVersion().AtLeast(6, 0) && CompositionEnabled();
}

bool OnGlass(const TPoolTemplate& d, POINT p) {
  if (!d.glassEnabled) return false;
  if (d.sheetOfGlass) return true;
  RECT client;
  GetClientRect(d.hwnd, &client);
  // Otherwise only the margin bands count; with glassTop 40, rows 0 to 39 are glass.
  return p.y < d.glassTop || p.y >= client.bottom - d.glassBottom || p.x < d.glassLeft ||
         p.x >= client.right - d.glassRight;
}

void ApplyGlassAdjustments(TPoolTemplate& d) {
  if (!d.glassEnabled) return;
  bool vista = GetOsVersion().AtLeast(6, 0), themes = ThemesActive();
  if (vista && themes && !CompositionEnabled()) {
    // The glassScaled flag scales the margins only once, e.g. a top of 40 at scale 120 becomes 50.
    if (!d.glassScaled) {
      d.glassScaled = true;
      for (int* margin : {&d.glassBottom, &d.glassTop, &d.glassLeft, &d.glassRight})
        *margin = MulDiv(*margin, d.scale, 96);
    }
    AddSeparator(d, RGB(169, 191, 214));
  } else if (!vista || !themes) {
    if (d.color == RGB(255, 255, 255)) d.color = GetSysColor(COLOR_BTNFACE);
    AddSeparator(d, RGB(223, 223, 223));
  }
  // The frame is extended only while composition is on, so the margin and separator choices above
  // still hold.
  if (GlassInUse(d)) ExtendFrame(d);
}

}  // namespace vornik::dialogs
