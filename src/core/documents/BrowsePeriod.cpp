/*
 * Computes the browse periods from a `today` passed in, not from the clock, so the results can be
 * checked for any day.
 */
#include "documents/BrowsePeriod.h"

namespace kelbra {

namespace {
QString dayText(const QDate &d) {
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}
QDateTime midnight(const QDate &d) {
    return QDateTime(d, QTime(0, 0));
}
// The first day of the month `months` calendar months before today's.
QDate firstOfMonthBack(const QDate &today, int months) {
    // Example: a today in March with months 1 gives 1 February; with months 12 it gives 1 March of
    // the previous year, since addMonths crosses years.
    return QDate(today.year(), today.month(), 1).addMonths(-months);
}
} // namespace

Period defaultBrowsePeriod(const QDate &today) {
    return {midnight(firstOfMonthBack(today, 1)), midnight(today.addDays(10))};
}

Period wholeDays(const Period &chosen) {
    // Times of day in the chosen period are dropped; only the two dates count.
    return {midnight(chosen.SDAT.date()), QDateTime(chosen.EDAT.date(), QTime(23, 59, 59, 999))};
}

QVector<MenuPeriod> menuPeriods(const QDate &today) {
    const QDate ahead = today.addDays(10);
    const QDate year = firstOfMonthBack(today, 12), quarter = firstOfMonthBack(today, 3),
                lastMonth = firstOfMonthBack(today, 1), thisMonth = firstOfMonthBack(today, 0);
    // The day before the first of this month is the last day of last month, whatever that month's
    // length.
    const QDate lastMonthEnd = thisMonth.addDays(-1);
    return {
        {QStringLiteral("Год c ") + dayText(year), {midnight(year), midnight(ahead)}},
        {QStringLiteral("Квартал c ") + dayText(quarter), {midnight(quarter), midnight(ahead)}},
        {QStringLiteral("Прошлый месяц c ") + dayText(lastMonth) + QStringLiteral(" по ") +
             dayText(lastMonthEnd),
         {midnight(lastMonth), midnight(lastMonthEnd)}},
        {QStringLiteral("Текущий Месяц c ") + dayText(thisMonth), {midnight(thisMonth), midnight(ahead)}},
        {QStringLiteral("Сегодня ") + dayText(today), {midnight(today), midnight(today.addDays(1))}},
    };
}

QString periodCaption(const Period &p) {
    return dayText(p.SDAT.date()) + QLatin1Char('-') + dayText(p.EDAT.date());
}

} // namespace kelbra
