#!/usr/bin/env bash
# vela-screenshots writes into the folder it is given, also a relative one, and takes --help
# for help rather than for a folder name.
# Usage: screenshots_folder_test.sh VELA-SCREENSHOTS
set -euo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$tool" --help | grep -q '^Usage: vela-screenshots'
[[ ! -e --help ]] || { echo "FAIL: --help was taken as a folder"; exit 1; }
if "$tool" one two 2>/dev/null; then
  echo "FAIL: two folders were accepted"
  exit 1
fi

"$tool" out/pictures >/dev/null
for file in page-0-start.png page-9-finish.png dialog-share-add.png; do
  [[ -s out/pictures/$file ]] || { echo "FAIL: no out/pictures/$file"; exit 1; }
done
echo "screenshots written into the relative folder"
