// kelbra-cli sheet, run as a separate program the way an administrator would.
#include "SheetFixtures.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// rc stays -1 when the program does not finish in time, so a hang shows as a wrong exit code.
struct CliRun {
    int rc = -1;
    QString out, err;
};

// Every run shares one static temporary home, passed as --home ahead of the arguments. The input
// is written and the write channel closed, so the program sees end of input after it.
CliRun cli(const QStringList &args, const QByteArray &input = {}) {
    static QTemporaryDir home;
    QProcess p;
    p.start(QStringLiteral(KELBRA_CLI), QStringList{QStringLiteral("--home"), home.path()} + args);
    p.write(input);
    p.closeWriteChannel();
    CliRun r;
    // Waits up to 120000 ms. On timeout the result keeps rc -1 and empty outputs.
    if (!p.waitForFinished(120000))
        return r;
    r.rc = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

class SheetCommand : public ::testing::Test {
protected:
    // QCoreApplication keeps the argc and argv it is given, so both are static. The application is
    // made once for the program and never deleted.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "spreadsheet_cli_tests";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
};

// The excel driver prints formatted texts. The calc driver prints raw values: the date as its
// serial 45731, the formula as =B2*2 and the boolean as =TRUE(). Columns are tab-separated, a line
// feed inside a cell becomes a space, and the empty row 5 is four tabs.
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
        const CliRun r =
            cli({QStringLiteral("sheet"), QStringLiteral("--driver"), QString::fromLatin1(c.driver), file});
        EXPECT_EQ(r.rc, 0) << c.driver << ": " << r.err.toStdString();
        EXPECT_EQ(r.out, c.expected) << c.driver;
    }
    // --rows 2 limits the output to two lines.
    const CliRun two = cli({QStringLiteral("sheet"), QStringLiteral("--driver"), QStringLiteral("excel"),
                            file, QStringLiteral("--rows"), QStringLiteral("2")});
    EXPECT_EQ(two.out.count(QLatin1Char('\n')), 2);
}

// Exit code 2 marks bad arguments: an unknown driver, no driver, or a non-numeric --rows. Exit
// code 1 marks a file that cannot be read, and the message names that file.
TEST_F(SheetCommand, RefusesBadArgumentsAndUnreadableFiles) {
    const QString file = kelbra::test::sheetFixture(QStringLiteral("price.xlsx"));
    EXPECT_EQ(cli({QStringLiteral("sheet"), QStringLiteral("--driver"), QStringLiteral("lotus"), file}).rc,
              2);
    EXPECT_EQ(cli({QStringLiteral("sheet"), file}).rc, 2);
    EXPECT_EQ(cli({QStringLiteral("sheet"), QStringLiteral("--driver"), QStringLiteral("excel"), file,
                   QStringLiteral("--rows"), QStringLiteral("x")})
                  .rc,
              2);
    const CliRun missing = cli({QStringLiteral("sheet"), QStringLiteral("--driver"), QStringLiteral("calc"),
                                QStringLiteral("/nonexistent/price.xlsx")});
    EXPECT_EQ(missing.rc, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("/nonexistent/price.xlsx")));
}

} // namespace

// A protected file: Excel's built-in password opens it as is; another password comes as the
// first line of standard input, never on the command line, and is never printed.
TEST_F(SheetCommand, ProtectedFilesTakeTheirPasswordFromStandardInput) {
    const auto file = [](const char *name) {
        return kelbra::test::sheetFixture(QStringLiteral("encrypted/") + QString::fromLatin1(name));
    };
    const QString rows = QStringLiteral("Артикул\tНаименование\tЦена\n"
                                        "А-001\tБолт М8 оцинкованный\t12,5\n"
                                        "А-002\tГайка М8\t3,75\n");
    const QStringList sheet{QStringLiteral("sheet"), QStringLiteral("--driver"), QStringLiteral("excel")};
    const QStringList fromStdin = sheet + QStringList{QStringLiteral("--password-stdin")};
    const QString asked = QStringLiteral("Файл защищён паролем: agile-password.xlsx");

    // standard-default.xlsx opens with no password input at all.
    const CliRun builtIn = cli(sheet + QStringList{file("standard-default.xlsx")});
    EXPECT_EQ(builtIn.rc, 0) << builtIn.err.toStdString();
    EXPECT_EQ(builtIn.out, rows);

    // Without --password-stdin the protected file fails with exit code 1, and the message names
    // the file.
    const CliRun none = cli(sheet + QStringList{file("agile-password.xlsx")});
    EXPECT_EQ(none.rc, 1);
    EXPECT_TRUE(none.err.contains(asked)) << none.err.toStdString();

    // The trailing CRLF is dropped from the password line.
    const CliRun right = cli(fromStdin + QStringList{file("agile-password.xlsx")}, "Пароль1\r\n");
    EXPECT_EQ(right.rc, 0) << right.err.toStdString();
    EXPECT_EQ(right.out, rows);

    // A wrong password ends the same way as no password, and its text never appears in the error
    // output.
    const CliRun wrong = cli(fromStdin + QStringList{file("agile-password.xlsx")}, "Пароль2\n");
    EXPECT_EQ(wrong.rc, 1);
    EXPECT_TRUE(wrong.err.contains(asked)) << wrong.err.toStdString();
    EXPECT_FALSE(wrong.err.contains(QStringLiteral("Пароль2")));

    // Calc asks for passwords its own way: the flag is refused there.
    EXPECT_EQ(cli({QStringLiteral("sheet"), QStringLiteral("--driver"), QStringLiteral("calc"),
                   QStringLiteral("--password-stdin"), file("agile-password.xlsx")},
                  "x\n")
                  .rc,
              2);
}
