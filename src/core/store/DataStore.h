#pragma once
// The one object through which the program reaches the chosen store: the store connection
// (`dbMain`), the shared transaction and query (`tractAny`, `qryAny`), the settings file beside
// the program, the logged-on user and his parameter string. Passed to whoever needs the store;
// never reached through a global. Threading: UI thread only.
#include "db/Connection.h"
#include "db/Query.h"

#include <QSettings>
#include <QStringList>
#include <functional>
#include <memory>

namespace kelbra {

enum class WorkingMode { Standalone, Master, Client };

namespace detail {
// Holds the transaction so that it exists before the query built on it.
struct NomadTransaction {
    explicit NomadTransaction(db::Attachment &att) : m_nomadTr(att) {}
    db::Transaction m_nomadTr;
};
} // namespace detail

// A query with a transaction of its own. A write through it is committed explicitly
// (transaction().commit()); destroying it rolls back whatever is still open.
class NomadQuery : private detail::NomadTransaction, public db::Query {
public:
    explicit NomadQuery(db::Attachment &att);
    ~NomadQuery() override;
    db::Query &query() { return *this; }
    db::Transaction &transaction() { return m_nomadTr; }
};

class TdtmdlDataStoreProto {
public:
    TdtmdlDataStoreProto();
    virtual ~TdtmdlDataStoreProto();

    static QString GetVersion();               // the program version, "3.03"
    static QString RequiredStoreVersion();     // "3.03"
    // "2.27" -> 22700: points (but a last one) become the decimal separator, then fixed point.
    static qint64 VersionNumber(const QString &version);

    // --- settings file and working mode (read on every call) ---
    QSettings &IniFile() { return *m_ini; }
    bool IsStandalone();
    bool IsMaster();
    WorkingMode Mode();
    QString MasterIP();
    QString MasterPort();
    // MasterIP, or the first IPv4 address of this computer's host name.
    QString MasterAddress();
    // The Firebird administrator password: a setting ([Firebird] SysdbaPassword); never shown.
    QString AdminPassword();
    db::ConnectParams ConnectionParams();

    // Connection string of a store registered by its path on the Master's disk.
    QString StoreConnectionString(const QString &storePath, const QString &registryConnectionString);
    static QString ServerPart(const QString &connectionString); // text before the first ':' ("" for a plain path)

    // --- the store connection ---
    db::Attachment &dbMain() { return m_db; }
    db::Transaction &tractAny() { return m_tractAny; }
    db::Query &qryAny() { return m_qryAny; }
    void Connect(const QString &connectionString);
    // Closes the datasets and the connection and reopens on another registered store.
    void Switch2Store(const QString &iDatabasePath);

    virtual int GeneratePRKEY(const QString &TableName);
    virtual QString GetTableFieldValueAsString(const QString &TableName, const QString &FieldName, int PrKey);
    std::unique_ptr<NomadQuery> GetNomadQuery();
    std::unique_ptr<db::Transaction> GetNomadTransaction();

    // --- user ---
    int UserID = 0;
    QString DataBaseCaption;
    QString ProjectName = QStringLiteral("kelbra");
    void LoadUserParamString();
    void SaveUserParamString();
    QString GetUserParamString() const { return m_userParamString; }
    void SetUserParamString(const QString &s) { m_userParamString = s; }

    // --- long work on the store (an import, a restore, a program update) ---
    // The store is not closed and the program not left while such work runs: the work is all
    // or nothing, and closing under it would tear the store from under its transaction.
    // The work polls StopRequested() at its progress steps and rolls back when asked.
    class RunningWork {
    public:
        RunningWork(TdtmdlDataStoreProto &ds, const QString &what);
        ~RunningWork();
        RunningWork(const RunningWork &) = delete;
        RunningWork &operator=(const RunningWork &) = delete;

    private:
        TdtmdlDataStoreProto &m_ds;
    };
    bool WorkRunning() const { return !m_runningWork.isEmpty(); }
    // What runs, as the refusal to leave names it ("импорт прайс-листа").
    QString RunningWorkName() const { return m_runningWork.isEmpty() ? QString() : m_runningWork.last(); }
    // Asks the running work to stop (rolled back); cleared when the last work ends.
    void RequestWorkStop() { m_stopRequested = true; }
    bool StopRequested() const { return m_stopRequested; }
    // Called when the last running work has ended (the program leaves then if it was asked to).
    std::function<void()> OnWorkEnded;
    // The refusal "Идёт <work>.\r<refused> после его окончания." that closing the store or
    // leaving the program gives while work runs; empty when nothing runs.
    QString BusyRefusal(const QString &refused) const;

private:
    QStringList m_runningWork;
    bool m_stopRequested = false;
    std::unique_ptr<QSettings> m_ini;
    db::Attachment m_db;
    db::Transaction m_tractAny{m_db};
    db::Query m_qryAny{m_db, m_tractAny};
    QString m_userParamString;
};

// Table and column names that code passes into statement text must be plain identifiers.
void CheckIdentifier(const QString &name);

} // namespace kelbra
