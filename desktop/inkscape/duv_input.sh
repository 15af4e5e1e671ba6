#!/bin/sh
# Inkscape's DUV input: the drawing named last on the command line, converted
# to SVG by the duvconvert on PATH, on standard output.
set -eu
for drawing; do :; done
[ -n "${drawing:-}" ] || { echo "duv_input.sh: no drawing given" >&2; exit 2; }
case $drawing in -*) drawing=./$drawing ;; esac  # a name, never an option
dir=$(mktemp -d "${TMPDIR:-/tmp}/duv_input.XXXXXX")
trap 'rm -rf "$dir"' EXIT
duvconvert "$drawing" -o "$dir/drawing.svg" --device svg
cat "$dir/drawing.svg"
