#pragma once
// Exception classes shared by all layers. Every failure that carries a text
// derives from Exception; handlers catch it and show or report Message().
#include <QString>
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toStdString()) {}
    const QString& Message() const { return FMessage; }
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    QString FMessage;
    std::string FUtf8;
};

// A text that is not a whole number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A port (serial, parallel, USB) that cannot be opened or listed.
class ECommsError : public Exception {
public:
    using Exception::Exception;
};

// An INI file that cannot be written.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// An operating-system error ("System Error.  Code: %d." and the system text).
class EOSError : public Exception {
public:
    EOSError(int code, QString message) : Exception(std::move(message)), ErrorCode(code) {}
    int ErrorCode;
};
