// The model's error: the general exception of the host, carrying one message text.
// An empty message is used where the model refuses an object of the wrong kind.
#pragma once

#include <QString>

#include <stdexcept>

class TModelException : public std::runtime_error {
public:
    explicit TModelException(const QString& message = {})
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};
