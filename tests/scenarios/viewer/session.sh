#!/bin/sh
# Runs the host on the X server of this session and takes the screenshots of
# the viewer scenario: session.sh HOST HOME SCRIPT SHOTS
# Each shot is taken a moment after the script printed its stage; the frame
# window is moved clear of the other windows first (there is no window manager).
host=$1 home=$2 script=$3 shots=$4
out=$home/host-output.txt
"$host" --home "$home" --script "$script" > "$out" 2>&1 &
pid=$!
. "$(dirname "$0")/../xsession.sh"
waitfor render-1 || { echo "no render started"; kill $pid; exit 1; }
for i in $(seq 100); do [ -n "$(frame)" ] && break; sleep 0.02; done
xdotool windowmove "$(frame)" 700 0
sleep 1.0
shot progress
waitfor finished-1 && sleep 0.8 && shot finished-1
waitfor finished-2 && sleep 0.8 && shot finished-2
waitfor split && sleep 0.8 && shot split
status=1
if waitfor zoom; then
	sleep 0.5
	shot zoom
	eval "$(xdotool getwindowgeometry --shell "$(frame)")"
	# The probe: the right button held over the middle of the image.
	xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2 + 40)) mousedown 3
	sleep 0.7
	shot probe
	xdotool mouseup 3
	sleep 0.2
	# Still running after all the stages: that is the scenario's success.
	kill -0 $pid 2>/dev/null && echo "SESSION done" && status=0
fi
kill $pid 2>/dev/null
wait $pid
cat "$out"
exit $status
