#pragma once
// Internal to src/db: the Firebird client interface and its error translation.
#include "db/DbError.h"

#include <firebird/Interface.h>

namespace kelbra::db::fb {

Firebird::IMaster *master();
Firebird::IUtil *util();
Firebird::IProvider *provider();

// The text of a status vector (errors or warnings), decoded from WIN1251.
QString statusText(const ISC_STATUS *vector);

// Translates a Firebird status into DbError (server text decoded from WIN1251) and posts an
// error trace event.
[[noreturn]] void raise(Firebird::IStatus *status);
[[noreturn]] void raise(const Firebird::FbException &e);

// A status wrapper owning its IStatus.
class Status {
public:
    Status() : m_status(master()->getStatus()), m_wrapper(m_status) {}
    ~Status() { m_status->dispose(); }
    Firebird::ThrowStatusWrapper *operator&() { return &m_wrapper; }
    Firebird::ThrowStatusWrapper *get() { return &m_wrapper; }

private:
    Firebird::IStatus *m_status;
    Firebird::ThrowStatusWrapper m_wrapper;
};

// Holds a Firebird interface and releases it unless it was handed over (`take`): for the
// interfaces a call in between may leave behind by throwing (blobs, metadata builders).
template <class T> class Owned {
public:
    explicit Owned(T *p = nullptr) : m_p(p) {}
    ~Owned() {
        if (m_p)
            m_p->release();
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    T *operator->() const { return m_p; }
    T *get() const { return m_p; }
    // No longer ours: a successful close() of a blob releases the interface itself.
    T *take() {
        T *p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    T *m_p;
};

// Runs f(status) and turns any Firebird failure into DbError.
template <typename F> auto call(F &&f) {
    Status st;
    try {
        return f(st.get());
    } catch (const Firebird::FbException &e) {
        raise(e);
    }
}

// Quotes a text as an SQL string literal.
QString quoteLiteral(const QString &s);

} // namespace kelbra::db::fb
