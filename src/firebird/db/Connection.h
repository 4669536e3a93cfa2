#pragma once
// Attachment and Transaction: the thin RAII layer over Firebird's C++ interface. A plain path
// opens the file with the embedded engine in-process; "host[/port]:path" reaches a server, only
// over an encrypted wire (a server that has its wire encryption disabled is refused).
// All statements use SQL dialect 1 and the connection character set WIN1251.
// Threading: every object made on an Attachment (a Transaction, a Query) is used by one thread
// at a time. The attachment itself may be lent to a worker for a while (the price import's
// writer runs its statements on another thread than the one that reads the file): every call
// into the store and the attachment's own bookkeeping hold its lock (Attachment::Use), so a
// statement the lending thread runs meanwhile (a window event let run by a progress callback)
// waits for the worker's current call instead of running beside it.
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <set>

namespace Firebird {
class IAttachment;
class ITransaction;
} // namespace Firebird

namespace kelbra::db {

class Transaction;
class Query;
class Dataset;

// True for "host[/port]:path" (a server over the network, loopback included), false for a plain
// path the embedded engine opens.
bool isServerName(const QString &name);
// What every connection to a server carries as its configuration (the database's and the
// service manager's): the client's default (Enabled) would quietly fall back to plain text with a
// server whose wire encryption is disabled.
inline constexpr const char *ServerWireConfig = "WireCrypt = Required";

struct ConnectParams {
    QString user = QStringLiteral("SYSDBA");
    QString password; // never traced, never shown
    QString charset = QStringLiteral("WIN1251");
    // A role taken at the attachment: the Kelbra administrator is the server's user manager and
    // the stores' owner only under RDB$ADMIN.
    QString role;
};

// "USER '…' PASSWORD '…' [ROLE …]" of a CREATE DATABASE made with these parameters.
QString createCredentials(const ConnectParams &p);

class Attachment {
public:
    Attachment();
    ~Attachment();
    Attachment(const Attachment &) = delete;
    Attachment &operator=(const Attachment &) = delete;

    void setDatabaseName(const QString &name) { m_name = name; }
    const QString &databaseName() const { return m_name; }
    void setParams(const ConnectParams &p) { m_params = p; }
    const ConnectParams &params() const { return m_params; }

    void connect(); // to databaseName()
    void connect(const QString &name, const ConnectParams &p);
    // CREATE DATABASE '<name>' <paramLine>, then stays connected. The parameter line holds the
    // rest of the statement, e.g. "USER 'SYSDBA' PASSWORD '...' PAGE_SIZE 4096 DEFAULT CHARACTER SET
    // WIN1251".
    void create(const QString &name, const QString &paramLine);
    // Rolls back every transaction still active (nothing its owner did not commit is kept),
    // frees the statements, detaches.
    void disconnect();
    // Closes every query's cursor (used before switching stores).
    void closeDataSets();
    bool connected() const { return m_att != nullptr; }
    // Seconds a transaction with the default parameters waits for a row another one holds
    // before it fails; 0 (the default) fails at once. Reads never wait: with record versions
    // they see the last committed version instead.
    void setLockTimeout(int seconds) { m_lockTimeout = seconds > 0 ? seconds : 0; }
    int lockTimeout() const { return m_lockTimeout; }
    // A lock conflict met after `waitedMs` came after the whole wait (the other transaction holds
    // the row for long: another try would wait as long again), not from the other's commit
    // meanwhile, which is worth another try at once.
    bool lockWaitRanOut(qint64 waitedMs) const {
        return m_lockTimeout > 0 && waitedMs >= qint64(m_lockTimeout) * 1000 - 100;
    }
    // Different for every connection made in this process (0 while never connected): what was
    // read through one connection can be told from what another one, maybe to a restored
    // copy of the same file, would read.
    quint64 connectionSerial() const { return m_serial; }

    Firebird::IAttachment *handle() const { return m_att; }
    static constexpr unsigned Dialect = 1;

    // Executes one statement in its own transaction, committed at once.
    void executeImmediate(const QString &sql);

    // Holds the attachment's lock (recursive) for the scope: one call into the store at a time.
    class Use {
    public:
        explicit Use(const Attachment *att) {
            if (att)
                m_lock = std::unique_lock<std::recursive_mutex>(att->m_use);
        }

    private:
        std::unique_lock<std::recursive_mutex> m_lock;
    };

private:
    friend class Transaction;
    friend class Query;
    QString m_name;
    ConnectParams m_params;
    Firebird::IAttachment *m_att = nullptr;
    quint64 m_serial = 0;
    int m_lockTimeout = 0;
    std::set<Transaction *> m_transactions;
    std::set<Query *> m_queries;
    mutable std::recursive_mutex m_use;
};

// How a transaction sees the work of others. ReadCommitted (with record versions) sees each
// statement's last committed rows and never waits to read; Concurrency reads one snapshot taken at
// its start; Consistency is a snapshot that also keeps others from writing the tables it reads.
enum class Isolation { ReadCommitted, Concurrency, Consistency };
enum class Access { ReadWrite, ReadOnly };
// What a write does on a row another transaction holds. AttachmentDefault: the attachment's
// lockTimeout(), or no wait when it has none; Wait with a lock timeout of 0 waits until the holder
// ends.
enum class LockWait { AttachmentDefault, NoWait, Wait };

struct TransactionOptions {
    Isolation isolation = Isolation::ReadCommitted;
    Access access = Access::ReadWrite;
    LockWait wait = LockWait::AttachmentDefault;
    int lockTimeout = 0; // seconds, with LockWait::Wait; at most 32767

    // One unchanging view for a report or a count that must agree with itself.
    static TransactionOptions snapshotRead() {
        return {Isolation::Concurrency, Access::ReadOnly, LockWait::NoWait, 0};
    }
    // A snapshot that writes and fails at once on a held row instead of waiting for it.
    static TransactionOptions snapshotWrite() {
        return {Isolation::Concurrency, Access::ReadWrite, LockWait::NoWait, 0};
    }
    static TransactionOptions readOnly() {
        return {Isolation::ReadCommitted, Access::ReadOnly, LockWait::NoWait, 0};
    }
};

// By default read committed, record version, read-write, waiting the attachment's lockTimeout()
// for a held row. It ends only by its owner's commit() or rollback(): closing its queries ends
// nothing, and one destroyed or detached while active is rolled back, whether it wrote or only read.
class Transaction {
public:
    explicit Transaction(Attachment &att, const TransactionOptions &options = {});
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Taken at the next start.
    void setOptions(const TransactionOptions &options) { m_options = options; }
    const TransactionOptions &options() const { return m_options; }

    void start();
    void commit();
    void rollback();
    bool active() const { return m_tra != nullptr; }
    // Starts when not active.
    void ensureStarted() {
        if (!active())
            start();
    }

    Attachment &attachment() const { return *m_att; }
    Firebird::ITransaction *handle() const { return m_tra; }

private:
    friend class Attachment;
    void endOnDetach();
    // Its queries' cursors, closed before the transaction ends (their counts end with it).
    void closeCursors();
    void trace(const char *what);

    Attachment *m_att;
    Firebird::ITransaction *m_tra = nullptr;
    TransactionOptions m_options;
};

// Rolls back unless committed: for work that must be all or nothing. It owns the transaction
// whether or not it started it: its commit commits everything done on it. Work that may run
// inside another one's takes a UnitOfWork instead.
class TransactionGuard {
public:
    explicit TransactionGuard(Transaction &t) : m_t(t) { m_t.ensureStarted(); }
    ~TransactionGuard();
    void commit() {
        m_t.commit();
        m_done = true;
    }

private:
    Transaction &m_t;
    bool m_done = false;
};

// One use case's writes. The outermost unit (the transaction was not active: it starts it) commits
// at commit() and rolls back when left without it. A nested one (the transaction was already
// active) leaves both to the unit that started it: its commit() only says its part is done, and
// leaving without it undoes nothing by itself; the failure it lets through is what makes the outer
// unit roll back.
class UnitOfWork {
public:
    explicit UnitOfWork(Transaction &t);
    ~UnitOfWork();
    UnitOfWork(const UnitOfWork &) = delete;
    UnitOfWork &operator=(const UnitOfWork &) = delete;

    bool isOutermost() const { return m_outermost; }
    Transaction &transaction() const { return m_t; }
    void commit();

private:
    Transaction &m_t;
    bool m_outermost;
    bool m_done = false;
};

// A read-only read-committed transaction for the scope: started at once, ended at the scope's end
// (declare it before the queries that use it). A write through it fails in the engine.
class ReadTransaction : public Transaction {
public:
    explicit ReadTransaction(Attachment &att, Isolation isolation = Isolation::ReadCommitted);
    ~ReadTransaction();
};

// A text as an SQL string literal, quotes doubled: for the few statements that cannot take
// parameters (CREATE DATABASE).
QString quoteSqlString(const QString &text);

} // namespace kelbra::db

namespace kelbra::db {
// Runs the client library's process-wide start now instead of at the first attachment. That
// start installs SIGINT and SIGTERM handlers of the library's own, which shut every attachment
// down (whatever handler was there before runs as well); a program that ends in order on those
// signals calls this first and installs its handlers after it, replacing the library's. The
// library installs them once per process: later attachments, even after a shutdown, leave the
// handlers as they find them. Calling it again does nothing.
void startClientLibrary();
// Ends the process without unloading the Firebird modules: the embedded engine keeps threads
// of its own that crash when its module is unloaded under them. Every attachment must be
// closed by now; output is flushed first, and the work registered with registerExitHook
// (util/ExitHooks.h) runs before.
[[noreturn]] void shutdownAndExit(int code);
} // namespace kelbra::db
