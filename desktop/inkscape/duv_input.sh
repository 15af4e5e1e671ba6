#!/bin/sh
# Inkscape's DUV input: the drawing named last on the command line, converted
# to SVG by duvconvert (DUVCONVERT when set, else the one on PATH), on
# standard output.
set -eu
for drawing; do :; done
[ -n "${drawing:-}" ] || { echo "duv_input.sh: no drawing given" >&2; exit 2; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/duv_input.XXXXXX")
trap 'rm -rf "$dir"' EXIT
"${DUVCONVERT:-duvconvert}" "$drawing" -o "$dir/drawing.svg" --device svg
cat "$dir/drawing.svg"
