// The print dialog on the offscreen platform: its keys, printing that leaves it open for another
// printout, the preview, and the editor that marks the document closed once the dialog is
// closed. Printing goes to a PDF printer, read back with pdftotext.
#include "ExportFixture.h"
#include "PdfText.h"
#include "WidgetTests.h"

#include "documents/DocumentPrinting.h"
#include "documents/OrderEditorWindow.h"
#include "documents/RequestEditorWindow.h"
#include "reports/PrintChoiceDialog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <memory>

using namespace kelbra;
using namespace kelbra::test;

namespace {

class PrintDialogScreens : public ExportStore {
protected:
    void SetUp() override {
        widgetApp("print_screens_tests");
        ExportStore::SetUp();
        pdfPath = home.file(QStringLiteral("printed.pdf"));
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfPath);
    }
    void TearDown() override {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ExportStore::TearDown();
    }
    template <class E> QPointer<E> openEditor(int key) {
        QPointer<E> ed = new E(nullptr, *ds, rui);
        EXPECT_TRUE(ed->run(DocumentEditor::RunMode::Open, key));
        ed->printForms = [this](DocumentEditor &e) { printDocumentForms(e, printer.get()); };
        return ed;
    }

    QString pdfPath;
    std::unique_ptr<QPrinter> printer; // made once the application is there
    ScriptedInteraction rui;
};

TEST_F(PrintDialogScreens, TheCheckBoxIsTickedAndFocusedAndEnterOrDownMoveOn) {
    PrintChoiceDialog dlg(nullptr);
    int printed = 0;
    dlg.printProc = [&](PrintChoiceDialog &d) {
        ++printed;
        EXPECT_EQ(d.printAtOnce(), d.chkPrintNoPreview->isChecked());
    };
    dlg.chkPrintNoPreview->setChecked(false); // confirmPrint ticks it again
    bool driven = false;
    whenModal<PrintChoiceDialog>([&](PrintChoiceDialog *d) {
        driven = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Выберите режим печати"));
        EXPECT_TRUE(d->chkPrintNoPreview->isChecked());
        EXPECT_EQ(QApplication::focusWidget(), d->chkPrintNoPreview);
        QTest::keyClick(d->chkPrintNoPreview, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), d->btnPrint);
        EXPECT_TRUE(d->chkPrintNoPreview->isChecked()) << "Enter moves on, it does not toggle";
        d->chkPrintNoPreview->setFocus();
        QTest::keyClick(d->chkPrintNoPreview, Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), d->btnPrint);
        // "Печать" twice: the dialog stays for another printout.
        QTest::mouseClick(d->btnPrint, Qt::LeftButton);
        QTest::mouseClick(d->btnPrint, Qt::LeftButton);
        EXPECT_TRUE(d->isVisible());
        QTest::keyClick(d, Qt::Key_Escape);
    });
    dlg.confirmPrint();
    EXPECT_TRUE(driven);
    EXPECT_EQ(printed, 2);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(PrintDialogScreens, PrintingFromTheOrderEditorLeavesTheDialogOpenAndClosingItClosesTheDocument) {
    const int key =
        makeDocument(DocKind::SupplierOrder, supplier, {{"Аспирин", "Байер", "2", "10.5", "A-1", "уп"}});
    QPointer<OrderEditorWindow> ed = openEditor<OrderEditorWindow>(key);
    bool driven = false;
    whenModal<PrintChoiceDialog>([&](PrintChoiceDialog *d) {
        driven = true;
        QTest::mouseClick(d->btnPrint, Qt::LeftButton);
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(QFileInfo::exists(pdfPath));
        const PdfPages pdf = readPdf(pdfPath);
        EXPECT_TRUE(pdf.has(QStringLiteral("Заказ № 7-1 от 05.03.2026")));
        EXPECT_TRUE(pdf.has(QStringLiteral("1 A-1 Аспирин уп Байер 2 10,50 21,00")));
        EXPECT_EQ(prn(key), 0) << "closed only when the dialog is";
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    click(ed->tlbtnPrint);
    QApplication::processEvents();
    EXPECT_TRUE(driven);
    EXPECT_EQ(prn(key), 1);
    EXPECT_TRUE(ed.isNull() || !ed->isVisible());
}

TEST_F(PrintDialogScreens, WithoutTheTickPrintOpensThePreviewAndTheDialogStaysOpen) {
    const int key = makeDocument(DocKind::CustomerRequest, customer, {{"Цитрамон", "Фарм", "3", "12"}});
    QPointer<RequestEditorWindow> ed = openEditor<RequestEditorWindow>(key);
    int previewPages = -1;
    bool stillOpen = false;
    whenModal<PrintChoiceDialog>([&](PrintChoiceDialog *d) {
        d->chkPrintNoPreview->setChecked(false);
        whenModal<QPrintPreviewDialog>([&](QPrintPreviewDialog *p) {
            auto *view = p->findChild<QPrintPreviewWidget *>();
            previewPages = view ? view->pageCount() : -1;
            // As tall as the screen, within it, no window manager assumed to make it so.
            const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
            EXPECT_TRUE(room.contains(p->frameGeometry()));
            EXPECT_EQ(p->frameGeometry().height(), room.height());
            EXPECT_GE(p->width(), p->sizeHint().width());
            p->reject();
        });
        QTest::mouseClick(d->btnPrint, Qt::LeftButton); // returns when the preview is closed
        stillOpen = d->isVisible();
        EXPECT_FALSE(QFileInfo::exists(pdfPath)) << "the preview printed nothing";
        EXPECT_EQ(prn(key), 0);
        d->close(); // the close box
    });
    click(ed->tlbtnPrint);
    QApplication::processEvents();
    EXPECT_EQ(previewPages, 1);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(prn(key), 1);
    EXPECT_TRUE(ed.isNull() || !ed->isVisible());
}

} // namespace
