#!/bin/bash
# zelcheck as an author runs it on the setups zelbuild builds with the 64-bit engine, each
# installed and uninstalled under Wine in zelcheck's own throw-away prefix:
#   - the demo passes, silently and through its wizard (a picture of each page; a step file
#     chooses the folder);
#   - a setup whose uninstall keeps a file and a registry value fails, naming both, in the text
#     and in the JUnit XML (which python3 parses);
#   - the allow-list lets those two pass;
#   - a setup whose change fails (1603) fails with the trace log's reason;
#   - a 32-bit setup without Wine's 32-bit part stops with the way to install it.
#   zelcheck_test.sh DRIVER ENGINE ZEL_LIB BUILDS
# BUILDS holds the flavours' build folders: zelcheck and zelbuild come from BUILDS/native (the
# Linux programs; tools/test-all.sh builds them first). Without them the test is skipped (77).
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
driver=$1 engine=$2 zellib=$3 builds=$4
zelcheck=$builds/native/checker/zelcheck zelbuild=$builds/native/builder/zelbuild
for f in "$zelcheck" "$zelbuild"; do
  if [ ! -x "$f" ]; then
    echo "skipped: needs $f (cmake --preset native && cmake --build --preset native --target zelcheck zelbuild)"
    exit 77
  fi
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export ZELCHECK_DRIVER=$driver
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
build() { # SCRIPT OUT [zelbuild options]
  local script=$1 out=$2
  shift 2
  "$zelbuild" "$script" --setup "$out" --engine "$engine" --archive-library "$zellib" "$@" >"$dir/zelbuild.txt" 2>&1 ||
    { cat "$dir/zelbuild.txt"; fail "zelbuild $script"; return 1; }
}
# zelcheck ARGS: its report in $dir/report.txt, its exit code in $code
check() {
  code=0
  "$zelcheck" "$@" >"$dir/report.txt" 2>"$dir/progress.txt" || code=$?
}
has() { grep -qF -- "$1" "$dir/report.txt" || fail "$2: the report does not say \"$1\""; }

echo "== the demo passes"
mkdir -p "$dir/demo/data"
(cd "$tree/examples/demo/payload" && 7zz a -bso0 -bsp0 "$dir/demo/data/mirrowen.7z" .)
if build "$tree/examples/demo/setup.zel" "$dir/demo/out" --support "$tree/examples/demo/support" --data "$dir/demo/data"; then
  check "$dir/demo/out" --allow "$tree/examples/demo/zelcheck-allow.txt" --junit "$dir/demo.xml"
  cat "$dir/report.txt"
  [ "$code" = 0 ] || fail "the demo: zelcheck ended with $code"
  has "exit code: 0 (success)" "the demo"
  has "+ C:\\Program Files (x86)\\Mirrowen\\readme.txt" "the demo"
  has "+ HKLM\\Software\\Wow6432Node\\Pellory\\Mirrowen\\InstallDir = REG_SZ" "the demo"
  has "+ HKCU\\Software\\Pellory\\Mirrowen\\Greeting = REG_SZ" "the demo"
  has "REMOVE=TRUE MODIFY=FALSE /s" "the demo"
  has "PASSED" "the demo"

  echo "== --wizard: one picture per page of the default wizard"
  if ! command -v xvfb-run >/dev/null; then
    echo "   (no xvfb-run here: not checked)"
  else
    code=0
    xvfb-run -a -s "-screen 0 1280x1024x24" "$zelcheck" "$dir/demo/out" --wizard "$dir/pages" \
      --allow "$tree/examples/demo/zelcheck-allow.txt" \
      >"$dir/report.txt" 2>"$dir/progress.txt" || code=$?
    cat "$dir/report.txt"
    [ "$code" = 0 ] || fail "the demo's wizard: zelcheck ended with $code"
    pages=$(cd "$dir/pages" && ls | tr '\n' ' ')
    [ "$pages" = "1-Welcome.bmp 2-Licence.bmp 3-Destination.bmp 4-Ready.bmp 5-Progress.bmp 6-Finish.bmp " ] ||
      fail "the demo's wizard: the pictures are $pages"
    for picture in "$dir"/pages/*.bmp; do
      [ "$(head -c 2 "$picture")" = BM ] && [ "$(stat -c %s "$picture")" -gt 100000 ] ||
        fail "$picture is not a picture of a page"
    done
    has "page 2: Licence" "the demo's wizard"
    has "(through its wizard)" "the demo's wizard"

    echo "== --wizard --steps: a step file chooses the folder"
    printf '# the folder: the edit box after the text that starts so\nDestination: Setup will install=C:\\Apps\\Stepped\n' \
      >"$dir/steps.txt"
    code=0
    xvfb-run -a -s "-screen 0 1280x1024x24" "$zelcheck" "$dir/demo/out" --wizard "$dir/stepped" --steps "$dir/steps.txt" \
      --allow "$tree/examples/demo/zelcheck-allow.txt" >"$dir/report.txt" 2>"$dir/progress.txt" || code=$?
    [ "$code" = 0 ] || { cat "$dir/report.txt"; fail "the step file: zelcheck ended with $code"; }
    has "+ C:\\Apps\\Stepped\\readme.txt" "the step file"
  fi
fi

echo "== a setup whose uninstall keeps a file and a value fails, naming both"
mkdir -p "$dir/forgetful/app"
echo "kept" >"$dir/forgetful/app/kept.txt"
echo "gone" >"$dir/forgetful/app/gone.txt"
cat >"$dir/forgetful/setup.zel" <<'ZEL'
@title Forgetful
@product-code {5B7C1E20-3A4D-4E5F-8A9B-0C1D2E3F4A51}
@revision-code {5B7C1E20-3A4D-4E5F-8A9B-0C1D2E3F4A52}
Set Variable: NATIVE_ENGINE TRUE
If: REMOVE equals TRUE
  Apply Changes: "" REMOVED FALSE TRUE
  Terminate Install
End
Install Files: app\gone.txt to $TARGETDIR$
Install Files: app\kept.txt to $TARGETDIR$ permanent
Write Registry: "" 2 SOFTWARE\Forgetful Gone one TRUE FALSE
Write Registry: 10 2 SOFTWARE\Forgetful Kept two TRUE FALSE
Apply Changes: "" RESULT TRUE FALSE
ZEL
if build "$dir/forgetful/setup.zel" "$dir/forgetful/out"; then
  check "$dir/forgetful/out" --junit "$dir/forgetful.xml"
  cat "$dir/report.txt"
  [ "$code" = 1 ] || fail "the forgetful setup: zelcheck ended with $code, not 1"
  has "+ C:\\Program Files (x86)\\Forgetful\\kept.txt" "the forgetful setup"
  has "+ HKLM\\Software\\Wow6432Node\\Forgetful\\Kept = REG_SZ \"two\"" "the forgetful setup"
  sed -n '/^what the uninstall left:/,/^what the install changed that/p' "$dir/report.txt" >"$dir/left.txt"
  grep -q 'gone.txt\|\\Gone' "$dir/left.txt" && fail "the forgetful setup: what the uninstall removed is named as left"
  grep -q 'kept.txt' "$dir/left.txt" || fail "the forgetful setup: kept.txt is not among what was left"
  has "FAILED" "the forgetful setup"
  python3 - "$dir/forgetful.xml" <<'PY' || fail "the forgetful setup's JUnit XML"
import sys, xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1]).getroot()
assert suite.tag == "testsuite", suite.tag
cases = {c.get("name"): c for c in suite.findall("testcase")}
assert sorted(cases) == ["install", "uninstall"], sorted(cases)
assert cases["install"].find("failure") is None
failure = cases["uninstall"].find("failure")
assert failure is not None
for leftover in ("kept.txt", "Forgetful\\Kept"):
    assert leftover in failure.text, (leftover, failure.text)
assert "gone.txt" not in failure.text, failure.text
assert suite.get("tests") == "2" and suite.get("failures") == "1", suite.attrib
PY

  echo "== the allow-list lets them stay"
  cat >"$dir/allow.txt" <<'ALLOW'
# the application's file kept for the next version, and its setting
C:\Program Files (x86)\Forgetful\kept.txt
HKLM\Software\Wow6432Node\Forgetful
ALLOW
  check "$dir/forgetful/out" --allow "$dir/allow.txt" --json
  [ "$code" = 0 ] || { cat "$dir/report.txt"; fail "the allowed leftovers: zelcheck ended with $code"; }
  python3 - "$dir/report.txt" <<'PY' || fail "the allowed leftovers' JSON"
import json, sys
report = json.load(open(sys.argv[1]))
assert report["passed"] is True, report["problems"]
assert report["left"] == [], report["left"]
allowed = [entry["subject"] for entry in report["allowed"]]
assert any(s.endswith("\\kept.txt") for s in allowed), allowed
assert any(s.endswith("\\Forgetful\\Kept") for s in allowed), allowed
PY
fi

echo "== a setup that ends with 1603 fails with the reason"
mkdir -p "$dir/failing"
cat >"$dir/failing/setup.zel" <<'ZEL'
@title Failing
@product-code {5B7C1E20-3A4D-4E5F-8A9B-0C1D2E3F4A61}
@revision-code {5B7C1E20-3A4D-4E5F-8A9B-0C1D2E3F4A62}
Set Variable: NATIVE_ENGINE TRUE
Write Registry: "" 2 SOFTWARE\Failing Number notanumber FALSE TRUE
Apply Changes: "" RESULT TRUE FALSE
ZEL
if build "$dir/failing/setup.zel" "$dir/failing/out"; then
  check "$dir/failing/out" --junit "$dir/failing.xml"
  cat "$dir/report.txt"
  [ "$code" = 1 ] || fail "the failing setup: zelcheck ended with $code, not 1"
  has "exit code: 1603 (fatal error)" "the failing setup"
  has "trace: <ExitCode>1603: a change failed" "the failing setup"
  has "the install failed: exit code 1603" "the failing setup"
  grep -q 'type="install"' "$dir/failing.xml" || fail "the failing setup: no install failure in the JUnit XML"
fi

echo "== a 32-bit setup without Wine's 32-bit part"
if [ -e /usr/lib/wine/wine ] || [ -d /usr/lib/i386-linux-gnu/wine ]; then
  echo "   (Wine's 32-bit part is installed here: not checked)"
else
  # the headers of a 32-bit Windows program are all zelcheck reads before it stops
  python3 -c 'import sys; h = bytearray(512); h[0:2] = b"MZ"; h[60] = 64; h[64:70] = b"PE\0\0\x4c\x01"; sys.stdout.buffer.write(h)' \
    >"$dir/setup32.exe"
  code=0
  "$zelcheck" "$dir/setup32.exe" >"$dir/report.txt" 2>&1 || code=$?
  [ "$code" = 3 ] || fail "the 32-bit setup: zelcheck ended with $code, not 3"
  has "dpkg --add-architecture i386" "the 32-bit setup"
  has "install wine32" "the 32-bit setup"
fi

[ "$failures" = 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed"
