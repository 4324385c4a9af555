#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and CI need; only what is missing, so it is cheap to rerun.
set -euo pipefail

packages=(
    build-essential cmake pkgconf git
    qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev qt6-charts-dev
    qtkeychain-qt6-dev
    libsqlite3-dev sqlite3 nlohmann-json3-dev
    openssl ca-certificates
    python3 python3-aiosmtpd
    dovecot-imapd
    python3-dnslib
    gnome-keyring dbus-daemon dbus-x11 libsecret-tools
    xvfb xauth fonts-dejavu-core
    clang libclang-rt-14-dev
    libbenchmark-dev
    clang-format
    librsvg2-bin imagemagick icoutils
    g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix
    wine64 wine
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
