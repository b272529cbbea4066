// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/scan_window.h"

#include "client/bus_scan.h"
#include "client/module_client.h"
#include "exchange/reply_texts.h"
#include "link/mapped_port_link.h"
#include "link/port_names.h"
#include "link/serial_link.h"
#include "link/serial_transport.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// The texts the scan window shows; each %n is filled by start(), onProgress(), onGatewayAnswer()
// or onFinished() in the order the .arg() calls there give.
const QString kCaption = QStringLiteral("总线扫描");
const QString kRates = QStringLiteral("波特率：");
const QString kAddresses = QStringLiteral("地址：");
const QString kTo = QStringLiteral("至");
const QString kTimeout = QStringLiteral("超时：");
const QString kTimeoutAuto = QStringLiteral("自动");
const QString kMilliseconds = QStringLiteral(" 毫秒");
const QString kStart = QStringLiteral("开始扫描");
const QString kStop = QStringLiteral("停止");
const QString kChoose = QStringLiteral("选用");
const QString kSettings = QStringLiteral("扫描范围");
const QString kFound = QStringLiteral("找到的模块（双击或点“选用”：把地址填入主窗口并切换到该波特率）");
const QString kAddressColumn = QStringLiteral("地址");
const QString kRateColumn = QStringLiteral("波特率");
const QString kSensorsColumn = QStringLiteral("传感器数");
const QString kNoPort = QStringLiteral("主窗口没有打开串口：请先在主窗口选择端口。");
const QString kNoRate = QStringLiteral("请至少选择一个波特率。");
const QString kScanning = QStringLiteral("正在扫描：%1 波特，地址 %2");
const QString kDone = QStringLiteral("扫描结束：找到 %1 个模块。");
const QString kStopped = QStringLiteral("扫描已停止：找到 %1 个模块。");
const QString kFailed = QStringLiteral("扫描中断：%1");
const QString kCannotOpen = QStringLiteral("无法打开串口：%1");
const QString kNotGivenBack = QStringLiteral("扫描后主窗口无法重新打开串口：%1");
// Filled as port number, the device that port leads to, then the reason taken from the scan's link
// or from the scan's failure.
const QString kLost = QStringLiteral("扫描中断：COM%1（%2）已断开：%3\n请在主窗口重新选择端口。");
// Filled as port number, the device behind it, then the single rate start() scans at, which is the
// main link's baud rate.
const QString kAtServerRate = QStringLiteral(
    "COM%1 通向串口服务器 %2：只在服务器串口一侧的波特率 %3 下扫描（该波特率在服务器上设置）。");
const QString kGatewayAnswers = QStringLiteral("网关自己的应答，不计为模块：");
// Filled as the brief wording of one reply status, how many addresses got it, then up to
// kAddressesNamed of them joined by kAddressSeparator.
const QString kGatewayAddresses = QStringLiteral("%1：%2 个地址（%3）");
const QString kMoreAddresses = QStringLiteral(" 等");
const QString kAddressSeparator = QStringLiteral("、");
// Addresses named per gateway answer; the count says the rest.
constexpr qsizetype kAddressesNamed = 10;
constexpr int kTableMinimumHeight = 120;
const QString kUnknownCount = QStringLiteral("—");
// Each rate gets one checkbox, checked at first, whose text is the bare number: chosenRates()
// reads the rate back from that text.
constexpr int kStandardRates[] = {9600, 19200, 38400};
constexpr int kFirstAddress = 1;
// Bounds both address boxes; kDefaultLast is only the starting value of the upper box.
constexpr int kLastAddress = 249;
constexpr int kDefaultLast = 247;
} // namespace

// The widgets made here have no parent yet; they get one when the layouts below are installed on
// this window. The table starts with 0 rows and 3 columns, one per header label.
ScanWindow::ScanWindow(SerialLink& mainLink, QWidget* parent, LinkFactory makeLink)
    : QWidget(parent, Qt::Window), mainLink_(mainLink), makeLink_(std::move(makeLink)), from_(new QSpinBox),
      to_(new QSpinBox), timeout_(new QSpinBox), startButton_(new QPushButton(kStart)),
      stopButton_(new QPushButton(kStop)), chooseButton_(new QPushButton(kChoose)),
      progress_(new QProgressBar), status_(new QLabel), pollingNote_(new QLabel), lineNote_(new QLabel),
      gatewayNote_(new QLabel), table_(new QTableWidget(0, 3)) {
    setObjectName("BusScan");
    setWindowTitle(kCaption);
    if (parent)
        setWindowIcon(parent->windowIcon());

    auto* settings = new QGroupBox(kSettings);
    auto* grid = new QGridLayout(settings);
    grid->addWidget(new QLabel(kRates), 0, 0);
    auto* rates = new QHBoxLayout;
    // The checkbox text must stay exactly the number, since chosenRates() parses it with toInt().
    for (int rate : kStandardRates) {
        auto* box = new QCheckBox(QString::number(rate));
        box->setObjectName(QStringLiteral("rate%1").arg(rate));
        box->setChecked(true);
        rateBoxes_ << box;
        rates->addWidget(box);
    }
    rates->addStretch();
    grid->addLayout(rates, 0, 1);
    grid->addWidget(new QLabel(kAddresses), 1, 0);
    auto* range = new QHBoxLayout;
    // Both boxes take the same range and may cross: start() orders them, so 10 to 5 scans 5..10.
    for (QSpinBox* box : {from_, to_})
        box->setRange(kFirstAddress, kLastAddress);
    from_->setObjectName("from");
    to_->setObjectName("to");
    from_->setValue(kFirstAddress);
    to_->setValue(kDefaultLast);
    range->addWidget(from_);
    range->addWidget(new QLabel(kTo));
    range->addWidget(to_);
    range->addStretch();
    grid->addLayout(range, 1, 1);
    grid->addWidget(new QLabel(kTimeout), 2, 0);
    timeout_->setObjectName("timeout");
    // 0: the scan's own, a probe's time on the line and one adapter latency.
    timeout_->setRange(0, 10000);
    timeout_->setSingleStep(10);
    timeout_->setSpecialValueText(kTimeoutAuto);
    timeout_->setSuffix(kMilliseconds);
    auto* timeoutRow = new QHBoxLayout;
    timeoutRow->addWidget(timeout_);
    timeoutRow->addStretch();
    grid->addLayout(timeoutRow, 2, 1);

    startButton_->setObjectName("start");
    stopButton_->setObjectName("stop");
    chooseButton_->setObjectName("choose");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(startButton_);
    buttons->addWidget(stopButton_);
    buttons->addStretch();

    progress_->setObjectName("progress");
    // An empty bar until a scan sets the real total.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    status_->setObjectName("status");
    status_->setWordWrap(true);
    pollingNote_->setObjectName("pollingNote");
    pollingNote_->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
    pollingNote_->setWordWrap(true);
    pollingNote_->hide();
    lineNote_->setObjectName("lineNote");
    lineNote_->setWordWrap(true);
    lineNote_->hide();
    gatewayNote_->setObjectName("gatewayAnswers");
    gatewayNote_->setWordWrap(true);
    gatewayNote_->hide();

    table_->setObjectName("found");
    table_->setHorizontalHeaderLabels({kAddressColumn, kRateColumn, kSensorsColumn});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(settings);
    layout->addLayout(buttons);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addWidget(pollingNote_);
    layout->addWidget(lineNote_);
    layout->addWidget(gatewayNote_);
    layout->addWidget(new QLabel(kFound));
    layout->addWidget(table_, 1);
    auto* chooseLine = new QHBoxLayout;
    chooseLine->addStretch();
    chooseLine->addWidget(chooseButton_);
    layout->addLayout(chooseLine);
    // Room for the notes a scan through a device server adds, and the table below them.
    table_->setMinimumHeight(kTableMinimumHeight);
    resize(440, 600);

    connect(startButton_, &QPushButton::clicked, this, &ScanWindow::start);
    connect(stopButton_, &QPushButton::clicked, this, &ScanWindow::stop);
    connect(chooseButton_, &QPushButton::clicked, this, [this] { chooseRow(table_->currentRow()); });
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { chooseRow(row); });
    // The default factory copies the connect timeout only when the main link is a MappedPortLink;
    // otherwise the new link keeps its own.
    if (!makeLink_)
        makeLink_ = [this] {
            auto link = std::make_unique<MappedPortLink>();
            // As patient with a device server as the main window is.
            if (const auto* main = qobject_cast<const MappedPortLink*>(&mainLink_))
                link->setConnectTimeout(main->connectTimeout());
            return link;
        };
    // Start enabled, stop disabled, before any scan.
    setRunning(false);
}

// Destroyed in reverse of how start() built them: the scan and client go before giveBackPort()
// drops the transport and the link beneath them. The main link is reopened, and any failure text
// is dropped.
ScanWindow::~ScanWindow() {
    if (scanning()) {
        scan_.reset();
        client_.reset();
        giveBackPort(false);
    }
}

bool ScanWindow::scanning() const {
    // link_ exists exactly from a successful open in start() until giveBackPort(), so it marks a
    // running scan.
    return link_ != nullptr;
}

QList<int> ScanWindow::chosenRates() const {
    QList<int> rates;
    for (QCheckBox* box : rateBoxes_)
        if (box->isChecked())
            rates << box->text().toInt();
    return rates;
}

// An empty note hides the label instead of leaving a blank line.
void ScanWindow::setPollingNote(const QString& note) {
    pollingNote_->setText(note);
    pollingNote_->setVisible(!note.isEmpty());
}

void ScanWindow::start() {
    if (scanning())
        return;
    // Without the main window's port there is no port number to open on the scan's own link.
    if (!mainLink_.portOpen()) {
        status_->setText(kNoPort);
        return;
    }
    // Any framing but silence-delimited is taken as a device server: only the main link's baud
    // rate is scanned and the rate checkboxes are ignored.
    const bool deviceServer = mainLink_.framing() != Framing::Silence;
    const QList<int> rates = deviceServer ? QList<int>{mainLink_.baudRate()} : chosenRates();
    if (rates.isEmpty()) {
        status_->setText(kNoRate);
        return;
    }
    const int port = mainLink_.commPort();
    lineNote_->setText(deviceServer ? kAtServerRate.arg(port).arg(portDevice(port)).arg(rates.first())
                                    : QString());
    lineNote_->setVisible(deviceServer);
    gatewayAnswers_.clear();
    unlisted_.clear();
    gatewayNote_->clear();
    gatewayNote_->hide();
    const int from = std::min(from_->value(), to_->value());
    const int to = std::max(from_->value(), to_->value());
    table_->setRowCount(0);
    // One step per address per rate, e.g. 3 rates over 1..247 gives 741; onProgress() later
    // replaces this with the scan's own total.
    progress_->setRange(0, int(rates.size()) * (to - from + 1));
    progress_->setValue(0);
    // Emitted before the main link is closed, so the main window can act on it first.
    emit scanStarting();

    // The same port, on a link of the scan's own.
    mainLink_.setPortOpen(false);
    link_ = makeLink_();
    link_->setCommPort(qint16(port));
    link_->setSettings(settingsText(rates.first()));
    // On failure link_ is reset first, so scanning() is false again, and the main link is
    // reopened; scanEnded still pairs the scanStarting already emitted.
    if (!link_->setPortOpen(true)) {
        const QString reason = link_->errorText();
        link_.reset();
        const QString notGivenBack = giveBackPort(false);
        status_->setText(kCannotOpen.arg(reason) +
                         (notGivenBack.isEmpty() ? QString() : u'\n' + notGivenBack));
        pollingNote_->hide();
        emit scanEnded();
        return;
    }
    // Each layer holds a reference to the one below: transport over link, client over transport at
    // the first rate, scan over both.
    transport_ = std::make_unique<SerialTransport>(*link_);
    client_ = std::make_unique<ModuleClient>(*transport_, rates.first());
    connect(client_.get(), &ModuleClient::traffic, this, &ScanWindow::traffic);
    scan_ = std::make_unique<BusScan>(*client_, *transport_);
    connect(scan_.get(), &BusScan::found, this, &ScanWindow::onFound);
    // A module heard but not yet found waits in unlisted_, with no sensor count, until onFound()
    // or onFinished() lists it.
    connect(scan_.get(), &BusScan::heard, this, [this](int address, int rate) {
        unlisted_ << ScanFind{address, rate, std::nullopt};
    });
    connect(scan_.get(), &BusScan::progressed, this, &ScanWindow::onProgress);
    connect(scan_.get(), &BusScan::gatewayAnswered, this,
            [this](int address, int, ReplyStatus status) { onGatewayAnswer(address, status); });
    // Queued because onFinished() destroys scan_: the slot then runs after the scan's own emission
    // has returned.
    connect(scan_.get(), &BusScan::finished, this, &ScanWindow::onFinished, Qt::QueuedConnection);
    setRunning(true);
    const std::optional<int> timeout =
        timeout_->value() > 0 ? std::optional<int>(timeout_->value()) : std::nullopt;
    scan_->start(rates, from, to, timeout);
}

void ScanWindow::stop() {
    // Only asks the scan to stop; the window is tidied up when its finished signal arrives.
    if (scan_)
        scan_->stop();
}

QString ScanWindow::giveBackPort(bool portLost) {
    // The transport goes before the link it refers to, and the link is closed before the main link
    // reopens the port.
    transport_.reset();
    if (link_)
        link_->setPortOpen(false);
    link_.reset();
    // A port that went away is chosen again by the engineer, once it is back, as after a loss
    // under the main window's own polling; opening it now would only wait for it.
    if (portLost || mainLink_.setPortOpen(true))
        return {};
    return kNotGivenBack.arg(mainLink_.errorText());
}

void ScanWindow::onFound(const ScanFind& find) {
    // A module that was heard and then found is dropped from unlisted_, so onFinished() does not
    // list it a second time.
    unlisted_.removeIf(
        [&](const ScanFind& heard) { return heard.address == find.address && heard.rate == find.rate; });
    const int row = table_->rowCount();
    table_->insertRow(row);
    const QStringList cells{QString::number(find.address), QString::number(find.rate),
                            find.sensors ? QString::number(*find.sensors) : kUnknownCount};
    for (int column = 0; column < cells.size(); ++column) {
        auto* item = new QTableWidgetItem(cells.at(column));
        item->setTextAlignment(Qt::AlignCenter);
        table_->setItem(row, column, item);
    }
    // The first module found is selected, so "选用" works without a click.
    if (row == 0)
        table_->selectRow(0);
}

void ScanWindow::onProgress(int done, int total, int rate, int address) {
    progress_->setRange(0, total);
    progress_->setValue(done);
    status_->setText(kScanning.arg(rate).arg(address));
}

// gatewayAnswers_ is keyed by status and ordered by the map, and the whole note is rebuilt on each
// answer. For 12 addresses with one status, the first 10 are named, followed by " 等", and the
// count reads 12.
void ScanWindow::onGatewayAnswer(int address, ReplyStatus status) {
    gatewayAnswers_[status] << address;
    QStringList lines{kGatewayAnswers};
    for (auto it = gatewayAnswers_.cbegin(); it != gatewayAnswers_.cend(); ++it) {
        const QList<int>& addresses = it.value();
        QStringList named;
        for (int each : addresses.first(std::min(addresses.size(), kAddressesNamed)))
            named << QString::number(each);
        lines << kGatewayAddresses.arg(replyStatusText(ReplyOutcome{it.key()}, {}, ReplyWording::Brief))
                     .arg(addresses.size())
                     .arg(named.join(kAddressSeparator) +
                          (addresses.size() > kAddressesNamed ? kMoreAddresses : QString()));
    }
    gatewayNote_->setText(lines.join(u'\n'));
    gatewayNote_->show();
}

void ScanWindow::onFinished(bool stopped, const QString& failure) {
    // The scan and client are gone before the port is given back; link_ stays until giveBackPort()
    // so its state and error text can be read below.
    scan_.reset();
    client_.reset();
    // Heard at the rate the scan ended in, stopped or lost: modules all the same, without the
    // count their rate's end would have asked for.
    for (const ScanFind& heard : std::exchange(unlisted_, {}))
        onFound(heard);
    const int found = table_->rowCount();
    // The link closed under the scan: the port went away (a connection dropped, an adapter
    // pulled), and the scan's link says why.
    const bool lost = !failure.isEmpty() && link_ && !link_->portOpen();
    const int port = link_ ? link_->commPort() : mainLink_.commPort();
    // The link's own error text is preferred to the scan's failure text when there is one.
    const QString why = link_ && !link_->errorText().isEmpty() ? link_->errorText() : failure;
    // The lost port wins over another failure, which wins over the stopped or finished count.
    QString status = lost                 ? kLost.arg(port).arg(portDevice(port), why)
                     : !failure.isEmpty() ? kFailed.arg(failure)
                                          : (stopped ? kStopped : kDone).arg(found);
    // Passing lost keeps the main link closed when the port has gone away.
    if (const QString notGivenBack = giveBackPort(lost); !notGivenBack.isEmpty())
        status += u'\n' + notGivenBack;
    status_->setText(status);
    setRunning(false);
    pollingNote_->hide();
    // portLost comes before scanEnded, so the main window learns of the loss before resuming.
    if (lost)
        emit portLost(why);
    emit scanEnded();
}

void ScanWindow::chooseRow(int row) {
    // Rejects a choice during a scan and row -1, which currentRow() gives when nothing is
    // selected.
    if (scanning() || row < 0 || row >= table_->rowCount())
        return;
    // Columns 0 and 1 hold the address and rate as plain numbers, as onFound() wrote them.
    emit moduleChosen(table_->item(row, 0)->text().toInt(), table_->item(row, 1)->text().toInt());
}

void ScanWindow::setRunning(bool running) {
    startButton_->setEnabled(!running);
    stopButton_->setEnabled(running);
    // Disabled while running, matching the refusal in chooseRow().
    chooseButton_->setEnabled(!running);
    for (QCheckBox* box : rateBoxes_)
        box->setEnabled(!running);
    for (QSpinBox* box : {from_, to_, timeout_})
        box->setEnabled(!running);
}

void ScanWindow::closeEvent(QCloseEvent* event) {
    // Closing the window ends its scan; the window itself only hides.
    stop();
    QWidget::closeEvent(event);
}
