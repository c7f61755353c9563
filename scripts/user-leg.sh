#!/usr/bin/env bash
# The command line as an ordinary user, where the system checks permissions (root passes every
# check, and the other legs run as root): a read-only folder, an unreadable file, a sticky folder
# holding another user's file, a folder owned by another user. Each run ends at that place with its
# name, the step and the system's reason; files done before stay done and the rest are as they
# were; once the cause is fixed, the encryption resumes and completes, and every file comes back.
# Usage: scripts/user-leg.sh [PKLOCK_CLI]   (default: the ci build's)
# KEEP=1 leaves its folder (/tmp/pklock-user.*) to look at.
set -euo pipefail
shopt -s extglob
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/ci/src/cli/pklock-cli}")
[[ -x $cli ]] || { echo "user-leg: no command line at $cli: build it first" >&2; exit 2; }
if [[ $(id -u) -ne 0 ]]; then
  echo "user-leg: SKIPPED: creating users and handing files to them needs root" >&2
  exit 0
fi
scripts/deps.sh user-leg

user=pklock-user other=pklock-owner
for name in "$user" "$other"; do
  id -u "$name" >/dev/null 2>&1 ||
    useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$name"
done

# The user's own copy of the program: the build folder may be closed to others.
work=$(mktemp -d /tmp/pklock-user.XXXXXX)
trap '[[ -n ${KEEP:-} ]] || rm -rf "$work"' EXIT
chmod 755 "$work"
install -m 755 "$cli" "$work/pklock-cli"
echo "ordinary user" >"$work/pass"
chmod 644 "$work/pass"

as_user() { runuser -u "$user" -- "$@"; }
run() { as_user "$work/pklock-cli" "$@" --quiet --password-file "$work/pass"; }  # COMMAND [OPTION...] PATH

# Each case: its folder made as it names (setup_CASE), the file the failing run must name (a
# pattern: which one comes first depends on the walk's order), its step and reason, and the fix
# (fix_CASE).
setup_read_only() { files "$1" "$user"; chmod 555 "$1"; }
fix_read_only() { as_user chmod 755 "$1"; }
setup_unreadable_file() { files "$1" "$user"; chmod 000 "$1/b.txt"; }
fix_unreadable_file() { as_user chmod 644 "$1/b.txt"; }
setup_sticky() { files "$1" "$user"; chown root:root "$1"; chmod 1777 "$1"; chown "$other:$other" "$1/b.txt"; }
fix_sticky() { chown "$user:$user" "$1/b.txt"; }  # its owner hands it over
setup_others_folder() { files "$1" "$other"; chmod 755 "$1"; }
fix_others_folder() { chown -R "$user:$user" "$1"; }
cases=(
  "read_only|+([!/])|creating a file|Permission denied"  # a file of its own: not its subfolder's
  "unreadable_file|b.txt|opening the file|Permission denied"
  "sticky|b.txt|deleting|Operation not permitted"
  "others_folder|*|creating a file|Permission denied"
)

# Three small text files (one named in Chinese) and a folder with one more, owned by owner.
files() {
  local name
  mkdir -p "$1/子文件夹"
  for name in a.txt b.txt 说明.txt 子文件夹/c.txt; do
    printf '%s: %s\n' "$name" "the contents of a file an ordinary user keeps" >"$1/$name"
  done
  chown -R "$2:$2" "$1"
}

failed=()
for entry in "${cases[@]}"; do
  IFS='|' read -r name file step reason <<<"$entry"
  started=$SECONDS
  dir=$work/$name
  set +e
  (
    set -e
    mkdir "$dir"
    "setup_$name" "$dir"
    cp -a "$dir" "$work/$name.sources"
    status=0
    run encrypt "$dir" 2>"$work/said" || status=$?
    said=$(cat "$work/said")
    fault() { printf 'user-leg: %s: %s; it said:\n%s\n' "$name" "$1" "$said" >&2; exit 1; }
    [[ $status -eq 1 ]] || fault "encrypt exited $status, 1 wanted"
    # Where it failed: "at", when that is not the file in hand (a deletion behind the run).
    at=$(sed -nE "s|^  (file\|at): +$dir/||p" <<<"$said" | tail -n 1)
    [[ -n $at && $at == $file ]] || fault "the failure names no file $dir/$file"
    grep -qxF "  step:   $step" <<<"$said" || fault "the failure's step is not \"$step\""
    grep -qxF "  reason: $reason" <<<"$said" || fault "the failure's reason is not \"$reason\""
    "$work/pklock-cli" list "$dir" >"$work/listing"
    python3 scripts/tree.py stopped "$work/$name.sources" "$dir" "$work/listing" "$at"
    # Fixed, the encryption resumes and completes, and decryption brings every file back.
    "fix_$name" "$dir"
    run encrypt --skip-containers "$dir"
    python3 scripts/tree.py sealed "$dir"
    run decrypt "$dir"
    python3 scripts/tree.py same "$work/$name.sources" "$dir"
  )
  status=$?
  set -e
  if [[ $status -eq 0 ]]; then
    echo "user-leg: $name passed in $((SECONDS - started)) s"
  else
    echo "user-leg: $name FAILED" >&2
    failed+=("$name")
  fi
done
[[ ${#failed[@]} -eq 0 ]] || { echo "user-leg: failed: ${failed[*]}" >&2; exit 1; }
echo "user-leg: every case passed as $user"
