#!/bin/sh
# Command-line check of byte-range locks between two programs: a range held
# by one dbftool refuses a second one with 33, a probe sees byte 0 locked
# elsewhere, and both work again once the holder lets go.
set -eu
tool=$1
dir=$(mktemp -d)
trap 'exec 3>&- 4>&- 2>/dev/null || true; rm -rf "$dir"' EXIT
table=$dir/catalog.dbf
printf '0123456789' > "$table"

fail() { echo "FAIL: $*"; exit 1; }

# Starts `dbftool lock` with its standard input on a FIFO held open by fd $1.
hold() {
  fd=$1; shift
  mkfifo "$dir/in$fd"
  "$tool" lock "$@" < "$dir/in$fd" > "$dir/out$fd" &
  eval "exec $fd> \"\$dir/in$fd\""
  i=0
  until grep -qx locked "$dir/out$fd" 2>/dev/null; do
    i=$((i + 1)); [ $i -lt 100 ] || fail "holder did not lock: $(cat "$dir/out$fd")"
    sleep 0.1
  done
}

hold 3 "$table" 0x40000001 1
if "$tool" lock "$table" 0x40000001 1 0 < /dev/null > "$dir/second"; then
  fail "second lock succeeded"
fi
[ "$(cat "$dir/second")" = "lock failed: 33" ] || fail "second lock: $(cat "$dir/second")"
[ "$("$tool" probe "$table")" = "locking enabled" ] || fail "probe with byte 0 free"

hold 4 "$table" 0 1
[ "$("$tool" probe "$table")" = "locking disabled" ] || fail "probe with byte 0 locked"

exec 3>&- 4>&-
wait
[ "$("$tool" lock "$table" 0x40000001 1 0 < /dev/null)" = "locked" ] || fail "lock after release"
[ "$("$tool" probe "$table")" = "locking enabled" ] || fail "probe after release"
echo "dbftool lock check passed"
