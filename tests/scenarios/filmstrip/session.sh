#!/bin/sh
# Drives the host on this session's X server as a person would, with clicks
# where the host says its buttons are, and takes a screenshot of each step:
# session.sh HOST HOME SCRIPT SHOTS SAVED
# The windows stay where the host put them: without a window manager a move
# from outside does not reach the host's idea of where its windows are.
host=$1 home=$2 script=$3 shots=$4 saved=$5
out=$home/host-output.txt
"$host" --home "$home" --script "$script" > "$out" 2>&1 &
pid=$!
. "$(dirname "$0")/../xsession.sh"
fail() { echo "SESSION failed: $1"; kill $pid 2>/dev/null; wait $pid; cat "$out"; exit 1; }
# The middle of the last place the host printed for NAME.
middle() { tr -d '"' < "$out" | awk -v n="$1" '$1 == "POS" && $2 == n { x = $3 + int($5 / 2); y = $4 + int($6 / 2) } END { if (x != "") print x, y }'; }
click() { # click NAME [BUTTON]
	sleep 0.4
	at=$(middle "$1")
	[ -n "$at" ] || fail "no place for $1"
	xdotool mousemove $at click ${2:-1}
}
waitfor start || fail "the script did not start"
click host-render
waitfor rendered-1 || fail "no first render"
for i in $(seq 100); do [ -n "$(frame)" ] && break; sleep 0.05; done
sleep 0.8
shot 1-rendered
click render
waitfor rendered-2 || fail "no render from the toolbar"
sleep 0.5
shot 2-rendered-again
click filmstrip
waitfor strip || fail "no film strip"
# It opens over the toolbar's left end: it goes below the frame window.
strip=$(xdotool search --name '^Keldra Film Strip$' 2>/dev/null | head -1)
[ -n "$strip" ] && xdotool windowmove "$strip" 0 620
sleep 0.8
shot 3-film-strip
click entry-1 1
sleep 0.3
click entry-2 3
waitfor picked || fail "A and B not picked"
sleep 0.5
shot 4-picked
click split
waitfor split-off || fail "the split item did not switch the split off"
click split
waitfor 'split$' || fail "the split item did not switch the split on"
sleep 0.5
shot 5-split
click save
# The save dialog takes the file's path in its name field, which has the focus
# once the dialog is up (it can take seconds under the sanitizer).
dialog=""
for i in $(seq 300); do
	dialog=$(xdotool search --onlyvisible --name '^Save Image$' 2>/dev/null | head -1)
	[ -n "$dialog" ] && break
	sleep 0.1
done
[ -n "$dialog" ] || fail "no save dialog"
# Without a window manager nothing gives a new window the focus for certain.
sleep 0.5
xdotool windowfocus --sync "$dialog" 2>/dev/null
sleep 0.5
import -window root "$shots/6-save-dialog-screen.png"
xdotool type --delay 10 "$saved"
xdotool key Return
for i in $(seq 600); do [ -s "$saved" ] && break; sleep 0.1; done
sleep 0.5
shot 7-saved
kill -0 $pid 2>/dev/null && [ -s "$saved" ] && echo "SESSION done"
kill $pid 2>/dev/null
wait $pid
cat "$out"
