#pragma once
// The document editor shared by supplier orders and customer requests: the header area (number,
// date, partner, note), the toolbar commands, the lines grid with its totals in the status bar,
// and the three states of a document held for editing (new, viewed, corrected). The document
// itself (Document.h) keeps every rule; this window shows it and forwards what the user does.
// Each editor is a top-level window of its own, opened modeless and maximized; several may be
// open at once, also on the same document. Threading: UI thread.
#include "documents/Document.h"
#include "shell/Pane.h"
#include "util/DatasetModel.h"

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace kelbra {

class DataGrid;
class Interaction;
class MainWindowBase;
class StoreSession;

// The lines as the grid shows them: a cell is editable exactly when the document lets the
// field change now, and such a cell has the info tint; an edit goes through the document's line
// rules (markup, totals).
class DocumentLinesModel : public DatasetModel {
    Q_OBJECT
public:
    DocumentLinesModel(Document &doc, Interaction &ui, QObject *parent = nullptr);

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    // Decimals shown per field; a field not listed shows numbers in the general format.
    QHash<QString, int> decimals;
    // After a line value was taken (the totals follow).
    std::function<void()> onLineChanged;

private:
    Document &m_doc;
    Interaction &m_ui;
};

class DocumentEditor : public TaskBarWindow {
    Q_OBJECT
public:
    enum class RunMode { Insert, Open };

    // `main` may be null (tests): nothing is then refreshed in a main window when it closes.
    DocumentEditor(MainWindowBase *main, StoreSession &ds, Interaction &ui, DocKind kind);
    ~DocumentEditor() override;

    // A new document, or the one with `key`, shown maximized. False when it could not be
    // opened: the error is shown and the window goes.
    bool run(RunMode mode, int key = 0);

    Document *document() const { return m_doc.get(); }
    DocKind kind() const { return m_kind; }
    int documentKey() const { return m_doc ? m_doc->key() : 0; }
    MainWindowBase *mainWindow() const { return m_main; }

    // "Печать": printAndClose with printForms (the print dialog unless replaced) as its target,
    // then the editor closes.
    std::function<void(DocumentEditor &)> printForms;

    // --- commands ---
    void saveClick();
    void correctionClick();
    void deleteClick();
    void printClick();
    // "Экспорт" through exportAndClose: the program choice it asks for (after its partner
    // check), the progress window while the document is written, then the document shown in the
    // sheet viewer (or the report of its automatic saving); a finished export has closed the
    // document, and the editor goes. A failure is shown and leaves the document and the editor
    // as they were.
    void exportClick();
    void historyClick();
    void deleteLineClick();
    void sortByName();
    void sortByEntry();
    // The totals shown again (and held as SUM1/SUM2 while the lines are editable).
    void recalcTotals();
    int currentLine() const;

    // --- controls ---
    QToolBar *tlbarDocument;
    QAction *tlbtnSave, *tlbtnCorrection, *tlbtnDelete, *tlbtnPrint, *tlbtnSort, *tlbtnHistory, *tlbtnHelp,
        *tlbtnClose, *tlbtnExport;
    QAction *mnitSortByName, *mnitSortByEntry;
    QAction *mnitDeleteLine; // "Удалить наименование", Ctrl+Del
    QWidget *pnlHeader;
    QLabel *lblDocLabel;
    QLineEdit *edtNum;
    QDateEdit *edtDate;
    QGroupBox *grpPartner;
    QComboBox *cmbPartner;
    QToolButton *btnPartnerDrop;
    QGroupBox *grpComment;
    QPlainTextEdit *memComment;
    DataGrid *dbgrdLines;
    DocumentLinesModel *linesModel = nullptr;
    QStatusBar *stbarTotals;

    // "Документ № N закрыт: новые заказы поставщику пойдут в новый документ": told where printing
    // or exporting closed a supplier order (ordering from the prices then starts a new one).
    static QString closedNotice(DocKind kind, const QString &number);

Q_SIGNALS:
    // The window is closing; `key` is the document it held.
    void closed(int key);
    // What a command did to the document that the person should hear of once the window is gone
    // (shown in the status line of the list it was opened from).
    void notice(const QString &text);

protected:
    struct LineColumn {
        ColumnDef def;
        int decimals = -1; // -1: a quantity (no trailing zeros); 2 or more: an amount or a price
    };
    virtual QVector<LineColumn> lineColumns() const = 0;
    virtual QString layoutKey() const = 0;
    virtual QString permissionGroup() const = 0;
    // Permission codes and the commands they enable.
    virtual QVector<std::pair<int, QAction *>> permissionCommands() const = 0;
    virtual int helpTopic() const { return 2; }
    virtual void showTotals(const DocumentTotals &t) = 0;
    // Columns, permissions, the saved layout.
    virtual void setupEditor();
    // Which commands show in the document's state, what is enabled.
    virtual void updateState();
    // A value still being typed in the header becomes the document's before a save.
    virtual void commitHeaderInput() {}
    // The grid's open cell and the header's pending input, taken before a command writes.
    void commitPendingInput();
    virtual void showPartner();

    QLabel *addStatusPanel(const QString &text, const QString &name = QString());
    // A toolbar command placed before `before` (null: before the right-hand group).
    QAction *addCommand(const QString &name, const QString &text, const QIcon &icon,
                        QAction *before = nullptr);
    // Shows a failure of the store or a refusal of the document's rules.
    void showError(const std::exception &e);
    void updateCaption();

    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

    MainWindowBase *m_main;
    StoreSession &m_ds;
    Interaction &m_ui;
    DocKind m_kind;
    std::unique_ptr<Document> m_doc;
    bool m_saved = false; // written and meant to close without the question
    bool m_closing = false;
    bool m_showingHeader = false;
    QAction *m_rightGroup = nullptr; // the separator before "Справка"

private:
    void showHeader();
};

} // namespace kelbra
