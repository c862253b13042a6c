// The model's error: the general exception of the host, carrying one message text.
// An empty message is used where the model refuses an object of the wrong kind.
#pragma once

#include <QString>

#include <stdexcept>

class TModelException : public std::runtime_error {
public:
    explicit TModelException(const QString& message = {})
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};
