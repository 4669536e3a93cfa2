// The browse period's menu computed from a given today: calendar months back, the previous
// month's last day (leap February included), the ten-day margin, and whole days once chosen.
#include "documents/BrowsePeriod.h"

#include <gtest/gtest.h>

using namespace kelbra;

namespace {
// Formats a date-time down to milliseconds, so the whole-day end 23:59:59.999 can be compared as
// text.
QString day(const QDateTime &t) {
    return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
}
} // namespace

TEST(BrowsePeriod, MenuPeriodsFromToday) {
    // The 2024 case falls in a leap year, so last month ends on 29.02, while 2026 gives 28.02.
    const struct {
        QDate today;
        const char *captions[5];
    } cases[] = {
        {QDate(2026, 3, 31),
         {"Год c 01.03.2025", "Квартал c 01.12.2025", "Прошлый месяц c 01.02.2026 по 28.02.2026",
          "Текущий Месяц c 01.03.2026", "Сегодня 31.03.2026"}},
        {QDate(2026, 1, 15),
         {"Год c 01.01.2025", "Квартал c 01.10.2025", "Прошлый месяц c 01.12.2025 по 31.12.2025",
          "Текущий Месяц c 01.01.2026", "Сегодня 15.01.2026"}},
        {QDate(2024, 3, 10),
         {"Год c 01.03.2023", "Квартал c 01.12.2023", "Прошлый месяц c 01.02.2024 по 29.02.2024",
          "Текущий Месяц c 01.03.2024", "Сегодня 10.03.2024"}},
    };
    for (const auto &c : cases) {
        const QVector<MenuPeriod> menu = menuPeriods(c.today);
        ASSERT_EQ(menu.size(), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(menu[i].caption, QString::fromUtf8(c.captions[i])) << c.today.toString().toStdString();
        // The year, quarter and current-month items all end ten days past today at midnight. For
        // example, 31.03.2026 gives 10.04.2026 00:00.
        const QDateTime ahead(c.today.addDays(10), QTime(0, 0));
        // Index 2, last month, is left out because it ends on that month's last day, not ten days
        // ahead.
        for (int i : {0, 1, 3})
            EXPECT_EQ(menu[i].period.EDAT, ahead) << i;
        // "Сегодня" runs from today's midnight to the next midnight.
        EXPECT_EQ(menu[4].period.SDAT, QDateTime(c.today, QTime(0, 0)));
        EXPECT_EQ(menu[4].period.EDAT, QDateTime(c.today.addDays(1), QTime(0, 0)));
        // The caption must use the Latin letter c, so a Cyrillic с here fails the test.
        EXPECT_TRUE(menu[0].caption.contains(QLatin1String(" c "))) << "the Latin c";
    }
}

TEST(BrowsePeriod, AChoiceCoversWholeDaysAndTheDefaultStartsLastMonth) {
    // The 15:30 start drops to midnight and the 08:00 end rises to 23:59:59.999, widening the
    // choice to whole days.
    const Period chosen =
        wholeDays({QDateTime(QDate(2026, 2, 1), QTime(15, 30)), QDateTime(QDate(2026, 2, 28), QTime(8, 0))});
    EXPECT_EQ(day(chosen.SDAT), QStringLiteral("01.02.2026 00:00:00.000"));
    EXPECT_EQ(day(chosen.EDAT), QStringLiteral("28.02.2026 23:59:59.999"));
    EXPECT_EQ(periodCaption(chosen), QStringLiteral("01.02.2026-28.02.2026"));
    // For 5 Jan 2026 the default runs from 1 Dec 2025 to 15 Jan 2026, ten days past today.
    const Period start = defaultBrowsePeriod(QDate(2026, 1, 5));
    EXPECT_EQ(day(start.SDAT), QStringLiteral("01.12.2025 00:00:00.000"));
    EXPECT_EQ(day(start.EDAT), QStringLiteral("15.01.2026 00:00:00.000"));
}
