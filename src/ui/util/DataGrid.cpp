#include "util/DataGrid.h"

#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/Errors.h"
#include "util/ParamString.h"

#include <QHeaderView>
#include <QStyle>

#include <algorithm>

namespace kelbra {

DataGrid::DataGrid(QWidget *parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    horizontalHeader()->setSectionsMovable(true);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

DatasetModel *DataGrid::datasetModel() const {
    return qobject_cast<DatasetModel *>(model());
}

QStringList DataGrid::fieldNames() const {
    const DatasetModel *m = datasetModel();
    if (!m)
        return m_fieldNames;
    QStringList r;
    for (const ColumnDef &c : m->columns())
        r << c.FieldName;
    return r;
}

QString DataGrid::fieldAtPosition(int visual) const {
    const QStringList fields = fieldNames();
    const int logical = horizontalHeader()->logicalIndex(visual);
    return logical >= 0 && logical < fields.size() ? fields[logical] : QString();
}

void DataGrid::setModel(QAbstractItemModel *m) {
    if (model())
        disconnect(model(), nullptr, this, nullptr);
    QTableView::setModel(m);
    m_assigned.clear();
    m_designed.clear();
    if (m)
        connect(m, &QAbstractItemModel::modelReset, this, &DataGrid::fitColumns);
}

bool DataGrid::isTextColumn(int logical) const {
    const QStringList fields = fieldNames();
    if (!m_textFields.isEmpty())
        return logical >= 0 && logical < fields.size() && m_textFields.contains(fields[logical]);
    if (const DatasetModel *m = datasetModel(); m && logical >= 0 && logical < m->columns().size()) {
        const ColumnDef &c = m->columns()[logical];
        return (c.Alignment & Qt::AlignHorizontal_Mask) == Qt::AlignLeft && c.Width >= 100;
    }
    return false;
}

void DataGrid::assignColumnWidth(int logical, int width) {
    if (!m_designed.contains(logical))
        m_designed.insert(logical, width);
    m_assigned.insert(logical, width);
    setColumnWidth(logical, width);
}

bool DataGrid::widthSetByUser(int logical) const {
    if (isColumnHidden(logical))
        return false;
    const auto it = m_assigned.constFind(logical);
    if (it != m_assigned.constEnd())
        return columnWidth(logical) != *it;
    // Never given a width by the program: anything but the header's default was set.
    return columnWidth(logical) != horizontalHeader()->defaultSectionSize();
}

int DataGrid::contentWidth(int logical) const {
    const QAbstractItemModel *m = model();
    int widest = horizontalHeader()->sectionSizeHint(logical);
    if (!m)
        return widest;
    // The text a cell shows is measured only for the longest texts of the column: reading every
    // row is cheap, measuring every one is not, and a few characters more are always wider in
    // the fonts a grid uses for numbers and codes.
    struct Candidate {
        QString text;
        int row;
    };
    std::vector<Candidate> longest;
    qsizetype maxLen = 0;
    const int rows = m->rowCount();
    for (int r = 0; r < rows; ++r) {
        QString text = m->data(m->index(r, logical), Qt::DisplayRole).toString();
        const qsizetype len = text.size();
        if (len + 2 < maxLen)
            continue;
        if (len > maxLen) {
            maxLen = len;
            std::erase_if(longest, [&](const Candidate &c) { return c.text.size() + 2 < maxLen; });
        }
        if (longest.size() < 64)
            longest.push_back({std::move(text), r});
    }
    const QFontMetrics plain = fontMetrics();
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 1 + 4;
    for (const Candidate &c : longest) {
        const QVariant f = m->data(m->index(c.row, logical), Qt::FontRole);
        const int w = f.isValid() ? QFontMetrics(f.value<QFont>()).horizontalAdvance(c.text)
                                  : plain.horizontalAdvance(c.text);
        widest = std::max(widest, w + margin);
    }
    return widest;
}

void DataGrid::fitColumns() {
    const QAbstractItemModel *m = model();
    if (!m || m_fitting)
        return;
    m_fitting = true;
    m_textNeed.clear();
    for (int c = 0; c < m->columnCount(); ++c) {
        if (isColumnHidden(c))
            continue;
        if (isTextColumn(c)) {
            m_textNeed.insert(c, contentWidth(c));
            continue;
        }
        const int needed = contentWidth(c);
        if (!widthSetByUser(c))
            assignColumnWidth(c, needed);
        else if (columnWidth(c) < needed)
            assignColumnWidth(c, needed); // values are never cut; the user's width comes back with them
    }
    m_fitting = false;
    shareTextColumns();
}

int DataGrid::designedWidth(int logical) const {
    // The screen's column definition when it has one: a share made before the definitions were
    // applied (the grid laid out while its model was set) must not become the design.
    if (const DatasetModel *m = datasetModel(); m && logical >= 0 && logical < m->columns().size())
        if (const int w = m->columns()[logical].Width; w > 0)
            return w;
    return std::max(1, m_designed.value(logical, 100));
}

void DataGrid::shareTextColumns() {
    const QAbstractItemModel *m = model();
    if (!m || m_fitting)
        return;
    m_fitting = true;
    int fixed = 0;
    std::vector<int> shared;
    int weights = 0;
    for (int c = 0; c < m->columnCount(); ++c) {
        if (isColumnHidden(c))
            continue;
        if (isTextColumn(c) && !widthSetByUser(c)) {
            shared.push_back(c);
            weights += designedWidth(c);
        } else {
            fixed += columnWidth(c);
        }
    }
    if (!shared.empty()) {
        const int room = std::max(0, viewport()->width() - fixed);
        // With room for every value, each column shows all of its values and the spare goes by
        // the designed widths. Short of room, the widest-designed column (the names) gives way:
        // it keeps its designed share, and the others (producer, supplier, a note) take what
        // their values need of the rest, those that need more than their share being cut by
        // their designed widths (a long title elided, as the order note's); the names take
        // whatever the others leave.
        const auto weight = [this](int c) { return designedWidth(c); };
        const auto need = [this](int c) {
            return std::max(m_textNeed.value(c, 0), horizontalHeader()->sectionSizeHint(c));
        };
        QHash<int, int> width;
        int needAll = 0;
        for (int c : shared)
            needAll += need(c);
        if (needAll <= room) {
            int left = room - needAll;
            for (size_t i = 0; i < shared.size(); ++i) {
                const int c = shared[i];
                const int extra =
                    i + 1 == shared.size() ? left : int(qint64(room - needAll) * weight(c) / weights);
                width.insert(c, need(c) + extra);
                left -= extra;
            }
        } else {
            const int names = *std::max_element(shared.begin(), shared.end(),
                                                [&](int a, int b) { return weight(a) < weight(b); });
            int rest = room - int(qint64(room) * weight(names) / weights);
            std::vector<int> open;
            for (int c : shared)
                if (c != names)
                    open.push_back(c);
            for (bool settled = true; settled && !open.empty();) {
                settled = false;
                int openWeights = 0;
                for (int c : open)
                    openWeights += weight(c);
                for (auto it = open.begin(); it != open.end(); ++it)
                    if (need(*it) <= qint64(rest) * weight(*it) / openWeights) {
                        width.insert(*it, need(*it));
                        rest -= need(*it);
                        open.erase(it);
                        settled = true;
                        break;
                    }
            }
            int openWeights = 0;
            for (int c : open)
                openWeights += weight(c);
            for (int c : open) {
                width.insert(c, int(qint64(rest) * weight(c) / openWeights));
            }
            int others = 0;
            for (int c : shared)
                if (c != names)
                    others += width.value(c);
            width.insert(names, room - others);
        }
        for (int c : shared)
            assignColumnWidth(c, std::max(width.value(c), horizontalHeader()->minimumSectionSize()));
    }
    m_fitting = false;
}

void DataGrid::showEvent(QShowEvent *e) {
    QTableView::showEvent(e);
    fitColumns();
}

void DataGrid::resizeEvent(QResizeEvent *e) {
    QTableView::resizeEvent(e);
    shareTextColumns();
}

namespace {
void applyWidths(DataGrid &grid, int from) {
    const DatasetModel *m = grid.datasetModel();
    for (int i = from; i < m->columns().size(); ++i)
        if (m->columns()[i].Width > 0)
            grid.assignColumnWidth(i, m->columns()[i].Width);
}
} // namespace

void addGridColumns(DataGrid &grid, const QVector<ColumnDef> &defs) {
    DatasetModel *m = grid.datasetModel();
    if (!m)
        return;
    const int from = int(m->columns().size());
    m->addColumns(defs);
    applyWidths(grid, from);
}

void setGridColumns(DataGrid &grid, const QVector<ColumnDef> &defs) {
    DatasetModel *m = grid.datasetModel();
    if (!m)
        return;
    m->setColumns(defs);
    applyWidths(grid, 0);
}

int findGridColumn(DataGrid &grid, const QString &fieldName) {
    if (const DatasetModel *m = grid.datasetModel())
        for (int i = 0; i < m->columns().size(); ++i)
            if (m->columns()[i].FieldName == fieldName)
                return i;
    throw UserError(QStringLiteral("Не могу найти колонку!"));
}

void loadGridLayout(StoreSession &ds, const QString &layoutKey, DataGrid &grid) {
    const QStringList fields = grid.fieldNames();
    if (fields.isEmpty())
        return;
    const QString params = ds.getUserParamString();
    const QString prefix = layoutKey + QLatin1Char('|') + grid.gridClassName();
    QStringList names; // fields in their present order
    const int n = int(fields.size());
    for (int v = 0; v < n; ++v)
        names << grid.fieldAtPosition(v);
    QHeaderView *h = grid.horizontalHeader();
    auto logicalOf = [&](const QString &field) { return int(fields.indexOf(field)); };
    for (int i = 0; i < n; ++i) {
        bool ok = false;
        const int w = getParamValue(params, prefix + names[i] + key::GridColumnWidth).toInt(&ok);
        if (ok)
            grid.setColumnWidth(logicalOf(names[i]), w);
        for (int j = 0; j < n; ++j) {
            const int pos = getParamValue(params, prefix + names[j] + key::GridColumnIndex).toInt(&ok);
            if (!ok || pos != i)
                continue;
            const int logical = logicalOf(names[j]);
            const int visual = h->visualIndex(logical);
            if (visual != i)
                h->moveSection(visual, i);
        }
    }
}

void saveGridLayout(StoreSession &ds, const QString &layoutKey, DataGrid &grid) {
    const QStringList fields = grid.fieldNames();
    if (fields.isEmpty())
        return;
    QString params = ds.getUserParamString();
    const QString prefix = layoutKey + QLatin1Char('|') + grid.gridClassName();
    QHeaderView *h = grid.horizontalHeader();
    for (int v = 0; v < fields.size(); ++v) {
        const int logical = h->logicalIndex(v);
        const QString field = fields[logical];
        // Only a width the user chose is kept: a measured one is measured again next time. A
        // hidden column reports width 0; it keeps the width it was last shown with, or it would
        // come back invisible on a screen that shows it.
        if (grid.widthSetByUser(logical))
            params = setParamValue(params, prefix + field + key::GridColumnWidth,
                                   QString::number(grid.columnWidth(logical)));
        params = setParamValue(params, prefix + field + key::GridColumnIndex, QString::number(v));
    }
    ds.setUserParamString(params);
}

} // namespace kelbra
