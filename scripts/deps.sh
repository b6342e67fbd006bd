#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, only those missing.
set -euo pipefail
PKGS=(build-essential cmake ninja-build pkg-config git
      libgtest-dev libgmock-dev libbenchmark-dev
      libncurses-dev ncurses-term tmux locales
      clang libclang-rt-14-dev
      libcups2-dev libcairo2-dev libxlsxwriter-dev fonts-dejavu-core poppler-utils
      libxml2-utils nettle-dev zlib1g-dev
      libcurl4-openssl-dev ca-certificates openssl python3-aiosmtpd)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "deps.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The end-to-end tests run the terminal in a UTF-8 locale.
if ! locale -a 2>/dev/null | grep -qi '^c\.utf-\?8$'; then
  echo "C.UTF-8 locale missing" >&2
fi
