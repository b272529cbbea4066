// SPDX-License-Identifier: GPL-3.0-or-later
#include "form/form.h"

#include "form/group_box.h"
#include "form/layout_table.h"
#include "form/line_control.h"
#include "form/pictures.h"
#include "form/wrapping_button.h"

#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace {

// The family name every songTi font asks for; registerSongTiFallbacks maps it to faces that may be
// installed.
constexpr const char* kSongTi = "宋体";

// 宋体 is rarely installed outside Windows: fall back to another Chinese serif or sans face.
void registerSongTiFallbacks() {
    // A function-local static runs the substitution once per process, however many forms are
    // built.
    static const bool done = [] {
        QFont::insertSubstitutions(QString::fromUtf8(kSongTi),
                                   {"SimSun", "NSimSun", "Noto Serif CJK SC", "Noto Sans CJK SC",
                                    "AR PL UMing CN", "WenQuanYi Zen Hei", "Droid Sans Fallback"});
        return true;
    }();
    Q_UNUSED(done);
}

QFont songTi(double points) {
    QFont font(QString::fromUtf8(kSongTi));
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    return font;
}

// A palette that sets the text colour and nothing else.
QPalette textOnlyPalette(const QColor& color) {
    // A zero resolve mask means no role is set; each setColor then marks only its own role, so a
    // widget given this palette still inherits every other role from its parent.
    QPalette palette;
    palette.setResolveMask(0);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::WindowText, color);
    return palette;
}

void setBackground(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // Window and Base are both set so labels and edit boxes alike take the colour; auto-fill is
    // needed for a plain widget to paint its Window role.
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Each control is made with its container as Qt parent, which owns it and deletes it with the
// form.
QObject* createControl(const LayoutRow& row, QWidget* parent) {
    const QString text = QString::fromUtf8(row.text);
    switch (row.kind) {
    case ControlKind::Group:
        return new GroupBox(text, parent);
    case ControlKind::Label:
        return new QLabel(text, parent);
    case ControlKind::TextBox:
        return new QLineEdit(text, parent);
    case ControlKind::MultiLineTextBox: {
        auto* box = new QPlainTextEdit(text, parent);
        // The vertical bar always shows and the horizontal one never does, so only vertical
        // scrolling is offered.
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return box;
    }
    case ControlKind::ComboBox: {
        auto* box = new QComboBox(parent);
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        // The edit text is only ever shown. Qt's editable combo box would take a text that names
        // an entry as a selection on Enter and when the box loses focus (and complete typed text
        // to an entry); then a port would be opened, or a rate saved, that nobody chose.
        QObject::disconnect(box->lineEdit(), &QLineEdit::returnPressed, box, nullptr);
        QObject::disconnect(box->lineEdit(), &QLineEdit::editingFinished, box, nullptr);
        box->setCompleter(nullptr);
        return box;
    }
    case ControlKind::Button:
        return new WrappingButton(text, parent);
    case ControlKind::PictureBox: {
        // A frameless container; Picture2 is one, and frontStatusImage reads the stacking order of
        // its children.
        auto* box = new QFrame(parent);
        box->setFrameShape(QFrame::NoFrame);
        return box;
    }
    case ControlKind::Image: {
        auto* image = new QLabel(parent);
        // The pixmap is stretched to the label's geometry from the layout table.
        image->setScaledContents(true);
        return image;
    }
    case ControlKind::Line:
        return new LineControl(row.looks & LookSlash, parent);
    case ControlKind::Timer:
        return new IntervalTimer(parent);
    }
    return nullptr;
}

// The looks are applied in this order, so later ones win: LookTransparent after LookGreyBackground
// stops a plain widget filling the grey, and LookUnitFont after LookLargeValueFont leaves the
// 15.75-point font.
void applyLooks(const LayoutRow& row, QWidget* widget) {
    if (row.looks & LookCentered) {
        if (auto* label = qobject_cast<QLabel*>(widget))
            label->setAlignment(Qt::AlignCenter);
        if (auto* box = qobject_cast<QLineEdit*>(widget))
            box->setAlignment(Qt::AlignCenter);
    }
    if (row.looks & LookRedText)
        Form::setForeColor(widget, kRed);
    if (row.looks & LookGreyBackground)
        setBackground(widget, QColor(224, 224, 224));
    if (row.looks & LookTransparent)
        widget->setAutoFillBackground(false);
    if (row.looks & LookLargeValueFont)
        widget->setFont(songTi(21.75));
    if (row.looks & LookUnitFont)
        widget->setFont(songTi(15.75));
}

// qobject_cast gives null for a missing name or a control of another type; debug builds stop on
// the assertion naming the control, other builds hand back the null.
template <typename T>
T* named(const QHash<QString, QObject*>& controls, const QString& name) {
    T* control = qobject_cast<T*>(controls.value(name));
    Q_ASSERT_X(control, "Form", qPrintable(name));
    return control;
}

} // namespace

Form::Form(QWidget* parent) : QWidget(parent) {
    // Registered before any songTi font is made, so the substitutes apply from the first control
    // on.
    registerSongTiFallbacks();
    setObjectName("frmMain");
    setWindowTitle(QString::fromUtf8(kWindowCaption));
    setWindowIcon(windowIconPicture());
    // Sizable, with a minimize button and no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The client size is given in twips and converted to pixels like every row's geometry.
    resize(twipsToPixels(kClientWidthTwips), twipsToPixels(kClientHeightTwips));

    // Seeded with the form itself under its object name, so rows whose parent is the form find it;
    // a row must come after its parent's row, since the lookup happens when the row's control is
    // created.
    QHash<QString, QObject*> controls{{"frmMain", this}};
    for (const LayoutRow& row : layoutTable()) {
        auto* container = qobject_cast<QWidget*>(controls.value(QString::fromLatin1(row.parent)));
        Q_ASSERT_X(container, "Form", row.parent);
        QObject* control = createControl(row, container);
        control->setObjectName(QString::fromLatin1(row.name));
        // An empty tag sets no property at all.
        if (*row.tag)
            control->setProperty("tag", QString::fromUtf8(row.tag));
        // Controls that are not widgets get no geometry, tooltip, looks or visibility; they are
        // still recorded by name.
        if (auto* widget = qobject_cast<QWidget*>(control)) {
            widget->setGeometry(twipsToPixels(row.left), twipsToPixels(row.top), twipsToPixels(row.width),
                                twipsToPixels(row.height));
            if (*row.toolTip)
                widget->setToolTip(QString::fromUtf8(row.toolTip));
            applyLooks(row, widget);
            widget->setVisible(row.visible);
            if (!row.visible)
                widget->hide();
        }
        // Recorded under its object name so later rows can use it as their parent and named() can
        // find it.
        controls.insert(control->objectName(), control);
    }

    // Each field is bound by name and type; a layout table lacking a name, or giving it another
    // kind, trips the assertion.
    Frame5 = named<QGroupBox>(controls, "Frame5");
    Label3 = named<QLabel>(controls, "Label3");
    Combo1 = named<QComboBox>(controls, "Combo1");
    Combo2 = named<QComboBox>(controls, "Combo2");
    cmdCom = named<QPushButton>(controls, "cmdCom");
    Frame6 = named<QGroupBox>(controls, "Frame6");
    Picture2 = named<QFrame>(controls, "Picture2");
    imgNotConnected = named<QLabel>(controls, "imgNotConnected");
    ImgYellow = named<QLabel>(controls, "ImgYellow");
    imgConnected = named<QLabel>(controls, "imgConnected");
    lblErrCounter = named<QLabel>(controls, "lblErrCounter");
    Line1 = named<QWidget>(controls, "Line1");
    lblCounter = named<QLabel>(controls, "lblCounter");
    Frame10 = named<QGroupBox>(controls, "Frame10");
    txtStationID = named<QLineEdit>(controls, "txtStationID");
    txtFunID = named<QLineEdit>(controls, "txtFunID");
    txtStartID = named<QLineEdit>(controls, "txtStartID");
    txtDataLength = named<QLineEdit>(controls, "txtDataLength");
    Frame2 = named<QGroupBox>(controls, "Frame2");
    PictureShow = named<QFrame>(controls, "PictureShow");
    TXTSN = named<QPlainTextEdit>(controls, "TXTSN");
    for (int i = 0; i < kSensorRows; ++i) {
        // Control arrays are named with the index in brackets, as "lblValue(0)".
        lblValue[i] = named<QLabel>(controls, QString("lblValue(%1)").arg(i));
        txtValue[i] = named<QLineEdit>(controls, QString("txtValue(%1)").arg(i));
        lblDanWei[i] = named<QLabel>(controls, QString("lblDanWei(%1)").arg(i));
    }
    Frame11 = named<QGroupBox>(controls, "Frame11");
    txtTimerSet = named<QLineEdit>(controls, "txtTimerSet");
    comDoOnce = named<QPushButton>(controls, "comDoOnce");
    cmdOneM = named<QPushButton>(controls, "cmdOneM");
    cmdStopOnce = named<QPushButton>(controls, "cmdStopOnce");
    Timer2 = named<IntervalTimer>(controls, "Timer2");
    Frame1 = named<QGroupBox>(controls, "Frame1");
    txtCommand = named<QLineEdit>(controls, "txtCommand");
    txtState = named<QPlainTextEdit>(controls, "txtState");
    Frame12 = named<QGroupBox>(controls, "Frame12");
    txtSetID = {named<QLineEdit>(controls, "txtSetID(0)"), named<QLineEdit>(controls, "txtSetID(1)")};
    cmdChangeID = named<QPushButton>(controls, "cmdChangeID");
    cmdReadAdd = named<QPushButton>(controls, "cmdReadAdd");
    Frame4 = named<QGroupBox>(controls, "Frame4");
    Frame14 = named<QGroupBox>(controls, "Frame14");
    txtSensorReadID = named<QLineEdit>(controls, "txtSensorReadID");
    cmdAutoInput = named<QPushButton>(controls, "cmdAutoInput");
    Frame3 = named<QGroupBox>(controls, "Frame3");
    txtSensorid2 = named<QLineEdit>(controls, "txtSensorid2");
    cmdReadSensorID = named<QPushButton>(controls, "cmdReadSensorID");
    cmdReadSNAll = named<QPushButton>(controls, "cmdReadSNAll");
    cmdSaveSn = named<QPushButton>(controls, "cmdSaveSn");
    Timer6 = named<IntervalTimer>(controls, "Timer6");
    Frame15 = named<QGroupBox>(controls, "Frame15");
    txtObjSensorid = named<QLineEdit>(controls, "txtObjSensorid");
    for (int i = 0; i < 8; ++i)
        txtSenseSn[i] = named<QLineEdit>(controls, QString("txtSenseSn(%1)").arg(i));
    cmdFirst = named<QPushButton>(controls, "cmdFirst");
    cmdWriteNext = named<QPushButton>(controls, "cmdWriteNext");
    cmdOpenFile = named<QPushButton>(controls, "cmdOpenFile");
    cmdWriteAllSn = named<QPushButton>(controls, "cmdWriteAllSn");
    cmdStopWrite = named<QPushButton>(controls, "cmdStopWrite");
    cmdAutoSearch = named<QPushButton>(controls, "cmdAutoSearch");
    Timer3 = named<IntervalTimer>(controls, "Timer3");

    // Lists with their default texts and nothing selected.
    for (int port = 1; port <= 16; ++port)
        Combo1->addItem(QString("COM%1").arg(port));
    Combo2->addItems({"9600", "19200", "38400"});
    // The index goes to -1 before the text is set, so "COM4" and "19200" show while nothing is
    // selected, even though both name an entry.
    for (auto [box, text] : {std::pair{Combo1, "COM4"}, std::pair{Combo2, "19200"}}) {
        box->setCurrentIndex(-1);
        box->setEditText(text);
    }

    imgNotConnected->setPixmap(linkStatusPicture(LinkPicture::NotConnected));
    ImgYellow->setPixmap(linkStatusPicture(LinkPicture::Pending));
    imgConnected->setPixmap(linkStatusPicture(LinkPicture::Connected));
    for (QLabel* image : {imgNotConnected, ImgYellow, imgConnected})
        image->setAccessibleName(image->toolTip());
    imgNotConnected->setAccessibleDescription("未连接");
    ImgYellow->setAccessibleDescription("等待应答");
    imgConnected->setAccessibleDescription("已连接");

    // Screen readers name each box after the label beside it.
    const std::pair<const char*, QWidget*> buddies[] = {
        {"Label3", Combo1},          {"Label5(2)", Combo2},         {"Label8(0)", txtStationID},
        {"Label8(3)", txtFunID},     {"Label8(1)", txtStartID},     {"Label8(2)", txtDataLength},
        {"Label8(4)", txtTimerSet},  {"Label7", txtCommand},        {"Label1", txtSensorReadID},
        {"Label2(0)", txtSensorid2}, {"Label2(5)", txtObjSensorid}, {"Label2(7)", txtSetID[0]},
    };
    for (const auto& [label, box] : buddies) {
        named<QLabel>(controls, label)->setBuddy(box);
        // simplified() collapses line breaks and runs of spaces in the label text into single
        // spaces.
        box->setAccessibleName(named<QLabel>(controls, label)->text().simplified());
    }
    txtSetID[1]->setAccessibleName("新地址");
    txtState->setAccessibleName(Frame1->title());
    TXTSN->setAccessibleName("序列号");
    for (int i = 0; i < kSensorRows; ++i)
        txtValue[i]->setAccessibleName(lblValue[i]->text());
    for (int i = 0; i < 8; ++i)
        txtSenseSn[i]->setAccessibleName(QString("序列号字节%1").arg(i + 1));
}

void Form::bringToFront(QLabel* statusImage) {
    // Only raises the given image; the other two stay where they are beneath it.
    statusImage->raise();
}

QLabel* Form::frontStatusImage() const {
    // raise() moves a child to the end of its parent's list: the last one is on top.
    const QObjectList& children = Picture2->children();
    // Returns the topmost of the three status images among Picture2's children, or null when none
    // of them is a child of it.
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        if (*it == imgNotConnected || *it == ImgYellow || *it == imgConnected)
            return static_cast<QLabel*>(*it);
    return nullptr;
}

void Form::setForeColor(QWidget* box, const QColor& color) {
    // A palette change re-polishes and repaints the box: skip it when nothing changes, which
    // is most of the 24 boxes marked pending at every poll.
    const QPalette& current = box->palette();
    if (current.color(QPalette::Text) == color && current.color(QPalette::WindowText) == color)
        return;
    // A box whose palette sets nothing but its text colour (every value box) takes a shared
    // palette that sets only that: the widget fills in the other roles from its parent just as
    // for a copy of its own palette, without copying and detaching a whole palette per box.
    static const QPalette::ResolveMask textOnly = [] {
        QPalette palette;
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::WindowText, Qt::black);
        return palette.resolveMask();
    }();
    // True when the box's palette sets no role beyond those two; only red and black have shared
    // palettes, and any other colour falls through to a copy.
    if ((current.resolveMask() & ~textOnly) == 0) {
        static QPalette red = textOnlyPalette(kRed);
        static QPalette black = textOnlyPalette(kBlack);
        if (color == kRed)
            return box->setPalette(red);
        if (color == kBlack)
            return box->setPalette(black);
    }
    // A box with other roles of its own keeps them: only the two text roles change, on a copy of
    // its palette.
    QPalette palette = current;
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::WindowText, color);
    box->setPalette(palette);
}

QColor Form::foreColor(const QWidget* box) {
    // Reads the Text role; setForeColor keeps Text and WindowText alike, so either gives a colour
    // set through it.
    return box->palette().color(QPalette::Text);
}

void Form::showEvent(QShowEvent* event) {
    // Centred only on the first show; later shows keep wherever the window was moved. The flag is
    // set even with no screen, so no centring happens then.
    if (!centred_) {
        centred_ = true;
        if (const QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    QWidget::showEvent(event);
}
