#pragma once

#include <QString>

class QWidget;

// Every modal box goes through here, so tests can record them instead of blocking.
class Dialogs {
public:
    enum class Buttons { Ok, OkCancel };
    enum class Icon { None, Exclamation };

    virtual ~Dialogs() = default;

    // An empty title shows the application's title.
    virtual void message(const QString& text, const QString& title = {}, Buttons buttons = Buttons::Ok,
                         Icon icon = Icon::None) = 0;
};

// Real modal message boxes over the window.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    void message(const QString& text, const QString& title, Buttons buttons, Icon icon) override;

private:
    QWidget* parent_;
};

// Title of boxes that give none of their own.
QString applicationTitle();
