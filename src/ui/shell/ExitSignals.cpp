/*
 * Turns SIGTERM and SIGINT into a call on the UI thread. The handler writes one byte into a socket
 * pair, and a QSocketNotifier on the other end empties it and calls onRequest. The client library
 * is started before claim, so our handlers replace the ones it installs.
 */
#include "shell/ExitSignals.h"

#include "db/Connection.h"

#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelbra {

namespace {
// [0] is read by the notifier and [1] is written by the handler. Both stay -1 until installation,
// which reclaimExitSignals checks.
int g_pipe[2] = {-1, -1};
// Counts the signals received. Only the first goes into the pipe; every later one takes the
// default action.
std::atomic<int> g_pending{0};

void onSignal(int sig) {
    if (g_pending.fetch_add(1) > 0) {
        // Asked twice: the person means it. Nothing uncommitted survives a killed process.
        std::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    // The reader ignores the byte's value. The write is non-blocking and its result is ignored,
    // because any byte already waiting wakes the notifier.
    const char b = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
}

void claim() {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes interrupted system calls resume instead of failing.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
} // namespace

void installExitSignals(QObject *context, std::function<void()> onRequest) {
    // The pair is created only once. Both ends are non-blocking, so the handler never blocks and
    // the read loop stops once the pipe is empty.
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return; // the default action of the signals stays
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onRequest = std::move(onRequest)] {
        char buf[16];
        // All waiting bytes are drained first, so several signals that arrive together lead to a
        // single onRequest call.
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        onRequest();
    });
    // The library's handlers go in now, and ours replace them.
    db::startClientLibrary();
    claim();
}

bool exitSignalsOwned() {
    for (int sig : {SIGTERM, SIGINT}) {
        struct sigaction now {};
        // With SA_SIGINFO the handler sits in sa_sigaction, so sa_handler cannot be compared; that
        // case counts as not ours.
        if (sigaction(sig, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) || now.sa_handler != onSignal)
            return false;
    }
    return true;
}

bool reclaimExitSignals() {
    // False when nothing was ever installed, or when both signals are still ours.
    if (g_pipe[0] < 0 || exitSignalsOwned())
        return false;
    claim();
    return true;
}

} // namespace kelbra
