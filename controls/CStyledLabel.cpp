#include "controls/CStyledLabel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include "platform/DialogTemplate.h"

namespace quelvo {

CStyledLabel::CStyledLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent),
      textColour_(QApplication::palette().color(QPalette::Active, QPalette::WindowText)),
      // The face colour of dialogs and buttons is the palette's window colour.
      background_(QApplication::palette().color(QPalette::Active, QPalette::Window)),
      font_(templateFont("Arial", 9))
{
    // Weight 956 lies past the heaviest weight a font offers.
    font_.setWeight(QFont::Black);
    // 14 pixels is the cell height (ascent and descent), the room the title
    // line has; the largest size whose cell fits keeps tails and descenders.
    constexpr int kCellHeight = 14;
    for (int size = kCellHeight; size > 1; --size) {
        font_.setPixelSize(size);
        if (QFontMetrics(font_).height() <= kCellHeight)
            break;
    }
    setTextFormat(Qt::PlainText);
    // It only paints: clicks reach what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CStyledLabel::paintEvent(QPaintEvent*)
{
    // The label draws with its own font and colours whatever the dialog
    // gives it, as a control does that answers its own colour request.
    QPainter p(this);
    p.fillRect(rect(), background_);
    p.setFont(font_);
    p.setPen(textColour_);
    int flags = int(alignment());
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    p.drawText(contentsRect(), flags, text());
}

}  // namespace quelvo
