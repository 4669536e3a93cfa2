#pragma once
// The directory screen shared by the partners and users directories: a list of a table's rows
// with a filter, and a card page for viewing, adding, correcting, deleting and hiding one row.
// It works as a pane of the main window or as a modal selection window that returns the key of
// the chosen row. Every OK applies the one pending change and commits at once.
// Threading: UI thread only.
#include "directories/DirectoryTable.h"
#include "shell/Pane.h"

#include <QVector>
#include <memory>

class QAction;
class QEventLoop;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolBar;

namespace kelbra {

class DatasetModel;
class Interaction;
class DataGrid;
class StoreSession;

class DirectoryPane : public Pane {
    Q_OBJECT
public:
    // `main` may be null: the screen then runs as a window of its own (selection mode, tests).
    // The pane shows `table` and forwards its commands to it.
    DirectoryPane(MainWindowBase *main, StoreSession &ds, Interaction &ui,
                  std::unique_ptr<DirectoryTable> table);
    ~DirectoryPane() override;

    DirectoryTable &table() { return *m_table; }
    DatasetModel *model;

    // --- pane toolbar ---
    QAction *btnAdd, *btnOpen, *btnEdit, *btnDelete, *btnShowHide, *btnHide;
    // --- list page ---
    QStackedWidget *pgctrlDirectory;
    QWidget *tbshtBrowse, *tbshtEdit;
    QToolBar *tlbarSelect;
    QAction *btnOk, *btnCancel;
    DataGrid *dbgrdBrowse;
    QWidget *pnlFilter;
    QLineEdit *edtFilter;
    QPushButton *btnFiltered;
    QMenu *ppmnBrowse;
    QAction *mnitAdd, *mnitFilter;
    // --- card page ---
    QToolBar *tlbarEdit;
    QAction *btnEditOK, *btnEditCancel;
    QLabel *lblCurrOperation;
    QScrollArea *cardScroll;
    QWidget *pnlFields;
    QGridLayout *layFields;

    // Pane mode.
    void run(std::unique_ptr<PaneInfo> iPaneInfo) override;
    // Selection mode: true when the user confirmed; `iPrkey` gets the current row's key either way.
    virtual bool run(int &iPrkey);

    // The key its grid layout is stored under in the user's options (store/StoredKeys.h).
    virtual QString gridLayoutKey() const = 0;
    virtual void setButtons(bool iBrowse, bool iView, bool iEdit);
    virtual void prepareEdit() {}
    void refreshSelect();

    bool selectMode() const { return m_selectMode; }
    bool cardShown() const;
    StoreSession &dataStore() { return m_ds; }
    Interaction &UI() { return m_ui; }

    // Command handlers (the toolbar, keys and menus call these).
    void btnAddClick();
    void btnOpenClick();
    // Enter or a double click on a row: the row's card, as "Открыть"; false when not possible now.
    bool openRowCard();
    void btnEditClick();
    void btnDeleteClick();
    void btnShowHideClick();
    void btnHideClick(bool pressed);
    void btnEditOKClick();
    void btnEditCancelClick();
    void selectConfirm();
    void selectCancel();

protected:
    // A labelled line edit on the card bound to a field of the list row.
    QLineEdit *addEditField(const QString &caption, const QString &field, int maxLength,
                            bool required = false);
    QLineEdit *fieldEdit(const QString &field) const;
    // Card controls follow the current row (after every move and when the card opens).
    virtual void loadCard();
    // After a refused save, before the failure is shown (the cursor to the field to fill).
    virtual void saveRefused() {}
    // Selection mode: captions, layout and window state before the window shows.
    virtual void prepareSelectMode();
    bool m_showMaximized = true;

    bool eventFilter(QObject *o, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

    StoreSession &m_ds;
    Interaction &m_ui;

private:
    std::unique_ptr<DirectoryTable> m_table;
    void showBrowsePage();
    void showCardPage();
    void updateHideToggle();
    void syncGridToDataset();
    void showFailure(const std::exception &e);
    void endSelection(bool confirmed);

    struct BoundEdit {
        QLineEdit *Edit;
        QString Field;
    };
    QVector<BoundEdit> m_edits;
    bool m_selectMode = false;
    bool m_confirmed = false;
    bool m_loadingCard = false;
    bool m_destroying = false;
    QEventLoop *m_loop = nullptr;
};

} // namespace kelbra
