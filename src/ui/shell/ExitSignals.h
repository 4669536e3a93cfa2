#pragma once
// SIGTERM and SIGINT as a request to leave the program in order: the signal handler only writes
// a byte into a pipe; the request itself runs on the UI thread through its event loop, so the
// exit can stop running work, roll it back and make the exit copies like the "Выход" button.
#include <functional>

class QObject;

namespace kelbra {

// `onRequest` runs on the thread of `context` for every SIGTERM/SIGINT received. A second
// signal while the first is still being served ends the process at once (the engine keeps
// nothing its owner did not commit).
void installExitSignals(QObject *context, std::function<void()> onRequest);

} // namespace kelbra
