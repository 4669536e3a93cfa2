#pragma once
// Errors of the database layer. The server's text reaches the user unchanged: the named
// exceptions of the store's triggers travel inside it.
#include <QString>
#include <stdexcept>

namespace kelbra::db {

class DbError : public std::runtime_error {
public:
    DbError(const QString &message, long gdscode = 0, int sqlcode = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_gdscode(gdscode),
          m_sqlcode(sqlcode) {}
    const QString &message() const { return m_message; }
    long gdscode() const { return m_gdscode; }
    int sqlcode() const { return m_sqlcode; }
    // The engine's answers to a row another transaction holds: lock conflict (no wait), update
    // conflict, deadlock, and the wait running out (lock time-out).
    bool isLockConflict() const {
        return m_gdscode == 335544345L || m_gdscode == 335544451L || m_gdscode == 335544336L ||
               m_gdscode == 335544510L;
    }
    // The server refused the user name or the password (isc_login).
    bool isLoginRefused() const { return m_gdscode == 335544472L; }
    // The server refused the statement for want of a grant (isc_no_priv).
    bool isPermissionRefused() const { return m_gdscode == 335544352L; }
    // What a person is told before the engine's own words (util/ErrorText): the engine (or its
    // backup) could not write for want of disk space; another transaction holds or changed the
    // data (a conflict anywhere in the status, or a row another workstation deleted meanwhile);
    // the server or the network is gone; the server refused the encrypted wire this program
    // requires.
    enum class Trouble { None, DiskFull, Conflict, ConnectionLost, WireNotEncrypted };
    Trouble trouble() const { return m_trouble; }
    void setTrouble(Trouble t) { m_trouble = t; }
    bool isDiskFull() const { return m_trouble == Trouble::DiskFull; }

private:
    QString m_message;
    long m_gdscode;
    int m_sqlcode;
    Trouble m_trouble = Trouble::None;
};

// A text parameter longer than what the statement takes at its place (the column it is written
// to or compared with), refused before it reaches the server, whose own message ("string right
// truncation") names neither the value nor the column.
class TextTooLongError : public DbError {
public:
    TextTooLongError(const QString &parameter, int length, int limit)
        : DbError(QStringLiteral("Текст для %1 слишком длинный: %2 знаков (не более %3)")
                      .arg(parameter)
                      .arg(length)
                      .arg(limit)),
          m_parameter(parameter), m_length(length), m_limit(limit) {}
    // The parameter's name (for a dataset's statements, the field's), or its position ("№ 2").
    const QString &parameter() const { return m_parameter; }
    int length() const { return m_length; }
    int limit() const { return m_limit; }

private:
    QString m_parameter;
    int m_length, m_limit;
};

} // namespace kelbra::db
