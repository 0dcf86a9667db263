// The welcome message, the Help menu's information boxes, the credits window and
// the donation link.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app.h"
#include "i18n/i18n.h"

namespace tolvane {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The text is shown as it stands: a QLabel left to itself guesses the format and would render a
// string that looks like HTML as markup.
QLabel* credits_heading(QWidget* parent, const QString& text) {
    auto* heading = new QLabel(text, parent);
    heading->setTextFormat(Qt::PlainText);
    QFont font("Segoe UI", 12);
    font.setBold(true);
    heading->setFont(font);
    return heading;
}

QPlainTextEdit* credits_box(QWidget* parent, const QString& text) {
    auto* box = new QPlainTextEdit(parent);
    QFont font("Consolas", 9);
    // Where Consolas is not installed, the hint steers Qt to another fixed-width font instead of a
    // proportional one.
    font.setStyleHint(QFont::Monospace);
    box->setFont(font);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setPlainText(text);
    box->setReadOnly(true);
    return box;
}

}  // namespace

// Like the other handlers here, it goes through dialogs_, the object handed to the constructor, so
// a substitute can stand in for the real boxes.
void DocMarkdownApp::_show_welcome() {
    dialogs_->information(this, window_title(), qs(i18n::welcome_text(lang)));
}

void DocMarkdownApp::_show_how_it_works() {
    dialogs_->information(this, ui_text("how_title"), ui_text("how_it_works"));
}

void DocMarkdownApp::_open_paypal() { dialogs_->open_url(QUrl(i18n::PAYPAL_URL)); }

void DocMarkdownApp::_show_about() {
    dialogs_->information(this, ui_text("about_title"), qs(i18n::about_text(lang)));
}

// Returns at once; the window holds the application's input until it is closed, and
// each opening builds a new one in the language of that moment.
void DocMarkdownApp::_show_credits() {
    auto* window = new QDialog(this);
    window->setObjectName("credits_window");
    // No pointer to the dialog is kept, and its parent would hold it until the main window goes,
    // so without this each opening would leave a hidden dialog behind.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    window->setWindowTitle(ui_text("credits_title"));
    window->setMinimumSize(520, 420);
    window->resize(560, 480);

    auto* outer = new QVBoxLayout(window);
    // The sides and top are left to the frame's own margins; the 12 pixels at the bottom keep the
    // Close button off the window's edge.
    outer->setContentsMargins(0, 0, 0, 12);
    outer->setSpacing(0);
    auto* frame = new QWidget(window);
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(0);
    col->addWidget(credits_heading(frame, ui_text("credits_heading")), 0, Qt::AlignLeft);
    col->addSpacing(8);
    // The stretch of 1 here and on the frame gives the extra height of an enlarged window to the
    // text box.
    col->addWidget(credits_box(frame, qs(i18n::credits_text(lang))), 1);
    col->addSpacing(8);
    outer->addWidget(frame, 1);

    auto* close = new QPushButton(ui_text("close"), window);
    connect(close, &QPushButton::clicked, window, &QDialog::close);
    outer->addWidget(close, 0, Qt::AlignHCenter);
    window->show();
}

}  // namespace tolvane
