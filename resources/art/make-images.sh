#!/bin/sh
# Regenerates the committed PNG pictures from the SVG sources in this folder.
# Maintainer tool only: the build uses the PNGs as they are committed.
#
# rsvg-convert (package librsvg2-bin) draws the SVGs; ImageMagick's convert
# then writes them as 8-bit RGBA PNGs without metadata, so that regenerating
# unchanged sources gives identical files.  ImageMagick's own SVG renderer is
# not used: it ignores fill-opacity and drops some strokes of these drawings.
#
#   resources/art/make-images.sh
set -eu

for tool in rsvg-convert convert; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "make-images.sh: $tool not found (apt-get install librsvg2-bin imagemagick)" >&2
        exit 1
    fi
done

art_dir=$(cd "$(dirname "$0")" && pwd)
res_dir=$(dirname "$art_dir")
images_dir="$res_dir/images"
icons_dir="$res_dir/icons/hicolor"

# render SVG WIDTH HEIGHT OUTPUT
render() {
    rsvg-convert --width "$2" --height "$3" --format png "$1" |
        convert png:- -strip "PNG32:$4"
}

mkdir -p "$images_dir"

# Interface icons: 64 px squares, scaled down by Qt where they are shown.
for name in note note_green plus connection download eraser paper_plane share bin; do
    render "$art_dir/$name.svg" 64 64 "$images_dir/$name.png"
done

# Watermark of the setup wizard (shown on the left of a window at most 300 px high).
render "$art_dir/robot_small.svg" 150 290 "$images_dir/robot_small.png"

# Application icon for the desktop entry.
for size in 48 128 256; do
    mkdir -p "$icons_dir/${size}x${size}/apps"
    render "$art_dir/quillory.svg" "$size" "$size" "$icons_dir/${size}x${size}/apps/quillory.png"
done

echo "pictures written to $images_dir and $icons_dir"
