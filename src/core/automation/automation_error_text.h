#pragma once

#include <QString>

#include <exception>

namespace vesk {

// The user-facing description of an error met by the automation loop: the text the error's own
// type shows (a model error, a failure, a transport error, an accessibility or launch error),
// else its what() as UTF-8; in the running language, except for the words that came with the
// error from outside (a server's answer, a parser's report).
QString automationErrorText(std::exception_ptr error);

} // namespace vesk
