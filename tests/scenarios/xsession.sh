# Shared by the sessions that run the host on an X server: sourced after
# setting $out (the host's output file) and $pid (the host's process).
# waitfor STAGE: until the host printed "STAGE <stage>", or it ended.
waitfor() {
	for i in $(seq 600); do
		grep -q "STAGE $1" "$out" && return 0
		kill -0 $pid 2>/dev/null || return 1
		sleep 0.05
	done
	return 1
}
# The frame buffer's window.
frame() { xdotool search --name '^ ?Keldra 2' 2>/dev/null | head -1; }
# shot NAME: the frame window and the whole screen into $shots.
shot() {
	import -window "$(frame)" "$shots/$1-window.png"
	import -window root "$shots/$1-screen.png"
}
