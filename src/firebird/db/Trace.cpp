/*
 * Gives each trace kind its display name and keeps the one process-wide hub: subscribe and
 * unsubscribe change the listener map under the mutex and keep the active flag in step with it,
 * while post stamps each event with the current time and hands it to every listener.
 */
#include "db/Trace.h"

#include <vector>

namespace kelbra::db {

QString traceKindName(TraceKind k) {
    switch (k) {
    case TraceKind::Statement: return QStringLiteral("SQL");
    case TraceKind::Transaction: return QStringLiteral("Transaction");
    case TraceKind::Blob: return QStringLiteral("Blob");
    case TraceKind::Connect: return QStringLiteral("Connect");
    case TraceKind::Disconnect: return QStringLiteral("Disconnect");
    case TraceKind::Service: return QStringLiteral("Service");
    case TraceKind::Error: return QStringLiteral("Error");
    }
    return QString();
}

TraceHub &TraceHub::instance() {
    static TraceHub hub;
    return hub;
}

int TraceHub::subscribe(Listener listener) {
    std::lock_guard lock(m_mutex);
    int id = m_next++;
    m_listeners.emplace(id, std::move(listener));
    m_active = true;
    return id;
}

void TraceHub::unsubscribe(int id) {
    std::lock_guard lock(m_mutex);
    m_listeners.erase(id);
    m_active = !m_listeners.empty();
}

void TraceHub::post(TraceKind kind, const QString &text) {
    if (!active())
        return;
    // Listeners are called on a copy taken under the lock, so a listener may subscribe or
    // unsubscribe from inside its callback without blocking on the mutex.
    std::vector<Listener> copy;
    {
        std::lock_guard lock(m_mutex);
        for (auto &[id, l] : m_listeners)
            copy.push_back(l);
    }
    TraceEvent ev{kind, QDateTime::currentDateTime(), text};
    for (auto &l : copy)
        l(ev);
}

} // namespace kelbra::db
