/*
 * Keeps the Master's registry, a table DATABASES of store captions and paths, and one connection
 * m_db to it. GetRegistryPath picks where the registry lives from the working mode, and asks a
 * Client for the Master's folder when none is set. Create connects to that path, first making the
 * registry on a Master whose local file is missing, and on a standalone workstation drops the
 * connection again. Each registry method then holds a Use guard. The guard connects only when
 * Is_gds32dll_Local is set and m_db is down, and on leaving it disconnects only what it connected.
 */
#include "store/Master.h"

#include "script/ExecUql.h"
#include "store/DataStore.h"
#include "util/AppPaths.h"
#include "util/Interaction.h"
#include "store/StoredKeys.h"

#include <QFileInfo>

namespace kelbra {

// The caller's first line comes first, then the fixed steps, joined with '\r' as the program's
// other messages are.
QString MasterFolderHelpText(const QString &firstLine) {
    return QStringList{firstLine,
                       QStringLiteral("Чтобы его узнать выполните следующее:"),
                       QString(),
                       QStringLiteral("1. Запустите программу-Мастер и подключитесь к какой-нибудь базе данных."),
                       QStringLiteral("2. Нажмите кнопку \"Сервис\" на главном окне программы и выберите пункт меню "
                                      "\"Настройка\" - \"Опции\"."),
                       QStringLiteral("3. В появившемся окне на закладке \"Общие\" будет написан сетевой каталог "
                                      "Мастера.")}
        .join(QLatin1Char('\r'));
}

// Only the parameters are copied here; the database name is set and the connection opened in
// Create.
TdtmdlMaster::TdtmdlMaster(TdtmdlDataStoreProto &ds, Interaction &ui) : m_ds(ds), m_ui(ui) {
    m_db.setParams(ds.ConnectionParams());
}

// Errors from disconnecting are swallowed so that destruction never throws.
TdtmdlMaster::~TdtmdlMaster() {
    try {
        m_db.disconnect();
    } catch (...) {
    }
}

QString TdtmdlMaster::GetRegistryPath() {
    const QString file = QString::fromLatin1(RegistryFileName);
    switch (m_ds.Mode()) {
    case WorkingMode::Standalone:
        return AppPaths::inFolder(file);
    case WorkingMode::Master: {
        QString s = m_ds.MasterAddress();
        const QString port = m_ds.MasterPort();
        if (!port.isEmpty())
            s += QLatin1Char('/') + port;
        // For example, address "srv" with port "3050" gives "srv/3050:" followed by the registry's
        // path in the program folder.
        return s + QLatin1Char(':') + AppPaths::inFolder(file);
    }
    case WorkingMode::Client: {
        // The Master's folder with its server part; the separator follows the folder's own kind.
        for (;;) {
            // The loop ends only when the setting holds a folder or the user cancels. An empty
            // answer is saved empty, so it asks again.
            QString folder = m_ds.IniFile().value(key::MasterStoreFolder).toString();
            if (!folder.isEmpty()) {
                // A folder such as "\\host\share" gets a backslash appended; one such as
                // "host:/opt/kelbra" gets a slash.
                const QChar sep = folder.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
                if (!folder.endsWith(sep))
                    folder += sep;
                return folder + file;
            }
            // An empty result makes Create skip connecting, and startup then stops.
            if (!askMasterFolder(QStringLiteral("Не указан сетевой каталог Мастера.")))
                return QString();
        }
    }
    }
    // Reached only for a mode value outside the three cases.
    return QString();
}

// On OK the entered text, even an empty one, is written to the settings and synced at once. On
// cancel nothing is written and false is returned.
bool TdtmdlMaster::askMasterFolder(const QString &firstLine) {
    m_ui.warning(MasterFolderHelpText(firstLine));
    QString value;
    if (!m_ui.inputString(QStringLiteral("Сетевой каталог Мастера"), QStringLiteral("Сетевой каталог Мастера:"), value))
        return false;
    m_ds.IniFile().setValue(key::MasterStoreFolder, value);
    m_ds.IniFile().sync();
    return true;
}

void TdtmdlMaster::createRegistryDatabase(const QString &path) {
    db::Attachment dbNew;
    dbNew.setParams(m_ds.ConnectionParams());
    // The registry is made with page size 1024 and character set WIN1251. The owner is SYSDBA, and
    // its password is quoted with quoteSqlString before it goes into the statement.
    dbNew.create(path, QStringLiteral("USER 'SYSDBA' PASSWORD %1 PAGE_SIZE 1024 DEFAULT CHARACTER SET WIN1251")
                           .arg(db::quoteSqlString(m_ds.AdminPassword())));
    // The SQL_NEWUTILDB resource script builds the registry's tables. This attachment is then
    // closed, and m_db opens the file afterwards in Create.
    ExecResourceUQL(QStringLiteral("SQL_NEWUTILDB"), dbNew, m_ui);
    dbNew.disconnect();
}

void TdtmdlMaster::Create() {
    QString path = GetRegistryPath();
    m_db.setDatabaseName(path);
    // The registry file of a Master lies locally in the program folder, so its existence is
    // checked there even though `path` carries the server prefix.
    if (m_ds.IsMaster() && !QFileInfo::exists(AppPaths::inFolder(QString::fromLatin1(RegistryFileName))))
        createRegistryDatabase(path);
    // An empty path, left when a Client cancelled the folder request, leaves m_db unconnected.
    if (!path.isEmpty()) {
        try {
            m_db.connect();
        } catch (...) {
            // A Master gets no retry and the original error propagates. A Client is asked for the
            // folder once more, and a second failure of connect propagates as it is.
            if (m_ds.IsMaster())
                throw;
            if (!askMasterFolder(QStringLiteral("Неверный сетевой каталог Мастера.")))
                throw;
            path = GetRegistryPath();
            m_db.setDatabaseName(path);
            m_db.connect();
        }
    }
    // On a standalone workstation the connection was only a check and is released again; Use
    // reconnects on demand.
    Is_gds32dll_Local = m_ds.IsStandalone();
    if (Is_gds32dll_Local && m_db.connected())
        m_db.disconnect();
}

// Connects only when the registry is used on demand and is not already connected. m_did records
// that, so the destructor undoes only its own connect.
TdtmdlMaster::Use::Use(TdtmdlMaster &m) : m_m(m) {
    if (m_m.Is_gds32dll_Local && !m_m.m_db.connected()) {
        m_m.m_db.connect();
        m_did = true;
    }
}

TdtmdlMaster::Use::~Use() {
    if (m_did) {
        try {
            m_m.m_db.disconnect();
        } catch (...) {
        }
    }
}

void TdtmdlMaster::RegisterDB(const QString &iDBPath, const QString &iDBCapt) {
    Use use(*this);
    // The key comes from the generator DATABASES_PRKEY_GEN. The statement runs between an explicit
    // start and commit.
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
// Rows are returned in the query's order; an empty table gives an empty vector.
QVector<TStoreEntry> readList(db::Attachment &att, const QStringList &sql) {
    db::Transaction t(att);
    db::Query q(att, t);
    q.setSql(sql);
    QVector<TStoreEntry> list;
    for (q.open(); !q.eof(); q.next())
        list.push_back(TStoreEntry{q.asInteger(QStringLiteral("PRKEY")), q.asString(QStringLiteral("DBCAPTION")),
                                   q.asString(QStringLiteral("DBPATH"))});
    return list;
}
} // namespace

QVector<TStoreEntry> TdtmdlMaster::LoadStoreList() {
    Use use(*this);
    // Sorted by caption, then by path, for display.
    return readList(m_db, {QStringLiteral("SELECT D.*"), QStringLiteral("FROM DATABASES D"),
                           QStringLiteral("ORDER BY D.DBCAPTION,D.DBPATH")});
}

QVector<TStoreEntry> TdtmdlMaster::ReadStoreListUnsorted() {
    Use use(*this);
    return readList(m_db, {QStringLiteral("SELECT D.*"), QStringLiteral("FROM DATABASES D")});
}

// Replaces the whole table in one transaction. Every row gets a new key from the generator, so
// earlier PRKEY values are not kept. The caption written is ListCaption(), not DBCaption.
bool TdtmdlMaster::SaveStoreList(const QVector<TStoreEntry> &list) {
    Use use(*this);
    db::Transaction t(m_db);
    try {
        db::TransactionGuard guard(t);
        db::Query del(m_db, t);
        del.setSql(QStringLiteral("DELETE FROM DATABASES"));
        del.execute();
        db::Query ins(m_db, t);
        ins.setSql(QStringList{QStringLiteral("INSERT INTO DATABASES(PRKEY,DBCAPTION,DBPATH)"),
                               QStringLiteral("VALUES(GEN_ID(DATABASES_PRKEY_GEN,1),:DBCAPTION,:DBPATH)")});
        for (const TStoreEntry &e : list) {
            ins.setParam(QStringLiteral("DBCAPTION"), e.ListCaption());
            ins.setParam(QStringLiteral("DBPATH"), e.DBPath);
            ins.execute();
        }
        // If any delete or insert throws, this commit is never reached and false is returned.
        guard.commit();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// A prkey that matches no row updates nothing and still returns true.
bool TdtmdlMaster::RenameStore(int prkey, const QString &caption) {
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

QString TdtmdlMaster::MasterFolderForDisplay() {
    // Drops the last 12 characters of the registry's database name.
    const QString p = m_db.databaseName();
    return p.left(p.size() - 12);
}

void TdtmdlMaster::Disconnect() { m_db.disconnect(); }

// Used to point the same connection at another file and later back, as the program update does.
void TdtmdlMaster::Reconnect(const QString &name) {
    m_db.disconnect();
    m_db.setDatabaseName(name);
    m_db.connect();
}

} // namespace kelbra
