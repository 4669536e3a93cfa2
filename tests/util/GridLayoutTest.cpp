// Grid column layouts kept in the user's parameter string.
#include "TestSupport.h"
#include "store/StoreSession.h"
#include "util/DataGrid.h"
#include "util/Errors.h"
#include "util/ParamString.h"

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <gtest/gtest.h>

using namespace kelbra;

namespace {
// One QApplication serves the whole test program, since widgets need one. argc and argv are static
// because QApplication keeps references to them for its lifetime.
QApplication &app() {
    static int argc = 1;
    static char name[] = "grid_tests";
    static char *argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

// Members are built in declaration order, and each database object takes the ones before it, so
// this order must stay. The three columns A, B and C have designed widths 50, 60 and 0.
struct Grid {
    db::Attachment att;
    db::Transaction tr{att};
    db::Dataset ds{att, tr};
    DatasetModel model{ds};
    DataGrid grid;
    Grid() {
        grid.setModel(&model);
        setGridColumns(grid, {{QStringLiteral("A"), Qt::AlignLeft, QStringLiteral("Колонка А"), 50, {}},
                              {QStringLiteral("B"), Qt::AlignRight, QStringLiteral("Б"), 60, {}},
                              {QStringLiteral("C"), Qt::AlignLeft, QStringLiteral("В"), 0, {}}});
    }
    // Field names in visual order, read position by position.
    QStringList order() const {
        QStringList r;
        for (int v = 0; v < 3; ++v)
            r << grid.fieldAtPosition(v);
        return r;
    }
};
} // namespace

TEST(GridLayout, StoredPositionsAndWidthsAreApplied) {
    app();
    test::TempHome home;
    StoreSession ds;
    // Keys are this prefix plus a field name plus "Index" or "Width".
    const QString p = QStringLiteral("TfrmVocsSuppliers|TDBGrid");
    QString params;
    // A to position 2, B to 0 and C to 1 gives the visual order B, C, A.
    for (const auto &[f, idx] : {std::pair{"A", "2"}, {"B", "0"}, {"C", "1"}})
        params = setParamValue(params, p + QLatin1String(f) + QStringLiteral("Index"), QLatin1String(idx));
    params = setParamValue(params, p + QStringLiteral("BWidth"), QStringLiteral("123"));
    params = setParamValue(params, p + QStringLiteral("CWidth"), QStringLiteral("abc"));
    ds.setUserParamString(params);
    Grid g;
    // The width before loading is kept, because the non-numeric CWidth must leave it as it was.
    const int cDefault = g.grid.columnWidth(2);
    loadGridLayout(ds, QStringLiteral("TfrmVocsSuppliers"), g.grid);
    EXPECT_EQ(g.order(), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(g.grid.columnWidth(1), 123);
    EXPECT_EQ(g.grid.columnWidth(2), cDefault); // a bad value is ignored
    // A has no width key, so it keeps its designed 50.
    EXPECT_EQ(g.grid.columnWidth(0), 50);

    // Another form's keys do not apply; without index keys the designed order stays.
    Grid other;
    // The keys start with another form's name, so none of them match this one.
    loadGridLayout(ds, QStringLiteral("TfrmVocsUsersRights"), other.grid);
    EXPECT_EQ(other.order(), (QStringList{"A", "B", "C"}));

    // Saving writes both keys of every column with its present position.
    g.grid.setColumnWidth(0, 77);
    saveGridLayout(ds, QStringLiteral("TfrmVocsSuppliers"), g.grid);
    EXPECT_EQ(getParamValue(ds.getUserParamString(), p + QStringLiteral("AWidth")), QStringLiteral("77"));
    // The index is the column's visual position at save time: A, moved to the end, saves 2.
    EXPECT_EQ(getParamValue(ds.getUserParamString(), p + QStringLiteral("AIndex")), QStringLiteral("2"));
    EXPECT_EQ(getParamValue(ds.getUserParamString(), p + QStringLiteral("BIndex")), QStringLiteral("0"));
    Grid again;
    loadGridLayout(ds, QStringLiteral("TfrmVocsSuppliers"), again.grid);
    EXPECT_EQ(again.order(), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(again.grid.columnWidth(0), 77);
}

// Lookup is case-sensitive: "b" does not find B and throws UserError.
TEST(GridLayout, findGridColumn) {
    app();
    Grid g;
    EXPECT_EQ(findGridColumn(g.grid, QStringLiteral("B")), 1);
    try {
        findGridColumn(g.grid, QStringLiteral("b"));
        FAIL();
    } catch (const UserError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не могу найти колонку!"));
    }
}

// Text columns share the width by what they hold: a producer or a supplier that fits its share
// is shown whole, the long names take what is left; with room to spare nothing is cut and the
// grid is filled. Narrow, the names are cut and nothing else.
TEST(GridLayout, TextColumnsShareTheWidthByWhatTheyHold) {
    app();
    QStandardItemModel model(0, 3);
    model.setHorizontalHeaderLabels(
        {QStringLiteral("Наименование"), QStringLiteral("Поставщик"), QStringLiteral("Производитель")});
    model.appendRow({new QStandardItem(QStringLiteral("Масло подсолнечное нерафинированное первого холодного "
                                                      "отжима, бутылка стеклянная 0,5 л")),
                     new QStandardItem(QStringLiteral("Альфа")),
                     new QStandardItem(QStringLiteral("Нижфарм ОАО (Россия, Нижний Новгород)"))});
    model.appendRow({new QStandardItem(QStringLiteral("Бинт")), new QStandardItem(QStringLiteral("Бета")),
                     new QStandardItem(QStringLiteral("Нет"))});
    // One width is too narrow for every column's content and the other leaves room to spare,
    // covering both branches below.
    for (const int width : {700, 2000}) {
        SCOPED_TRACE(width);
        DataGrid grid;
        grid.verticalHeader()->hide();
        grid.setModel(&model);
        grid.setFieldNames({QStringLiteral("LNAM"), QStringLiteral("SUPPNAM"), QStringLiteral("PRODUCER")});
        grid.setTextColumns({QStringLiteral("LNAM"), QStringLiteral("SUPPNAM"), QStringLiteral("PRODUCER")});
        // Designed widths are set first so the sharing starts from them, as it would on a form.
        for (const auto &[c, designed] : {std::pair{0, 302}, {1, 170}, {2, 159}})
            grid.assignColumnWidth(c, designed);
        grid.resize(width, 300);
        grid.show();
        // Processing events lets the show and resize take effect before any width is measured.
        QApplication::processEvents();
        // The viewport width excludes the frame and header, so it is the room the three columns
        // must fill exactly.
        const int room = grid.viewport()->width();
        EXPECT_EQ(grid.columnWidth(0) + grid.columnWidth(1) + grid.columnWidth(2), room);
        EXPECT_GE(grid.columnWidth(1), grid.contentWidth(1));
        EXPECT_GE(grid.columnWidth(2), grid.contentWidth(2));
        if (room >= grid.contentWidth(0) + grid.contentWidth(1) + grid.contentWidth(2))
            EXPECT_GE(grid.columnWidth(0), grid.contentWidth(0));
        else
            EXPECT_GT(grid.columnWidth(0), grid.columnWidth(2)); // the names keep the most
    }
}
