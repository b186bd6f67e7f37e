#!/bin/sh
# Drives the host on this session's X server: a first render from the host's
# button, tracking on with a click on the toolbar's item, a render from the
# toolbar, and the pointer held over the image's bottom-right corner while it
# renders. session.sh HOST HOME SCRIPT SHOTS BUCKETLOG
host=$1 home=$2 script=$3 shots=$4 log=$5
out=$home/host-output.txt
"$host" --home "$home" --script "$script" --bucket-log "$log" > "$out" 2>&1 &
pid=$!
. "$(dirname "$0")/../xsession.sh"
fail() { echo "SESSION failed: $1"; kill $pid 2>/dev/null; wait $pid; cat "$out"; exit 1; }
# The middle of the last place the host printed for NAME.
middle() { tr -d '"' < "$out" | awk -v n="$1" '$1 == "POS" && $2 == n { x = $3 + int($5 / 2); y = $4 + int($6 / 2) } END { if (x != "") print x, y }'; }
point() { tr -d '"' < "$out" | awk -v n="$1" '$1 == "POINT" && $2 == n { x = $3; y = $4 } END { if (x != "") print x, y }'; }
click() {
	sleep 0.4
	at=$(middle "$1")
	[ -n "$at" ] || fail "no place for $1"
	xdotool mousemove $at click 1
}
waitfor start || fail "the script did not start"
click host-render
waitfor rendered-1 || fail "no first render"
for i in $(seq 100); do [ -n "$(frame)" ] && break; sleep 0.05; done
sleep 0.8
shot 1-first-render
click trackmouse
sleep 0.5
shot 2-tracking-on
click render
waitfor rendering || fail "the toolbar's render did not start"
at=""
for i in $(seq 50); do at=$(point corner); [ -n "$at" ] && break; sleep 0.05; done
[ -n "$at" ] || fail "no place for the corner"
set -- $at
# A few moves, as a hand makes them, ending over the corner.
xdotool mousemove $(($1 - 30)) $(($2 - 20))
sleep 0.1
xdotool mousemove $(($1 - 10)) $(($2 - 5))
sleep 0.1
xdotool mousemove $1 $2
sleep 1.0
shot 3-following
waitfor rendered-2 || fail "the tracked render did not end"
sleep 0.5
shot 4-done
kill -0 $pid 2>/dev/null && echo "SESSION done"
kill $pid 2>/dev/null
wait $pid
cat "$out"
