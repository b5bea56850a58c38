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

# The application icon: one PNG per size, kept for the desktop's icon theme, and the Windows
# icon file that holds them all.
mkdir -p images/icon
sizes=(16 32 48 64 128 256)
files=()
for s in "${sizes[@]}"; do
    render varnel-icon.svg "$s" "$s" "icon/varnel-icon-$s.png"
    files+=("images/icon/varnel-icon-$s.png")
done
"$im" "${files[@]}" images/varnel-icon.ico
