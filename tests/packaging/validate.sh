#!/usr/bin/env bash
# Validates the installed desktop entry, AppStream metainfo and manual page with the
# distribution's own tools, with no exception and no warning allowed, and checks that the
# metainfo carries what software centres show. A tool that is not installed is skipped, not
# passed.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prefix=/usr
stage=$(stage_install "$prefix")
root=$stage$prefix
metainfo=$(echo "$root"/share/metainfo/*.metainfo.xml)
missing=()

# Runs a check that must say nothing: fails when it prints anything at all or fails.
silent()
{
    local what=$1 output
    shift
    output=$("$@" 2>&1) || fail "$what fails: $output"
    [ -z "$output" ] || fail "$what warns: $output"
}

if command -v desktop-file-validate >/dev/null; then
    silent desktop-file-validate desktop-file-validate "$root"/share/applications/*.desktop
else
    missing+=(desktop-file-validate)
fi

if command -v appstreamcli >/dev/null; then
    # validate-tree also checks that the launchable desktop entry is installed beside it;
    # --strict fails on anything above a pedantic hint.
    appstreamcli validate-tree --no-net --strict "$root" \
        || fail "appstreamcli rejects the metainfo"
else
    missing+=(appstreamcli)
fi

if command -v man >/dev/null; then
    output=$(MANWIDTH=80 man --warnings -l "$root/share/man/man1/tarnwick.1" 2>&1 >/dev/null) \
        || fail "man cannot render tarnwick.1: $output"
    [ -z "$output" ] || fail "man warns about tarnwick.1: $output"
else
    missing+=(man)
fi

# The validators accept metainfo without these; software centres show less without them.
version=$("$root/bin/tarnwick" --version | sed -n 's/^tarnwick //p')
[ -n "$version" ] || fail "tarnwick --version names no version"
flat=$(tr -s ' \n' ' ' <"$metainfo")
for wanted in '<url type="homepage">https://' \
              '<screenshot type="default"> <caption>[^<]+</caption> <image>https://' \
              "<release version=\"${version//./\\.}\" date=\"[0-9-]+\"" \
              '<control>keyboard</control>' '<control>pointing</control>'; do
    grep -Eq "$wanted" <<<"$flat" || fail "the metainfo lacks $wanted"
done
grep -q "^\.TH TARNWICK 1 [0-9-]* \"Tarnwick $version\"" "$root/share/man/man1/tarnwick.1" \
    || fail "the manual page is not the one of version $version"

if ((${#missing[@]})); then
    echo "not installed, skipped: ${missing[*]}"
    exit 77
fi
