// The controls on a dark desktop: check boxes of the report list, its header, a tree and a plain
// check box show a box that stands out from the base; a coloured cell text (a changed value's red)
// reads on the dark ground; on the light default palette the design's colours stay as they are.
#include "CXHeaderCtrl.h"
#include "CXListCtrl.h"
#include "PaletteColours.h"
#include "PaletteStyle.h"
#include "ReadableItemDelegate.h"
#include "XListModel.h"

#include "DarkDesktopPalette.h"

#include <QApplication>
#include <QCheckBox>
#include <QStandardItemModel>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using testsupport::Contrast;

// On a white base with black text the design colours come back unchanged: beige for the tint, pure
// red for a changed value, and the same grey on white.
TEST(PaletteColoursTest, TheLightPaletteKeepsTheDesignColoursAndADarkOneGetsReadableOnes)
{
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    EXPECT_EQ(palettecolours::WarmTintOfBase(light), QColor(245, 245, 220));
    EXPECT_EQ(palettecolours::ChangedText(light), QColor(255, 0, 0));
    EXPECT_EQ(palettecolours::ReadableOn(QColor(128, 128, 128), Qt::white), QColor(128, 128, 128));

    // On the dark palette the tint must stay dark (luminance below 0.18) and warm (more red than
    // blue). Text on the tint and the changed red on the base need at least 4.5 contrast, and the
    // red still dominates green by more than 60. Grey needs at least 3.0 on the base.
    const QPalette dark = testsupport::DarkDesktopPalette();
    const QColor base = dark.color(QPalette::Base);
    const QColor tint = palettecolours::WarmTintOfBase(dark);
    EXPECT_LT(testsupport::RelativeLuminance(tint), 0.18) << "a dark ground";
    EXPECT_GT(tint.red(), tint.blue()) << "warm, as the beige";
    EXPECT_GE(Contrast(dark.color(QPalette::Text), tint), 4.5);
    const QColor red = palettecolours::ChangedText(dark);
    EXPECT_GE(Contrast(red, base), 4.5);
    EXPECT_GT(red.red(), red.green() + 60) << "still red";
    EXPECT_GE(Contrast(palettecolours::ReadableOn(QColor(128, 128, 128), base), base), 3.0);
}

// Fixture that runs each test under the dark desktop palette with CPaletteStyle installed.
// TearDown restores the earlier style by name and a default palette for later tests.
class DarkControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The style's name is saved before Install replaces the style, so TearDown can restore it.
        m_styleName = QApplication::style()->name();
        QApplication::setPalette(testsupport::DarkDesktopPalette());
        // The palette is set before the style is installed. The IsDark check in the check box test
        // confirms the install kept it.
        CPaletteStyle::Install();
    }
    void TearDown() override
    {
        QApplication::setStyle(m_styleName);
        QApplication::setPalette(QPalette());
    }

    static QColor Base() { return QApplication::palette().color(QPalette::Base); }

    // The widget's pixels, one image pixel per logical pixel.
    static QImage Grab(QWidget* widget)
    {
        // grab() returns device pixels. Scaling back to the widget size with nearest-neighbour
        // sampling makes logical rectangles such as CheckboxRect address the image directly on
        // high-DPI screens, without blending colours.
        return widget->grab().toImage().scaled(widget->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }

    static void Show(QWidget* widget)
    {
        widget->show();
        // A failed ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop the test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    }

    QString m_styleName;
};

TEST_F(DarkControlsTest, CheckBoxesShowABoxOnTheBase)
{
    struct Case {
        const char* name;
        // Each case grabs its widget only when run, after all widgets are shown and laid out.
        std::function<std::pair<QImage, QRect>()> drawn; // the grab and the box in it
    };
    auto list = std::make_unique<CXListCtrl>();
    list->resize(400, 200);
    list->InsertColumn(0, QStringLiteral("Name"), Qt::AlignLeft, 200, kUnchecked);
    for (int row = 0; row < 2; ++row) {
        list->InsertItem(row, QStringLiteral("Row"));
        // Row 0 is unchecked and row 1 checked, so both states are drawn.
        list->SetCheckbox(row, 0, row == 0 ? kUnchecked : kChecked);
    }
    QStandardItemModel treeModel;
    auto* item = new QStandardItem(QStringLiteral("Patient"));
    item->setCheckable(true);
    item->setCheckState(Qt::Unchecked);
    treeModel.appendRow(item);
    QTreeView tree;
    tree.setModel(&treeModel);
    tree.resize(300, 200);
    QCheckBox box(QStringLiteral("Option"));
    box.resize(200, 40);
    ASSERT_TRUE(palettecolours::IsDark(QApplication::palette())) << "the style kept the palette";
    ASSERT_NO_FATAL_FAILURE(Show(list.get()));
    ASSERT_NO_FATAL_FAILURE(Show(&tree));
    ASSERT_NO_FATAL_FAILURE(Show(&box));

    const std::vector<Case> cases = {
        {"report list cell",
         [&] {
             return std::pair(Grab(list->viewport()), list->CheckboxRect(0, 0));
         }},
        {"report list header",
         [&] {
             return std::pair(Grab(list->GetHeaderCtrl()), list->GetHeaderCtrl()->CheckboxRect(0));
         }},
        {"tree",
         [&] {
             // Builds the option the view would use for row 0, so the style reports where it draws
             // that row's check indicator.
             QStyleOptionViewItem option;
             option.initFrom(tree.viewport());
             option.rect = tree.visualRect(treeModel.index(0, 0));
             option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
             option.text = item->text();
             const QRect rect = tree.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &tree);
             return std::pair(Grab(tree.viewport()), rect);
         }},
        {"check box",
         [&] {
             QStyleOptionButton option;
             option.initFrom(&box);
             return std::pair(Grab(&box), box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [image, rect] = c.drawn();
        ASSERT_TRUE(rect.isValid());
        // The box's edge must stand out from the base with a contrast of at least 2.5.
        EXPECT_GE(testsupport::EdgeContrast(image, rect, Base()), 2.5);
    }
}

// The strongest contrast against ground of the pixels inside rect, and that pixel.
std::pair<double, QColor> Strongest(const QImage& image, const QRect& rect, const QColor& ground)
{
    // Starting at 0 means an empty rectangle answers 0 with an invalid colour. The strict
    // comparison keeps the first pixel among equal contrasts.
    std::pair<double, QColor> best{0, QColor()};
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (const double contrast = Contrast(image.pixelColor(x, y), ground); contrast > best.first)
                best = {contrast, image.pixelColor(x, y)};
    return best;
}

// A model's own red and grey (the media information's failed and unselected lines) keep their
// hue and read on the dark base through the delegate.
TEST_F(DarkControlsTest, ModelColoursReadThroughTheReadableDelegate)
{
    QStandardItemModel model;
    // Red and grey set as the model stores them. The delegate alone must make them readable.
    for (const QColor& colour : {QColor(255, 0, 0), QColor(128, 128, 128)}) {
        auto* item = new QStandardItem(QStringLiteral("MMMMMMMM"));
        item->setForeground(colour);
        model.appendRow(item);
    }
    QTreeView tree;
    tree.setModel(&model);
    tree.setItemDelegate(new CReadableItemDelegate(&tree));
    tree.resize(300, 120);
    ASSERT_NO_FATAL_FAILURE(Show(&tree));
    const QImage image = Grab(tree.viewport());
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        // The strongest pixel measures the glyph cores rather than their antialiased edges.
        const auto [contrast, pixel] = Strongest(image, tree.visualRect(model.index(row, 0)), Base());
        // Drawn glyphs seldom reach their full colour; the plain grey and red give 2.3 and 2.7.
        EXPECT_GE(contrast, 4.0);
        if (row == 0) {
            EXPECT_GT(pixel.red(), pixel.green() + 60) << "still red";
        }
    }
}

TEST_F(DarkControlsTest, AColouredCellTextReadsOnTheDarkGround)
{
    CXListCtrl list;
    list.resize(400, 120);
    list.InsertColumn(0, QStringLiteral("New value"), Qt::AlignLeft, 300);
    list.InsertItem(0, QString());
    // The changed red as the wizard stores it.
    list.SetItemTextEx(0, 0, QStringLiteral("MMMMMMMM"), QColor(255, 0, 0));
    // With no selection and no current index the cell is drawn on the base, not on the highlight
    // colour.
    list.clearSelection();
    list.setCurrentIndex(QModelIndex());
    ASSERT_NO_FATAL_FAILURE(Show(&list));
    const QImage image = Grab(list.viewport());
    const QRect cell = list.visualRect(list.GetModel()->index(0, 0));
    const auto [best, strongest] = Strongest(image, cell, Base());
    // The cell text must reach 4.5, the same bar the changed red meets in the colour test.
    EXPECT_GE(best, 4.5);
    EXPECT_GT(strongest.red(), strongest.green() + 60) << "still red";
}

} // namespace
