#pragma once
// The text a person sees for a failure: the server's message unchanged for database errors,
// our own message for ours, what() for anything else.
#include <QString>
#include <exception>

namespace kelbra {

QString errorText(const std::exception &e);

} // namespace kelbra
