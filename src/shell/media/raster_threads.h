#pragma once
// A software rasteriser's worker threads, one to a core.
#include <string>

namespace ms::shell {

// Gives each of this process's threads named `prefix` + N its own core among those the process may run on
// (N-th core for thread N, wrapping), when there are at least two. llvmpipe's threads wake one another on the
// waker's core and the scheduler leaves them there, taking turns, while the other core idles (measured: both
// cores of two about 45 % idle in an uncapped run). Returns how many threads it placed; `what` says where.
int spreadRasterThreads(const std::string& prefix, std::string& what);

}  // namespace ms::shell
