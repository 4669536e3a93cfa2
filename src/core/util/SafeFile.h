#pragma once
// Files that replace a good one only once they are whole: written beside it under a name of
// their own ("<name>.part-<pid>"), synced, then renamed over it, so that a crash, a kill or a
// full disk at any moment leaves either the old file or the new one, never a piece of either.
#include <QString>

namespace kelbra {

// The text of a system error `err` for a person: Russian for what an office meets (a full disk,
// no access, a read-only medium), the system's own text otherwise.
QString systemErrorText(int err);
// "<what>: <file> (<reason>)"
QString systemError(const QString &what, const QString &file, int err);

// A file being written in the place of `target`. Leftovers of processes that are gone are
// removed when it is made; its own file is removed again unless commit() put it in place.
class PartFile {
public:
    explicit PartFile(const QString &target);
    ~PartFile();
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    const QString &path() const { return m_path; }
    // Syncs the written file, renames it over the target and syncs the folder. Throws
    // KelbraError (the target then is as it was).
    void commit();
    // A name of such a file (of any process), which copies of a folder leave out.
    static bool isPartName(const QString &fileName);

private:
    QString m_target;
    QString m_path;
    bool m_committed = false;
};

// Copies `from` over `to` through a PartFile. Throws KelbraError; `to` then is as it was.
void copyFileSafely(const QString &from, const QString &to);

} // namespace kelbra
