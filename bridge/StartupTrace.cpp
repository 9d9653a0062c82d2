#include "bridge/StartupTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace qorbridge::startup
{
namespace
{
double bootClockMs()
{
    timespec now {};
    clock_gettime (CLOCK_BOOTTIME, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

/** When the kernel started this process, on the boot clock (field 22 of /proc/self/stat, in
    clock ticks); the first trace call's time when that cannot be read. */
double processStartMs()
{
    std::ifstream stat ("/proc/self/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    // The command name in field 2 may hold spaces; the fields after it are counted from its ")".
    const auto nameEnd = text.rfind (')');
    if (nameEnd != std::string::npos)
    {
        std::istringstream fields (text.substr (nameEnd + 1));
        std::string field;
        for (int index = 3; fields >> field; ++index)
            if (index == 22)
                return std::strtod (field.c_str(), nullptr) * 1000.0 / (double) sysconf (_SC_CLK_TCK);
    }
    return bootClockMs();
}

struct Trace
{
    std::mutex lock;
    std::set<std::string> printed;
    double startMs = processStartMs();
};

Trace& trace()
{
    static Trace instance;
    return instance;
}
} // namespace

bool traceEnabled()
{
    static const bool enabled = []
    {
        const auto* value = std::getenv ("HALVORIN_STARTUP_TRACE");
        return value != nullptr && *value != '\0' && std::strcmp (value, "0") != 0;
    }();
    return enabled;
}

void traceStep (const char* step)
{
    if (! traceEnabled())
        return;

    auto& state = trace();
    const auto elapsedMs = bootClockMs() - state.startMs;
    const std::lock_guard<std::mutex> guard (state.lock);
    if (! state.printed.insert (step).second)
        return;
    std::fprintf (stderr, "halvorin-startup: %8.1f ms  %s\n", elapsedMs, step);
    std::fflush (stderr);
}
} // namespace qorbridge::startup
