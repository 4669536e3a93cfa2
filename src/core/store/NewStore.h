#pragma once
// Creating a store database: the file (or the database on the Master's server) with the
// parameter line of a store, then the creation script on it.
#include <QString>

namespace kelbra {

class Interaction;
class StoreSession;

// "USER 'SYSDBA' PASSWORD '<the setting>' DEFAULT CHARACTER SET WIN1251" (server page size).
QString storeCreateParams(StoreSession &ds);
// Creates the database at `connectionString` and runs SQL_NEWDB on it; errors pass on.
void createStoreDatabase(StoreSession &ds, const QString &connectionString, Interaction &ui);

} // namespace kelbra

namespace kelbra {

class StoreRegistry;

// "Kelbra<highest number + 1>.fdb" in the folder (names that are no number count as 0).
QString createStoreFile(const QString &folder);

// Gives the administrators' group full access to the folder and everything in it: setfacl
// with an argument list (no shell). The group is the setting [Security] AdminGroup ("sudo").
// Returns an error text, empty on success.
QString grantAdministratorsAccess(StoreSession &ds, const QString &folder);

// Asks for a caption, creates Kelbra<n>.fdb in Databases beside the program, registers it,
// makes its three copies and reports. Returns the new file's path, empty when abandoned.
// `askCaption` false takes iDefStoreCapt without asking (the command-line tool).
QString userCreateDB(StoreSession &ds, StoreRegistry &master, Interaction &ui, const QString &iDefStoreCapt,
                     int iDefStorePrice, bool askCaption = true);

} // namespace kelbra
