#!/usr/bin/env bash
# The Debian package, end to end.
#
#   package_test.sh build   SOURCE_FOLDER BUILD_FOLDER
#     builds the .deb with scripts/package into BUILD_FOLDER, checks its file
#     list, its dependencies and stripped programs, validates the desktop
#     entry and the AppStream metainfo, and has lintian find no error.
#   package_test.sh install BUILD_FOLDER
#     installs that .deb with dpkg -i, starts the installed program as the
#     desktop entry says, runs the installed wareloom-cli build in a temporary
#     home with the product table in the data folder, and removes the package
#     again (also when a check fails), leaving the machine as it was.
#
# Exit 0 passed, 1 failed, 77 skipped (not root, or wareloom already
# installed on this machine: the test never replaces it).
set -uo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

deb_in() {
  local found=("$1"/wareloom_*.deb)
  [ -f "${found[0]}" ] || fail "no wareloom_*.deb in $1"
  [ ${#found[@]} -eq 1 ] || fail "more than one package in $1: ${found[*]}"
  echo "${found[0]}"
}

check_build() {
  local source=$1 build=$2
  "$source/scripts/package" "$build" || fail "scripts/package failed"
  local deb
  deb=$(deb_in "$build") || exit 1
  local version
  version=$(dpkg-deb -f "$deb" Version)
  [ "$(basename "$deb")" = "wareloom_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "package file name $(basename "$deb")"

  # The file list: exactly these files (directories aside).
  local expected=(
    ./usr/bin/dbftool
    ./usr/bin/wareloom
    ./usr/share/applications/wareloom.desktop
    ./usr/share/doc/wareloom/changelog.gz
    ./usr/share/doc/wareloom/copyright
    ./usr/share/icons/hicolor/128x128/apps/wareloom.png
    ./usr/share/icons/hicolor/256x256/apps/wareloom.png
    ./usr/share/icons/hicolor/48x48/apps/wareloom.png
    ./usr/share/man/man1/dbftool.1.gz
    ./usr/share/man/man1/wareloom.1.gz
    ./usr/share/metainfo/example.wareloom.Wareloom.metainfo.xml
    ./usr/share/wareloom/help.htm
  )
  local image
  for image in "$source"/app/images/*.png; do
    expected+=("./usr/share/wareloom/images/$(basename "$image")")
  done
  if [ -f "$build/bin/wareloom-cli" ]; then
    expected+=(./usr/bin/wareloom-cli ./usr/share/man/man1/wareloom-cli.1.gz)
  else
    echo "SKIP (part): this tree builds no wareloom-cli; the package holds none"
  fi
  local want got
  want=$(printf '%s\n' "${expected[@]}" | sort)
  got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
  [ "$want" = "$got" ] || fail "file list differs (- expected, + in the package):
$(diff <(echo "$want") <(echo "$got") | grep '^[<>]' | sed 's/^</-/; s/^>/+/')"
  dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1; print } END { exit bad }' ||
    fail "files not owned by root"

  # Dependencies come from the shared libraries the programs link.
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libc6 libqt6widgets6 libqt6network6 libsodium23; do
    [[ "$depends" == *"$library "* ]] || fail "Depends lacks $library: $depends"
  done
  # Preview and Help open their pages with xdg-open.
  local recommends
  recommends=$(dpkg-deb -f "$deb" Recommends)
  [[ ", $recommends," == *", xdg-utils"[\ ,]* ]] || fail "Recommends lacks xdg-utils: $recommends"

  work=$(mktemp -d)
  trap cleanup EXIT
  local root=$work
  dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
  local program
  for program in "$root"/usr/bin/*; do
    file -b "$program" | grep -q ', stripped' || fail "$program is not stripped: $(file -b "$program")"
  done
  desktop-file-validate "$root/usr/share/applications/wareloom.desktop" ||
    fail "desktop-file-validate"
  grep -qx 'Name=Online Wareloom' "$root/usr/share/applications/wareloom.desktop" ||
    fail "the desktop entry's Name is not Online Wareloom"
  grep -qx 'Categories=Office;' "$root/usr/share/applications/wareloom.desktop" ||
    fail "the desktop entry is not in Office"
  appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml ||
    fail "appstreamcli validate"
  # The changelog's and the metainfo's latest release are the package's.
  zcat "$root/usr/share/doc/wareloom/changelog.gz" | head -1 | grep -qF "wareloom ($version)" ||
    fail "packaging/changelog's top entry is not version $version"
  grep -m1 '<release ' "$root"/usr/share/metainfo/*.metainfo.xml | grep -qF "version=\"$version\"" ||
    fail "the metainfo's latest release is not version $version"

  # lintian: no errors (its warnings and notes are printed for the log).
  lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' ||
    true
  lintian --fail-on error --tag-display-limit 0 "$deb" >/dev/null 2>&1 || fail "lintian errors"
  echo "package $deb: file list, dependencies, desktop entry, metainfo and lintian checked"
}

installed=0
work=""
cleanup() {
  if [ "$installed" -eq 1 ]; then
    dpkg -r wareloom >/dev/null || echo "FAIL: dpkg -r wareloom" >&2
    # No conffiles: removal leaves nothing behind, but make sure.
    if dpkg-query -W -f='${Status}' wareloom 2>/dev/null | grep -q 'config-files'; then
      dpkg --purge wareloom >/dev/null
    fi
  fi
  [ -n "$work" ] && rm -rf "$work"
}

check_install() {
  local build=$1
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: dpkg -i needs root (the CI runs the tests as root)"
    exit 77
  fi
  if dpkg-query -W -f='${Status}' wareloom 2>/dev/null | grep -q 'ok installed'; then
    echo "SKIP: wareloom is installed on this machine; the test does not replace it"
    exit 77
  fi
  local deb
  deb=$(deb_in "$build") || exit 1
  trap cleanup EXIT
  installed=1
  dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb"

  work=$(mktemp -d)
  mkdir -p "$work/home" "$work/elsewhere"
  local environment=(env -i PATH=/usr/bin:/bin HOME="$work/home" LC_ALL=C.UTF-8
                     QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work")
  local data="$work/home/.local/share/wareloom"
  cd "$work/elsewhere" || fail "cd"

  "${environment[@]}" dbftool --help >/dev/null || fail "the installed dbftool --help"

  # The desktop entry's command starts the program: still running after 3 s
  # means it got past its start (it makes the data folder and shows its window).
  local exec
  exec=$(sed -n 's/^Exec=//p' /usr/share/applications/wareloom.desktop)
  [ "$(command -v "$exec")" = "/usr/bin/wareloom" ] || fail "Exec=$exec is not the installed program"
  "${environment[@]}" timeout 3 "$exec" >/dev/null 2>&1
  local status=$?
  [ $status -eq 124 ] || fail "the installed program ended with $status at start"
  [ "$(stat -c %a "$data")" = 700 ] || fail "the data folder $data is not 0700"

  if [ ! -x /usr/bin/wareloom-cli ]; then
    echo "SKIP (part): the package holds no wareloom-cli; its build in the data folder is not run"
    echo "installed, started, dbftool checked and removed"
    return 0
  fi
  rm -rf "$work/home/.local"
  # Without the table: the command fails, but the data folder is made, private.
  "${environment[@]}" wareloom-cli build >/dev/null 2>"$work/err" &&
    fail "wareloom-cli build without catalog.dbf succeeded"
  [ "$(stat -c %a "$data")" = 700 ] || fail "wareloom-cli did not make the data folder 0700"

  "${environment[@]}" dbftool create "$data/catalog.dbf" --kind dbase3 \
    'ITEM;C;20;0' 'PRICE;C;10;0' >/dev/null || fail "dbftool create"
  printf '%s\n' '{"ITEM":"Oak table","PRICE":"249.00"}' '{"ITEM":"Pine chair","PRICE":"89.50"}' |
    "${environment[@]}" dbftool append "$data/catalog.dbf" >/dev/null || fail "dbftool append"
  mkdir -p "$work/home/.config"
  printf '[Database]\nField1=Item\nField2=Price\nColumns=2\n' \
    >"$work/home/.config/WareloomStandard.ini"

  local said
  said=$("${environment[@]}" wareloom-cli build 2>"$work/err") ||
    fail "wareloom-cli build: $(cat "$work/err")"
  [ "$said" = "catalog.htm created" ] || fail "wareloom-cli build said: $said"
  [ -f "$data/catalog.htm" ] || fail "catalog.htm is not beside catalog.dbf in $data"
  [ ! -e "$work/elsewhere/catalog.htm" ] || fail "catalog.htm written in the starting folder"
  grep -q 'Oak table' "$data/catalog.htm" && grep -q 'Pine chair' "$data/catalog.htm" ||
    fail "the page lacks the products"
  echo "installed, started, wareloom-cli build in $data checked, removed"
}

case "${1:-}" in
  build) check_build "$2" "$3" ;;
  install) check_install "$2" ;;
  *) fail "usage: package_test.sh build SOURCE BUILD | install BUILD" ;;
esac
