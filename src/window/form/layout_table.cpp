// SPDX-License-Identifier: GPL-3.0-or-later
#include "form/layout_table.h"

#include <cmath>

// Converts a table coordinate or size from twips to whole pixels. The division is done in double,
// so a value that is not a multiple of kTwipsPerPixel keeps its fraction until rounding.
// std::lround then rounds to nearest with halves away from zero, so a quotient of 2.5 gives 3 and
// one of 2.4 gives 2. The long result is narrowed to int, which every value in the table fits with
// room to spare.
int twipsToPixels(int twips) {
    // Rounding one value at a time means that, when left and width are converted separately, a
    // right edge can land a pixel off the rounded sum: quotients of 0.5 and 0.5 give 1 + 1 = 2,
    // where rounding their sum of 1.0 gives 1.
    return int(std::lround(double(twips) / kTwipsPerPixel));
}

namespace {
using K = ControlKind;
// Tooltip shared by the three status images stacked on Picture2, so the same tip shows whichever
// of them is in front. It sits in the tooltip column, unlike kSensorTag. As a plain narrow
// literal, its bytes depend on the compiler's execution character set, which must match how the
// table's reader decodes them.
constexpr const char* kStatusTip = "数据采集通讯状态指示";
// Goes in the tag column, not the tooltip column, of cmdAutoInput and cmdAutoSearch. Label1
// likewise carries its text only as a tag, and cmdWriteAllSn only as a tag. The same
// narrow-literal encoding rule as kStatusTip applies.
constexpr const char* kSensorTag = "操作前请确保传感器已接入到需要操作的设备指定通道";
} // namespace

// Built once, on the first call, as a function-local static whose initialisation C++ makes
// thread-safe, and the returned reference stays valid until exit. Each row's parent is either
// frmMain or a name on an earlier row, so reading in table order meets every parent before its
// children. Coordinates are twips relative to the parent: Picture2 at 120,240 lies 120 twips right
// of Frame6's left edge at 6720. Indexed names run (0) to (23), (0) to (1) and (0) to (7), the
// sizes of Form's sensor-row arrays, txtSetID and txtSenseSn. Timer rows carry no geometry or
// text.
const std::vector<LayoutRow>& layoutTable() {
    // clang-format off
    static const std::vector<LayoutRow> table{
    // name, kind, parent, left, top, width, height, text, visible, tooltip, tag, looks
    {"Frame5", K::Group, "frmMain", 0, 0, 6552, 660, "串口设置", true},
    {"Label3", K::Label, "Frame5", 120, 240, 615, 255, "串口号", true},
    {"Combo1", K::ComboBox, "Frame5", 720, 240, 1095, 300, "COM4", true},
    {"Label5(2)", K::Label, "Frame5", 2040, 240, 615, 255, "波特率", true},
    {"Combo2", K::ComboBox, "Frame5", 2640, 240, 1095, 300, "19200", true},
    {"cmdCom", K::Button, "Frame5", 4560, 220, 1095, 375, "保存设置", true},

    {"Frame6", K::Group, "frmMain", 6720, 0, 3855, 615, "运行状态指示", true},
    {"Picture2", K::PictureBox, "Frame6", 120, 240, 900, 255, "", true},
    // Stacked on one spot; creation order puts imgNotConnected in front.
    {"imgConnected", K::Image, "Picture2", 360, 0, 240, 240, "", true, kStatusTip},
    {"ImgYellow", K::Image, "Picture2", 360, 0, 240, 240, "", true, kStatusTip},
    {"imgNotConnected", K::Image, "Picture2", 360, 0, 225, 240, "", true, kStatusTip},
    {"lblErrCounter", K::Label, "Frame6", 1200, 240, 855, 255, "0", true, "误码率", "", LookCentered},
    // From 2160,240 to 2040,480: a slash between the two counters.
    {"Line1", K::Line, "Frame6", 2040, 240, 120, 240, "", true, "", "", LookSlash},
    {"lblCounter", K::Label, "Frame6", 2280, 240, 735, 255, "0", true, "测试统计", "", LookCentered},

    {"Frame10", K::Group, "frmMain", 0, 720, 9615, 855, "MODBUS设置", true},
    {"Label8(0)", K::Label, "Frame10", 120, 360, 855, 255, "设备地址", true},
    {"txtStationID", K::TextBox, "Frame10", 840, 360, 495, 270, "2", true, "", "", LookCentered},
    {"Label8(3)", K::Label, "Frame10", 2280, 360, 855, 255, "功 能 码", true},
    {"txtFunID", K::TextBox, "Frame10", 3000, 360, 495, 270, "3", true, "", "", LookCentered},
    {"Label8(1)", K::Label, "Frame10", 4920, 360, 855, 255, "超始地址", true},
    {"txtStartID", K::TextBox, "Frame10", 5640, 360, 495, 270, "0", true, "", "", LookCentered},
    {"Label8(2)", K::Label, "Frame10", 7440, 360, 735, 255, "数据长度", true},
    {"txtDataLength", K::TextBox, "Frame10", 8280, 360, 495, 270, "1", true, "", "", LookCentered},

    {"Frame2", K::Group, "frmMain", 0, 1800, 6612, 3135, "观察窗", true},
    {"PictureShow", K::PictureBox, "Frame2", 120, 240, 6375, 2655, "", true, "", "", LookGreyBackground},
    {"lblValue(0)", K::Label, "PictureShow", 600, 1200, 855, 255, "温度值", true, "", "", LookTransparent},
    {"txtValue(0)", K::TextBox, "PictureShow", 2160, 960, 2055, 555, "0", true, "", "", LookCentered | LookLargeValueFont},
    {"lblDanWei(0)", K::Label, "PictureShow", 5040, 1200, 735, 375, "℃", true, "", "", LookTransparent | LookUnitFont},
    // Rows 1 to 23 lie below the picture box's height: clipped away, written all the same.
    {"lblValue(1)", ControlKind::Label, "PictureShow", 720, 4515, 855, 255, "2#温度值", true, "", "", LookTransparent},
    {"txtValue(1)", ControlKind::TextBox, "PictureShow", 1680, 4515, 735, 270, "0", true},
    {"lblDanWei(1)", ControlKind::Label, "PictureShow", 2520, 4515, 135, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(2)", ControlKind::Label, "PictureShow", 720, 4950, 855, 255, "3#温度值", true, "", "", LookTransparent},
    {"txtValue(2)", ControlKind::TextBox, "PictureShow", 1680, 4950, 735, 270, "0", true},
    {"lblDanWei(2)", ControlKind::Label, "PictureShow", 2520, 4950, 135, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(3)", ControlKind::Label, "PictureShow", 720, 5385, 855, 255, "4#温度值", true, "", "", LookTransparent},
    {"txtValue(3)", ControlKind::TextBox, "PictureShow", 1680, 5385, 735, 270, "0", true},
    {"lblDanWei(3)", ControlKind::Label, "PictureShow", 2520, 5385, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(4)", ControlKind::Label, "PictureShow", 720, 5820, 855, 255, "5#温度值", true, "", "", LookTransparent},
    {"txtValue(4)", ControlKind::TextBox, "PictureShow", 1680, 5820, 735, 270, "0", true},
    {"lblDanWei(4)", ControlKind::Label, "PictureShow", 2520, 6255, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(5)", ControlKind::Label, "PictureShow", 720, 6255, 855, 255, "6#温度值", true, "", "", LookTransparent},
    {"txtValue(5)", ControlKind::TextBox, "PictureShow", 1680, 6255, 735, 270, "0", true},
    {"lblDanWei(5)", ControlKind::Label, "PictureShow", 2520, 7125, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(6)", ControlKind::Label, "PictureShow", 720, 6690, 735, 255, "7#温度值", true, "", "", LookTransparent},
    {"txtValue(6)", ControlKind::TextBox, "PictureShow", 1680, 6690, 735, 270, "0", true},
    {"lblDanWei(6)", ControlKind::Label, "PictureShow", 2520, 5820, 135, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(7)", ControlKind::Label, "PictureShow", 720, 7125, 735, 255, "8#温度值", true, "", "", LookTransparent},
    {"txtValue(7)", ControlKind::TextBox, "PictureShow", 1680, 7125, 735, 270, "0", true},
    {"lblDanWei(7)", ControlKind::Label, "PictureShow", 2520, 6690, 135, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(8)", ControlKind::Label, "PictureShow", 720, 7575, 855, 255, "9#温度值", true, "", "", LookTransparent},
    {"txtValue(8)", ControlKind::TextBox, "PictureShow", 1680, 7560, 735, 270, "0", true},
    {"lblDanWei(8)", ControlKind::Label, "PictureShow", 2520, 7575, 135, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(9)", ControlKind::Label, "PictureShow", 720, 8010, 855, 255, "10#温度值", true, "", "", LookTransparent},
    {"txtValue(9)", ControlKind::TextBox, "PictureShow", 1680, 7995, 735, 270, "0", true},
    {"lblDanWei(9)", ControlKind::Label, "PictureShow", 2520, 8010, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(10)", ControlKind::Label, "PictureShow", 720, 8445, 855, 255, "11#温度值", true, "", "", LookTransparent},
    {"txtValue(10)", ControlKind::TextBox, "PictureShow", 1680, 8430, 735, 270, "0", true},
    {"lblDanWei(10)", ControlKind::Label, "PictureShow", 2520, 8445, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(11)", ControlKind::Label, "PictureShow", 720, 8880, 855, 255, "12#温度值", true, "", "", LookTransparent},
    {"txtValue(11)", ControlKind::TextBox, "PictureShow", 1680, 8865, 735, 270, "0", true},
    {"lblDanWei(11)", ControlKind::Label, "PictureShow", 2520, 8880, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(12)", ControlKind::Label, "PictureShow", 4440, 4560, 855, 255, "13#温度值", true, "", "", LookTransparent},
    {"txtValue(12)", ControlKind::TextBox, "PictureShow", 5400, 4560, 735, 270, "0", true},
    {"lblDanWei(12)", ControlKind::Label, "PictureShow", 6240, 4560, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(13)", ControlKind::Label, "PictureShow", 4440, 4995, 855, 255, "14#温度值", true, "", "", LookTransparent},
    {"txtValue(13)", ControlKind::TextBox, "PictureShow", 5400, 4995, 735, 270, "0", true},
    {"lblDanWei(13)", ControlKind::Label, "PictureShow", 6240, 4995, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(14)", ControlKind::Label, "PictureShow", 4440, 5430, 855, 255, "15#温度值", true, "", "", LookTransparent},
    {"txtValue(14)", ControlKind::TextBox, "PictureShow", 5400, 5430, 735, 270, "0", true},
    {"lblDanWei(14)", ControlKind::Label, "PictureShow", 6240, 5430, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(15)", ControlKind::Label, "PictureShow", 4440, 5865, 855, 255, "16#温度值", true, "", "", LookTransparent},
    {"txtValue(15)", ControlKind::TextBox, "PictureShow", 5400, 5865, 735, 270, "0", true},
    {"lblDanWei(15)", ControlKind::Label, "PictureShow", 6240, 5865, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(16)", ControlKind::Label, "PictureShow", 4440, 6300, 855, 255, "17#温度值", true, "", "", LookTransparent},
    {"txtValue(16)", ControlKind::TextBox, "PictureShow", 5400, 6300, 735, 270, "0", true},
    {"lblDanWei(16)", ControlKind::Label, "PictureShow", 6240, 6300, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(17)", ControlKind::Label, "PictureShow", 4440, 6735, 855, 255, "18#温度值", true, "", "", LookTransparent},
    {"txtValue(17)", ControlKind::TextBox, "PictureShow", 5400, 6735, 735, 270, "0", true},
    {"lblDanWei(17)", ControlKind::Label, "PictureShow", 6240, 6735, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(18)", ControlKind::Label, "PictureShow", 4440, 7170, 855, 255, "19#温度值", true, "", "", LookTransparent},
    {"txtValue(18)", ControlKind::TextBox, "PictureShow", 5400, 7170, 735, 270, "0", true},
    {"lblDanWei(18)", ControlKind::Label, "PictureShow", 6240, 7170, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(19)", ControlKind::Label, "PictureShow", 4440, 7605, 855, 255, "20#温度值", true, "", "", LookTransparent},
    {"txtValue(19)", ControlKind::TextBox, "PictureShow", 5400, 7605, 735, 270, "0", true},
    {"lblDanWei(19)", ControlKind::Label, "PictureShow", 6240, 7605, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(20)", ControlKind::Label, "PictureShow", 4440, 8040, 855, 255, "21#温度值", true, "", "", LookTransparent},
    {"txtValue(20)", ControlKind::TextBox, "PictureShow", 5400, 8040, 735, 270, "0", true},
    {"lblDanWei(20)", ControlKind::Label, "PictureShow", 6240, 8055, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(21)", ControlKind::Label, "PictureShow", 4440, 8490, 855, 255, "22#温度值", true, "", "", LookTransparent},
    {"txtValue(21)", ControlKind::TextBox, "PictureShow", 5400, 8475, 735, 270, "0", true},
    {"lblDanWei(21)", ControlKind::Label, "PictureShow", 6240, 8490, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(22)", ControlKind::Label, "PictureShow", 4440, 8925, 855, 255, "23#温度值", true, "", "", LookTransparent},
    {"txtValue(22)", ControlKind::TextBox, "PictureShow", 5400, 8910, 735, 270, "0", true},
    {"lblDanWei(22)", ControlKind::Label, "PictureShow", 6240, 8925, 255, 255, "℃", true, "", "", LookTransparent},
    {"lblValue(23)", ControlKind::Label, "PictureShow", 4440, 9360, 855, 255, "24#温度值", true, "", "", LookTransparent},
    {"txtValue(23)", ControlKind::TextBox, "PictureShow", 5400, 9345, 735, 270, "0", true},
    {"lblDanWei(23)", ControlKind::Label, "PictureShow", 6240, 9360, 255, 255, "℃", true, "", "", LookTransparent},
    // Almost wholly outside its group: only a 132x15 corner falls inside.
    {"TXTSN", K::MultiLineTextBox, "Frame2", 6480, 3120, 6372, 5535, "", true, "", "", LookGreyBackground},

    {"Frame11", K::Group, "frmMain", 6720, 1800, 2895, 3135, "数据查询操作", true},
    {"Label8(4)", K::Label, "Frame11", 240, 360, 1215, 255, "定时时长(ms)", true},
    {"txtTimerSet", K::TextBox, "Frame11", 1560, 360, 615, 270, "1000", true},
    {"comDoOnce", K::Button, "Frame11", 600, 720, 1795, 675, "单次", true},
    {"cmdOneM", K::Button, "Frame11", 600, 1440, 1795, 675, "循环", true},
    {"cmdStopOnce", K::Button, "Frame11", 600, 2160, 1795, 675, "停止", true},
    {"Timer2", K::Timer, "Frame11", 0, 0, 0, 0, "", true},

    {"Frame1", K::Group, "frmMain", 0, 5040, 9615, 1215, "二次开发命令观察窗口", true},
    {"Label7", K::Label, "Frame1", 120, 240, 855, 255, "发送命令:", true},
    {"txtCommand", K::TextBox, "Frame1", 960, 240, 8535, 315, "", true},
    {"txtState", K::MultiLineTextBox, "Frame1", 120, 600, 9375, 495, "", true},

    {"Frame12", K::Group, "frmMain", 1920, 6840, 3855, 975, "设备ID修改操作(子功能号0x0B )", true},
    {"Label2(7)", K::Label, "Frame12", 120, 240, 1575, 255, "将地址       改为", true},
    {"txtSetID(0)", K::TextBox, "Frame12", 720, 240, 435, 270, "1", true},
    {"txtSetID(1)", K::TextBox, "Frame12", 1680, 240, 435, 270, "1", true},
    {"cmdChangeID", K::Button, "Frame12", 2520, 240, 855, 255, "执行", true},
    {"Label2(13)", K::Label, "Frame12", 240, 600, 1815, 255, "地址值范围为：1-249", true, "", "", LookRedText},
    {"cmdReadAdd", K::Button, "Frame12", 2520, 600, 855, 255, "读地址", true},

    {"Frame4", K::Group, "frmMain", 5040, 6720, 3855, 5655, "传感器操作区", false},
    {"Frame14", K::Group, "Frame4", 120, 240, 3615, 855, "将新传感器识别到指定位置", true},
    {"Label1", K::Label, "Frame14", 120, 360, 975, 255, "传感器编号", true, "", "传感器存放的位置编号"},
    {"txtSensorReadID", K::TextBox, "Frame14", 1200, 360, 495, 270, "1", true},
    {"cmdAutoInput", K::Button, "Frame14", 2160, 240, 855, 435, "识别", true, "", kSensorTag},

    {"Frame3", K::Group, "Frame4", 120, 1200, 3615, 1695, "传感器序列号操作", false},
    {"Label2(0)", K::Label, "Frame3", 120, 240, 435, 255, "编号", true},
    {"txtSensorid2", K::TextBox, "Frame3", 720, 240, 435, 270, "01", true},
    {"cmdReadSensorID", K::Button, "Frame3", 120, 720, 795, 615, "读单个", true},
    {"cmdReadSNAll", K::Button, "Frame3", 1200, 720, 855, 615, "读全部", true},
    {"cmdSaveSn", K::Button, "Frame3", 2280, 720, 1155, 615, "保存序列号", true},
    {"Timer6", K::Timer, "Frame3", 0, 0, 0, 0, "", true},

    {"Frame15", K::Group, "Frame4", 120, 3000, 3615, 2475, "写入序列号到远程指定设备指定位置", false},
    {"Label2(5)", K::Label, "Frame15", 240, 240, 1035, 255, "传感器编号", true},
    {"txtObjSensorid", K::TextBox, "Frame15", 1320, 240, 555, 270, "01", true},
    {"Label2(4)", K::Label, "Frame15", 240, 600, 1935, 255, "64位唯一序列号", true},
    {"Label6", K::Label, "Frame15", 2160, 600, 855, 255, "十六进制", true},
    {"txtSenseSn(0)", K::TextBox, "Frame15", 300, 900, 375, 270, "40", true},
    {"txtSenseSn(1)", K::TextBox, "Frame15", 780, 900, 375, 270, "0", true},
    {"txtSenseSn(2)", K::TextBox, "Frame15", 1260, 900, 375, 270, "0", true},
    {"txtSenseSn(3)", K::TextBox, "Frame15", 1740, 900, 375, 270, "0", true},
    {"txtSenseSn(4)", K::TextBox, "Frame15", 300, 1260, 375, 270, "0", true},
    {"txtSenseSn(5)", K::TextBox, "Frame15", 780, 1260, 375, 270, "0", true},
    {"txtSenseSn(6)", K::TextBox, "Frame15", 1260, 1260, 375, 270, "0", true},
    {"txtSenseSn(7)", K::TextBox, "Frame15", 1740, 1260, 375, 270, "0", true},
    {"cmdFirst", K::Button, "Frame15", 2280, 900, 735, 255, "第一个", true},
    {"cmdWriteNext", K::Button, "Frame15", 2280, 1260, 735, 255, "下一个", true},
    {"cmdOpenFile", K::Button, "Frame15", 120, 1800, 1035, 615, "从文件导入序列号", true},
    {"cmdWriteAllSn", K::Button, "Frame15", 1200, 1800, 615, 615, "自动写入", true, "", "将文件导入的传感器序列号一次性写入到模块存储器"},
    {"cmdStopWrite", K::Button, "Frame15", 1920, 1800, 615, 615, "停止写入", true},
    {"cmdAutoSearch", K::Button, "Frame15", 2640, 1800, 615, 615, "自动搜索", false, "", kSensorTag},
    {"Timer3", K::Timer, "Frame15", 0, 0, 0, 0, "", true},
    };
    // clang-format on
    return table;
}
