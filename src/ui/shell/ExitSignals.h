#pragma once
// SIGTERM and SIGINT as a request to leave the program in order: the signal handler only writes
// a byte into a pipe; the request itself runs on the UI thread through its event loop, so the
// exit can stop running work, roll it back and make the exit copies like the "Выход" button.
//
// Ours must be the only handler. The Firebird client library installs its own at its start
// (the first attachment or service call), which shut every attachment down before the exit
// can roll back and copy, and keeps whatever handler it found as a second one; so the library
// is started first (db::startClientLibrary) and ours replace its handlers.
#include <functional>

class QObject;

namespace kelbra {

// `onRequest` runs on the thread of `context` for every SIGTERM/SIGINT received. A second
// signal while the first is still being served ends the process at once (the engine keeps
// nothing its owner did not commit).
void installExitSignals(QObject *context, std::function<void()> onRequest);
// Whether both signals reach installExitSignals' handler and nothing else.
bool exitSignalsOwned();
// Takes the signals back where something replaced our handler since; true when it had to.
bool reclaimExitSignals();

} // namespace kelbra
