#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring (the real Secret Service),
# with its own HOME so the developer's keyring is never touched.
set -euo pipefail
if [ "${ZORODI_IN_TEST_SESSION:-}" != "1" ]; then
    export ZORODI_IN_TEST_SESSION=1
    home=$(mktemp -d /tmp/zorodi-test-home.XXXXXX)
    trap 'rm -rf "$home"' EXIT
    # dbus-run-session wants the runtime folder to exist before it starts.
    mkdir -p "$home/run" && chmod 700 "$home/run"
    HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
        XDG_RUNTIME_DIR="$home/run" dbus-run-session -- "$0" "$@"
    exit $?
fi
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if command -v gnome-keyring-daemon >/dev/null; then
    # A password on stdin creates and unlocks the login keyring without a prompt (an empty one asks the
    # prompter, which cannot show without a display). The keyring lives in the throwaway HOME above.
    eval "$(printf 'zorodi-test-keyring\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
    export ZORODI_TEST_KEYRING=1
fi
"$@"
