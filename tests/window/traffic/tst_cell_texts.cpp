// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic log's cells drawn from glyphs and kept pictures look as the same text drawn by
// QPainter::drawText does, pixel for pixel: placed, aligned, elided and coloured alike, and a
// picture kept never shows for another colour, background or width. Composed into a row of
// pixels, they are what the painter draws of them.

#include "traffic/cell_texts.h"

#include "traffic/pixel_row.h"

#include <QDir>
#include <QPainter>
#include <QTest>

namespace {

constexpr int kMargin = 4;
const QColor kBase(255, 255, 255);
const QColor kAlternate(245, 245, 245);
const QColor kFault(190, 0, 0);

QImage blank(QSize size, const QColor& background) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    return image;
}

// The text as one line drawn by Qt, elided where wider than the room.
QImage expected(QSize size, const QString& text, Qt::Alignment alignment, const QColor& pen,
                const QColor& background) {
    QImage image = blank(size, background);
    QPainter painter(&image);
    painter.setPen(pen);
    const QRect room = QRect(QPoint(0, 0), size).adjusted(kMargin, 0, -kMargin, 0);
    const QFontMetrics metrics = painter.fontMetrics();
    const QString shown = metrics.horizontalAdvance(text) > room.width()
                              ? metrics.elidedText(text, Qt::ElideRight, room.width())
                              : text;
    painter.drawText(room, int(alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    return image;
}

QImage drawn(CellTexts& texts, QSize size, const QString& text, Qt::Alignment alignment, const QColor& pen,
             const QColor& background, qsizetype recurring) {
    QImage image = blank(size, background);
    QPainter painter(&image);
    painter.setPen(pen);
    const QRect bounds(QPoint(0, 0), size);
    texts.draw(painter, {bounds, bounds.adjusted(kMargin, 0, -kMargin, 0), background}, text,
               alignment | Qt::AlignVCenter, recurring);
    return image;
}

// The same, composed into a row of pixels and written into an image at an offset, as into a
// window's pixels.
QImage composed(CellTexts& texts, QSize size, const QString& text, Qt::Alignment alignment, const QColor& pen,
                const QColor& background, qsizetype recurring) {
    // The cell a column along in its row, the row written a little way into the image.
    const int column = 37;
    const QPoint at(3, 2);
    QImage image = blank(size + QSize(column + at.x() + 5, at.y() + 4), Qt::blue);
    PixelRow row;
    row.start(background.rgb(), size.height());
    const QRect bounds(QPoint(column, 0), size);
    texts.compose(row, {bounds, bounds.adjusted(kMargin, 0, -kMargin, 0), background}, text,
                  alignment | Qt::AlignVCenter, pen, recurring);
    row.writeTo(image, at, QRect(at + QPoint(column, 0), size));
    texts.settle();
    return image.copy(QRect(at + QPoint(column, 0), size));
}

// Where the text's ink is: the pixels other than the background's.
QRect inkOf(const QImage& image, const QColor& background) {
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

} // namespace

class TestCellTexts : public QObject {
    Q_OBJECT

private slots:
    void likeDrawText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("right");
        QTest::addColumn<int>("recurring"); // -1: all of it
        QTest::addColumn<bool>("likeQt");   // drawText's own shaping places these alike
        const QString time = QStringLiteral("2026-12-17 09:46:58.123");
        const QString bytes = QStringLiteral("01 03 30 09 C4 FF 38 FF FF 08 66 09 C4");
        QTest::newRow("ascii that fits") << time << 200 << false << 0 << true;
        QTest::newRow("ascii just wider than its room")
            << QStringLiteral("01 03 00 00 00 08 44 0C") << 150 << false << 0 << true;
        QTest::newRow("ascii elided") << bytes << 120 << false << 0 << true;
        QTest::newRow("ascii elided before words")
            << bytes + QStringLiteral(" 正常") << 120 << false << 0 << true;
        QTest::newRow("ascii too narrow for a character") << bytes << 14 << false << 0 << true;
        QTest::newRow("right aligned") << QStringLiteral("18") << 90 << true << 0 << true;
        QTest::newRow("words") << QStringLiteral("接收") << 40 << false << 0 << true;
        QTest::newRow("words elided")
            << QStringLiteral("其他地址的应答（地址 247）") << 90 << false << 0 << true;
        QTest::newRow("words and figures") << QStringLiteral("12 ms 内无应答") << 175 << false << 0 << true;
        QTest::newRow("a picture of it all") << QStringLiteral("正常") << 175 << false << -1 << true;
        QTest::newRow("a picture, right aligned") << QStringLiteral("247") << 40 << true << -1 << true;
        QTest::newRow("a picture elided") << bytes << 120 << false << -1 << true;
        QTest::newRow("a picture of the head") << time << 200 << false << 20 << true;
        QTest::newRow("a head, the whole elided") << time << 120 << false << 20 << true;
        QTest::newRow("a head of words") << QStringLiteral("地址 7") << 120 << false << 3 << true;
        // Every figure of a byte at many fractions of a pixel, some side by side close enough to
        // blend where they meet. drawText kerns a few of these pairs, which cells leave out.
        QTest::newRow("every hexadecimal figure")
            << QStringLiteral("0123456789ABCDEF FEDCBA9876543210 7E5D3B1A") << 340 << false << 0 << false;
        QTest::newRow("every hexadecimal figure, right aligned")
            << QStringLiteral("0123456789ABCDEF FEDCBA9876543210 7E5D3B1A") << 340 << true << 0 << false;
        QTest::newRow("every hexadecimal figure, elided")
            << QStringLiteral("0F 1E 2D 3C 4B 5A 69 78 87 96 A5 B4 C3 D2 E1 F0") << 217 << false << 0
            << false;
    }
    void likeDrawText() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, right);
        QFETCH(int, recurring);
        QFETCH(bool, likeQt);
        const Qt::Alignment alignment = right ? Qt::AlignRight : Qt::AlignLeft;
        const QSize size(width, QFontMetrics(QFont()).height() + 4);
        CellTexts texts{QFont()};
        const qsizetype head = recurring < 0 ? text.size() : recurring;
        const auto same = [](const QImage& got, const QImage& want, const QString& what) {
            if (got == want)
                return true;
            want.save(QDir::temp().filePath("cell-expected.png"));
            got.save(QDir::temp().filePath("cell-got.png"));
            qWarning("%s: see cell-expected.png and cell-got.png in %s", qPrintable(what),
                     qPrintable(QDir::tempPath()));
            return false;
        };
        // Twice each: the second from what the first kept; then in the other colours, on the other
        // background, where a picture kept must not stand in. Through a painter as drawText draws
        // it; composed into a row of pixels as the painter draws it.
        for (const auto& [pen, background] :
             {std::pair{QColor(Qt::black), kBase}, std::pair{QColor(Qt::black), kBase},
              std::pair{kFault, kBase}, std::pair{kFault, kAlternate},
              std::pair{QColor(Qt::black), kAlternate}}) {
            const QString colours = pen.name() + QStringLiteral(" on ") + background.name();
            const QImage painted = drawn(texts, size, text, alignment, pen, background, head);
            if (likeQt)
                QVERIFY(same(painted, expected(size, text, alignment, pen, background), colours + " drawn"));
            QVERIFY(same(composed(texts, size, text, alignment, pen, background, head), painted,
                         colours + " composed"));
        }
    }

    // A count's words and figures on one baseline, where Qt would put them within a pixel, the
    // same composed into a row of pixels, and nothing drawn where the whole does not fit.
    void words_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("fits");
        QTest::newRow("a count") << QStringLiteral("正常 374") << 120 << true;
        QTest::newRow("ascii first") << QStringLiteral("CRC 错误 24") << 120 << true;
        QTest::newRow("words, figures, words") << QStringLiteral("故障占比 6.97 %（共 402）") << 220 << true;
        QTest::newRow("figures alone") << QStringLiteral("402") << 60 << true;
        QTest::newRow("too narrow") << QStringLiteral("故障占比 6.97 %（共 402）") << 90 << false;
    }
    void words() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, fits);
        const QSize size(width, QFontMetrics(QFont()).boundingRect(text).height() + 2);
        CellTexts texts{QFont()};
        QImage got = blank(size, kBase);
        {
            QPainter painter(&got);
            const QRect bounds(QPoint(0, 0), size);
            QCOMPARE(
                texts.drawWords(painter, {bounds, bounds.adjusted(kMargin, 0, -kMargin, 0), kBase}, text),
                fits);
        }
        if (!fits) {
            QCOMPARE(inkOf(got, kBase), QRect());
            return;
        }
        // Composed into a row of pixels: the same pixels.
        {
            const int column = 23;
            PixelRow row;
            row.start(kBase.rgb(), size.height());
            const QRect bounds(QPoint(column, 0), size);
            QVERIFY(texts.composeWords(row, {bounds, bounds.adjusted(kMargin, 0, -kMargin, 0), kBase}, text,
                                       Qt::black));
            QImage composed = blank(size + QSize(column, 0), Qt::blue);
            row.writeTo(composed, QPoint(0, 0), composed.rect());
            QCOMPARE(composed.copy(QRect(QPoint(column, 0), size)), got);
        }
        const QRect want = inkOf(expected(size, text, Qt::AlignLeft, Qt::black, kBase), kBase);
        const QRect ink = inkOf(got, kBase);
        const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
        QVERIFY2(near(ink.left(), want.left()) && near(ink.right(), want.right()) &&
                     near(ink.top(), want.top()) && near(ink.bottom(), want.bottom()),
                 qPrintable(QStringLiteral("ink at %1,%2 %3x%4, Qt's at %5,%6 %7x%8")
                                .arg(ink.x())
                                .arg(ink.y())
                                .arg(ink.width())
                                .arg(ink.height())
                                .arg(want.x())
                                .arg(want.y())
                                .arg(want.width())
                                .arg(want.height())));
    }
};

QTEST_MAIN(TestCellTexts)
#include "tst_cell_texts.moc"
