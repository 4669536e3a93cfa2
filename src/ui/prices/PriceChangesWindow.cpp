/*
 * Builds the price-change report: a model holding every comparison line plus the subset the chosen
 * filter passes, a table view over it sized to its contents, a filter box with a row counter, and
 * an export of the shown rows to .xlsx. A title click drives the model's sort, which reorders all
 * lines and then rebuilds the shown subset, so changing the filter keeps the chosen order. The
 * window is a dialog deleted on close. Its export goes through the replaceable chooseSaveFile, and
 * errors and results are reported through Interaction.
 */
#include "prices/PriceChangesWindow.h"

#include "util/AppPaths.h"
#include "util/ErrorText.h"
#include "util/FileDialogs.h"
#include "util/Interaction.h"
#include "util/NumberText.h"
#include "util/Workstation.h"

#include <QBrush>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kelbra {

// m_all is declared before m_shown, so the lines are moved into m_all first and m_shown then
// copies them; the filter starts at All, so both hold the same lines.
PriceChangesModel::PriceChangesModel(std::vector<PriceChangeLine> lines, QObject *parent)
    : QAbstractTableModel(parent), m_all(std::move(lines)), m_shown(m_all) {}

// A flat table: a valid parent has no children.
int PriceChangesModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

int PriceChangesModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(PriceChangeColumn::Count);
}

QVariant PriceChangesModel::data(const QModelIndex &index, int role) const {
    // An index past the shown lines gives an empty value rather than reading outside m_shown.
    if (!index.isValid() || size_t(index.row()) >= m_shown.size())
        return {};
    const PriceChangeLine &l = m_shown[size_t(index.row())];
    const auto col = PriceChangeColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return priceChangeCellText(l, col);
    case Qt::TextAlignmentRole:
        // The two prices and the percentage are right-aligned so that their digits line up.
        return col == PriceChangeColumn::Old || col == PriceChangeColumn::New ||
                       col == PriceChangeColumn::Percent
                   ? int(Qt::AlignRight | Qt::AlignVCenter)
                   : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // Only lines marked NeedsCheck get the light red background and the tooltip; an empty
        // value leaves the view's own colours.
        return l.NeedsCheck ? QVariant(QBrush(QColor(255, 214, 214))) : QVariant();
    case Qt::ToolTipRole:
        return l.NeedsCheck ? QVariant(QStringLiteral("Цена изменилась больше чем на ±50 %: проверьте строку "
                                                      "в прайс-листе поставщика"))
                            : QVariant();
    default:
        return {};
    }
}

QVariant PriceChangesModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < int(PriceChangeColumn::Count))
        return priceChangeColumnTitle(PriceChangeColumn(section));
    if (o == Qt::Horizontal && role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder); // another title starts ascending, whatever the style

    return QAbstractTableModel::headerData(section, o, role);
}

void PriceChangesModel::sort(int column, Qt::SortOrder order) {
    // Negative or out-of-range columns are ignored, and the order stays as it was.
    if (column < 0 || column >= int(PriceChangeColumn::Count))
        return;
    // A full reset, because m_shown is rebuilt as a new vector and old row indexes no longer match
    // it.
    beginResetModel();
    // All lines, so that another filter shows its lines in the same order.
    sortPriceChanges(m_all, PriceChangeColumn(column), order == Qt::DescendingOrder);
    m_shown = filtered(m_all, m_filter);
    endResetModel();
}

// Filters m_all, which already holds the last sorted order, so the new subset comes out in that
// order.
void PriceChangesModel::setFilter(PriceChangeFilter f) {
    beginResetModel();
    m_filter = f;
    m_shown = filtered(m_all, m_filter);
    endResetModel();
}

PriceChangesWindow::PriceChangesWindow(const QString &supplier, const PriceComparison &c, Interaction &ui,
                                       QWidget *parent)
    : QDialog(parent), m_supplier(supplier), m_ui(ui) {
    setObjectName(QStringLiteral("frmPriceChanges"));
    setWindowTitle(QStringLiteral("Изменения прайса — %1").arg(supplier));
    setAttribute(Qt::WA_DeleteOnClose);

    // The summary is the supplier line, the counts line with a full stop, then one "Внимание" line
    // for each warning of the comparison.
    QStringList head{QStringLiteral("Поставщик «%1».").arg(supplier), c.countsLine() + QLatin1Char('.')};
    for (const QString &w : c.warnings())
        head << QStringLiteral("Внимание: ") + w;
    auto *summary = new QLabel(head.join(QLatin1Char('\n')), this);
    summary->setObjectName(QStringLiteral("lblSummary"));
    summary->setWordWrap(true);

    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("cmbFilter"));
    // Each item carries its filter value as data, and the filter handler reads currentData, so the
    // items' order does not decide the filter.
    m_filter->addItem(QStringLiteral("Все изменения"), int(PriceChangeFilter::All));
    m_filter->addItem(QStringLiteral("Добавленные"), int(PriceChangeFilter::Added));
    m_filter->addItem(QStringLiteral("Пропавшие"), int(PriceChangeFilter::Gone));
    m_filter->addItem(QStringLiteral("Подорожавшие"), int(PriceChangeFilter::Up));
    m_filter->addItem(QStringLiteral("Подешевевшие"), int(PriceChangeFilter::Down));
    m_filter->addItem(QStringLiteral("К проверке (больше ±50 %)"), int(PriceChangeFilter::ToCheck));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("lblCount"));
    m_export = new QPushButton(QStringLiteral("Экспорт в .xlsx..."), this);
    m_export->setObjectName(QStringLiteral("btnExport"));
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("btnClose"));

    m_model = new PriceChangesModel(priceChangeLines(c), this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("grdChanges"));
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    // The comparison's own order (largest change first) until a title is clicked.
    m_grid->horizontalHeader()->setSortIndicatorShown(false);
    m_grid->setSortingEnabled(false);
    m_grid->horizontalHeader()->setSectionsClickable(true);
    QHeaderView *titles = m_grid->horizontalHeader();
    // Until the first click the indicator is hidden, so that click is set to ascending on the
    // clicked title. After that, the header's own click handling moves or flips the indicator
    // before this signal. The model then sorts by whatever the indicator shows.
    connect(titles, &QHeaderView::sectionClicked, this, [this, titles](int section) {
        if (!titles->isSortIndicatorShown()) {
            titles->setSortIndicator(section, Qt::AscendingOrder);
            titles->setSortIndicatorShown(true);
        }
        m_model->sort(titles->sortIndicatorSection(), titles->sortIndicatorOrder());
    });
    // The name takes what the numbers leave.
    const QFontMetrics fm = m_grid->fontMetrics();
    // The widest price of the report shows whole.
    int number = fm.horizontalAdvance(priceChangeColumnTitle(PriceChangeColumn::Old)) + 16;
    for (const PriceChangeLine &l : m_model->shown())
        for (const auto &price : {l.Old, l.New})
            if (price)
                number = std::max(number, fm.horizontalAdvance(moneyText(*price)) + 16);
    // The fixed widths are measured from sample texts in the grid's font, so they follow the font
    // size.
    m_grid->setColumnWidth(int(PriceChangeColumn::Code),
                           fm.horizontalAdvance(QStringLiteral("XXXXXXXXXX")) + 16);
    m_grid->setColumnWidth(int(PriceChangeColumn::Producer),
                           fm.horizontalAdvance(QStringLiteral("Киевский витаминный завод")) + 16);
    m_grid->setColumnWidth(int(PriceChangeColumn::Old), number);
    m_grid->setColumnWidth(int(PriceChangeColumn::New), number);
    m_grid->setColumnWidth(int(PriceChangeColumn::Percent),
                           fm.horizontalAdvance(priceChangeColumnTitle(PriceChangeColumn::Percent)) + 24);
    m_grid->setColumnWidth(int(PriceChangeColumn::Kind),
                           fm.horizontalAdvance(QStringLiteral("подешевело")) + 16);
    m_grid->setColumnWidth(int(PriceChangeColumn::Mark),
                           fm.horizontalAdvance(QStringLiteral("проверить")) + 16);
    titles->setSectionResizeMode(int(PriceChangeColumn::Name), QHeaderView::Stretch);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Показать:"), this));
    top->addWidget(m_filter);
    top->addSpacing(12);
    top->addWidget(m_count);
    top->addStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_export);
    bottom->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
    layout->addLayout(bottom);

    chooseSaveFile = [](QWidget *owner, const QString &suggested) {
        return kelbra::chooseSaveFile(owner, QStringLiteral("Сохранить изменения прайса"), suggested,
                                      QStringLiteral("Книга Excel (*.xlsx)"));
    };
    // A new filter rebuilds the shown lines, and the counter and export button then follow them.
    connect(m_filter, &QComboBox::currentIndexChanged, this, [this] {
        m_model->setFilter(PriceChangeFilter(m_filter->currentData().toInt()));
        showCount();
    });
    connect(m_export, &QPushButton::clicked, this, &PriceChangesWindow::exportClick);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    showCount();

    // Wide enough for the whole table without scrolling sideways, within the screen.
    int width = 0;
    // The stretching Name column has no useful width yet, so it is counted as 40 'X' widths.
    for (int col = 0; col < int(PriceChangeColumn::Count); ++col)
        width += col == int(PriceChangeColumn::Name) ? fm.horizontalAdvance(QLatin1Char('X')) * 40
                                                     : m_grid->columnWidth(col);
    // Up to 30 rows tall: a long report scrolls, a short one does not leave an empty window.
    const int rows = std::min(m_model->total(), 30);
    // One row height per row plus one for the title row, plus ten text lines for the summary, the
    // filter row and the buttons. For example, 22 px rows and 30 lines give 682 px before those
    // ten lines.
    QSize want(width + 60, m_grid->verticalHeader()->defaultSectionSize() * (rows + 1) + fm.height() * 10);
    // Each dimension is capped separately at 90 % of the primary screen's available area.
    if (const QScreen *s = QGuiApplication::primaryScreen())
        want = want.boundedTo(s->availableGeometry().size() * 9 / 10);
    resize(want);
}

void PriceChangesWindow::showCount() {
    m_count->setText(QStringLiteral("Строк: %1 из %2").arg(m_model->rowCount()).arg(m_model->total()));
    // Export is offered only when the filter shows at least one line.
    m_export->setEnabled(m_model->rowCount() > 0);
}

void PriceChangesWindow::exportClick() {
    // The name holds the supplier and today's date in the workstation's format. The replacement
    // loop below runs over the whole name, so slashes in a date also become blanks.
    QString name = QStringLiteral("Изменения прайса %1 от %2.xlsx")
                       .arg(m_supplier, Workstation::current().formatDate(QDate::currentDate()));
    // Characters a file name cannot hold in the supplier's name become blanks.
    for (QChar &ch : name)
        if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch == QLatin1Char(':'))
            ch = QLatin1Char(' ');
    const QString path =
        chooseSaveFile
            ? chooseSaveFile(this,
                             QDir(AppPaths::programFolderSlash() + QStringLiteral("Export")).filePath(name))
            : QString();
    if (path.isEmpty())
        return;
    // On a write error the error is shown and the success message is skipped.
    try {
        writePriceChangesXlsx(m_model->shown(), m_supplier, path);
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return;
    }
    m_ui.information(
        QStringLiteral("Изменения прайса сохранены в файл:\n%1").arg(QDir::toNativeSeparators(path)));
}

} // namespace kelbra
