#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs the build tree with `cmake --install` and `cpack` into temporary folders and checks the program folder:
# exactly the expected files, flat; programs executable, without a run path, all libraries found; the icon; a
# desktop entry whose Exec, Path and Icon name the folder (also through odd characters, a relative prefix and
# DESTDIR) and which a real launcher (gio) starts in that folder; the archive, unpacked and registered with its
# install-user.sh, then moved and registered again.
#   check_install.sh BUILD_DIR [PROGRAM...]   PROGRAMs: the program targets this build tree has
set -uo pipefail
build=$1
shift
programas=("$@")
tmp=$(mktemp -d /tmp/corvinel-install.XXXXXX) || exit 1
trap 'rm -rf "$tmp"' EXIT
falhas=0

erro() {
  printf 'FAIL: %s\n' "$*" >&2
  falhas=$((falhas + 1))
}

instalar() { # prefix [VAR=value...]
  local prefixo=$1
  shift
  if ! env "$@" cmake --install "$build" --prefix "$prefixo" >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log" >&2
    erro "cmake --install --prefix $prefixo failed"
    return 1
  fi
}

# The folder's files, flat: the programs built plus the fixed set.
verificar_conteudo() { # folder, with desktop entry (0/1)
  local pasta=$1 com_entrada=$2 esperado real p cabeca
  esperado=("${programas[@]}" corvinel.png README.txt install-user.sh)
  [ "$com_entrada" = 1 ] && esperado+=(corvinel.desktop)
  esperado=$(printf '%s\n' "${esperado[@]}" | sort)
  real=$(cd "$pasta" && find . -mindepth 1 -printf '%P\n' | sort)
  [ "$real" = "$esperado" ] || erro "contents of $pasta: got [$(echo $real)], expected [$(echo $esperado)]"
  for p in "${programas[@]}" install-user.sh; do
    [ -f "$pasta/$p" ] && [ -x "$pasta/$p" ] || erro "$pasta/$p is not an executable file"
  done
  for p in "${programas[@]}"; do
    [ -f "$pasta/$p" ] || continue
    if readelf -d "$pasta/$p" | grep -q -E '\((RPATH|RUNPATH)\)'; then
      erro "$p carries a run path: $(readelf -d "$pasta/$p" | grep -E 'RPATH|RUNPATH')"
    fi
    if ldd "$pasta/$p" | grep -q 'not found'; then
      erro "$p has libraries the system cannot find: $(ldd "$pasta/$p" | grep 'not found')"
    fi
  done
  # A PNG of 256 x 256: the signature, then the IHDR chunk with width and height.
  cabeca=$(od -An -tx1 -N24 "$pasta/corvinel.png" 2>/dev/null | tr -d ' \n')
  [ "$cabeca" = 89504e470d0a1a0a0000000d494844520000010000000100 ] || erro "$pasta/corvinel.png is not a 256x256 PNG"
}

verificar_entrada() { # entry file, expected Exec line, expected Path line, expected Icon line
  local entrada=$1 linha
  if [ ! -f "$entrada" ]; then
    erro "no desktop entry $entrada"
    return
  fi
  [ "$(head -n1 "$entrada")" = '[Desktop Entry]' ] || erro "$entrada does not begin with [Desktop Entry]"
  for linha in "$2" "$3" "$4" Type=Application Name=Corvinel Terminal=false 'Categories=Office;'; do
    grep -q -x -F -- "$linha" "$entrada" ||
      erro "$entrada lacks the line [$linha]; it has [$(grep -E '^(Exec|Path|Icon)=' "$entrada" | tr '\n' ' ')]"
  done
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entrada" || erro "desktop-file-validate rejects $entrada"
  fi
}

# 1. A plain folder.
pasta=$tmp/simples/Corvinel
if instalar "$pasta"; then
  verificar_conteudo "$pasta" 1
  verificar_entrada "$pasta/corvinel.desktop" "Exec=$pasta/Corvinel" "Path=$pasta" "Icon=$pasta/corvinel.png"
fi

# 2. Space, non-ASCII letter, quotes and dollar: Exec quotes the program and escapes it twice (inside the quotes,
#    then as a string). CMake takes a backslash in a prefix for a separator; case 5 has one.
pasta=$tmp/esp/'Área de trabalho/Pasta "aspas" $HOME'
if instalar "$pasta"; then
  verificar_conteudo "$pasta" 1
  verificar_entrada "$pasta/corvinel.desktop" \
    "Exec=\"$tmp/esp/"'Área de trabalho/Pasta \\"aspas\\" \\$HOME/Corvinel"' \
    "Path=$tmp/esp/"'Área de trabalho/Pasta "aspas" $HOME' \
    "Icon=$tmp/esp/"'Área de trabalho/Pasta "aspas" $HOME/corvinel.png'
  # A real launcher reads the entry back: it must start DIR/Corvinel with DIR as working directory. A probe
  # stands in for Corvinel so that it can tell where it was started.
  if command -v gio >/dev/null; then
    rm -f "$pasta/Corvinel"
    printf '#!/bin/sh\nprintf "%%s\\n%%s\\n" "$0" "$(pwd)" >"%s"\n' "$tmp/sonda.txt" >"$pasta/Corvinel"
    chmod +x "$pasta/Corvinel"
    if env -u DISPLAY -u WAYLAND_DISPLAY gio launch "$pasta/corvinel.desktop"; then
      for _ in $(seq 100); do
        [ -s "$tmp/sonda.txt" ] && break
        sleep 0.1
      done
      [ "$(cat "$tmp/sonda.txt" 2>/dev/null)" = "$pasta/Corvinel"$'\n'"$pasta" ] ||
        erro "gio launch started [$(cat "$tmp/sonda.txt" 2>/dev/null)], expected $pasta/Corvinel in $pasta"
    else
      erro "gio launch refused $pasta/corvinel.desktop"
    fi
  fi
fi

# A folder whose path holds % or a line break cannot be named by a desktop entry that every launcher reads.
for pasta in /tmp/'50%' /tmp/$'duas\nlinhas'; do
  if motivo=$(sh "$tmp/simples/Corvinel/install-user.sh" --desktop-entry "$pasta" 2>&1 >/dev/null); then
    erro "a desktop entry was written for $pasta"
  fi
  [[ $motivo == *"path holds"* ]] || erro "no reason given for refusing $pasta: $motivo"
done

# 3. A relative prefix: the entry names the folder by its absolute path.
mkdir -p "$tmp/cwd"
if (cd "$tmp/cwd" && instalar relativo/Corvinel); then
  pasta=$tmp/cwd/relativo/Corvinel
  verificar_entrada "$pasta/corvinel.desktop" "Exec=$pasta/Corvinel" "Path=$pasta" "Icon=$pasta/corvinel.png"
else
  erro "install with a relative prefix failed"
fi

# 4. DESTDIR: the files go under it, the entry names the final folder.
if instalar /opt/corvinel DESTDIR="$tmp/stage"; then
  verificar_conteudo "$tmp/stage/opt/corvinel" 1
  verificar_entrada "$tmp/stage/opt/corvinel/corvinel.desktop" "Exec=/opt/corvinel/Corvinel" \
    "Path=/opt/corvinel" "Icon=/opt/corvinel/corvinel.png"
fi

# 5. The archive: one folder Corvinel/ without a desktop entry. Unpacked into a home and registered with its
#    install-user.sh; then moved under a name with a space and a backslash, and registered again: Exec quotes
#    the program and doubles the backslash twice, Path and Icon double it once.
if cpack --config "$build/CPackConfig.cmake" -B "$tmp/pacote" >"$tmp/cpack.log" 2>&1; then
  arquivos=("$tmp"/pacote/Corvinel-*.tar.gz)
  if [ ${#arquivos[@]} -ne 1 ] || [ ! -f "${arquivos[0]}" ]; then
    erro "cpack made no single Corvinel-*.tar.gz: ${arquivos[*]}"
  else
    fora=$(tar -tzf "${arquivos[0]}" | grep -v -E '^Corvinel/' || true)
    [ -z "$fora" ] || erro "archive entries outside Corvinel/: $fora"
    casa=$tmp/casa
    mkdir -p "$casa"
    tar -xzf "${arquivos[0]}" -C "$casa"
    verificar_conteudo "$casa/Corvinel" 0
    # Registering needs a Corvinel; where this tree builds none, an empty program stands in.
    [ -e "$casa/Corvinel/Corvinel" ] || install -m 755 /dev/null "$casa/Corvinel/Corvinel"
    menu=$casa/.local/share/applications/corvinel.desktop
    outra=$casa/'Outra pasta a\b'
    for pasta in "$casa/Corvinel" "$outra/Corvinel"; do
      if [ "$pasta" = "$casa/Corvinel" ]; then
        esperado=("Exec=$pasta/Corvinel" "Path=$pasta" "Icon=$pasta/corvinel.png")
      else
        mkdir -p "$outra"
        mv "$casa/Corvinel" "$pasta"
        # The backslash, doubled as a string value, and in Exec also inside the quotes.
        esperado=("Exec=\"$casa/"'Outra pasta a\\\\b/Corvinel/Corvinel"' "Path=$casa/"'Outra pasta a\\b/Corvinel'
          "Icon=$casa/"'Outra pasta a\\b/Corvinel/corvinel.png')
      fi
      if (cd "$tmp" && HOME=$casa XDG_DATA_HOME='' "$pasta/install-user.sh" >"$tmp/registo.log" 2>&1); then
        verificar_entrada "$menu" "${esperado[@]}"
        cmp -s "$pasta/corvinel.desktop" "$menu" || erro "the menu's entry differs from $pasta/corvinel.desktop"
      else
        cat "$tmp/registo.log" >&2
        erro "$pasta/install-user.sh failed"
      fi
    done
  fi
else
  cat "$tmp/cpack.log" >&2
  erro "cpack failed"
fi

if [ "$falhas" -ne 0 ]; then
  echo "$falhas check(s) failed" >&2
  exit 1
fi
echo "program folder checked with: ${programas[*]:-no program built}"
