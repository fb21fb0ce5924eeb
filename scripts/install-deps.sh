#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  qt6-base-dev qt6-svg-dev qt6-serialport-dev libgl-dev libxkbcommon-dev
  libgsf-1-dev libxlsxwriter-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # Independent readers that the tests open our workbooks and metafiles with.
  python3-xlrd libreoffice-calc-nogui libreoffice-draw-nogui
  xvfb xauth xdotool imagemagick tzdata locales fonts-dejavu-core
  openbox x11-utils wmctrl
  poppler-utils fonts-liberation
)
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${packages[@]}"
# The locales the date and number tests run under (C.UTF-8 comes with libc).
for locale in en_US de_DE; do
  "${sudo[@]}" localedef -i "$locale" -f UTF-8 "$locale.UTF-8"
done
