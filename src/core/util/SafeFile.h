#pragma once
// Files that replace a good one only once they are whole: written beside it under a name of
// their own ("<name>.part-<pid>"), synced, then renamed over it, so that a crash, a kill or a
// full disk at any moment leaves either the old file or the new one, never a piece of either.
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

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
    // Syncs the written file (unless the writer did, see markSynced), renames it over the target
    // and syncs the folder. Throws KelbraError (the target then is as it was).
    void commit();
    // The writer synced the file itself before closing it.
    void markSynced() { m_synced = true; }
    // A name of such a file (of any process), which copies of a folder leave out.
    static bool isPartName(const QString &fileName);

private:
    QString m_target;
    QString m_path;
    bool m_committed = false;
    bool m_synced = false;
};

// Paths of the files in `folder` named "<prefix><pid><suffix>" whose process is gone (a crash,
// a kill, a power cut): what a process left beside a file of ours. This process's own count as
// gone when `ownToo` (a leftover of an earlier step of ours), else as alive.
QStringList filesOfGoneProcesses(const QString &folder, const QString &prefix, const QString &suffix,
                                 bool ownToo);

// Who may read a file that holds secrets or a whole store: its owner alone (0600), or also the
// administrators' group (0640 with that group).
struct FileAccess {
    mode_t mode = 0600;
    gid_t group = gid_t(-1); // -1: the group is left as the file got it
    static FileAccess ownerOnly() { return {}; }
};

// Gives the open file `fd` that access: group first, then mode, so that it never is readable by a
// group it is not meant for. Meant for a file that has no data yet. False (errno set) on failure.
bool setFileAccess(int fd, const FileAccess &access);
// The same for a file by name: one written by another process, or an existing one being
// tightened (its content stays).
bool setFileAccess(const QString &path, const FileAccess &access);

// Creates `path` empty with that access when it is missing, or narrows an existing one to it (its
// content kept): a file that will hold secrets is never readable by others, whatever the umask.
// Throws KelbraError.
void keepFilePrivate(const QString &path, const FileAccess &access = FileAccess::ownerOnly());

// Copies `from` over `to` through a PartFile, with `access` when given (else the mode of `from`).
// Throws KelbraError; `to` then is as it was.
void copyFileSafely(const QString &from, const QString &to,
                    const std::optional<FileAccess> &access = std::nullopt);

// A secret kept in a file of its own (the first line, at most a few KB): the file is narrowed to
// its owner first when it is looser. Throws KelbraError naming the file when it cannot be read.
QString readSecretFile(const QString &path);
// Puts `secret` in place of `path` whole, readable by its owner alone from its first byte.
void writeSecretFile(const QString &path, const QString &secret);

} // namespace kelbra
