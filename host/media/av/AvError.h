// FFmpeg's error codes as readable text, and the error the media classes raise with the fixed
// texts their callers log.
#pragma once

#include <QString>

#include <stdexcept>

// FFmpeg's own text for an AVERROR code ("Connection refused", "Immediate exit requested").
QString AvErrorText(int code);

// A failed step of a media object; the message is the fixed text the step is known by.
class TMediaException : public std::runtime_error {
public:
    explicit TMediaException(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}

    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};
