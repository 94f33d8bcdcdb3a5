#!/bin/bash
# Windows Installer mode under Wine: a package of 2,000 files installed and removed through a
# Vornik setup (setup.exe /s, then /s REMOVE=TRUE) against msiexec /i PACKAGE /qn and
# msiexec /x PACKAGE /qn on the same package, in the same Wine session: interleaved pairs of
# whole runs (each side's start-up included), the order alternating from pair to pair.
#   tools/bench-windows-installer.sh [--no-build]   (--no-build: build/native and build/win64 are built)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=tools/bench/figures.sh
. tools/bench/figures.sh

[ "${1:-}" = --no-build ] || build_setup_tools

out=$root/build/bench-msi
rm -rf "$out"
mkdir -p "$out/files"
python3 - "$out" <<'PY'
import os, sys
out = sys.argv[1]
files = []
for n in range(2000):
    name = "file%04d.txt" % n
    with open(os.path.join(out, "files", name), "w") as f:
        f.write(("file %d of the benchmark package\n" % n) * 20)
    files.append(name)
components = "\n".join(
    '<Component Id="C%d" Guid="{9D9D9D9D-4444-4000-8000-%012d}"><File Id="F%d" Source="files/%s" KeyPath="yes" /></Component>'
    % (n, n + 100, n, name) for n, name in enumerate(files))
refs = "\n".join('<ComponentRef Id="C%d" />' % n for n in range(len(files)))
with open(os.path.join(out, "bench.wxs"), "w") as f:
    f.write('''<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{9D9D9D9D-4444-4000-8000-000000000001}" Name="Vornik Bench" Language="1033" Version="1.0.0"
           Manufacturer="Vornik" UpgradeCode="{9D9D9D9D-4444-4000-8000-000000000009}">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perUser" />
    <Media Id="1" Cabinet="bench.cab" EmbedCab="yes" />
    <Directory Id="TARGETDIR" Name="SourceDir"><Directory Id="LocalAppDataFolder">
      <Directory Id="INSTALLDIR" Name="VornikBench">%s</Directory></Directory></Directory>
    <Feature Id="All" Level="1">%s</Feature>
  </Product>
</Wix>
''' % (components, refs))
with open(os.path.join(out, "bench.zel"), "w") as f:
    f.write('''@product-code  {9D9D9D9D-4444-4000-8000-000000000001}
@revision-code {9D9D9D9D-4444-4000-8000-000000000002}
@title         Vornik Bench
Set Variable: NATIVE_ENGINE FALSE
If: REMOVE equals TRUE
  Apply Changes: "" RESULT FALSE TRUE
  Terminate with Exit Code: 0
End
Apply Changes: "" RESULT TRUE FALSE
''')
PY
(cd "$out" && wixl -o bench.msi bench.wxs &&
  msibuild bench.msi -s "Vornik Bench" Vornik "Intel;1033" "{9D9D9D9D-4444-4000-8000-000000000002}")
build/native/builder/zelbuild "$out/bench.zel" --setup "$out/setup" --msi "$out/bench.msi" \
  --engine build/win64/engine/zelstub.exe --archive-library build/win64/archive/zel.lib >/dev/null

prefix=$root/build/win64/wineprefix
package="Z:${out//\//\\}\\bench.msi"
timed() { seconds_of "$root/tools/wine-run.sh" "$prefix" "$@"; }
msiexec=C:\\windows\\system32\\msiexec.exe
ours_i=() ours_x=() ref_i=() ref_x=()
pairs=5
for i in $(seq 0 "$pairs"); do  # pair 0 warms up
  if [ $((i % 2)) = 0 ]; then order="ours ref"; else order="ref ours"; fi
  for side in $order; do
    if [ "$side" = ours ]; then
      a=$(timed "$out/setup/setup.exe" /s)
      b=$(timed "$out/setup/setup.exe" /s REMOVE=TRUE)
      [ "$i" = 0 ] || { ours_i+=("$a"); ours_x+=("$b"); }
    else
      a=$(timed "$msiexec" /i "$package" /qn)
      b=$(timed "$msiexec" /x "$package" /qn)
      [ "$i" = 0 ] || { ref_i+=("$a"); ref_x+=("$b"); }
    fi
  done
done
print_pairs "install of a 2,000-file package, Vornik setup against msiexec /i /qn" \
  "setup.exe /s" "msiexec /i" "${ours_i[*]}" "${ref_i[*]}"
print_pairs "removal of it, Vornik setup against msiexec /x /qn" \
  "setup.exe /s REMOVE=TRUE" "msiexec /x" "${ours_x[*]}" "${ref_x[*]}"
