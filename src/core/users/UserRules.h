#pragma once
// What the users directory decides about a USERS row, apart from its screen: what a new user
// starts as, who may be hidden, what a row needs before it is posted, how the administrator
// flag follows the permission editor and when a typed password is taken. Refusals are
// UserErrors whose texts the screens show as they stand. Threading: any thread.
#include <QString>
#include <QVector>
#include <optional>

namespace kelbra {

struct UserPermission;
namespace db {
class Dataset;
}

// ISADMIN of an administrator; any other value (0, NULL) is a plain user.
bool isAdministrator(int isAdmin);

// A new user is an administrator with every permission (an empty DATA2 refuses nothing) until
// his card says otherwise.
void initNewUserRow(db::Dataset &users);

// An administrator cannot be hidden; restoring anyone, or hiding a plain user, is allowed.
void checkUserHide(bool hide, bool administrator);

// A name of blanks only is no name.
void checkUserName(const QString &name);

// Before a USERS row is posted: refuses it without a name and, when the permission editor
// was filled, writes its list to DATA2 (an empty list leaves DATA2 as it is).
void completeUserRow(db::Dataset &users, const QVector<UserPermission> &permissions);

// The users directory's own command and administrator rights go together: the value ISADMIN
// takes when that command's tick changes, nothing for any other permission.
std::optional<int> administratorFlagFor(const UserPermission &permission);

// A new password is taken only when it was typed the same way twice (two empty entries remove it).
void checkPasswordEntry(const QString &password, const QString &confirmation);

} // namespace kelbra
