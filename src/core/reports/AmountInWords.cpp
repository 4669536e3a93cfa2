/*
 * Spells a money amount in Russian for printed totals. amountInWords rounds to kopecks and splits
 * the roubles into trillions, billions, millions and thousands down to the units. Each group of
 * 1..999 is spelled by hundredsInWords and followed by a noun whose form pluralRu chooses. The
 * kopecks follow as two digits and their noun.
 */
#include "reports/AmountInWords.h"

#include <QStringList>
#include <array>

namespace kelbra {

QString pluralRu(int64_t n, const QString &one, const QString &few, const QString &many) {
    // The sign is dropped, so -21 takes the same form as 21.
    n = n < 0 ? -n : n;
    const int64_t lastTwo = n % 100, last = n % 10;
    // 11–14 are checked before the last digit, so 111 gives "many" even though its last digit is
    // 1, while 21 gives "one".
    if (lastTwo >= 11 && lastTwo <= 14)
        return many;
    if (last == 1)
        return one;
    if (last >= 2 && last <= 4)
        return few;
    return many;
}

namespace {

// 1..999 in words; `feminine` for the thousands ("одна тысяча", "две тысячи").
QStringList hundredsInWords(int n, bool feminine) {
    static const std::array<const char *, 10> hundreds{"",          "сто",      "двести",   "триста",
                                                       "четыреста", "пятьсот",  "шестьсот", "семьсот",
                                                       "восемьсот", "девятьсот"};
    static const std::array<const char *, 10> tens{
        "",          "",           "двадцать",  "тридцать",    "сорок",
        "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят", "девяносто"};
    static const std::array<const char *, 10> teens{
        "десять",     "одиннадцать", "двенадцать", "тринадцать",   "четырнадцать",
        "пятнадцать", "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать"};
    static const std::array<const char *, 10> units{"",     "один",  "два",  "три",    "четыре",
                                                    "пять", "шесть", "семь", "восемь", "девять"};
    QStringList w;
    if (n / 100)
        w << QString::fromUtf8(hundreds[size_t(n / 100)]);
    const int rest = n % 100;
    // Ten to nineteen are single words, so they end the group without a separate units word: 512
    // gives "пятьсот двенадцать".
    if (rest >= 10 && rest < 20) {
        w << QString::fromUtf8(teens[size_t(rest - 10)]);
        return w;
    }
    if (rest / 10)
        w << QString::fromUtf8(tens[size_t(rest / 10)]);
    const int u = rest % 10;
    // Only 1 and 2 have feminine forms. For the thousands, 2000 reads "две тысячи".
    if (u == 1 && feminine)
        w << QStringLiteral("одна");
    else if (u == 2 && feminine)
        w << QStringLiteral("две");
    else if (u)
        w << QString::fromUtf8(units[size_t(u)]);
    return w;
}

struct Scale {
    int64_t size;
    bool feminine;
    const char *one, *few, *many;
};

} // namespace

QString amountInWords(Currency amount) {
    // The raw value is rounded to hundredths first, then divided down to whole kopecks.
    const int64_t kopecksTotal = roundHalfUp2(amount).raw() / (Currency::Scale / 100);
    const bool negative = kopecksTotal < 0;
    const int64_t abs = negative ? -kopecksTotal : kopecksTotal;
    int64_t roubles = abs / 100;
    const int kopecks = int(abs % 100);

    static const std::array<Scale, 4> scales{{{1000000000000LL, false, "триллион", "триллиона", "триллионов"},
                                              {1000000000LL, false, "миллиард", "миллиарда", "миллиардов"},
                                              {1000000LL, false, "миллион", "миллиона", "миллионов"},
                                              {1000LL, true, "тысяча", "тысячи", "тысяч"}}};
    QStringList words;
    if (negative)
        words << QStringLiteral("минус");
    // A zero rouble amount gets "ноль", and the groups below then add nothing. 0.05 reads "ноль
    // рублей 05 копеек".
    if (roubles == 0)
        words << QStringLiteral("ноль");
    for (const Scale &s : scales) {
        const int64_t count = roubles / s.size;
        // Each scale takes its count off roubles, so after the loop only 0..999 remains. For
        // 2597.28, the thousands count is 2 ("две тысячи") and 597 is left.
        roubles %= s.size;
        if (count == 0)
            continue;
        // A Currency holds less than a thousand trillions: every count is below 1000.
        words << hundredsInWords(int(count), s.feminine);
        words << pluralRu(count, QString::fromUtf8(s.one), QString::fromUtf8(s.few),
                          QString::fromUtf8(s.many));
    }
    words << hundredsInWords(int(roubles), false);
    // The noun's form comes from the whole rouble amount, not from the reduced remainder. 2597
    // ends in 7, which gives "рублей".
    const int64_t whole = abs / 100;
    words << pluralRu(whole, QStringLiteral("рубль"), QStringLiteral("рубля"), QStringLiteral("рублей"));
    words << QStringLiteral("%1").arg(kopecks, 2, 10, QLatin1Char('0'));
    words << pluralRu(kopecks, QStringLiteral("копейка"), QStringLiteral("копейки"),
                      QStringLiteral("копеек"));
    // Empty entries are removed before joining, so no double blanks appear.
    words.removeAll(QString());
    return words.join(QLatin1Char(' '));
}

} // namespace kelbra
