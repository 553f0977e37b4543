#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The Debian package as an office installs and uses it: `apt-get install ./corvinel_*.deb`, the installed files
# checked, then a new ordinary user runs the programs from the PATH (the launcher makes their folder owner-only;
# corvinel-qr reads a sample invoice; corvinel-arquivar files a local folder given relative to where it was
# started; Corvinel and Pelvaro start offscreen and open that user's clientes.json); installing it again, then
# `apt-get remove` and `purge`, leave the user's folder as it was, and removing leaves no file of the package.
#   testar_pacote.sh DEB_DIR BUILD_DIR   BUILD_DIR: a build tree with corvinel-demo-amostras (the sample PDFs)
# Needs root (installing, a temporary user); skipped otherwise, and when a corvinel package is already installed.
set -uo pipefail
pacotes=$(cd "$1" && pwd -P)
build=$(cd "$2" && pwd -P)
falhas=0
erro() {
  printf 'FAIL: %s\n' "$*" >&2
  falhas=$((falhas + 1))
}

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the package test installs a package and adds a user: run it as root"
  exit 0
fi
if dpkg-query -W -f='${Status}' corvinel 2>/dev/null | grep -q 'ok installed'; then
  echo "SKIPPED: a corvinel package is already installed here; the test would replace and remove it"
  exit 0
fi
debs=("$pacotes"/corvinel_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "FAIL: no corvinel_*.deb in $pacotes" >&2; exit 1; }
[ -x "$build/bin/corvinel-demo-amostras" ] || { echo "FAIL: $build/bin/corvinel-demo-amostras is missing" >&2; exit 1; }

tmp=$(mktemp -d /tmp/corvinel-pacote.XXXXXX)
chmod 755 "$tmp"
utilizador=corvteste$$
casa=$tmp/casa
limpar() {
  kill "${vigia:-}" 2>/dev/null
  userdel -r "$utilizador" >/dev/null 2>&1
  rm -rf "$tmp"
  if dpkg-query -W -f='${Status}' corvinel 2>/dev/null | grep -q 'ok installed'; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y corvinel >/dev/null 2>&1
  fi
}
trap limpar EXIT

# 1. Installed with apt, which brings the dependencies dpkg-shlibdeps found.
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" >"$tmp/apt.log" 2>&1; then
  cat "$tmp/apt.log" >&2
  echo "FAIL: apt-get install $deb" >&2
  exit 1
fi
dpkg-query -L corvinel | sort >"$tmp/ficheiros"
for f in /usr/lib/corvinel/Corvinel /usr/lib/corvinel/Pelvaro /usr/lib/corvinel/corvinel-qr \
  /usr/lib/corvinel/corvinel-arquivar /usr/lib/corvinel/lancador /usr/bin/corvinel /usr/bin/pelvaro \
  /usr/bin/corvinel-arquivar /usr/bin/corvinel-qr /usr/share/applications/corvinel.desktop \
  /usr/share/icons/hicolor/256x256/apps/corvinel.png /usr/share/metainfo/org.example.corvinel.metainfo.xml \
  /usr/share/man/man1/corvinel-arquivar.1.gz /usr/share/man/man1/corvinel-qr.1.gz \
  /usr/lib/systemd/user/corvinel-arquivar.service /usr/lib/systemd/user/corvinel-arquivar.timer \
  /usr/lib/systemd/user/corvinel-arquivar-vigia.service \
  /usr/share/doc/corvinel/copyright; do
  if ! grep -q -x -F "$f" "$tmp/ficheiros" || [ ! -e "$f" ]; then erro "the package does not install $f"; fi
done
for p in /usr/lib/corvinel/Corvinel /usr/lib/corvinel/Pelvaro /usr/lib/corvinel/corvinel-qr \
  /usr/lib/corvinel/corvinel-arquivar; do
  ! ldd "$p" | grep -q 'not found' || erro "$p lacks libraries: $(ldd "$p" | grep 'not found')"
done
desktop-file-validate /usr/share/applications/corvinel.desktop || erro "desktop-file-validate"
appstreamcli validate --no-net /usr/share/metainfo/org.example.corvinel.metainfo.xml >"$tmp/as.log" 2>&1 ||
  erro "appstreamcli validate: $(cat "$tmp/as.log")"
# The timer and the watcher are there but nobody's: no user has them enabled by the package.
[ -z "$(find /etc/systemd/user -name 'corvinel*' 2>/dev/null)" ] || erro "a unit was enabled on install"

# 2. A new user, who has never run Corvinel.
useradd -m -d "$casa" -s /bin/sh "$utilizador" || { echo "FAIL: useradd" >&2; exit 1; }
como() { # runs a command as the user, in their home, with a plain environment
  (cd "$casa" && runuser -u "$utilizador" -- env -i HOME="$casa" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    QT_QPA_PLATFORM=offscreen "$@")
}
"$build/bin/corvinel-demo-amostras" "$tmp/demo" >/dev/null || erro "corvinel-demo-amostras"
mkdir -p "$casa/scanner/entrada"
cp "$tmp/demo/Oficina Horizonte/Faturas/"* "$casa/scanner/entrada/"
chown -R "$utilizador:" "$casa/scanner"

# corvinel-qr reads a sample invoice; it needs no working folder.
saida=$(como corvinel-qr scanner/entrada/PA25-310.pdf)
[[ $saida == *'"nif_emissor":"234567899"'* && $saida == *'"tipo_num":"FT PA25/310"'* ]] ||
  erro "corvinel-qr read: $saida"
[ ! -e "$casa/Corvinel" ] || erro "corvinel-qr made a working folder"

# corvinel-arquivar from a subfolder, with the origin relative to it: the launcher makes ~/Corvinel (0700), the
# register goes there.
saida=$( (cd "$casa/scanner" && runuser -u "$utilizador" -- env -i HOME="$casa" PATH=/usr/bin:/bin \
  LANG=C.UTF-8 corvinel-arquivar --origem ./entrada --acao so_csv --json) 2>"$tmp/arquivar.err")
estado=$?
[ "$estado" = 0 ] || erro "corvinel-arquivar ended with $estado: $(cat "$tmp/arquivar.err")"
[[ $saida == *'"summary"'*'"total_qr":3'* ]] || erro "corvinel-arquivar printed: $saida"
[ "$(stat -c '%a %U' "$casa/Corvinel" 2>/dev/null)" = "700 $utilizador" ] ||
  erro "the working folder is $(stat -c '%a %U' "$casa/Corvinel" 2>&1), expected 700 $utilizador"
ls "$casa/Corvinel/temp/"*.csv >/dev/null 2>&1 || erro "no register in ~/Corvinel/temp"
[ "$(find "$casa/scanner/entrada" -type f | wc -l)" = 4 ] || erro "so_csv changed the origin folder"

# Corvinel and Pelvaro, offscreen, both open the user's clientes.json; Corvinel also reads its settings there and
# makes temp/ there. Each runs a few seconds and is stopped.
printf '{"Oficina": {"base": "%s/arquivo", "origem": "%s/scanner/entrada"}}' "$casa" "$casa" \
  >"$casa/Corvinel/clientes.json"
printf '{"pasta_base": "x", "pasta_origem": "y", "ultimo_cliente": "Oficina"}' >"$casa/Corvinel/web_config.txt"
rm -rf "$casa/Corvinel/temp"
chown -R "$utilizador:" "$casa/Corvinel"
find /usr/lib/corvinel /usr/bin /usr/share -newer "$tmp/ficheiros" -path '*corvinel*' >"$tmp/antes.lst" 2>/dev/null
for programa in corvinel pelvaro; do
  : >"$tmp/abertos.$programa"
  inotifywait -q -m -e open --format '%f' "$casa/Corvinel" >"$tmp/abertos.$programa" 2>/dev/null &
  vigia=$!
  sleep 0.5
  como timeout 8 "$programa" >"$tmp/$programa.log" 2>&1
  estado=$?
  kill "$vigia" 2>/dev/null
  wait "$vigia" 2>/dev/null
  [ "$estado" = 124 ] || erro "$programa did not keep running (status $estado): $(cat "$tmp/$programa.log")"
  grep -q -x clientes.json "$tmp/abertos.$programa" ||
    erro "$programa did not open ~/Corvinel/clientes.json (opened: $(tr '\n' ' ' <"$tmp/abertos.$programa"))"
done
[ -d "$casa/Corvinel/temp" ] || erro "Corvinel did not make ~/Corvinel/temp"
grep -q -x web_config.txt "$tmp/abertos.corvinel" || erro "Corvinel did not read ~/Corvinel/web_config.txt"
find /usr/lib/corvinel /usr/bin /usr/share -newer "$tmp/ficheiros" -path '*corvinel*' >"$tmp/depois.lst" 2>/dev/null
cmp -s "$tmp/antes.lst" "$tmp/depois.lst" || erro "the programs wrote into the system folders"
dpkg --verify corvinel || erro "dpkg --verify: the package's files changed"

# 3. Installed again over itself, as an upgrade does: the user's folder stays as it was.
(cd "$casa" && find Corvinel -printf '%p %s %T@\n' | sort) >"$tmp/pasta.antes"
DEBIAN_FRONTEND=noninteractive apt-get install -y --reinstall "$deb" >"$tmp/apt.log" 2>&1 || erro "apt-get --reinstall"
(cd "$casa" && find Corvinel -printf '%p %s %T@\n' | sort) >"$tmp/pasta.depois"
cmp -s "$tmp/pasta.antes" "$tmp/pasta.depois" || erro "reinstalling the package changed ~/Corvinel"

# 4. Removed: no file of the package is left, the user's folder is as it was.
DEBIAN_FRONTEND=noninteractive apt-get remove -y corvinel >"$tmp/apt.log" 2>&1 || erro "apt-get remove"
while IFS= read -r f; do
  [ -d "$f" ] && continue
  if [ -e "$f" ] || [ -L "$f" ]; then erro "left after apt-get remove: $f"; fi
done <"$tmp/ficheiros"
[ ! -e /usr/lib/corvinel ] || erro "/usr/lib/corvinel is left after apt-get remove"
DEBIAN_FRONTEND=noninteractive apt-get purge -y corvinel >"$tmp/apt.log" 2>&1 || erro "apt-get purge"
! dpkg-query -W -f='${Status}' corvinel 2>/dev/null | grep -q -E 'installed|config-files' ||
  erro "dpkg still knows corvinel after purge"
(cd "$casa" && find Corvinel -printf '%p %s %T@\n' | sort) >"$tmp/pasta.depois"
cmp -s "$tmp/pasta.antes" "$tmp/pasta.depois" || erro "removing the package changed ~/Corvinel"

if [ "$falhas" -ne 0 ]; then
  echo "$falhas check(s) of the package failed" >&2
  exit 1
fi
echo "package checked: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
