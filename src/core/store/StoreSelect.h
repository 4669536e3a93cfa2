#pragma once
// The choice of a store at start: from the command line ("-dbcontrol", "B<n>"), silently when
// only one store is registered, or through the store list window, which the shell provides as
// a callback (this code knows no widgets).
#include "store/Master.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace kelbra {

struct TStoreChoice {
    bool Chosen = false;
    QString ConnectionString;
    QString Caption;
    QString Path;
};

struct TStoreArgs {
    bool Management = false;     // "-dbcontrol" on the Master side
    bool SingleArgument = false; // exactly one argument, not "-dbcontrol"
    std::optional<int> Number;   // "B<n>"
};
// Throws KelbraError when the text after "B" is no number.
TStoreArgs ParseStoreArgs(const QStringList &args, bool masterSide);

class TSelectStore {
public:
    // Shows the list (normal or management mode) and returns the index chosen, -1 when cancelled.
    using ShowList = std::function<int(TdtmdlMaster &, QVector<TStoreEntry> &, bool management)>;
    // Creates a store as the management command "Создать" does (UserCreateDB).
    using CreateNew = std::function<void()>;

    TSelectStore(TdtmdlDataStoreProto &ds, TdtmdlMaster &master, Interaction &ui) : m_ds(ds), m_master(master), m_ui(ui) {}

    ShowList showList;
    CreateNew createNewDB;

    TStoreChoice SelectDB(const QStringList &args);

private:
    TStoreChoice choose(const TStoreEntry &e);
    TdtmdlDataStoreProto &m_ds;
    TdtmdlMaster &m_master;
    Interaction &m_ui;
};

// The warning shown on the Master side when no store is registered yet.
QString FirstCreateNewDBText();

} // namespace kelbra
