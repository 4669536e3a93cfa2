#pragma once
// The statement trace: every statement, transaction, blob operation, connect, disconnect,
// service call and error passes this hub; the SQL monitor subscribes to it. While no one
// listens nothing is formatted. Events are delivered on the thread that caused them.
#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace kelbra::db {

enum class TraceKind { Statement, Transaction, Blob, Connect, Disconnect, Service, Error };

struct TraceEvent {
    TraceKind kind;
    QDateTime time;
    QString text;
};

QString traceKindName(TraceKind k);

class TraceHub {
public:
    static TraceHub &instance();

    using Listener = std::function<void(const TraceEvent &)>;
    int subscribe(Listener listener);
    void unsubscribe(int id);
    bool active() const { return m_active.load(std::memory_order_relaxed); }

    // Callers test active() first so that building the text costs nothing when no one listens.
    void post(TraceKind kind, const QString &text);

private:
    std::mutex m_mutex;
    std::map<int, Listener> m_listeners;
    int m_next = 1;
    std::atomic<bool> m_active{false};
};

// Unsubscribes when destroyed.
class TraceSubscription {
public:
    explicit TraceSubscription(TraceHub::Listener l) : m_id(TraceHub::instance().subscribe(std::move(l))) {}
    ~TraceSubscription() { TraceHub::instance().unsubscribe(m_id); }
    TraceSubscription(const TraceSubscription &) = delete;
    TraceSubscription &operator=(const TraceSubscription &) = delete;

private:
    int m_id;
};

} // namespace kelbra::db
