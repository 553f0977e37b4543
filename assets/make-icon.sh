#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Draws Corvinel's icon, assets/corvinel.png (256x256): a page with a QR code on a teal tile.
# Run once by hand when the drawing changes; the PNG is committed. -strip drops the time stamps,
# so the same ImageMagick gives the same bytes.
set -eu
out=${1:-$(dirname "$0")/corvinel.png}
convert -size 256x256 xc:none \
  -fill '#17667a' -draw 'roundrectangle 8,8 247,247 44,44' \
  -fill '#ffffff' -draw 'polygon 64,36 160,36 196,72 196,220 64,220' \
  -fill '#b9d7df' -draw 'polygon 160,36 160,72 196,72' \
  -fill '#1b2a33' \
  -draw 'rectangle 82,92 118,128' -draw 'rectangle 142,92 178,128' -draw 'rectangle 82,152 118,188' \
  -fill '#ffffff' \
  -draw 'rectangle 88,98 112,122' -draw 'rectangle 148,98 172,122' -draw 'rectangle 88,158 112,182' \
  -fill '#1b2a33' \
  -draw 'rectangle 94,104 106,116' -draw 'rectangle 154,104 166,116' -draw 'rectangle 94,164 106,176' \
  -draw 'rectangle 142,152 154,164' -draw 'rectangle 166,152 178,164' -draw 'rectangle 154,164 166,176' \
  -draw 'rectangle 142,176 154,188' -draw 'rectangle 166,176 178,188' -draw 'rectangle 124,92 136,104' \
  -draw 'rectangle 124,116 136,128' -draw 'rectangle 124,140 136,152' -draw 'rectangle 82,134 94,146' \
  -draw 'rectangle 106,134 118,146' \
  -strip -define png:compression-level=9 "PNG32:$out"
