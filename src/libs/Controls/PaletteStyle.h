#pragma once
// The application's style with check boxes and radio buttons that show on a dark palette. The
// Fusion style (Qt's own, which a desktop without a style of its own gets) frames them in a shade
// of the window colour that all but vanishes on a dark base; in front of it this style frames
// them halfway from base to text. Everything else, and every other style, is drawn as it is.
#include <QProxyStyle>

class CPaletteStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Takes the style over.
    explicit CPaletteStyle(QStyle* style);

    // Puts the style in front of the application's style (the platform's choice, -style or
    // QT_STYLE_OVERRIDE); nothing when it is there already.
    static void Install();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    // The style's own frames vanish on a dark base.
    bool m_faintFrames = false;
};
