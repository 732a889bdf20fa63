#!/usr/bin/env bash
# Validates the installed desktop entry and AppStream metainfo with the distribution's own
# validators. A validator that is not installed is skipped, not passed.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prefix=/usr
stage=$(stage_install "$prefix")
root=$stage$prefix
missing=()

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/share/applications/tarnwick.desktop" \
        || fail "desktop-file-validate rejects the desktop entry"
else
    missing+=(desktop-file-validate)
fi

if command -v appstreamcli >/dev/null; then
    # validate-tree also checks that the launchable desktop entry is installed beside it.
    # The id is plain "tarnwick" because the project owns no domain to reverse, so that
    # one warning is lowered to a note; any other warning still fails.
    appstreamcli validate-tree --no-net --override=cid-desktopapp-is-not-rdns=info "$root" \
        || fail "appstreamcli rejects the metainfo"
else
    missing+=(appstreamcli)
fi

if ((${#missing[@]})); then
    echo "not installed, skipped: ${missing[*]}"
    exit 77
fi
