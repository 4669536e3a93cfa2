/*
 * Declares the Qt-dialog implementation of Interaction; each call opens a modal dialog over the
 * window held in m_parent.
 */
#pragma once
// Interaction answered by Qt dialogs over a parent window.
#include "util/Interaction.h"

class QWidget;

namespace kelbra {

class QtInteraction : public Interaction {
public:
    explicit QtInteraction(QWidget *parent = nullptr) : m_parent(parent) {}
    // Only the owner of later dialogs changes; dialogs already open keep theirs.
    void setParent(QWidget *parent) { m_parent = parent; }

    void message(const QString &caption, const QString &text, MsgIcon icon) override;
    MsgButton question(const QString &caption, const QString &text, MsgIcon icon, int buttons,
                       MsgButton defaultButton) override;
    bool inputString(const QString &caption, const QString &prompt, QString &value) override;
    bool inputPassword(const QString &caption, const QString &prompt, QString &value) override;
    QStringList chooseFiles(const QString &caption, const QString &folder, const QString &filter,
                            bool multiple) override;
    bool chooseFolder(const QString &caption, QString &folder) override;
    int chooseItem(const QString &caption, const QString &prompt, const QStringList &items,
                   int current) override;
    void processEvents() override;

private:
    // May be null, in which case the dialogs are top-level windows with no owner.
    QWidget *m_parent;
};

} // namespace kelbra
