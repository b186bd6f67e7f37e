// Tests that check another program (the host, a second reader in Python) run
// it through the shell and look at what it printed and how it ended.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace keldra_test {

struct CommandResult {
    int status = -1;  // the exit status; -1 when it did not run or did not exit
    std::string out;  // standard output and standard error together
};

// `s` as one shell word, whatever it holds.
inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline CommandResult RunCommand(const std::string& command) {
    CommandResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The start of a command line that runs the rest on an X server of its own.
// Xvfb picks a free display itself (-displayfd) and says which once it takes
// connections, so tests starting together never race for one display as
// xvfb-run's search (-a) could; the server ends with the command.
inline std::string XvfbRun(const std::string& serverArgs = "") {
    static const std::string script = R"(args=$1; shift
dir=$(mktemp -d) || exit 1
Xvfb -displayfd 3 -nolisten tcp $args 3>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$dir"' EXIT
trap 'exit 143' TERM INT HUP
for i in $(seq 400); do
	[ -s "$dir/display" ] && break
	kill -0 $server 2>/dev/null || break
	sleep 0.05
done
display=$(tr -dc 0-9 < "$dir/display")
if [ -z "$display" ]; then echo "Xvfb did not start:"; cat "$dir/log"; exit 1; fi
DISPLAY=:$display "$@")";
    return "sh -c " + ShellQuote(script) + " xvfb-session " + ShellQuote(serverArgs) + " ";
}

}  // namespace keldra_test
