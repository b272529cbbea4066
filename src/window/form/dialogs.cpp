// SPDX-License-Identifier: GPL-3.0-or-later
#include "form/dialogs.h"

#include "form/layout_table.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

QString applicationTitle() {
    return QString::fromUtf8(kWindowCaption);
}

void QtDialogs::message(const QString& text, const QString& title, Buttons buttons, Icon icon) {
    messageOver(parent_, text, title, buttons, icon);
}

void QtDialogs::messageOver(QWidget* window, const QString& text, const QString& title, Buttons buttons,
                            Icon icon) {
    // Exclamation maps to the warning icon and any other icon to none, and an empty title becomes
    // the application's title. The box's result is dropped, so a caller asking for OkCancel cannot
    // learn which button was pressed.
    QMessageBox box(icon == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                    title.isEmpty() ? applicationTitle() : title, text,
                    buttons == Buttons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                    window);
    box.exec();
}

// The base seam has no file dialog and reports a cancel.
std::optional<QString> Dialogs::showSave(const CommonDialog&) {
    return std::nullopt;
}

std::optional<QString> Dialogs::showOpen(const CommonDialog&) {
    return std::nullopt;
}

// The base ignores the window and shows the box as usual.
void Dialogs::messageOver(QWidget*, const QString& text, const QString& title, Buttons buttons, Icon icon) {
    message(text, title, buttons, icon);
}

std::optional<QString> Dialogs::showSaveOver(QWidget*, const CommonDialog& dialog) {
    return showSave(dialog);
}

std::optional<QString> Dialogs::showOpenOver(QWidget*, const CommonDialog& dialog) {
    return showOpen(dialog);
}

QWidget* DialogsOver::shownWindow() const {
    // Null when no callback was given, when it returns null, or when its window is hidden; boxes
    // then go where inner usually puts them.
    QWidget* window = window_ ? window_() : nullptr;
    return window && window->isVisible() ? window : nullptr;
}

void DialogsOver::message(const QString& text, const QString& title, Buttons buttons, Icon icon) {
    // A shown window turns the plain call into inner's Over call, so the box is parented to that
    // window.
    if (QWidget* window = shownWindow())
        return inner_.messageOver(window, text, title, buttons, icon);
    inner_.message(text, title, buttons, icon);
}

std::optional<QString> DialogsOver::showSave(const CommonDialog& dialog) {
    if (QWidget* window = shownWindow())
        return inner_.showSaveOver(window, dialog);
    return inner_.showSave(dialog);
}

std::optional<QString> DialogsOver::showOpen(const CommonDialog& dialog) {
    if (QWidget* window = shownWindow())
        return inner_.showOpenOver(window, dialog);
    return inner_.showOpen(dialog);
}

void DialogsOver::messageOver(QWidget* window, const QString& text, const QString& title, Buttons buttons,
                              Icon icon) {
    // An explicit window from the caller passes straight through and takes precedence over
    // window_.
    inner_.messageOver(window, text, title, buttons, icon);
}

std::optional<QString> DialogsOver::showSaveOver(QWidget* window, const CommonDialog& dialog) {
    return inner_.showSaveOver(window, dialog);
}

std::optional<QString> DialogsOver::showOpenOver(QWidget* window, const CommonDialog& dialog) {
    return inner_.showOpenOver(window, dialog);
}

QStringList qtNameFilters(const QString& filter) {
    QStringList filters;
    // Splits into description and pattern pairs; an odd part left at the end has no pattern and is
    // dropped, and an empty filter yields an empty list. For example "Text|*.txt;*.csv|All|*.*"
    // gives "Text (*.txt *.csv)" and "All (*)".
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString pattern = parts[i + 1];
        // Replaced before the semicolons become spaces, so a "*.*" inside a list of patterns also
        // becomes "*".
        pattern.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        pattern.replace(u';', u' ');
        // A description that names its pattern already ("序列号文件 (*.txt)") is shown as it stands.
        const QString named = QStringLiteral(" (") + pattern + u')';
        filters << (description.endsWith(named) ? description : description + named);
    }
    return filters;
}

namespace {

std::optional<QString> runFileDialog(QWidget* parent, const CommonDialog& settings, bool save) {
    QFileDialog dialog(parent, settings.DialogTitle, settings.InitDir);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Qt never changes the working directory and shows no read-only box, so NoChangeDir and
    // HideReadOnly hold by themselves.
    if (save) {
        dialog.setFileMode(QFileDialog::AnyFile);
        // Qt asks before overwriting by default; the question is switched off unless
        // OverwritePrompt is set.
        dialog.setOption(QFileDialog::DontConfirmOverwrite,
                         !(settings.Flags & CommonDialog::OverwritePrompt));
    } else {
        // An open dialog insists on an existing file only with FileMustExist; PathMustExist is not
        // read here.
        dialog.setFileMode(settings.Flags & CommonDialog::FileMustExist ? QFileDialog::ExistingFile
                                                                        : QFileDialog::AnyFile);
    }
    dialog.setNameFilters(qtNameFilters(settings.Filter));
    // A cancel, or an accept with no file chosen, gives nothing; otherwise the first chosen path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

std::optional<QString> QtDialogs::showSave(const CommonDialog& dialog) {
    // The plain calls parent the dialog to parent_, which may be null; the Over calls use the
    // window they are given.
    return runFileDialog(parent_, dialog, true);
}

std::optional<QString> QtDialogs::showOpen(const CommonDialog& dialog) {
    return runFileDialog(parent_, dialog, false);
}

std::optional<QString> QtDialogs::showSaveOver(QWidget* window, const CommonDialog& dialog) {
    return runFileDialog(window, dialog, true);
}

std::optional<QString> QtDialogs::showOpenOver(QWidget* window, const CommonDialog& dialog) {
    return runFileDialog(window, dialog, false);
}
