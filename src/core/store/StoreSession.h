#pragma once
// The one object through which the program reaches the chosen store: the store connection
// (`dbMain`), the settings file beside the program, the logged-on user and his parameter string. Passed to
// whoever needs the store; never reached through a global. Threading: UI thread only.
#include "db/Connection.h"
#include "db/Query.h"
#include "util/SqlIdentifier.h"

#include <QSettings>
#include <QStringList>
#include <functional>
#include <memory>

namespace kelbra {

class PriceIndexCache;
class ChangeNotices;

// What a subsystem above the store keeps for the session's store between calls (the price index,
// filled on a connection of its own): cleared before the session disconnects or switches stores.
class SessionCache {
public:
    virtual ~SessionCache() = default;
    virtual void clear() = 0;
};

enum class WorkingMode { Standalone, Master, Client };

// Who this workstation is to the Firebird server.
enum class ServerAccess {
    Embedded,      // standalone: the embedded engine, the computer's file permissions are the boundary
    Administrator, // a set-up Master: the Kelbra administrator login, its password in a 0600 file
    UserLogin,     // a Kelbra user's own server login (a Client, or the tool with --user)
    LegacySysdba,  // an older installation: the server's SYSDBA with the password of its settings
    NotSetUp,      // a Master not set up yet, or a Client nobody has logged on to
};

class StoreSession {
public:
    StoreSession();
    virtual ~StoreSession();

    static QString getVersion();           // the program version, "3.05"
    static QString requiredStoreVersion(); // "3.05"
    // "2.27" -> 22700: points (but a last one) become the decimal separator, then fixed point.
    static qint64 versionNumber(const QString &version);

    // --- settings file and working mode (read on every call) ---
    QSettings &iniFile() { return *m_ini; }
    // The settings file exists, readable and writable by its owner alone (0600); a looser one is
    // narrowed, its content kept. Done whenever a session opens it; nothing said when it cannot be.
    static void keepSettingsPrivate();
    bool isStandalone();
    bool isMaster();
    WorkingMode mode();
    QString masterIP();
    QString masterPort();
    // masterIP, or the first IPv4 address of this computer's host name.
    QString masterAddress();
    ServerAccess serverAccess();
    // The server login this session works under from now on (a Client's logon, the tool's --user).
    void setServerLogin(const QString &login, const QString &password);
    QString serverLogin() const { return m_login; }
    // The Kelbra administrator's login and the file its password is kept in on a Master.
    QString adminLogin();
    QString adminPasswordFile();
    // What the session attaches with. Never holds a built-in secret: a Master reads its
    // administrator's password from its file at each call, a Client has only the logged-on
    // user's own password.
    db::ConnectParams connectionParams();
    // Seconds a write waits for a row another workstation holds ([Firebird] LockTimeout, 5 when
    // not set; 0 fails at once); taken when the store is connected.
    int lockTimeout();

    // Connection string of a store registered by its path on the Master's disk.
    QString storeConnectionString(const QString &storePath, const QString &registryConnectionString);
    static QString
    serverPart(const QString &connectionString); // text before the first ':' ("" for a plain path)

    // --- the store connection ---
    db::Attachment &dbMain() { return m_db; }
    void connect(const QString &connectionString);
    // Stops what the session itself runs on the store (a price index load, on a connection of
    // its own) and disconnects: afterwards nothing of this session holds the store.
    void disconnect();
    // Closes the datasets and the connection and reopens on another registered store.
    void switch2Store(const QString &iDatabasePath);

    // The in-process price index of this session's store (prices/PriceIndexCache.h), made at its
    // first use. Defined by the price layer, so that the store links nothing of it.
    PriceIndexCache &priceIndexCache();
    // Told after each committed change of this session (ChangeNotices.h).
    ChangeNotices &changes() { return *m_changes; }

    virtual int generatePRKEY(const QString &TableName);
    // One field of one row, read in a transaction of its own ("" when the row is not there).
    virtual QString getTableFieldValueAsString(const QString &TableName, const QString &FieldName, int PrKey);

    // --- user ---
    int UserID = 0;
    QString DataBaseCaption;
    QString ProjectName = QStringLiteral("kelbra");
    void loadUserParamString();
    void saveUserParamString(); // in a transaction of its own
    QString getUserParamString() const { return m_userParamString; }
    void setUserParamString(const QString &s) { m_userParamString = s; }

    // --- long work on the store (an import, a restore, a program update) ---
    // The store is not closed and the program not left while such work runs: the work is all
    // or nothing, and closing under it would tear the store from under its transaction.
    // The work polls stopRequested() at its progress steps and rolls back when asked.
    class RunningWork {
    public:
        RunningWork(StoreSession &ds, const QString &what);
        ~RunningWork();
        RunningWork(const RunningWork &) = delete;
        RunningWork &operator=(const RunningWork &) = delete;

    private:
        StoreSession &m_ds;
    };
    bool workRunning() const { return !m_runningWork.isEmpty(); }
    // What runs, as the refusal to leave names it ("импорт прайс-листа").
    QString runningWorkName() const { return m_runningWork.isEmpty() ? QString() : m_runningWork.last(); }
    // Asks the running work to stop (rolled back); cleared when the last work ends.
    void requestWorkStop() { m_stopRequested = true; }
    bool stopRequested() const { return m_stopRequested; }
    // Called when the last running work has ended (the program leaves then if it was asked to).
    std::function<void()> onWorkEnded;
    // The refusal "Идёт <work>.\r<refused> после его окончания." that closing the store or
    // leaving the program gives while work runs; empty when nothing runs.
    QString busyRefusal(const QString &refused) const;

private:
    QString m_login;
    QString m_loginPassword;
    QStringList m_runningWork;
    bool m_stopRequested = false;
    std::unique_ptr<QSettings> m_ini;
    db::Attachment m_db;
    QString m_userParamString;
    std::unique_ptr<SessionCache> m_priceIndexCache;
    std::unique_ptr<ChangeNotices> m_changes;
};

} // namespace kelbra
