#!/usr/bin/env bash
# Installs what building the Debian package needs (its build dependencies, from debian/control)
# and builds lumenfold_<version>_<arch>.deb with its debug symbols package into build-deb/ (set
# DEB_DIR to put them elsewhere). The build runs in a copy of the sources, so the working tree
# gets no build folder of debhelper's and nothing is written beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${DEB_DIR:-$root/build-deb}

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
# apt-get build-dep reads the build dependencies of the source package in the folder and adds
# build-essential; dpkg-dev and debhelper come with them.
if ! (cd "$root" && dpkg-checkbuilddeps) >/dev/null 2>&1; then
    echo "Installing the build dependencies"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get build-dep -y -qq --no-install-recommends "$root" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/lumenfold
mkdir "$src"
# What the repository holds (committed or not, but not what git ignores), else everything but the
# build folders.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
        tar --null -T - -cf -) | tar -xf - -C "$src"
else
    (cd "$root" && tar --exclude='./build*' --exclude='./obj-*' -cf - .) | tar -xf - -C "$src"
fi

(cd "$src" && dpkg-buildpackage -us -uc -b)

mkdir -p "$out"
version=$(cd "$src" && dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
rm -f "$out"/lumenfold_*.deb "$out"/lumenfold-dbgsym_*.deb "$out"/lumenfold_*.changes "$out"/lumenfold_*.buildinfo
cp "$work"/lumenfold_"$version"_"$arch".{deb,changes,buildinfo} "$work"/lumenfold-dbgsym_"$version"_"$arch".deb "$out"/
echo "Built $out/lumenfold_${version}_$arch.deb"
