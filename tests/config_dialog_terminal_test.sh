#!/usr/bin/env bash
# Drives `corvane config` in a terminal (tmux) as a person would, then checks
# the settings blob the host stored. Usage: config_dialog_terminal_test.sh HOST
set -euo pipefail
host=$1
work=$(mktemp -d)
socket="corvane-test-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
blob=$XDG_CONFIG_HOME/corvane/settings.bin
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Waits until the screen shows $1 (or fails after 10 s).
wait_for() {
  for _ in $(seq 100); do
    tmux -L "$socket" capture-pane -p -t dialog 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "screen never showed '$1'"; tmux -L "$socket" capture-pane -p -t dialog || true; return 1
}

# Opens the dialog, sends each argument as keys (tmux key names), waits for
# the host to finish.
run_dialog() {
  tmux -L "$socket" -f /dev/null new-session -d -s dialog -x 80 -y 24 \
    "env LANG=C.UTF-8 '$host' config; echo \"exit status \$?\"; sleep 60"
  wait_for "Corvaneの設定" || return 0
  for keys in "$@"; do
    case $keys in
      hex:*) tmux -L "$socket" send-keys -t dialog -H "${keys#hex:}" ;;  # raw bytes, as a terminal sends them
      *) tmux -L "$socket" send-keys -t dialog "$keys" ;;
    esac
    sleep 0.2
  done
  wait_for "exit status 0" || true
  tmux -L "$socket" kill-session -t dialog
}

expect_blob() {
  local got
  got=$(od -An -tx1 "$blob" 2>/dev/null | tr -d ' \n')
  [ "$got" = "$1" ] || fail "$2: stored blob is '$got', expected '$1'"
}

# It opens with the defaults: 0, unchecked. Tab, Tab reaches the edit box
# (past OK and Cancel); typing replaces its text; Tab reaches the check box;
# Space ticks it; Enter there means OK.
tmux -L "$socket" -f /dev/null new-session -d -s dialog -x 80 -y 24 "env LANG=C.UTF-8 '$host' config; sleep 60"
wait_for "[0          ]" && wait_for "[ ] 右半分を不透明度として扱う"
tmux -L "$socket" kill-session -t dialog
run_dialog Tab Tab 3 Tab Space Enter
expect_blob 0300000001000000 "3, ticked, OK"

# Editing, then Esc: nothing changes.
run_dialog Tab Tab 7 Tab Space Escape
expect_blob 0300000001000000 "Esc"

# Editing, then Enter on the focused Cancel button: nothing changes.
run_dialog Tab Tab 5 BTab Enter
expect_blob 0300000001000000 "Cancel button"

# Backspace, letters, the largest number; Space on the focused OK button.
run_dialog Tab Tab BSpace a b c Tab Space Tab Space
expect_blob 0000000000000000 "abc, unticked"
run_dialog Tab Tab 4294967295 Tab Tab Space
expect_blob ffffffff00000000 "4294967295"
tmux -L "$socket" -f /dev/null new-session -d -s dialog -x 80 -y 24 "env LANG=C.UTF-8 '$host' config; sleep 60"
wait_for "[4294967295 ]"
tmux -L "$socket" kill-session -t dialog

# Bytes that are not UTF-8 (0xFF; 0xE9, "é" from a Latin-1 terminal, which
# starts a sequence the next key does not finish) are passed over: the keys
# after them still type, and Enter still ends the dialog.
run_dialog Tab Tab 2 hex:ff 5 Enter
expect_blob 1900000000000000 "0xFF passed over"
run_dialog Tab Tab 3 hex:e9 6 Enter
expect_blob 2400000000000000 "0xE9 passed over"

# Without a terminal the dialog closes as Cancel and the host still succeeds.
if timeout 20 setsid "$host" config </dev/null >/dev/null 2>&1; then :; else fail "config without a terminal failed"; fi
expect_blob 2400000000000000 "no terminal"

if [ "$failures" -eq 0 ]; then echo "terminal dialog: all cases passed"; fi
exit "$failures"
