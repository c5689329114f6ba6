#!/usr/bin/env bash
# Installs what is missing, builds Ordavine and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
# Offer the program in the desktop's "Open with" for video files and projects.
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps" && cp build/bin/ordavine.desktop "$apps/ordavine.desktop"
command -v update-desktop-database >/dev/null && update-desktop-database "$apps" >/dev/null 2>&1 || true
# The project file type, so that a double-click on a .ordavine file opens it here.
mime="${XDG_DATA_HOME:-$HOME/.local/share}/mime"
mkdir -p "$mime/packages" && cp build/bin/ordavine-mime.xml "$mime/packages/ordavine.xml"
command -v update-mime-database >/dev/null && update-mime-database "$mime" >/dev/null 2>&1 || true
exec ./build/bin/ordavine "$@"
