#pragma once
// One SDK task run by either worker (the thread on the desktop, the page's timers in a browser): a failure
// is logged, never thrown into the loop that runs it.
#include <functional>

namespace ms::sdk::detail {

void runTask(const std::function<void()>& fn);

}  // namespace ms::sdk::detail
