#pragma once
// Lookup pop-ups laid exactly over a field of another screen: the filter field covers the
// caller's field and the candidates open below it (above it when there is no room below).
// Enter or a click chooses, Esc or leaving the pop-up cancels; the caller hears which through
// onSelect or onCalcel. The pop-up destroys itself after closing.
#include "directories/Directories.h"

#include <QWidget>
#include <functional>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelbra {

class StoreSession;

class LookupPopup : public QWidget {
    Q_OBJECT
public:
    explicit LookupPopup(QWidget *owner);
    ~LookupPopup() override;

    bool flgUserCancel = true;
    QString CurrFilter;
    std::function<void(LookupPopup &)> onSelect;
    std::function<void(LookupPopup &)> onCalcel;
    std::function<bool(LookupPopup &, const QString &)> onInsert;

    QWidget *pnlTop;
    QLineEdit *edtFilter;
    QWidget *pnlClient;

    // Screen coordinates and size of the caller's field, and the text to start with.
    void run(int iWidth, int iHeight, int iLeft, int iTop, const QString &iFilter);
    virtual void runInitValues(int iWidth, int iHeight, int iLeft, int iTop, const QString &iFilter);
    bool opensUpward() const { return m_upward; }

    // Ends the pop-up: a choice when the user chose, a cancel otherwise.
    void closeLookup();

protected:
    virtual void showLookup();
    virtual void filterChanged();
    virtual void doSelect();
    virtual void doCancel();
    void choose();
    // Enter chooses and Esc cancels, in the filter and in a candidate list alike.
    bool chooseOrCancelKey(QEvent *e);

    bool eventFilter(QObject *o, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void placeFilter(int iHeight);
    bool m_closing = false;
    bool m_watchFocus = false;
    bool m_upward = false;
};

class ListLookupPopup : public LookupPopup {
    Q_OBJECT
public:
    explicit ListLookupPopup(QWidget *owner);
    QTreeWidget *candidateList;
    void runInitValues(int iWidth, int iHeight, int iLeft, int iTop, const QString &iFilter) override;

protected:
    virtual void loadItems() {}
    virtual void fillItems() {}
    virtual void fitColumn();
    void filterChanged() override;
    void doSelect() override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
};

class PartnerLookupPopup : public ListLookupPopup {
    Q_OBJECT
public:
    PartnerLookupPopup(QWidget *owner, StoreSession &ds);
    int Typ = 1;
    // Whom the list offers: suppliers and "оба", or buyers and "оба".
    PartnerRole Role = PartnerRole::Supplier;
    QVector<LookupCandidate> lstCache;

    // The partner key of an item, -1 for "Все фирмы"; its name.
    int getPrkey(QTreeWidgetItem *iListItem) const;
    QString getName(QTreeWidgetItem *iListItem) const;

protected:
    void loadItems() override;
    void fillItems() override;

private:
    StoreSession &m_ds;
};

} // namespace kelbra
