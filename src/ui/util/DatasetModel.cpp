/*
 * A Qt table model over a db::Dataset: columns come from a ColumnDef list, rows from the dataset's
 * record count, and the dataset's callbacks turn its changes into resets or dataChanged signals.
 * Cell text goes through the displayText hook when set, else number formatting for money and
 * quantity columns, else defaultText.
 */
#include "util/DatasetModel.h"

#include "util/Currency.h"
#include "util/NumberText.h"

namespace kelbra {

DatasetModel::DatasetModel(db::Dataset &ds, QObject *parent) : QAbstractTableModel(parent), m_ds(ds) {
    m_ds.onReset = [this] {
        beginResetModel();
        endResetModel();
    };
    m_ds.onRowChanged = [this](int row) {
        // qMax keeps the last column at 0 when no columns are defined.
        Q_EMIT dataChanged(index(row, 0), index(row, qMax(0, int(m_cols.size()) - 1)));
    };
    m_ds.onRowInserted = [this](int row) {
        // The dataset already holds the row: a reset keeps the model honest without a
        // begin/end pair around the insertion.
        Q_UNUSED(row);
        beginResetModel();
        endResetModel();
    };
    m_ds.onRowRemoved = [this](int) {
        // A removal is also shown by a full reset.
        beginResetModel();
        endResetModel();
    };
}

DatasetModel::~DatasetModel() {
    // Clears the four callbacks set in the constructor so the dataset does not call into this
    // model after it is gone.
    m_ds.onReset = nullptr;
    m_ds.onRowChanged = nullptr;
    m_ds.onRowInserted = nullptr;
    m_ds.onRowRemoved = nullptr;
}

void DatasetModel::setColumns(const QVector<ColumnDef> &cols) {
    // A reset, since the column count and headers change.
    beginResetModel();
    m_cols = cols;
    endResetModel();
}

void DatasetModel::addColumns(const QVector<ColumnDef> &cols) {
    beginResetModel();
    m_cols += cols;
    endResetModel();
}

int DatasetModel::rowCount(const QModelIndex &parent) const {
    // An inactive dataset shows no rows.
    return parent.isValid() || !m_ds.active() ? 0 : m_ds.recordCount();
}

int DatasetModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_cols.size());
}

QString DatasetModel::defaultText(const QVariant &v) {
    if (!v.isValid())
        return QString();
    if (v.userType() == qMetaTypeId<Currency>())
        return moneyText(v.value<Currency>());
    if (v.userType() == QMetaType::QDateTime)
        return v.toDateTime().date().toString(QStringLiteral("dd.MM.yyyy"));
    if (v.userType() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    // Any other type goes through db::Query::toText.
    return db::Query::toText(v);
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.column() >= m_cols.size())
        return {};
    const ColumnDef &c = m_cols[index.column()];
    switch (role) {
    case Qt::DisplayRole: {
        const int f = m_ds.fieldIndex(c.FieldName);
        const QVariant v = m_ds.value(index.row(), f);
        // When set, this hook formats every column and skips all formatting below.
        if (displayText)
            return displayText(c.FieldName, v);
        // Only Currency or double values of a numbered column are formatted; Money uses moneyText,
        // any other kind quantityText.
        if (c.Number != NumberKind::None && v.isValid() &&
            (v.userType() == qMetaTypeId<Currency>() || v.userType() == QMetaType::Double))
            return c.Number == NumberKind::Money ? moneyText(*currencyOf(v)) : quantityText(*currencyOf(v));
        return defaultText(v);
    }
    case Qt::TextAlignmentRole:
        return int(c.Alignment | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // An invalid colour returns no background, leaving the view's default.
        return c.Color.isValid() ? QVariant(c.Color) : QVariant();
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || section < 0 || section >= m_cols.size())
        return QAbstractTableModel::headerData(section, o, role);
    if (role == Qt::DisplayRole)
        return m_cols[section].caption;
    if (role == Qt::TextAlignmentRole)
        return int(m_cols[section].Alignment | Qt::AlignVCenter);
    return {};
}

} // namespace kelbra
