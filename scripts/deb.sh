#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the Debian package corvinel_<version>_<arch>.deb into build-deb/ (or $1) from a clean copy of the
# source tree (the files git knows, committed or not, without any build folder), with dpkg-buildpackage:
# the programs only, Debian's build flags, dependencies from dpkg-shlibdeps. Then lintian checks the package.
set -euo pipefail
fonte=$(cd "$(dirname "$0")/.." && pwd -P)
destino=$(mkdir -p "${1:-$fonte/build-deb}" && cd "${1:-$fonte/build-deb}" && pwd -P)
versao=$(dpkg-parsechangelog -l "$fonte/debian/changelog" -S Version)
arvore=$destino/corvinel-$versao

rm -rf "$arvore" "$destino"/corvinel_* "$destino"/corvinel-dbgsym_*
mkdir -p "$arvore"
if git -C "$fonte" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$fonte" ls-files -z --cached --others --exclude-standard |
    (cd "$fonte" && while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done) |
    tar -C "$fonte" --null -T - -cf - | tar -C "$arvore" -xf -
else
  tar -C "$fonte" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$arvore" -xf -
fi

inicio=$SECONDS
(cd "$arvore" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -b -us -uc)
echo "=== dpkg-buildpackage: $((SECONDS - inicio)) s" >&2
rm -rf "$arvore"

pacote=$(ls "$destino"/corvinel_"$versao"_*.deb)
echo "Pacote: $pacote ($(du -h "$pacote" | cut -f1))"
if command -v lintian >/dev/null; then
  # No error and no warning: a new one fails the build until it is fixed or explained.
  lintian --info --display-info --fail-on error,warning "$destino"/corvinel_"$versao"_*.changes
fi
