#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those missing. Usage: scripts/deps.sh GROUP...
# Groups: build (engine, command line and tests), gui (the window), and those the other legs add.
set -euo pipefail

packages_of() {
  case "$1" in
    build) echo cmake ninja-build g++ pkg-config libssl-dev libgtest-dev libcli11-dev ;;
    # The window: Qt, its own texts in Chinese, and a font with Chinese glyphs.
    gui) echo qt6-base-dev libgl-dev qt6-translations-l10n fonts-noto-cjk ;;
    # Screenshots of the window under a virtual X server, in the zh_CN.UTF-8 and C locales.
    screenshots) echo xvfb xauth locales ;;
    # The engine cross-built for Windows and tested under Wine: the windows presets.
    windows) echo cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 googletest ;;
    # A screenshot of pklock.exe under Wine on a virtual X server (tests/win/screenshot.sh).
    windows-screenshot) echo xvfb xauth x11-apps imagemagick fonts-noto-cjk fonts-wine ;;
    # bench/run.sh: hyperfine runs the steps, GNU time reads their peak memory, python3 writes
    # the tables, gnuplot the plot; ccrypt, gpg, 7-Zip and age are the peers timed beside us.
    bench) echo hyperfine time python3 gnuplot-nox ccrypt gnupg 7zip age tar ;;
    # The package leg (scripts/package-check.sh): CPack's dpkg-shlibdeps and the checks it runs.
    # The MIME checks ask xdg-mime and gio, as file managers do.
    package) echo dpkg-dev file lintian desktop-file-utils appstream man-db shared-mime-info xdg-utils \
      libglib2.0-bin ;;
    # The fuzz preset: libFuzzer and the sanitizers' runtimes come with clang.
    fuzz) echo clang libclang-rt-14-dev ;;
    # File-system images mounted the way USB sticks often are: exFAT and FAT32 through FUSE.
    filesystems) echo exfatprogs exfat-fuse dosfstools fusefat ;;
    # scripts/check-format.sh: the version decides the layout, so CI and developers share one.
    format) echo clang-format-14 ;;
    # scripts/fs-matrix.sh: images of each file system, mounted through the kernel or FUSE.
    fs-matrix) echo util-linux mount e2fsprogs btrfs-progs xfsprogs dosfstools fusefat exfatprogs exfat-fuse ntfs-3g python3 ;;
    # scripts/user-leg.sh: a user of its own (useradd), runs as that user (runuser).
    user-leg) echo passwd util-linux python3 ;;
    *) echo "deps.sh: unknown group $1" >&2; exit 2 ;;
  esac
}

wanted=()
for group in "$@"; do
  for package in $(packages_of "$group"); do wanted+=("$package"); done
done

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
