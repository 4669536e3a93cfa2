/*
 * Registered hooks sit in a function-local static vector; runExitHooks takes them all out, then
 * calls them newest first, swallowing any exception.
 */
#include "util/ExitHooks.h"

#include <vector>

namespace kelbra {

namespace {
std::vector<std::function<void()>> &exitHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}
} // namespace

void registerExitHook(std::function<void()> hook) {
    exitHooks().push_back(std::move(hook));
}

void runExitHooks() {
    std::vector<std::function<void()>> hooks;
    // Swapping out first means a hook that registers another hook does not change this run.
    hooks.swap(exitHooks());
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        try {
            (*it)();
        } catch (...) {
        }
    }
}

} // namespace kelbra
