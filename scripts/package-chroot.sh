#!/usr/bin/env bash
# The .deb on a fresh minimal Debian: debootstrap makes one (bookworm, from the Debian mirror this
# machine's apt uses), apt installs the package into it with what it depends on, and then, as a
# new user would find it: a font covers Chinese, pklock is offered for folders, a container is
# known by its name and its bytes, and the window shows its Chinese texts when started on a path
# (a screenshot: build/chroot/pklock-on-a-folder.png). Everything lives under build/chroot, the
# downloaded packages kept there for the next run; the root is removed when every check passed. Needs root, for debootstrap and chroot.
# Usage: scripts/package-chroot.sh [DEB]   (default: build/package/pklock_*.deb, which
# scripts/package-check.sh makes)
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "package-chroot: $*" >&2; exit 1; }
deb=$(realpath "${1:-$(echo build/package/pklock_*.deb)}")
[[ -f "$deb" ]] || fail "no .deb at $deb: scripts/package-check.sh makes it"
[[ $(id -u) -eq 0 ]] || fail "debootstrap and chroot need root"
scripts/deps.sh chroot

# The mirror and suites apt uses here, from either form of its sources.
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -m1 -v security || true)
[[ -n "$mirror" ]] || mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\?\([^ ]*\) .*/\2/p' /etc/apt/sources.list 2>/dev/null | grep -m1 -v security || true)
[[ -n "$mirror" ]] || fail "found no Debian mirror in /etc/apt/sources.list or /etc/apt/sources.list.d"

work=$(realpath -m build/chroot)
root=$work/root
mkdir -p "$work/cache"
unmount() {
    for point in "$root/dev/shm" "$root/dev/pts" "$root/proc"; do
        if mountpoint -q "$point"; then umount "$point"; fi
    done
}
# A run stopped half-way may have left its mounts: gone before the old root is removed.
unmount
rm -rf --one-file-system "$root"
trap unmount EXIT

echo "package-chroot: debootstrap bookworm from $mirror"
if ! debootstrap --variant=minbase --cache-dir="$work/cache" bookworm "$root" "$mirror" \
        >"$work/debootstrap.log" 2>&1; then
    tail -n 20 "$work/debootstrap.log" >&2
    fail "debootstrap could not make bookworm from $mirror (whole log: $work/debootstrap.log)"
fi
mount -t proc proc "$root/proc"
mount -t devpts devpts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/dev/shm"
# The same sources as this machine's apt: updates and security beside the release.
rm -f "$root/etc/apt/sources.list"
cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null || cp /etc/apt/sources.list "$root/etc/apt/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
apt_get() { in_root env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o Dpkg::Use-Pty=0 "$@"; }
apt_get update
# The packages apt fetched last time, kept beside the root: the fonts alone are some 60 MB.
mkdir -p "$work/apt-archives"
find "$work/apt-archives" -name '*.deb' -exec cp -t "$root/var/cache/apt/archives/" {} +
cp "$deb" "$root/tmp/"
# As a user installs it: apt takes what the package depends on and recommends.
apt_get install "/tmp/$(basename "$deb")"
# Only the tools to look with: what desktops ask (gio; xdg-mime, which reads the types through
# File::MimeInfo outside GNOME and its kin), and X for the screenshot.
apt_get install --no-install-recommends libglib2.0-bin xdg-utils libfile-mimeinfo-perl xvfb xauth \
    x11-apps

find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -u -t "$work/apt-archives/" {} +

fonts=$(in_root fc-list :lang=zh family)
[[ -n "$fonts" ]] || fail "no font covers Chinese after installing the package"
echo "package-chroot: Chinese fonts: $(head -n 1 <<<"$fonts")"

for_folders=$(in_root gio mime inode/directory)
grep -q '^\s*org\.pklock\.pklock\.desktop$' <<<"$for_folders" ||
    fail "gio mime inode/directory does not list pklock: $for_folders"

# A real container under the name a user would double-click, the way desktops ask for its type.
printf '\x80\x03\x7d\x71\x00\x28\x58\x0e\x00\x00\x00encodefilename\x71\x01\x58\x05\x00\x00\x00a.txt\x71\x02\x58\x0a\x00\x00\x00encodetext\x71\x03\x43\x00\x71\x04\x75\x2e' \
    >"$root/tmp/x.pk"
for desktop in GNOME ""; do
    type=$(in_root env XDG_CURRENT_DESKTOP="$desktop" xdg-mime query filetype /tmp/x.pk)
    [[ $type == application/x-pklock ]] ||
        fail "xdg-mime query filetype x.pk says ${type:-nothing} on desktop '${desktop:-none}'"
done
default=$(in_root xdg-mime query default application/x-pklock)
[[ $default == org.pklock.pklock.desktop ]] || fail "containers open with ${default:-nothing}"

# The window on a folder, as "Open With" starts it, in Chinese.
mkdir -p "$root/root/私人文件"
rm -f "$work/pklock-on-a-folder.png"
in_root env LANG=zh_CN.UTF-8 xvfb-run -a -s "-screen 0 420x260x24" sh -c \
    'pklock /root/私人文件 & sleep 3; xwd -root -silent >/tmp/shot.xwd; kill $!' ||
    fail "pklock did not start under Xvfb"
# No window manager: the window stands at the screen's corner, at its fixed size, frameless.
convert "xwd:$root/tmp/shot.xwd" -crop 310x170+0+0 +repage "$work/pklock-on-a-folder.png"
# The root is gone once all is well (it is kept for a look when a check fails).
unmount
rm -rf --one-file-system "$root"
echo "package-chroot: $(basename "$deb") installs and works on a fresh bookworm;" \
     "screenshot: $work/pklock-on-a-folder.png"
