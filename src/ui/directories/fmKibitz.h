#pragma once
// Lookup pop-ups laid exactly over a field of another screen: the filter field covers the
// caller's field and the candidates open below it (above it when there is no room below).
// Enter or a click chooses, Esc or leaving the pop-up cancels; the caller hears which through
// OnSelect or OnCalcel. The pop-up destroys itself after closing.
#include "directories/VocsCore.h"

#include <QWidget>
#include <functional>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelbra {

class TdtmdlDataStoreProto;

class TfrmKibitz : public QWidget {
    Q_OBJECT
public:
    explicit TfrmKibitz(QWidget *owner);
    ~TfrmKibitz() override;

    bool flgUserCancel = true;
    QString CurrFilter;
    std::function<void(TfrmKibitz &)> OnSelect;
    std::function<void(TfrmKibitz &)> OnCalcel;
    std::function<bool(TfrmKibitz &, const QString &)> OnInsert;

    QWidget *pnlTop;
    QLineEdit *edtFilter;
    QWidget *pnlClient;

    // Screen coordinates and size of the caller's field, and the text to start with.
    void Run(int iWidth, int iHeight, int iLeft, int iTop, const QString &iFilter);
    virtual void RunInitValues(int iWidth, int iHeight, int iLeft, int iTop, const QString &iFilter);
    bool OpensUpward() const { return m_upward; }

    // Ends the pop-up: a choice when the user chose, a cancel otherwise.
    void CloseKibitz();

protected:
    virtual void ShowKibitz();
    virtual void FilterChanged();
    virtual void DoSelect();
    virtual void DoCancel();
    void Choose();
    // Enter chooses and Esc cancels, in the filter and in a candidate list alike.
    bool ChooseOrCancelKey(QEvent *e);

    bool eventFilter(QObject *o, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void placeFilter(int iHeight);
    bool m_closing = false;
    bool m_watchFocus = false;
    bool m_upward = false;
};

class TfrmKibitzList : public TfrmKibitz {
    Q_OBJECT
public:
    explicit TfrmKibitzList(QWidget *owner);
    QTreeWidget *liviSelect;
    void RunInitValues(int iWidth, int iHeight, int iLeft, int iTop, const QString &iFilter) override;

protected:
    virtual void LoadItems() {}
    virtual void FillItems() {}
    virtual void FitColumn();
    void FilterChanged() override;
    void DoSelect() override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
};

class TfrmKibitzListPart : public TfrmKibitzList {
    Q_OBJECT
public:
    TfrmKibitzListPart(QWidget *owner, TdtmdlDataStoreProto &ds);
    int Typ = 1;
    QVector<TKibitzCandidate> lstCache;

    // The partner key of an item, -1 for "Все фирмы"; its name.
    int GetPrkey(QTreeWidgetItem *iListItem) const;
    QString GetName(QTreeWidgetItem *iListItem) const;

protected:
    void LoadItems() override;
    void FillItems() override;

private:
    TdtmdlDataStoreProto &m_ds;
};

} // namespace kelbra
