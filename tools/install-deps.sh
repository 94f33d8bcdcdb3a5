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

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages:$missing (run as root to install them)" >&2
  exit 1
fi

echo "install-deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq $missing >/dev/null
