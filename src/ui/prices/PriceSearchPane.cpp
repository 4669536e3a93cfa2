#include "prices/PriceSearchPane.h"

#include "db/Connection.h"
#include "documents/RequestEditorWindow.h"
#include "documents/RequestOrdering.h"
#include "options/Options.h"
#include "prices/Ordering.h"
#include "prices/PreviousPrices.h"
#include "prices/PriceColumnLayout.h"
#include "prices/PriceIndexCache.h"
#include "shell/MainWindowBase.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/DataGrid.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"
#include "util/WaitCursor.h"
#include "util/Workstation.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>

namespace kelbra {

namespace {

struct ColumnSpec {
    const char *field;
    const char *title;
    int width;
    QColor color;
};

const std::vector<ColumnSpec> &Columns() {
    static const std::vector<ColumnSpec> cols = {
        {"SKOD", "Код", 64, {}},
        {"LNAM", "Наименование", 302, QColor(0xFF, 0xFF, 0xCE)},
        {"EI", "е.и.", 31, {}},
        {"RetailPrice", "Розн. ц.", 47, QColor(0xAB, 0xFF, 0xB1)},
        {"SUPPNAM", "Поставщик", 170, {}},
        {"ZAKAZ", "Заявлено", 57, {}},
        {"ORDERED", "Заказано", 60, {}},
        {"PRODUCER", "Производитель", 159, {}},
        {"CENA1", "Цена", 44, QColor(0xFF, 0xF0, 0xCA)},
        {"EXPDAT", "Срок годн.", 71, {}},
        {"PDAT", "Дата прайса", 71, {}},
        {"KOL", "Кол-во у поставщ.", 109, {}},
    };
    return cols;
}

// "1 234 567,89": thousands are grouped, so that a price is read at a glance.
QString grouped(const QString &number) {
    const QChar sep = Workstation::current().decimalSeparator();
    qsizetype end = number.indexOf(sep);
    if (end < 0)
        end = number.size();
    const qsizetype begin = number.startsWith(QLatin1Char('-')) ? 1 : 0;
    QString r = number;
    for (qsizetype at = end - 3; at > begin; at -= 3)
        r.insert(at, QLatin1Char(' '));
    return r;
}

QString amountText(const std::optional<Currency> &c) {
    return c ? grouped(c->format(2)) : QString();
}

// The status line after "Заказать": what went into which order, since the grid only shows the sum.
QString orderedStatusText(const PriceRow &row, Currency kol, const OrderResult &done) {
    const Workstation &ws = Workstation::current();
    const bool added = kol > Currency();
    const Currency amount = added ? kol : Currency() - kol;
    QString text = (added ? QStringLiteral("Заказано: ") : QStringLiteral("Снято с заказа: ")) +
                   ws.formatGeneral(amount.toDouble()) + QStringLiteral(" — ") + row.LNAM +
                   QStringLiteral(", ") + row.SUPPNAM;
    if (added && done.orderKey != 0 && done.orderDate.isValid())
        text += QStringLiteral(" (заказ от ") + ws.formatDate(done.orderDate.date()) + QLatin1Char(')');
    return text;
}

} // namespace

// ---------------------------------------------------------------- model

PriceRowsModel::PriceRowsModel(QObject *parent) : QAbstractTableModel(parent) {}

const QStringList &PriceRowsModel::fields() {
    static const QStringList f = [] {
        QStringList r;
        for (const ColumnSpec &c : Columns())
            r << QString::fromLatin1(c.field);
        return r;
    }();
    return f;
}

void PriceRowsModel::setRows(std::vector<PriceRow> rows, std::vector<Currency> ordered) {
    beginResetModel();
    m_rows = std::move(rows);
    m_ordered = std::move(ordered);
    m_ordered.resize(m_rows.size());
    endResetModel();
}

Currency PriceRowsModel::ordered(int row) const {
    return row >= 0 && size_t(row) < m_ordered.size() ? m_ordered[size_t(row)] : Currency();
}

void PriceRowsModel::sort(int col, Qt::SortOrder order) {
    if (col < 0 || col >= columnCount() || m_rows.empty())
        return;
    const QString &f = fields()[col];
    std::vector<size_t> at(m_rows.size());
    for (size_t i = 0; i < at.size(); ++i)
        at[i] = i;
    auto amount = [](const std::optional<Currency> &c) { return c.value_or(Currency::fromInt(-1)); };
    std::function<bool(size_t, size_t)> less;
    if (f == QLatin1String("CENA1") || f == QLatin1String("RetailPrice"))
        less = [&](size_t a, size_t b) { return amount(m_rows[a].CENA1) < amount(m_rows[b].CENA1); };
    else if (f == QLatin1String("KOL"))
        less = [&](size_t a, size_t b) { return amount(m_rows[a].KOL) < amount(m_rows[b].KOL); };
    else if (f == QLatin1String("ZAKAZ"))
        less = [&](size_t a, size_t b) { return amount(m_rows[a].ZAKAZ) < amount(m_rows[b].ZAKAZ); };
    else if (f == QLatin1String("ORDERED"))
        less = [&](size_t a, size_t b) { return m_ordered[a] < m_ordered[b]; };
    else if (f == QLatin1String("PDAT"))
        less = [&](size_t a, size_t b) { return m_rows[a].PDAT < m_rows[b].PDAT; };
    else
        less = [&](size_t a, size_t b) {
            return data(index(int(a), col), Qt::DisplayRole)
                       .toString()
                       .compare(data(index(int(b), col), Qt::DisplayRole).toString(), Qt::CaseInsensitive) <
                   0;
        };
    if (order == Qt::AscendingOrder)
        std::stable_sort(at.begin(), at.end(), less);
    else
        std::stable_sort(at.begin(), at.end(), [&](size_t a, size_t b) { return less(b, a); });
    std::vector<PriceRow> rows;
    std::vector<Currency> ordered;
    rows.reserve(at.size());
    ordered.reserve(at.size());
    for (size_t i : at) {
        rows.push_back(std::move(m_rows[i]));
        ordered.push_back(m_ordered[i]);
    }
    setRows(std::move(rows), std::move(ordered));
}

void PriceRowsModel::setRetailPercent(Currency p) {
    m_percent = p;
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0, column(QStringLiteral("RetailPrice"))),
                           index(int(m_rows.size()) - 1, column(QStringLiteral("RetailPrice"))));
}

int PriceRowsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}
int PriceRowsModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(fields().size());
}

QVariant PriceRowsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const PriceRow &r = m_rows[size_t(index.row())];
    const QString &f = fields()[index.column()];
    if (role == Qt::BackgroundRole) {
        const QColor c = Columns()[size_t(index.column())].color;
        return c.isValid() ? QVariant(c) : QVariant();
    }
    if (role == Qt::FontRole) {
        // A product already in an open order stands out in every column.
        if (m_ordered[size_t(index.row())] == Currency())
            return {};
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::TextAlignmentRole) {
        if (f == QLatin1String("RetailPrice") || f == QLatin1String("CENA1") || f == QLatin1String("ZAKAZ") ||
            f == QLatin1String("ORDERED") || f == QLatin1String("KOL"))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (f == QLatin1String("SKOD"))
        return r.SKOD;
    if (f == QLatin1String("LNAM"))
        return r.LNAM;
    if (f == QLatin1String("EI"))
        return r.EI;
    if (f == QLatin1String("RetailPrice"))
        return grouped(retailPriceText(r.CENA1, m_percent));
    if (f == QLatin1String("SUPPNAM"))
        return r.SUPPNAM;
    if (f == QLatin1String("ZAKAZ"))
        return r.ZAKAZ ? Workstation::current().formatGeneral(r.ZAKAZ->toDouble()) : QString();
    if (f == QLatin1String("ORDERED")) {
        const Currency c = m_ordered[size_t(index.row())];
        return c == Currency() ? QString() : Workstation::current().formatGeneral(c.toDouble());
    }
    if (f == QLatin1String("PRODUCER"))
        return r.PRODUCER;
    if (f == QLatin1String("CENA1"))
        return amountText(r.CENA1);
    if (f == QLatin1String("EXPDAT"))
        return r.EXPDAT;
    if (f == QLatin1String("PDAT"))
        return r.PDAT.isValid() ? r.PDAT.date().toString(QStringLiteral("dd.MM.yyyy")) : QString();
    if (f == QLatin1String("KOL"))
        return amountText(r.KOL);
    return {};
}

QVariant PriceRowsModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || section < 0 || section >= int(Columns().size()))
        return QAbstractTableModel::headerData(section, o, role);
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(Columns()[size_t(section)].title);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags PriceRowsModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    if (m_orderEditable && index.column() == column(QStringLiteral("ZAKAZ")))
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool PriceRowsModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != Qt::EditRole || !m_orderEditable || index.column() != column(QStringLiteral("ZAKAZ")) ||
        index.row() >= int(m_rows.size()))
        return false;
    const QString text = value.toString().trimmed();
    std::optional<Currency> mark;
    if (!text.isEmpty()) {
        mark = parseCurrency(text);
        if (!mark)
            return false; // not a number: the cell keeps its mark
    }
    m_rows[size_t(index.row())].ZAKAZ = mark;
    Q_EMIT dataChanged(index, index);
    return true;
}

// ---------------------------------------------------------------- screen

PriceSearchPane::PriceSearchPane(MainWindowBase *main)
    : PriceSearchPane(main, main->dataStore(), main->UI()) {}

PriceSearchPane::PriceSearchPane(MainWindowBase *main, StoreSession &ds, Interaction &ui)
    : Pane(main), m_ds(ds), m_ui(ui) {
    init();
}

// The index stays with the session when the pane closes (a load still running goes on): the
// next pane on the same connection reloads only the suppliers whose counters moved.
PriceSearchPane::~PriceSearchPane() = default;

void PriceSearchPane::init() {
    setObjectName(QStringLiteral("frmViewPrice"));
    setWindowTitle(QStringLiteral("Заказ товара"));
    QStyle *st = style();
    ToolButton_Search = tlbarBrowserMenu->addAction(st->standardIcon(QStyle::SP_FileDialogContentsView),
                                                    QStringLiteral("Искать"));
    ToolButton_Search->setObjectName(QStringLiteral("ToolButton_Search"));
    tlbtnOK = tlbarBrowserMenu->addAction(st->standardIcon(QStyle::SP_DialogApplyButton),
                                          QStringLiteral("Заказать"));
    tlbtnOK->setObjectName(QStringLiteral("tlbtnOK"));
    connect(ToolButton_Search, &QAction::triggered, this, [this] {
        showPrompt(false);
        if (search())
            showGrid();
    });
    connect(tlbtnOK, &QAction::triggered, this, &PriceSearchPane::tlbtnOKClick);

    auto *lay = new QVBoxLayout(pnlPane);
    lay->setContentsMargins(4, 4, 4, 4);

    pnlButtons = new QWidget(pnlPane);
    auto *bl = new QHBoxLayout(pnlButtons);
    bl->setContentsMargins(0, 0, 0, 0);
    btnOK = new QPushButton(QStringLiteral("Заказать"), pnlButtons);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnDelete = new QPushButton(QStringLiteral("Удалить"), pnlButtons);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    BitBtn_EditPrice = new QPushButton(QStringLiteral("Изм.цены <F4>"), pnlButtons);
    BitBtn_EditPrice->setObjectName(QStringLiteral("BitBtn_EditPrice"));
    btnClose = new QPushButton(QStringLiteral("Закрыть"), pnlButtons);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton *b : {btnOK, btnDelete, BitBtn_EditPrice, btnClose})
        bl->addWidget(b);
    bl->addStretch(1);
    lay->addWidget(pnlButtons);
    connect(btnOK, &QPushButton::clicked, this, &PriceSearchPane::btnOKClick);
    connect(btnDelete, &QPushButton::clicked, this, &PriceSearchPane::btnDeleteClick);
    connect(BitBtn_EditPrice, &QPushButton::clicked, this, &PriceSearchPane::bitBtn_EditPriceClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    pnlSupplier = new QWidget(pnlPane);
    auto *sl = new QHBoxLayout(pnlSupplier);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(new QLabel(QStringLiteral("Дата прайс-листа:"), pnlSupplier));
    lblPDat = new QLabel(pnlSupplier);
    lblPDat->setObjectName(QStringLiteral("lblPDat"));
    sl->addWidget(lblPDat);
    sl->addSpacing(20);
    sl->addWidget(new QLabel(QStringLiteral("Поставщик:"), pnlSupplier));
    lblSupplier = new QLabel(pnlSupplier);
    lblSupplier->setObjectName(QStringLiteral("lblSupplier"));
    sl->addWidget(lblSupplier);
    sl->addStretch(1);
    lay->addWidget(pnlSupplier);

    pnlRequest = new QWidget(pnlPane);
    pnlRequest->setObjectName(QStringLiteral("pnlRequest"));
    auto *rl = new QHBoxLayout(pnlRequest);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(new QLabel(QStringLiteral("Название товара для заказа:"), pnlRequest));
    lblRequestName = new QLabel(pnlRequest);
    lblRequestName->setObjectName(QStringLiteral("lblRequestName"));
    QFont requestFont = lblRequestName->font();
    requestFont.setBold(true);
    lblRequestName->setFont(requestFont);
    rl->addWidget(lblRequestName);
    rl->addSpacing(20);
    rl->addWidget(new QLabel(QStringLiteral("Требуемое кол-во:"), pnlRequest));
    lblRequestQty = new QLabel(pnlRequest);
    lblRequestQty->setObjectName(QStringLiteral("lblRequestQty"));
    lblRequestQty->setFont(requestFont);
    rl->addWidget(lblRequestQty);
    rl->addStretch(1);
    lay->addWidget(pnlRequest);
    pnlRequest->hide();

    pnlFilter = new QWidget(pnlPane);
    auto *fl = new QHBoxLayout(pnlFilter);
    fl->setContentsMargins(0, 0, 0, 0);
    auto framed = [&](const QString &caption, const QString &name) {
        auto *box = new QGroupBox(caption, pnlFilter);
        auto *l = new QVBoxLayout(box);
        auto *e = new QLineEdit(box);
        e->setObjectName(name);
        e->installEventFilter(this);
        l->addWidget(e);
        fl->addWidget(box, 1);
        return e;
    };
    edtFilter = framed(QStringLiteral("Фильтр по наименованию (Ctrl+F):"), QStringLiteral("edtFilter"));
    edtKodFilter = framed(QStringLiteral("Фильтр по коду (Ctrl+K):"), QStringLiteral("edtKodFilter"));
    edtProdFilter =
        framed(QStringLiteral("Фильтр по производителю (Ctrl+P):"), QStringLiteral("edtProdFilter"));
    // The code and the producer are matched whole against their columns; the name filter holds
    // several words and is checked word by word when the search runs.
    edtKodFilter->setMaxLength(kPriceCodeWidth);
    edtProdFilter->setMaxLength(kPriceProducerWidth);
    lay->addWidget(pnlFilter);

    pnlInfo = new QWidget(pnlPane);
    auto *il = new QHBoxLayout(pnlInfo);
    il->setContentsMargins(0, 0, 0, 0);
    il->addWidget(new QLabel(QStringLiteral("Процент торговой наценки:"), pnlInfo));
    edtPercent = new QLineEdit(pnlInfo);
    edtPercent->setObjectName(QStringLiteral("edtPercent"));
    edtPercent->setMaximumWidth(60);
    edtPercent->installEventFilter(this);
    il->addWidget(edtPercent);
    il->addSpacing(16);
    il->addWidget(new QLabel(QStringLiteral("Сортировать:"), pnlInfo));
    cmbxSorting = new QComboBox(pnlInfo);
    cmbxSorting->setObjectName(QStringLiteral("ComboBox_TypeSorting"));
    cmbxSorting->addItems(
        {QStringLiteral("по наименованию товара"), QStringLiteral("по возрастанию закупочной цены")});
    il->addWidget(cmbxSorting);
    il->addSpacing(16);
    il->addWidget(new QLabel(QStringLiteral("Полное прайсовое название:"), pnlInfo));
    lblFullName = new QLabel(pnlInfo);
    lblFullName->setObjectName(QStringLiteral("lblFullName"));
    QFont big = lblFullName->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    lblFullName->setFont(big);
    lblFullName->setStyleSheet(QStringLiteral("color: green"));
    il->addWidget(lblFullName, 1);
    lay->addWidget(pnlInfo);
    connect(cmbxSorting, &QComboBox::activated, this, [this] {
        dbgrdSelect->horizontalHeader()->setSortIndicatorShown(false);
        if (search())
            showGrid();
    });

    pnlChanges = new QWidget(pnlPane);
    pnlChanges->setObjectName(QStringLiteral("pnlChanges"));
    auto *cl = new QVBoxLayout(pnlChanges);
    cl->setContentsMargins(0, 0, 0, 0);
    lblChangeWarnings = new QLabel(pnlChanges);
    lblChangeWarnings->setObjectName(QStringLiteral("lblChangeWarnings"));
    lblChangeWarnings->setWordWrap(true);
    QFont warningFont = lblChangeWarnings->font();
    warningFont.setBold(true);
    lblChangeWarnings->setFont(warningFont);
    lblChangeWarnings->setStyleSheet(QStringLiteral("color: #b00000"));
    lblChanges = new QLabel(pnlChanges);
    lblChanges->setObjectName(QStringLiteral("lblChanges"));
    lblChanges->setWordWrap(true);
    lblChanges->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cl->addWidget(lblChangeWarnings);
    cl->addWidget(lblChanges);
    lay->addWidget(pnlChanges);
    pnlChanges->hide();

    resultPages = new QStackedWidget(pnlPane);
    pnlPrompt = new QWidget(resultPages);
    pnlPrompt->setObjectName(QStringLiteral("pnlPrompt"));
    auto *pl = new QVBoxLayout(pnlPrompt);
    pl->addStretch(1);
    lblPromptCount = new QLabel(pnlPrompt);
    lblPromptCount->setObjectName(QStringLiteral("lblPromptCount"));
    QFont huge = lblPromptCount->font();
    huge.setPointSize(huge.pointSize() + 10);
    lblPromptCount->setFont(huge);
    lblPromptCount->setAlignment(Qt::AlignCenter);
    lblPromptHint = new QLabel(pnlPrompt);
    lblPromptHint->setAlignment(Qt::AlignCenter);
    lblPromptNote = new QLabel(pnlPrompt);
    lblPromptNote->setAlignment(Qt::AlignCenter);
    lblPromptNote->setWordWrap(true);
    for (QLabel *l : {lblPromptCount, lblPromptHint, lblPromptNote})
        pl->addWidget(l);
    pl->addStretch(1);
    resultPages->addWidget(pnlPrompt);

    dbgrdSelect = new DataGrid(resultPages);
    dbgrdSelect->setObjectName(QStringLiteral("dbgrdSelect"));
    model = new PriceRowsModel(this);
    dbgrdSelect->setModel(model);
    dbgrdSelect->setFieldNames(PriceRowsModel::fields());
    dbgrdSelect->verticalHeader()->hide();
    dbgrdSelect->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                                 QAbstractItemView::EditKeyPressed);
    dbgrdSelect->setTextColumns(
        {QStringLiteral("LNAM"), QStringLiteral("SUPPNAM"), QStringLiteral("PRODUCER")});
    for (size_t i = 0; i < Columns().size(); ++i)
        dbgrdSelect->assignColumnWidth(int(i), Columns()[i].width);
    // A click on a title sorts the shown rows by that column, and later searches keep that
    // order until the sort order of the list below is chosen again.
    QHeaderView *titles = dbgrdSelect->horizontalHeader();
    titles->setSectionsClickable(true);
    titles->setSortIndicatorShown(false);
    connect(titles, &QHeaderView::sectionClicked, this, [this, titles](int section) {
        // While the indicator shows, the header itself has moved it before this signal: the
        // same title again reverses, another starts ascending.
        if (!titles->isSortIndicatorShown()) {
            titles->setSortIndicator(section, Qt::AscendingOrder);
            titles->setSortIndicatorShown(true);
        }
        sortShownRows();
    });
    dbgrdSelect->installEventFilter(this);
    connect(dbgrdSelect, &QAbstractItemView::doubleClicked, this, [this] {
        if (LSupp == 0)
            tlbtnOKClick();
    });
    connect(dbgrdSelect->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &PriceSearchPane::updateCurrentRowLabels);
    connect(model, &QAbstractItemModel::modelReset, this, &PriceSearchPane::updateCurrentRowLabels);
    resultPages->addWidget(dbgrdSelect);
    lay->addWidget(resultPages, 1);

    pnlStatus = new QWidget(pnlPane);
    auto *stl = new QHBoxLayout(pnlStatus);
    stl->setContentsMargins(0, 0, 0, 0);
    stl->addWidget(new QLabel(QStringLiteral("Найдено строк:"), pnlStatus));
    lblCount = new QLabel(pnlStatus);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    stl->addWidget(lblCount);
    stl->addSpacing(20);
    stl->addWidget(new QLabel(QStringLiteral("Длительность поиска:"), pnlStatus));
    lblTime = new QLabel(pnlStatus);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    stl->addWidget(lblTime);
    stl->addSpacing(20);
    lblOrdered = new QLabel(pnlStatus);
    lblOrdered->setObjectName(QStringLiteral("lblOrdered"));
    stl->addWidget(lblOrdered);
    stl->addStretch(1);
    lay->addWidget(pnlStatus);
    pnlInfo->hide();
    pnlStatus->hide();

    // The context menu and its shortcuts.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto addFocus = [this](const QString &text, const QKeySequence &key, QLineEdit *target) {
        auto *a = new QAction(text, this);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, target, [target] { target->setFocus(); });
        addAction(a);
    };
    addFocus(QStringLiteral("Фильтр по наименованию"), QKeySequence(Qt::CTRL | Qt::Key_F), edtFilter);
    addFocus(QStringLiteral("Фильтр по коду"), QKeySequence(Qt::CTRL | Qt::Key_K), edtKodFilter);
    addFocus(QStringLiteral("Фильтр по производителю"), QKeySequence(Qt::CTRL | Qt::Key_P), edtProdFilter);
    auto *sep = new QAction(this);
    sep->setSeparator(true);
    addAction(sep);
    miChangePrice = new QAction(QStringLiteral("Изменить цену поставщика"), this);
    miChangePrice->setShortcut(QKeySequence(Qt::Key_F4));
    miChangePrice->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(miChangePrice, &QAction::triggered, this, &PriceSearchPane::bitBtn_EditPriceClick);
    addAction(miChangePrice);
    miChangePrice->setVisible(false);
    miChangePrice->setEnabled(false);
}

void PriceSearchPane::run(std::unique_ptr<PaneInfo> iPaneInfo) {
    TypeWorkState = twsFromOrderat;
    LSupp = 0;
    flgConfirm = false;
    Pane::run(std::move(iPaneInfo));
    showPrompt(true);
    // The first fill reads every price row: on a connection of its own, so the pane stays alive.
    m_useIndex = true;
    m_ds.priceIndexCache().startLoad(m_ds.dbMain());
    edtFilter->setFocus();
}

void PriceSearchPane::run(int iSupplier, bool flgConfirmDelete) {
    bool useEdit = false;
    try {
        useEdit = priceOptions::getUseEditPrices(m_ds);
    } catch (const std::exception &) {
    }
    BitBtn_EditPrice->setVisible(useEdit);
    miChangePrice->setVisible(useEdit);
    miChangePrice->setEnabled(useEdit);
    TypeWorkState = twsFromPrices;
    DataBaseCountRecords = 0;
    flgConfirm = flgConfirmDelete;
    LSupp = iSupplier;
    if (flgConfirm) {
        try {
            m_hold = std::make_unique<ConfirmationHold>(m_ds.dbMain(), LSupp);
        } catch (const std::exception &) {
            // Only another workstation's start would miss it: it may offer the list back.
        }
    }
    // A large supplier's whole list comes from memory when a search pane filled the index
    // before; without one the statement answers (no full load is started for one supplier).
    m_useIndex = m_ds.priceIndexCache().keptIndex(m_ds.dbMain()) != nullptr;
    showPrompt(false);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
    esc->setContext(Qt::WindowShortcut);
    runAsWindow(flgConfirm);
    search();
    showGrid();
    if (flgConfirm) {
        pnlFilter->hide();
        pnlInfo->hide();
        showChanges();
        btnOK->setFocus();
        QEventLoop loop;
        connect(this, &PriceSearchPane::closed, &loop, &QEventLoop::quit);
        loop.exec();
        deleteLater();
    } else {
        setAttribute(Qt::WA_DeleteOnClose);
    }
}

void PriceSearchPane::runRequestWindow(RequestEditorWindow *owner, qint64 iDataBaseCountRecords) {
    TypeWorkState = twsFromRequest;
    LSupp = 0;
    flgConfirm = false;
    frmOwner = owner;
    m_useIndex = m_ds.priceIndexCache().keptIndex(m_ds.dbMain()) != nullptr;
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
    esc->setContext(Qt::WindowShortcut);
    setAttribute(Qt::WA_DeleteOnClose);
    runAsWindow(false);
    DataBaseCountRecords = iDataBaseCountRecords;
}

void PriceSearchPane::runFromRequest(const QString &sFilter, int iKol, int iLineKey,
                                     RequestEditorWindow *owner, qint64 iDataBaseCountRecords) {
    KolFromZakaz = iKol;
    PKeyZayavki = iLineKey;
    runRequestWindow(owner, iDataBaseCountRecords);
    lblRequestName->setText(sFilter);
    QString quantity;
    if (Document *doc = owner ? owner->document() : nullptr) {
        const int row = doc->findLine(iLineKey);
        const QVariant kol = doc->lines().value(row, doc->lines().fieldIndex(QStringLiteral("KOL")));
        if (kol.isValid())
            quantity = Workstation::current().formatGeneral(kol.userType() == qMetaTypeId<Currency>()
                                                                ? kol.value<Currency>().toDouble()
                                                                : kol.toDouble());
    }
    lblRequestQty->setText(quantity);
    pnlRequest->setVisible(iLineKey != -1);
    // The first word of the requested name finds the candidates; the user narrows them.
    const int blank = sFilter.indexOf(QLatin1Char(' '));
    edtFilter->setText(blank < 0 ? sFilter : sFilter.left(blank));
    showPrompt(false);
    search();
    showGrid();
    if (iLineKey == -1)
        edtFilter->setFocus();
}

void PriceSearchPane::runFromRequestWithNewGoods(RequestEditorWindow *owner, qint64 iDataBaseCountRecords) {
    KolFromZakaz = 0;
    PKeyZayavki = -1;
    runRequestWindow(owner, iDataBaseCountRecords);
    pnlRequest->hide();
    showPrompt(true);
    edtFilter->setFocus();
}

void PriceSearchPane::preparePane() {
    const bool sup = LSupp != 0;
    tlbarBrowserMenu->setVisible(!sup);
    pnlButtons->setVisible(sup);
    model->setOrderEditable(sup && !flgConfirm);
    PriceColumnLayout(m_ds, *dbgrdSelect).restore();
    dbgrdSelect->setColumnHidden(model->column(QStringLiteral("SUPPNAM")), sup);
    dbgrdSelect->setColumnHidden(model->column(key::PriceListDate), sup);
    dbgrdSelect->setColumnHidden(model->column(QStringLiteral("ZAKAZ")), !(sup && !flgConfirm));
    dbgrdSelect->setColumnHidden(model->column(QStringLiteral("ORDERED")), flgConfirm);
    pnlSupplier->setVisible(sup);
    btnDelete->setVisible(sup);
    btnClose->setVisible(!flgConfirm);
    if (sup) {
        try {
            lblSupplier->setText(
                m_ds.getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("LNAM"), LSupp));
        } catch (const std::exception &e) {
            m_ui.error(errorText(e));
        }
    }
    edtFilter->clear();
    edtKodFilter->clear();
    edtProdFilter->clear();
    loadRetailPercent();
    if (flgConfirm) {
        btnOK->setText(QStringLiteral("Сохранить"));
        btnOK->setFocus();
    }
    QString sorting;
    try {
        sorting = options::readStoreOption(m_ds, key::PriceSearchSorting);
    } catch (const std::exception &) {
    }
    bool ok = false;
    const int idx = sorting.toInt(&ok);
    cmbxSorting->setCurrentIndex(ok && idx >= 0 && idx < cmbxSorting->count() ? idx : 0);
}

void PriceSearchPane::showChanges() {
    // The comparison is advice before "Сохранить": a failure to read it is said here, not in a
    // message box that would stand between the user and the decision.
    PriceComparison c;
    try {
        c = comparePreviousPrices(m_ds, LSupp);
    } catch (const std::exception &e) {
        lblChangeWarnings->clear();
        lblChanges->setText(QStringLiteral("Сравнить с прежним прайс-листом не удалось: ") + errorText(e));
        pnlChanges->show();
        return;
    }
    QStringList warnings;
    for (const QString &w : c.warnings())
        warnings << QStringLiteral("Внимание: ") + w;
    lblChangeWarnings->setText(warnings.join(QLatin1Char('\n')));
    lblChangeWarnings->setVisible(!warnings.isEmpty());
    if (!c.hasPrevious()) {
        lblChanges->setText(QStringLiteral("Прежнего прайс-листа нет: сравнивать не с чем."));
    } else {
        // A few lines above the grid; "Изменения прайса" in the price-list browser shows more.
        constexpr int Shown = 5;
        QStringList text{c.countsLine() + QLatin1Char('.')};
        text << c.largestChangesLines(Shown);
        lblChanges->setText(text.join(QLatin1Char('\n')));
    }
    pnlChanges->show();
}

void PriceSearchPane::showPrompt(bool show) {
    if (!show) {
        resultPages->setCurrentWidget(dbgrdSelect);
        return;
    }
    try {
        DataBaseCountRecords = getDataBaseCountRecords(m_ds);
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
    }
    QString sep = QStringLiteral("+");
    try {
        sep = priceOptions::getDelimiterMultiFilter(m_ds);
    } catch (const std::exception &) {
    }
    lblPromptCount->setText(QStringLiteral("В базу данных загружено\n%1\nстрок из прайс-листов поставщиков")
                                .arg(DataBaseCountRecords));
    lblPromptHint->setText(QStringLiteral("Для поиска товара введите фильтр и нажмите кнопку \"Искать\" или "
                                          "клавишу \"Enter\""));
    QString example = QStringLiteral("Например: ПЛЕЙЕР%APHILIPS%A8GB%ASILVER");
    example.replace(QStringLiteral("%A"), sep);
    lblPromptNote->setText(
        QStringLiteral("Фильтр по наименованию позволяет вести поиск сразу по нескольким ключевым "
                       "словам, разделенных знаком \"") +
        sep + QStringLiteral("\".\n") + example);
    resultPages->setCurrentWidget(pnlPrompt);
}

void PriceSearchPane::showGrid() {
    resultPages->setCurrentWidget(dbgrdSelect);
    dbgrdSelect->setFocus();
}

const PriceIndex *PriceSearchPane::searchIndex() const {
    return m_useIndex ? m_ds.priceIndexCache().keptIndex(m_ds.dbMain()) : nullptr;
}

PriceIndex *PriceSearchPane::waitForIndex() {
    if (!m_useIndex)
        return nullptr;
    PriceIndexCache &cache = m_ds.priceIndexCache();
    if (cache.loadRunning())
        lblTime->setText(QStringLiteral("подготовка поиска..."));
    if (!cache.waitForLoad([] { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); })) {
        // The statement still answers; the index is given up for this pane.
        m_useIndex = false;
        return nullptr;
    }
    return cache.keptIndex(m_ds.dbMain());
}

bool PriceSearchPane::search() {
    if (m_searching)
        return false;
    m_searching = true;
    PriceFilter f;
    f.name = edtFilter->text();
    f.Code = edtKodFilter->text();
    f.Producer = edtProdFilter->text();
    f.TypeSorting = cmbxSorting->currentIndex();
    f.LSupp = LSupp;
    bool done = false;
    try {
        if (f.LSupp == 0)
            checkFilterLength(f, DataBaseCountRecords); // before the wait: a refusal keeps the result
        PriceIndex *index = waitForIndex();
        const PriceRow *cur = currentRow();
        const int keep = cur ? cur->PRKEY : 0;
        // Until the rows are shown; a failure on the way puts the cursor back too.
        std::optional<WaitCursor> wait(std::in_place);
        SearchResult r = kelbra::search(m_ds, f, DataBaseCountRecords, index);
        std::vector<Currency> ordered;
        if (!flgConfirm)
            ordered = orderedQuantities(m_ds, r.rows);
        QHeaderView *titles = dbgrdSelect->horizontalHeader();
        if (titles->isSortIndicatorShown()) {
            PriceRowsModel sorter;
            sorter.setRows(std::move(r.rows), std::move(ordered));
            sorter.sort(titles->sortIndicatorSection(), titles->sortIndicatorOrder());
            r.rows = std::move(sorter.rows());
            ordered.clear();
            for (int i = 0; i < sorter.rowCount(); ++i)
                ordered.push_back(sorter.ordered(i));
        }
        model->setRows(std::move(r.rows), std::move(ordered));
        selectRowByKey(keep);
        if (LSupp != 0) {
            const PriceRow *current = currentRow();
            setWindowTitle(lblSupplier->text() + QStringLiteral(" от ") +
                           (current ? Workstation::current().formatDate(current->PDAT.date()) : QString()));
        }
        wait.reset();
        if (!flgConfirm)
            pnlInfo->show();
        pnlStatus->show();
        lblCount->setText(QString::number(model->rowCount()));
        lblTime->setText(r.elapsedText());
        done = true;
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
    }
    m_searching = false;
    return done;
}

void PriceSearchPane::selectRowByKey(int prkey) {
    int row = 0;
    for (size_t i = 0; i < model->rows().size(); ++i)
        if (model->rows()[i].PRKEY == prkey) {
            row = int(i);
            break;
        }
    if (!model->rows().empty()) {
        const int col = LSupp != 0 && !flgConfirm ? model->column(QStringLiteral("ZAKAZ"))
                                                  : model->column(QStringLiteral("LNAM"));
        dbgrdSelect->setCurrentIndex(model->index(row, col));
    }
}

void PriceSearchPane::sortShownRows() {
    const PriceRow *cur = currentRow();
    const int keep = cur ? cur->PRKEY : 0;
    QHeaderView *titles = dbgrdSelect->horizontalHeader();
    model->sort(titles->sortIndicatorSection(), titles->sortIndicatorOrder());
    selectRowByKey(keep);
}

const PriceRow *PriceSearchPane::currentRow() const {
    const QModelIndex i = dbgrdSelect->currentIndex();
    if (!i.isValid() || i.row() >= int(model->rows().size()))
        return nullptr;
    return &model->rows()[size_t(i.row())];
}

void PriceSearchPane::updateCurrentRowLabels() {
    const PriceRow *r = currentRow();
    lblFullName->setText(r ? r->LNAM : QString());
    if (LSupp != 0)
        lblPDat->setText(r && r->PDAT.isValid() ? Workstation::current().formatDate(r->PDAT.date())
                                                : QString());
}

void PriceSearchPane::filterDone(QLineEdit *edt) {
    showPrompt(false);
    if (edt == edtFilter)
        edtKodFilter->clear();
    else if (edt == edtKodFilter)
        edtFilter->clear();
    if (search())
        showGrid();
}

bool PriceSearchPane::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::ShortcutOverride && qobject_cast<QLineEdit *>(o)) {
        // A line edit claims Ctrl+K (delete to the end of the line) on some desktops; left
        // unclaimed, the key reaches the filter shortcuts of the context menu.
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->modifiers() == Qt::ControlModifier &&
            (k->key() == Qt::Key_F || k->key() == Qt::Key_K || k->key() == Qt::Key_P))
            return true;
    }
    if (e->type() == QEvent::FocusIn) {
        if (o == edtFilter)
            edtKodFilter->clear();
        else if (o == edtKodFilter)
            edtFilter->clear();
        else if (o == edtPercent)
            m_percentShown = edtPercent->text();
    } else if (e->type() == QEvent::FocusOut && o == edtPercent) {
        if (edtPercent->text() != m_percentShown)
            edtPercentExit();
    } else if (e->type() == QEvent::FocusOut && o == dbgrdSelect) {
        PriceColumnLayout(m_ds, *dbgrdSelect).keep();
    } else if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool enterOrTab =
            k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Tab;
        if (enterOrTab && k->modifiers() == Qt::NoModifier &&
            (o == edtFilter || o == edtKodFilter || o == edtProdFilter)) {
            filterDone(static_cast<QLineEdit *>(o));
            return true;
        }
        if (enterOrTab && o == edtPercent) {
            dbgrdSelect->setFocus();
            if (resultPages->currentWidget() != dbgrdSelect)
                edtPercentExit(); // the grid is not shown yet: the edit keeps no focus to lose
            return true;
        }
        if (o == dbgrdSelect) { // a cell editor gets its own keys: these come only while browsing
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && LSupp == 0) {
                tlbtnOKClick();
                return true;
            }
            if (k->key() == Qt::Key_Escape && TypeWorkState == twsFromOrderat) {
                search();
                return true;
            }
        }
    }
    return Pane::eventFilter(o, e);
}

void PriceSearchPane::loadRetailPercent() {
    try {
        RetailPercent = priceOptions::getRetailPercent(m_ds);
    } catch (const std::exception &e) {
        // Shown, not hidden behind the default: a markup the store did not give is no markup.
        m_ui.error(errorText(e));
        return;
    }
    edtPercent->setText(Workstation::current().formatGeneral(RetailPercent.toDouble()));
    m_percentShown = edtPercent->text();
    model->setRetailPercent(RetailPercent);
}

void PriceSearchPane::saveRetailPercent() {
    if (const std::optional<Currency> p = parseCurrency(edtPercent->text().trimmed())) {
        try {
            priceOptions::setRetailPercent(m_ds, *p);
        } catch (const std::exception &e) {
            m_ui.error(errorText(e));
        }
    }
}

void PriceSearchPane::edtPercentExit() {
    saveRetailPercent();
    loadRetailPercent();
    search();
}

void PriceSearchPane::orderForRequestLine() {
    const PriceRow *cur = currentRow();
    if (!cur || !frmOwner || !frmOwner->document())
        return;
    const PriceRow row = *cur;
    const int requestKey = frmOwner->document()->key();
    std::optional<RequestOrderResult> done;
    try {
        const QString text = orderDialogText(row, orderedQuantity(m_ds, row));
        QString answer = QString::number(KolFromZakaz);
        if (!m_ui.inputString(QStringLiteral("Заказ"), text, answer))
            return;
        done = orderForRequest(m_ds, m_ui, row, answer, requestKey, PKeyZayavki, RetailPercent,
                               frmOwner->document()->state() != EditorState::Insert);
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return;
    }
    if (!done)
        return;
    PKeyZayavki = done->lineKey;
    QPointer<RequestEditorWindow> owner = frmOwner;
    close();
    if (owner)
        owner->lineOrdered(done->lineKey);
}

void PriceSearchPane::tlbtnOKClick() {
    if (TypeWorkState == twsFromRequest) {
        orderForRequestLine();
        return;
    }
    const PriceRow *cur = currentRow();
    if (!cur)
        return;
    const PriceRow row = *cur;
    try {
        const QString text = orderDialogText(row, orderedQuantity(m_ds, row));
        QString answer;
        if (!m_ui.inputString(QStringLiteral("Заказ"), text, answer))
            return;
        const std::optional<OrderResult> done = orderPriceRow(m_ds, m_ui, row, answer);
        const std::optional<Currency> kol = parseCurrency(answer);
        if (done && kol && *kol != Currency())
            lblOrdered->setText(orderedStatusText(row, *kol, *done));
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return;
    }
    search();
}

void PriceSearchPane::btnOKClick() {
    if (flgConfirm) {
        if (decideImport(true))
            close();
        return;
    }
    dbgrdSelect->setFocus(); // a mark still being typed is committed as its editor loses the focus
    try {
        orderMarkedRows(m_ds, m_ui, model->rows(), true);
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
    }
    close();
}

void PriceSearchPane::btnDeleteClick() {
    if (LSupp == 0)
        return;
    if (m_ui.question(QStringLiteral("Удаление"), deletePriceListQuestion(), MsgIcon::Question,
                      int(MsgButton::Yes) | int(MsgButton::No), MsgButton::No) != MsgButton::Yes)
        return;
    if (flgConfirm) {
        model->setRows({});
        if (decideImport(false))
            close();
        else
            search();
        return;
    }
    try {
        model->setRows({});
        deleteSupplierPrices(m_ds, LSupp);
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        search();
        return;
    }
    close();
}

bool PriceSearchPane::decideImport(bool keep) {
    if (m_decided)
        return true;
    if (m_hold)
        m_hold->release(); // our own lock would stand in the way of the decision
    try {
        if (keep) {
            confirmImportedPrices(m_ds, LSupp);
        } else {
            const WaitCursor wait; // a long list takes seconds to put back
            rejectImportedPrices(m_ds, LSupp);
        }
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return false;
    }
    m_decided = true;
    return true;
}

void PriceSearchPane::bitBtn_EditPriceClick() {
    if (LSupp == 0 || !BitBtn_EditPrice->isVisible())
        return;
    const PriceRow *cur = currentRow();
    if (!cur)
        return;
    const PriceRow row = *cur;
    QString answer = row.CENA1 ? row.CENA1->format(4) : QString();
    if (!m_ui.inputString(QStringLiteral("Изменение прайсовой цены"),
                          row.LNAM + QStringLiteral("\r") + row.PRODUCER + QStringLiteral("\r\rНовая цена:"),
                          answer))
        return;
    try {
        if (!editPrice(m_ds, row, answer)) {
            m_ui.error(QStringLiteral("\"%1\" не является правильным числом").arg(answer));
            return;
        }
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return;
    }
    search();
}

void PriceSearchPane::formClose() {
    if (m_closedOnce)
        return;
    m_closedOnce = true;
    if (flgConfirm && !m_decided) {
        // Closed without an answer: by its user it keeps the list, as it always did; the
        // program ending there counts as "Удалить", since nobody confirmed the list.
        const MainWindowBase *m = mainWindow();
        decideImport(!(m && m->leaving()));
    }
    try {
        // The grid may still hold the focus: its layout would otherwise be lost with the window.
        PriceColumnLayout(m_ds, *dbgrdSelect).save();
        options::writeStoreOption(m_ds, key::PriceSearchSorting,
                                  QString::number(cmbxSorting->currentIndex()));
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
    }
    if (TypeWorkState == twsFromRequest && frmOwner) {
        frmOwner->raise();
        frmOwner->activateWindow();
    }
    Q_EMIT closed();
}

void PriceSearchPane::paneClosing() {
    formClose();
}

void PriceSearchPane::closeEvent(QCloseEvent *e) {
    formClose();
    Pane::closeEvent(e);
}

} // namespace kelbra
