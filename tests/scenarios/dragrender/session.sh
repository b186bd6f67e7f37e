#!/bin/sh
# Drives the host on this session's X server as a person would: a click on the
# host's Render button, then Ctrl+Shift held and a drag over the viewer, and a
# screenshot of each step: session.sh HOST HOME SCRIPT SHOTS BUCKETLOG
# The drag spans the middle of the image: from a quarter of its width and
# height to three quarters.
host=$1 home=$2 script=$3 shots=$4 buckets=$5
out=$home/host-output.txt
"$host" --home "$home" --script "$script" --bucket-log "$buckets" > "$out" 2>&1 &
pid=$!
. "$(dirname "$0")/../xsession.sh"
fail() { echo "SESSION failed: $1"; xdotool keyup shift ctrl 2>/dev/null; kill $pid 2>/dev/null; wait $pid; cat "$out"; exit 1; }
# The last place the host printed for NAME: x y width height.
place() { tr -d '"' < "$out" | awk -v n="$1" '$1 == "POS" && $2 == n { p = $3 " " $4 " " $5 " " $6 } END { print p }'; }
waitfor start || fail "the script did not start"
sleep 0.4
set -- $(place host-render)
[ $# -eq 4 ] || fail "no place for the Render button"
xdotool mousemove $(($1 + $3 / 2)) $(($2 + $4 / 2)) click 1
waitfor rendered-1 || fail "no first render"
for i in $(seq 100); do [ -n "$(frame)" ] && break; sleep 0.05; done
# The frame window takes the image's size: wait until the image stays put.
last=""
for i in $(seq 40); do
	sleep 0.5
	now=$(place image)
	[ -n "$now" ] && [ "$now" = "$last" ] && break
	last=$now
done
shot 1-rendered
set -- $(place image)
[ $# -eq 4 ] || fail "no place for the image"
x=$1 y=$2 w=$3 h=$4
echo "IMAGE $x $y $w $h"
# A plain click on the image gives the viewer the keyboard.
xdotool windowfocus --sync "$(frame)" 2>/dev/null
xdotool mousemove $((x + 20)) $((y + 20)) click 1
sleep 1
xdotool keydown ctrl shift
waitfor armed || fail "Ctrl+Shift did not arm drag-render"
sleep 0.5
shot 2-armed
xdotool mousemove $((x + w / 4)) $((y + h / 4)) mousedown 1
for i in 1 2 3 4 5; do
	xdotool mousemove $((x + w / 4 + w * i / 10)) $((y + h / 4 + h * i / 10))
	sleep 0.1
done
sleep 0.5
shot 3-dragging
xdotool mouseup 1
sleep 0.2
xdotool keyup shift ctrl
waitfor rendered-2 || fail "no region render"
# The new entry's repaint may come late under load; the script waits 4 s before the next step.
sleep 2
shot 4-region-rendered
waitfor first-again || fail "the first entry was not shown again"
sleep 2
shot 5-first-again
# The shots are compared where the image was before the drag: it must not have moved.
echo "IMAGE-END $(place image)"
kill -0 $pid 2>/dev/null && echo "SESSION done"
kill $pid 2>/dev/null
wait $pid
cat "$out"
