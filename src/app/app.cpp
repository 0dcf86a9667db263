// Construction, layout and language switching of the main window.
#include "app/app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>

#include "app/elided_label.h"
#include "app/post_box.h"
#include "app/settings.h"
#include "core/paths.h"
#include "core/text.h"
#include "i18n/i18n.h"

namespace tolvane {

namespace {

QFont ui_font(int points, bool bold = false) {
    QFont font("Segoe UI", points);
    font.setBold(bold);
    return font;
}

QLabel* plain_label(QWidget* parent, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// Width of n average digits, the usual measure of a field "n characters wide".
int chars_wide(const QWidget* w, int n) { return w->fontMetrics().horizontalAdvance(QLatin1Char('0')) * n; }

void set_widget_text(QWidget* w, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(text);
    }
}

// The reason for a failure without the library's own preamble ("filesystem error:
// cannot create directories: …"), which only repeats the path in English.
std::string failure_reason(const std::exception& e) {
    if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
        return fs_error->code().message();
    return e.what();
}

int floor_div(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

QString window_title() {
    return QString::fromUtf8(i18n::APP_NAME) + QString::fromUtf8(" \u2014 ") +
           QString::fromUtf8(i18n::APP_AUTHOR_BRAND);
}

DocMarkdownApp::DocMarkdownApp(std::unique_ptr<Dialogs> dialogs, QWidget* parent)
    : QMainWindow(parent),
      lang(load_language()),
      dialogs_(std::move(dialogs)),
      posts_(std::make_shared<PostBox>(this)) {
    setWindowTitle(window_title());
    setMinimumSize(640, 600);
    resize(740, 640);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor("#f3f4f6"));
    setPalette(pal);
    setAutoFillBackground(true);
    _build_menu();
    _build_ui();
    _apply_language();
    _center();
    QTimer::singleShot(120, this, &DocMarkdownApp::_show_welcome);
}

DocMarkdownApp::~DocMarkdownApp() {
    stop_worker();
    posts_->close();
}

QString DocMarkdownApp::status_text() const { return status_var->text(); }

QString DocMarkdownApp::ui_text(const char* key) const { return QString::fromStdString(i18n::t(lang, key)); }

QPushButton* DocMarkdownApp::clear_button() const {
    return qobject_cast<QPushButton*>(_widgets.at("clear_btn"));
}

void DocMarkdownApp::set_status(const QString& text) {
    status_var->set_full_text(text);
    emit status_changed(text);
}

QString DocMarkdownApp::_lang_label(std::string_view code) {
    const std::string norm = i18n::normalize_lang(code);
    for (const auto& option : i18n::LANG_OPTIONS)
        if (option.code == norm) return QString::fromUtf8(option.label.data(), option.label.size());
    const auto& first = i18n::LANG_OPTIONS.front().label;
    return QString::fromUtf8(first.data(), first.size());
}

std::string DocMarkdownApp::_lang_code_from_label(const QString& label) {
    const std::string wanted = label.toStdString();
    for (const auto& option : i18n::LANG_OPTIONS)
        if (option.label == wanted) return std::string(option.code);
    return i18n::DEFAULT_LANG;
}

QPoint DocMarkdownApp::_center_position(int screen_w, int screen_h, int w, int h) {
    return {floor_div(screen_w - w, 2), floor_div(screen_h - h, 2)};
}

void DocMarkdownApp::_center() {
    if (layout()) layout()->activate();
    const QRect screen_rect = screen()->geometry();
    move(_center_position(screen_rect.width(), screen_rect.height(), width(), height()));
}

void DocMarkdownApp::_build_menu() {
    menubar = menuBar();
    help_menu = new QMenu(this);
    _fill_menus();
}

void DocMarkdownApp::_fill_menus() {
    help_menu->clear();
    help_menu->addAction(ui_text("donate_menu"), this, &DocMarkdownApp::_open_paypal);
    help_menu->addSeparator();
    help_menu->addAction(ui_text("how_menu"), this, &DocMarkdownApp::_show_how_it_works);
    help_menu->addAction(ui_text("credits_menu"), this, &DocMarkdownApp::_show_credits);
    help_menu->addAction(ui_text("about_menu"), this, &DocMarkdownApp::_show_about);
    help_menu->setTitle(ui_text("help"));
    menubar->clear();
    menubar->addMenu(help_menu);
}

QWidget* DocMarkdownApp::_build_header() {
    auto* header = new QWidget(_root);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* name = plain_label(header, ui_font(16, true));
    name->setText(QString::fromUtf8(i18n::APP_NAME));
    row->addWidget(name);
    row->addStretch(1);
    row->addWidget(_named("lang_label", plain_label(header, font())));
    row->addSpacing(6);
    lang_var = new QComboBox(header);
    for (const auto& option : i18n::LANG_OPTIONS)
        lang_var->addItem(QString::fromUtf8(option.label.data(), option.label.size()));
    lang_var->setMinimumContentsLength(12);
    lang_var->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lang_var->setCurrentText(_lang_label(lang));
    connect(lang_var, &QComboBox::activated, this, [this] { _on_language_change(); });
    row->addWidget(_named("lang_combo", lang_var));
    return header;
}

// A form row: a label 14 characters wide, then an entry that takes the spare width;
// the caller appends its buttons to the returned layout.
QHBoxLayout* DocMarkdownApp::_form_row(QWidget* frame, const char* label_name, QLineEdit*& entry) {
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(0);
    auto* label = plain_label(frame, font());
    label->setFixedWidth(chars_wide(label, 14));
    entry = new QLineEdit(frame);
    row->addWidget(_named(label_name, label));
    row->addWidget(entry, 1);
    row->addSpacing(8);
    return row;
}

// `widget`, registered under `key` for the texts each language sets.
QWidget* DocMarkdownApp::_named(const char* key, QWidget* widget) {
    _widgets[key] = widget;
    return widget;
}

// A button of `frame` that runs `slot`; `key`, when given, names it for the texts each
// language sets.
QPushButton* DocMarkdownApp::_button(QWidget* frame, const char* key, void (DocMarkdownApp::*slot)()) {
    auto* button = new QPushButton(frame);
    if (key != nullptr) _named(key, button);
    connect(button, &QPushButton::clicked, this, slot);
    return button;
}

QWidget* DocMarkdownApp::_build_source_row() {
    auto* frame = new QWidget(_root);
    QHBoxLayout* row = _form_row(frame, "source_label", source_var);
    row->addWidget(_button(frame, "file_btn", &DocMarkdownApp::_pick_file));
    row->addSpacing(4);
    row->addWidget(_button(frame, "folder_btn", &DocMarkdownApp::_pick_folder));
    return frame;
}

QWidget* DocMarkdownApp::_build_output_row() {
    auto* frame = new QWidget(_root);
    QHBoxLayout* row = _form_row(frame, "output_label", out_var);
    row->addWidget(_button(frame, "browse_btn", &DocMarkdownApp::_pick_out));
    return frame;
}

QWidget* DocMarkdownApp::_build_actions_row() {
    auto* frame = new QWidget(_root);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    convert_btn = _button(frame, nullptr, &DocMarkdownApp::_start_convert);
    row->addWidget(convert_btn);
    row->addSpacing(8);
    row->addWidget(_button(frame, "clear_btn", &DocMarkdownApp::_clear));
    row->addStretch(1);
    row->addWidget(_button(frame, "donate_btn", &DocMarkdownApp::_open_paypal));
    return frame;
}

// Gaps between rows are the sums of the space each row keeps above and below itself.
void DocMarkdownApp::_build_ui() {
    _root = new QWidget(this);
    setCentralWidget(_root);
    auto* col = new QVBoxLayout(_root);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(0);
    if (QStyleFactory::keys().contains("windowsvista", Qt::CaseInsensitive))
        QApplication::setStyle("windowsvista");

    col->addWidget(_build_header());
    col->addSpacing(8);
    col->addWidget(_named("made_by", plain_label(_root, ui_font(9))), 0, Qt::AlignLeft);
    col->addSpacing(8);
    auto* how = plain_label(_root, ui_font(9));
    how->setWordWrap(true);
    how->setMaximumWidth(680);
    how->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    col->addWidget(_named("how", how));
    col->addSpacing(12 + 8);
    col->addWidget(_build_source_row());
    col->addSpacing(8 + 8);
    col->addWidget(_build_output_row());
    col->addSpacing(8);
    col->addWidget(_named("url_hint", plain_label(_root, ui_font(8))), 0, Qt::AlignLeft);
    col->addSpacing(8);
    force_ocr_var = new QCheckBox(_root);
    col->addWidget(_named("ocr_check", force_ocr_var), 0, Qt::AlignLeft);
    col->addSpacing(16);
    col->addWidget(_build_actions_row());
    col->addSpacing(8 + 8);
    progress = new QProgressBar(_root);
    progress->setTextVisible(false);
    progress->setRange(0, 1);
    progress->setValue(0);
    col->addWidget(progress);
    col->addSpacing(4 + 8);
    status_var = new ElidedLabel(_root);
    status_var->setFont(ui_font(9));
    // The whole row, so that a long text is cut at the window's edge and not beyond it.
    col->addWidget(status_var);
    col->addStretch(1);
}

void DocMarkdownApp::_apply_language() {
    static constexpr std::pair<const char*, const char*> TEXTS[] = {
        {"lang_label", "language"}, {"how", "how_it_works"},  {"source_label", "source"},
        {"output_label", "output"}, {"file_btn", "file"},     {"folder_btn", "folder"},
        {"browse_btn", "browse"},   {"url_hint", "url_hint"}, {"ocr_check", "force_ocr"},
        {"donate_btn", "donate"},
    };
    for (const auto& [widget, key] : TEXTS) set_widget_text(_widgets.at(widget), ui_text(key));
    clear_button()->setText(ui_text(_busy ? "stop" : "clear"));
    set_widget_text(
        _widgets.at("made_by"),
        QString::fromStdString(i18n::t(
            lang, "made_by", {{"brand", i18n::APP_AUTHOR_BRAND}, {"author", i18n::APP_AUTHOR_NAME}})));
    convert_btn->setText(ui_text("convert"));
    _fill_menus();
    load_qt_texts();
    if (_busy) return;
    const std::string shown(trim(status_var->text().toStdString()));
    if (shown.empty() || shown == i18n::t("en", "status_idle") || shown == i18n::t("es", "status_idle"))
        set_status(ui_text("status_idle"));
}

void DocMarkdownApp::_on_language_change() {
    const std::string code = _lang_code_from_label(lang_var->currentText());
    if (code == lang) return;
    lang = code;
    std::optional<QString> failure;
    try {
        save_language(lang);
    } catch (const std::exception& e) {
        failure = QString::fromStdString(
            i18n::t(lang, "language_not_saved",
                    {{"path", display_path(settings_location())}, {"reason", failure_reason(e)}}));
    }
    _apply_language();
    // The window keeps the new language for this session even when it cannot be saved.
    if (failure) dialogs_->warning(this, ui_text("error"), *failure);
}

// Qt's own texts (the buttons of message boxes, the file dialogs) follow the window's
// language. English is built into Qt; a missing translation leaves it in place.
void DocMarkdownApp::load_qt_texts() {
    QCoreApplication::removeTranslator(&qt_texts_);
    if (lang == i18n::DEFAULT_LANG) return;
    if (qt_texts_.load(QString::fromStdString("qtbase_" + lang),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt_texts_);
}

}  // namespace tolvane
