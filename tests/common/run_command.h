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

// The start of an xvfb-run command line. Its search for a free display (-a)
// starts at :99 for every caller, so two tests starting together could take
// the same one and one of them find no server; each process starts its search
// at a display of its own.
inline std::string XvfbRun(const std::string& serverArgs = "") {
    std::string c = "xvfb-run -a -n " + std::to_string(100 + getpid() % 5000);
    if (!serverArgs.empty()) c += " -s " + ShellQuote(serverArgs);
    return c + " ";
}

}  // namespace keldra_test
