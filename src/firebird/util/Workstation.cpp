/*
 * Keeps one Workstation per process behind a static unique_ptr: current() builds the ru_RU default
 * on first use and setLocaleName replaces it. The constructor derives the decimal character and a
 * short date format with four-digit years, which the formatting methods then use.
 */
#include "util/Workstation.h"

#include <memory>

namespace kelbra {

namespace {
std::unique_ptr<Workstation> &instance() {
    static std::unique_ptr<Workstation> w;
    return w;
}
} // namespace

Workstation::Workstation(const QString &name) : m_locale(name.isEmpty() ? QStringLiteral("ru_RU") : name) {
    m_locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Only the first character of the locale's decimal point text is kept; formatGeneral puts it
    // in place of '.'.
    m_decimal = m_locale.decimalPoint().at(0);
    m_dateFormat = m_locale.dateFormat(QLocale::ShortFormat);
    // Qt's short Russian format is dd.MM.yyyy; keep four-digit years for any locale.
    if (!m_dateFormat.contains(QLatin1String("yyyy")))
        m_dateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
}

const Workstation &Workstation::current() {
    auto &w = instance();
    if (!w)
        w.reset(new Workstation(QString()));
    return *w;
}

void Workstation::setLocaleName(const QString &name) {
    // Any reference returned earlier by current() points to the deleted object after this reset.
    instance().reset(new Workstation(name));
}

QString Workstation::formatDate(const QDate &d) const {
    return d.isValid() ? d.toString(m_dateFormat) : QString();
}

QString Workstation::formatDateTime(const QDateTime &d) const {
    if (!d.isValid())
        return QString();
    QString s = formatDate(d.date());
    if (d.time() != QTime(0, 0))
        s += QLatin1Char(' ') + d.time().toString(QStringLiteral("H:mm:ss"));
    return s;
}

QString Workstation::formatGeneral(double v) const {
    // Up to 15 significant digits; an exponent form such as 1e-05 falls back to fixed notation
    // with four decimals.
    QString s = QString::number(v, 'g', 15);
    if (s.contains(QLatin1Char('e')))
        s = QString::number(v, 'f', 4);
    s.replace(QLatin1Char('.'), m_decimal);
    return s;
}

QString Workstation::dateSeparator() const {
    for (QChar c : m_dateFormat)
        if (!c.isLetter())
            return QString(c);
    return QStringLiteral(".");
}

} // namespace kelbra
