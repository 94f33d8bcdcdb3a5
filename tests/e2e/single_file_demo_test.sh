#!/bin/bash
# The demo as one file, built by the native zelbuild with the win64 engine, archive library
# and extractor of this build:
#  - reproducible: two copies of the sources in different folders, with different file times,
#    give the same bytes in every output (the setup folder and the single file), and no output
#    names a folder of the build;
#  - signed with osslsigncode and a certificate made here with openssl: osslsigncode verify
#    accepts the setup program and the single file, and refuses a copy with one payload byte
#    changed;
#  - the signed single file installs and uninstalls under Wine (layout_setup_check: exit code
#    read whole, the installed files, the registered uninstall command).
#   single_file_demo_test.sh WINE_RUN PREFIX CHECK_EXE BUILDS
set -euo pipefail
tree=$(cd "$(dirname "$0")/../.." && pwd)
wine_run=$1 wineprefix=$2 check=$3 builds=$4
zelbuild=$builds/native/builder/zelbuild
win=$builds/win64
for f in "$zelbuild" "$win/engine/zelstub.exe" "$win/archive/zel.lib" "$win/extractor/zelextract.exe"; do
  if [ ! -f "$f" ]; then
    echo "skipped: needs $f (cmake --build --preset native --target zelbuild; cmake --build --preset win64)"
    exit 77
  fi
done
for tool in openssl osslsigncode 7zz; do
  command -v "$tool" >/dev/null || { echo "skipped: needs $tool"; exit 77; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
build() {  # build FOLDER [zelbuild options]: the demo from FOLDER/demo into FOLDER/out
  local folder=$1
  shift
  (cd "$folder" && "$zelbuild" demo/setup.zel --setup out --single-file out.exe --engine "$win/engine/zelstub.exe" \
    --archive-library "$win/archive/zel.lib" --extractor "$win/extractor/zelextract.exe" --support demo/support \
    --data data -q "$@")
}

# the same sources twice: other folders, other file times
mkdir -p "$dir/data"
(cd "$tree/examples/demo/payload" && 7zz a -bso0 -bsp0 "$dir/data/mirrowen.7z" .)
for copy in first "second copy"; do
  mkdir -p "$dir/$copy"
  cp -R "$tree/examples/demo" "$dir/$copy/demo"
  cp -R "$dir/data" "$dir/$copy/data"
done
find "$dir/second copy" -exec touch -d '2011-11-11 11:11:11' {} +
unset SOURCE_DATE_EPOCH
build "$dir/first"
build "$dir/second copy"
diff -r "$dir/first/out" "$dir/second copy/out" >/dev/null || fail "the setup folders differ"
cmp "$dir/first/out.exe" "$dir/second copy/out.exe" || fail "the single files differ"
if grep -rlaF -e "$dir" -e "$tree" "$dir/first/out" "$dir/first/out.exe"; then fail "an output names a build folder"; fi
# SOURCE_DATE_EPOCH moves the programs' time stamps
SOURCE_DATE_EPOCH=1700000000 build "$dir/second copy"
cmp -s "$dir/first/out.exe" "$dir/second copy/out.exe" && fail "SOURCE_DATE_EPOCH changed nothing"

# the manifests Windows reads: the level the script asks for (highest available when it asks
# for none), system DPI awareness, Vista to 10, no long-path awareness
manifest() {  # manifest FILE: the manifest resource's text
  python3 - "$1" <<'PY'
import sys
b = open(sys.argv[1], 'rb').read()
start = b.find(b'<assembly')
print(b[start:b.find(b'</assembly>', start) + 11].decode())
PY
}
check_manifest() {  # check_manifest FILE LEVEL
  local m
  m=$(manifest "$1")
  grep -q "<requestedExecutionLevel level=\"$2\" *uiAccess=\"false\"/>" <<<"$m" || fail "$1: not $2: $m"
  grep -q '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>' <<<"$m" ||
    fail "$1: not DPI aware"
  [ "$(grep -c '<supportedOS Id=' <<<"$m")" = 5 ] || fail "$1: not the five supported systems"
  for id in e2011457-1546-43c5-a5fe-008deee3d3f0 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    grep -q "$id" <<<"$m" || fail "$1: lacks $id"
  done
  if grep -qi longPathAware <<<"$m"; then fail "$1: long-path aware"; fi
}
check_manifest "$dir/first/out/setup.exe" highestAvailable
check_manifest "$dir/first/out.exe" highestAvailable
printf '@setting EXECUTIONLEVEL requireAdministrator\n' >>"$dir/second copy/demo/setup.zel"
build "$dir/second copy"
check_manifest "$dir/second copy/out/setup.exe" requireAdministrator
check_manifest "$dir/second copy/out.exe" requireAdministrator
sed -i 's/^@setting EXECUTIONLEVEL .*/@setting EXECUTIONLEVEL administrator/' "$dir/second copy/demo/setup.zel"
if build "$dir/second copy" 2>/dev/null; then fail "an unknown execution level was taken"; fi

# signed with a certificate of this run
(cd "$dir" && openssl req -x509 -newkey rsa:2048 -keyout key.pem -out cert.pem -days 2 -nodes \
  -subj "/CN=Vornik test signer" 2>/dev/null &&
  openssl pkcs12 -export -out cert.pfx -inkey key.pem -in cert.pem -passout pass:test)
sign="osslsigncode sign -pkcs12 '$dir/cert.pfx' -pass test -n Mirrowen -in '{file}' -out '{file}.signed' >/dev/null && mv '{file}.signed' '{file}'"
build "$dir/first" --sign "$sign"
verify() { osslsigncode verify -CAfile "$dir/cert.pem" -in "$1" >/dev/null 2>&1; }
verify "$dir/first/out/setup.exe" || fail "the signed setup program does not verify"
verify "$dir/first/out.exe" || fail "the signed single file does not verify"
# one byte of the payload (the setup program's) and of the archive (the single file's) changed
flip() {  # flip FILE OFFSET
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf '%b' "$(printf '\\%03o' $(((byte ^ 16) & 255)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
image_end() {  # the largest raw end of the sections
  python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read(4096)
pe = struct.unpack_from('<I', b, 0x3C)[0]
n, opt = struct.unpack_from('<HH', b, pe + 6)[0], struct.unpack_from('<H', b, pe + 20)[0]
t = pe + 24 + opt
print(max(struct.unpack_from('<I', b, t + 40 * i + 20)[0] + struct.unpack_from('<I', b, t + 40 * i + 16)[0] for i in range(n)))
PY
}
for f in out/setup.exe out.exe; do
  cp "$dir/first/$f" "$dir/flipped.exe"
  flip "$dir/flipped.exe" $(($(image_end "$dir/flipped.exe") + 100))
  if verify "$dir/flipped.exe"; then fail "$f with a changed payload byte still verifies"; fi
done

# the signed single file installs and uninstalls
winpath() { local p=$1; echo "Z:${p//\//\\}"; }
ZEL_LAYOUT_SETUP=$(winpath "$dir/first/out.exe") ZEL_LAYOUT_PAYLOAD=$(winpath "$tree/examples/demo/payload") \
  "$wine_run" "$wineprefix" "$check" --gtest_color=no </dev/null
