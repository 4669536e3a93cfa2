/*
 * Backs the store object: it reads the working mode and the Master's address from the settings
 * file on each call, builds connection strings from them, and connects the one attachment that the
 * shared transaction and query are built on. Key generation and single-field reads put table and
 * column names into statement text, so those names are checked first. A stack of running-work
 * names blocks switching stores and supplies the refusal text. When the last entry goes, the stop
 * request is cleared and OnWorkEnded is called.
 */
#include "store/DataStore.h"

#include "db/DbError.h"
#include "util/AppPaths.h"
#include "util/Currency.h"
#include "util/Errors.h"
#include "store/StoredKeys.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>

namespace kelbra {

namespace {
const QString kVersion = QStringLiteral("3.03");
// The documented default of the administrator password; installations change it in the
// settings file, section [Firebird], key SysdbaPassword.
const QString kDefaultAdminPassword = QStringLiteral("quillsand");

// A number in the settings file: its default unless the text is a number.
int iniInt(QSettings &ini, const QString &key, int def) {
    // A missing key gives the default, and so does text that is not an integer after trimming: " 2
    // " gives 2, "yes" gives the default.
    const QVariant v = ini.value(key);
    if (!v.isValid())
        return def;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : def;
}
} // namespace

void CheckIdentifier(const QString &name) {
    // Only a letter followed by letters, digits, '_' or '$' passes, so "PRICE_1" is accepted while
    // "1X" or "A B" throws.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
    if (!re.match(name).hasMatch())
        throw KelbraError(QStringLiteral("Недопустимое имя в запросе: %1").arg(name));
}

NomadQuery::NomadQuery(db::Attachment &att) : detail::NomadTransaction(att), db::Query(att, m_nomadTr) {}

NomadQuery::~NomadQuery() {
    // Nothing commits on destruction: a write through this query is committed by its owner;
    // what is left open here (a read, or work cut short by an error) is rolled back.
    try {
        if (m_nomadTr.active())
            m_nomadTr.rollback();
    } catch (...) {
    }
}

TdtmdlDataStoreProto::TdtmdlDataStoreProto()
    : m_ini(std::make_unique<QSettings>(AppPaths::settingsFile(), QSettings::IniFormat)) {}

TdtmdlDataStoreProto::~TdtmdlDataStoreProto() {
    try {
        m_db.disconnect();
    } catch (...) {
    }
}

QString TdtmdlDataStoreProto::GetVersion() { return kVersion; }
QString TdtmdlDataStoreProto::RequiredStoreVersion() { return kVersion; }

qint64 TdtmdlDataStoreProto::VersionNumber(const QString &version) {
    return StrToCurrPoint(version).raw();
}

bool TdtmdlDataStoreProto::IsStandalone() {
    // sync() rereads the file so a change written since the last read is seen; a missing or
    // non-numeric bStandalone counts as standalone.
    m_ini->sync();
    return iniInt(*m_ini, QStringLiteral("Status/bStandalone"), 1) == 1;
}

bool TdtmdlDataStoreProto::IsMaster() {
    if (IsStandalone())
        return true;
    return iniInt(*m_ini, QStringLiteral("Status/bIsMaster"), 0) == 1;
}

WorkingMode TdtmdlDataStoreProto::Mode() {
    if (IsStandalone())
        return WorkingMode::Standalone;
    return IsMaster() ? WorkingMode::Master : WorkingMode::Client;
}

QString TdtmdlDataStoreProto::MasterIP() { return m_ini->value(key::MasterAddress).toString(); }
QString TdtmdlDataStoreProto::MasterPort() { return m_ini->value(key::MasterPort).toString(); }

QString TdtmdlDataStoreProto::MasterAddress() {
    const QString ip = MasterIP();
    if (!ip.isEmpty())
        return ip;
    // With no address set, the local host name is resolved and its first IPv4 address is used; a
    // lookup error, or a host with no IPv4 address, throws.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    if (info.error() != QHostInfo::NoError)
        throw KelbraError(QStringLiteral("WSAENetDown"));
    for (const QHostAddress &a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString();
    throw KelbraError(QStringLiteral("Winsock is not responding."));
}

QString TdtmdlDataStoreProto::AdminPassword() {
    return m_ini->value(key::ServerAdminPassword, kDefaultAdminPassword).toString();
}

db::ConnectParams TdtmdlDataStoreProto::ConnectionParams() {
    db::ConnectParams p;
    p.user = QStringLiteral("SYSDBA");
    p.password = AdminPassword();
    p.charset = QStringLiteral("WIN1251");
    return p;
}

QString TdtmdlDataStoreProto::ServerPart(const QString &connectionString) {
    // For "srv/3050:D:\db.gdb" the first colon is at 8, so "srv/3050" comes back; no colon (-1) or
    // a leading one (0) gives an empty string.
    const int colon = int(connectionString.indexOf(QLatin1Char(':')));
    if (colon <= 0)
        return QString();
    // "C:\..." is a Windows drive, not a server; a single letter never names our servers.
    if (colon == 1)
        return QString();
    return connectionString.left(colon);
}

QString TdtmdlDataStoreProto::StoreConnectionString(const QString &storePath, const QString &registryConnectionString) {
    // Master with port 3050 and D:\s.gdb gives "localhost/3050:D:\s.gdb", and "/port" is added
    // only when a port is set; Client reuses the server part of the registered string.
    switch (Mode()) {
    case WorkingMode::Standalone:
        return storePath;
    case WorkingMode::Master: {
        QString s = QStringLiteral("localhost");
        const QString port = MasterPort();
        if (!port.isEmpty())
            s += QLatin1Char('/') + port;
        return s + QLatin1Char(':') + storePath;
    }
    case WorkingMode::Client:
        return ServerPart(registryConnectionString) + QLatin1Char(':') + storePath;
    }
    return storePath;
}

void TdtmdlDataStoreProto::Connect(const QString &connectionString) {
    m_db.connect(connectionString, ConnectionParams());
}

void TdtmdlDataStoreProto::Switch2Store(const QString &iDatabasePath) {
    // While any RunningWork is alive, switching is refused, since disconnecting would tear the
    // store from under that work's transaction.
    if (WorkRunning())
        throw UserError(BusyRefusal(QStringLiteral("Переход к другой базе данных возможен")));
    m_db.closeDataSets();
    m_db.disconnect();
    QString name = iDatabasePath;
    // Unlike StoreConnectionString, every non-standalone mode here connects through the local
    // server, Client included.
    if (!IsStandalone()) {
        name = QStringLiteral("localhost");
        const QString port = MasterPort();
        if (!port.isEmpty())
            name += QLatin1Char('/') + port;
        name += QLatin1Char(':') + iDatabasePath;
    }
    m_db.connect(name, ConnectionParams());
}

int TdtmdlDataStoreProto::GeneratePRKEY(const QString &TableName) {
    CheckIdentifier(TableName);
    // The generator <table>_PRKEY_GEN is advanced by one, so each call uses up a key even when the
    // caller never stores it.
    m_qryAny.close();
    m_qryAny.setSql(QStringList{QStringLiteral("SELECT GEN_ID(%1_PRKEY_GEN,1)").arg(TableName),
                                QStringLiteral("FROM RDB$DATABASE")});
    m_qryAny.open();
    // Dialect 1 gives the generator's value as a double.
    const int key = int(m_qryAny.value(0).toLongLong());
    m_qryAny.close();
    return key;
}

QString TdtmdlDataStoreProto::GetTableFieldValueAsString(const QString &TableName, const QString &FieldName, int PrKey) {
    CheckIdentifier(TableName);
    CheckIdentifier(FieldName);
    // The read runs in the query's own transaction and leaves the shared one untouched; leaving
    // scope rolls it back. A missing row gives an empty string, the same as an empty value.
    NomadQuery q(m_db);
    q.setSql(QStringList{QStringLiteral("SELECT ") + FieldName, QStringLiteral("FROM ") + TableName,
                         QStringLiteral("WHERE PRKEY=") + QString::number(PrKey)});
    q.open();
    if (q.eof())
        return QString();
    return db::Query::toText(q.value(0));
}

std::unique_ptr<NomadQuery> TdtmdlDataStoreProto::GetNomadQuery() { return std::make_unique<NomadQuery>(m_db); }

std::unique_ptr<db::Transaction> TdtmdlDataStoreProto::GetNomadTransaction() {
    return std::make_unique<db::Transaction>(m_db);
}

void TdtmdlDataStoreProto::LoadUserParamString() {
    m_userParamString = GetTableFieldValueAsString(QStringLiteral("USERS"), QStringLiteral("DATA1"), UserID);
}

void TdtmdlDataStoreProto::SaveUserParamString() {
    m_qryAny.close();
    m_qryAny.setSql(QStringList{QStringLiteral("UPDATE USERS"), QStringLiteral("SET DATA1=:DATA1"),
                                QStringLiteral("WHERE PRKEY=:PRKEY")});
    m_qryAny.setParam(QStringLiteral("PRKEY"), UserID);
    m_qryAny.setParam(QStringLiteral("DATA1"), m_userParamString);
    // The shared transaction is started if needed and committed at once, which also commits
    // anything else pending on it.
    m_tractAny.ensureStarted();
    m_qryAny.execute();
    m_tractAny.commit();
}

TdtmdlDataStoreProto::RunningWork::RunningWork(TdtmdlDataStoreProto &ds, const QString &what) : m_ds(ds) {
    m_ds.m_runningWork.append(what);
}

TdtmdlDataStoreProto::RunningWork::~RunningWork() {
    // Names are stacked, so nested work is allowed and scopes end newest first; only the outermost
    // end clears the stop request and calls OnWorkEnded.
    m_ds.m_runningWork.removeLast();
    if (m_ds.m_runningWork.isEmpty()) {
        m_ds.m_stopRequested = false;
        if (m_ds.OnWorkEnded)
            m_ds.OnWorkEnded();
    }
}

QString TdtmdlDataStoreProto::BusyRefusal(const QString &refused) const {
    if (!WorkRunning())
        return QString();
    // E.g. "Идёт импорт прайс-листа.\rПереход к другой базе данных возможен после его окончания.";
    // \r is the line break the messages use.
    return QStringLiteral("Идёт %1.\r%2 после его окончания.").arg(RunningWorkName(), refused);
}

} // namespace kelbra
