#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tavra needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build ccache pkg-config git
    # pure modules
    libicu-dev libssl-dev nlohmann-json3-dev libfmt-dev libsqlite3-dev libsystemd-dev
    libcurl4-openssl-dev libarchive-dev libzstd-dev zlib1g-dev
    # platform layer and interface
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
    libx11-dev libx11-xcb-dev libxcb1-dev libxtst-dev libxfixes-dev
    libsecret-1-dev libpam0g-dev
    libtesseract-dev tesseract-ocr-eng
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
    xvfb xauth x11-utils openbox xclip dbus dbus-x11 gnome-keyring libsecret-tools libpam-wrapper
    fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
