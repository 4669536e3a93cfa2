// The sheet viewer window on the offscreen platform: what "visible" shows for both drivers.
#include "SheetFixtures.h"
#include "TestSupport.h"
#include "WidgetTests.h"

#include "shell/HelpWindow.h"
#include "spreadsheet/BuiltInSpreadsheet.h"
#include "spreadsheet/CalcOffice.h"
#include "spreadsheet/CalcSpreadsheet.h"
#include "spreadsheet/SheetViewerWindow.h"
#include "util/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kelbra;
using namespace kelbra::test;

namespace {

// The comma expression registers the office shutdown during static initialisation, before any test
// runs. The bool only gives the call a place.
const bool officeEnds = (endOfficeAfterTests(), true);

class SheetViewer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kelbra::test::widgetApp("spreadsheet_viewer_tests"); }
    // Installs the viewer host for each test and keeps a pointer to it.
    void SetUp() override { host = &SheetViewerWindows::install(); }
    // Removes the host, closes every top-level window and runs deferred deletions, so no viewer
    // reaches the next test.
    void TearDown() override {
        SheetViewerHost::install(nullptr);
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Deferred deletions run first so closed viewers have left the top-level list. The result is
    // null when there is no visible viewer or more than one, so a duplicate window fails the same
    // checks as a missing one.
    static SheetViewerWindow *onlyViewer() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SheetViewerWindow *found = nullptr;
        int count = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *v = qobject_cast<SheetViewerWindow *>(w); v && v->isVisible()) {
                found = v;
                ++count;
            }
        return count == 1 ? found : nullptr;
    }
    // Model indexes start at 0, so cell(v, 0, 1) is sheet cell (1, 2).
    static QString cell(SheetViewerWindow *v, int row, int col) {
        return v->grid()->model()->index(row, col).data().toString();
    }

    TempHome home;
    SheetViewerWindows *host = nullptr;
};

TEST_F(SheetViewer, ExportDocumentShowsLettersNumbersAndCanBeSaved) {
    std::unique_ptr<BuiltInSpreadsheet> excel;
    ASSERT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
    ASSERT_TRUE(excel->createDocument());
    // Nothing is shown while the document is hidden; the viewer appears only on setVisible(true).
    excel->setVisible(false);
    excel->Sheet.setName(QStringLiteral("Заказ покупателя"));
    excel->Sheet.cells(1, 2).setValue(QStringLiteral("Заказ № 5"));
    excel->Sheet.cells(6, 1).setValue(1);
    excel->Sheet.cells(6, 3).setValue(12.5);
    excel->Sheet.Columns(2).setColumnWidth(50);
    EXPECT_EQ(onlyViewer(), nullptr) << "hidden while filled";
    excel->setVisible(true);
    excel.reset(); // the export lets the driver go; the window stays with its document

    SheetViewerWindow *v = onlyViewer();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->windowTitle(), QStringLiteral("Книга1"));
    const QAbstractItemModel *m = v->grid()->model();
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("A"));
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), QStringLiteral("C"));
    EXPECT_EQ(m->headerData(5, Qt::Vertical).toString(), QStringLiteral("6"));
    EXPECT_EQ(cell(v, 0, 1), QStringLiteral("Заказ № 5"));
    EXPECT_EQ(cell(v, 5, 2), QStringLiteral("12,5"));
    EXPECT_FALSE(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_GT(v->grid()->columnWidth(1), 3 * v->grid()->columnWidth(0))
        << "50 characters against the default";
    EXPECT_EQ(v->sheetTabs()->tabText(0), QStringLiteral("Заказ покупателя"));

    // A created document can be saved from the viewer.
    ASSERT_TRUE(v->saveAsButton()->isVisible());
    const QString path = home.file(QStringLiteral("Заказ покупателя.xlsx"));
    // Replaces the file dialog: it checks that .xlsx is offered and returns the path under the
    // temporary home.
    v->chooseSaveFile = [&](QWidget *, const QString &filter) {
        EXPECT_TRUE(filter.contains(QStringLiteral("*.xlsx")));
        return path;
    };
    v->saveAsButton()->click();
    // After saving, the title follows the new file name. A second driver rereads the file to show
    // the text was written.
    EXPECT_EQ(v->windowTitle(), QStringLiteral("Заказ покупателя.xlsx"));
    std::unique_ptr<BuiltInSpreadsheet> reader;
    ASSERT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, reader));
    ASSERT_TRUE(reader->openDocument(path));
    EXPECT_EQ(reader->Sheet.cells(1, 2).Text(), QStringLiteral("Заказ № 5"));
}

TEST_F(SheetViewer, OpenedFileShowsItsSheetsReadOnlyAndGoesWithTheDocument) {
    std::unique_ptr<BuiltInSpreadsheet> excel;
    ASSERT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
    ASSERT_TRUE(excel->openDocument(sheetFixture(QStringLiteral("price.xlsx"))));
    excel->setVisible(true);
    SheetViewerWindow *v = onlyViewer();
    ASSERT_NE(v, nullptr);
    // An opened file gets no save button.
    EXPECT_FALSE(v->saveAsButton()->isVisible());
    ASSERT_EQ(v->sheetTabs()->count(), 2);
    // Row 2, column 3 of the first sheet shows the date as the driver's text.
    EXPECT_EQ(cell(v, 1, 2), QStringLiteral("15.03.2025"));
    v->sheetTabs()->setCurrentIndex(1);
    EXPECT_EQ(cell(v, 0, 0), QStringLiteral("второй лист"));

    // Closing the document closes its viewer.
    excel->closeDocument(false);
    EXPECT_EQ(onlyViewer(), nullptr);
}

// The file's preview opens beside the window the person works in (the import window, most of
// the screen and centred), not over its buttons, all within the screen; F1 in it answers for
// that window.
TEST_F(SheetViewer, PreviewOpensBesideTheWindowItWasOpenedFrom) {
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget importing;
    importing.setObjectName(QStringLiteral("frmImport"));
    auto *lay = new QVBoxLayout(&importing);
    lay->addWidget(new QTableView(&importing), 1);
    auto *button = new QPushButton(QStringLiteral("Импортировать"), &importing);
    lay->addWidget(button);
    // The import window takes 70% of the width and 80% of the height of the available area. On
    // 1920 by 1040 that is 1344 by 832, leaving 576 pixels across for the preview.
    importing.setGeometry(fittedGeometry(QSize(room.width() * 7 / 10, room.height() * 4 / 5), room));
    importing.show();
    importing.activateWindow();
    // Placement depends on the active window, so the test waits until the import window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&importing));

    std::unique_ptr<BuiltInSpreadsheet> excel;
    ASSERT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
    ASSERT_TRUE(excel->openDocument(sheetFixture(QStringLiteral("price.xlsx"))));
    excel->setVisible(true);
    SheetViewerWindow *v = onlyViewer();
    ASSERT_NE(v, nullptr);
    // Both windows stay within the available area and do not overlap, and neither is narrower than
    // its minimum size hint.
    EXPECT_TRUE(room.contains(v->frameGeometry()));
    EXPECT_TRUE(room.contains(importing.frameGeometry()));
    EXPECT_FALSE(v->frameGeometry().intersects(importing.frameGeometry()));
    EXPECT_GE(importing.width(), importing.minimumSizeHint().width());
    EXPECT_GE(v->width(), v->minimumSizeHint().width());
    // F1 in the preview gives the import window's help context, which must be set.
    EXPECT_EQ(helpContextOf(v), helpContextOf(&importing));
    EXPECT_GT(helpContextOf(v), 0);
    excel->closeDocument(false);

    // The screen names its window when the active one is still another (activation comes late,
    // or never without a window manager): the preview goes beside the named one.
    importing.setGeometry(fittedGeometry(QSize(room.width() * 7 / 10, room.height() * 4 / 5), room));
    // A window covering the whole available area becomes the active one.
    QWidget behind;
    behind.setGeometry(room);
    behind.show();
    behind.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&behind));
    const QRect behindBefore = behind.geometry();
    // The OpenedFrom object names the import window for as long as it lives, here to the end of
    // the test.
    const SheetViewerWindows::OpenedFrom opener(&importing);
    ASSERT_TRUE(excel->openDocument(sheetFixture(QStringLiteral("price.xlsx"))));
    excel->setVisible(true);
    v = onlyViewer();
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->frameGeometry().intersects(importing.frameGeometry()));
    EXPECT_EQ(behind.geometry(), behindBefore) << "the window behind is left as it was";
    excel->closeDocument(false);
}

TEST_F(SheetViewer, CalcDocumentsShowAsTheOfficeWouldShowThem) {
    std::unique_ptr<CalcSpreadsheet> calc;
    ASSERT_TRUE(CalcSpreadsheet::createAndConnect(nullptr, calc));
    ASSERT_TRUE(calc->createDocument());
    // A created Calc document opens its viewer without setVisible.
    SheetViewerWindow *v = onlyViewer();
    ASSERT_NE(v, nullptr) << "a created document is visible as created";
    EXPECT_TRUE(v->saveAsButton()->isVisible());
    // Fetches the sheets and selects sheet 0 before writing cells.
    calc->Sheets = calc->Document.getSheets();
    calc->getSheet(0);
    // getCellByPosition takes column then row, both from 0, so (1, 2) is B3, which is grid cell
    // (2, 1).
    calc->Sheet.getCellByPosition(1, 2).setString(QStringLiteral("Итого:"));
    calc->Sheet.getCellByPosition(2, 2).setValue(0.25);
    // refresh makes the grid read the cells written after it opened.
    v->refresh();
    EXPECT_EQ(cell(v, 2, 1), QStringLiteral("Итого:"));
    EXPECT_EQ(cell(v, 2, 2), QStringLiteral("0,25"));
    // Hiding and showing the document hides and brings back its viewer, and closing the document
    // removes it.
    calc->setVisible(false);
    EXPECT_EQ(onlyViewer(), nullptr);
    calc->setVisible(true);
    ASSERT_NE(onlyViewer(), nullptr);
    calc->closeDocument(true);
    EXPECT_EQ(onlyViewer(), nullptr);

    // An opened .ods shows at once, with no save button and the file name as its title.
    ASSERT_TRUE(calc->openDocument(sheetFixture(QStringLiteral("price.ods"))));
    v = onlyViewer();
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->saveAsButton()->isVisible());
    EXPECT_EQ(v->windowTitle(), QStringLiteral("price.ods"));
    EXPECT_EQ(cell(v, 1, 0), QStringLiteral("Аспирин 500 мг"));
}

} // namespace
