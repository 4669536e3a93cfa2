#include "store/StoreSession.h"

#include "db/DbError.h"
#include "store/ChangeNotices.h"
#include "store/StoredKeys.h"
#include "util/AppPaths.h"
#include "util/Currency.h"
#include "util/Errors.h"
#include "util/SafeFile.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <algorithm>

namespace kelbra {

namespace {
const QString kVersion = QStringLiteral("3.05");
const QString kDefaultAdminLogin = QStringLiteral("KELBRA_ADMIN");
const QString kAdminRole = QStringLiteral("RDB$ADMIN");
// Long enough for another workstation's order or option write to end, short enough that a
// workstation holding a row for good is reported instead of freezing this one.
constexpr int kDefaultLockTimeout = 5;

// A number in the settings file: its default unless the text is a number.
int iniInt(QSettings &ini, const QString &key, int def) {
    const QVariant v = ini.value(key);
    if (!v.isValid())
        return def;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : def;
}
} // namespace

StoreSession::StoreSession()
    : m_ini((keepSettingsPrivate(),
             std::make_unique<QSettings>(AppPaths::settingsFile(), QSettings::IniFormat))),
      m_changes(std::make_unique<ChangeNotices>()) {}

void StoreSession::keepSettingsPrivate() {
    // The settings may hold the server's password. Qt writes the file anew each time but keeps the
    // mode of the one it replaces, and makes a missing one by the umask (readable by all): so it
    // exists, only its owner's, before anything is written to it. A folder we may not write to
    // leaves the settings unwritable anyway.
    try {
        keepFilePrivate(AppPaths::settingsFile());
    } catch (const KelbraError &) {
    }
}

StoreSession::~StoreSession() {
    try {
        disconnect();
    } catch (...) {
    }
}

QString StoreSession::getVersion() {
    return kVersion;
}
QString StoreSession::requiredStoreVersion() {
    return kVersion;
}

qint64 StoreSession::versionNumber(const QString &version) {
    return strToCurrPoint(version).raw();
}

bool StoreSession::isStandalone() {
    m_ini->sync();
    return iniInt(*m_ini, QStringLiteral("Status/bStandalone"), 1) == 1;
}

bool StoreSession::isMaster() {
    if (isStandalone())
        return true;
    return iniInt(*m_ini, QStringLiteral("Status/bIsMaster"), 0) == 1;
}

WorkingMode StoreSession::mode() {
    if (isStandalone())
        return WorkingMode::Standalone;
    return isMaster() ? WorkingMode::Master : WorkingMode::Client;
}

QString StoreSession::masterIP() {
    return m_ini->value(key::masterAddress).toString();
}
QString StoreSession::masterPort() {
    return m_ini->value(key::masterPort).toString();
}

QString StoreSession::masterAddress() {
    const QString ip = masterIP();
    if (!ip.isEmpty())
        return ip;
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    if (info.error() != QHostInfo::NoError)
        throw KelbraError(QStringLiteral("WSAENetDown"));
    for (const QHostAddress &a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString();
    throw KelbraError(QStringLiteral("Winsock is not responding."));
}

QString StoreSession::adminLogin() {
    const QString login = m_ini->value(key::ServerAdminUser).toString().trimmed();
    return login.isEmpty() ? kDefaultAdminLogin : login;
}

QString StoreSession::adminPasswordFile() {
    const QString file = m_ini->value(key::ServerAdminPasswordFile).toString().trimmed();
    return file.isEmpty() ? AppPaths::inFolder(QStringLiteral("kelbra-admin.secret")) : file;
}

void StoreSession::setServerLogin(const QString &login, const QString &password) {
    m_login = login.trimmed().toUpper();
    m_loginPassword = password;
}

ServerAccess StoreSession::serverAccess() {
    // A login given for the session counts in every mode: the tool on a standalone workstation
    // may open a served store by its server connection string.
    if (!m_login.isEmpty())
        return ServerAccess::UserLogin;
    if (isStandalone())
        return ServerAccess::Embedded;
    if (isMaster() && !m_ini->value(key::ServerAdminUser).toString().trimmed().isEmpty())
        return ServerAccess::Administrator;
    if (!m_ini->value(key::LegacySysdbaPassword).toString().isEmpty())
        return ServerAccess::LegacySysdba;
    return ServerAccess::NotSetUp;
}

db::ConnectParams StoreSession::connectionParams() {
    db::ConnectParams p;
    p.charset = QStringLiteral("WIN1251");
    switch (serverAccess()) {
    case ServerAccess::Embedded:
        // The embedded engine checks no password; an older workstation's SYSDBA password still
        // opens a store it names by a server connection string.
        p.user = QStringLiteral("SYSDBA");
        p.password = m_ini->value(key::LegacySysdbaPassword).toString();
        break;
    case ServerAccess::NotSetUp:
        // A server refuses this; the start offers the setup or the logon first.
        p.user = QStringLiteral("SYSDBA");
        break;
    case ServerAccess::UserLogin:
        p.user = m_login;
        p.password = m_loginPassword;
        break;
    case ServerAccess::Administrator:
        p.user = adminLogin();
        p.password = readSecretFile(adminPasswordFile());
        p.role = kAdminRole;
        break;
    case ServerAccess::LegacySysdba:
        p.user = QStringLiteral("SYSDBA");
        p.password = m_ini->value(key::LegacySysdbaPassword).toString();
        break;
    }
    return p;
}

QString StoreSession::serverPart(const QString &connectionString) {
    const int colon = int(connectionString.indexOf(QLatin1Char(':')));
    if (colon <= 0)
        return QString();
    // "C:\..." is a Windows drive, not a server; a single letter never names our servers.
    if (colon == 1)
        return QString();
    return connectionString.left(colon);
}

QString StoreSession::storeConnectionString(const QString &storePath,
                                            const QString &registryConnectionString) {
    switch (mode()) {
    case WorkingMode::Standalone:
        return storePath;
    case WorkingMode::Master: {
        QString s = QStringLiteral("localhost");
        const QString port = masterPort();
        if (!port.isEmpty())
            s += QLatin1Char('/') + port;
        return s + QLatin1Char(':') + storePath;
    }
    case WorkingMode::Client:
        return serverPart(registryConnectionString) + QLatin1Char(':') + storePath;
    }
    return storePath;
}

int StoreSession::lockTimeout() {
    m_ini->sync();
    return std::max(0, iniInt(*m_ini, key::LockTimeout, kDefaultLockTimeout));
}

void StoreSession::connect(const QString &connectionString) {
    m_db.setLockTimeout(lockTimeout());
    m_db.connect(connectionString, connectionParams());
}

void StoreSession::disconnect() {
    if (m_priceIndexCache)
        m_priceIndexCache->clear();
    m_db.disconnect();
}

void StoreSession::switch2Store(const QString &iDatabasePath) {
    if (workRunning())
        throw UserError(busyRefusal(QStringLiteral("Переход к другой базе данных возможен")));
    if (m_priceIndexCache)
        m_priceIndexCache->clear();
    m_db.closeDataSets();
    m_db.disconnect();
    QString name = iDatabasePath;
    if (!isStandalone()) {
        name = QStringLiteral("localhost");
        const QString port = masterPort();
        if (!port.isEmpty())
            name += QLatin1Char('/') + port;
        name += QLatin1Char(':') + iDatabasePath;
    }
    m_db.setLockTimeout(lockTimeout());
    m_db.connect(name, connectionParams());
}

int StoreSession::generatePRKEY(const QString &TableName) {
    checkIdentifier(TableName);
    // A generator steps outside any transaction: this one only carries the statement.
    db::Transaction tr(m_db);
    db::Query q(m_db, tr);
    q.setSql(QStringList{QStringLiteral("SELECT GEN_ID(%1_PRKEY_GEN,1)").arg(TableName),
                         QStringLiteral("FROM RDB$DATABASE")});
    q.open();
    // Dialect 1 gives the generator's value as a double.
    const int key = int(q.value(0).toLongLong());
    q.close();
    tr.commit();
    return key;
}

QString StoreSession::getTableFieldValueAsString(const QString &TableName, const QString &FieldName,
                                                 int PrKey) {
    checkIdentifier(TableName);
    checkIdentifier(FieldName);
    db::ReadTransaction tr(m_db);
    db::Query q(m_db, tr);
    q.setSql(QStringList{QStringLiteral("SELECT ") + FieldName, QStringLiteral("FROM ") + TableName,
                         QStringLiteral("WHERE PRKEY=") + QString::number(PrKey)});
    q.open();
    return q.eof() ? QString() : db::Query::toText(q.value(0));
}

void StoreSession::loadUserParamString() {
    m_userParamString = getTableFieldValueAsString(QStringLiteral("USERS"), QStringLiteral("DATA1"), UserID);
}

void StoreSession::saveUserParamString() {
    db::Transaction tr(m_db);
    db::TransactionGuard guard(tr);
    db::Query q(m_db, tr);
    q.setSql(QStringList{QStringLiteral("UPDATE USERS"), QStringLiteral("SET DATA1=:DATA1"),
                         QStringLiteral("WHERE PRKEY=:PRKEY")});
    q.setParam(QStringLiteral("PRKEY"), UserID);
    q.setParam(QStringLiteral("DATA1"), m_userParamString);
    q.execute();
    guard.commit();
}

StoreSession::RunningWork::RunningWork(StoreSession &ds, const QString &what) : m_ds(ds) {
    m_ds.m_runningWork.append(what);
}

StoreSession::RunningWork::~RunningWork() {
    m_ds.m_runningWork.removeLast();
    if (m_ds.m_runningWork.isEmpty()) {
        m_ds.m_stopRequested = false;
        if (m_ds.onWorkEnded)
            m_ds.onWorkEnded();
    }
}

QString StoreSession::busyRefusal(const QString &refused) const {
    if (!workRunning())
        return QString();
    return QStringLiteral("Идёт %1.\r%2 после его окончания.").arg(runningWorkName(), refused);
}

} // namespace kelbra
