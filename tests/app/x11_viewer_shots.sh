#!/bin/bash
# Every page and dialog of the viewer in a virtual X server at the default
# window size, maximised, and at a device pixel ratio of 2, with nothing cut.
# Usage: x11_viewer_shots.sh SHOTS_PROGRAM PICTURE.wsq FOLDER
set -eu
shots=$1 picture=$2 folder=$3
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing"; exit 1; }
mkdir -p "$folder"
export XDG_CONFIG_HOME="$folder/config"
run() { xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" "$@"; }
run "$shots" "$picture" "$folder" default_
run "$shots" "$picture" "$folder" maximised_ maximised
QT_SCALE_FACTOR=2 run "$shots" "$picture" "$folder" scale2_
