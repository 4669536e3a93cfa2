#pragma once
// Logon of the store's user and the password check. Passwords are kept as Argon2id strings
// (libsodium's crypto_pwhash_str): a reversible scramble would keep the secret nearly in the
// clear. An empty stored value, or "01" (the scramble of the empty password that older stores
// carry), means "no password". Users whose name starts with "?" are hidden: neither listed
// nor counted. Threading: UI thread only.
#include <QString>
#include <QVector>
#include <functional>

namespace kelbra {

class Interaction;
class StoreSession;

struct LogonUser {
    int PrKey = 0;
    QString name;
};

// The stored form of a password typed by a person; the empty password is stored empty.
QString hashUserPassword(const QString &password);
bool storedPasswordIsEmpty(const QString &stored);
// True when `typed` matches `stored`; an empty stored password accepts anything.
bool checkUserPassword(const QString &typed, const QString &stored);

class UserLogon {
public:
    UserLogon(StoreSession &ds, Interaction &ui) : m_ds(ds), m_ui(ui) {}

    // Visible users in the order the database returns them.
    QVector<LogonUser> visibleUsers();
    int countVisibleUsers();

    // [logon] lastUser, -1 when missing or not a number.
    int lastUser();
    // The index to select in `users`: the first without a last user, that user's, or -1.
    int initialSelection(const QVector<LogonUser> &users);

    // The whole logon: automatic with no visible user (UserID stays 0) or one without a
    // password, else `showDialog`, whose true result means the dialog closed with OK.
    bool logon(const std::function<bool()> &showDialog);

    // OK of the dialog for the user `prkey` (-1: none selected). A wrong password shows
    // "Пароль неверен!" and returns false; success records lastUser and UserID.
    bool accept(int prkey, const QString &typedPassword);

private:
    StoreSession &m_ds;
    Interaction &m_ui;
};

} // namespace kelbra
