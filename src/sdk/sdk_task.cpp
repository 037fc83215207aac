/*
 * Calls a task and logs whatever it throws, since both workers clear their running flag only after
 * runTask returns.
 */
#include "sdk/sdk_task.h"

#include <exception>
#include <string>

#include "engine/log.h"

namespace ms::sdk::detail {

void runTask(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        log::error(std::string("SDK task failed: ") + e.what());
    } catch (...) {
        log::error("SDK task failed");
    }
}

}  // namespace ms::sdk::detail
