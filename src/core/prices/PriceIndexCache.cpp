/*
 * Keeps one price index per store session and hands it between a background first fill and later
 * in-place refreshes. startLoad opens a loader thread on its own connection, and waitForLoad,
 * keptIndex, load or clear join it and take the index over. The index is only reused while the
 * attachment's connection serial matches the one it was filled through. The loader and the session
 * thread share the done flag and error under m_mutex, signalled through m_loaded and the promise
 * m_loadOver.
 */
#include "prices/PriceIndexCache.h"

#include "db/Connection.h"
#include "prices/PriceIndex.h"
#include "util/AppPaths.h"
#include "util/ErrorText.h"

#include <QCryptographicHash>
#include <chrono>

namespace kelbra {

namespace {
// The saved copies of a store's index, in the program folder, by the store's connection string.
QString savedCopiesFolder(const db::Attachment &att) {
    // The folder name is the first 20 of the 40 hex digits of the SHA-1 of the database name, so
    // the same store always maps to the same folder.
    const QByteArray id =
        QCryptographicHash::hash(att.databaseName().toUtf8(), QCryptographicHash::Sha1).toHex();
    return AppPaths::inFolder(QStringLiteral("PriceIndex/") + QString::fromLatin1(id.left(20)));
}
} // namespace

// Created on first use and then kept for the session's lifetime.
PriceIndexCache &StoreSession::priceIndexCache() {
    if (!m_priceIndexCache)
        m_priceIndexCache = std::make_unique<PriceIndexCache>();
    return static_cast<PriceIndexCache &>(*m_priceIndexCache);
}

PriceIndexCache::PriceIndexCache() = default;

PriceIndexCache::~PriceIndexCache() {
    clear();
}

PriceIndex *PriceIndexCache::startAfresh(const db::Attachment &att) {
    clear();
    m_index = std::make_unique<PriceIndex>();
    m_index->setSavedCopies(savedCopiesFolder(att));
    m_serial = att.connectionSerial();
    m_loadError.clear();
    return m_index.get();
}

bool PriceIndexCache::startLoad(const db::Attachment &att) {
    // The same connection already loading or loaded counts as started, and nothing is restarted.
    if (loadStarted() && m_serial == att.connectionSerial())
        return true;
    if (keptIndex(att))
        return false;
    // startAfresh clears first, which stops and joins any earlier loader, so the shared state
    // below is reset with no other thread running.
    PriceIndex *index = startAfresh(att);
    // Set after startAfresh because its clear leaves it true.
    m_stop = false;
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        m_loadDone = false;
        m_loaderError.clear();
    }
    m_loadOver = QPromise<void>();
    m_loadOver.start();
    // Copies: the loader must not read the session's attachment, which its thread may change.
    const QString name = att.databaseName();
    const db::ConnectParams params = att.params();
    // The raw index pointer stays valid because clear waits for this thread before m_index is
    // reset.
    m_thread = std::thread([this, index, name, params] {
        QString error;
        try {
            db::Attachment own;
            own.connect(name, params);
            index->refresh(own, &m_stop);
            own.disconnect();
        } catch (const std::exception &e) {
            error = errorText(e);
        }
        {
            const std::lock_guard<std::mutex> hold(m_mutex);
            m_loaderError = error;
            m_loadDone = true;
        }
        m_loaded.notify_all();
        m_loadOver.finish();
    });
    return true;
}

bool PriceIndexCache::loadRunning() const {
    if (!loadStarted())
        return false;
    const std::lock_guard<std::mutex> hold(m_mutex);
    return !m_loadDone;
}

bool PriceIndexCache::waitForLoad(const std::function<void()> &whileWaiting) {
    if (!loadStarted())
        return m_loadError.isEmpty();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Each 30 ms timeout with the load still running calls whileWaiting with the lock
        // released, so the callback never blocks the loader's final lock.
        while (!m_loaded.wait_for(lock, std::chrono::milliseconds(30), [this] { return m_loadDone; })) {
            if (whileWaiting) {
                lock.unlock();
                whileWaiting();
                lock.lock();
            }
        }
    }
    joinLoader();
    return m_loadError.isEmpty();
}

QFuture<void> PriceIndexCache::loadFinished() const {
    if (!loadStarted())
        return QtFuture::makeReadyFuture();
    return m_loadOver.future();
}

// Requires a joinable thread; afterwards loadStarted is false and the loader's error becomes the
// session's.
void PriceIndexCache::joinLoader() {
    m_thread.join();
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        m_loadError = m_loaderError;
    }
    if (!m_loadError.isEmpty())
        m_index.reset(); // the statement still answers
}

PriceIndex *PriceIndexCache::keptIndex(const db::Attachment &att) {
    if (loadStarted()) {
        if (loadRunning())
            return nullptr;
        // The thread has finished, so this join does not block.
        joinLoader(); // done while nobody waited: taken over now
    }
    // An index filled through another or a closed connection is dropped.
    if (m_index && (!att.connected() || m_serial != att.connectionSerial()))
        m_index.reset();
    return m_index.get();
}

PriceIndex &PriceIndexCache::load(db::Attachment &att) {
    // A load on the same connection is awaited so its index is reused; one on another connection
    // is stopped by startAfresh instead.
    if (loadStarted() && m_serial == att.connectionSerial())
        waitForLoad();
    PriceIndex *index = keptIndex(att);
    if (!index)
        index = startAfresh(att);
    try {
        index->refresh(att);
    } catch (...) {
        m_index.reset(); // half brought up to date: never reused
        throw;
    }
    return *index;
}

bool PriceIndexCache::stale(db::Attachment &att) {
    const PriceIndex *index = keptIndex(att);
    return !index || index->behind(att);
}

void PriceIndexCache::clear() {
    if (loadStarted()) {
        // Asks the loader to stop early, then waits without a timeout until it reports done.
        m_stop = true;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_loaded.wait(lock, [this] { return m_loadDone; });
        }
        joinLoader();
    }
    m_index.reset();
    m_serial = 0;
    m_loadError.clear();
}

} // namespace kelbra
