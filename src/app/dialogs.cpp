/*
 * Shows the window's boxes with Qt. Messages become modal QMessageBox boxes, and file choices
 * become modal QFileDialog runs whose filter string is first turned into Qt name filters. The base
 * Dialogs answers every save and open with no file. QtDialogs sends both through runFileDialog
 * with its parent window. A box given an empty title shows the caption from the layout table.
 */
#include "app/dialogs.h"

#include "app/layout_table.h"

#include <QFileDialog>
#include <QMessageBox>

QString applicationTitle() {
    return QString::fromUtf8(kWindowCaption);
}

// Exclamation maps to a warning icon and any other icon to none; OkCancel gives both buttons and
// any other choice gives Ok alone. Which button closed the box is not passed back to the caller.
void QtDialogs::message(const QString& text, const QString& title, Buttons buttons, Icon icon) {
    QMessageBox box(icon == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                    title.isEmpty() ? applicationTitle() : title, text,
                    buttons == Buttons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                    parent_);
    box.exec();
}

std::optional<QString> Dialogs::showSave(const CommonDialog&) {
    return std::nullopt;
}

std::optional<QString> Dialogs::showOpen(const CommonDialog&) {
    return std::nullopt;
}

// Reads alternating description and pattern fields split on '|'. For example,
// "Text|*.txt;*.csv|All|*.*" gives "Text (*.txt *.csv)" and "All (*)". A trailing field with no
// partner is dropped, and ';' becomes a space because Qt's filter format separates patterns with
// spaces.
QStringList qtNameFilters(const QString& filter) {
    QStringList filters;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString pattern = parts[i + 1];
        pattern.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        pattern.replace(u';', u' ');
        // A description that names its pattern already ("序列号文件 (*.txt)") is shown as it stands.
        const QString named = QStringLiteral(" (") + pattern + u')';
        filters << (description.endsWith(named) ? description : description + named);
    }
    return filters;
}

namespace {

// The overwrite question is asked only when OverwritePrompt is set. An open that sets
// FileMustExist accepts only existing files. An accepted dialog that has no selection still counts
// as no choice; otherwise the first selected file is returned.
std::optional<QString> runFileDialog(QWidget* parent, const CommonDialog& settings, bool save) {
    QFileDialog dialog(parent, settings.DialogTitle, settings.InitDir);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Qt never changes the working directory and shows no read-only box, so NoChangeDir and
    // HideReadOnly hold by themselves.
    if (save) {
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite,
                         !(settings.Flags & CommonDialog::OverwritePrompt));
    } else {
        dialog.setFileMode(settings.Flags & CommonDialog::FileMustExist ? QFileDialog::ExistingFile
                                                                        : QFileDialog::AnyFile);
    }
    dialog.setNameFilters(qtNameFilters(settings.Filter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

std::optional<QString> QtDialogs::showSave(const CommonDialog& dialog) {
    return runFileDialog(parent_, dialog, true);
}

std::optional<QString> QtDialogs::showOpen(const CommonDialog& dialog) {
    return runFileDialog(parent_, dialog, false);
}
