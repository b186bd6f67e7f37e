/*
 * Turns the argument list into an Options value in one pass from left to right, and holds the
 * usage text. Parsing stops at the first bad argument: the caller then gets nullopt and a message
 * in error, and no partly filled options. Options not given keep their defaults, and a repeated
 * one takes its last value.
 */
#include "platform/app/command_line.h"

#include <charconv>

namespace hostapp {

std::optional<Options> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the value, whatever it looks like, and moves i past it so
        // that the loop does not read it as an option. At the end of the list it sets the error
        // instead.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        if (a == "--script") {
            if (!value(o.script)) return std::nullopt;
        } else if (a == "--plugins") {
            if (!value(o.pluginDir)) return std::nullopt;
        } else if (a == "--home") {
            if (!value(o.home)) return std::nullopt;
        } else if (a == "--save-frame") {
            if (!value(o.saveFrame)) return std::nullopt;
        } else if (a == "--bucket-delay") {
            std::string ms;
            if (!value(ms)) return std::nullopt;
            const char* end = ms.data() + ms.size();
            // from_chars takes no leading space or plus sign and stops at the first character that
            // is no digit.
            auto [p, ec] = std::from_chars(ms.data(), end, o.bucketDelayMs);
            // The p != end test refuses trailing text: "12x" parses as 12 but stops at the x. An
            // empty value fails with an error code, and the limits 0 and 60000 themselves pass.
            if (ec != std::errc() || p != end || o.bucketDelayMs < 0 || o.bucketDelayMs > 60000) {
                error = "--bucket-delay needs milliseconds from 0 to 60000, not " + ms;
                return std::nullopt;
            }
        } else if (a == "--bucket-log") {
            if (!value(o.bucketLog)) return std::nullopt;
        } else if (a == "--render") {
            o.render = true;
        } else if (a == "--quit") {
            o.quit = true;
        } else if (a == "--offscreen") {
            o.offscreen = true;
        } else if (a == "--net-server") {
            o.netServer = true;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--help" || a == "-h") {
            // Only noted here; parsing goes on, so a later bad argument still fails.
            o.help = true;
        } else {
            error = "unknown option " + a;
            return std::nullopt;
        }
    }
    return o;
}

// A string literal, so the caller must not free it.
const char* Usage() {
    return "usage: keldra-host [--offscreen] [--script FILE] [--quit] [--plugins DIR] [--home DIR]\n"
           "                   [--net-server] [--verbose] [--render] [--save-frame FILE]\n"
           "                   [--bucket-delay MS] [--bucket-log FILE]\n"
           "  --script FILE  run a MAXScript file after start-up; with --quit the exit status\n"
           "                 is 0 when it ran without error, 1 when it failed\n"
           "  --quit         shut the host down after start-up (and the script)\n"
           "  --offscreen    show no windows (also chosen when there is no display)\n"
           "  --plugins DIR  the plug-in folder (default: the build's folder of Keldra2.dlx)\n"
           "  --home DIR     the host's folders: plug-in configuration, temp, start-up scripts\n"
           "  --net-server   run as a network render server\n"
           "  --render       render the scene after the script, as the Render button does\n"
           "  --save-frame FILE  after the render, write the rendered-frame window to FILE (PNG)\n"
           "  --bucket-delay MS  the built-in renderer finishes one bucket every MS milliseconds,\n"
           "                 so that a render in progress can be watched (also the MAXScript\n"
           "                 global renderBucketDelay)\n"
           "  --bucket-log FILE  append every render's finished buckets to FILE, a line each:\n"
           "                 \"render W H [region X0 Y0 X1 Y1]\", \"bucket X0 Y0 X1 Y1\", \"end\"\n";
}

}  // namespace hostapp
