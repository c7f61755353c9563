#!/usr/bin/env bash
# CI's package leg: builds the .deb with Debian's hardening flags, unpacks it into a scratch
# root, validates the desktop entry and the AppStream metadata it installs, checks the container
# type file managers see (scripts/mime-check.sh), runs lintian on it (errors fail, warnings are
# shown) and runs the installed pklock-cli once.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build gui package

# The flags a Debian build uses. CMake reads them at the first configure only: start afresh.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
rm -rf build/package
cmake --preset package
cmake --build --preset package
cpack --preset package
deb=$(echo build/package/pklock_*.deb)
[[ -f "$deb" ]] || { echo "package-check: no .deb was made" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
dpkg-deb --extract "$deb" "$root"

# dpkg-shlibdeps found the libraries the programs link.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libstdc++6 libssl3 libqt6widgets6; do
    [[ "$depends" == *"$library"* ]] || { echo "package-check: Depends lacks $library: $depends" >&2; exit 1; }
done
if ldd "$root/usr/bin/pklock" "$root/usr/bin/pklock-cli" | grep 'not found'; then
    echo "package-check: an installed program misses a library" >&2
    exit 1
fi

desktop-file-validate "$root/usr/share/applications/org.pklock.pklock.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.pklock.pklock.metainfo.xml"
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/pklock-cli.1.gz" >/dev/null

# Containers are a type of their own, which pklock opens; folders offer it too.
scripts/mime-check.sh "$root"

# The desktop entry starts the installed window on the file or folder it is given (%f): its Exec
# names it, and it stays up until stopped.
read -r program field < <(sed -n 's/^Exec=//p' "$root/usr/share/applications/org.pklock.pklock.desktop")
[[ -x "$root/usr/bin/$program" ]] || { echo "package-check: Exec=$program is not installed" >&2; exit 1; }
[[ "$field" == "%f" ]] || { echo "package-check: Exec takes $field, not one file (%f)" >&2; exit 1; }
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/$program" "$scratch" || status=$?
[[ $status -eq 124 ]] || { echo "package-check: the window ended with $status" >&2; exit 1; }

# Errors fail the leg; warnings and the rest are shown for whoever reads the log.
lintian --fail-on error --display-info "$deb" | tee "$scratch/lintian.txt"
echo "lintian: $(grep -c '^E:' "$scratch/lintian.txt" || true) errors," \
     "$(grep -c '^W:' "$scratch/lintian.txt" || true) warnings"

# The installed command line, once: a file there and back.
cli=$root/usr/bin/pklock-cli
mkdir "$scratch/files"
printf 'round trip\n' >"$scratch/files/note.txt"
printf 'package check\n' >"$scratch/key"
"$cli" --version
"$cli" encrypt --password-file "$scratch/key" "$scratch/files"
[[ ! -e "$scratch/files/note.txt" ]]
"$cli" list "$scratch/files" | grep -q "note.txt"
"$cli" decrypt --password-file - "$scratch/files" <"$scratch/key"
[[ "$(cat "$scratch/files/note.txt")" == "round trip"* ]]
echo "package-check: $deb passed"
