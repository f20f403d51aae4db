#pragma once
// One cell of the report list (CXListCtrl): its text and everything drawn or run in it.
#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// Check-box states of cells and header columns.
enum XCheckState : int { kNoCheckbox = 0, kUnchecked = 1, kChecked = 2 };

// The rarely used parts of a cell, allocated only for cells that carry them, so that a list
// of many plain rows stays small.
struct XListCellExtra {
    // In-cell combo
    bool combo = false;
    bool sortComboStrings = false;
    QStringList comboStrings;
    int comboRows = 10;
    int initialComboSel = -1;
    int comboSel = -1;
    // Push button
    bool button = false;
    QString buttonCaption;
    int buttonWidth = 0; // below 1: as wide as the caption plus 11
    bool buttonHot = false;
    bool buttonPressed = false;
    // Progress bar
    QString progressFormat; // empty: "%d%%"
    // Tooltip when it differs from the text
    QString toolTip;
    bool ownToolTip = false;
};

struct XListCtrlData {
    QString text;
    QRgb textColor = 0;
    QRgb backgroundColor = 0;
    bool hasTextColor = false;       // false: the palette's text colour
    bool hasBackgroundColor = false; // false: the palette's base colour
    bool controlsEnabled = true;     // the cell's check box, combo, edit and button react
    bool bold = false;
    bool modified = false;           // set when the user changed the cell; never cleared
    bool edit = false;
    bool digitsOnly = false;
    bool progress = false;
    bool showProgressText = true;
    bool checkboxHot = false;
    bool checkboxPressed = false;
    std::int8_t checkbox = kNoCheckbox;
    std::int8_t progressPercent = 0;
    std::int16_t image = -1;
    std::unique_ptr<XListCellExtra> extra;

    XListCellExtra& Extra()
    {
        if (!extra)
            extra = std::make_unique<XListCellExtra>();
        return *extra;
    }
    bool IsCombo() const { return extra && extra->combo; }
    bool HasButton() const { return extra && extra->button; }
    QString ToolTip() const { return extra && extra->ownToolTip ? extra->toolTip : text; }
};
