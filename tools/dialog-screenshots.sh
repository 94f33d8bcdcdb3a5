#!/bin/bash
# Pictures of the default wizard pages at 96 and 144 pixels per inch, as PNG files:
#   dialog-screenshots.sh BUILD_DIR OUTPUT_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
for dpi in 96 144; do
  rm -rf "$out/$dpi"
  mkdir -p "$out/$dpi"
  ZEL_GUI_DPI=$dpi "$here/gui-test.sh" "$build/wineprefix-gui" "$build/engine/ui/dialog_screenshots.exe" \
    "Z:$here/../dialogs" "Z:$out/$dpi"
  for bmp in "$out/$dpi"/*.bmp; do
    /usr/bin/convert "$bmp" "${bmp%.bmp}.png"
    rm "$bmp"
  done
done
ls "$out"/96/*.png "$out"/144/*.png
