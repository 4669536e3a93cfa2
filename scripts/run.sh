#!/bin/sh
# Starts the program on an embedded store in the program folder given as $2 (default ~/.kelbra).
# The desktop main window is not built yet, so this runs the command-line tool on that store
# and says so.
set -e
BUILD=${1:-build}
HOME_DIR=${2:-$HOME/.kelbra}
mkdir -p "$HOME_DIR/Databases"
export KELBRA_HOME="$HOME_DIR"
CLI="$BUILD/src/cli/kelbra-cli"
STORE="$HOME_DIR/Databases/Kelbra1.fdb"
echo "The desktop main window is not part of this build yet: running the command-line tool instead."
if [ ! -f "$STORE" ]; then
  echo "Creating a new store: $STORE"
  "$CLI" new-store "$STORE"
fi
if [ -z "$("$CLI" option --db "$STORE" get DBVersion)" ]; then
  "$CLI" option --db "$STORE" set DBVersion 3.03
fi
echo "Store $STORE, version $("$CLI" option --db "$STORE" get DBVersion)"
"$CLI" 2>&1 || true
