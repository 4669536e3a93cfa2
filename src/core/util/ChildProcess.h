#pragma once
// Programs this program starts inherit none of its open files but the standard streams. The
// embedded engine keeps each open store's database file open with an exclusive lock; a child
// that inherited the descriptor (the office, a second instance, setfacl) kept the store locked
// after this program had ended, until the child ended too.
#include <QStringList>
#include <sys/types.h>

class QProcess;

namespace kelbra {

// Marks every descriptor above 2 close-on-exec, so that exec drops them. Async-signal-safe: it
// is meant for the child between fork and exec, where only such calls are allowed (the parent
// has threads). Marking instead of closing keeps the child's own close-on-exec pipes working
// until exec (QProcess reports a failed exec through one).
void markInheritedFilesCloseOnExec() noexcept;

// Makes the child of `process` inherit only its standard streams. Done in the child, after
// fork: there the descriptor table is a private snapshot, so one pass sees exactly what exec
// would pass on. Marking the parent's descriptors before the start instead would race with
// other threads (the engine's) opening files in between, and would change descriptors that
// libraries own.
void keepFilesFromChild(QProcess &process);

// Starts a program that lives on independently of this one (QProcess::startDetached, but
// inheriting no files). False when it could not be started (not found, fork or exec failed).
bool startDetachedProgram(const QString &program, const QStringList &arguments, qint64 *pid = nullptr);

// Starts argv[0] with `argv` as a child bound to this process: it is killed when this process
// ends, runs in a process group of its own, writes its standard output and errors to
// `outputFile` (appending), and inherits no other files. Returns its pid, or -1 when fork fails.
pid_t startBoundChild(const QStringList &argv, const QString &outputFile);

} // namespace kelbra
