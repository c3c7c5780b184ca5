#!/usr/bin/env bash
# Installs the Debian packages that are missing: `run` for building and running the viewer,
# `test` for building and running every test as well.
set -euo pipefail

build=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-image-formats-plugins libgif-dev
       libjpeg62-turbo-dev libspng-dev libisal-dev liblcms2-dev libtiff-dev libgdk-pixbuf-2.0-dev zlib1g-dev libfontconfig-dev
       libxcb1-dev libxcb-xinerama0-dev
       libheif-dev libavif-dev libdav1d-dev libjxl-dev libjxr-dev libraw-dev librsvg2-dev libopenjp2-7-dev libopenexr-dev
       fonts-noto-cjk qt6-translations-l10n qt6-gtk-platformtheme)
tests=(libgtest-dev libbenchmark-dev xvfb xdotool xclip x11-utils imagemagick dbus-x11 at-spi2-core
       python3-pyatspi gir1.2-atspi-2.0 python3-xlib appstream desktop-file-utils clang
       libclang-rt-14-dev libturbojpeg0-dev libjpeg-turbo-progs libpng-dev libx11-dev locales
       libheif-examples libavif-bin libjxl-tools libjxr-tools libraw-bin librsvg2-bin libopenjp2-tools
       debhelper dpkg-dev lintian mmdebstrap)

wanted=("${build[@]}")
[ "${1:-run}" = test ] && wanted+=("${tests[@]}")

missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The in-process tests run once more in a Japanese locale, which a fresh system has not generated.
if [ "${1:-run}" = test ] && ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
    echo "Generating the locale ja_JP.UTF-8"
    $sudo localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
