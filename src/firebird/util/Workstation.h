#pragma once
// Number and date formats of the workstation. Russian (decimal comma, dd.MM.yyyy) unless the
// settings file names another locale in [Workstation] Locale, so the program behaves the same
// on any machine. Set once at start-up (and by tests); read from the UI thread.
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace kelbra {

class Workstation {
public:
    static const Workstation &current();
    // Replaces the current workstation format (start-up, tests).
    static void setLocaleName(const QString &name);

    QLocale locale() const { return m_locale; }
    QChar decimalSeparator() const { return m_decimal; }
    QString shortDateFormat() const { return m_dateFormat; }
    // The separator of the short date format ("." for dd.MM.yyyy).
    QString dateSeparator() const;

    QString formatDate(const QDate &d) const;
    QString formatDateTime(const QDateTime &d) const; // short date, time only when not midnight
    // Shortest text of a double in the general number format (no thousands separator).
    QString formatGeneral(double v) const;

private:
    explicit Workstation(const QString &name);
    QLocale m_locale;
    QChar m_decimal;
    QString m_dateFormat;
};

} // namespace kelbra
