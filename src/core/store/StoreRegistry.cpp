/*
 * Finds, creates and opens the registry database that lists the stores, and reads or rewrites its
 * DATABASES table. create() must run before the list operations. It checks server access, builds
 * the path (asking a Client for the Master's folder until one is given or the prompt is
 * cancelled), creates the file on the Master side when no local file exists, and connects, giving
 * a Client one chance to correct the folder. In standalone mode it then disconnects, and each
 * later list operation holds a Use object that connects only for that call. saveStoreList and
 * renameStore turn any std::exception into false after the transaction guard has been unwound.
 */
#include "store/StoreRegistry.h"

#include "db/DbError.h"
#include "store/ExecUql.h"
#include "store/MasterSetup.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/AppPaths.h"
#include "util/Errors.h"
#include "util/Interaction.h"

#include <QFileInfo>

namespace kelbra {

// The lines are joined with '\r', the line separator used by the program's other messages.
QString masterFolderHelpText(const QString &firstLine) {
    return QStringList{
        firstLine,
        QStringLiteral("Чтобы его узнать выполните следующее:"),
        QString(),
        QStringLiteral("1. Запустите программу-Мастер и подключитесь к какой-нибудь базе данных."),
        QStringLiteral("2. Нажмите кнопку \"Сервис\" на главном окне программы и выберите пункт меню "
                       "\"Настройки\" - \"Опции...\"."),
        QStringLiteral("3. В появившемся окне на закладке \"Общие\" будет написан сетевой каталог "
                       "Мастера.")}
        .join(QLatin1Char('\r'));
}

StoreRegistry::StoreRegistry(StoreSession &ds, Interaction &ui) : m_ds(ds), m_ui(ui) {
    // A Master's administrator password file that cannot be read is reported by create(), which
    // takes the parameters again; the object itself is made in any case.
    try {
        // Errors here are swallowed because create() sets the parameters again and reports the
        // error there.
        m_db.setParams(ds.connectionParams());
    } catch (const KelbraError &) {
    }
}

StoreRegistry::~StoreRegistry() {
    try {
        // A destructor must not throw, so a failing disconnect is ignored.
        m_db.disconnect();
    } catch (...) {
    }
}

QString StoreRegistry::getRegistryPath() {
    const QString file = QString::fromLatin1(RegistryFileName);
    switch (m_ds.mode()) {
    case WorkingMode::Standalone:
        return AppPaths::inFolder(file);
    case WorkingMode::Master: {
        // Example: address "srv" with port "3050" gives "srv/3050:" followed by the registry's
        // path in the program folder; an empty port leaves "srv:".
        QString s = m_ds.masterAddress();
        const QString port = m_ds.masterPort();
        if (!port.isEmpty())
            s += QLatin1Char('/') + port;
        return s + QLatin1Char(':') + AppPaths::inFolder(file);
    }
    case WorkingMode::Client: {
        // The Master's folder with its server part; the separator follows the folder's own kind.
        for (;;) {
            QString folder = m_ds.iniFile().value(key::MasterStoreFolder).toString();
            if (!folder.isEmpty()) {
                // Example: "\\srv\kelbra" becomes "\\srv\kelbra\fb_util.ssm", while
                // "srv:/opt/kelbra/" already ends in '/' and gets only the file name.
                const QChar sep = folder.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
                if (!folder.endsWith(sep))
                    folder += sep;
                return folder + file;
            }
            // Cancelling returns an empty path, which makes create() skip connecting; an empty
            // answer loops and asks again.
            if (!askMasterFolder(QStringLiteral("Не указан сетевой каталог Мастера.")))
                return QString();
        }
    }
    }
    return QString();
}

bool StoreRegistry::askMasterFolder(const QString &firstLine) {
    m_ui.warning(masterFolderHelpText(firstLine));
    QString value;
    if (!m_ui.inputString(QStringLiteral("Сетевой каталог Мастера"),
                          QStringLiteral("Сетевой каталог Мастера:"), value))
        return false;
    // Synced at once, so the folder stays in the settings file even if the following connect
    // fails.
    m_ds.iniFile().setValue(key::MasterStoreFolder, value);
    m_ds.iniFile().sync();
    return true;
}

void StoreRegistry::createRegistryDatabase(const QString &path) {
    db::Attachment dbNew;
    dbNew.setParams(m_ds.connectionParams());
    // Created with the session's own credentials, then the UQL resource script builds the
    // registry's objects in the new file.
    dbNew.create(path, db::createCredentials(m_ds.connectionParams()) +
                           QStringLiteral(" PAGE_SIZE 1024 DEFAULT CHARACTER SET WIN1251"));
    execResourceUQL(QStringLiteral("SQL_NEWUTILDB"), dbNew, m_ui);
    // Read access for every login is granted only when the path names a server, as it does on the
    // Master.
    if (db::isServerName(path))
        openRegistryToLogins(dbNew);
    dbNew.disconnect();
}

void openRegistryToLogins(db::Attachment &registry) {
    // Every server login may list the stores (what a Client shows before its store opens); only
    // the administrator changes the list.
    db::Transaction t(registry);
    db::Query q(registry, t);
    t.start();
    q.setSql(QStringLiteral("GRANT SELECT ON DATABASES TO PUBLIC"));
    q.execute();
    t.commit();
}

void StoreRegistry::create() {
    // Said plainly instead of the server's "user name and password are not defined".
    if (m_ds.serverAccess() == ServerAccess::NotSetUp) {
        if (m_ds.isMaster())
            throw UserError(masterNotSetUpText());
        throw UserError(
            QStringLiteral("Не указан пользователь сервера: войдите под своим именем пользователя "
                           "(kelbra-cli: --user ИМЯ, пароль в KELBRA_PASSWORD или на стандартном входе)."));
    }
    m_db.setParams(m_ds.connectionParams());
    QString path = getRegistryPath();
    m_db.setDatabaseName(path);
    // The test looks at the local file, because on the Master the path carries the server prefix
    // and cannot be checked on disk.
    if (m_ds.isMaster() && !QFileInfo::exists(AppPaths::inFolder(QString::fromLatin1(RegistryFileName))))
        createRegistryDatabase(path);
    if (!path.isEmpty()) {
        try {
            m_db.connect();
        } catch (const db::DbError &e) {
            // A refused login is not a wrong folder: asking for the folder would hide it.
            if (m_ds.isMaster() || e.isLoginRefused())
                throw;
            if (!askMasterFolder(QStringLiteral("Неверный сетевой каталог Мастера.")))
                throw;
            path = getRegistryPath();
            m_db.setDatabaseName(path);
            m_db.connect();
        }
    }
    // In standalone mode the connection made during create() is dropped, so the registry file is
    // not held open between uses.
    Is_gds32dll_Local = m_ds.isStandalone();
    if (Is_gds32dll_Local && m_db.connected())
        m_db.disconnect();
}

StoreRegistry::Use::Use(StoreRegistry &m) : m_m(m) {
    // m_did records whether this object connected, so only that connection is closed; a Use made
    // while already connected does nothing.
    if (m_m.Is_gds32dll_Local && !m_m.m_db.connected()) {
        m_m.m_db.connect();
        m_did = true;
    }
}

StoreRegistry::Use::~Use() {
    if (m_did) {
        try {
            m_m.m_db.disconnect();
        } catch (...) {
        }
    }
}

// The key comes from the generator, and caption and path are stored as given; the Use object
// connects for this call in standalone mode.
void StoreRegistry::registerDB(const QString &iDBPath, const QString &iDBCapt) {
    Use use(*this);
    db::Transaction t(m_db);
    db::Query q(m_db, t);
    q.setSql(QStringList{QStringLiteral("INSERT INTO DATABASES (PRKEY, DBCAPTION, DBPATH)"),
                         QStringLiteral("VALUES (GEN_ID(DATABASES_PRKEY_GEN,1), :DBCAPTION, :DBPATH)")});
    q.setParam(QStringLiteral("DBCAPTION"), iDBCapt);
    q.setParam(QStringLiteral("DBPATH"), iDBPath);
    t.start();
    q.execute();
    t.commit();
}

namespace {
QVector<StoreEntry> readList(db::Attachment &att, const QStringList &sql) {
    db::ReadTransaction t(att);
    db::Query q(att, t);
    q.setSql(sql);
    QVector<StoreEntry> list;
    // Each row becomes one entry, keeping the result set's order.
    for (q.open(); !q.eof(); q.next())
        list.push_back(StoreEntry{q.asInteger(QStringLiteral("PRKEY")),
                                  q.asString(QStringLiteral("DBCAPTION")),
                                  q.asString(QStringLiteral("DBPATH"))});
    return list;
}
} // namespace

QVector<StoreEntry> StoreRegistry::loadStoreList() {
    Use use(*this);
    return readList(m_db, {QStringLiteral("SELECT D.*"), QStringLiteral("FROM DATABASES D"),
                           QStringLiteral("ORDER BY D.DBCAPTION,D.DBPATH")});
}

QVector<StoreEntry> StoreRegistry::readStoreListUnsorted() {
    Use use(*this);
    return readList(m_db, {QStringLiteral("SELECT D.*"), QStringLiteral("FROM DATABASES D")});
}

bool StoreRegistry::saveStoreList(const QVector<StoreEntry> &list) {
    Use use(*this);
    db::Transaction t(m_db);
    try {
        db::TransactionGuard guard(t);
        db::Query del(m_db, t);
        // All rows are deleted first and then reinserted. The PrKey values of the entries are not
        // written, so every row gets a new generator key.
        del.setSql(QStringLiteral("DELETE FROM DATABASES"));
        del.execute();
        db::Query ins(m_db, t);
        ins.setSql(QStringList{QStringLiteral("INSERT INTO DATABASES(PRKEY,DBCAPTION,DBPATH)"),
                               QStringLiteral("VALUES(GEN_ID(DATABASES_PRKEY_GEN,1),:DBCAPTION,:DBPATH)")});
        for (const StoreEntry &e : list) {
            // listCaption is stored, so an entry with a blank caption is saved with its path as
            // caption.
            ins.setParam(QStringLiteral("DBCAPTION"), e.listCaption());
            ins.setParam(QStringLiteral("DBPATH"), e.DBPath);
            ins.execute();
        }
        guard.commit();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool StoreRegistry::renameStore(int prkey, const QString &caption) {
    Use use(*this);
    db::Transaction t(m_db);
    try {
        db::TransactionGuard guard(t);
        db::Query q(m_db, t);
        q.setSql(QStringLiteral("UPDATE DATABASES SET DBCAPTION=:DBCAPTION WHERE PRKEY=:PRKEY"));
        q.setParam(QStringLiteral("DBCAPTION"), caption);
        q.setParam(QStringLiteral("PRKEY"), prkey);
        q.execute();
        guard.commit();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QString StoreRegistry::masterFolderForDisplay() {
    const QString p = m_db.databaseName();
    // The 12 characters are the separator plus the eleven of fb_util.ssm. Example:
    // "srv:C:\Kelbra\fb_util.ssm" gives "srv:C:\Kelbra".
    return p.left(p.size() - 12);
}

void StoreRegistry::disconnect() {
    m_db.disconnect();
}

void StoreRegistry::reconnect(const QString &name) {
    m_db.disconnect();
    // Drops the current connection before pointing the attachment at another file.
    m_db.setDatabaseName(name);
    m_db.connect();
}

} // namespace kelbra
