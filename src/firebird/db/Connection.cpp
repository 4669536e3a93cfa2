#include "db/Connection.h"

#include <QRegularExpression>
#include <stdexcept>

#include "db/FbApi.h"
#include "db/Query.h"
#include "db/Service.h"
#include "db/Trace.h"
#include "util/Cp1251.h"
#include "util/ExitHooks.h"

#include <atomic>
#include <vector>

using namespace Firebird;

namespace kelbra::db {

namespace {
void post(TraceKind k, const QString &text) {
    if (TraceHub::instance().active())
        TraceHub::instance().post(k, text);
}
} // namespace

bool isServerName(const QString &name) {
    // A drive letter ("C:") or a path is no host; a host's name never begins with a separator.
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return colon > 1 && !name.startsWith(QLatin1Char('/')) && !name.startsWith(QLatin1Char('\\'));
}

namespace {
// CREATE DATABASE takes no configuration of ours: a server that would take it over a plain wire
// is found out first, through its service manager with the same requirement, before anything is
// created there.
void checkServerWire(const QString &name, const ConnectParams &params) {
    Service::probe(name.left(name.indexOf(QLatin1Char(':'))), params);
}
} // namespace

Attachment::Attachment() = default;

Attachment::~Attachment() {
    const Use hold(this);
    try {
        disconnect();
    } catch (...) {
        // A failing detach at destruction has no one to report to.
    }
    for (Query *q : m_queries)
        q->m_att = nullptr;
    for (Transaction *t : m_transactions)
        t->m_att = nullptr;
}

void Attachment::connect(const QString &name, const ConnectParams &p) {
    m_name = name;
    m_params = p;
    connect();
}

void Attachment::connect() {
    const Use hold(this);
    if (m_att)
        return;
    const QByteArray path = m_name.toLocal8Bit();
    m_att = fb::call([&](ThrowStatusWrapper *st) {
        IXpbBuilder *dpb = fb::util()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(st, isc_dpb_user_name, m_params.user.toUtf8().constData());
        if (!m_params.password.isEmpty())
            dpb->insertString(st, isc_dpb_password, m_params.password.toUtf8().constData());
        dpb->insertString(st, isc_dpb_lc_ctype, m_params.charset.toLatin1().constData());
        if (!m_params.role.isEmpty())
            dpb->insertString(st, isc_dpb_sql_role_name, m_params.role.toUtf8().constData());
        // The password, the stores' data and their users' hashes cross the network: never in the
        // clear.
        if (isServerName(m_name))
            dpb->insertString(st, isc_dpb_config, ServerWireConfig);
        IAttachment *a = nullptr;
        try {
            a = fb::provider()->attachDatabase(st, path.constData(), dpb->getBufferLength(st),
                                               dpb->getBuffer(st));
        } catch (...) {
            dpb->dispose();
            throw;
        }
        dpb->dispose();
        return a;
    });
    static std::atomic<quint64> serials{0};
    m_serial = ++serials;
    post(TraceKind::Connect, QStringLiteral("Connect %1").arg(m_name));
}

void Attachment::create(const QString &name, const QString &paramLine) {
    const Use hold(this);
    if (m_att)
        disconnect();
    m_name = name;
    if (isServerName(name))
        checkServerWire(name, m_params);
    const QByteArray stmt =
        toCp1251(QStringLiteral("CREATE DATABASE %1 %2").arg(fb::quoteLiteral(name), paramLine));
    IAttachment *created = fb::call([&](ThrowStatusWrapper *st) {
        FB_BOOLEAN isCreate = false;
        return fb::util()->executeCreateDatabase(st, unsigned(stmt.size()), stmt.constData(), Dialect,
                                                 &isCreate);
    });
    post(TraceKind::Connect, QStringLiteral("Create database %1").arg(name));
    // Reattach with our own parameters: texts stored through this connection (named
    // exceptions among them) must go through a WIN1251 connection.
    fb::call([&](ThrowStatusWrapper *st) {
        created->detach(st);
        return 0;
    });
    connect();
}

void Attachment::closeDataSets() {
    const Use hold(this);
    std::vector<Query *> qs(m_queries.begin(), m_queries.end());
    for (Query *q : qs)
        q->close();
}

void Attachment::disconnect() {
    const Use hold(this);
    if (!m_att)
        return;
    closeDataSets();
    for (Query *q : std::vector<Query *>(m_queries.begin(), m_queries.end()))
        q->releaseStatement();
    // Every transaction is ended, even when one of them fails to: the detach needs them all
    // ended, and a failed rollback leaves nothing committed either.
    for (Transaction *t : std::vector<Transaction *>(m_transactions.begin(), m_transactions.end())) {
        try {
            t->endOnDetach();
        } catch (const std::exception &) {
        }
    }
    IAttachment *a = m_att;
    m_att = nullptr;
    fb::Status st;
    try {
        a->detach(st.get());
    } catch (const FbException &e) {
        // The attachment is gone for us either way; release the handle and report.
        a->release();
        post(TraceKind::Disconnect, QStringLiteral("Disconnect %1 (failed)").arg(m_name));
        fb::raise(e);
    }
    post(TraceKind::Disconnect, QStringLiteral("Disconnect %1").arg(m_name));
}

void Attachment::executeImmediate(const QString &sql) {
    Transaction t(*this);
    Query q(*this, t);
    q.setParamCheck(false);
    q.setSql(sql);
    t.start();
    q.execute();
    t.commit();
}

QString quoteSqlString(const QString &text) {
    return fb::quoteLiteral(text);
}

QString createCredentials(const ConnectParams &p) {
    QString s =
        QStringLiteral("USER %1 PASSWORD %2").arg(fb::quoteLiteral(p.user), fb::quoteLiteral(p.password));
    if (!p.role.isEmpty()) {
        // A role is a name in the statement, not a literal: only a plain identifier goes in.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,30}$"));
        if (!plain.match(p.role).hasMatch())
            throw std::invalid_argument("role is not a plain identifier");
        s += QStringLiteral(" ROLE ") + p.role;
    }
    return s;
}

// ---------------------------------------------------------------------------

Transaction::Transaction(Attachment &att, const TransactionOptions &options)
    : m_att(&att), m_options(options) {
    const Attachment::Use hold(&att);
    att.m_transactions.insert(this);
}

Transaction::~Transaction() {
    const Attachment::Use hold(m_att);
    if (m_att) {
        try {
            endOnDetach();
        } catch (...) {
        }
        m_att->m_transactions.erase(this);
    }
}

void Transaction::trace(const char *what) {
    if (TraceHub::instance().active())
        TraceHub::instance().post(TraceKind::Transaction, QString::fromLatin1(what));
}

void Transaction::start() {
    const Attachment::Use hold(m_att);
    if (m_tra)
        throw DbError(QStringLiteral("Transaction is active"));
    if (!m_att || !m_att->m_att)
        throw DbError(QStringLiteral("Database not connected"));
    const TransactionOptions &o = m_options;
    std::vector<unsigned char> tpb{isc_tpb_version3};
    switch (o.isolation) {
    case Isolation::ReadCommitted:
        tpb.push_back(isc_tpb_read_committed);
        tpb.push_back(isc_tpb_rec_version);
        break;
    case Isolation::Concurrency:
        tpb.push_back(isc_tpb_concurrency);
        break;
    case Isolation::Consistency:
        tpb.push_back(isc_tpb_consistency);
        break;
    }
    tpb.push_back(o.access == Access::ReadOnly ? isc_tpb_read : isc_tpb_write);
    LockWait wait = o.wait;
    int seconds = o.lockTimeout;
    if (wait == LockWait::AttachmentDefault) {
        seconds = m_att->m_lockTimeout;
        wait = seconds > 0 ? LockWait::Wait : LockWait::NoWait;
    }
    if (wait == LockWait::NoWait)
        tpb.push_back(isc_tpb_nowait);
    else {
        if (seconds < 0 || seconds > 0x7fff)
            throw DbError(QStringLiteral("Lock timeout out of range: %1").arg(seconds));
        tpb.push_back(isc_tpb_wait);
        if (seconds > 0) {
            tpb.push_back(isc_tpb_lock_timeout);
            tpb.push_back(2); // the value's length, then the value, low byte first
            tpb.push_back(static_cast<unsigned char>(seconds & 0xff));
            tpb.push_back(static_cast<unsigned char>(seconds >> 8));
        }
    }
    IAttachment *a = m_att->m_att;
    m_tra = fb::call(
        [&](ThrowStatusWrapper *st) { return a->startTransaction(st, unsigned(tpb.size()), tpb.data()); });
    trace("Start transaction");
}

void Transaction::commit() {
    const Attachment::Use hold(m_att);
    if (!m_tra)
        throw DbError(QStringLiteral("Transaction is not active"));
    closeCursors();
    fb::call([&](ThrowStatusWrapper *st) {
        m_tra->commit(st);
        return 0;
    });
    m_tra = nullptr;
    trace("Commit");
}

void Transaction::closeCursors() {
    const Attachment::Use hold(m_att);
    if (m_att)
        for (Query *q : std::vector<Query *>(m_att->m_queries.begin(), m_att->m_queries.end()))
            if (&q->transaction() == this)
                q->closeCursorOnly();
}

void Transaction::rollback() {
    const Attachment::Use hold(m_att);
    if (!m_tra)
        throw DbError(QStringLiteral("Transaction is not active"));
    closeCursors();
    ITransaction *t = m_tra;
    m_tra = nullptr;
    fb::Status st;
    try {
        t->rollback(st.get());
    } catch (const FbException &e) {
        t->release();
        fb::raise(e);
    }
    trace("Rollback");
}

void Transaction::endOnDetach() {
    // Work its owner did not commit is rolled back: a store closed (or a program left) under a
    // running import must not keep the half of it that was written.
    if (m_tra)
        rollback();
}

TransactionGuard::~TransactionGuard() {
    if (!m_done && m_t.active()) {
        try {
            m_t.rollback();
        } catch (...) {
        }
    }
}

UnitOfWork::UnitOfWork(Transaction &t) : m_t(t), m_outermost(!t.active()) {
    m_t.ensureStarted();
}

UnitOfWork::~UnitOfWork() {
    if (m_outermost && !m_done && m_t.active()) {
        try {
            m_t.rollback();
        } catch (...) {
        }
    }
}

void UnitOfWork::commit() {
    if (m_outermost)
        m_t.commit();
    m_done = true;
}

ReadTransaction::ReadTransaction(Attachment &att, Isolation isolation)
    : Transaction(att, {isolation, Access::ReadOnly, LockWait::NoWait, 0}) {
    start();
}

ReadTransaction::~ReadTransaction() {
    if (active()) {
        try {
            commit(); // nothing was written: ending it keeps nothing and frees its snapshot
        } catch (...) {
        }
    }
}

} // namespace kelbra::db

#include <cstdio>
#include <unistd.h>

namespace kelbra::db {

void startClientLibrary() {
    static const bool started = [] {
        // Any call through the dispatcher starts the library; an attachment to no name is the
        // cheapest, and fails without touching a file.
        fb::Status st;
        try {
            if (IAttachment *a = fb::provider()->attachDatabase(st.get(), "", 0, nullptr))
                a->release();
        } catch (const FbException &) {
        }
        return true;
    }();
    (void)started;
}

void shutdownAndExit(int code) {
    runExitHooks();
    // Every attachment is detached by now: the embedded engine has written and closed its
    // databases at the last detach. Unloading its module (fb_shutdown or the library's own
    // exit handlers) can crash under a service thread still winding down, so leave without.
    std::fflush(nullptr);
    _exit(code);
}
} // namespace kelbra::db
