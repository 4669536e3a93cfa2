#pragma once
// The registry of stores: the small database fb_util.ssm beside the program on the master (or
// on the standalone computer), reached over the network by Clients. Creating this module finds
// the registry (asking a Client for the Master's network folder), creates it on the Master side
// when missing, and connects. Threading: UI thread only.
#include "db/Connection.h"
#include "db/Query.h"

#include <QString>
#include <QVector>

namespace kelbra {

class Interaction;
class StoreSession;

struct StoreEntry {
    int PrKey = 0;
    QString DBCaption; // as stored, may be empty
    QString DBPath;    // path on the Master's disk, no server part
    // The caption the list shows: DBCAPTION, or DBPATH when the caption is blank.
    QString listCaption() const { return DBCaption.trimmed().isEmpty() ? DBPath : DBCaption; }
};

// Lets every server login read the store list (SELECT on DATABASES); the list's owner or an
// administrator grants it.
void openRegistryToLogins(db::Attachment &registry);

class StoreRegistry {
public:
    static constexpr const char *RegistryFileName = "fb_util.ssm";

    StoreRegistry(StoreSession &ds, Interaction &ui);
    virtual ~StoreRegistry();

    // Steps of the module's creation: path (Client prompt loop), creation on the Master side,
    // connection (a Client may correct the folder once). Errors pass on.
    void create();

    QString getRegistryPath();
    db::Attachment &dbMaster() { return m_db; }
    bool connected() const { return m_db.connected(); }
    // True where the registry file is opened in-process (our standalone mode, embedded engine):
    // then every use connects before and disconnects after it, so the file is not held open.
    bool Is_gds32dll_Local = false;

    // Connects for one use under the standalone rule; the destructor disconnects again.
    class Use {
    public:
        explicit Use(StoreRegistry &m);
        ~Use();

    private:
        StoreRegistry &m_m;
        bool m_did = false;
    };

    virtual void registerDB(const QString &iDBPath, const QString &iDBCapt);
    // In list order: DBCAPTION, then DBPATH.
    QVector<StoreEntry> loadStoreList();
    // Rows in registry order, unsorted (the program update's order).
    QVector<StoreEntry> readStoreListUnsorted();
    // Rewrites the registry from the list, every row with a new key and its list caption; an
    // error rolls the whole rewrite back and returns false (no message).
    bool saveStoreList(const QVector<StoreEntry> &list);
    // False when the statement failed (rolled back, no message).
    bool renameStore(int prkey, const QString &caption);

    // The Master's network folder as the options dialog shows it: the registry's path without
    // its separator and file name.
    QString masterFolderForDisplay();

    void disconnect();
    void reconnect(const QString &name); // used by the import of an older registry

private:
    void createRegistryDatabase(const QString &path);
    bool askMasterFolder(const QString &firstLine);

    StoreSession &m_ds;
    Interaction &m_ui;
    db::Attachment m_db;
};

// The warning that tells a Client how to find the Master's network folder.
QString masterFolderHelpText(const QString &firstLine);

} // namespace kelbra
