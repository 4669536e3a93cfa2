// "Экспорт" from the editors and the request import screen on the offscreen platform, against a
// real store and real spreadsheet files: the written order shown in the sheet viewer or saved
// automatically, the document closed with its editor, a failed export leaving both as they were;
// a customer's file read into a new request with the customer chosen and written into it, and
// failures of "Импортировать" said with the screen kept and nothing written.
#include "ExportFixture.h"
#include "SheetFixtures.h"
#include "WidgetTests.h"

#include "directories/PartnersPane.h"
#include "documents/OrderEditorWindow.h"
#include "documents/RequestEditorWindow.h"
#include "documents/RequestImportWindow.h"
#include "options/Options.h"
#include "prices/PriceList.h"
#include "shell/ProgressWindow.h"
#include "spreadsheet/SheetViewerWindow.h"
#include "spreadsheet/WrittenSheetSource.h"
#include "store/StoredKeys.h"
#include "util/AppPaths.h"
#include "util/DataGrid.h"

#include "db/Query.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

using namespace kelbra;
using namespace kelbra::test;

namespace {

const bool officeEnds = (endOfficeAfterTests(), true);

template <class T> T *openWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    return nullptr;
}

QStringList column(QAbstractItemView *grid, int col) {
    QStringList r;
    for (int i = 0; i < grid->model()->rowCount(); ++i)
        r << grid->model()->index(i, col).data().toString();
    return r;
}

// Window titles of the progress windows shown, in order.
class ProgressWatch : public QObject {
public:
    ProgressWatch() { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Show)
            if (auto *p = qobject_cast<ProgressWindow *>(o))
                shown << p->windowTitle();
        return false;
    }
    QStringList shown;
};

class ExportScreens : public ExportStore {
protected:
    void SetUp() override {
        widgetApp("document_export_screens_tests");
        ExportStore::SetUp();
        setCalc(false);
        host = &SheetViewerWindows::install();
    }
    void TearDown() override {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible()) {
                ui.answers = {MsgButton::Yes};
                w->close();
            }
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SheetViewerHost::install(nullptr);
        ExportStore::TearDown();
    }
    static void setCalc(bool on) {
        QSettings(AppPaths::settingsFile(), QSettings::IniFormat)
            .setValue(QStringLiteral("Spreadsheet/DisableCalc"), on ? 0 : 1);
    }
    QStringList messages(const char *kind) const {
        QStringList r;
        for (const auto &m : ui.log)
            if (m.kind == QLatin1String(kind))
                r << m.text;
        return r;
    }
    static int col(DocumentEditor *ed, const char *field) {
        return findGridColumn(*ed->dbgrdLines, QString::fromLatin1(field));
    }
    QStringList storedLines(int request) {
        QStringList lines;
        db::Transaction tr(ds->dbMain());
        db::Query q(ds->dbMain(), tr);
        q.setSql(QStringLiteral("SELECT LNAM, KOL FROM DETAIL WHERE LKOP=:K ORDER BY PRKEY"));
        q.setParam(QStringLiteral("K"), request);
        for (q.open(); !q.eof(); q.next())
            lines << db::Query::toText(q.value(0)) + QLatin1Char('=') +
                         QString::number(q.value(1).value<Currency>().toDouble());
        return lines;
    }
    // A new request editor, as "Новая заявка" opens it.
    RequestEditorWindow *newRequest() {
        auto *ed = new RequestEditorWindow(nullptr, *ds, ui);
        EXPECT_TRUE(ed->run(DocumentEditor::RunMode::Insert));
        return ed;
    }
    // "Импорт" of the editor, up to the screen with its file and customer.
    RequestImportWindow *openImport(RequestEditorWindow *ed) {
        click(ed->tlbtnImport);
        return openWindow<RequestImportWindow>();
    }
    static void setColumns(RequestImportWindow *frm, const char *name, const char *producer,
                           const char *kol) {
        frm->mappingGrid->item(rmName, 1)->setText(QString::fromUtf8(name));
        frm->mappingGrid->item(rmProducer, 1)->setText(QString::fromUtf8(producer));
        frm->mappingGrid->item(rmQuantity, 1)->setText(QString::fromUtf8(kol));
    }

    SheetViewerWindows *host = nullptr;
};

const std::vector<LineSpec> kLines = {
    {"Аспирин", "Байер", "2", "10.5"},
    {"Бинт", "Россия", "1", "3"},
};

// ------------------------------------------------------------------ export

TEST_F(ExportScreens, ExportShowsTheOrderInTheViewerAndClosesDocumentAndEditor) {
    const int order = makeDocument(DocKind::SupplierOrder, supplier, kLines);
    QPointer<OrderEditorWindow> ed = new OrderEditorWindow(nullptr, *ds, ui);
    ASSERT_TRUE(ed->run(DocumentEditor::RunMode::Open, order));
    ProgressWatch progress;
    click(ed->tlbtnExport);
    QApplication::processEvents();

    EXPECT_EQ(progress.shown, QStringList{QStringLiteral("Экспорт в таблицу...")});
    EXPECT_TRUE(messages("message").isEmpty()) << messages("message").join('|').toStdString();
    EXPECT_TRUE(messages("question").isEmpty()); // a finished export closes without asking
    EXPECT_TRUE(ed.isNull() || !ed->isVisible());
    EXPECT_FALSE(openWindow<ProgressWindow>());
    EXPECT_EQ(prn(order), 1);

    SheetViewerWindow *viewer = openWindow<SheetViewerWindow>();
    ASSERT_TRUE(viewer);
    const auto *source = dynamic_cast<const WrittenSheetSource *>(viewer->source());
    ASSERT_TRUE(source);
    const QString name = QStringLiteral("ЗАО Фарм  Юг Север от ООО Ромашка Заказ № 7-1 от 05.03.2026.xlsx");
    EXPECT_EQ(viewer->windowTitle(), name);
    EXPECT_EQ(QFileInfo(source->path()).fileName(), name);
    EXPECT_EQ(viewer->sheetTabs()->tabText(0), QStringLiteral("Заказ поставщику"));
    QAbstractItemModel *cells = viewer->grid()->model();
    EXPECT_EQ(cells->index(0, 1).data().toString(), QStringLiteral("Заказ № 7-1 от 05.03.2026"));
    EXPECT_EQ(cells->index(5, 2).data().toString(), QStringLiteral("Аспирин"));
    EXPECT_EQ(cells->index(7, 0).data().toString(), QStringLiteral("Итого:"));

    // "Сохранить как..." keeps the written file as it is; closing the viewer takes the
    // temporary copy with it.
    // The file dialog suggests the document's name.
    const QString kept = home.file(QStringLiteral("заказ"));
    QString suggested;
    whenModal<QFileDialog>([&](QFileDialog *f) {
        suggested = QFileInfo(f->selectedFiles().value(0)).fileName();
        f->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(kept);
        static_cast<QDialog *>(f)->accept();
    });
    QTest::mouseClick(viewer->saveAsButton(), Qt::LeftButton);
    EXPECT_EQ(suggested, name);
    ASSERT_TRUE(QFileInfo::exists(kept + QStringLiteral(".xlsx")));
    EXPECT_EQ(readBack(kept + QStringLiteral(".xlsx")).text(1, 2),
              QStringLiteral("Заказ № 7-1 от 05.03.2026"));
    const QString shownFolder = QFileInfo(source->path()).absolutePath();
    EXPECT_TRUE(QFileInfo(shownFolder).isDir());
    viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(QFileInfo::exists(shownFolder));
}

// A missing folder for automatic saving stops the export with the editor and the document as
// they were; with the folder made, the same command saves there, reports it and closes both.
TEST_F(ExportScreens, AutoSavingFailsIntoAMissingFolderThenSavesAndReports) {
    const int order = makeDocument(DocKind::SupplierOrder, supplier, kLines);
    const QString folder = home.file(QStringLiteral("Заказы"));
    setOption(key::OrderAutoSave, options::boolText(true));
    setOption(key::OrderAutoSaveFolder, folder);
    QPointer<OrderEditorWindow> ed = new OrderEditorWindow(nullptr, *ds, ui);
    ASSERT_TRUE(ed->run(DocumentEditor::RunMode::Open, order));

    click(ed->tlbtnExport);
    QApplication::processEvents();
    ASSERT_EQ(messages("message").size(), 1);
    EXPECT_TRUE(messages("message")[0].contains(QStringLiteral("не существует")))
        << messages("message")[0].toStdString();
    ASSERT_FALSE(ed.isNull());
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(prn(order), 0);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(openWindow<SheetViewerWindow>());

    ASSERT_TRUE(QDir().mkpath(folder));
    click(ed->tlbtnExport);
    QApplication::processEvents();
    const QString name = QStringLiteral("ЗАО Фарм  Юг Север от ООО Ромашка Заказ № 7-1 от 05.03.2026.xlsx");
    ASSERT_EQ(messages("message").size(), 2) << messages("message").join('|').toStdString();
    EXPECT_EQ(messages("message")[1], QStringLiteral("Документ:\r\r%1\r\rуспешно сохранен в папке:\r\r%2")
                                          .arg(name, QDir::toNativeSeparators(folder)));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(name)));
    EXPECT_TRUE(ed.isNull() || !ed->isVisible());
    EXPECT_EQ(prn(order), 1);
    EXPECT_FALSE(openWindow<SheetViewerWindow>()); // saved, not shown
}

// Through LibreOffice the order is written as .ods in Calc's layout (a blank second row) and
// shown the same way.
TEST_F(ExportScreens, ExportThroughCalcShowsTheOdsDocument) {
    setCalc(true);
    const int order = makeDocument(DocKind::SupplierOrder, supplier, kLines);
    QPointer<OrderEditorWindow> ed = new OrderEditorWindow(nullptr, *ds, ui);
    ASSERT_TRUE(ed->run(DocumentEditor::RunMode::Open, order));
    ui.items = {1}; // LibreOffice Calc
    click(ed->tlbtnExport);
    QApplication::processEvents();
    EXPECT_TRUE(messages("message").isEmpty()) << messages("message").join('|').toStdString();
    EXPECT_TRUE(ed.isNull() || !ed->isVisible());
    EXPECT_EQ(prn(order), 1);
    SheetViewerWindow *viewer = openWindow<SheetViewerWindow>();
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->windowTitle().endsWith(QStringLiteral("05.03.2026.ods")))
        << viewer->windowTitle().toStdString();
    QAbstractItemModel *cells = viewer->grid()->model();
    EXPECT_EQ(cells->index(0, 1).data().toString(), QStringLiteral("Заказ № 7-1 от 05.03.2026"));
    EXPECT_EQ(cells->index(2, 0).data().toString(), QStringLiteral("Кому:"));
    EXPECT_EQ(cells->index(6, 2).data().toString(), QStringLiteral("Аспирин"));
}

// A new request exported is stored closed, once, with one history row, and shown; requests are
// never saved automatically.
TEST_F(ExportScreens, ANewRequestExportedIsStoredClosedAndShown) {
    setOption(key::OrderAutoSave, options::boolText(true));
    setOption(key::OrderAutoSaveFolder, home.path());
    QPointer<RequestEditorWindow> ed = newRequest();
    ASSERT_TRUE(ed);
    ed->document()->setPartner(customer);
    const int key = ed->documentKey();
    click(ed->tlbtnExport);
    QApplication::processEvents();
    EXPECT_TRUE(ui.log.empty()) << ui.texts().join('|').toStdString();
    EXPECT_TRUE(ed.isNull() || !ed->isVisible());
    EXPECT_EQ(prn(key), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE LDOC=%1").arg(key)).toInt(), 1);
    SheetViewerWindow *viewer = openWindow<SheetViewerWindow>();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->sheetTabs()->tabText(0), QStringLiteral("Заказ покупателя"));
}

// A new request without its customer could not be closed after the export: refused before any
// spreadsheet is made, with the save's warning.
TEST_F(ExportScreens, ARequestWithoutCustomerIsNotExported) {
    QPointer<RequestEditorWindow> ed = newRequest();
    ASSERT_TRUE(ed);
    click(ed->tlbtnExport);
    QApplication::processEvents();
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].caption, QStringLiteral("Сохранение"));
    EXPECT_EQ(ui.log[0].text, QStringLiteral("Не указан партнер!"));
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM OPER WHERE TYP=2")).toInt(), 0);
    EXPECT_FALSE(openWindow<SheetViewerWindow>());
}

// ------------------------------------------------------------------ request import

TEST_F(ExportScreens, ImportIntoANewRequestWritesTheChosenCustomerAndShowsTheLines) {
    const QString file = writeRequestFile(home.file(QStringLiteral("zayavka.xlsx")));
    const QString second = writeRequestFile(home.file(QStringLiteral("other.xlsx")));
    QPointer<RequestEditorWindow> ed = newRequest();
    ASSERT_TRUE(ed);
    ui.files = {{file, second}};
    whenModal<PartnersPane>([this](PartnersPane *dir) {
        const int row = int(column(dir->dbgrdBrowse, 0).indexOf(QStringLiteral("Аптека №5")));
        ASSERT_GE(row, 0);
        dir->dbgrdBrowse->setCurrentIndex(dir->dbgrdBrowse->model()->index(row, 0));
        QTest::keyClick(dir->dbgrdBrowse, Qt::Key_Return);
    });
    QPointer<RequestImportWindow> frm = openImport(ed);
    ASSERT_TRUE(frm);
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Аптека №5 --> Файл: zayavka.xlsx"));
    EXPECT_EQ(ed->document()->partner(), customer); // written into the request at once
    EXPECT_EQ(ed->cmbPartner->currentText(), QStringLiteral("Аптека №5"));
    // A customer without stored columns: nothing to import until they are typed.
    for (int r : {rmName, rmProducer, rmQuantity})
        EXPECT_EQ(frm->mappingGrid->item(r, 1)->text(), QString()) << r;
    EXPECT_EQ(frm->mappingGrid->item(rmQuantity, 0)->text(), QStringLiteral("Количество товара"));
    ASSERT_TRUE(frm->btnOk->isEnabled());
    QTest::mouseClick(frm->btnOk, Qt::LeftButton);
    ASSERT_EQ(messages("message").size(), 1);
    EXPECT_FALSE(frm.isNull());
    EXPECT_EQ(lineCount(ed->documentKey()), 0);

    setColumns(frm, "A", "b", "c");
    QTest::mouseClick(frm->btnOk, Qt::LeftButton);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(messages("message").size(), 1) << messages("message").join('|').toStdString();
    EXPECT_TRUE(frm.isNull());
    const QStringList names{"Аспирин", "Цитрамон \"Экстра\"", "Бинт | стерильный", "Йод", "После пропуска"};
    EXPECT_EQ(column(ed->dbgrdLines, col(ed, "LNAM")), names); // only the first file was read
    EXPECT_EQ(ed->lblCount->text(), QStringLiteral("5"));
    EXPECT_EQ(loadRequestMapping(*ds, customer).quantity, QStringLiteral("c"));

    // The request saved afterwards holds each imported line once, under its customer.
    click(ed->tlbtnSave);
    QApplication::processEvents();
    EXPECT_TRUE(ed.isNull() || !ed->isVisible());
    const int key = scalar(QStringLiteral("SELECT MAX(PRKEY) FROM OPER WHERE TYP=2")).toInt();
    EXPECT_EQ(scalar(QStringLiteral("SELECT LPART FROM OPER WHERE PRKEY=%1").arg(key)).toInt(), customer);
    EXPECT_EQ(storedLines(key), QStringList({"Аспирин=5", "Цитрамон \"Экстра\"=3", "Бинт | стерильный=2",
                                             "Йод=1.5", "После пропуска=4"}));
}

// A failure of "Импортировать" is said; the screen stays with its columns, the request and the
// customer's stored columns are as they were, and the next press imports.
TEST_F(ExportScreens, AFailedImportIsShownAndTheScreenStaysWithNothingWritten) {
    const QString file = writeRequestFile(home.file(QStringLiteral("zayavka.xlsx")));
    writePartnerParam(*ds, customer, QStringLiteral("EXCEL_1_1"), QStringLiteral("A"));
    writePartnerParam(*ds, customer, QStringLiteral("EXCEL_1_3"), QStringLiteral("C"));
    QPointer<RequestEditorWindow> ed = newRequest();
    ed->document()->setPartner(customer); // no question for a request that has its customer
    ui.files = {{file}};
    QPointer<RequestImportWindow> frm = openImport(ed);
    ASSERT_TRUE(frm);
    EXPECT_TRUE(messages("question").isEmpty());
    EXPECT_EQ(frm->mappingGrid->item(rmName, 1)->text(), QStringLiteral("A"));
    EXPECT_EQ(frm->mappingGrid->item(rmQuantity, 1)->text(), QStringLiteral("C"));
    const QString etc = readPartnerParams(*ds, customer);

    // The file changed under the open screen into something no spreadsheet.
    QFile::remove(file);
    writeFile(file, QByteArray("PK\x03\x04") + QByteArray(" not a workbook"));
    QTest::mouseClick(frm->btnOk, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(messages("message").size(), 1);
    EXPECT_FALSE(frm.isNull());
    EXPECT_TRUE(frm->isVisible());
    EXPECT_TRUE(frm->btnOk->isEnabled());
    EXPECT_FALSE(frm->pnlProgress->isVisible());
    EXPECT_EQ(lineCount(ed->documentKey()), 0);
    EXPECT_EQ(ed->linesModel->rowCount(), 0);
    EXPECT_EQ(readPartnerParams(*ds, customer), etc);

    writeRequestFile(file);
    QTest::mouseClick(frm->btnOk, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(messages("message").size(), 1) << messages("message").join('|').toStdString();
    EXPECT_EQ(ed->linesModel->rowCount(), 5);
}

// Through LibreOffice: the office's rules (a zero quantity kept, nothing after 50 empty rows).
TEST_F(ExportScreens, ImportThroughCalcFollowsItsRules) {
    setCalc(true);
    const QString file = writeRequestFile(home.file(QStringLiteral("zayavka.xlsx")));
    QPointer<RequestEditorWindow> ed = newRequest();
    ed->document()->setPartner(customer);
    ui.items = {1}; // LibreOffice Calc
    ui.files = {{file}};
    QPointer<RequestImportWindow> frm = openImport(ed);
    ASSERT_TRUE(frm);
    ASSERT_TRUE(frm->OpenOfficeCalc) << "LibreOffice must run for this test";
    setColumns(frm, "a", "b", "c");
    QTest::mouseClick(frm->btnOk, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(messages("message").isEmpty()) << messages("message").join('|').toStdString();
    EXPECT_EQ(column(ed->dbgrdLines, col(ed, "LNAM")),
              QStringList({"Аспирин", "Цитрамон \"Экстра\"", "Бинт | стерильный", "Вата", "Йод"}));
}

// A request file the built-in engine does not read (.xlsb) is read through Calc in one click,
// as on the price import screen.
TEST_F(ExportScreens, ARequestFileTheEngineRefusesIsReadThroughCalcInOneClick) {
    setCalc(true);
    const QString file = home.file(QStringLiteral("zayavka.xlsb"));
    writeXlsb(file, {{QStringLiteral("Бинт"), 2}, {QStringLiteral("Вата"), 3}});
    QPointer<RequestEditorWindow> ed = newRequest();
    ed->document()->setPartner(customer);
    ui.items = {0}; // the built-in engine
    ui.files = {{file}};
    ui.answers = {MsgButton::Yes};
    QPointer<RequestImportWindow> frm = openImport(ed);
    ASSERT_TRUE(frm);
    const QStringList asked = messages("question");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(
        asked[0].startsWith(QStringLiteral("Не удается открыть файл \"zayavka.xlsb\":\rКнигу Excel 2007 в "
                                           "двоичном формате (.xlsb) встроенная программа не читает")))
        << asked[0].toStdString();
    EXPECT_TRUE(asked[0].endsWith(QStringLiteral("\r\rПрочитать файл через LibreOffice Calc?")));
    ASSERT_TRUE(frm->OpenOfficeCalc && !frm->MicrosoftExcel);
    setColumns(frm, "A", "", "B");
    QTest::mouseClick(frm->btnOk, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(messages("message").isEmpty()) << messages("message").join('|').toStdString();
    EXPECT_EQ(column(ed->dbgrdLines, col(ed, "LNAM")), QStringList({"Бинт", "Вата"}));
}

} // namespace
