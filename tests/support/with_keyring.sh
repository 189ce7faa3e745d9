#!/bin/sh
# Runs a command under a private session bus with an unlocked gnome-keyring
# Secret Service, HOME and XDG folders in a fresh temporary folder, and no
# display (a locked collection with a display would wait for a prompt).
#   sh tests/support/with_keyring.sh <command> [args...]
set -eu
unset DISPLAY WAYLAND_DISPLAY
root=$(mktemp -d "${TMPDIR:-/tmp}/keyring-XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" \
PW="test-keyring-password" \
  dbus-run-session -- sh -c '
    eval "$(printf %s "$PW" | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL
    unset PW
    exec "$@"' with-keyring "$@"
