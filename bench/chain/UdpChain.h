// bench-chain --udp: the chain over the UDP data service.
#pragma once

namespace tessaly::bench {

// N UDP devices (in this process, bench/udp's load generator) send K reports each, in
// rounds alternating between (a) libOndrova.so alone, bound through the program's
// binding and drained with its next-data call, and (b) the engine over the same binding,
// answering every report; figures: records/s of (a), answered reports/s of (b) (the
// median round) and their ratio. 0 when every round finished.
int RunUdpChain(int devices, int reports, int rounds = 3);

} // namespace tessaly::bench
