#pragma once
// Work that must run before the program leaves (ending helper processes, removing their
// temporary files). The programs leave through db::shutdownAndExit, which skips the atexit
// handlers, so whoever starts such work registers its end here; it sits below the database
// layer so that code without a store (the spreadsheet drivers) can register too.
#include <functional>

namespace kelbra {

// Runs in reverse order of registration; a failing hook is skipped.
void registerExitHook(std::function<void()> hook);
// Runs the hooks registered so far (once each) and forgets them.
void runExitHooks();

} // namespace kelbra
