#pragma once
// What a use case changed in the store, told once its work is committed, so that every view of
// that data reads it again by itself; no screen needs to know which other screen shows what.
// Told on the UI thread only, after the commit: a listener never reads what may still roll back.
#include <QObject>

namespace kelbra {

class ChangeNotices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // A supplier's current price list was replaced, restored, confirmed or dropped.
    void pricesChanged(int supplierKey);
    // A document's header or lines were written, or the document was deleted.
    void documentChanged(int documentKey);
    // A store option was written.
    void optionsChanged();
};

} // namespace kelbra
