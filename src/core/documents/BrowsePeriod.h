#pragma once
// The browse period of the document browsers: one date range shared by all of them, chosen from
// a menu of ready-made periods computed from today, or typed in a dialog.
#include <QDateTime>
#include <QString>
#include <QVector>

namespace kelbra {

struct Period {
    QDateTime SDAT;
    QDateTime EDAT;
};

// From the first day of the previous month to today plus ten days, both at midnight.
Period defaultBrowsePeriod(const QDate &today);

// A choice made in the menu or the dialog as the browsers use it: the start at 00:00 of its
// day, the end at the last millisecond of its day (23:59:59.999).
Period wholeDays(const Period &chosen);

// The ready-made periods of the menu, in its order after "Выбрать период...": year, quarter,
// last month, current month, day; their captions with dates as "dd.mm.yyyy" (the "c" of the
// captions is the Latin letter). Periods as chosen, before wholeDays.
struct MenuPeriod {
    QString caption;
    Period period;
};
QVector<MenuPeriod> menuPeriods(const QDate &today);

// The period bar's button: "dd.mm.yyyy-dd.mm.yyyy".
QString periodCaption(const Period &p);

} // namespace kelbra
