#include "platform/net/DescriptorLimit.h"

#include <sys/resource.h>

namespace platform::net {

uint64_t RaiseDescriptorLimit(uint64_t wanted)
{
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return 0;
    rlim_t target = wanted;
    if (lim.rlim_max != RLIM_INFINITY && target > lim.rlim_max)
        target = lim.rlim_max;
    if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= target)
        return lim.rlim_cur;
    rlimit want = lim;
    want.rlim_cur = target;
    if (setrlimit(RLIMIT_NOFILE, &want) == 0)
        return target;
    return lim.rlim_cur;
}

} // namespace platform::net
