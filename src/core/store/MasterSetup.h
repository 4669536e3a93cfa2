#pragma once
// Preparing a Master's Firebird server once: a Kelbra administrator login of its own, with a
// random password kept only on the Master (a 0600 file), who creates and owns the stores and
// makes the users' logins. The server's SYSDBA password is used for this step only and never
// kept. Threading: UI thread only.
#include <QString>
#include <QStringList>

namespace kelbra {

class StoreSession;

struct MasterSetupResult {
    QString login;                     // the administrator's server login
    QString passwordFile;              // where its password is kept
    QStringList stores;                // registry and stores the administrator was given, by path
    QStringList warnings;              // registered stores that could not be reached, in Russian
    bool forgotSysdbaPassword = false; // the settings held [Firebird] SysdbaPassword; removed
};

// "HOST" or "HOST/PORT" -> the pieces; UserError in Russian for anything else.
void parseServerAddress(const QString &server, QString *host, QString *port);

// Creates (or renews) the administrator login on `server` with SYSDBA's `sysdbaPassword`, writes
// its password file, gives it the registry and every registered store and sets this workstation
// up as the Master. The password file takes its new content only once the server has the login.
// Throws UserError (nothing of this workstation's settings changed) when the server refuses.
MasterSetupResult setUpMaster(StoreSession &ds, const QString &server, const QString &sysdbaPassword);

// Whether the program should offer the setup: a Master not set up, or one still on SYSDBA.
bool masterSetupWanted(StoreSession &ds);

// The SYSDBA password from a file: Debian's /etc/firebird/3.0/SYSDBA.password (a shell fragment
// with ISC_PASSWORD=...) or a file holding the password alone. Throws KelbraError in Russian.
QString readSysdbaPasswordFile(const QString &path);
inline constexpr const char *DebianSysdbaPasswordFile = "/etc/firebird/3.0/SYSDBA.password";

// What a Master that is not set up says instead of the server's refusal.
QString masterNotSetUpText();

// A Client's logon to the Master's server: the session works under `login` from now on. Checked
// against the server at once when the Master's folder is known; a refusal clears the login and
// throws UserError in Russian.
void logOnToServer(StoreSession &ds, const QString &login, const QString &password);

// What a Client is told when its server login is no user of the store it opens.
QString notAStoreUserText(const QString &login);

// A random password for a server login: 32 letters and digits from the system's generator.
QString randomServerPassword();

} // namespace kelbra
