#!/bin/sh
# Starts the desktop program on the program folder given as $2 (default ~/.kelbra), with
# KELBRA_HOME set to it. A fresh folder first shows the program update; the next start offers
# to create the first store; the one after opens it. Without a display the program runs under
# xvfb-run when that is installed.
set -e
BUILD=${1:-build}
HOME_DIR=${2:-$HOME/.kelbra}
mkdir -p "$HOME_DIR"
export KELBRA_HOME="$HOME_DIR"
APP="$BUILD/src/app/kelbra"
echo "Program folder: $HOME_DIR"
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$APP"
fi
exec "$APP"
