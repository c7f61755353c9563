#!/usr/bin/env bash
# The package's desktop files as a file manager sees them, in a scratch XDG data home beside the
# system's own types: a container is known by its leading bytes and by its name, pklock opens it
# by default, and pklock is offered for folders. Usage: scripts/mime-check.sh ROOT, ROOT holding
# the unpacked package (scripts/package-check.sh calls it).
set -euo pipefail
root=$(realpath "$1")
type=application/x-pklock
entry=org.pklock.pklock.desktop

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_DATA_DIRS=/usr/share
# gio lists only desktop entries whose program is on PATH.
export PATH=$root/usr/bin:$PATH
# xdg-mime asks gio, as GNOME's and Xfce's file managers do, only on those desktops.
export XDG_CURRENT_DESKTOP=GNOME
mkdir -p "$XDG_DATA_HOME/mime/packages" "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cp "$root/usr/share/mime/packages/pklock.xml" "$XDG_DATA_HOME/mime/packages/"
cp "$root/usr/share/applications/$entry" "$XDG_DATA_HOME/applications/"
update-mime-database "$XDG_DATA_HOME/mime"
update-desktop-database "$XDG_DATA_HOME/applications"

fail() { echo "mime-check: $*" >&2; exit 1; }
# The first 25 bytes of every container: header, record open, the first key and its length.
head=$(printf '\x80\x03\x7d\x71\x00\x28\x58\x0e\x00\x00\x00encodefilename' | od -An -tx1 | tr -d ' \n')

# Files and the type each must be given. A container renamed without ".pk" is known by its bytes
# alone; one with the ending by both. A file named *.pk without those bytes is not taken for one
# (TeX's packed fonts share the ending), nor are the bytes cut short.
files=$scratch/files
mkdir "$files"
container() { printf '\x80\x03\x7d\x71\x00\x28\x58\x0e\x00\x00\x00encodefilename\x71\x01\x58\x05\x00\x00\x00a.txt\x71\x02\x58\x0a\x00\x00\x00encodetext\x71\x03\x43\x00\x71\x04\x75\x2e'; }
container >"$files/qwhzbkra.pk"
container >"$files/renamed"
[[ $(head -c 25 "$files/renamed" | od -An -tx1 | tr -d ' \n') == "$head" ]] || fail "the sample lost its header"
printf '\xf7\x59 packed font' >"$files/cmr10.600pk.pk"
container | head -c 12 >"$files/cut"
while read -r name expected; do
    by_gio=$(gio info -a standard::content-type "$files/$name" | sed -n 's/^ *standard::content-type: //p')
    by_xdg=$(xdg-mime query filetype "$files/$name")
    if [[ $expected == "!"* ]]; then
        [[ $by_gio != "${expected#!}" && $by_xdg != "${expected#!}" ]] ||
            fail "$name is taken for $type (gio: $by_gio, xdg-mime: $by_xdg)"
    else
        [[ $by_gio == "$expected" && $by_xdg == "$expected" ]] ||
            fail "$name: expected $expected, gio says $by_gio, xdg-mime says $by_xdg"
    fi
done <<END
qwhzbkra.pk $type
renamed $type
cmr10.600pk.pk !$type
cut !$type
END

# pklock opens containers by default and is offered for folders. (Whether it also becomes the
# folders' default is the desktop's choice: desktops name their file manager in mimeapps.list.)
[[ $(xdg-mime query default "$type") == "$entry" ]] || fail "the default for $type is $(xdg-mime query default "$type")"
# (Read whole first: grep -q would stop reading and fail gio with a broken pipe.)
for_type=$(gio mime "$type")
grep -q "^Default application for .*: $entry\$" <<<"$for_type" || fail "gio has no default $entry for $type: $for_type"
for_folders=$(gio mime inode/directory)
grep -q "^\s*$entry\$" <<<"$for_folders" || fail "gio does not offer $entry for folders: $for_folders"
# The icon the type names is installed.
icon=$(sed -n 's/.*<icon name="\([^"]*\)".*/\1/p' "$root/usr/share/mime/packages/pklock.xml")
[[ -f "$root/usr/share/icons/hicolor/scalable/mimetypes/$icon.svg" ]] || fail "no icon $icon for $type"
echo "mime-check: containers known by bytes and name, pklock their default and offered for folders"
