#!/usr/bin/env bash
# Retakes docs/study-report.png: the study report of the shared Indometh study (both models,
# a dose of 100, the noncompartmental analysis) printed to PDF by headless Chromium, and the
# page of its first subject as a picture.
# Usage: docs/study_report.sh [zelkora-batch] [output.png]
#   (default: build/bin/zelkora-batch, docs/study-report.png; needs chromium and poppler-utils)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
batch=$(realpath "${1:-$here/build/bin/zelkora-batch}")
output=$(realpath -m "${2:-$here/docs/study-report.png}")
for tool in chromium pdftoppm pdftotext; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/tests/data/reference/indomethacin_long.csv" "$work/indometh.csv"
cd "$work"
"$batch" --dose 100 --nca nca.csv --output summary.csv --study-report study.html --time-unit h --conc-unit mg/L \
    indometh.csv 2>/dev/null
HOME=$work chromium --headless --no-sandbox --disable-gpu --no-pdf-header-footer --print-to-pdf=study.pdf \
    "file://$work/study.html" >/dev/null 2>&1
pages=$(pdfinfo study.pdf | awk '/^Pages:/ {print $2}')
for page in $(seq 1 "$pages"); do
    if pdftotext -f "$page" -l "$page" study.pdf - | grep -qx 'Subject 1'; then
        pdftoppm -f "$page" -l "$page" -r 110 -png -singlefile study.pdf "${output%.png}"
        echo "page $page of $pages: $output"
        exit 0
    fi
done
echo "no page of subject 1 in study.pdf" >&2
exit 1
