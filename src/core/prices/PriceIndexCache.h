#pragma once
// The store session's in-process price index (PriceIndex.h): kept between searches and between
// the screens (and commands) that search, filled once, then brought up to date by the change
// marker at every search.
//
// The first fill reads every price row, so a screen starts it on a thread with a connection of
// its own (startLoad) and waits for it only when its first search comes (waitForLoad). The
// command-line tool fills it on the store connection itself (load).
//
// An index belongs to the connection it was filled through: an index of another connection is
// given up, never reused. What a later connection to the same store may reuse are the saved
// copies of each supplier's rows (PriceIndex.h), kept in the program folder under PriceIndex/
// by the store's connection string, taken only where the store's counters name them.
//
// Threading: every member is called on the session's thread. The loader thread touches only
// the index it fills and the state guarded by m_mutex; the index is handed over once the
// thread has been joined. A running load holds an attachment of its own to the store: the
// session stops it (clear) before it disconnects, so that a backup or a switch of stores finds
// nothing attached.
#include "store/StoreSession.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kelbra {

namespace db {
class Attachment;
}

class PriceIndex;

class PriceIndexCache : public SessionCache {
public:
    PriceIndexCache();
    ~PriceIndexCache() override;
    PriceIndexCache(const PriceIndexCache &) = delete;
    PriceIndexCache &operator=(const PriceIndexCache &) = delete;

    // Starts filling an index for the connection of `att` on a thread with a connection of
    // its own, unless an index of that connection is kept or being filled already. False when
    // one was kept (no load is started).
    bool startLoad(const db::Attachment &att);
    // True while the loader thread still reads.
    bool loadRunning() const;
    // Waits for a started load and takes its index over (none started: returns at once);
    // `whileWaiting` is called about every 30 ms until the load ends. False when the last load
    // failed: its index is given up and loadError() tells why.
    bool waitForLoad(const std::function<void()> &whileWaiting = {});
    QString loadError() const { return m_loadError; }
    // Finished once the loader thread has stopped reading (at once when no load runs), so
    // that a screen goes on from its event loop, then calls waitForLoad, which no longer waits.
    QFuture<void> loadFinished() const;

    // The index kept for the connection of `att` (a finished load's included); none while a
    // load still reads (wait for it first), or when none was filled through this connection (an
    // index of another one is given up).
    // Valid until the next call that loads or clears.
    PriceIndex *keptIndex(const db::Attachment &att);
    // The kept index brought up to date on `att` itself, filled whole when none is kept for
    // its connection; waits for a running load first. For callers that cannot wait for a
    // thread: the command-line tool.
    PriceIndex &load(db::Attachment &att);
    // True when the next search through the kept index would read the store: nothing kept for
    // this connection, or a supplier's change marker moved since its rows were read.
    bool stale(db::Attachment &att);

    // Stops a running load (its thread is joined, its connection closed) and gives up the
    // kept index.
    void clear() override;

private:
    bool loadStarted() const { return m_thread.joinable(); } // and not yet taken over
    // An empty index for `att`, in place of whatever was kept or loading.
    PriceIndex *startAfresh(const db::Attachment &att);
    void joinLoader();

    std::unique_ptr<PriceIndex> m_index;
    quint64 m_serial = 0; // connection the index was filled through
    QString m_loadError;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // Shared with the loader thread.
    mutable std::mutex m_mutex;
    std::condition_variable m_loaded;
    bool m_loadDone = false;
    QString m_loaderError;
    // Finished by the loader thread as it ends; replaced only once that thread has been joined.
    QPromise<void> m_loadOver;
};

} // namespace kelbra
