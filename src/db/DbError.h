#pragma once
// Errors of the database layer. The server's text reaches the user unchanged: the named
// exceptions of the store's triggers travel inside it.
#include <QString>
#include <stdexcept>

namespace kelbra::db {

class DbError : public std::runtime_error {
public:
    DbError(const QString &message, long gdscode = 0, int sqlcode = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_gdscode(gdscode), m_sqlcode(sqlcode) {}
    const QString &message() const { return m_message; }
    long gdscode() const { return m_gdscode; }
    int sqlcode() const { return m_sqlcode; }

private:
    QString m_message;
    long m_gdscode;
    int m_sqlcode;
};

} // namespace kelbra::db
