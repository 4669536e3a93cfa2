// kelbra-cli sheet, run as a separate program the way an administrator would.
#include "SheetFixtures.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct CliRun {
    int rc = -1;
    QString out, err;
};

CliRun cli(const QStringList &args) {
    static QTemporaryDir home;
    QProcess p;
    p.start(QStringLiteral(KELBRA_CLI), QStringList{QStringLiteral("--home"), home.path()} + args);
    CliRun r;
    if (!p.waitForFinished(120000))
        return r;
    r.rc = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

class SheetCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "spreadsheet_cli_tests";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
};

TEST_F(SheetCommand, PrintsTheActiveSheetAsEachDriversImportReadsIt) {
    const QString file = kelbra::test::sheetFixture(QStringLiteral("price.xlsx"));
    struct Case {
        const char *driver;
        QString expected;
    };
    const Case cases[] = {
        {"excel", QStringLiteral("Наименование\tЦена\tГоден до\tКод\tКол-во\n"
                                 "Аспирин 500 мг\t125,5\t15.03.2025\t00123\t10\n"
                                 "Бинт \"стерильный\"\t0\t\tA-1\t2,75\n"
                                 "Строка1 Строка2\t0,123456\t15.03.2025 14:30:00\t\t251\n"
                                 "\t\t\t\t\n"
                                 "В кавычках \"двойных\"\t-3,25\tTrue\tЁлка\t\n")},
        {"calc", QStringLiteral("Наименование\tЦена\tГоден до\tКод\tКол-во\n"
                                "Аспирин 500 мг\t125,5\t45731\t00123\t10\n"
                                "Бинт \"стерильный\"\t0\t\tA-1\t2,75\n"
                                "Строка1 Строка2\t0,1235\t45731,6042\t\t=B2*2\n"
                                "\t\t\t\t\n"
                                "В кавычках \"двойных\"\t-3,25\t=TRUE()\tЁлка\t\n")},
    };
    for (const auto &c : cases) {
        const CliRun r = cli({QStringLiteral("sheet"), QStringLiteral("--driver"), QString::fromLatin1(c.driver), file});
        EXPECT_EQ(r.rc, 0) << c.driver << ": " << r.err.toStdString();
        EXPECT_EQ(r.out, c.expected) << c.driver;
    }
    const CliRun two = cli({QStringLiteral("sheet"), QStringLiteral("--driver"), QStringLiteral("excel"), file,
                         QStringLiteral("--rows"), QStringLiteral("2")});
    EXPECT_EQ(two.out.count(QLatin1Char('\n')), 2);
}

TEST_F(SheetCommand, RefusesBadArgumentsAndUnreadableFiles) {
    const QString file = kelbra::test::sheetFixture(QStringLiteral("price.xlsx"));
    EXPECT_EQ(cli({QStringLiteral("sheet"), QStringLiteral("--driver"), QStringLiteral("lotus"), file}).rc, 2);
    EXPECT_EQ(cli({QStringLiteral("sheet"), file}).rc, 2);
    EXPECT_EQ(cli({QStringLiteral("sheet"), QStringLiteral("--driver"), QStringLiteral("excel"), file,
                   QStringLiteral("--rows"), QStringLiteral("x")}).rc, 2);
    const CliRun missing = cli({QStringLiteral("sheet"), QStringLiteral("--driver"), QStringLiteral("calc"),
                             QStringLiteral("/nonexistent/price.xlsx")});
    EXPECT_EQ(missing.rc, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("/nonexistent/price.xlsx")));
}

} // namespace
