#include "app/dialogs.h"

#include "app/layout_table.h"

#include <QMessageBox>

QString applicationTitle() {
    return QString::fromUtf8(kWindowCaption);
}

void QtDialogs::message(const QString& text, const QString& title, Buttons buttons, Icon icon) {
    QMessageBox box(icon == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                    title.isEmpty() ? applicationTitle() : title, text,
                    buttons == Buttons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                    parent_);
    box.exec();
}
