/*
 * Sets up a Master's Firebird server once and handles server logins. setUpMaster first checks the
 * SYSDBA password against the server. It then makes a fresh administrator login with a random
 * password written to a pending file, and moves that file into place only after the server has the
 * login. It grants the administrator RDB$ADMIN in the registry and in each store the registry
 * lists, and records Master mode, port and login in the settings only at the end. Smaller helpers
 * parse server addresses, read SYSDBA password files, build the Russian messages and check a
 * Client's login.
 */
#include "store/MasterSetup.h"

#include "db/DbError.h"
#include "db/Service.h"
#include "store/StoreRegistry.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/AppPaths.h"
#include "util/ErrorText.h"
#include "util/Errors.h"
#include "util/SafeFile.h"
#include "util/SqlIdentifier.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cstdio>

namespace kelbra {

namespace {
db::ConnectParams sysdba(const QString &password) {
    // Only user and password are set; every other parameter keeps its default.
    db::ConnectParams p;
    p.user = QStringLiteral("SYSDBA");
    p.password = password;
    return p;
}

// Runs `sql` statements in one transaction on `path` of `server` as SYSDBA.
void runAsSysdba(const QString &server, const QString &sysdbaPassword, const QString &path,
                 const QStringList &sql) {
    db::Attachment att;
    // The connection string is "server:path", for example "localhost/3050:/opt/k/reg.fdb". If any
    // statement throws, the commit is not reached and the error goes to the caller.
    att.connect(server + QLatin1Char(':') + path, sysdba(sysdbaPassword));
    db::Transaction t(att);
    db::Query q(att, t);
    t.start();
    for (const QString &s : sql) {
        q.setSql(s);
        q.execute();
    }
    t.commit();
    att.disconnect();
}
} // namespace

void parseServerAddress(const QString &server, QString *host, QString *port) {
    // The host starts with a letter or digit, followed by up to 253 letters, digits, dots or
    // hyphens; an optional "/port" has 1 to 5 digits. "localhost/3050" splits into "localhost" and
    // "3050". "host:3050" does not match, and "db/70000" matches but fails the 65535 check.
    static const QRegularExpression form(
        QStringLiteral("^([A-Za-z0-9](?:[A-Za-z0-9.-]{0,253}))(?:/([0-9]{1,5}))?$"));
    const auto m = form.match(server.trimmed());
    if (!m.hasMatch() || (m.hasCaptured(2) && m.captured(2).toInt() > 65535))
        throw UserError(QStringLiteral("Адрес сервера указан неверно: \"%1\". Нужно ИМЯ или ИМЯ/ПОРТ, "
                                       "например localhost/3050.")
                            .arg(server));
    // Either output pointer may be null when that piece is not wanted.
    if (host)
        *host = m.captured(1);
    if (port)
        *port = m.captured(2);
}

QString readSysdbaPasswordFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw KelbraError(
            QStringLiteral("Не удается прочитать файл пароля: %1 (%2)").arg(path, f.errorString()));
    // Reads at most 64 KiB; anything beyond is ignored.
    const QByteArray data = f.read(64 * 1024);
    QString plain;
    for (const QByteArray &raw : data.split('\n')) {
        QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The first ISC_PASSWORD line with a non-empty value wins at once, even after a plain
        // line. A plain line is any line without '=', and only the first one is kept, as the
        // fallback.
        if (line.startsWith(QLatin1String("ISC_PASSWORD="))) {
            // 13 is the length of "ISC_PASSWORD=". Matching outer quotes are then stripped, so
            // ISC_PASSWORD="abc" gives abc, while "abc' keeps its quotes.
            line = line.mid(13);
            if (line.size() >= 2 && (line.front() == QLatin1Char('"') || line.front() == QLatin1Char('\'')) &&
                line.back() == line.front())
                line = line.mid(1, line.size() - 2);
            if (!line.isEmpty())
                return line;
        }
        // An ISC_PASSWORD line with an empty value contains '=', so it never becomes the plain
        // fallback.
        if (!line.contains(QLatin1Char('=')) && plain.isEmpty())
            plain = line;
    }
    if (plain.isEmpty())
        throw KelbraError(QStringLiteral("В файле %1 нет пароля администратора сервера.").arg(path));
    return plain;
}

QString masterNotSetUpText() {
    return QStringLiteral("Сервер базы данных Мастера не настроен.\rНастройте его в окне, которое программа "
                          "предлагает при запуске, или командой (от имени root):\r"
                          "kelbra-cli master-setup --server localhost --sysdba-password-file %1")
        .arg(QString::fromLatin1(DebianSysdbaPasswordFile));
}

void logOnToServer(StoreSession &ds, const QString &login, const QString &password) {
    // A blank login is refused before anything is stored in the session.
    if (login.trimmed().isEmpty())
        throw UserError(QStringLiteral("Не указано имя пользователя сервера."));
    // The login is stored first because the probe below reads it back through connectionParams.
    ds.setServerLogin(login, password);
    const QString server = StoreSession::serverPart(ds.iniFile().value(key::MasterStoreFolder).toString());
    if (server.isEmpty())
        return; // checked when the store list is read
    try {
        db::Service::probe(server, ds.connectionParams());
    } catch (const std::exception &e) {
        // A refused login is cleared, so the session does not keep credentials the server
        // rejected.
        ds.setServerLogin(QString(), QString());
        throw UserError(
            QStringLiteral("Сервер %1 не принял имя пользователя или пароль:\r%2").arg(server, errorText(e)));
    }
}

QString notAStoreUserText(const QString &login) {
    return QStringLiteral("Пользователь сервера %1 не зарегистрирован в этой базе данных.\rОбратитесь к "
                          "администратору.")
        .arg(login);
}

QString randomServerPassword() {
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    constexpr int kSize = int(sizeof kAlphabet) - 1;
    QString s;
    for (int i = 0; i < 32; ++i)
        s += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(kSize)]);
    return s;
}

bool masterSetupWanted(StoreSession &ds) {
    // Only a Master can be offered the setup, and only while it is not set up or still works as
    // SYSDBA.
    if (ds.mode() != WorkingMode::Master)
        return false;
    const ServerAccess a = ds.serverAccess();
    return a == ServerAccess::NotSetUp || a == ServerAccess::LegacySysdba;
}

MasterSetupResult setUpMaster(StoreSession &ds, const QString &server, const QString &sysdbaPassword) {
    QString host, port;
    // A malformed address throws here, before the server or any file is touched.
    parseServerAddress(server, &host, &port);
    // The address is rebuilt from the parsed pieces, so surrounding spaces in `server` are gone.
    const QString address = port.isEmpty() ? host : host + QLatin1Char('/') + port;
    try {
        db::Service::probe(address, sysdba(sysdbaPassword));
    } catch (const std::exception &e) {
        throw UserError(QStringLiteral("Сервер %1 не принял пароль администратора (SYSDBA):\r%2")
                            .arg(address, errorText(e)));
    }

    MasterSetupResult r;
    // The login is uppercased and checked with checkIdentifier before it is put into any
    // statement.
    r.login = ds.adminLogin().toUpper();
    checkIdentifier(r.login); // it goes into GRANT statements by name
    r.passwordFile = ds.adminPasswordFile();
    const QString password = randomServerPassword();
    // The new password waits beside the file until the server has it: a failed step leaves the
    // old file (and the old login) working.
    const QString pending = r.passwordFile + QStringLiteral(".new");
    writeSecretFile(pending, password);
    try {
        // A login made earlier by the setup is made anew: its grants in the stores stay, they go
        // by name.
        if (db::Service::userExists(address, sysdba(sysdbaPassword), r.login))
            db::Service::removeUser(address, sysdba(sysdbaPassword), r.login);
        // Any failure in finding, removing or adding the user lands in the catch below, which
        // deletes the pending file; the old password file stays as it was.
        db::Service::addUser(address, sysdba(sysdbaPassword), r.login, password, true);
    } catch (const std::exception &e) {
        QFile::remove(pending);
        throw UserError(
            QStringLiteral("Не удалось создать администратора сервера %1:\r%2").arg(r.login, errorText(e)));
    }
    // Once the server has the new login, the pending file replaces the password file by rename. If
    // the rename fails, KelbraError reports errno and the settings are still unchanged.
    if (std::rename(QFile::encodeName(pending).constData(), QFile::encodeName(r.passwordFile).constData()) !=
        0)
        throw KelbraError(systemError(QStringLiteral("Не удается заменить файл"), r.passwordFile, errno));

    // The stores made under SYSDBA before: the administrator gets full rights there, and every
    // login may read the store list.
    const QString registry = AppPaths::inFolder(QString::fromLatin1(StoreRegistry::RegistryFileName));
    const QString grantAdmin = QStringLiteral("GRANT RDB$ADMIN TO USER %1").arg(r.login);
    // Without a local registry file no grants are made and `stores` stays empty.
    if (QFile::exists(registry)) {
        try {
            // First the registry: RDB$ADMIN for the administrator, and read access to DATABASES
            // for every login.
            runAsSysdba(address, sysdbaPassword, registry,
                        {grantAdmin, QStringLiteral("GRANT SELECT ON DATABASES TO PUBLIC")});
            r.stores << registry;
            db::Attachment reg;
            reg.connect(address + QLatin1Char(':') + registry, sysdba(sysdbaPassword));
            // The paths are read in a read-only transaction and this attachment is closed before
            // any store is attached.
            db::Transaction t(reg, db::TransactionOptions::readOnly());
            db::Query q(reg, t);
            t.start();
            q.setSql(QStringLiteral("SELECT DBPATH FROM DATABASES ORDER BY PRKEY"));
            q.open();
            QStringList paths;
            for (; !q.eof(); q.next())
                paths << q.asString(QStringLiteral("DBPATH"));
            q.close();
            t.commit();
            reg.disconnect();
            for (const QString &path : paths) {
                try {
                    runAsSysdba(address, sysdbaPassword, path, {grantAdmin});
                    r.stores << path;
                } catch (const std::exception &e) {
                    // An unreachable store only adds a warning, and the remaining stores are still
                    // tried.
                    r.warnings << QStringLiteral("База данных %1 недоступна: %2").arg(path, errorText(e));
                }
            }
        } catch (const std::exception &e) {
            // A failure in the registry itself ends its part with one warning. Grants already made
            // stay, and the setup still goes on to the settings.
            r.warnings << QStringLiteral("Список баз данных %1 недоступен: %2").arg(registry, errorText(e));
        }
    }

    QSettings &ini = ds.iniFile();
    // The settings are written only after every server step has succeeded.
    ini.setValue(QStringLiteral("Status/bStandalone"), 0);
    ini.setValue(QStringLiteral("Status/bIsMaster"), 1);
    if (port.isEmpty())
        ini.remove(key::masterPort);
    else
        ini.setValue(key::masterPort, port);
    ini.setValue(key::ServerAdminUser, r.login);
    // This is read before the key is removed, so the result reports whether the old SYSDBA
    // password had been kept.
    r.forgotSysdbaPassword = ini.contains(key::LegacySysdbaPassword);
    ini.remove(key::LegacySysdbaPassword);
    ini.sync();
    // sync() flushes to disk; the status check turns a failed write into an error instead of a
    // silent loss.
    if (ini.status() != QSettings::NoError)
        throw KelbraError(
            QStringLiteral("Не удается записать файл настроек: %1").arg(AppPaths::settingsFile()));
    return r;
}

} // namespace kelbra
