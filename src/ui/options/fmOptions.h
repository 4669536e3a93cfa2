#pragma once
// The options pane: a tree of pages on the left, the page on the right. Values are read into
// the controls before the pane shows and written back when it closes, always through the
// accessors of Options.h (never cached). TfrmPriceOptions adds the price and order pages.
#include "shell/fmPane.h"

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

class TfrmOptions : public TfrmPane {
    Q_OBJECT
public:
    explicit TfrmOptions(TfrmMainProto *main);

    void Run(std::unique_ptr<TPaneInfo> iPaneInfo) override;
    void PreparePane() override { ReadOptions(); }
    void PaneClosing() override { WriteOptions(); }

    virtual void InitOptions();
    virtual void ReadOptions();
    virtual void WriteOptions();

    int HelpTopic = 0;
    QTreeWidget *sTreeView_Options;
    QLabel *sPanel_OptionsHeader;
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
    QGroupBox *grpKibitzDelay;
    QLineEdit *edtKibitzDelay;

protected:
    // Creates the folder of a path field when missing (one level); raises the folder error.
    static void EnsureFolder(const QString &path);

private:
    void addPages(QTabWidget *pages, QTreeWidgetItem *parent);
    void selectNode(QTreeWidgetItem *item);
};

class TfrmPriceOptions : public TfrmOptions {
    Q_OBJECT
public:
    explicit TfrmPriceOptions(TfrmMainProto *main);

    void InitOptions() override;
    void ReadOptions() override;
    void WriteOptions() override;
    void FillZakazFields();

    QWidget *TabSheet_PriceList;
    QWidget *TabSheet_Zakaz;
    QCheckBox *chbxUseEditPrices;
    QLineEdit *Edit_DelimiterMultiFilter;
    QCheckBox *chbxUseProducer;
    QListWidget *CheckListBox_ZakazFieldsToExcel;
    QCheckBox *CheckBox_Zakaz_PermitAutoSave;
    QWidget *pnlAutoSave;
    QLineEdit *Edit_Zakaz_AutoSavePath;
    QPushButton *btnAutoSavePath;
};

} // namespace kelbra::ui
