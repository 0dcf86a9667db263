// A one-line label that fits any text into its width by cutting the middle ("…"), so
// that both the start of a status and the file name at its end stay readable; the
// whole text is then its tooltip.
#pragma once
#include <QLabel>

namespace tolvane {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // Use this rather than setText, so that the tooltip follows the text.
    void set_full_text(const QString& text);
    // What the label shows at its present width.
    QString shown_text() const;

    // As narrow as one character: a long text never widens the window.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void update_tooltip();
};

}  // namespace tolvane
