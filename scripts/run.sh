#!/bin/sh
# Starts the program on an embedded store in the program folder given as $2 (default ~/.kelbra).
# The desktop main window is not part of this build yet, so this walks the start-up with the
# command-line tool on the same folder and says so: program update on a first start, a new
# store when none is registered, then the start-up sequence on store 1 and its exit copies.
set -e
BUILD=${1:-build}
HOME_DIR=${2:-$HOME/.kelbra}
mkdir -p "$HOME_DIR/Databases"
export KELBRA_HOME="$HOME_DIR"
CLI="$BUILD/src/cli/kelbra-cli"
echo "The desktop main window is not part of this build yet: running the command-line tool instead."
echo "Program folder: $HOME_DIR"
if ! grep -q '^CurrVersion=3.03' "$HOME_DIR/kelbra.ini" 2>/dev/null; then
  echo "== program update"
  "$CLI" update-program
fi
if [ -z "$("$CLI" stores)" ]; then
  echo "== creating a store"
  "$CLI" create-store
fi
echo "== registered stores"
"$CLI" stores
echo "== opening store 1 (start-up sequence, exit copies)"
"$CLI" open --store 1
echo "== what the tool can do"
"$CLI" 2>&1 || true
