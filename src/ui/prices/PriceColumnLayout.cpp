/*
 * Restores and saves the price grid's column widths and order from two stores: the view's own
 * per-field entries in the user's options, and the shared grid layout. restore applies the own
 * entries first and loads the shared layout afterwards, so the shared layout wins.
 */
#include "prices/PriceColumnLayout.h"

#include "options/Options.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/DataGrid.h"
#include "util/ParamString.h"

#include <QHeaderView>

namespace kelbra {

void PriceColumnLayout::restore() {
    restoreOwn();
    loadGridLayout(m_ds, key::PriceSearchLayout, m_grid);
}

void PriceColumnLayout::keep() {
    saveGridLayout(m_ds, key::PriceSearchLayout, m_grid);
}

void PriceColumnLayout::save() {
    keep();
    saveOwn();
}

void PriceColumnLayout::restoreOwn() {
    QString params;
    try {
        params = options::readUserOptions(m_ds);
    } catch (const std::exception &) {
        // Unreadable options skip only the own entries; restore still loads the shared layout.
        return;
    }
    QHeaderView *h = m_grid.horizontalHeader();
    const QStringList fields = m_grid.fieldNames();
    const QString &prefix = key::PriceSearchColumnPrefix;
    // For each position in turn, the field whose stored Index equals it is moved there. Positions
    // settle from left to right, and later moves do not disturb them.
    for (int pos = 0; pos < fields.size(); ++pos) {
        bool ok = false;
        const int w = getParamValue(params, prefix + fields[pos] + key::PriceSearchColumnWidth).toInt(&ok);
        if (ok && w > 0)
            m_grid.setColumnWidth(pos, w);
        for (int j = 0; j < fields.size(); ++j) {
            const int idx =
                getParamValue(params, prefix + fields[j] + key::PriceSearchColumnIndex).toInt(&ok);
            if (ok && idx == pos && h->visualIndex(j) != pos)
                h->moveSection(h->visualIndex(j), pos);
        }
    }
}

void PriceColumnLayout::saveOwn() {
    QHeaderView *h = m_grid.horizontalHeader();
    const QStringList fields = m_grid.fieldNames();
    const QString &prefix = key::PriceSearchColumnPrefix;
    QList<QPair<QString, QString>> values;
    for (int i = 0; i < fields.size(); ++i) {
        // A hidden column writes nothing, so its stored entries stay as they were.
        if (m_grid.isColumnHidden(i))
            continue;
        // A width is written only once the user has set it; the position is written for every
        // shown column.
        if (m_grid.widthSetByUser(i))
            values.append(
                {prefix + fields[i] + key::PriceSearchColumnWidth, QString::number(m_grid.columnWidth(i))});
        values.append({prefix + fields[i] + key::PriceSearchColumnIndex, QString::number(h->visualIndex(i))});
    }
    options::writeUserOptions(m_ds, values);
}

} // namespace kelbra
