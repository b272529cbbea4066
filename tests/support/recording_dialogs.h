// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "form/dialogs.h"

#include <QList>
#include <QStringList>
#include <functional>

// Records each message box and file dialog instead of showing it; file dialogs take their answers
// from a script.
class RecordingDialogs : public Dialogs {
public:
    struct Message {
        QString text;
        QString title;
        Buttons buttons;
        Icon icon;
        QWidget* over = nullptr; // the window it was raised over; none: the usual one
    };
    QList<Message> messages;

    struct FileDialog {
        bool save;
        CommonDialog settings;   // as the handler had set them when the dialog was shown
        QWidget* over = nullptr; // the window it was shown over; none: the usual one
    };
    QList<FileDialog> fileDialogs;
    // Answers for the next file dialogs, first first: a path, or an empty text for Cancel. With
    // the script used up, a dialog is cancelled.
    QStringList fileAnswers;

    // Runs while a message box is "open": a real box runs a nested event loop in which timer ticks
    // keep arriving.
    std::function<void()> whileOpen;

    void message(const QString& text, const QString& title, Buttons buttons, Icon icon) override {
        messages.append({text, title, buttons, icon});
        if (whileOpen)
            whileOpen();
    }
    std::optional<QString> showSave(const CommonDialog& dialog) override { return answer(true, dialog); }
    std::optional<QString> showOpen(const CommonDialog& dialog) override { return answer(false, dialog); }
    void messageOver(QWidget* window, const QString& text, const QString& title, Buttons buttons,
                     Icon icon) override {
        messages.append({text, title, buttons, icon, window});
        if (whileOpen)
            whileOpen();
    }
    std::optional<QString> showSaveOver(QWidget* window, const CommonDialog& dialog) override {
        return answer(true, dialog, window);
    }
    std::optional<QString> showOpenOver(QWidget* window, const CommonDialog& dialog) override {
        return answer(false, dialog, window);
    }

    QStringList texts() const {
        QStringList all;
        for (const Message& m : messages)
            all << m.text;
        return all;
    }

private:
    std::optional<QString> answer(bool save, const CommonDialog& dialog, QWidget* over = nullptr) {
        fileDialogs.append({save, dialog, over});
        const QString path = fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
        if (path.isEmpty())
            return std::nullopt;
        return path;
    }
};
