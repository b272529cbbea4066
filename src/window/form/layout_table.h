// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <vector>

// Kinds of control on the window.
enum class ControlKind {
    Group,            // QGroupBox
    Label,            // QLabel
    TextBox,          // QLineEdit
    MultiLineTextBox, // QPlainTextEdit with a vertical scroll bar
    ComboBox,         // editable QComboBox
    Button,           // QPushButton
    PictureBox,       // QFrame that holds and clips controls
    Image,            // QLabel with a picture stretched to it
    Line,             // a straight stroke across its bounding box
    Timer,            // IntervalTimer, no visible form
};

// Extra looks of a control.
enum ControlLook : unsigned {
    LookPlain = 0,
    LookCentered = 1u << 0,       // text centred
    LookRedText = 1u << 1,        // fore colour RGB 255,0,0
    LookGreyBackground = 1u << 2, // background RGB 224,224,224
    LookTransparent = 1u << 3,    // no background of its own
    LookLargeValueFont = 1u << 4, // 宋体 21.75 pt
    LookUnitFont = 1u << 5,       // 宋体 15.75 pt
    LookSlash = 1u << 6,          // line from the top-right to the bottom-left corner
};

// One row of the window's layout: positions and sizes in twips, relative to the parent.
struct LayoutRow {
    const char* name; // objectName; array elements as "txtValue(3)"
    ControlKind kind;
    const char* parent; // objectName of the container; "frmMain" for the window itself
    int left;
    int top;
    int width;
    int height;
    const char* text; // caption or default text
    bool visible;     // visible flag at creation
    const char* toolTip = "";
    const char* tag = ""; // stored with the control, never shown
    unsigned looks = LookPlain;
};

// The whole window, in creation order (a parent before its children).
const std::vector<LayoutRow>& layoutTable();

// 15 twips are one device-independent pixel.
inline constexpr int kTwipsPerPixel = 15;
int twipsToPixels(int twips);

// Client area of the window at its design size, in twips.
inline constexpr int kClientWidthTwips = 9645;
inline constexpr int kClientHeightTwips = 6465;

inline constexpr const char* kWindowCaption = "KR7300D MODBUS温度采集模块工具软件V14.11.10";
