#pragma once
// Exceptions of the program. Every failure that reaches a person carries its message as a
// QString, so texts in Russian survive unchanged; what() holds the same text in UTF-8 for
// code that only knows std::exception.
#include <QString>
#include <stdexcept>

namespace kelbra {

class KelbraError : public std::runtime_error {
public:
    explicit KelbraError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// A failure whose message is meant for the user as it stands (shown in the error box).
class UserError : public KelbraError {
public:
    using KelbraError::KelbraError;
};

// Text that should have been a number.
class ConvertError : public KelbraError {
public:
    using KelbraError::KelbraError;
};

// A write refused because another workstation held its row past the lock wait; nothing of it
// was saved.
inline QString recordBusyMessage() {
    return QStringLiteral("Запись занята другим рабочим местом: ничего не сохранено. Повторите позже.");
}

} // namespace kelbra
