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
    libcld2-dev
    libplist-dev
    # platform layer and interface
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
    qt6-image-formats-plugins
    # lupdate: the template of every visible string for translators
    qt6-l10n-tools
    libheif-dev
    bootstrap-icons
    libx11-dev libx11-xcb-dev libxcb1-dev libxcb-xfixes0-dev libxtst-dev libxfixes-dev
    libsecret-1-dev libpam0g-dev
    libtesseract-dev libleptonica-dev tesseract-ocr-eng
    # enrichment: media durations and PDF page counts
    libavformat-dev libavutil-dev libpoppler-cpp-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
    xvfb xauth x11-utils openbox xclip dbus dbus-x11 gnome-keyring libsecret-tools libpam-wrapper
    fonts-dejavu-core locales
    # the emoji of collections, drawn in windows and their snapshots
    fonts-noto-color-emoji
    # windows under Xvfb: pointer and windows driven, a tray host, a second monitor
    xdotool trayer x11-xserver-utils
    # previews: PDF, web page, video (with the GStreamer decoders it plays through), QR codes, bar codes
    qt6-pdf-dev qt6-webengine-dev qt6-multimedia-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
    libqrencode-dev libzbar-dev
    # mail and opening files through the desktop
    xdg-utils
    # the desktop's own file dialogs: GTK's, and the desktop portal's (Qt picks them by desktop or
    # QT_QPA_PLATFORMTHEME; Qt's own dialog is only the fallback)
    qt6-gtk-platformtheme qt6-xdgdesktopportal-platformtheme
    # installing and packaging: checks of the desktop entry and metadata, the Debian package
    desktop-file-utils appstream dpkg-dev fakeroot lintian
)

# Locales the tests switch to, to show that text stays locale-independent.
test_locales=(de_DE.UTF-8)

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# `locale -a` lists "de_DE.utf8" for de_DE.UTF-8. Read into a variable first: an early
# `grep -q` in a pipe could end it with SIGPIPE, which pipefail counts as a failure.
installed_locales=$(locale -a 2>/dev/null || true)
installed_locales=${installed_locales,,}
have_locale() {
    local wanted=${1,,}
    wanted=${wanted/utf-8/utf8}
    grep -qxF "$wanted" <<<"$installed_locales"
}

generate=0
for l in "${test_locales[@]}"; do
    have_locale "$l" && continue
    generate=1
    if ! grep -qE "^[[:space:]]*${l//./\\.}[[:space:]]+UTF-8" /etc/locale.gen 2>/dev/null; then
        if grep -qE "^#[[:space:]]*${l//./\\.}[[:space:]]+UTF-8" /etc/locale.gen 2>/dev/null; then
            "${sudo_cmd[@]}" sed -i -E "s/^#[[:space:]]*(${l//./\\.}[[:space:]]+UTF-8)/\\1/" /etc/locale.gen
        else
            echo "$l UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
        fi
    fi
done
if ((generate)); then
    echo "Generating locales: ${test_locales[*]}"
    "${sudo_cmd[@]}" locale-gen >/dev/null
fi

# The MCP client test runs the protocol's own SDK on Node.js: the machine's own, else Debian's.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nodejs npm
fi
