// "Изменения прайса" and "Вернуть прежний прайс" in the price-list browser, on a real store.
#include "PriceFixture.h"
#include "WidgetTests.h"
#include "prices/PriceImport.h"
#include "prices/PriceList.h"
#include "prices/PriceListsPane.h"
#include "shell/Pane.h"
#include "util/DataGrid.h"
#include "util/Workstation.h"

#include <QStandardItemModel>

using namespace kelbra;
using namespace kelbra::test;

namespace {

class PreviousListScreen : public PriceStore {
protected:
    void SetUp() override {
        widgetApp("price_screens_tests");
        PriceStore::SetUp();
    }
    // Imports rows "name=price" for the supplier as of `day`, as the import window does.
    void importList(int supplier, const QStringList &rows, const QDate &day) {
        struct Sheet : PriceSheet {
            QStringList rows;
            QString cellText(int row, int col) override {
                if (row > rows.size())
                    return QString();
                return rows[row - 1].section(QLatin1Char('='), col - 1, col - 1);
            }
        } sheet;
        sheet.rows = rows;
        ImportMapping m;
        m.setCell(1, mrName, QStringLiteral("A"));
        m.setCell(1, mrPrice, QStringLiteral("B"));
        readPriceRows(*ds, supplier, m, Currency(), sheet, nullptr, day);
        writePartnerParam(*ds, supplier, QStringLiteral("PDAT"), Workstation::current().formatDate(day));
    }
    QString names(int supplier) {
        return scalar(QStringLiteral("SELECT LIST(LNAM || '=' || CAST(CENA1 AS INTEGER)) FROM "
                                     "(SELECT * FROM PRICES WHERE LSUPP=:L ORDER BY PRKEY)"),
                      {{QStringLiteral("L"), supplier}})
            .toString();
    }
};

TEST_F(PreviousListScreen, BrowserShowsTheChangesAndRestoresThePreviousList) {
    const int alpha = addSupplier(QStringLiteral("Альфа"));
    const int beta = addSupplier(QStringLiteral("Бета"));
    importList(alpha, {QStringLiteral("Бинт=10"), QStringLiteral("Вата=20")}, QDate(2026, 3, 2));
    importList(alpha, {QStringLiteral("Бинт=12"), QStringLiteral("Йод=5")}, QDate(2026, 4, 6));
    importList(beta, {QStringLiteral("Зелёнка=3")}, QDate(2026, 4, 6));
    PriceListsPane pane(nullptr, *ds, ui);
    pane.run(std::make_unique<PaneInfo>());
    pane.resize(1100, 700);
    pane.show();
    ASSERT_EQ(pane.currentKey(), alpha);

    click(pane.btnChanges);
    ASSERT_FALSE(ui.log.empty());
    EXPECT_EQ(ui.log.back().caption, QStringLiteral("Изменения прайса"));
    const QString shown = ui.log.back().text;
    EXPECT_TRUE(shown.contains(QStringLiteral("Строк было 2, стало 2: добавлено 1, пропало 1, подорожало 1, "
                                              "подешевело 0, без изменений 0")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(
        QStringLiteral("Бинт: %1 → %2 (%3)")
            .arg(Currency::fromInt(10).format(2), Currency::fromInt(12).format(2), percentText(20.0))))
        << shown.toStdString();

    const QString april = names(alpha);
    ui.answers = {MsgButton::No};
    click(pane.btnRestore);
    EXPECT_EQ(names(alpha), april);

    ui.answers = {MsgButton::Yes};
    click(pane.btnRestore);
    EXPECT_EQ(names(alpha), QStringLiteral("Бинт=10,Вата=20"));
    EXPECT_EQ(pane.currentKey(), alpha);
    EXPECT_EQ(pane.model->index(0, 1).data().toString(),
              Workstation::current().formatDate(QDate(2026, 3, 2)));

    // A supplier with no previous list: said, nothing changed.
    pane.dbgrdBrowse->setCurrentIndex(pane.model->index(1, 0));
    ASSERT_EQ(pane.currentKey(), beta);
    ui.answers = {MsgButton::Yes};
    click(pane.btnRestore);
    EXPECT_EQ(ui.log.back().text,
              QStringLiteral("Прежнего прайс-листа этого поставщика нет: прайс-лист не изменён."));
    EXPECT_EQ(names(beta), QStringLiteral("Зелёнка=3"));
    pane.close();
}

} // namespace
