#!/usr/bin/env bash
# Installs the Debian packages that are missing from the lists of this folder (*packages.txt),
# all but the Windows cross builds' list, which is installed only when named as an argument
# (windows-packages.txt). With --only, just the lists named (the main job's, main-packages.txt).
# A package named with an architecture (wine32:i386) has that architecture added to dpkg first. Needs root (or sudo) and apt-get;
# without them it names what is missing and how to install it, and fails.
set -euo pipefail
cd "$(dirname "$0")"

lists=()
if [ "${1:-}" = --only ]; then
  shift
else
  for list in ./*packages.txt; do
    [ "$list" = ./windows-packages.txt ] || lists+=("$list")
  done
fi
mapfile -t wanted < <(cat "${lists[@]}" "$@" | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing Debian packages: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "error: these Debian packages are missing and this user cannot install them: ${missing[*]}" >&2
  echo "       run as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
if ! command -v apt-get >/dev/null 2>&1; then
  echo "error: no apt-get on this machine; install these packages by hand: ${missing[*]}" >&2
  exit 1
fi
# Packages of another architecture can only be found once dpkg accepts that architecture.
known_architectures=" $(dpkg --print-architecture) $(dpkg --print-foreign-architectures | tr '\n' ' ')"
for architecture in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u); do
  if [[ $known_architectures != *" $architecture "* ]]; then
    echo "Adding the $architecture architecture to dpkg" >&2
    "${sudo[@]}" dpkg --add-architecture "$architecture"
  fi
done
export DEBIAN_FRONTEND=noninteractive
# Wait for another apt or dpkg run to finish rather than fail on its lock.
apt=(apt-get -o DPkg::Lock::Timeout=900)
"${sudo[@]}" "${apt[@]}" update -qq
if ! "${sudo[@]}" "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >&2; then
  echo "error: apt-get could not install: ${missing[*]}" >&2
  exit 1
fi
