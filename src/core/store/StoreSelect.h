#pragma once
// The choice of a store at start: from the command line ("-dbcontrol", "B<n>"), silently when
// only one store is registered, or through the store list window, which the shell provides as
// a callback (this code knows no widgets).
#include "store/StoreRegistry.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace kelbra {

struct StoreChoice {
    bool Chosen = false;
    QString ConnectionString;
    QString caption;
    QString Path;
};

struct StoreArgs {
    bool Management = false;     // "-dbcontrol" on the Master side
    bool SingleArgument = false; // exactly one argument, not "-dbcontrol"
    std::optional<int> Number;   // "B<n>"
};
// Throws KelbraError when the text after "B" is no number.
StoreArgs parseStoreArgs(const QStringList &args, bool masterSide);

class StoreSelection {
public:
    // Shows the list (normal or management mode) and returns the index chosen, -1 when cancelled.
    using ShowList = std::function<int(StoreRegistry &, QVector<StoreEntry> &, bool management)>;
    // Creates a store as the management command "Создать" does (userCreateDB).
    using CreateNew = std::function<void()>;

    StoreSelection(StoreSession &ds, StoreRegistry &master, Interaction &ui)
        : m_ds(ds), m_master(master), m_ui(ui) {}

    ShowList showList;
    CreateNew createNewDB;

    StoreChoice selectDB(const QStringList &args);

private:
    StoreChoice choose(const StoreEntry &e);
    StoreSession &m_ds;
    StoreRegistry &m_master;
    Interaction &m_ui;
};

// The warning shown on the Master side when no store is registered yet.
QString firstCreateNewDBText();

} // namespace kelbra
