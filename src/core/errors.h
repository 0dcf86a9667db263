// The error kinds the conversion core raises; every one carries one readable message.
#pragma once
#include <stdexcept>
#include <string>

namespace tolvane {

// A source that is not recognised or cannot be converted.
class UnsupportedFormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A source path that names neither a folder nor a regular file.
class FileNotFoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be read without its password: a PDF that asks for one to open, an
// encrypted Office document, an encrypted archive member. Every converter says it with
// the same words.
class PasswordProtectedError : public std::runtime_error {
public:
    explicit PasswordProtectedError(const std::string& file_name)
        : std::runtime_error("«" + file_name +
                             "» está protegido con contraseña y no se puede leer sin ella.") {}
};

// A file read as mail that holds no message.
class NotAMessageError : public std::runtime_error {
public:
    explicit NotAMessageError(const std::string& file_name)
        : std::runtime_error("«" + file_name + "» no es un mensaje de correo legible.") {}
};

}  // namespace tolvane
