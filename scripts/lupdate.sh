#!/usr/bin/env bash
# Lists every visible string for translators: scripts/lupdate.sh [template.ts] [english.ts]
#  - the template (default build/translations/tavra.ts) holds every text of the windows, the
#    services and the program entry, to begin a translation from;
#  - the English plural forms (default translations/tavra_en.ts) gain each new text with a count,
#    whose two forms ("%n item", "%n items") are then written in by hand.
# Warnings of lupdate (a tr() it cannot read) fail the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lupdate=${LUPDATE:-$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)}
template=${1:-$root/build/translations/tavra.ts}
english=${2:-$root/translations/tavra_en.ts}
sources=("$root/OrvelUI" "$root/OrvelServices" "$root/Tavra")

run() {
    local log
    # Its parser does not follow includes, so a nested class defined apart ("struct A::Impl {")
    # is reported and skipped; that is noise, not a text it missed.
    log=$("$lupdate" -silent -no-obsolete -extensions cpp,h -I "$root" "$@" 2>&1 |
        grep -v 'Ignoring definition of undeclared qualified class' || true)
    if [[ -n $log ]]; then
        printf '%s\n' "$log" >&2
        return 1
    fi
}

mkdir -p "$(dirname "$template")"
run -locations relative "${sources[@]}" -ts "$template"
run -locations none -pluralonly "${sources[@]}" -ts "$english"
