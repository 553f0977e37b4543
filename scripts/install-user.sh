#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs Corvinel for the current user: one program folder and an entry in the desktop menu.
#
#   scripts/install-user.sh [DIR]        from the source tree: builds what is missing, installs the program
#                                        folder DIR (default ~/Corvinel) with `cmake --install`, adds the menu entry
#   DIR/install-user.sh                  from an unpacked archive (or a moved folder): writes the desktop entry
#                                        for the folder the script lies in and adds it to the menu
#   install-user.sh --desktop-entry DIR  prints the desktop entry of program folder DIR (`cmake --install` uses it)
#
# The programs keep their files in the program folder (Corvinel's working directory, where Pelvaro also lies),
# so the folder must be one the user can write. A desktop entry needs absolute paths, which is why it is written
# wherever the folder finally is, and never shipped inside the archive.
set -eu

falhar() {
  printf '%s\n' "install-user.sh: $*" >&2
  exit 1
}

# A value of type string in a desktop entry: backslash escaped, nothing that breaks the line.
valor_texto() {
  printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e 's/\t/\\t/g' -e 's/^ /\\s/'
}

# The program as the Exec key's first argument: quoted when it holds a reserved character, with `\ " $ backquote`
# escaped inside the quotes, then escaped again as a string value.
valor_exec() {
  case $1 in
    *[!A-Za-z0-9/._+,:@=-]*)
      arg=$(printf '%s' "$1" | sed -e 's/[\\"$`]/\\&/g')
      arg="\"$arg\""
      ;;
    *) arg=$1 ;;
  esac
  printf '%s' "$arg" | sed -e 's/\\/\\\\/g'
}

entrada_desktop() {
  pasta=$1
  case $pasta in
    /*) ;;
    *) falhar "the program folder must be an absolute path: $pasta" ;;
  esac
  case $pasta in
    *'
'* | *"$(printf '\r')"*) falhar "the program folder's path holds a line break: a desktop entry cannot name it" ;;
    # Exec would need %%, and GLib's launchers look for the program without undoing it, so the entry would not load.
    *%*) falhar "the program folder's path holds %: the desktop menu cannot start a program there" ;;
  esac
  pasta=${pasta%/}
  [ -n "$pasta" ] || falhar "the program folder cannot be /"
  cat <<EOF
[Desktop Entry]
Type=Application
Version=1.0
Name=Corvinel
GenericName=Arquivo de faturas
Comment=Lê os códigos QR fiscais dos PDFs e arquiva-os no Google Drive ou em pastas locais
Exec=$(valor_exec "$pasta/Corvinel")
Path=$(valor_texto "$pasta")
Icon=$(valor_texto "$pasta/corvinel.png")
Terminal=false
Categories=Office;
StartupWMClass=Corvinel
EOF
}

# Writes DIR/corvinel.desktop for DIR and copies it into the user's applications folder.
registar_menu() {
  pasta=$1
  [ -x "$pasta/Corvinel" ] || falhar "$pasta/Corvinel is missing: the program folder is incomplete"
  entrada_desktop "$pasta" >"$pasta/corvinel.desktop.tmp"
  mv -f "$pasta/corvinel.desktop.tmp" "$pasta/corvinel.desktop"
  if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$pasta/corvinel.desktop"
  fi
  apps=${XDG_DATA_HOME:-$HOME/.local/share}/applications
  mkdir -p "$apps"
  cp -f "$pasta/corvinel.desktop" "$apps/corvinel.desktop.tmp"
  chmod 644 "$apps/corvinel.desktop.tmp"
  mv -f "$apps/corvinel.desktop.tmp" "$apps/corvinel.desktop"
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$apps" || true
  fi
  printf 'Corvinel instalado em %s\nEntrada no menu: %s\n' "$pasta" "$apps/corvinel.desktop"
}

if [ "${1-}" = --desktop-entry ]; then
  [ $# -eq 2 ] || falhar "usage: install-user.sh --desktop-entry DIR"
  entrada_desktop "$2"
  exit 0
fi

aqui=$(cd "$(dirname "$0")" && pwd -P)

if [ -f "$aqui/../CMakeLists.txt" ] && [ -d "$aqui/../src/app" ]; then
  # From the source tree.
  [ $# -le 1 ] || falhar "usage: scripts/install-user.sh [DIR]"
  fonte=$(cd "$aqui/.." && pwd -P)
  pasta=${1:-$HOME/Corvinel}
  mkdir -p "$pasta"
  pasta=$(cd "$pasta" && pwd -P)
  build=${BUILD:-$fonte/build}
  if [ ! -f "$build/CMakeCache.txt" ]; then
    gerador=
    if command -v ninja >/dev/null 2>&1; then gerador="-G Ninja"; fi
    # shellcheck disable=SC2086  # an empty generator option must vanish
    cmake -S "$fonte" -B "$build" $gerador -DCMAKE_BUILD_TYPE=Release -DCORVINEL_TESTS=OFF -DCORVINEL_BENCH=OFF
  fi
  # Only the programs, not the tests, and only those this tree has.
  alvos=
  lista=$(cmake --build "$build" --target help)
  for alvo in Corvinel Pelvaro corvinel-qr corvinel-arquivar; do
    if printf '%s\n' "$lista" | grep -q -E "^(\.\.\. )?$alvo[: ]"; then alvos="$alvos $alvo"; fi
  done
  [ -n "$alvos" ] || falhar "no program to build in $build"
  # shellcheck disable=SC2086  # one argument per target
  cmake --build "$build" --target $alvos
  cmake --install "$build" --prefix "$pasta" --strip
  registar_menu "$pasta"
elif [ -f "$aqui/corvinel.png" ]; then
  # From the program folder itself.
  [ $# -eq 0 ] || falhar "in a program folder, install-user.sh takes no arguments: it registers $aqui"
  registar_menu "$aqui"
else
  falhar "run this script from the source tree (scripts/) or from the Corvinel program folder"
fi
