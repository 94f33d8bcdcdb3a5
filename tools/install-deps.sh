#!/bin/sh
# Installs every build and test dependency from Debian's packages.
# Idempotent: when everything is present it prints nothing and changes nothing.
set -eu

packages="
  build-essential cmake ninja-build git pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
  wine wine64 xvfb xauth x11-utils imagemagick
  lzma-dev 7zip libssl-dev wixl msitools libmsi-dev libglib2.0-dev
  osslsigncode gettext locales fonts-noto-cjk
  default-jdk-headless python3 fp-compiler
"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

# the locales the translated-setup tests start Wine under (once the locales package is there)
gen_locales() {
  [ "$(id -u)" -eq 0 ] && [ -f /etc/locale.gen ] && command -v locale-gen >/dev/null || return 0
  local l changed=0
  for l in de_DE ru_RU ja_JP; do
    locale -a 2>/dev/null | grep -qi "^$l.utf-\?8$" && continue
    sed -i "s/^# *$l.UTF-8 UTF-8/$l.UTF-8 UTF-8/" /etc/locale.gen
    changed=1
  done
  [ $changed = 0 ] || locale-gen >/dev/null
}
gen_locales

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages:$missing (run as root to install them)" >&2
  exit 1
fi

echo "install-deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq $missing >/dev/null
gen_locales
