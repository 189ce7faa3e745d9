#!/usr/bin/env bash
# Installs every build and test dependency from Debian's archive.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates \
  clang libclang-rt-14-dev \
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev \
  libcurl4-openssl-dev nlohmann-json3-dev libsimdjson-dev libbrotli-dev brotli \
  libicu-dev libsecret-1-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb xauth x11-utils xdotool openbox dbus dbus-x11 gnome-keyring libsecret-tools \
  openssl nodejs iproute2 imagemagick xclip \
  fonts-dejavu-core fonts-noto-core fonts-noto-color-emoji >/dev/null
