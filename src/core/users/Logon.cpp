/*
 * Stores and checks user passwords as libsodium crypto_pwhash_str strings and runs the logon of a
 * store user. UserLogon reads the USERS table on the session's main connection, each read in a
 * read transaction of its own. It keeps the last user's key in the settings file and sets the
 * session's UserID on success. logon chooses between the server login, an automatic logon and the
 * dialog; accept checks the password typed for a chosen user.
 */
#include "users/Logon.h"

#include "db/Query.h"
#include "store/MasterSetup.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/Errors.h"
#include "util/Interaction.h"

#include <sodium.h>

namespace kelbra {

namespace {
// In LIKE the '?' is literal and '%' matches the rest, so any name starting with "?" is left out
// of both the list and the count.
const QString kVisible = QStringLiteral("WHERE (NOT LNAM LIKE '?%')");

void ensureSodium() {
    // The static keeps the first result, so sodium_init runs once, and a failed start makes every
    // later call throw as well.
    static const int rc = sodium_init();
    if (rc < 0)
        throw KelbraError(QStringLiteral("libsodium cannot be initialised"));
}
} // namespace

QString hashUserPassword(const QString &password) {
    // Kept empty so that storedPasswordIsEmpty reads it back as no password.
    if (password.isEmpty())
        return QString();
    ensureSodium();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // A nonzero result means hashing failed; on success out holds a NUL-terminated string.
    if (crypto_pwhash_str(out, pw.constData(), quint64(pw.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw KelbraError(QStringLiteral("Недостаточно памяти для записи пароля."));
    return QString::fromLatin1(out);
}

bool storedPasswordIsEmpty(const QString &stored) {
    const QString s = stored.trimmed();
    return s.isEmpty() || s == QStringLiteral("01");
}

bool checkUserPassword(const QString &typed, const QString &stored) {
    if (storedPasswordIsEmpty(stored))
        return true;
    ensureSodium();
    const QByteArray hash = stored.trimmed().toLatin1();
    // A stored text of STRBYTES or more leaves no room for the terminator in buf, so it can match
    // nothing.
    if (hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    // Zero-filled so the copied hash ends with the terminator crypto_pwhash_str_verify expects.
    char buf[crypto_pwhash_STRBYTES] = {};
    memcpy(buf, hash.constData(), size_t(hash.size()));
    const QByteArray pw = typed.toUtf8();
    return crypto_pwhash_str_verify(buf, pw.constData(), quint64(pw.size())) == 0;
}

QVector<LogonUser> UserLogon::visibleUsers() {
    db::ReadTransaction tr(m_ds.dbMain());
    db::Query q(m_ds.dbMain(), tr);
    q.setSql(QStringList{QStringLiteral("SELECT * FROM USERS"), kVisible});
    QVector<LogonUser> users;
    for (q.open(); !q.eof(); q.next())
        users.push_back({q.asInteger(QStringLiteral("PRKEY")), q.asString(QStringLiteral("LNAM"))});
    return users;
}

int UserLogon::countVisibleUsers() {
    db::ReadTransaction tr(m_ds.dbMain());
    db::Query q(m_ds.dbMain(), tr);
    q.setSql(QStringList{QStringLiteral("SELECT COUNT(*) USRS FROM USERS"), kVisible});
    q.open();
    return q.eof() ? 0 : q.asInteger(QStringLiteral("USRS"));
}

int UserLogon::lastUser() {
    bool ok = false;
    // A missing key gives the default -1, which converts; text that is not a number fails the
    // conversion and also gives -1.
    const int v = m_ds.iniFile().value(key::lastUser, -1).toInt(&ok);
    return ok ? v : -1;
}

int UserLogon::initialSelection(const QVector<LogonUser> &users) {
    // With users keyed [3, 7] and last user 7 the result is 1; a last user not in the list selects
    // nothing.
    const int last = lastUser();
    if (last == -1)
        return users.isEmpty() ? -1 : 0;
    for (int i = 0; i < users.size(); ++i)
        if (users[i].PrKey == last)
            return i;
    return -1;
}

bool UserLogon::logon(const std::function<bool()> &showDialog) {
    // On a served store the server has checked the password already: the login names the user.
    if (m_ds.serverAccess() == ServerAccess::UserLogin) {
        db::ReadTransaction tr(m_ds.dbMain());
        db::Query q(m_ds.dbMain(), tr);
        // CURRENT_USER is the server login of this connection, matched against USERS.LOGIN.
        q.setSql(QStringLiteral("SELECT PRKEY FROM USERS WHERE LOGIN = CURRENT_USER"));
        q.open();
        if (q.eof()) {
            m_ui.information(notAStoreUserText(m_ds.serverLogin()));
            return false;
        }
        m_ds.UserID = q.asInteger(QStringLiteral("PRKEY"));
        return true;
    }
    const int count = countVisibleUsers();
    // With no visible user the logon succeeds without naming a user, and UserID keeps its value.
    if (count == 0)
        return true;
    if (count == 1) {
        db::ReadTransaction tr(m_ds.dbMain());
        db::Query q(m_ds.dbMain(), tr);
        q.setSql(QStringList{QStringLiteral("SELECT * FROM USERS"), kVisible});
        q.open();
        // The single visible row logs on by itself only when its stored password is empty or "01".
        if (!q.eof() && storedPasswordIsEmpty(q.asString(QStringLiteral("PASSW")))) {
            m_ds.UserID = q.asInteger(QStringLiteral("PRKEY"));
            return true;
        }
    }
    // A null showDialog counts as a refusal.
    return showDialog && showDialog();
}

bool UserLogon::accept(int prkey, const QString &typedPassword) {
    if (prkey < 0)
        return false;
    QString stored;
    try {
        stored = m_ds.getTableFieldValueAsString(QStringLiteral("USERS"), QStringLiteral("PASSW"), prkey);
    } catch (const std::exception &) {
        return false;
    }
    if (!checkUserPassword(typedPassword, stored)) {
        m_ui.error(QStringLiteral("Пароль неверен!"));
        return false;
    }
    // Recorded only after a right password, so lastUser and initialSelection point at this user
    // next time.
    m_ds.iniFile().setValue(key::lastUser, prkey);
    m_ds.iniFile().sync();
    m_ds.UserID = prkey;
    return true;
}

} // namespace kelbra
