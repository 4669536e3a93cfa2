/*
 * Shows the price rows a filter finds in a grid from which the pane orders. PriceRowsModel holds
 * the found rows with a parallel vector of quantities already ordered, formats the twelve columns
 * of the Columns table, sorts its rows in place and lets the ZAKAZ mark be edited when enabled.
 * PriceSearchView builds the filter boxes, the markup and sort bar, a prompt page and the grid;
 * search() runs at once or, while the session's price index is still loading, holds the filter and
 * runs it from indexLoaded when the load's future finishes. PriceViewPane hosts the view in a
 * Pane, adds rows above it and saves its layout once on close.
 */
#include "prices/PriceSearchView.h"

#include "options/Options.h"
#include "prices/Ordering.h"
#include "prices/PriceColumnLayout.h"
#include "prices/PriceIndexCache.h"
#include "shell/MainWindowBase.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/DataGrid.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"
#include "util/NumberText.h"
#include "util/WaitCursor.h"
#include "util/Workstation.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>

namespace kelbra {

namespace {

// One grid column: model field name, header title, default width given to the grid and background
// colour (an invalid colour means no background).
struct ColumnSpec {
    const char *field;
    const char *title;
    int width;
    QColor color;
};

// The order of this table is the column order for the model, the grid's field names and the
// widths.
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

} // namespace

// ---------------------------------------------------------------- model

PriceRowsModel::PriceRowsModel(QObject *parent) : QAbstractTableModel(parent) {}

// Built once from Columns(); its index is the model column number.
const QStringList &PriceRowsModel::fields() {
    static const QStringList f = [] {
        QStringList r;
        for (const ColumnSpec &c : Columns())
            r << QString::fromLatin1(c.field);
        return r;
    }();
    return f;
}

// m_ordered is resized to the row count so data() and ordered() can index it by row; missing
// entries are zero, so an empty vector (as in review-only searches) marks nothing bold.
void PriceRowsModel::setRows(std::vector<PriceRow> rows, std::vector<Currency> ordered) {
    beginResetModel();
    m_rows = std::move(rows);
    m_ordered = std::move(ordered);
    m_ordered.resize(m_rows.size());
    endResetModel();
}

Currency PriceRowsModel::ordered(int row) const {
    // Out-of-range rows read as zero, like a product not ordered.
    return row >= 0 && size_t(row) < m_ordered.size() ? m_ordered[size_t(row)] : Currency();
}

// Sorts a permutation of row indexes and then rebuilds both vectors in that order, keeping each
// row with its ordered quantity.
void PriceRowsModel::sort(int col, Qt::SortOrder order) {
    if (col < 0 || col >= columnCount() || m_rows.empty())
        return;
    const QString &f = fields()[col];
    std::vector<size_t> at(m_rows.size());
    for (size_t i = 0; i < at.size(); ++i)
        at[i] = i;
    // A missing amount sorts as -1, before any zero or positive value: a row without a price comes
    // before a price of 0.
    auto amount = [](const std::optional<Currency> &c) { return c.value_or(Currency::fromInt(-1)); };
    std::function<bool(size_t, size_t)> less;
    // The retail column sorts by the purchase price CENA1, from which it is computed.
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
            // Other columns compare their shown text without case, so codes sort as text: "10"
            // before "9".
            return data(index(int(a), col), Qt::DisplayRole)
                       .toString()
                       .compare(data(index(int(b), col), Qt::DisplayRole).toString(), Qt::CaseInsensitive) <
                   0;
        };
    // Descending swaps the arguments, so rows that compare equal keep their order in both
    // directions.
    if (order == Qt::AscendingOrder)
        std::stable_sort(at.begin(), at.end(), less);
    else
        std::stable_sort(at.begin(), at.end(), [&](size_t a, size_t b) { return less(b, a); });
    std::vector<PriceRow> rows;
    std::vector<Currency> ordered;
    rows.reserve(at.size());
    ordered.reserve(at.size());
    for (size_t i : at) {
        // Rows are moved out of m_rows, which setRows then replaces with a full model reset; the
        // comparators read m_rows and are not used after the sort.
        rows.push_back(std::move(m_rows[i]));
        ordered.push_back(m_ordered[i]);
    }
    setRows(std::move(rows), std::move(ordered));
}

void PriceRowsModel::setRetailPercent(Currency p) {
    m_percent = p;
    // Only the retail column is recomputed from the new percent, so only it is repainted.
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
    // The background depends on the column alone, from Columns().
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
    // Text is given for display and edit only; other roles are answered above or left empty.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (f == QLatin1String("SKOD"))
        return r.SKOD;
    if (f == QLatin1String("LNAM"))
        return r.LNAM;
    if (f == QLatin1String("EI"))
        return r.EI;
    // Computed on each call from CENA1 and the current markup percent.
    if (f == QLatin1String("RetailPrice"))
        return moneyText(retailPrice(r.CENA1, m_percent));
    if (f == QLatin1String("SUPPNAM"))
        return r.SUPPNAM;
    if (f == QLatin1String("ZAKAZ"))
        return quantityText(r.ZAKAZ);
    if (f == QLatin1String("ORDERED")) {
        const Currency c = m_ordered[size_t(index.row())];
        // A zero ordered quantity shows an empty cell rather than 0.
        return c == Currency() ? QString() : quantityText(c);
    }
    if (f == QLatin1String("PRODUCER"))
        return r.PRODUCER;
    if (f == QLatin1String("CENA1"))
        return moneyText(r.CENA1);
    if (f == QLatin1String("EXPDAT"))
        return r.EXPDAT;
    if (f == QLatin1String("PDAT"))
        return r.PDAT.isValid() ? r.PDAT.date().toString(QStringLiteral("dd.MM.yyyy")) : QString();
    if (f == QLatin1String("KOL"))
        return quantityText(r.KOL);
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
    // Only the ZAKAZ column, and only while marks are editable.
    if (m_orderEditable && index.column() == column(QStringLiteral("ZAKAZ")))
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool PriceRowsModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != Qt::EditRole || !m_orderEditable || index.column() != column(QStringLiteral("ZAKAZ")) ||
        index.row() >= int(m_rows.size()))
        return false;
    // Empty text clears the mark (no value); other text must parse as a number.
    const QString text = value.toString().trimmed();
    std::optional<Currency> mark;
    if (!text.isEmpty()) {
        mark = parseCurrency(text);
        if (!mark)
            return false; // not a number: the cell keeps its mark
    }
    // Only the row in memory changes here; nothing is written to the store.
    m_rows[size_t(index.row())].ZAKAZ = mark;
    Q_EMIT dataChanged(index, index);
    return true;
}

// ---------------------------------------------------------------- view

PriceSearchView::PriceSearchView(StoreSession &ds, Interaction &ui, QWidget *parent)
    : QWidget(parent), m_ds(ds), m_ui(ui) {
    build();
    // The watcher's finished signal drives a held search, see search().
    connect(&m_load, &QFutureWatcher<void>::finished, this, &PriceSearchView::indexLoaded);
}

// A held search is dropped with the view; the index stays with the session (a load still
// running goes on): the next view on the same connection reloads only the suppliers whose
// counters moved.
PriceSearchView::~PriceSearchView() {
    // Cuts the watcher's signals to this view so a load that ends later does not call into a
    // destroyed view.
    m_load.disconnect(this);
}

void PriceSearchView::build() {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);

    m_filters = new QWidget(this);
    m_filters->setObjectName(QStringLiteral("pnlFilter"));
    auto *fl = new QHBoxLayout(m_filters);
    fl->setContentsMargins(0, 0, 0, 0);
    // Every filter box gets this view as event filter, which gives Enter/Tab the search and keeps
    // the name and code filters exclusive.
    auto framed = [&](const QString &caption, const QString &name) {
        auto *box = new QGroupBox(caption, m_filters);
        auto *l = new QVBoxLayout(box);
        auto *e = new QLineEdit(box);
        e->setObjectName(name);
        e->installEventFilter(this);
        l->addWidget(e);
        fl->addWidget(box, 1);
        return e;
    };
    m_nameFilter = framed(QStringLiteral("Фильтр по наименованию (Ctrl+F):"), QStringLiteral("edtFilter"));
    m_codeFilter = framed(QStringLiteral("Фильтр по коду (Ctrl+K):"), QStringLiteral("edtKodFilter"));
    m_producerFilter =
        framed(QStringLiteral("Фильтр по производителю (Ctrl+P):"), QStringLiteral("edtProdFilter"));
    // The code and the producer are matched whole against their columns; the name filter holds
    // several words and is checked word by word when the search runs.
    m_codeFilter->setMaxLength(kPriceCodeWidth);
    m_producerFilter->setMaxLength(kPriceProducerWidth);
    m_layout->addWidget(m_filters);

    m_info = new QWidget(this);
    m_info->setObjectName(QStringLiteral("pnlInfo"));
    auto *il = new QHBoxLayout(m_info);
    il->setContentsMargins(0, 0, 0, 0);
    il->addWidget(new QLabel(QStringLiteral("Процент торговой наценки:"), m_info));
    m_percent = new QLineEdit(m_info);
    m_percent->setObjectName(QStringLiteral("edtPercent"));
    m_percent->setMaximumWidth(60);
    m_percent->installEventFilter(this);
    il->addWidget(m_percent);
    il->addSpacing(16);
    il->addWidget(new QLabel(QStringLiteral("Сортировать:"), m_info));
    m_sorting = new QComboBox(m_info);
    m_sorting->setObjectName(QStringLiteral("ComboBox_TypeSorting"));
    m_sorting->addItems(
        {QStringLiteral("по наименованию товара"), QStringLiteral("по возрастанию закупочной цены")});
    il->addWidget(m_sorting);
    il->addSpacing(16);
    il->addWidget(new QLabel(QStringLiteral("Полное прайсовое название:"), m_info));
    m_fullName = new QLabel(m_info);
    m_fullName->setObjectName(QStringLiteral("lblFullName"));
    QFont big = m_fullName->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    m_fullName->setFont(big);
    m_fullName->setStyleSheet(QStringLiteral("color: green"));
    il->addWidget(m_fullName, 1);
    m_layout->addWidget(m_info);
    // Picking a sort order hides the header's indicator, so runSearch stops re-sorting by the
    // clicked column and the search's own order shows.
    connect(m_sorting, &QComboBox::activated, this, [this] {
        m_grid->horizontalHeader()->setSortIndicatorShown(false);
        searchAndShow();
    });

    // The prompt and the grid share one place; showPrompt and showGrid switch between them.
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("resultPages"));
    m_prompt = new QWidget(m_pages);
    m_prompt->setObjectName(QStringLiteral("pnlPrompt"));
    auto *pl = new QVBoxLayout(m_prompt);
    pl->addStretch(1);
    m_promptCount = new QLabel(m_prompt);
    m_promptCount->setObjectName(QStringLiteral("lblPromptCount"));
    QFont huge = m_promptCount->font();
    huge.setPointSize(huge.pointSize() + 10);
    m_promptCount->setFont(huge);
    m_promptCount->setAlignment(Qt::AlignCenter);
    m_promptHint = new QLabel(m_prompt);
    m_promptHint->setAlignment(Qt::AlignCenter);
    m_promptNote = new QLabel(m_prompt);
    m_promptNote->setObjectName(QStringLiteral("lblPromptNote"));
    m_promptNote->setAlignment(Qt::AlignCenter);
    m_promptNote->setWordWrap(true);
    for (QLabel *l : {m_promptCount, m_promptHint, m_promptNote})
        pl->addWidget(l);
    pl->addStretch(1);
    m_pages->addWidget(m_prompt);

    m_grid = new DataGrid(m_pages);
    m_grid->setObjectName(QStringLiteral("dbgrdSelect"));
    m_model = new PriceRowsModel(this);
    m_grid->setModel(m_model);
    m_grid->setFieldNames(PriceRowsModel::fields());
    m_grid->verticalHeader()->hide();
    // A key press starts editing a cell, which only ZAKAZ allows, and only while marks are
    // editable.
    m_grid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                            QAbstractItemView::EditKeyPressed);
    m_grid->setTextColumns({QStringLiteral("LNAM"), QStringLiteral("SUPPNAM"), QStringLiteral("PRODUCER")});
    for (size_t i = 0; i < Columns().size(); ++i)
        m_grid->assignColumnWidth(int(i), Columns()[i].width);
    // A click on a title sorts the shown rows by that column, and later searches keep that
    // order until the sort order of the list below is chosen again.
    QHeaderView *titles = m_grid->horizontalHeader();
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
    // The grid's events give Enter (choose a row), Escape (search again) and keeping the column
    // layout on focus loss.
    m_grid->installEventFilter(this);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, &PriceSearchView::rowChosen);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &PriceSearchView::updateCurrentRowLabels);
    // After a reset the current row may be another or none, so the labels follow it too.
    connect(m_model, &QAbstractItemModel::modelReset, this, &PriceSearchView::updateCurrentRowLabels);
    m_pages->addWidget(m_grid);
    m_layout->addWidget(m_pages, 1);

    m_status = new QWidget(this);
    m_status->setObjectName(QStringLiteral("pnlStatus"));
    auto *stl = new QHBoxLayout(m_status);
    stl->setContentsMargins(0, 0, 0, 0);
    stl->addWidget(new QLabel(QStringLiteral("Найдено строк:"), m_status));
    m_count = new QLabel(m_status);
    m_count->setObjectName(QStringLiteral("lblCount"));
    stl->addWidget(m_count);
    stl->addSpacing(20);
    stl->addWidget(new QLabel(QStringLiteral("Длительность поиска:"), m_status));
    m_time = new QLabel(m_status);
    m_time->setObjectName(QStringLiteral("lblTime"));
    stl->addWidget(m_time);
    stl->addSpacing(20);
    m_words = new QLabel(m_status);
    m_words->setObjectName(QStringLiteral("lblWords"));
    stl->addWidget(m_words);
    stl->addSpacing(20);
    m_ordered = new QLabel(m_status);
    m_ordered->setObjectName(QStringLiteral("lblOrdered"));
    stl->addWidget(m_ordered);
    stl->addStretch(1);
    m_layout->addWidget(m_status);
    // The markup bar and the status line show only once a search has shown rows.
    m_info->hide();
    m_status->hide();

    // The context menu's commands; the pane shows them and their shortcuts work within it.
    auto addFocus = [this](const QString &text, const QKeySequence &key, QLineEdit *target) {
        auto *a = new QAction(text, this);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, target, [target] { target->setFocus(); });
        m_contextActions << a;
    };
    addFocus(QStringLiteral("Фильтр по наименованию"), QKeySequence(Qt::CTRL | Qt::Key_F), m_nameFilter);
    addFocus(QStringLiteral("Фильтр по коду"), QKeySequence(Qt::CTRL | Qt::Key_K), m_codeFilter);
    addFocus(QStringLiteral("Фильтр по производителю"), QKeySequence(Qt::CTRL | Qt::Key_P), m_producerFilter);
}

void PriceSearchView::addAboveResults(QWidget *w) {
    w->setParent(this);
    // Inserted just before the results, below the filters and the markup bar.
    m_layout->insertWidget(m_layout->indexOf(m_pages), w);
}

void PriceSearchView::setMarksEditable(bool on) {
    m_marksEditable = on;
    m_model->setOrderEditable(on);
}

void PriceSearchView::setReviewOnly(bool on) {
    m_reviewOnly = on;
    // A review-only view has no filters and no markup bar; runSearch also neither shows the bar
    // nor reads ordered quantities.
    m_filters->setVisible(!on);
    if (on)
        m_info->hide();
}

void PriceSearchView::useIndex(bool startLoad) {
    PriceIndexCache &cache = m_ds.priceIndexCache();
    if (startLoad) {
        // The first fill reads every price row: on a connection of its own, so the view stays alive.
        m_useIndex = true;
        cache.startLoad(m_ds.dbMain());
    } else {
        // A large supplier's whole list comes from memory when a search pane filled the index
        // before; without one the statement answers (no full load is started for one supplier).
        m_useIndex = cache.keptIndex(m_ds.dbMain()) != nullptr;
    }
}

const PriceIndex *PriceSearchView::searchIndex() const {
    // Null when the view does not use the index or the session keeps none for this connection.
    return m_useIndex ? m_ds.priceIndexCache().keptIndex(m_ds.dbMain()) : nullptr;
}

void PriceSearchView::prepare() {
    // A supplier's own list (m_supplier not 0) hides the supplier and price-date columns.
    const bool sup = m_supplier != 0;
    PriceColumnLayout(m_ds, *m_grid).restore();
    m_grid->setColumnHidden(PriceRowsModel::column(QStringLiteral("SUPPNAM")), sup);
    m_grid->setColumnHidden(PriceRowsModel::column(key::PriceListDate), sup);
    m_grid->setColumnHidden(PriceRowsModel::column(QStringLiteral("ZAKAZ")), !m_marksEditable);
    m_grid->setColumnHidden(PriceRowsModel::column(QStringLiteral("ORDERED")), m_reviewOnly);
    m_nameFilter->clear();
    m_codeFilter->clear();
    m_producerFilter->clear();
    loadRetailPercent();
    QString sorting;
    try {
        // A failed read leaves the text empty; line below then picks the first order, as for any
        // value out of range.
        sorting = options::readStoreOption(m_ds, key::PriceSearchSorting);
    } catch (const std::exception &) {
    }
    bool ok = false;
    const int idx = sorting.toInt(&ok);
    m_sorting->setCurrentIndex(ok && idx >= 0 && idx < m_sorting->count() ? idx : 0);
}

void PriceSearchView::saveLayout() {
    // The grid may still hold the focus: its layout would otherwise be lost with the window.
    PriceColumnLayout(m_ds, *m_grid).save();
    // Errors reach the caller; formClose shows them.
    options::writeStoreOption(m_ds, key::PriceSearchSorting, QString::number(m_sorting->currentIndex()));
}

void PriceSearchView::showPrompt(bool show) {
    // Hiding the prompt only switches the page; the grid gets no focus here.
    if (!show) {
        m_pages->setCurrentWidget(m_grid);
        return;
    }
    try {
        // On failure the error is shown and the prompt keeps the previous count.
        m_storeRows = getDataBaseCountRecords(m_ds);
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
    }
    // "+" stays when the separator cannot be read.
    QString sep = QStringLiteral("+");
    try {
        sep = priceOptions::getDelimiterMultiFilter(m_ds);
    } catch (const std::exception &) {
    }
    m_promptCount->setText(
        QStringLiteral("В базу данных загружено\n%1\nстрок из прайс-листов поставщиков").arg(m_storeRows));
    m_promptHint->setText(QStringLiteral("Для поиска товара введите фильтр и нажмите кнопку \"Искать\" или "
                                         "клавишу \"Enter\""));
    QString example = QStringLiteral("Например: ПЛЕЙЕР%APHILIPS%A8GB%ASILVER");
    // The example's separators follow the configured one, so with "+" it reads
    // ПЛЕЙЕР+PHILIPS+8GB+SILVER.
    example.replace(QStringLiteral("%A"), sep);
    m_promptNote->setText(QStringLiteral("Фильтр по наименованию позволяет вести поиск сразу по нескольким "
                                         "ключевым словам, разделенных знаком \"") +
                          sep + QStringLiteral("\".\n") + example);
    m_pages->setCurrentWidget(m_prompt);
}

void PriceSearchView::showGrid() {
    m_pages->setCurrentWidget(m_grid);
    m_grid->setFocus();
}

void PriceSearchView::focusGrid() {
    m_grid->setFocus();
}

void PriceSearchView::setNameFilter(const QString &text) {
    m_nameFilter->setText(text);
}

void PriceSearchView::focusNameFilter() {
    m_nameFilter->setFocus();
}

void PriceSearchView::setOrderedText(const QString &text) {
    m_ordered->setText(text);
}

std::vector<PriceRow> &PriceSearchView::rows() {
    return m_model->rows();
}

void PriceSearchView::clearRows() {
    m_model->setRows({});
}

PriceFilter PriceSearchView::currentFilter() const {
    PriceFilter f;
    f.name = m_nameFilter->text();
    f.Code = m_codeFilter->text();
    f.Producer = m_producerFilter->text();
    f.TypeSorting = m_sorting->currentIndex();
    f.LSupp = m_supplier;
    return f;
}

void PriceSearchView::searchAndShow() {
    // The grid is shown and focused only when the search ran; a held search leaves the grid page
    // without focus until indexLoaded.
    showPrompt(false);
    if (search())
        showGrid();
}

bool PriceSearchView::search() {
    // A search already running ignores this one, for instance one started from an event while the
    // wait cursor is up.
    if (m_searching)
        return false;
    const PriceFilter f = currentFilter();
    // While the index loads, the length check runs now only across all suppliers, so a too short
    // filter is refused at once and the shown rows stay.
    if (m_useIndex && m_ds.priceIndexCache().loadRunning()) {
        try {
            if (f.LSupp == 0)
                checkFilterLength(f, m_storeRows); // before the wait: a refusal keeps the result
        } catch (const std::exception &e) {
            m_ui.error(errorText(e));
            return false;
        }
        // Held until the load is over; a later search replaces it.
        m_held = f;
        m_time->setText(QStringLiteral("подготовка поиска..."));
        // One wait per load; later searches only replace the held filter.
        if (!m_load.isRunning())
            m_load.setFuture(m_ds.priceIndexCache().loadFinished());
        // False: nothing was shown yet, indexLoaded reports the outcome through searchFinished.
        return false;
    }
    return runSearch(f);
}

void PriceSearchView::indexLoaded() {
    // A search dropped by dropHeldSearch or none asked: nothing runs.
    if (!m_held)
        return;
    const PriceFilter f = *m_held;
    // Cleared before running so a search started meanwhile holds its own filter.
    m_held.reset();
    const bool done = runSearch(f);
    if (done)
        showGrid();
    Q_EMIT searchFinished(done);
}

bool PriceSearchView::runSearch(const PriceFilter &f) {
    m_searching = true;
    bool done = false;
    try {
        // The length check applies only across all suppliers, against the store's row count; a
        // refusal throws and shows as an error.
        if (f.LSupp == 0)
            checkFilterLength(f, m_storeRows);
        PriceIndex *index = nullptr;
        if (m_useIndex) {
            PriceIndexCache &cache = m_ds.priceIndexCache();
            if (cache.waitForLoad()) // over already: takes the loaded index
                index = cache.keptIndex(m_ds.dbMain());
            else
                m_useIndex = false; // the statement still answers; the index is given up here
        }
        const PriceRow *cur = currentRow();
        // The current row's key, to select it again among the new rows; 0 when there is none.
        const int keep = cur ? cur->PRKEY : 0;
        // Until the rows are shown; a failure on the way puts the cursor back too.
        std::optional<WaitCursor> wait(std::in_place);
        SearchResult r = kelbra::search(m_ds, f, m_storeRows, index);
        std::vector<Currency> ordered;
        // Review-only views skip the ordered quantities; setRows pads the empty vector with zeros.
        if (!m_reviewOnly)
            ordered = orderedQuantities(m_ds, r.rows);
        QHeaderView *titles = m_grid->horizontalHeader();
        // A column sort chosen in the header is applied to the new rows through a temporary model,
        // so it survives each search.
        if (titles->isSortIndicatorShown()) {
            PriceRowsModel sorter;
            sorter.setRows(std::move(r.rows), std::move(ordered));
            sorter.sort(titles->sortIndicatorSection(), titles->sortIndicatorOrder());
            r.rows = std::move(sorter.rows());
            ordered.clear();
            for (int i = 0; i < sorter.rowCount(); ++i)
                ordered.push_back(sorter.ordered(i));
        }
        m_model->setRows(std::move(r.rows), std::move(ordered));
        selectRowByKey(keep);
        // The cursor goes back before the labels are filled.
        wait.reset();
        if (!m_reviewOnly)
            m_info->show();
        m_status->show();
        m_count->setText(QString::number(m_model->rowCount()));
        m_time->setText(r.elapsedText());
        // Said where the count is: the rows shown are not those of the filter as typed.
        m_words->setText(r.blankWords.isEmpty() ? QString() : blankWordsNote(r.blankWords));
        done = true;
        Q_EMIT rowsShown();
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
    }
    // Reset on both paths, since the catch does not rethrow.
    m_searching = false;
    return done;
}

void PriceSearchView::selectRowByKey(int prkey) {
    // Not found (or key 0) selects the first row.
    int row = 0;
    for (size_t i = 0; i < m_model->rows().size(); ++i)
        if (m_model->rows()[i].PRKEY == prkey) {
            row = int(i);
            break;
        }
    if (!m_model->rows().empty()) {
        // With editable marks the cursor lands on ZAKAZ so typing edits the mark; otherwise on the
        // name.
        const int col = m_marksEditable ? PriceRowsModel::column(QStringLiteral("ZAKAZ"))
                                        : PriceRowsModel::column(QStringLiteral("LNAM"));
        m_grid->setCurrentIndex(m_model->index(row, col));
    }
}

void PriceSearchView::sortShownRows() {
    const PriceRow *cur = currentRow();
    // Keeps the same product current after sorting, as runSearch does.
    const int keep = cur ? cur->PRKEY : 0;
    QHeaderView *titles = m_grid->horizontalHeader();
    m_model->sort(titles->sortIndicatorSection(), titles->sortIndicatorOrder());
    selectRowByKey(keep);
}

const PriceRow *PriceSearchView::currentRow() const {
    // The pointer points into the model's vector and lasts only until its next setRows or sort.
    const QModelIndex i = m_grid->currentIndex();
    if (!i.isValid() || i.row() >= int(m_model->rows().size()))
        return nullptr;
    return &m_model->rows()[size_t(i.row())];
}

void PriceSearchView::updateCurrentRowLabels() {
    const PriceRow *r = currentRow();
    m_fullName->setText(r ? r->LNAM : QString());
    Q_EMIT currentRowChanged();
}

void PriceSearchView::filterDone(QLineEdit *edt) {
    // The name and code filters exclude each other: finishing one clears the other, while the
    // producer filter combines with either.
    if (edt == m_nameFilter)
        m_codeFilter->clear();
    else if (edt == m_codeFilter)
        m_nameFilter->clear();
    searchAndShow();
}

bool PriceSearchView::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::ShortcutOverride && qobject_cast<QLineEdit *>(o)) {
        // A line edit claims Ctrl+K (delete to the end of the line) on some desktops; left
        // unclaimed, the key reaches the filter shortcuts of the context menu.
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->modifiers() == Qt::ControlModifier &&
            (k->key() == Qt::Key_F || k->key() == Qt::Key_K || k->key() == Qt::Key_P))
            return true;
    }
    if (e->type() == QEvent::FocusIn) {
        // Entering the name or code filter clears the other, as filterDone does; entering the
        // markup keeps its text to detect an edit on leaving.
        if (o == m_nameFilter)
            m_codeFilter->clear();
        else if (o == m_codeFilter)
            m_nameFilter->clear();
        else if (o == m_percent)
            m_percentShown = m_percent->text();
    } else if (e->type() == QEvent::FocusOut && o == m_percent) {
        if (m_percent->text() != m_percentShown)
            percentEdited();
    } else if (e->type() == QEvent::FocusOut && o == m_grid) {
        PriceColumnLayout(m_ds, *m_grid).keep();
    } else if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool enterOrTab =
            k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Tab;
        // Enter or Tab without modifiers in a filter runs the search; Tab therefore does not move
        // the focus on.
        if (enterOrTab && k->modifiers() == Qt::NoModifier &&
            (o == m_nameFilter || o == m_codeFilter || o == m_producerFilter)) {
            filterDone(static_cast<QLineEdit *>(o));
            return true;
        }
        // Moving the focus to the shown grid fires the markup's FocusOut, which saves it if
        // changed.
        if (enterOrTab && o == m_percent) {
            m_grid->setFocus();
            if (m_pages->currentWidget() != m_grid)
                percentEdited(); // the grid is not shown yet: the edit keeps no focus to lose
            return true;
        }
        if (o == m_grid) { // a cell editor gets its own keys: these come only while browsing
            // Enter chooses the row only across all suppliers; in a supplier's list it reaches the
            // grid as usual.
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && m_supplier == 0) {
                Q_EMIT rowChosen();
                return true;
            }
            // Escape repeats the search only in a view set to do so; otherwise it passes on.
            if (k->key() == Qt::Key_Escape && m_escapeSearches) {
                search();
                return true;
            }
        }
    }
    return QWidget::eventFilter(o, e);
}

void PriceSearchView::loadRetailPercent() {
    try {
        m_retailPercent = priceOptions::getRetailPercent(m_ds);
    } catch (const std::exception &e) {
        // Shown, not hidden behind the default: a markup the store did not give is no markup.
        m_ui.error(errorText(e));
        // On error the field and the model keep their previous percent.
        return;
    }
    m_percent->setText(Workstation::current().formatGeneral(m_retailPercent.toDouble()));
    // The snapshot follows the formatted text so the next focus-out does not save it again.
    m_percentShown = m_percent->text();
    m_model->setRetailPercent(m_retailPercent);
}

void PriceSearchView::saveRetailPercent() {
    // Text that does not parse is not saved; loadRetailPercent then puts the stored value back in
    // the field.
    if (const std::optional<Currency> p = parseCurrency(m_percent->text().trimmed())) {
        try {
            priceOptions::setRetailPercent(m_ds, *p);
        } catch (const std::exception &e) {
            m_ui.error(errorText(e));
        }
    }
}

void PriceSearchView::percentEdited() {
    // Saving, reloading and searching again in this order shows the percent as stored, recomputes
    // the retail column and refreshes the rows; typing "abc" leaves the stored percent in place.
    saveRetailPercent();
    loadRetailPercent();
    search();
}

// ---------------------------------------------------------------- pane

PriceViewPane::PriceViewPane(MainWindowBase *main, StoreSession &ds, Interaction &ui)
    : Pane(main), m_ds(ds), m_ui(ui) {
    setObjectName(QStringLiteral("frmViewPrice"));
    setWindowTitle(QStringLiteral("Заказ товара"));
    m_rows = new QVBoxLayout(pnlPane);
    m_rows->setContentsMargins(4, 4, 4, 4);
    m_view = new PriceSearchView(ds, ui, pnlPane);
    m_rows->addWidget(m_view, 1);
    // The context menu lists the view's filter focus commands followed by a separator.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    addActions(m_view->contextActions());
    auto *sep = new QAction(this);
    sep->setSeparator(true);
    addAction(sep);
}

PriceViewPane::~PriceViewPane() = default;

void PriceViewPane::addTopRow(QWidget *w) {
    w->setParent(pnlPane);
    // Each row goes directly above the view, so later rows sit below earlier ones.
    m_rows->insertWidget(m_rows->indexOf(m_view), w);
}

void PriceViewPane::preparePane() {
    m_view->prepare();
}

void PriceViewPane::formClose() {
    // paneClosing and closeEvent may both arrive; the closing work runs once.
    if (m_closedOnce)
        return;
    m_closedOnce = true;
    // Dropped first so an index load ending now runs no search in a closing view; then the mode's
    // closing hook, the layout save (errors shown) and the closed signal.
    m_view->dropHeldSearch();
    closing();
    try {
        m_view->saveLayout();
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
    }
    Q_EMIT closed();
}

void PriceViewPane::paneClosing() {
    formClose();
}

void PriceViewPane::closeEvent(QCloseEvent *e) {
    formClose();
    // The event itself still goes to Pane after the closing work.
    Pane::closeEvent(e);
}

} // namespace kelbra
