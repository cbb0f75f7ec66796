#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the layout and the desktop files, and
# runs the installed program from another folder under Xvfb: its fit must find the module
# installed under share/zelkora. Exits 77 (skipped) where no X server can be started.
# Usage: install_layout.sh BUILD_FOLDER SOURCE_FOLDER
set -u
build=$1 source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

id=example.quorvel.Zelkora
engine=share/zelkora/zelkora_engine$(/usr/bin/python3 -c "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))")
expected="bin/zelkora
bin/zelkora-batch
share/applications/$id.desktop
share/doc/zelkora/README.md
share/doc/zelkora/changelog.gz
share/doc/zelkora/copyright
share/doc/zelkora/docs/screenshot.png
share/doc/zelkora/docs/study-report.png
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/scalable/apps/$id.svg
share/man/man1/zelkora-batch.1.gz
share/man/man1/zelkora.1.gz
share/metainfo/$id.metainfo.xml
share/zelkora/fit.py
$engine"
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || { printf 'FAIL: installed files differ:\n%s\n' "$installed"; exit 1; }
[ -x "$prefix/bin/zelkora" ] || { echo "FAIL: bin/zelkora is not executable"; exit 1; }

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/$id.desktop" | grep -v ': hint: ' && {
        echo "FAIL: desktop-file-validate"
        exit 1
    }
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null || {
        appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml"
        echo "FAIL: appstreamcli validate"
        exit 1
    }
fi

# The installed batch program finds the installed module from another folder.
printf 'time,conc\n0.5,12\n1,9\n2,7\n4,5\n8,3\n' >"$prefix/study.csv"
(cd "$prefix" && "$prefix/bin/zelkora-batch" --model one study.csv) | grep -q '^study,one_compartment,uniform,ok,5,' || {
    echo "FAIL: the installed zelkora-batch does not fit"
    exit 1
}
rm "$prefix/study.csv"

# The installed program, started from an empty folder, fits with the installed module.
"$source/tests/gui_under_xvfb.sh" "$prefix/bin/zelkora"
