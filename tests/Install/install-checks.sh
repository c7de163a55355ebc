#!/usr/bin/env bash
# Tavra installed with CMake's and Debian's own tools, checked as a desktop and a user meet it:
#   install-checks.sh layout  <build dir> <install prefix>   the files `cmake --install` lays out, validated
#   install-checks.sh program <build dir>                    the installed program started (in an X session)
#   install-checks.sh package <build dir> <package folder>   the Debian package, built there: its contents
#   install-checks.sh lintian <package folder>               lintian on that package: no error
set -euo pipefail

mode=$1
build=$2
app=com.velmorecraft.tavra
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The files an installation holds, relative to the prefix.
expected_files() {
    printf '%s\n' bin/tavra bin/tavra-mcp bin/tavra-nmhost \
        lib/tavra/tavra-heif.so lib/tavra/tavra-hosted-views.so lib/tavra/tavra-media.so lib/tavra/tavra-ocr.so \
        share/applications/$app.desktop \
        share/dbus-1/services/$app.service \
        share/metainfo/$app.metainfo.xml \
        share/icons/hicolor/scalable/apps/$app.svg \
        share/doc/tavra/changelog.gz share/doc/tavra/copyright
    for side in 16 22 24 32 48 64 128 256 512; do
        echo "share/icons/hicolor/${side}x${side}/apps/$app.png"
    done
}

# Installs into $1 (as DESTDIR) under prefix $2.
install_into() {
    DESTDIR=$1 cmake --install "$build" --prefix "$2" >/dev/null
}

# Polls a command for up to $1 seconds.
wait_for() {
    local what=$1 seconds=$2
    shift 2
    local end=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < end)) || fail "timed out waiting for $what"
        sleep 0.1
    done
}

case $mode in
layout)
    prefix=$3
    dest=$scratch/dest
    install_into "$dest" "$prefix"
    diff -u <(expected_files | sort) <(cd "$dest$prefix" && find . -type f -printf '%P\n' | sort) ||
        fail "the installed files differ from the expected layout"
    for program in tavra tavra-mcp tavra-nmhost; do
        [[ -x $dest$prefix/bin/$program ]] || fail "$program is not executable"
    done
    desktop=$dest$prefix/share/applications/$app.desktop
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
    grep -qxF "Exec=$prefix/bin/tavra" "$desktop" || fail "the desktop entry does not start $prefix/bin/tavra"
    grep -qxF "Categories=Utility;" "$desktop" || fail "the desktop entry is not in Utility"
    service=$dest$prefix/share/dbus-1/services/$app.service
    grep -qxF "Name=$app" "$service" || fail "the bus service is not named $app"
    grep -qxF "Exec=$prefix/bin/tavra" "$service" || fail "the bus service does not start $prefix/bin/tavra"
    appstreamcli validate --no-net "$dest$prefix/share/metainfo/$app.metainfo.xml" || fail "appstreamcli validate"
    ;;

program)
    # The installed program, under a scratch home, started from the DESTDIR as a user would.
    dest=$scratch/dest
    install_into "$dest" /usr
    program=$dest/usr/bin/tavra
    export HOME=$scratch/home
    export XDG_CONFIG_HOME=$HOME/.config
    export XDG_CACHE_HOME=$HOME/.cache
    export ORVEL_DATA_DIR=$scratch/data
    # Launch at login and a browser's manifest set up by an earlier copy elsewhere: the installed
    # one takes them over.
    manifest=$XDG_CONFIG_HOME/chromium/NativeMessagingHosts/$app.nmhost.json
    mkdir -p "$XDG_CONFIG_HOME/autostart" "$(dirname "$manifest")"
    autostart=$XDG_CONFIG_HOME/autostart/tavra.desktop
    printf '[Desktop Entry]\nType=Application\nName=Tavra\nExec=/opt/earlier/tavra --login-item\n' >"$autostart"
    printf '{"name": "%s.nmhost", "path": "/opt/earlier/tavra-nmhost", "type": "stdio"}\n' "$app" >"$manifest"
    log=$scratch/tavra.log
    "$program" >/dev/null 2>"$log" &
    tavra=$!
    trap 'kill "$tavra" 2>/dev/null; wait "$tavra" 2>/dev/null; rm -rf "$scratch"' EXIT

    wait_for "the autostart entry to start $program" 20 grep -sqxF "Exec=$program --login-item" "$autostart"
    wait_for "the browser manifest to name the installed host" 5 \
        grep -sqF "\"path\": \"$dest/usr/bin/tavra-nmhost\"" "$manifest"

    # A copied image is read for text by the recognition module, loaded from the installation.
    if [[ -S /run/systemd/journal/socket ]]; then
        echo "the log goes to the journal: the module's load is not checked here"
    else
        image=$dest/usr/share/icons/hicolor/256x256/apps/$app.png
        loaded() {
            grep -qF "loaded $dest/usr/lib/tavra/tavra-ocr.so" "$log" && return 0
            # Copied again now and then, in case the first copy came before the watch began.
            if ((SECONDS >= next_copy)); then
                xclip -selection clipboard -t image/png -i "$image" >/dev/null 2>&1
                next_copy=$((SECONDS + 3))
            fi
            return 1
        }
        next_copy=0
        wait_for "the recognition module to load from $dest/usr/lib/tavra" 30 loaded || { cat "$log" >&2; exit 1; }
    fi
    kill -0 "$tavra" 2>/dev/null || { cat "$log" >&2; fail "Tavra ended early"; }
    ;;

package)
    # The package as scripts/package.sh makes it, from this build, left for the lintian check.
    folder=$3
    rm -rf "$folder"
    (cd "$build" && cpack -G DEB -B "$folder" >/dev/null) || fail "cpack -G DEB"
    rm -rf "$folder/_CPack_Packages"
    debs=("$folder"/*.deb)
    [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "cpack made no single package"
    deb=${debs[0]}
    install_into "$scratch/dest" /usr
    diff -u <(cd "$scratch/dest" && find . -type f -printf '%P\n' | sort) \
        <(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort) ||
        fail "the package's files differ from those cmake --install lays out"
    depends=$(dpkg-deb --field "$deb" Depends)
    for library in libqt6widgets6 libc6 libsqlite3; do
        grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
    done
    ;;

lintian)
    debs=("$build"/*.deb)
    [[ -f ${debs[0]} ]] || fail "no package in $build"
    lintian --fail-on error "${debs[0]}" || fail "lintian"
    ;;

*)
    fail "unknown mode $mode"
    ;;
esac
echo "ok: $mode"
