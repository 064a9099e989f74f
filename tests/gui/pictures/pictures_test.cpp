/*
 * Checks the picture functions of ui/pictures.h by drawing each one and measuring its pixels. Make
 * maps a Kind and an int argument to one of the four picture functions, and AddEveryPicture fills
 * one data table with every valid picture and its logical size; two tests share that table. The
 * helpers turn a pixmap into ARGB32 and then into drawn-pixel counts, runs of drawn columns (one
 * run per glyph) or a coverage-weighted colour, and the tests make their claims from those
 * numbers. Further tests check fallback ratios, null results for indexes out of range, arrow
 * direction, family colours, hover changes, the icon's sizes and the icon's SVG.
 */
#include "ui/pictures.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QXmlStreamReader>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

using velmora::ui::AppIcon;
using velmora::ui::AppIconSvg;
using velmora::ui::CalculatorButtonPicture;
using velmora::ui::CreditLevelPicture;
using velmora::ui::SearchButtonPicture;
using velmora::ui::SortKeyPicture;

// Lets one data table drive all four picture functions through Make.
enum class Kind { SortKey, CreditLevel, SearchButton, CalculatorButton };

// For the sort and credit pictures the argument is the index; for the two buttons any nonzero
// argument becomes true, which is why the "hovered" rows pass 1.
QPixmap Make(Kind kind, int argument, qreal ratio) {
    switch (kind) {
        case Kind::SortKey:
            return SortKeyPicture(argument, ratio);
        case Kind::CreditLevel:
            return CreditLevelPicture(argument, ratio);
        case Kind::SearchButton:
            return SearchButtonPicture(argument != 0, ratio);
        case Kind::CalculatorButton:
            return CalculatorButtonPicture(argument != 0, ratio);
    }
    // Reached only for a value outside the enum; returns a null pixmap.
    return {};
}

// Converting every pixmap to one format makes pixel() and qAlpha read the same way whatever format
// the pixmap was drawn in.
QImage Pixels(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

// Anti-aliasing leaves a faint fringe around every shape; a pixel counts as drawn only
// above this, so a glyph's fringe cannot join it to its neighbour.
constexpr int kVisibleAlpha = 24;

// At ratio 2 the same drawing covers about four times as many device pixels, and
// drawnAtFullResolution relies on that.
int DrawnPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) >= kVisibleAlpha) ++count;
        }
    }
    return count;
}

// Stops at the first visible pixel; x must lie inside the image.
bool ColumnDrawn(const QImage& image, int x) {
    for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(x, y)) >= kVisibleAlpha) return true;
    }
    return false;
}

// Runs of drawn columns, [first, last]; separate glyphs show up as separate runs.
QList<std::pair<int, int>> ColumnRuns(const QImage& image) {
    QList<std::pair<int, int>> runs;
    for (int x = 0; x < image.width(); ++x) {
        if (!ColumnDrawn(image, x)) continue;
        // A drawn column next to the end of the last run extends that run; any gap starts a new
        // one. Example: drawn columns 3, 4, 5 and 9 give [3,5] and [9,9]. An empty image gives no
        // runs.
        if (!runs.isEmpty() && runs.last().second == x - 1) {
            runs.last().second = x;
        } else {
            runs.append({x, x});
        }
    }
    return runs;
}

// The colour a viewer sees from a distance: each pixel weighted by its coverage.
QColor AverageColour(const QImage& image) {
    double red = 0, green = 0, blue = 0, weight = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Weighting by alpha means fully clear pixels add nothing. Example: opaque red plus a
            // blue pixel at alpha 51 averages to red 212.5 and blue 42.5.
            const double alpha = qAlpha(pixel);
            red += qRed(pixel) * alpha;
            green += qGreen(pixel) * alpha;
            blue += qBlue(pixel) * alpha;
            weight += alpha;
        }
    }
    // An image with no coverage returns an invalid QColor instead of dividing by zero.
    if (weight == 0) return {};
    // Dividing by 255 brings each channel into 0..1 for fromRgbF; the result is opaque.
    return QColor::fromRgbF(float(red / weight / 255), float(green / weight / 255), float(blue / weight / 255));
}

}  // namespace

class PicturesTest final : public QObject {
    Q_OBJECT

private slots:
    void sizeAndRatio_data();
    void sizeAndRatio();
    void drawnAtFullResolution_data();
    void drawnAtFullResolution();
    void unusableRatioDrawsAtOne_data();
    void unusableRatioDrawsAtOne();
    void indexesWithoutPicture_data();
    void indexesWithoutPicture();
    void sortPicturesTellEntriesApart();
    void sortArrowPointsTheRightWay_data();
    void sortArrowPointsTheRightWay();
    void creditPicturesShowOneGlyphPerStep_data();
    void creditPicturesShowOneGlyphPerStep();
    void creditFamiliesHaveTheirColour_data();
    void creditFamiliesHaveTheirColour();
    void creditFamiliesDifferInShape();
    void hoveredButtonsChange();
    void appIconComesInEverySize();
    void appIconSvgIsSelfContainedSvg();

private:
    // Shared by sizeAndRatio_data and drawnAtFullResolution_data, so both tests cover the same 28
    // rows.
    static void AddEveryPicture();
};

void PicturesTest::AddEveryPicture() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("argument");
    QTest::addColumn<QSize>("logical");
    // Sort indexes 1 to 4 at 103x14 and credit levels 0 to 19 at 88x22 are the valid ranges;
    // indexesWithoutPicture checks the values just outside them.
    for (int i = 1; i <= 4; ++i) {
        QTest::addRow("sort %d", i) << Kind::SortKey << i << QSize(103, 14);
    }
    for (int i = 0; i < 20; ++i) {
        QTest::addRow("credit %d", i) << Kind::CreditLevel << i << QSize(88, 22);
    }
    QTest::addRow("search") << Kind::SearchButton << 0 << QSize(57, 31);
    QTest::addRow("search hovered") << Kind::SearchButton << 1 << QSize(57, 31);
    QTest::addRow("calculator") << Kind::CalculatorButton << 0 << QSize(25, 25);
    QTest::addRow("calculator hovered") << Kind::CalculatorButton << 1 << QSize(25, 25);
}

void PicturesTest::sizeAndRatio_data() { AddEveryPicture(); }

void PicturesTest::sizeAndRatio() {
    QFETCH(Kind, kind);
    QFETCH(int, argument);
    QFETCH(QSize, logical);
    // Example: a credit picture at ratio 2 must be 176x44 device pixels and report 88x22
    // device-independent pixels.
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap pixmap = Make(kind, argument, ratio);
        QVERIFY(!pixmap.isNull());
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        QCOMPARE(pixmap.size(), logical * ratio);
        QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(logical));
    }
}

void PicturesTest::drawnAtFullResolution_data() { AddEveryPicture(); }

void PicturesTest::drawnAtFullResolution() {
    QFETCH(Kind, kind);
    QFETCH(int, argument);
    QFETCH(QSize, logical);
    const QImage single = Pixels(Make(kind, argument, 1.0));
    const QImage twice = Pixels(Make(kind, argument, 2.0));
    const int drawn = DrawnPixels(single);
    // Even the smallest picture, one heart, covers well over a hundred pixels.
    QVERIFY2(drawn >= 100, qPrintable(QStringLiteral("only %1 pixels drawn").arg(drawn)));
    // Painted at the ratio, the drawing covers four times the device pixels; a painter that
    // missed the ratio would leave it in the top-left quarter at the single size.
    const double growth = double(DrawnPixels(twice)) / drawn;
    // The margin allows for anti-aliased edges that do not scale exactly. Example: 150 pixels
    // drawn at ratio 1 require between 511 and 689 pixels at ratio 2.
    QVERIFY2(growth > 3.4 && growth < 4.6, qPrintable(QStringLiteral("grew %1 times").arg(growth)));
    if (kind == Kind::SortKey || kind == Kind::CreditLevel) {
        // The pictures sit on the picker's own row colour, so their ground must stay clear.
        QVERIFY(!ColumnDrawn(single, logical.width() - 1));
        QVERIFY(!ColumnDrawn(twice, twice.width() - 1));
    }
}

void PicturesTest::unusableRatioDrawsAtOne_data() {
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -2.0;
    QTest::newRow("not a number") << std::numeric_limits<qreal>::quiet_NaN();
}

void PicturesTest::unusableRatioDrawsAtOne() {
    QFETCH(qreal, ratio);
    const QPixmap pixmap = CreditLevelPicture(4, ratio);
    // Each unusable ratio must give a pixmap at ratio 1 whose pixels match the ratio-1 picture
    // exactly.
    QCOMPARE(pixmap.devicePixelRatio(), 1.0);
    QCOMPARE(Pixels(pixmap), Pixels(CreditLevelPicture(4, 1.0)));
}

void PicturesTest::indexesWithoutPicture_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("index");
    // The test expects a null pixmap at both ratios for every row.
    QTest::newRow("sort 0, the default order") << Kind::SortKey << 0;
    QTest::newRow("sort -1") << Kind::SortKey << -1;
    QTest::newRow("sort 5") << Kind::SortKey << 5;
    QTest::newRow("credit -1") << Kind::CreditLevel << -1;
    QTest::newRow("credit 20") << Kind::CreditLevel << 20;
}

void PicturesTest::indexesWithoutPicture() {
    QFETCH(Kind, kind);
    QFETCH(int, index);
    QVERIFY(Make(kind, index, 1.0).isNull());
    QVERIFY(Make(kind, index, 2.0).isNull());
}

void PicturesTest::sortPicturesTellEntriesApart() {
    // The entries' captions are blank, so the pictures alone must differ.
    for (const qreal ratio : {1.0, 2.0}) {
        // b starts after a, so each of the six pairs is compared once per ratio.
        for (int a = 1; a <= 4; ++a) {
            for (int b = a + 1; b <= 4; ++b) {
                QVERIFY2(Pixels(SortKeyPicture(a, ratio)) != Pixels(SortKeyPicture(b, ratio)),
                         qPrintable(QStringLiteral("%1 and %2 at ratio %3").arg(a).arg(b).arg(ratio)));
            }
        }
    }
}

void PicturesTest::sortArrowPointsTheRightWay_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("up");
    QTest::newRow("price ascending") << 1 << true;
    QTest::newRow("price descending") << 2 << false;
    QTest::newRow("credit descending") << 3 << false;
    QTest::newRow("commission count descending") << 4 << false;
}

void PicturesTest::sortArrowPointsTheRightWay() {
    QFETCH(int, index);
    QFETCH(bool, up);
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage image = Pixels(SortKeyPicture(index, ratio));
        const auto runs = ColumnRuns(image);
        // Glyph first, arrow after it, apart from each other.
        QCOMPARE(runs.size(), 2);
        // The second run is the arrow, because the glyph comes first.
        const auto [first, last] = runs.last();
        // The arrow head is its widest row: above the middle for up, below it for down.
        int widestRow = -1;
        int widest = 0;
        for (int y = 0; y < image.height(); ++y) {
            int width = 0;
            for (int x = first; x <= last; ++x) {
                // A stricter threshold than kVisibleAlpha keeps soft edges from widening a row.
                if (qAlpha(image.pixel(x, y)) >= 128) ++width;
            }
            // The strict comparison keeps the topmost row when several rows tie.
            if (width > widest) {
                widest = width;
                widestRow = y;
            }
        }
        // Example: a 14-pixel-high picture gives 7, so only rows 0 to 6 count as the upper half.
        QCOMPARE(widestRow < image.height() / 2, up);
    }
}

void PicturesTest::creditPicturesShowOneGlyphPerStep_data() {
    QTest::addColumn<int>("first");
    QTest::newRow("hearts") << 0;
    QTest::newRow("diamonds") << 5;
    QTest::newRow("crowns") << 10;
    QTest::newRow("golden crowns") << 15;
}

void PicturesTest::creditPicturesShowOneGlyphPerStep() {
    QFETCH(int, first);
    for (const qreal ratio : {1.0, 2.0}) {
        int previousRight = -1;
        // Level first+n-1 must show exactly n glyphs. Example: the diamonds family, first 5, gives
        // levels 5 to 9 with 1 to 5 glyphs.
        for (int n = 1; n <= 5; ++n) {
            const QImage image = Pixels(CreditLevelPicture(first + n - 1, ratio));
            const auto runs = ColumnRuns(image);
            QCOMPARE(runs.size(), n);
            // Left-aligned: the first glyph starts at the same place at every level.
            QVERIFY(runs.first().first <= 2 * ratio);
            // Each added glyph must push the right edge further right.
            QVERIFY(runs.last().second > previousRight);
            previousRight = runs.last().second;
        }
        // Five glyphs still fit inside the picture.
        QVERIFY(previousRight < int(88 * ratio) - 1);
    }
}

void PicturesTest::creditFamiliesHaveTheirColour_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("lowestHue");
    QTest::addColumn<int>("highestHue");
    // Red wraps around zero; -20 stands for 340.
    QTest::newRow("hearts red") << 0 << -20 << 15;
    QTest::newRow("diamonds blue") << 5 << 195 << 240;
    QTest::newRow("crowns blue") << 10 << 195 << 240;
    QTest::newRow("golden crowns yellow") << 15 << 35 << 55;
}

void PicturesTest::creditFamiliesHaveTheirColour() {
    QFETCH(int, first);
    QFETCH(int, lowestHue);
    QFETCH(int, highestHue);
    for (int n = 0; n < 5; ++n) {
        const QColor colour = AverageColour(Pixels(CreditLevelPicture(first + n, 2.0)));
        // hsvHue is -1 for a grey colour; the saturation check on the 0..255 scale rejects
        // washed-out averages.
        int hue = colour.hsvHue();
        // Example: hue 350 becomes -10, which lies inside the hearts range of -20 to 15.
        if (hue > 180 && lowestHue < 0) hue -= 360;
        QVERIFY2(hue >= lowestHue && hue <= highestHue && colour.hsvSaturation() > 100,
                 qPrintable(QStringLiteral("level %1 averages %2").arg(first + n).arg(colour.name())));
    }
}

void PicturesTest::creditFamiliesDifferInShape() {
    // Diamonds and crowns share the blue; their outlines must still tell them apart.
    const QImage diamonds = Pixels(CreditLevelPicture(7, 2.0));
    const QImage crowns = Pixels(CreditLevelPicture(12, 2.0));
    int differing = 0;
    for (int y = 0; y < diamonds.height(); ++y) {
        for (int x = 0; x < diamonds.width(); ++x) {
            // Both images are 176x44; a pixel differs when it is solidly drawn in one image and
            // not in the other.
            if ((qAlpha(diamonds.pixel(x, y)) >= 128) != (qAlpha(crowns.pixel(x, y)) >= 128)) ++differing;
        }
    }
    // More than a fifth of the crown pixels must differ, so a slight shift does not count as a
    // different shape.
    QVERIFY2(differing > DrawnPixels(crowns) / 5, qPrintable(QStringLiteral("%1 pixels differ").arg(differing)));
}

void PicturesTest::hoveredButtonsChange() {
    QVERIFY(Pixels(CalculatorButtonPicture(false, 2.0)) != Pixels(CalculatorButtonPicture(true, 2.0)));
    const QImage search = Pixels(SearchButtonPicture(false, 2.0));
    const QImage hovered = Pixels(SearchButtonPicture(true, 2.0));
    QVERIFY(search != hovered);
    // The hovered search button is a lighter shade of the same orange, not another colour.
    const QColor normalColour = AverageColour(search);
    const QColor hoveredColour = AverageColour(hovered);
    QVERIFY(hoveredColour.lightness() > normalColour.lightness());
    // The two hues may be at most 8 degrees apart, and the normal hue must lie in the 15 to 35
    // range.
    QVERIFY(std::abs(hoveredColour.hsvHue() - normalColour.hsvHue()) <= 8);
    QVERIFY(normalColour.hsvHue() >= 15 && normalColour.hsvHue() <= 35);
}

void PicturesTest::appIconComesInEverySize() {
    const QIcon icon = AppIcon();
    const QList<int> wanted{16, 24, 32, 48, 64, 128, 256};
    QList<int> sizes;
    for (const QSize size : icon.availableSizes()) {
        // Every size must be square, so only the width is collected and then sorted for
        // comparison.
        QCOMPARE(size.width(), size.height());
        sizes.append(size.width());
    }
    std::sort(sizes.begin(), sizes.end());
    QCOMPARE(sizes, wanted);
    for (const int side : wanted) {
        const QImage image = Pixels(icon.pixmap(QSize(side, side), 1.0));
        QCOMPARE(image.size(), QSize(side, side));
        // Each size must be more than half covered. Example: 16 requires more than 128 drawn
        // pixels.
        QVERIFY2(DrawnPixels(image) > side * side / 2, qPrintable(QString::number(side)));
    }
}

void PicturesTest::appIconSvgIsSelfContainedSvg() {
    QXmlStreamReader reader(AppIconSvg());
    bool sawRoot = false;
    QSet<QString> ids;
    QSet<QString> references;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        // The first start element is the root, which is checked once for name, namespace and
        // viewBox.
        if (!sawRoot) {
            sawRoot = true;
            QCOMPARE(reader.name(), QStringLiteral("svg"));
            QCOMPARE(reader.namespaceUri(), QStringLiteral("http://www.w3.org/2000/svg"));
            QCOMPARE(reader.attributes().value(QStringLiteral("viewBox")), QStringLiteral("0 0 256 256"));
        }
        // A scalable icon installed on its own cannot lean on bitmaps or other files.
        QVERIFY2(reader.name() != QStringLiteral("image"), "embeds a bitmap");
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
            // name() is the local name, so a prefixed xlink:href is refused too.
            QVERIFY2(attribute.name() != QStringLiteral("href"), qPrintable(attribute.value().toString()));
            if (attribute.name() == QStringLiteral("id")) ids.insert(attribute.value().toString());
            const QString value = attribute.value().toString();
            // mid drops "url(#" and the closing ")". Example: "url(#g1)" has size 8, so mid(5, 2)
            // gives "g1".
            if (value.startsWith(QStringLiteral("url(#"))) references.insert(value.mid(5, value.size() - 6));
        }
    }
    // Checked after the loop, because atEnd also turns true when parsing stops on an error.
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QVERIFY(sawRoot);
    // Every paint server that a shape names must exist, or the shape renders black or empty.
    QVERIFY(!references.isEmpty());
    for (const QString& reference : references) {
        QVERIFY2(ids.contains(reference), qPrintable(reference));
    }
}

// Creates the application the pixmaps need and runs every slot of PicturesTest.
QTEST_MAIN(PicturesTest)
#include "pictures_test.moc"
