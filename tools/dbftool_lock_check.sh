#!/bin/sh
# Command-line check of byte-range locks between two programs: a range held
# by one dbftool refuses a second one with 33, a probe sees byte 0 locked
# elsewhere (and locking stays on), and both work again once the holder lets go.
set -eu
tool=$1
dir=$(mktemp -d)
pids=""
trap 'for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"' EXIT
table=$dir/catalog.dbf
printf '0123456789' > "$table"

fail() { echo "FAIL: $*"; exit 1; }

# Starts a `dbftool lock` holder in the background and waits until it holds.
hold() {
  out=$1; shift
  "$tool" lock "$table" "$@" --hold 60 > "$dir/$out" 2>&1 &
  pids="$pids $!"
  i=0
  until grep -qx locked "$dir/$out" 2>/dev/null; do
    i=$((i + 1)); [ $i -lt 100 ] || fail "holder did not lock: $(cat "$dir/$out")"
    sleep 0.1
  done
}

hold first --range 0x40000001 1
if "$tool" lock "$table" --range 0x40000001 1 --hold 0 > "$dir/second" 2>&1; then
  fail "second lock succeeded"
fi
grep -q "lock failed: 33" "$dir/second" || fail "second lock: $(cat "$dir/second")"
[ "$("$tool" probe "$table")" = "locking enabled: byte 0 is free" ] || fail "probe with byte 0 free"

hold zero --range 0 1
[ "$("$tool" probe "$table")" = "locking enabled: byte 0 is held by another program" ] ||
  fail "probe with byte 0 locked"

for p in $pids; do kill "$p"; wait "$p" 2>/dev/null || true; done
pids=""
[ "$("$tool" lock "$table" --range 0x40000001 1 --hold 0)" = "locked" ] || fail "lock after release"
[ "$("$tool" probe "$table")" = "locking enabled: byte 0 is free" ] || fail "probe after release"
echo "dbftool lock check passed"
