#pragma once

#include "app/dialogs.h"

#include <QList>

// Records each message box instead of showing it.
class RecordingDialogs : public Dialogs {
public:
    struct Message {
        QString text;
        QString title;
        Buttons buttons;
        Icon icon;
    };
    QList<Message> messages;

    void message(const QString& text, const QString& title, Buttons buttons, Icon icon) override {
        messages.append({text, title, buttons, icon});
    }
    QStringList texts() const {
        QStringList all;
        for (const Message& m : messages)
            all << m.text;
        return all;
    }
};
