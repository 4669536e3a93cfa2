// The print dialog on the offscreen platform: its keys, the printer choice with "PDF файл…" and
// its remembering, printing that closes it unless another printout is asked for, the preview,
// and the editor that marks the document closed once the dialog is closed. Printing goes to a
// PDF printer or file, read back with pdftotext.
#include "ExportFixture.h"
#include "PdfText.h"
#include "WidgetTests.h"

#include "documents/DocumentBrowserPane.h"
#include "documents/DocumentPrinting.h"
#include "documents/OrderEditorWindow.h"
#include "documents/RequestEditorWindow.h"
#include "reports/PrintChoiceDialog.h"
#include "store/StoredKeys.h"
#include "util/DataGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <functional>
#include <memory>

using namespace kelbra;
using namespace kelbra::test;

namespace {

// Each test runs on an ExportStore with a PDF printer aimed at printed.pdf in the test home, so
// printouts can be read back with readPdf.
class PrintDialogScreens : public ExportStore {
protected:
    // widgetApp must run before the QPrinter is made, as the field's note requires. The printer
    // writes PDF to pdfPath rather than to a device.
    void SetUp() override {
        widgetApp("print_screens_tests");
        ExportStore::SetUp();
        pdfPath = home.file(QStringLiteral("printed.pdf"));
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfPath);
    }
    // Closes every window a test left visible, then runs posted events and deferred deletions.
    // This way, widgets removed with deleteLater are gone before the store is torn down.
    void TearDown() override {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ExportStore::TearDown();
    }
    // The editor has no parent and is tracked by QPointer, which turns null if the editor deletes
    // itself. Its printForms is swapped so printing goes to the fixture's PDF printer. EXPECT is
    // used rather than ASSERT because the function returns a value.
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
    // Counts each printout and checks that printAtOnce follows the tick as it stands when Печать
    // is pressed.
    dlg.printProc = [&](PrintChoiceDialog &d) {
        ++printed;
        EXPECT_EQ(d.printAtOnce(), d.chkPrintNoPreview->isChecked());
        return true;
    };
    dlg.chkPrintNoPreview->setChecked(false); // confirmPrint ticks it again
    bool driven = false;
    // The handler runs while confirmPrint holds the dialog modal. confirmPrint returns only once
    // the dialog is closed, so the checks after it see the final state.
    whenModal<PrintChoiceDialog>([&](PrintChoiceDialog *d) {
        driven = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Выберите режим печати"));
        EXPECT_TRUE(d->chkPrintNoPreview->isChecked());
        EXPECT_EQ(QApplication::focusWidget(), d->chkPrintNoPreview);
        // Enter on the focused check box must hand focus to Печать; Down, tried next, does the
        // same.
        QTest::keyClick(d->chkPrintNoPreview, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), d->btnPrint);
        EXPECT_TRUE(d->chkPrintNoPreview->isChecked()) << "Enter moves on, it does not toggle";
        d->chkPrintNoPreview->setFocus();
        QTest::keyClick(d->chkPrintNoPreview, Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), d->btnPrint);
        // "Печать" twice with "Печатать ещё раз": the dialog stays for another printout.
        d->chkPrintAgain->setChecked(true);
        // Two clicks give two printouts. With "Печатать ещё раз" ticked, the dialog is not closed
        // after either, which is why printed ends at 2.
        QTest::mouseClick(d->btnPrint, Qt::LeftButton);
        QTest::mouseClick(d->btnPrint, Qt::LeftButton);
        EXPECT_TRUE(d->isVisible());
        // Escape is the way out here, and it lets confirmPrint return.
        QTest::keyClick(d, Qt::Key_Escape);
    });
    dlg.confirmPrint();
    EXPECT_TRUE(driven);
    EXPECT_EQ(printed, 2);
    EXPECT_FALSE(dlg.isVisible());

    // Without it the dialog closes after the printout; a printout given up (false) keeps it open.
    bool give = false;
    dlg.printProc = [&](PrintChoiceDialog &) {
        ++printed;
        return give;
    };
    bool stayedAfterGivingUp = false;
    whenModal<PrintChoiceDialog>([&](PrintChoiceDialog *d) {
        EXPECT_FALSE(d->chkPrintAgain->isChecked()) << "each dialog starts without it";
        // The first click prints with give false, which counts as given up, so the dialog must
        // still be shown. The second click returns true and closes it, taking printed from 2 to 4.
        QTest::mouseClick(d->btnPrint, Qt::LeftButton);
        stayedAfterGivingUp = d->isVisible();
        give = true;
        QTest::mouseClick(d->btnPrint, Qt::LeftButton);
        if (d->isVisible())
            d->reject(); // left open: the checks below fail rather than the test waiting for ever
    });
    // A fresh dialog is needed because "Печатать ещё раз" must start unticked in each one; it
    // reuses the same printProc.
    PrintChoiceDialog again(nullptr);
    again.printProc = dlg.printProc;
    again.confirmPrint();
    EXPECT_TRUE(stayedAfterGivingUp);
    EXPECT_EQ(printed, 4);
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_FALSE(again.isVisible());
}

TEST_F(PrintDialogScreens, ThePrinterChoiceStartsOnTheRememberedOneElseTheDefaultElsePdf) {
    // none offers no printers; two offers two printers, with the second as the default.
    const PrinterChoices none;
    const PrinterChoices two{{QStringLiteral("Kyocera"), QStringLiteral("Офис HP")},
                             QStringLiteral("Офис HP")};
    QSettings &ini = ds->iniFile();
    // Both lambdas build a throwaway dialog over the same ini, so each reads whatever the loop has
    // just stored.
    auto startsOn = [&](const PrinterChoices &printers) {
        PrintChoiceDialog d(nullptr, &ini, printers);
        return d.cmbPrinter->currentText();
    };
    auto entries = [&](const PrinterChoices &printers) {
        PrintChoiceDialog d(nullptr, &ini, printers);
        QStringList r;
        for (int i = 0; i < d.cmbPrinter->count(); ++i)
            r << d.cmbPrinter->itemText(i);
        return r;
    };
    // A picture of the dialog is saved only when KELBRA_SCREENSHOT names a folder; this dialog has
    // no ini to read.
    if (const QString dir = qEnvironmentVariable("KELBRA_SCREENSHOT"); !dir.isEmpty()) {
        // The project's picture of the dialog (docs/screenshot-print-dialog.png).
        PrintChoiceDialog d(nullptr, nullptr, two);
        d.setForms({QStringLiteral("Заявка"), QStringLiteral("Коммерческое предложение")});
        d.show();
        QApplication::processEvents();
        EXPECT_TRUE(d.grab().save(dir + QStringLiteral("/screenshot-print-dialog.png")));
    }
    // The PDF entry comes after the printers and is the only entry when there are none.
    EXPECT_EQ(entries(none), QStringList{QStringLiteral("PDF файл…")});
    EXPECT_EQ(entries(two), (QStringList{QStringLiteral("Kyocera"), QStringLiteral("Офис HP"),
                                         QStringLiteral("PDF файл…")}));
    // Each row gives what is stored under printerKey, the printers offered, and the entry the
    // combo must start on. A stored name not among the printers falls back to the default. A
    // stored "PDF" selects the PDF entry. With no default set, the first printer is taken.
    const struct {
        const char *remembered; // null: nothing in kelbra.ini
        PrinterChoices printers;
        const char *startsOn;
    } cases[] = {
        {nullptr, none, "PDF файл…"},
        {nullptr, two, "Офис HP"},
        {"Kyocera", two, "Kyocera"},
        {"PDF", two, "PDF файл…"},
        {"Canon в бухгалтерии", two, "Офис HP"}, // gone since
        {"Kyocera", none, "PDF файл…"},
        {nullptr, {{QStringLiteral("Kyocera")}, QString()}, "Kyocera"}, // no default set
    };
    for (const auto &c : cases) {
        // A null row removes the key, so the previous row's value does not carry over.
        if (c.remembered)
            ini.setValue(PrintChoiceDialog::printerKey(), QString::fromUtf8(c.remembered));
        else
            ini.remove(PrintChoiceDialog::printerKey());
        EXPECT_EQ(startsOn(c.printers), QString::fromUtf8(c.startsOn)) << (c.remembered ? c.remembered : "-");
    }

    // Remembered once used: printing on a printer stores its name, a choice only looked at is not.
    ini.remove(PrintChoiceDialog::printerKey());
    {
        PrintChoiceDialog d(nullptr, &ini, two);
        d.printProc = [](PrintChoiceDialog &) { return true; };
        // Choosing Kyocera and printing must store its name.
        whenModal<PrintChoiceDialog>([](PrintChoiceDialog *w) {
            w->cmbPrinter->setCurrentIndex(0);
            QTest::mouseClick(w->btnPrint, Qt::LeftButton);
            if (w->isVisible())
                w->reject();
        });
        d.confirmPrint();
    }
    EXPECT_EQ(
        QSettings(ini.fileName(), QSettings::IniFormat).value(PrintChoiceDialog::printerKey()).toString(),
        QStringLiteral("Kyocera"));
    {
        // Picking the PDF entry and then cancelling must leave Kyocera stored, as the last check
        // shows.
        PrintChoiceDialog d(nullptr, &ini, two);
        whenModal<PrintChoiceDialog>([](PrintChoiceDialog *w) {
            w->cmbPrinter->setCurrentIndex(2);
            w->reject();
        });
        d.confirmPrint();
    }
    EXPECT_EQ(startsOn(two), QStringLiteral("Kyocera"));
}

TEST_F(PrintDialogScreens, WithNoPrinterTheOrderGoesToAPdfFileUnderTheSuggestedName) {
    // The total is 1298.64 × 2 = 2597.28, which the check below expects spelled out in words.
    const int key =
        makeDocument(DocKind::SupplierOrder, supplier, {{"Аспирин", "Байер", "2", "1298.64", "A-1", "уп"}});
    QPointer<OrderEditorWindow> ed = new OrderEditorWindow(nullptr, *ds, rui);
    ASSERT_TRUE(ed->run(DocumentEditor::RunMode::Open, key));
    // No printer and empty PrinterChoices, so the dialog offers only the PDF entry and starts on
    // it.
    ed->printForms = [](DocumentEditor &e) { printDocumentForms(e, nullptr, PrinterChoices{}); };
    const QString folder = home.file(QStringLiteral("pdfs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // This ini key sets the folder in which the file dialog suggests its name.
    ds->iniFile().setValue(key::PrintPdfFolder, folder);
    QString suggested, cancelledStays;
    bool stayedAfterCancel = false;
    whenModal<PrintChoiceDialog>([&](PrintChoiceDialog *d) {
        EXPECT_TRUE(d->toPdf());
        EXPECT_EQ(d->cmbPrinter->currentText(), QStringLiteral("PDF файл…"));
        // The file dialog cancelled: nothing printed, the dialog stays.
        whenModal<QFileDialog>([](QFileDialog *f) { f->reject(); });
        QTest::mouseClick(d->btnPrint, Qt::LeftButton);
        stayedAfterCancel = d->isVisible();
        // In the second file dialog, the suggestion is the folder plus a name built from the
        // document number and date. The name typed over it lacks .pdf, yet the written file has
        // it.
        whenModal<QFileDialog>([&](QFileDialog *f) {
            suggested = f->selectedFiles().value(0);
            auto *name = f->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            name->setText(QStringLiteral("заказ аспирина")); // typed over, without the extension
            static_cast<QDialog *>(f)->accept();             // QFileDialog::accept, as its button calls it
        });
        QTest::mouseClick(d->btnPrint, Qt::LeftButton);
        if (d->isVisible())
            d->reject();
    });
    click(ed->tlbtnPrint);
    QApplication::processEvents();
    EXPECT_TRUE(stayedAfterCancel);
    EXPECT_EQ(suggested, QDir(folder).filePath(QStringLiteral("Заказ № 7-1 от 05.03.2026.pdf")));
    const QString written = QDir(folder).filePath(QStringLiteral("заказ аспирина.pdf"));
    ASSERT_TRUE(QFileInfo::exists(written));
    const PdfPages pdf = readPdf(written);
    EXPECT_TRUE(pdf.has(QStringLiteral("Заказ № 7-1 от 05.03.2026")));
    EXPECT_TRUE(
        pdf.has(QStringLiteral("Всего на сумму: две тысячи пятьсот девяносто семь рублей 28 копеек")));
    // Printing to a file stores "PDF" as the remembered printer, the value the choice test maps
    // back to the PDF entry.
    EXPECT_EQ(ds->iniFile().value(PrintChoiceDialog::printerKey()).toString(), QStringLiteral("PDF"));
    EXPECT_EQ(prn(key), 1);
    // prn(key) at 1 and the editor gone or hidden show that closing the dialog also closed the
    // document.
    EXPECT_TRUE(ed.isNull() || !ed->isVisible());
}

TEST_F(PrintDialogScreens, PrintingFromTheOrderEditorClosesTheDialogAndTheDocument) {
    const int key =
        makeDocument(DocKind::SupplierOrder, supplier, {{"Аспирин", "Байер", "2", "10.5", "A-1", "уп"}});
    QPointer<OrderEditorWindow> ed = openEditor<OrderEditorWindow>(key);
    bool driven = false;
    whenModal<PrintChoiceDialog>([&](PrintChoiceDialog *d) {
        driven = true;
        // The click returns after printing. Since "Печатать ещё раз" is not ticked, the dialog is
        // already hidden.
        QTest::mouseClick(d->btnPrint, Qt::LeftButton);
        EXPECT_FALSE(d->isVisible());
        EXPECT_TRUE(QFileInfo::exists(pdfPath));
        const PdfPages pdf = readPdf(pdfPath);
        EXPECT_TRUE(pdf.has(QStringLiteral("Заказ № 7-1 от 05.03.2026")));
        EXPECT_TRUE(pdf.has(QStringLiteral("1 A-1 Аспирин уп Байер 2 10,50 21,00")));
        EXPECT_EQ(prn(key), 0) << "closed only when the dialog is";
        // The dialog is rejected only if still open, so a failed check does not leave confirmPrint
        // waiting.
        if (d->isVisible())
            d->reject();
    });
    click(ed->tlbtnPrint);
    QApplication::processEvents();
    EXPECT_TRUE(driven);
    EXPECT_EQ(prn(key), 1);
    EXPECT_TRUE(ed.isNull() || !ed->isVisible());
}

TEST_F(PrintDialogScreens, AnOrderClosedByPrintingIsToldInTheListsStatusLineAndItsStateColumn) {
    const int key =
        makeDocument(DocKind::SupplierOrder, supplier, {{"Аспирин", "Байер", "2", "10.5", "A-1", "уп"}});
    OrdersPane pane(nullptr, *ds, rui);
    // The period covers March 2026, so the document dated 05.03.2026 is listed.
    pane.browsePeriod() = {QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 31), QTime())};
    pane.run(std::make_unique<PaneInfo>());
    pane.show();
    pane.refreshBrowser(key);
    ASSERT_EQ(pane.model->rowCount(), 1);
    // The state column is found under the name "Images", while its header reads Состояние.
    const QModelIndex state =
        pane.model->index(0, findGridColumn(*pane.dbgrdBrowse, QStringLiteral("Images")));
    EXPECT_EQ(pane.model->headerData(state.column(), Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Состояние"));
    EXPECT_EQ(state.data().toString(), QStringLiteral("открыт"));
    EXPECT_TRUE(pane.lblNotice->text().isEmpty());

    QPointer<DocumentEditor> ed;
    // editorOpened hands over the editor that Enter opens, and the hook points its printing at the
    // fixture printer.
    QObject::connect(&pane, &DocumentBrowserPane::editorOpened, [&](DocumentEditor *e) {
        ed = e;
        e->printForms = [this](DocumentEditor &d) { printDocumentForms(d, printer.get()); };
    });
    pane.dbgrdBrowse->setFocus();
    pane.dbgrdBrowse->setCurrentIndex(state);
    // Enter on the grid row opens the editor; the ASSERT below stops the test if it did not.
    QTest::keyClick(pane.dbgrdBrowse, Qt::Key_Return);
    ASSERT_TRUE(ed);
    whenModal<PrintChoiceDialog>(
        [](PrintChoiceDialog *d) { QTest::mouseClick(d->btnPrint, Qt::LeftButton); });
    click(ed->tlbtnPrint);
    QApplication::processEvents();
    EXPECT_EQ(prn(key), 1);
    // After printing, the notice names the document number and the state cell, reread from the
    // model, reads закрыт.
    EXPECT_EQ(pane.lblNotice->text(),
              QStringLiteral("Документ № 7-1 закрыт: новые заказы поставщику пойдут в новый документ"));
    EXPECT_EQ(pane.model->index(0, state.column()).data().toString(), QStringLiteral("закрыт"));
}

TEST_F(PrintDialogScreens, WithoutTheTickPrintOpensThePreviewAndTheDialogStaysOpen) {
    const int key = makeDocument(DocKind::CustomerRequest, customer, {{"Цитрамон", "Фарм", "3", "12"}});
    QPointer<RequestEditorWindow> ed = openEditor<RequestEditorWindow>(key);
    // The value stays -1 if no preview widget is found, which makes the page count check fail.
    int previewPages = -1;
    bool stillOpen = false;
    whenModal<PrintChoiceDialog>([&](PrintChoiceDialog *d) {
        // Unticked, Печать opens the preview instead of printing. The second tick keeps the dialog
        // open afterwards.
        d->chkPrintNoPreview->setChecked(false);
        d->chkPrintAgain->setChecked(true);
        whenModal<QPrintPreviewDialog>([&](QPrintPreviewDialog *p) {
            auto *view = p->findChild<QPrintPreviewWidget *>();
            previewPages = view ? view->pageCount() : -1;
            // As tall as the screen, within it, no window manager assumed to make it so.
            const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
            // The preview frame must lie within the available area, fill its full height, and be
            // no narrower than its size hint.
            EXPECT_TRUE(room.contains(p->frameGeometry()));
            EXPECT_EQ(p->frameGeometry().height(), room.height());
            EXPECT_GE(p->width(), p->sizeHint().width());
            p->reject();
        });
        QTest::mouseClick(d->btnPrint, Qt::LeftButton); // returns when the preview is closed
        stillOpen = d->isVisible();
        // The preview wrote no file, so the document is not closed yet.
        EXPECT_FALSE(QFileInfo::exists(pdfPath)) << "the preview printed nothing";
        EXPECT_EQ(prn(key), 0);
        // A request offers its commercial offer as a second form.
        EXPECT_TRUE(d->grpPrintForms->isVisible());
        auto *offer = d->findChild<QRadioButton *>(QStringLiteral("rbForm1"));
        ASSERT_TRUE(offer);
        EXPECT_EQ(offer->text(), QStringLiteral("Коммерческое предложение"));
        offer->setChecked(true);
        d->chkPrintNoPreview->setChecked(true);
        // Ticked again, the offer form prints to the PDF at once, and its heading refers back to
        // the request.
        QTest::mouseClick(d->btnPrint, Qt::LeftButton);
        EXPECT_TRUE(readPdf(pdfPath).has(QStringLiteral("к заявке № 7-1 от 05.03.2026")));
        d->close(); // the close box
    });
    click(ed->tlbtnPrint);
    QApplication::processEvents();
    EXPECT_EQ(previewPages, 1);
    EXPECT_TRUE(stillOpen);
    // Closing the dialog, not the printout itself, is what closes the document.
    EXPECT_EQ(prn(key), 1);
    EXPECT_TRUE(ed.isNull() || !ed->isVisible());
}

} // namespace
