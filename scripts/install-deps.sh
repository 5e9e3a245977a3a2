#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, through apt, only
# when something is missing. Quiet when everything is already there.
set -euo pipefail

packages=(
  cmake make g++ pkg-config clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-i686 g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-posix
  g++-mingw-w64-x86-64-win32 wine wine32:i386 wine64
  lhasa libarchive-tools 7zip jlha-utils hyperfine python3 llvm
  dpkg-dev unzip osslsigncode openssl icoutils liblzma-dev nsis xz-utils time
  xvfb xauth locales xdotool imagemagick
  fonts-wqy-microhei  # CJK glyphs for the wizard's Japanese, Chinese and Korean pages under Wine
)

# Wine takes its code page and UI language from the Unix locale: the tests
# run installers under these.
locales_needed=(en_US.UTF-8 de_DE.UTF-8 ja_JP.UTF-8)

run_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

generate_locales() {
  command -v locale >/dev/null || return 0
  local available missing_locales=()
  available=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
  for wanted in "${locales_needed[@]}"; do
    local key
    key=$(tr 'A-Z' 'a-z' <<<"$wanted" | sed 's/utf-8/utf8/')
    grep -qx "$key" <<<"$available" || missing_locales+=("$wanted")
  done
  [ ${#missing_locales[@]} -eq 0 ] && return 0
  echo "install-deps: generating the locales ${missing_locales[*]}" >&2
  for wanted in "${missing_locales[@]}"; do
    run_as_root sed -i "s/^# *\(${wanted} UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${wanted} UTF-8" /etc/locale.gen ||
      echo "${wanted} UTF-8" | run_as_root tee -a /etc/locale.gen >/dev/null
  done
  run_as_root locale-gen >/dev/null
}

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  generate_locales
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  run_as_root dpkg --add-architecture i386
fi
run_as_root apt-get update -qq
run_as_root env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq "${missing[@]}" >/dev/null
generate_locales
