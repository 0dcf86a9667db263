/*
 * Nothing stores the cut text: painting and the tooltip both recompute it through shown_text()
 * from the present width, while text() keeps the whole string. The tooltip therefore has to be
 * refreshed after each change of text or size.
 */
#include "app/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace tolvane {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // The Ignored policy lets a layout give the label any width, whatever its text would ask for.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::set_full_text(const QString& text) {
    setText(text);
    update_tooltip();
}

QString ElidedLabel::shown_text() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QChar(0x2026)), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), alignment(), palette(), isEnabled(), shown_text(),
                          foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    update_tooltip();
}

void ElidedLabel::update_tooltip() { setToolTip(shown_text() == text() ? QString() : text()); }

}  // namespace tolvane
