// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The file dialog control: what a handler sets on it stays set for the next dialog, as on the
// one control the save and the import share.
struct CommonDialog {
    // Flags, with the meanings of the usual open/save dialog flags.
    static constexpr int OverwritePrompt = 0x2;  // ask before replacing an existing file
    static constexpr int HideReadOnly = 0x4;     // no read-only check box
    static constexpr int NoChangeDir = 0x8;      // the working directory stays
    static constexpr int PathMustExist = 0x800;  // only existing folders
    static constexpr int FileMustExist = 0x1000; // only existing files

    QString InitDir;
    int Flags = 0;
    QString Filter;      // "description|pattern|description|pattern..."
    QString DialogTitle; // empty: the platform's title for the dialog
};

// Every modal box goes through here, so tests can record them instead of blocking.
class Dialogs {
public:
    enum class Buttons { Ok, OkCancel };
    enum class Icon { None, Exclamation };

    virtual ~Dialogs() = default;

    // An empty title shows the application's title.
    virtual void message(const QString& text, const QString& title = {}, Buttons buttons = Buttons::Ok,
                         Icon icon = Icon::None) = 0;

    // The chosen path, or nothing when the engineer cancels. A seam without file dialogs cancels.
    virtual std::optional<QString> showSave(const CommonDialog& dialog);
    virtual std::optional<QString> showOpen(const CommonDialog& dialog);

    // The same boxes over `window` rather than over the one they usually belong to; a seam that
    // knows no windows shows them as usual.
    virtual void messageOver(QWidget* window, const QString& text, const QString& title, Buttons buttons,
                             Icon icon);
    virtual std::optional<QString> showSaveOver(QWidget* window, const CommonDialog& dialog);
    virtual std::optional<QString> showOpenOver(QWidget* window, const CommonDialog& dialog);
};

// Boxes raised through this one open over `window()` while that window is shown, otherwise
// where `inner`'s open: what a control of a second window raises belongs over that window.
class DialogsOver final : public Dialogs {
public:
    DialogsOver(Dialogs& inner, std::function<QWidget*()> window)
        : inner_(inner), window_(std::move(window)) {}

    void message(const QString& text, const QString& title, Buttons buttons, Icon icon) override;
    std::optional<QString> showSave(const CommonDialog& dialog) override;
    std::optional<QString> showOpen(const CommonDialog& dialog) override;
    void messageOver(QWidget* window, const QString& text, const QString& title, Buttons buttons,
                     Icon icon) override;
    std::optional<QString> showSaveOver(QWidget* window, const CommonDialog& dialog) override;
    std::optional<QString> showOpenOver(QWidget* window, const CommonDialog& dialog) override;

private:
    QWidget* shownWindow() const;

    Dialogs& inner_;
    std::function<QWidget*()> window_;
};

// Real modal message boxes over the window.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    void message(const QString& text, const QString& title, Buttons buttons, Icon icon) override;
    std::optional<QString> showSave(const CommonDialog& dialog) override;
    std::optional<QString> showOpen(const CommonDialog& dialog) override;
    void messageOver(QWidget* window, const QString& text, const QString& title, Buttons buttons,
                     Icon icon) override;
    std::optional<QString> showSaveOver(QWidget* window, const CommonDialog& dialog) override;
    std::optional<QString> showOpenOver(QWidget* window, const CommonDialog& dialog) override;

private:
    QWidget* parent_;
};

// Title of boxes that give none of their own.
QString applicationTitle();

// "txt|*.txt" as Qt name filters ("txt (*.txt)"); "*.*" matches every file, dot or none.
QStringList qtNameFilters(const QString& filter);
