#!/usr/bin/env bash
# Runs the test host, with a volume of 1 MiB (a tmpfs mounted in its folder)
# as wine's drive T: for the replacement table's full-volume case where this
# machine permits mounting; elsewhere that case is skipped, and says so.
# Usage: run_test_host.sh WINE HOST MODULE FOLDER
set -uo pipefail
wine=$1 host=$2 module=$3 folder=$4
volume=$folder/volume
drive=$WINEPREFIX/dosdevices/t:
mkdir -p "$volume"
args=()
if mountpoint -q "$volume" || mount -t tmpfs -o size=1m corvane-full "$volume" 2>/dev/null; then
  ln -sfn "$volume" "$drive"
  args=('T:\')
else
  echo "mounting a small volume is not permitted here: the full-volume case is skipped"
fi
"$wine" "$host" "$module" "$folder" "${args[@]}"
status=$?
rm -f "$drive"
if mountpoint -q "$volume"; then umount "$volume"; fi
exit $status
