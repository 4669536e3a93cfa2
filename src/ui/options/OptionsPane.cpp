/*
 * Builds the options pane: a tree on the left and the pages of pgctrlOptions on the right, with
 * the tab bars hidden so that the tree is the way between pages. The constructors add the pages;
 * run then calls initOptions, which turns each tab page, and the tab widgets placed directly in a
 * page, into tree nodes holding page pointers. selectNode shows the page of the chosen node.
 * readOptions fills the widgets from the store and writeOptions writes them back through
 * writeStoreOption, then creates the chosen folder. PriceOptionsPane adds the price list and order
 * pages, hides the currency, and extends reading and writing after the base part.
 */
#include "options/OptionsPane.h"

#include "options/Options.h"
#include "shell/MainWindowBase.h"
#include "store/StoreRegistry.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/Errors.h"
#include "util/Interaction.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelbra::ui {

namespace O = kelbra::options;
namespace P = kelbra::priceOptions;

namespace {
// Creates a checkbox parented to `parent` and adds it to `lay`, so each caption needs one call.
QCheckBox *check(const QString &caption, QWidget *parent, QLayout *lay) {
    auto *c = new QCheckBox(caption, parent);
    lay->addWidget(c);
    return c;
}
} // namespace

OptionsPane::OptionsPane(MainWindowBase *main) : Pane(main) {
    setObjectName(QStringLiteral("TfrmOptions"));
    setWindowTitle(QStringLiteral("Опции"));
    // The help action opens HelpTopic as it stands at the moment of the click; initOptions sets it
    // to 0, and PriceOptionsPane's version sets it to 3.
    QAction *help = tlbarBrowserMenu->addAction(style()->standardIcon(QStyle::SP_MessageBoxQuestion),
                                                QStringLiteral("Справка"));
    connect(help, &QAction::triggered, this, [this] {
        if (mainWindow())
            mainWindow()->invokeHelpTopic(HelpTopic);
    });

    auto *lay = new QHBoxLayout(pnlPane);
    auto *split = new QSplitter(pnlPane);
    optionsTree = new QTreeWidget(split);
    optionsTree->setObjectName(QStringLiteral("sTreeView_Options"));
    optionsTree->setHeaderHidden(true);
    optionsTree->setMinimumWidth(180);
    auto *right = new QWidget(split);
    auto *rlay = new QVBoxLayout(right);
    rlay->setContentsMargins(0, 0, 0, 0);
    optionsHeader = new QLabel(right);
    optionsHeader->setObjectName(QStringLiteral("sPanel_OptionsHeader"));
    QFont hf = optionsHeader->font();
    hf.setBold(true);
    optionsHeader->setFont(hf);
    rlay->addWidget(optionsHeader);
    pgctrlOptions = new QTabWidget(right);
    pgctrlOptions->setObjectName(QStringLiteral("pgctrlOptions"));
    rlay->addWidget(pgctrlOptions, 1);
    split->setStretchFactor(1, 3);
    split->setSizes({200, 600});
    lay->addWidget(split);

    tbshtGeneral = new QWidget;
    tbshtGeneral->setObjectName(QStringLiteral("tbshtGeneral"));
    auto *g = new QVBoxLayout(tbshtGeneral);
    // Hidden until readOptions shows it, which happens in master mode when a master is present.
    pnlMasterDBPath = new QWidget(tbshtGeneral);
    auto *ml = new QHBoxLayout(pnlMasterDBPath);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->addWidget(new QLabel(QStringLiteral("Сетевой каталог Мастера:"), pnlMasterDBPath));
    edtMasterDBPath = new QLineEdit(pnlMasterDBPath);
    edtMasterDBPath->setReadOnly(true);
    ml->addWidget(edtMasterDBPath, 1);
    pnlMasterDBPath->hide();
    g->addWidget(pnlMasterDBPath);

    auto *backup = new QGroupBox(QStringLiteral("Настройки архивации базы данных"), tbshtGeneral);
    auto *bl = new QVBoxLayout(backup);
    // Written with a Latin "o" in "Автоматическoe", as the screen always showed them.
    chbxReservBackup = check(QStringLiteral("Автоматическoe создание текущей копии"), backup, bl);
    chbxReservBackup->setObjectName(QStringLiteral("chbxReservBackup"));
    chbxYesterdayBackup = check(QStringLiteral("Автоматическoe создание вчерашней копии"), backup, bl);
    chbxYesterdayBackup->setObjectName(QStringLiteral("chbxYesterdayBackup"));
    chbxWeekBackup = check(QStringLiteral("Автоматическое создание еженедельной копии"), backup, bl);
    chbxWeekBackup->setObjectName(QStringLiteral("chbxWeekBackup"));
    auto *rez = new QGroupBox(
        QStringLiteral("Дополнительное резервное копирование архивов в выбранную папку"), backup);
    auto *rl = new QHBoxLayout(rez);
    rl->addWidget(new QLabel(QStringLiteral("Папка для копирования архивов"), rez));
    edtRezFolder = new QLineEdit(rez);
    edtRezFolder->setObjectName(QStringLiteral("edtRezFolder"));
    rl->addWidget(edtRezFolder, 1);
    btnRezFolder = new QPushButton(QStringLiteral("Выбрать"), rez);
    rl->addWidget(btnRezFolder);
    bl->addWidget(rez);
    g->addWidget(backup);

    grpStoreCurrency = new QGroupBox(QStringLiteral("Денежная единица программы"), tbshtGeneral);
    auto *cl = new QHBoxLayout(grpStoreCurrency);
    edtStoreCurrency = new QLineEdit(grpStoreCurrency);
    edtStoreCurrency->setObjectName(QStringLiteral("edtStoreCurrency"));
    cl->addWidget(edtStoreCurrency);
    g->addWidget(grpStoreCurrency);
    grpDBCapt = new QGroupBox(QStringLiteral("Название базы данных"), tbshtGeneral);
    auto *dl = new QHBoxLayout(grpDBCapt);
    edtDBCapt = new QLineEdit(grpDBCapt);
    edtDBCapt->setObjectName(QStringLiteral("edtDBCapt"));
    dl->addWidget(edtDBCapt);
    // grpDBCapt and grpLookupDelay stay hidden, yet readOptions and writeOptions still carry their
    // values, so the stored caption and delay pass through a read and a write.
    grpDBCapt->hide();
    g->addWidget(grpDBCapt);
    grpLookupDelay = new QGroupBox(QStringLiteral("Задержка при вводе фильтра"), tbshtGeneral);
    auto *kl = new QHBoxLayout(grpLookupDelay);
    edtLookupDelay = new QLineEdit(grpLookupDelay);
    edtLookupDelay->setObjectName(QStringLiteral("edtKibitzDelay"));
    kl->addWidget(edtLookupDelay);
    kl->addWidget(new QLabel(QStringLiteral("(миллисекунды)"), grpLookupDelay));
    grpLookupDelay->hide();
    g->addWidget(grpLookupDelay);
    g->addStretch();
    pgctrlOptions->addTab(tbshtGeneral, QStringLiteral("Общие"));

    // The folder dialog starts at the typed folder; when chooseFolder returns false the field
    // keeps its text.
    connect(btnRezFolder, &QPushButton::clicked, this, [this] {
        QString folder = edtRezFolder->text();
        if (mainWindow() &&
            mainWindow()->UI().chooseFolder(QStringLiteral("Выберите папку для копирования архивов"), folder))
            edtRezFolder->setText(folder);
    });
    // Every change of the current node, including the one made by initOptions, goes through
    // selectNode.
    connect(optionsTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *item) { selectNode(item); });
}

void OptionsPane::run(std::unique_ptr<PaneInfo> iPaneInfo) {
    // The tree is built here, after every constructor, the derived one included, has added its
    // tabs.
    initOptions();
    Pane::run(std::move(iPaneInfo));
}

// Each page of `pages` gets a node under `parent` (top level when null) that stores the page
// pointer in Qt::UserRole. A QTabWidget that is a direct child of a page adds its own pages as
// that node's children, and its tab bar is hidden too. A tab widget nested deeper inside a page is
// not found.
void OptionsPane::addPages(QTabWidget *pages, QTreeWidgetItem *parent) {
    pages->tabBar()->hide();
    for (int i = 0; i < pages->count(); ++i) {
        QWidget *page = pages->widget(i);
        auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(optionsTree);
        node->setText(0, pages->tabText(i));
        node->setData(0, Qt::UserRole, QVariant::fromValue<void *>(page));
        for (QTabWidget *inner : page->findChildren<QTabWidget *>(QString(), Qt::FindDirectChildrenOnly))
            addPages(inner, node);
    }
}

void OptionsPane::initOptions() {
    HelpTopic = 0;
    // Cleared first, so that a repeated run builds the tree once and not twice.
    optionsTree->clear();
    addPages(pgctrlOptions, nullptr);
    optionsTree->expandAll();
    // Selecting the first top-level node shows its page; if that node has children, selectNode
    // passes the selection on to its first child.
    if (optionsTree->topLevelItemCount() > 0)
        optionsTree->setCurrentItem(optionsTree->topLevelItem(0));
}

void OptionsPane::selectNode(QTreeWidgetItem *item) {
    if (!item)
        return;
    // A parent node stands for a tab widget, not a page. The selection moves to its first child,
    // whose change signal comes back here, and this repeats until a leaf is reached.
    if (item->childCount() > 0) {
        optionsTree->setCurrentItem(item->child(0));
        return;
    }
    auto *page = static_cast<QWidget *>(item->data(0, Qt::UserRole).value<void *>());
    // A page of a QTabWidget sits in its stacked widget, whose parent is the tab widget.
    auto *tabs = page && page->parentWidget()
                     ? qobject_cast<QTabWidget *>(page->parentWidget()->parentWidget())
                     : nullptr;
    // A node whose page does not sit in a tab widget changes nothing.
    if (!tabs)
        return;
    tabs->setCurrentWidget(page);
    const QString caption = tabs->tabText(tabs->indexOf(page));
    // outerPage is the page that holds the nested tab widget. Its own tab widget, two parents up,
    // is switched as well, so that the inner page becomes visible.
    QWidget *outerPage = tabs->parentWidget();
    auto *outer = outerPage && outerPage->parentWidget()
                      ? qobject_cast<QTabWidget *>(outerPage->parentWidget()->parentWidget())
                      : nullptr;
    if (outer && tabs != pgctrlOptions) {
        outer->setCurrentWidget(outerPage);
        // Example: page "B" on a tab widget inside page "A" gives "  A : B", and the top-level
        // page "Общие" gives "  Общие".
        optionsHeader->setText(QStringLiteral("  ") + outer->tabText(outer->indexOf(outerPage)) +
                               QStringLiteral(" : ") + caption);
    } else {
        optionsHeader->setText(QStringLiteral("  ") + caption);
    }
}

void OptionsPane::readOptions() {
    StoreSession &ds = mainWindow()->dataStore();
    chbxReservBackup->setChecked(O::getReservBackupFlag(ds));
    chbxYesterdayBackup->setChecked(O::getYesterdayBackupFlag(ds));
    chbxWeekBackup->setChecked(O::getWeekBackupFlag(ds));
    edtDBCapt->setText(O::getStoreCapt(ds));
    edtStoreCurrency->setText(O::getStoreCurrency(ds));
    edtLookupDelay->setText(QString::number(O::getLookupDelay(ds)));
    edtRezFolder->setText(O::getRezFolder(ds));
    // The master folder line shows only in master mode when the main window has a master;
    // otherwise it is hidden and its text is left as it was.
    const bool masterLine = ds.mode() == WorkingMode::Master && mainWindow()->master();
    pnlMasterDBPath->setVisible(masterLine);
    if (masterLine)
        edtMasterDBPath->setText(mainWindow()->master()->masterFolderForDisplay());
}

// Throws UserError when the folder neither exists nor can be created. QDir::mkdir creates only the
// last level, so a path whose parent is missing fails. Options written before this call stay
// written.
void OptionsPane::ensureFolder(const QString &path) {
    QString dir = path;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    if (QDir(dir).exists())
        return;
    if (!QDir().mkdir(dir))
        throw UserError(QStringLiteral("Не удается создать каталог: \"%1\"").arg(dir));
}

void OptionsPane::writeOptions() {
    StoreSession &ds = mainWindow()->dataStore();
    O::writeStoreOption(ds, key::BackupOnExit, O::boolText(chbxReservBackup->isChecked()));
    O::writeStoreOption(ds, key::BackupDaily, O::boolText(chbxYesterdayBackup->isChecked()));
    O::writeStoreOption(ds, key::BackupWeekly, O::boolText(chbxWeekBackup->isChecked()));
    O::writeStoreOption(ds, key::StoreCaption, edtDBCapt->text());
    O::writeStoreOption(ds, key::StoreCurrency, edtStoreCurrency->text());
    // Called after the caption and currency are written, so the main window's captions show the
    // new values.
    mainWindow()->updateCaptions();
    bool ok = false;
    // Text that is not a whole number, such as "abc" or an empty field, stores 500.
    const int delay = edtLookupDelay->text().trimmed().toInt(&ok);
    O::writeStoreOption(ds, key::LookupDelay, QString::number(ok ? delay : 500));
    O::writeStoreOption(ds, key::BackupFolder, edtRezFolder->text());
    ensureFolder(edtRezFolder->text());
}

PriceOptionsPane::PriceOptionsPane(MainWindowBase *main) : OptionsPane(main) {
    setObjectName(QStringLiteral("TfrmPriceOptions"));
    // Hidden on this pane, although the base part still reads and writes its value.
    grpStoreCurrency->hide();

    tabPriceList = new QWidget;
    tabPriceList->setObjectName(QStringLiteral("TabSheet_PriceList"));
    auto *pl = new QVBoxLayout(tabPriceList);
    chbxUseEditPrices =
        check(QStringLiteral("Разрешить корректировать цены в прайс-листах поставщиков"), tabPriceList, pl);
    chbxUseEditPrices->setObjectName(QStringLiteral("chbxUseEditPrices"));
    pl->addStretch();
    pgctrlOptions->addTab(tabPriceList, QStringLiteral("Прайс-лист"));

    tabOrder = new QWidget;
    tabOrder->setObjectName(QStringLiteral("TabSheet_Zakaz"));
    auto *zl = new QVBoxLayout(tabOrder);
    auto *dl = new QHBoxLayout;
    dl->addWidget(new QLabel(QStringLiteral("Разделитель в фильтре по наименованию"), tabOrder));
    edtMultiFilterDelimiter = new QLineEdit(tabOrder);
    edtMultiFilterDelimiter->setObjectName(QStringLiteral("Edit_DelimiterMultiFilter"));
    edtMultiFilterDelimiter->setMaximumWidth(80);
    dl->addWidget(edtMultiFilterDelimiter);
    dl->addStretch();
    zl->addLayout(dl);
    chbxBlankSeparatesWords =
        check(QStringLiteral("Пробел тоже разделяет слова в фильтре по наименованию"), tabOrder, zl);
    chbxBlankSeparatesWords->setObjectName(QStringLiteral("chbxBlankDelimiter"));
    chbxUseProducer = check(QStringLiteral("Использовать производителя в Заказе"), tabOrder, zl);
    chbxUseProducer->setObjectName(QStringLiteral("chbxUseProducer"));
    auto *fields = new QGroupBox(QStringLiteral("Поля для экспорта в таблицу"), tabOrder);
    auto *fl = new QVBoxLayout(fields);
    lstOrderExportColumns = new QListWidget(fields);
    lstOrderExportColumns->setObjectName(QStringLiteral("CheckListBox_ZakazFieldsToExcel"));
    fl->addWidget(lstOrderExportColumns);
    zl->addWidget(fields, 1);
    chbxAutoSave = check(QStringLiteral("При экспорте в таблицу автоматически сохранить созданный "
                                        "документ в папке без его открытия"),
                         tabOrder, zl);
    chbxAutoSave->setObjectName(QStringLiteral("CheckBox_Zakaz_PermitAutoSave"));
    pnlAutoSave = new QGroupBox(tabOrder);
    pnlAutoSave->setObjectName(QStringLiteral("pnlAutoSave"));
    auto *al = new QHBoxLayout(pnlAutoSave);
    al->addWidget(new QLabel(QStringLiteral("Папка для автоматического сохранения"), pnlAutoSave));
    edtAutoSaveFolder = new QLineEdit(pnlAutoSave);
    edtAutoSaveFolder->setObjectName(QStringLiteral("Edit_Zakaz_AutoSavePath"));
    al->addWidget(edtAutoSaveFolder, 1);
    btnAutoSavePath = new QPushButton(QStringLiteral("Выбрать папку"), pnlAutoSave);
    al->addWidget(btnAutoSavePath);
    zl->addWidget(pnlAutoSave);
    pgctrlOptions->addTab(tabOrder, QStringLiteral("Заказ"));

    // Switching the producer option rebuilds the list at once, adding or dropping "Производитель".
    connect(chbxUseProducer, &QCheckBox::toggled, this, [this] { fillOrderFields(); });
    connect(chbxAutoSave, &QCheckBox::toggled, pnlAutoSave, &QWidget::setVisible);
    connect(btnAutoSavePath, &QPushButton::clicked, this, [this] {
        QString folder = edtAutoSaveFolder->text();
        if (mainWindow() && mainWindow()->UI().chooseFolder(
                                QStringLiteral("Выберите папку для сохранения документов"), folder))
            edtAutoSaveFolder->setText(folder);
    });
}

void PriceOptionsPane::initOptions() {
    OptionsPane::initOptions();
    // Set after the base call, because the base resets HelpTopic to 0.
    HelpTopic = 3;
}

void PriceOptionsPane::fillOrderFields() {
    StoreSession &ds = mainWindow()->dataStore();
    lstOrderExportColumns->clear();
    const QString producer = QStringLiteral("Производитель");
    for (const QString &f : P::orderExportFields()) {
        // With the producer option off, the "Производитель" field is left out of the list, so
        // writeOptions leaves its stored value untouched.
        if (f == producer && !chbxUseProducer->isChecked())
            continue;
        auto *item = new QListWidgetItem(f, lstOrderExportColumns);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(P::getUseOrderFieldsToExcel(ds, f) ? Qt::Checked : Qt::Unchecked);
    }
}

void PriceOptionsPane::readOptions() {
    OptionsPane::readOptions();
    StoreSession &ds = mainWindow()->dataStore();
    {
        // Blocked so that the toggled handler does not rebuild the list here; fillOrderFields
        // below runs once, after the producer state it reads has been set.
        const QSignalBlocker quiet(chbxUseProducer);
        chbxUseProducer->setChecked(P::getUseProducer(ds));
    }
    edtMultiFilterDelimiter->setText(P::getDelimiterMultiFilter(ds));
    chbxBlankSeparatesWords->setChecked(P::getBlankSeparatesWords(ds));
    chbxUseEditPrices->setChecked(P::getUseEditPrices(ds));
    fillOrderFields();
    chbxAutoSave->setChecked(P::getUseAutoSaveExcelCalcDoc(ds));
    // Set explicitly as well, because setChecked emits toggled only when the state changes.
    pnlAutoSave->setVisible(chbxAutoSave->isChecked());
    edtAutoSaveFolder->setText(P::getAutoSaveExcelCalcDocFolder(ds));
}

void PriceOptionsPane::writeOptions() {
    // The base part runs first; if its ensureFolder throws, none of the price options below are
    // written.
    OptionsPane::writeOptions();
    StoreSession &ds = mainWindow()->dataStore();
    O::writeStoreOption(ds, key::UseProducer, O::boolText(chbxUseProducer->isChecked()));
    O::writeStoreOption(ds, key::MultiFilterDelimiter, edtMultiFilterDelimiter->text());
    O::writeStoreOption(ds, key::MultiFilterBlank, O::boolText(chbxBlankSeparatesWords->isChecked()));
    O::writeStoreOption(ds, key::UseEditPrices, O::boolText(chbxUseEditPrices->isChecked()));
    for (int i = 0; i < lstOrderExportColumns->count(); ++i) {
        const QListWidgetItem *item = lstOrderExportColumns->item(i);
        // One option for each listed field, keyed by OrderExportColumnPrefix followed by the
        // field's caption.
        O::writeStoreOption(ds, key::OrderExportColumnPrefix + item->text(),
                            O::boolText(item->checkState() == Qt::Checked));
    }
    O::writeStoreOption(ds, key::OrderAutoSave, O::boolText(chbxAutoSave->isChecked()));
    O::writeStoreOption(ds, key::OrderAutoSaveFolder, edtAutoSaveFolder->text());
    // The same folder rule as for the backup folder; an auto-save folder that cannot be created
    // throws only after every option here is written.
    ensureFolder(edtAutoSaveFolder->text());
}

} // namespace kelbra::ui
