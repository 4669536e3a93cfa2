#pragma once
// The options pane: a tree of pages on the left, the page on the right. Values are read into
// the controls before the pane shows and written back when it closes, always through the
// accessors of Options.h (never cached). PriceOptionsPane adds the price and order pages.
#include "shell/Pane.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelbra::ui {

class OptionsPane : public Pane {
    Q_OBJECT
public:
    explicit OptionsPane(MainWindowBase *main);

    void run(std::unique_ptr<PaneInfo> iPaneInfo) override;
    void preparePane() override { readOptions(); }
    void paneClosing() override { writeOptions(); }

    virtual void initOptions();
    virtual void readOptions();
    virtual void writeOptions();

    int HelpTopic = 0;
    QTreeWidget *optionsTree;
    QLabel *optionsHeader;
    QTabWidget *pgctrlOptions;
    QWidget *tbshtGeneral;
    QWidget *pnlMasterDBPath;
    QLineEdit *edtMasterDBPath;
    QCheckBox *chbxReservBackup;
    QCheckBox *chbxYesterdayBackup;
    QCheckBox *chbxWeekBackup;
    QLineEdit *edtRezFolder;
    QPushButton *btnRezFolder;
    QGroupBox *grpStoreCurrency;
    QLineEdit *edtStoreCurrency;
    QGroupBox *grpDBCapt;
    QLineEdit *edtDBCapt;
    QGroupBox *grpLookupDelay;
    QLineEdit *edtLookupDelay;

protected:
    // Creates the folder of a path field when missing (one level); raises the folder error.
    static void ensureFolder(const QString &path);

private:
    void addPages(QTabWidget *pages, QTreeWidgetItem *parent);
    void selectNode(QTreeWidgetItem *item);
};

class PriceOptionsPane : public OptionsPane {
    Q_OBJECT
public:
    explicit PriceOptionsPane(MainWindowBase *main);

    void initOptions() override;
    void readOptions() override;
    void writeOptions() override;
    void fillOrderFields();

    QWidget *tabPriceList;
    QWidget *tabOrder;
    QCheckBox *chbxUseEditPrices;
    QLineEdit *edtMultiFilterDelimiter;
    QCheckBox *chbxBlankSeparatesWords;
    QCheckBox *chbxUseProducer;
    QListWidget *lstOrderExportColumns;
    QCheckBox *chbxAutoSave;
    QWidget *pnlAutoSave;
    QLineEdit *edtAutoSaveFolder;
    QPushButton *btnAutoSavePath;
};

} // namespace kelbra::ui
