#!/usr/bin/env bash
# Every visible string can be listed for translators, and every text with a count has its
# English plural forms (else the user reads "1 item(s)").
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root/translations/tavra_en.ts" "$scratch/english.ts"

bash "$root/scripts/lupdate.sh" "$scratch/template.ts" "$scratch/english.ts"

grep -q '<message' "$scratch/template.ts" || { echo "the template lists no text"; exit 1; }
missing=$(python3 - "$scratch/english.ts" <<'PY'
import sys, xml.etree.ElementTree as ET
for context in ET.parse(sys.argv[1]).getroot().iter("context"):
    name = context.findtext("name")
    for message in context.iter("message"):
        forms = [f.text or "" for f in message.iter("numerusform")]
        if message.get("numerus") == "yes" and (len(forms) < 2 or not all(forms)):
            print(f"{name}: {message.findtext('source')}")
PY
)
if [[ -n $missing ]]; then
    echo "texts with a count that have no English plural forms in translations/tavra_en.ts"
    echo "(run scripts/lupdate.sh and write both forms):"
    echo "$missing"
    exit 1
fi
