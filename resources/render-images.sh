#!/usr/bin/env bash
# Renders the images in images/ from their SVG sources in src/ with ImageMagick.
# Run it after editing a source; the rendered files are committed so that a build needs no
# renderer.
set -euo pipefail
cd "$(dirname "$0")"
im=convert-im6.q16
command -v "$im" >/dev/null || im=convert

render() { # source width height output
    "$im" -background none -density 384 "src/$1" -resize "$2x$3!" -depth 8 \
        -define png:color-type=6 "images/$4"
}

render varnel-splash.svg 480 230 varnel-splash.png
render varnel-logo.svg 834 447 varnel-logo.png
render refresh-icon.svg 20 20 refresh-icon.png
render save-icon.svg 20 20 save-icon.png
render delete-icon.svg 20 20 delete-icon.png
render directory-icon.svg 16 16 directory-icon.png

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sizes=(16 32 48 64 128 256)
for s in "${sizes[@]}"; do
    "$im" -background none -density 384 src/varnel-icon.svg -resize "${s}x${s}!" -depth 8 \
        -define png:color-type=6 "$tmp/icon-$s.png"
done
files=()
for s in "${sizes[@]}"; do files+=("$tmp/icon-$s.png"); done
"$im" "${files[@]}" images/varnel-icon.ico
