#pragma once
// The text a person sees for a failure: the server's message for database errors (after a
// Russian line where the disk is full, another workstation holds or changed the data, or the
// server is gone), our own message for ours, what() for anything else.
#include <QString>
#include <exception>

namespace kelbra {

QString errorText(const std::exception &e);

} // namespace kelbra
